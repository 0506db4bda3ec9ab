// The backup catalogue of a save folder, the numbered moves and the restore.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/journal.hpp"
#include "app/verification.hpp"
#include "support/sauvegardes_essai.hpp"
#include "support/temporaire.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::ContenuDossier;
using kvtest::CreerBaseEssai;
using kvtest::LireFichier;
using Lignes = std::vector<std::string>;
using Contenu = std::map<std::string, std::string>;

class Restauration : public ::testing::Test {
protected:
  Restauration() {
    fs::create_directories(dossier / "save");
    fs::create_directories(dossier / "data");
    verification = std::make_unique<kv::Verification>(journal, Services());
  }
  // The counting file system and the fixed clock of this fixture.
  kv::Verification::Services Services() {
    kv::Verification::Services services;
    services.fichiers = &fichiers;
    services.temps = &temps;
    return services;
  }
  // A usable backup created on the given day.
  void Sauvegarde(const std::string& nom, int annee, int mois, int jour) {
    CreerBaseEssai(dossier / "save" / nom, 5, nom);
    temps.Creation(nom, annee, mois, jour);
  }
  void Fichier(const std::string& relatif, const std::string& contenu = "pas une base") {
    kvtest::EcrireFichier(dossier / relatif, contenu);
  }
  // A damaged database at the database path.
  void BaseAbimee() {
    fs::remove(base);
    CreerBaseEssai(base, 100, "abimee");
    kvtest::EndommagerBase(base);
  }
  Lignes Catalogue() {
    std::vector<std::string> noms{"reste d'un appel precedent"};
    verification->ListeSauvegardes(save, noms);
    const Lignes lignes = journal.Lignes();
    EXPECT_EQ(lignes.size(), noms.size() + 1);
    for (std::size_t i = 0; i < noms.size() && i + 1 < lignes.size(); ++i)
      EXPECT_EQ(lignes[i + 1].substr(0, noms[i].size() + 1), noms[i] + ":") << "names and lines in step";
    return lignes;
  }

  kvtest::DossierTemporaire dossier;
  kv::JournalMemoire journal;
  kvtest::TempsEssai temps;  // today: 5 March 2024
  kvtest::SystemeFichiersEtapes fichiers;
  std::unique_ptr<kv::Verification> verification;
  const std::string save = dossier.Texte() + "save/";
  const fs::path base = dossier / "data/zoridorudirud.mdb";
};

TEST_F(Restauration, WorkedExample) {
  Sauvegarde("A.mdb", 2024, 3, 1);
  Sauvegarde("B.mdb", 2024, 3, 4);
  Fichier("save/C.txt");
  Fichier("save/zhs1_2024_02_10_zoridorudirud.mdb", "ancienne base mise de cote");
  BaseAbimee();
  const Contenu avant = ContenuDossier(dossier / "save");
  const std::string abimee = LireFichier(base);

  verification->RestaurerSauvegarde(base.string(), save);

  EXPECT_EQ(journal.Lignes(), (Lignes{
                                  "Liste des sauvegardes",
                                  "B.mdb:20240304",
                                  "A.mdb:20240301",
                                  "C.txt hs:20010101",
                                  "Deplace " + base.string() + " vers " + save + "zhs1_2024_03_05_zoridorudirud.mdb",
                                  "Deplace " + save + "B.mdb vers " + base.string(),
                              }));
  EXPECT_EQ(LireFichier(base), avant.at("B.mdb"));
  EXPECT_EQ(ContenuDossier(dossier / "save"), (Contenu{
                                                  {"A.mdb", avant.at("A.mdb")},
                                                  {"C.txt", avant.at("C.txt")},
                                                  {"zhs1_2024_02_10_zoridorudirud.mdb", avant.at("zhs1_2024_02_10_zoridorudirud.mdb")},
                                                  {"zhs1_2024_03_05_zoridorudirud.mdb", abimee},
                                              }));

  // The next restore of the day uses the older backup and the next set-aside number.
  const std::string restauree = LireFichier(base);
  verification->RestaurerSauvegarde(base.string(), save);
  EXPECT_EQ(LireFichier(base), avant.at("A.mdb"));
  EXPECT_EQ(LireFichier(dossier / "save/zhs2_2024_03_05_zoridorudirud.mdb"), restauree);
}

