// The Win32 file layer: listing, moves that never replace, the atomic replacement.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "outils_windows.hpp"
#include "util/fichiers.hpp"
#include "util/win32/texte_large.hpp"

namespace {

kv::SystemeFichiers& Fs() { return kv::SystemeFichiersReel(); }

TEST(FichiersWindows, MoveRefusesToReplaceAndKeepsBothFiles) {
  kvwin::DossierTemporaire d;
  kvwin::EcrireFichier(d / "source.mdb", "nouveau");
  kvwin::EcrireFichier(d / "occupe.mdb", "ancien");
  EXPECT_FALSE(Fs().DeplacerSansRemplacer(d / "source.mdb", d / "occupe.mdb"));
  EXPECT_FALSE(Fs().DerniereErreur().empty());
  EXPECT_EQ(kvwin::LireFichier(d / "source.mdb"), "nouveau");
  EXPECT_EQ(kvwin::LireFichier(d / "occupe.mdb"), "ancien");

  EXPECT_TRUE(Fs().DeplacerSansRemplacer(d / "source.mdb", d / "Été.mdb"));
  EXPECT_FALSE(kvwin::Existe(d / "source.mdb"));
  EXPECT_EQ(kvwin::LireFichier(d / "Été.mdb"), "nouveau");
  EXPECT_FALSE(Fs().DeplacerSansRemplacer(d / "absent.mdb", d / "ailleurs.mdb"));
  EXPECT_FALSE(kvwin::Existe(d / "ailleurs.mdb"));
}

TEST(FichiersWindows, AtomicReplacementTakesThePlaceOfTheOldFile) {
  kvwin::DossierTemporaire d;
  kvwin::EcrireFichier(d / "base.mdb1", "compacte");
  kvwin::EcrireFichier(d / "base.mdb", "abime");
  EXPECT_TRUE(Fs().RemplacerAtomique(d / "base.mdb1", d / "base.mdb"));
  EXPECT_EQ(kvwin::LireFichier(d / "base.mdb"), "compacte");
  EXPECT_FALSE(kvwin::Existe(d / "base.mdb1"));
  EXPECT_FALSE(Fs().RemplacerAtomique(d / "base.mdb1", d / "base.mdb"));
  EXPECT_EQ(kvwin::LireFichier(d / "base.mdb"), "compacte");
}

TEST(FichiersWindows, WholeFileWriteCreatesANewFileAndNeverReplacesOne) {
  kvwin::DossierTemporaire d;
  EXPECT_TRUE(Fs().EcrireFichier(d / "journal.txt", std::string("a\0b\r\n", 5)));
  EXPECT_EQ(kvwin::LireFichier(d / "journal.txt"), std::string("a\0b\r\n", 5));
  // A file of that name is another run's log: it stays as it was.
  kvwin::EcrireFichier(d / "ancien.txt", "ancien contenu");
  EXPECT_FALSE(Fs().EcrireFichier(d / "ancien.txt", "x"));
  EXPECT_EQ(kvwin::LireFichier(d / "ancien.txt"), "ancien contenu");
  EXPECT_FALSE(Fs().EcrireFichier(d / "pas\\de\\dossier.txt", "x"));
  EXPECT_FALSE(kvwin::Existe(d / "pas"));
}

TEST(FichiersWindows, ListingGivesEveryEntryWithItsKind) {
  kvwin::DossierTemporaire d;
  kvwin::EcrireFichier(d / "b.wav", "");
  kvwin::EcrireFichier(d / "Été.wav", "");
  kvwin::EcrireFichier(d / "A.WAV", "");
  CreateDirectoryW(kv::plateforme::Large(d / "sous").c_str(), nullptr);
  const auto entrees = Fs().ListerDossier(d.Chemin() + "\\");
  ASSERT_TRUE(entrees);
  const auto Vues = [](const std::vector<kv::EntreeDossier>& liste) {
    std::vector<std::pair<std::string, bool>> vues;
    for (const auto& e : liste) vues.emplace_back(e.nom, e.dossier);
    std::sort(vues.begin(), vues.end());
    return vues;
  };
  const auto vues = Vues(*entrees);
  const std::vector<std::pair<std::string, bool>> attendues = {
      {".", true}, {"..", true}, {"A.WAV", false}, {"b.wav", false}, {"sous", true}, {"Été.wav", false}};
  EXPECT_EQ(vues, attendues);
  const auto sansSeparateur = Fs().ListerDossier(d.Chemin());  // with or without the trailing "\"
  ASSERT_TRUE(sansSeparateur);
  EXPECT_EQ(Vues(*sansSeparateur), attendues);

  EXPECT_FALSE(Fs().ListerDossier(d / "absent"));
  EXPECT_FALSE(Fs().ListerDossier(d / "b.wav"));
  EXPECT_TRUE(Fs().FichierExiste(d / "b.wav"));
  EXPECT_FALSE(Fs().FichierExiste(d / "sous"));
  EXPECT_TRUE(Fs().DossierExiste(d / "sous"));
  EXPECT_TRUE(Fs().SupprimerFichier(d / "b.wav"));
  EXPECT_FALSE(Fs().SupprimerFichier(d / "b.wav"));
}

}  // namespace
