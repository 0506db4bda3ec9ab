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

// The sound folder as the clean-up holds it: listed from its handle, its entries deleted
// relative to it. A read-only file, a folder and a name that would leave the folder are
// refused; the refusals leave their entries where they were.
TEST(FichiersWindows, OpenFolderListsAndDeletesThroughItsHandle) {
  kvwin::DossierTemporaire d;
  kvwin::EcrireFichier(d / "a.wav", "");
  kvwin::EcrireFichier(d / "lecture.wav", "");
  ASSERT_TRUE(SetFileAttributesW(kv::plateforme::Large(d / "lecture.wav").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(kv::plateforme::Large(d / "sous").c_str(), nullptr));
  kvwin::EcrireFichier(d / "sous\\y.wav", "");
  kvwin::EcrireFichier(d / "x", "");

  const auto ouvert = Fs().OuvrirDossier(d.Chemin() + "\\");
  ASSERT_TRUE(ouvert) << Fs().DerniereErreur();
  const auto entrees = ouvert->Lister();
  ASSERT_TRUE(entrees);
  std::vector<std::pair<std::string, bool>> vues;
  for (const auto& e : *entrees) vues.emplace_back(e.nom, e.dossier);
  std::sort(vues.begin(), vues.end());
  EXPECT_EQ(vues, (std::vector<std::pair<std::string, bool>>{
                      {".", true}, {"..", true}, {"a.wav", false}, {"lecture.wav", false}, {"sous", true}, {"x", false}}));
  // The names alone, as the sound check lists them: the same entries, "." and ".." left out.
  const auto noms = ouvert->ListerNoms();
  ASSERT_TRUE(noms);
  std::vector<std::string> seuls;
  for (std::size_t i = 0; i < noms->size(); ++i) seuls.emplace_back((*noms)[i]);
  std::sort(seuls.begin(), seuls.end());
  EXPECT_EQ(seuls, (std::vector<std::string>{"a.wav", "lecture.wav", "sous", "x"}));

  struct Cas {
    std::string nom;
    bool supprime;
  };
  for (const Cas& cas : {Cas{"a.wav", true}, Cas{"a.wav", false}, Cas{"lecture.wav", false}, Cas{"sous", false},
                         Cas{"sous\\y.wav", false}, Cas{"sous/y.wav", false}, Cas{"..\\x", false}, Cas{".", false},
                         Cas{"", false}}) {
    EXPECT_EQ(ouvert->Supprimer(cas.nom), cas.supprime) << cas.nom;
    if (!cas.supprime) {
      EXPECT_FALSE(Fs().DerniereErreur().empty()) << cas.nom;
    }
  }
  EXPECT_FALSE(kvwin::Existe(d / "a.wav"));
  for (const char* reste : {"lecture.wav", "sous\\y.wav", "x"}) EXPECT_TRUE(kvwin::Existe(d / reste)) << reste;
  SetFileAttributesW(kv::plateforme::Large(d / "lecture.wav").c_str(), FILE_ATTRIBUTE_NORMAL);

  EXPECT_FALSE(Fs().OuvrirDossier(d / "absent"));
  EXPECT_FALSE(Fs().DerniereErreur().empty());
  EXPECT_FALSE(Fs().OuvrirDossier(d / "x"));
}

// A folder put in the place of the open one (the original renamed away) is never reached: the
// deletion goes to the folder that was opened (Windows deletes the file there; Wine, which
// resolves the entry by the old path and finds another file, deletes nothing), never to the
// file now at the path.
TEST(FichiersWindows, FolderPutInThePlaceOfTheOpenOneIsNeverReached) {
  kvwin::DossierTemporaire d;
  ASSERT_TRUE(CreateDirectoryW(kv::plateforme::Large(d / "sons").c_str(), nullptr));
  kvwin::EcrireFichier(d / "sons\\x.wav", "ouvert");
  const auto ouvert = Fs().OuvrirDossier(d / "sons");
  ASSERT_TRUE(ouvert);
  ASSERT_TRUE(MoveFileW(kv::plateforme::Large(d / "sons").c_str(), kv::plateforme::Large(d / "ancien").c_str()));
  ASSERT_TRUE(CreateDirectoryW(kv::plateforme::Large(d / "sons").c_str(), nullptr));
  kvwin::EcrireFichier(d / "sons\\x.wav", "nouveau");

  ouvert->Supprimer("x.wav");
  EXPECT_EQ(kvwin::LireFichier(d / "sons\\x.wav"), "nouveau");
}

}  // namespace