TEST_F(Restauration, CatalogueKeepsFilesWithoutLowerCaseHsAndNoFolder) {
  Sauvegarde("cHSx.mdb", 2024, 1, 2);
  Sauvegarde("Hs.mdb", 2024, 1, 3);
  Sauvegarde("chsx.mdb", 2024, 1, 4);  // "hs" inside a word
  fs::create_directories(dossier / "save/dossier.mdb");
  Sauvegarde("dossier.mdb/interne.mdb", 2024, 1, 5);

  EXPECT_EQ(Catalogue(), (Lignes{"Liste des sauvegardes", "Hs.mdb:20240103", "cHSx.mdb:20240102"}));
}

// Newest first; the first entry is the first listed among the newest, and the exchanges
// of the selection sort decide the order of the others.
TEST_F(Restauration, CatalogueFollowsTheSelectionSort) {
  // Listed in the order the folder gives them: a.txt, B.mdb, c.mdb, D.mdb, e.mdb.
  Fichier("save/a.txt");
  Sauvegarde("B.mdb", 2001, 1, 1);  // as old as a failed entry
  Sauvegarde("c.mdb", 2024, 2, 2);
  Sauvegarde("D.mdb", 2024, 2, 2);
  Sauvegarde("e.mdb", 2023, 12, 31);

  EXPECT_EQ(Catalogue(), (Lignes{"Liste des sauvegardes", "c.mdb:20240202", "D.mdb:20240202", "e.mdb:20231231",
                                 "B.mdb:20010101", "a.txt hs:20010101"}));
}

TEST_F(Restauration, BackupWhoseTimesCannotBeReadIsDatedLikeTheFailedOnes) {
  Sauvegarde("ancien.mdb", 2020, 6, 1);
  CreerBaseEssai(dossier / "save/sansdate.mdb", 3, "sansdate");  // no creation time known

  EXPECT_EQ(Catalogue(), (Lignes{"Liste des sauvegardes", "ancien.mdb:20200601", "sansdate.mdb:20010101"}));
}

// A link that cannot be followed never hides the backups beside it.
TEST_F(Restauration, BrokenLinkLeavesTheOtherBackupsListed) {
  Sauvegarde("A.mdb", 2024, 1, 2);
  fs::create_symlink(dossier / "save/absente.mdb", dossier / "save/pendante.mdb");
  fs::create_symlink(dossier / "save/boucle.mdb", dossier / "save/boucle.mdb");

  const Lignes lignes = Catalogue();
  EXPECT_NE(std::find(lignes.begin(), lignes.end(), "A.mdb:20240102"), lignes.end());
}

TEST_F(Restauration, FolderWithoutTrailingSeparatorIsTheSameFolder) {
  Sauvegarde("A.mdb", 2024, 3, 1);
  std::vector<std::string> noms;
  verification->ListeSauvegardes(dossier.Texte() + "save", noms);
  EXPECT_EQ(noms, Lignes{"A.mdb"});
}

// Nothing to restore: the catalogue lines, "Pas de sauvegarde", and no file moves.
TEST_F(Restauration, NothingUsableMovesNothing) {
  struct Cas {
    const char* nom;
    std::function<void()> preparer;
    std::string dossierSauvegarde;
    Lignes catalogue;
  };
  const Cas cas[] = {
      {"missing save folder", [] {}, dossier.Texte() + "absent/", {}},
      {"empty save folder", [] {}, save, {}},
      {"only set-aside files and sub-folders",
       [&] {
         Fichier("save/zhs1_2024_02_10_zoridorudirud.mdb");
         fs::create_directories(dossier / "save/vieux");
       },
       save,
       {}},
      {"every backup fails the probe",
       [&] {
         Fichier("save/A.mdb", "tronquee");
         Fichier("save/B.txt");
       },
       save,
       {"A.mdb hs:20010101", "B.txt hs:20010101"}},
  };
  for (const Cas& c : cas) {
    fs::remove_all(dossier / "save");
    fs::create_directories(dossier / "save");
    c.preparer();
    BaseAbimee();
    const std::string abimee = LireFichier(base);
    const Contenu avant = ContenuDossier(dossier / "save");
    kv::JournalMemoire journalCas;
    kv::Verification verificationCas(journalCas, Services());
    fichiers.etapes = 0;

    verificationCas.RestaurerSauvegarde(base.string(), c.dossierSauvegarde);

    Lignes attendu{"Liste des sauvegardes"};
    attendu.insert(attendu.end(), c.catalogue.begin(), c.catalogue.end());
    attendu.push_back("Pas de sauvegarde");
    EXPECT_EQ(journalCas.Lignes(), attendu) << c.nom;
    EXPECT_EQ(fichiers.etapes, 0) << c.nom << ": nothing moves";
    EXPECT_EQ(LireFichier(base), abimee) << c.nom;
    EXPECT_EQ(ContenuDossier(dossier / "save"), avant) << c.nom;
    fs::remove(base);
  }
}

