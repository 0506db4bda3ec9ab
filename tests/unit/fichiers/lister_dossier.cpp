// The folder listing of the POSIX file-system layer: every entry, in the order NTFS returns
// them ("." and ".." first, then ordinal order of the upper-cased names).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/temporaire.hpp"
#include "util/fichiers.hpp"
#include "util/texte.hpp"

namespace {

std::vector<std::string> Noms(const std::vector<kv::EntreeDossier>& entrees) {
  std::vector<std::string> noms;
  for (const auto& e : entrees) noms.push_back(e.nom);
  return noms;
}

// The order spelled out: upper-cased bytes compared as unsigned, then the bytes themselves.
std::vector<std::string> OrdreAttendu(std::vector<std::string> noms) {
  std::sort(noms.begin(), noms.end(), [](const std::string& a, const std::string& b) {
    const std::string ma = kv::MajusculesAscii(a), mb = kv::MajusculesAscii(b);
    return ma != mb ? ma < mb : a < b;
  });
  noms.insert(noms.begin(), {".", ".."});
  return noms;
}

TEST(ListerDossier, OrdinalOrderOfTheUpperCasedNames) {
  // Each pair is out of byte order, or needs more than the first 16 bytes to tell apart.
  const std::vector<std::string> noms{
      "b.wav", "A.wav",                                       // case ignored
      "a_", "B",                                              // "_" lies between "Z" and "a"
      "ab", "ab.wav", "AB.WAV",                               // a name before the longer ones it begins
      "\xC3\xA9t\xC3\xA9.wav", "z.wav",                       // bytes above 0x7F after every letter
      "enregistrement-du-matin.wav", "ENREGISTREMENT-DU-MATIN.WAV", "Enregistrement-du-matin-2.wav",
      "enregistrement-du-soir.wav", "0123456789abcdef", "0123456789ABCDEF0",
  };
  kvtest::DossierTemporaire d;
  for (const auto& nom : noms) kvtest::EcrireFichier(d / nom, "");
  const auto entrees = kv::SystemeFichiersReel().ListerDossier(d.Texte());
  ASSERT_TRUE(entrees);
  EXPECT_EQ(Noms(*entrees), OrdreAttendu(noms));
}

TEST(ListerDossier, ManyNamesAgreeOnTheirBeginning) {
  // Long shared beginnings and case variants: most comparisons reach past 16 bytes.
  std::mt19937 alea(7);
  const std::string lettres = "aAbB_.";
  std::vector<std::string> noms;
  kvtest::DossierTemporaire d;
  for (int i = 0; i < 400; ++i) {
    std::string nom = (i % 2 ? "son-de-la-bibliotheque" : "SON-DE-LA-BIBLIO");
    for (int k = 0, n = static_cast<int>(alea() % 4); k < n; ++k) nom += lettres[alea() % lettres.size()];
    if (std::find(noms.begin(), noms.end(), nom) != noms.end()) continue;
    noms.push_back(nom);
    kvtest::EcrireFichier(d / nom, "");
  }
  const auto entrees = kv::SystemeFichiersReel().ListerDossier(d.Texte());
  ASSERT_TRUE(entrees);
  EXPECT_EQ(Noms(*entrees), OrdreAttendu(noms));
}

TEST(ListerDossier, SubFoldersAreMarkedAndAMissingFolderListsNothing) {
  kvtest::DossierTemporaire d;
  kvtest::EcrireFichier(d / "fichier", "");
  kvtest::EcrireFichier(d / "Sous" / "cache.wav", "");
  const auto entrees = kv::SystemeFichiersReel().ListerDossier(d.Texte());
  ASSERT_TRUE(entrees);
  ASSERT_EQ(Noms(*entrees), (std::vector<std::string>{".", "..", "fichier", "Sous"}));
  EXPECT_TRUE((*entrees)[0].dossier);
  EXPECT_TRUE((*entrees)[1].dossier);
  EXPECT_FALSE((*entrees)[2].dossier);
  EXPECT_TRUE((*entrees)[3].dossier);
  EXPECT_FALSE(kv::SystemeFichiersReel().ListerDossier((d / "absent").string()));
}

// A link that cannot be followed is listed like any other entry and never makes the folder
// unreadable.
TEST(ListerDossier, LinksThatCannotBeFollowedAreEntries) {
  kvtest::DossierTemporaire d;
  kvtest::EcrireFichier(d / "son.wav", "");
  kvtest::EcrireFichier(d / "interdit" / "dedans.wav", "");
  std::filesystem::create_symlink(d / "absent.wav", d / "pendant");
  std::filesystem::create_symlink(d / "boucle", d / "boucle");
  std::filesystem::create_symlink(d / "son.wav" / "x", d / "sous-un-fichier");
  std::filesystem::create_symlink(d / "interdit" / "dedans.wav", d / "sans-droit");
  std::filesystem::create_symlink(d / "interdit", d / "vers-dossier");
  std::filesystem::permissions(d / "interdit", std::filesystem::perms::none);  // root passes through

  const auto entrees = kv::SystemeFichiersReel().ListerDossier(d.Texte());
  std::filesystem::permissions(d / "interdit", std::filesystem::perms::owner_all);

  ASSERT_TRUE(entrees);
  EXPECT_EQ(Noms(*entrees), OrdreAttendu({"son.wav", "interdit", "pendant", "boucle", "sous-un-fichier", "sans-droit",
                                          "vers-dossier"}));
}

// A folder opened once lists as by its path, and deletes as Windows does: files and links
// (never their target), not folders, not read-only files.
TEST(DossierOuvert, ListeEtSupprimeCommeWindows) {
  namespace fs = std::filesystem;
  kvtest::DossierTemporaire d;
  kvtest::EcrireFichier(d / "fichier", "");
  kvtest::EcrireFichier(d / "lecture-seule", "");
  fs::permissions(d / "lecture-seule", fs::perms::owner_read | fs::perms::group_read);
  kvtest::EcrireFichier(d / "sous" / "dedans", "");
  fs::create_symlink(d / "absent", d / "pendant");
  fs::create_symlink(d / "lecture-seule", d / "vers-lecture-seule");
  const auto dossier = kv::SystemeFichiersReel().OuvrirDossier(d.Texte());
  ASSERT_TRUE(dossier);
  const auto entrees = dossier->Lister();
  ASSERT_TRUE(entrees);
  EXPECT_EQ(Noms(*entrees), Noms(*kv::SystemeFichiersReel().ListerDossier(d.Texte())));

  const std::vector<std::pair<std::string, bool>> cas{
      {"fichier", true},         {"lecture-seule", false}, {"sous", false}, {"pendant", true},
      {"vers-lecture-seule", true}, {"absent", false},     {"..", false},   {"sous/dedans", false}};
  for (const auto& [nom, supprime] : cas) {
    EXPECT_EQ(dossier->Supprimer(nom), supprime) << nom;
    EXPECT_EQ(fs::exists(fs::symlink_status(d / nom)), !supprime && nom != "absent") << nom;
  }
  EXPECT_TRUE(fs::exists(d / "sous" / "dedans"));
  EXPECT_FALSE(kv::SystemeFichiersReel().OuvrirDossier((d / "absent").string()));
  EXPECT_FALSE(kv::SystemeFichiersReel().OuvrirDossier((d / "pendant").string()));
}

// The compact listing gives the same names, "." and ".." left out, from the folder held open
// (in the file system's order) and from the folder reached by its path (as other platforms list).
TEST(DossierOuvert, ListeCompacteMemesNomsSansLesPoints) {
  const std::vector<std::string> noms{"b.wav", "A.wav", "a_", "\xC3\xA9t\xC3\xA9.wav", "enregistrement-du-matin.wav",
                                      "ENREGISTREMENT-DU-MATIN.WAV", "0123456789ABCDEF0"};
  kvtest::DossierTemporaire d;
  for (const auto& nom : noms) kvtest::EcrireFichier(d / nom, "");
  const std::vector<std::string>& attendu = noms;
  kv::SystemeFichiers& reel = kv::SystemeFichiersReel();
  std::vector<std::unique_ptr<kv::DossierOuvert>> dossiers;
  dossiers.push_back(reel.OuvrirDossier(d.Texte()));
  dossiers.push_back(reel.kv::SystemeFichiers::OuvrirDossier(d.Texte()));
  for (const auto& dossier : dossiers) {
    ASSERT_TRUE(dossier);
    const auto liste = dossier->ListerNoms();
    ASSERT_TRUE(liste);
    std::vector<std::string> obtenu;
    for (std::size_t i = 0; i < liste->size(); ++i) obtenu.emplace_back((*liste)[i]);
    EXPECT_EQ(OrdreAttendu(obtenu), OrdreAttendu(attendu));
  }
  EXPECT_FALSE(kv::SystemeFichiersReel().SystemeFichiers::OuvrirDossier((d / "absent").string())->ListerNoms());
}

}  // namespace