TEST_F(Restauration, UsableBackupListedAfterAFailedOneIsTheOneRestored) {
  Fichier("save/a.txt");
  Sauvegarde("B.mdb", 2001, 1, 1);
  BaseAbimee();

  verification->RestaurerSauvegarde(base.string(), save);

  EXPECT_EQ(journal.Lignes().back(), "Deplace " + save + "B.mdb vers " + base.string());
  EXPECT_EQ(kvtest::LignesBaseEssai(base), 5);
  EXPECT_TRUE(fs::exists(dossier / "save/a.txt"));
}

TEST_F(Restauration, MissingDatabaseGetsTheNewestBackupWithoutSetAside) {
  Sauvegarde("A.mdb", 2024, 3, 1);
  const std::string sauvegarde = LireFichier(dossier / "save/A.mdb");

  verification->RestaurerSauvegarde(base.string(), save);

  EXPECT_EQ(journal.Lignes(), (Lignes{"Liste des sauvegardes", "A.mdb:20240301", "Deplace " + save + "A.mdb vers " + base.string()}));
  EXPECT_EQ(LireFichier(base), sauvegarde);
  EXPECT_TRUE(ContenuDossier(dossier / "save").empty());
}

// The set-aside name of the day takes the first free number from 1 to 14, else 15.
TEST_F(Restauration, SetAsideNumbering) {
  const std::string jour = "_2024_03_05_zoridorudirud.mdb";
  struct Cas {
    std::vector<int> pris;
    int attendu;  // 0: no name left, nothing moves
  };
  std::vector<int> jusqua14, jusqua15;
  for (int n = 1; n <= 14; ++n) jusqua14.push_back(n);
  jusqua15 = jusqua14;
  jusqua15.push_back(15);
  const Cas cas[] = {{{}, 1}, {{1}, 2}, {{2}, 1}, {{1, 2, 4}, 3}, {jusqua14, 15}, {jusqua15, 0}};
  for (const Cas& c : cas) {
    fs::remove_all(dossier / "save");
    for (const int n : c.pris) Fichier("save/zhs" + std::to_string(n) + jour, "mise de cote " + std::to_string(n));
    Sauvegarde("A.mdb", 2024, 3, 1);
    BaseAbimee();
    const std::string abimee = LireFichier(base);
    const Contenu avant = ContenuDossier(dossier / "save");
    kv::JournalMemoire journalCas;
    kv::Verification verificationCas(journalCas, Services());

    verificationCas.RestaurerSauvegarde(base.string(), save);

    const Lignes lignes = journalCas.Lignes();
    ASSERT_GE(lignes.size(), 4u);
    const std::string essai = "taken: " + std::to_string(c.pris.size());
    if (c.attendu) {
      const std::string nom = "zhs" + std::to_string(c.attendu) + jour;
      EXPECT_EQ(lignes[2], "Deplace " + base.string() + " vers " + save + nom) << essai;
      EXPECT_EQ(LireFichier(dossier / "save" / nom), abimee) << essai;
      EXPECT_EQ(LireFichier(base), avant.at("A.mdb")) << essai;
    } else {
      // zhs15_ is tried without a test, and the move never replaces it.
      EXPECT_EQ(lignes, (Lignes{"Liste des sauvegardes", "A.mdb:20240301",
                                "Deplace " + base.string() + " vers " + save + "zhs15" + jour,
                                "Echec du déplacement : File exists"}));
      EXPECT_EQ(LireFichier(base), abimee);
      EXPECT_EQ(ContenuDossier(dossier / "save"), avant);
    }
  }
}

TEST_F(Restauration, DeplacerFichierNumbersFromTheTemplate) {
  Fichier("save/source1");
  Fichier("save/source2");
  Fichier("save/source3");
  Fichier("save/zhs1_x", "pris 1");
  Fichier("save/zhs2_x", "pris 2");
  Fichier("save/cible", "prise");
  Fichier("save/zhs1_x.hs1_", "pris");

  EXPECT_FALSE(verification->DeplacerFichier(save + "absent", save + "zhs1_y"));
  EXPECT_TRUE(verification->DeplacerFichier(save + "source1", save + "zhs1_x"));
  // Without "hs1_" every candidate is the template itself: the move fails, replacing nothing.
  EXPECT_FALSE(verification->DeplacerFichier(save + "source2", save + "cible"));
  // Only the first "hs1_" of the whole path is numbered.
  EXPECT_TRUE(verification->DeplacerFichier(save + "source3", save + "zhs1_x.hs1_"));

  EXPECT_EQ(journal.Lignes(), (Lignes{"Deplace " + save + "source1 vers " + save + "zhs3_x",
                                      "Deplace " + save + "source2 vers " + save + "cible",
                                      "Echec du déplacement : File exists",
                                      "Deplace " + save + "source3 vers " + save + "zhs2_x.hs1_"}));
  EXPECT_EQ(LireFichier(dossier / "save/cible"), "prise");
  EXPECT_EQ(LireFichier(dossier / "save/zhs3_x"), "pas une base");
  EXPECT_TRUE(fs::exists(dossier / "save/source2"));
}

// Where the damaged database cannot get a second name, it is copied whole under its
// set-aside name: its path keeps a file until the backup replaces it.
TEST_F(Restauration, WithoutHardLinksTheDamagedDatabaseIsCopiedAside) {
  Sauvegarde("A.mdb", 2024, 3, 1);
  BaseAbimee();
  const std::string abimee = LireFichier(base);
  const std::string sauvegarde = LireFichier(dossier / "save/A.mdb");
  fichiers.enEchec = {1};  // the link

  verification->RestaurerSauvegarde(base.string(), save);

  EXPECT_EQ(journal.Lignes(), (Lignes{"Liste des sauvegardes", "A.mdb:20240301",
                                      "Deplace " + base.string() + " vers " + save + "zhs1_2024_03_05_zoridorudirud.mdb",
                                      "Deplace " + save + "A.mdb vers " + base.string()}));
  EXPECT_EQ(LireFichier(base), sauvegarde);
  EXPECT_EQ(ContenuDossier(dossier / "save"), (Contenu{{"zhs1_2024_03_05_zoridorudirud.mdb", abimee}}));
}

// The backup cannot take the database's place (its folder is read-only): the set-aside
// name is taken back and the log says that nothing moved.
TEST_F(Restauration, DatabaseFolderReadOnly) {
  fs::permissions(dossier.Chemin(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  Sauvegarde("A.mdb", 2024, 3, 1);
  BaseAbimee();
  const std::string abimee = LireFichier(base);
  const Contenu avant = ContenuDossier(dossier / "save");
  ::chmod((dossier / "save").c_str(), 0777);
  ::chmod((dossier / "data").c_str(), 0555);
  ::chmod(base.c_str(), 0666);  // a link to another user's file needs write access to it

  const Lignes lignes = kvtest::ExecuterSansPrivileges(
      temps, [&](kv::Verification& v) { v.RestaurerSauvegarde(base.string(), save); });

  EXPECT_EQ(lignes, (Lignes{"Liste des sauvegardes", "A.mdb:20240301",
                            "Deplace " + base.string() + " vers " + save + "zhs1_2024_03_05_zoridorudirud.mdb",
                            "Deplace " + save + "A.mdb vers " + base.string(),
                            "Echec du déplacement : Permission denied", "Aucun fichier n'a été déplacé"}));
  EXPECT_EQ(LireFichier(base), abimee);
  EXPECT_EQ(ContenuDossier(dossier / "save"), avant);
}

TEST_F(Restauration, SaveFolderReadOnly) {
  fs::permissions(dossier.Chemin(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  Sauvegarde("A.mdb", 2024, 3, 1);
  BaseAbimee();
  const std::string abimee = LireFichier(base);
  const Contenu avant = ContenuDossier(dossier / "save");
  ::chmod((dossier / "save").c_str(), 0555);
  ::chmod((dossier / "data").c_str(), 0777);

  const Lignes lignes = kvtest::ExecuterSansPrivileges(
      temps, [&](kv::Verification& v) { v.RestaurerSauvegarde(base.string(), save); });

  EXPECT_EQ(lignes, (Lignes{"Liste des sauvegardes", "A.mdb:20240301",
                            "Deplace " + base.string() + " vers " + save + "zhs1_2024_03_05_zoridorudirud.mdb",
                            "Echec du déplacement : Permission denied"}));
  EXPECT_EQ(LireFichier(base), abimee);
  EXPECT_EQ(ContenuDossier(dossier / "save"), avant);
}

}  // namespace

namespace {

bool ExistePas(const fs::path& chemin) {
  std::error_code ec;
  return !fs::exists(fs::symlink_status(chemin, ec));
}

Lignes operator+(Lignes a, const Lignes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Leaves a socket file at the path (bound, then closed: the file stays).
void CreerSocket(const fs::path& chemin) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  ASSERT_LT(chemin.string().size(), sizeof adresse.sun_path);
  std::strncpy(adresse.sun_path, chemin.c_str(), sizeof adresse.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse), 0);
  ::close(fd);
}

// A database is its file and its companions: the damaged database's journal or log goes
// aside with it, a backup's log comes with it, and a restored file never meets another
// database's journal or log. No companion is ever catalogued as a backup.
TEST_F(Restauration, CompanionsTravelWithTheirDatabase) {
  struct Cas {
    const char* nom;
    std::function<void(const fs::path& base, const fs::path& save)> preparer;
    Lignes catalogue;
    int lignesRestaurees;
    std::vector<std::string> compagnonsRestaures;  // beside the restored database
  };
  const Cas cas[] = {
      {"hot journal of a writer that died",
       [](const fs::path& cheminBase, const fs::path& dossierSave) {
         CreerBaseEssai(cheminBase, 100, "abimee");
         kvtest::LaisserJournalChaud(cheminBase);
         CreerBaseEssai(dossierSave / "A.mdb", 5, "A");
       },
       {"Liste des sauvegardes", "A.mdb:20240301"}, 5, {}},
      {"write-ahead log of the damaged database",
       [](const fs::path& cheminBase, const fs::path& dossierSave) {
         kvtest::CreerBaseWal(cheminBase, 100, 20, "abimee");
         CreerBaseEssai(dossierSave / "A.mdb", 5, "A");
       },
       {"Liste des sauvegardes", "A.mdb:20240301"}, 5, {}},
      {"write-ahead log of the backup",
       [](const fs::path& cheminBase, const fs::path& dossierSave) {
         CreerBaseEssai(cheminBase, 100, "abimee");
         kvtest::EndommagerBase(cheminBase);
         kvtest::CreerBaseWal(dossierSave / "A.mdb", 5, 7, "A");
       },
       {"Liste des sauvegardes", "A.mdb:20240301"}, 12, {"-wal", "-shm"}},
  };
  int i = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const fs::path racine = dossier / ("cas" + std::to_string(i++));
    const fs::path baseCas = racine / "data/zoridorudirud.mdb";
    const fs::path saveCas = racine / "save";
    fs::create_directories(saveCas);
    c.preparer(baseCas, saveCas);
    temps.Creation("A.mdb", 2024, 3, 1);
    const Contenu avantData = ContenuDossier(baseCas.parent_path());
    const Contenu avantSave = ContenuDossier(saveCas);
    kv::JournalMemoire journalCas;
    kv::Verification verificationCas(journalCas, Services());

    verificationCas.RestaurerSauvegarde(baseCas.string(), saveCas.string() + "/");

    const Lignes lignes = journalCas.Lignes();
    ASSERT_GE(lignes.size(), c.catalogue.size());
    EXPECT_EQ(Lignes(lignes.begin(), lignes.begin() + static_cast<std::ptrdiff_t>(c.catalogue.size())), c.catalogue);
    // The damaged database and each of its companions, whole under the set-aside name.
    const std::string miseDeCote = "zhs1_2024_03_05_zoridorudirud.mdb";
    const Contenu apresSave = ContenuDossier(saveCas);
    for (const auto& [nom, contenu] : avantData) {
      const std::string aside = miseDeCote + nom.substr(std::string("zoridorudirud.mdb").size());
      ASSERT_TRUE(apresSave.count(aside)) << aside;
      EXPECT_TRUE(apresSave.at(aside) == contenu) << aside;
    }
    // Beside the restored database, only the backup's own companions.
    for (const char* suffixe : {"-journal", "-wal", "-shm"}) {
      const bool attendu = std::find(c.compagnonsRestaures.begin(), c.compagnonsRestaures.end(), suffixe) !=
                           c.compagnonsRestaures.end();
      EXPECT_EQ(fs::exists(baseCas.string() + suffixe), attendu) << suffixe;
      // The log's index is rebuilt by every reader: only the journal and the log must be the same bytes.
      if (attendu && std::string(suffixe) != "-shm") {
        EXPECT_TRUE(LireFichier(baseCas.string() + suffixe) == avantSave.at(std::string("A.mdb") + suffixe)) << suffixe;
      }
      if (attendu) {
        EXPECT_FALSE(fs::exists(saveCas / (std::string("A.mdb") + suffixe))) << suffixe;
      }
    }
    EXPECT_EQ(kvtest::LignesBaseEssai(baseCas), c.lignesRestaurees);
  }
}

// Pipes, sockets and folders in a save folder, or a pipe at the database path, are never
// opened, catalogued or moved, and never hold the run: each operation runs in a child given
// a generous bound, which a wait on a pipe would outlast for ever.
TEST_F(Restauration, OnlyRegularFilesAreProbedCataloguedOrMoved) {
  const fs::path sauvegardes = dossier / "save";
  Sauvegarde("A.mdb", 2024, 3, 1);
  ASSERT_EQ(::mkfifo((sauvegardes / "P.mdb").c_str(), 0644), 0);
  CreerSocket(sauvegardes / "S.mdb");
  fs::create_directories(sauvegardes / "D.mdb");
  const auto Type = [](const fs::path& p) { return fs::symlink_status(p).type(); };
  const Lignes catalogue{"Liste des sauvegardes", "A.mdb:20240301"};
  constexpr std::chrono::seconds kBorne{60};

  BaseAbimee();
  const std::string abimee = LireFichier(base);
  const auto restauration =
      kvtest::ExecuterBorne(temps, [&](kv::Verification& v) { v.RestaurerSauvegarde(base.string(), save); }, kBorne);
  ASSERT_TRUE(restauration) << "the restore waited on a pipe";
  EXPECT_EQ(*restauration, (catalogue + Lignes{"Deplace " + base.string() + " vers " + save + "zhs1_2024_03_05_zoridorudirud.mdb",
                                               "Deplace " + save + "A.mdb vers " + base.string()}));
  EXPECT_EQ(LireFichier(save + "zhs1_2024_03_05_zoridorudirud.mdb"), abimee);
  EXPECT_EQ(Type(sauvegardes / "P.mdb"), fs::file_type::fifo);
  EXPECT_EQ(Type(sauvegardes / "S.mdb"), fs::file_type::socket);
  EXPECT_EQ(Type(sauvegardes / "D.mdb"), fs::file_type::directory);

  // A pipe where the database should be: not a database, not repaired, not set aside.
  Sauvegarde("A.mdb", 2024, 3, 1);
  fs::remove(base);
  ASSERT_EQ(::mkfifo(base.c_str(), 0644), 0);
  const auto lignes = kvtest::ExecuterBorne(
      temps,
      [&](kv::Verification& v) {
        if (v.TesterConnexion(base.string())) v.AjouteLigne("probe passed");
        v.ReparerBase(base.string(), save);
        v.RestaurerSauvegarde(base.string(), save);
      },
      kBorne);
  ASSERT_TRUE(lignes) << "an operation waited on a pipe";
  EXPECT_EQ(*lignes, (Lignes{"La base est corrompu réparation en cours", "Réparation échoué"} + catalogue +
                      Lignes{base.string() + " n'est pas un fichier ordinaire : il reste en place"}));
  EXPECT_EQ(Type(base), fs::file_type::fifo);
  EXPECT_TRUE(fs::exists(sauvegardes / "A.mdb"));
  EXPECT_TRUE(ExistePas(save + "zhs2_2024_03_05_zoridorudirud.mdb"));
}

}  // namespace
