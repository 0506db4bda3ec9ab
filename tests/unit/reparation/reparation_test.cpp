// The connection probe and the repair (compaction) of one database file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/journal.hpp"
#include "app/verification.hpp"
#include "support/sauvegardes_essai.hpp"
#include "support/temporaire.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::CreerBaseEssai;
using kvtest::LireFichier;
using Lignes = std::vector<std::string>;

const std::string kDebut = "La base est corrompu réparation en cours";
const std::string kEchec = "Réparation échoué";

class Reparation : public ::testing::Test {
protected:
  kv::Verification& Verif() {
    if (!verification_) {
      kv::Verification::Services services;
      services.fichiers = &fichiers;
      services.temps = &temps;
      verification_ = std::make_unique<kv::Verification>(journal, services);
    }
    return *verification_;
  }
  std::string Chemin(const std::string& relatif) const { return (dossier / relatif).string(); }

  kvtest::DossierTemporaire dossier;
  kv::JournalMemoire journal;
  kvtest::TempsEssai temps;
  kvtest::SystemeFichiersEtapes fichiers;

private:
  std::unique_ptr<kv::Verification> verification_;
};

TEST_F(Reparation, ProbeOpensOnlyRealDatabasesAndNeverLogs) {
  struct Cas {
    const char* nom;
    const char* relatif;
    std::function<void(const fs::path&)> preparer;
    bool attendu;
  };
  const Cas cas[] = {
      {"sound database", "a/base.mdb", [](const fs::path& p) { CreerBaseEssai(p, 10, "ok"); }, true},
      {"no file", "b/base.mdb", [](const fs::path&) {}, false},
      {"text file", "c/base.mdb", [](const fs::path& p) { kvtest::EcrireFichier(p, "ceci n'est pas une base\r\n"); }, false},
      {"empty file", "d/base.mdb", [](const fs::path& p) { kvtest::EcrireFichier(p, ""); }, false},
      {"truncated database", "e/base.mdb",
       [](const fs::path& p) {
         CreerBaseEssai(p, 100, "tronquee");
         fs::resize_file(p, fs::file_size(p) / 2);
       },
       false},
      {"damaged page", "f/base.mdb",
       [](const fs::path& p) {
         CreerBaseEssai(p, 100, "abimee");
         kvtest::EndommagerBase(p);
       },
       false},
      {"a folder", "g/base.mdb", [](const fs::path& p) { fs::create_directories(p); }, false},
      // The path is one braced value: ";", "=" and braces in folder names stay part of it.
      {"separators in the folder name", "x;DBQ=y}z;{/base.mdb", [](const fs::path& p) { CreerBaseEssai(p, 3, "acc"); }, true},
  };
  for (const Cas& c : cas) {
    c.preparer(dossier / c.relatif);
    EXPECT_EQ(Verif().TesterConnexion(Chemin(c.relatif)), c.attendu) << c.nom;
  }
  EXPECT_TRUE(journal.Lignes().empty());
  EXPECT_EQ(fichiers.etapes, 0) << "the probe changes no file";
}

TEST_F(Reparation, ProbeRefusesAPathCutByANul) {
  CreerBaseEssai(dossier / "vraie.mdb", 3, "nul");
  EXPECT_FALSE(Verif().TesterConnexion(Chemin("vraie.mdb") + std::string(1, '\0') + "autre"));
}

// The original is kept: set aside in the save folder (created when missing) under the
// restore's set-aside name, numbered past the names already taken, before the copy takes
// its place.
TEST_F(Reparation, DamagedDatabaseIsSetAsideThenReplacedByItsSalvagedCopy) {
  struct Cas {
    const char* nom;
    std::vector<std::string> dejaPris;  // set-aside names already in the save folder
    const char* attendu;
  };
  const Cas cas[] = {
      {"save folder missing", {}, "zhs1_2024_03_05_base.mdb"},
      {"first name taken", {"zhs1_2024_03_05_base.mdb"}, "zhs2_2024_03_05_base.mdb"},
      {"only a companion of the first name left", {"zhs1_2024_03_05_base.mdb-wal"}, "zhs2_2024_03_05_base.mdb"},
  };
  int i = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const fs::path racine = dossier / std::to_string(i++);
    const fs::path base = racine / "data/base.mdb";
    const fs::path save = racine / "save/base";
    CreerBaseEssai(base, 100, "abimee");
    kvtest::EndommagerBase(base);
    for (const std::string& nom : c.dejaPris) kvtest::EcrireFichier(save / nom, "deja la");
    const std::string original = LireFichier(base);
    ASSERT_FALSE(Verif().TesterConnexion(base.string()));
    const std::size_t debut = journal.Lignes().size();

    Verif().ReparerBase(base.string(), save.string() + "/");

    const Lignes lignes = journal.Lignes();
    EXPECT_EQ(Lignes(lignes.begin() + static_cast<std::ptrdiff_t>(debut), lignes.end()), (Lignes{kDebut, "Deplace " + base.string() + " vers " + (save / c.attendu).string()}));
    EXPECT_EQ(LireFichier(save / c.attendu), original) << "the damaged original, kept whole";
    EXPECT_TRUE(Verif().TesterConnexion(base.string()));
    EXPECT_GT(kvtest::LignesBaseEssai(base), 50) << "the rows of the sound pages are kept";
    EXPECT_FALSE(fs::exists(base.string() + "1"));
  }
}

// A repair is judged by what it recovered. Rows that lost their table (its root page
// overwritten) would leave the table empty: that is a failed repair, the damaged database
// stays in place for the restore, and the result says what was found. A lost page of rows is
// a repair, and the result counts the rows kept.
TEST_F(Reparation, RepairThatWouldEmptyATableFailsAndTheResultCountsTheRows) {
  struct Cas {
    const char* nom;
    int page;  // the page overwritten; 0: the table's root page
    bool remplacee;
  };
  const Cas cas[] = {{"root page of the table", 0, false}, {"one page of rows", -1, true}};
  int i = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const fs::path racine = dossier / std::to_string(i++);
    const fs::path base = racine / "data/base.mdb";
    CreerBaseEssai(base, 400, "abimee");
    if (c.page == 0) {
      sqlite3* db = nullptr;
      sqlite3_open(base.c_str(), &db);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = 't'", -1, &st, nullptr);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      const int racineTable = sqlite3_column_int(st, 0);
      sqlite3_finalize(st);
      sqlite3_close(db);
      std::fstream f(base, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(racineTable - 1) * 4096);
      f.write(std::string(4096, '\x5a').data(), 4096);
    } else {
      kvtest::EndommagerBase(base);
    }
    const std::string original = LireFichier(base);
    kv::ResultatBase& resultat = Verif().DernierResultat().Base("zoridorudirud", base.string(), "http://x/");
    const std::size_t debut = journal.Lignes().size();

    Verif().ReparerBase(base.string(), (racine / "save/base/").string());

    const Lignes lignes = journal.Lignes();
    ASSERT_EQ(resultat.reparations.size(), 1u);
    const auto& reparation = resultat.reparations[0];
    EXPECT_EQ(reparation.compactee, c.remplacee);
    ASSERT_TRUE(reparation.recuperation);
    EXPECT_EQ(reparation.recuperation->methode, "sqlite3 .recover");
    if (c.remplacee) {
      EXPECT_EQ(reparation.recuperation->orphelines, 0);
      EXPECT_EQ(reparation.recuperation->lignes, kvtest::LignesBaseEssai(base));
      EXPECT_GT(reparation.recuperation->lignes, 300);
    } else {
      EXPECT_EQ(reparation.recuperation->lignes, 0);
      EXPECT_EQ(reparation.recuperation->orphelines, 400);
      EXPECT_EQ(Lignes(lignes.begin() + static_cast<std::ptrdiff_t>(debut), lignes.end()), (Lignes{kDebut, kEchec}));
      EXPECT_EQ(LireFichier(base), original);
      EXPECT_FALSE(fs::exists(base.string() + "1"));
    }
  }
}

TEST_F(Reparation, LeftoverTemporaryFileDoesNotBlockTheCompaction) {
  const fs::path base = dossier / "base.mdb";
  CreerBaseEssai(base, 20, "reste");
  kvtest::EcrireFichier(base.string() + "1", "moitié d'une copie interrompue");

  Verif().ReparerBase(base.string(), Chemin("save/"));

  EXPECT_EQ(journal.Lignes(), (Lignes{kDebut, "Deplace " + base.string() + " vers " + Chemin("save/zhs1_2024_03_05_base.mdb")}));
  EXPECT_EQ(kvtest::LignesBaseEssai(base), 20);
  EXPECT_FALSE(fs::exists(base.string() + "1"));
}

// The compacted copy takes the owner, group and permissions of the database it replaces:
// the web application that writes the database must still be able to.
TEST_F(Reparation, ReplacementKeepsOwnerGroupAndMode) {
  const fs::path base = dossier / "base.mdb";
  CreerBaseEssai(base, 100, "droits");
  kvtest::EndommagerBase(base);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(base.c_str(), 0660), 0);
  struct stat avant {};
  ASSERT_EQ(::stat(base.c_str(), &avant), 0);

  Verif().ReparerBase(base.string(), Chemin("save/"));

  ASSERT_TRUE(Verif().TesterConnexion(base.string()));
  struct stat apres {};
  ASSERT_EQ(::stat(base.c_str(), &apres), 0);
  EXPECT_NE(apres.st_ino, avant.st_ino) << "the compacted copy is in place";
  EXPECT_EQ(apres.st_mode & 07777, 0660u);
  EXPECT_EQ(apres.st_uid, avant.st_uid);
  EXPECT_EQ(apres.st_gid, avant.st_gid);
}

// Every failure: both lines, the database file as it was, no copy left beside it.
TEST_F(Reparation, FailureLeavesTheDatabaseAsItWas) {
  struct Cas {
    const char* nom;
    std::function<void(const fs::path&)> preparer;
    std::set<int> etapesEnEchec;
  };
  const Cas cas[] = {
      {"no file", [](const fs::path&) {}, {}},
      {"not a database", [](const fs::path& p) { kvtest::EcrireFichier(p, "texte"); }, {}},
      // Step 1 gives the set-aside name, step 2 (a copy where no link can be made) the copy
      // of the original, step 3 puts the compacted copy in place.
      {"set-aside refused", [](const fs::path& p) { CreerBaseEssai(p, 20, "refus"); }, {1, 2}},
      {"replacement refused", [](const fs::path& p) { CreerBaseEssai(p, 20, "refus"); }, {2}},
  };
  int i = 0;
  for (const Cas& c : cas) {
    const fs::path base = dossier / ("cas" + std::to_string(i++)) / "base.mdb";
    fs::create_directories(base.parent_path());
    c.preparer(base);
    const bool existait = fs::exists(base);
    const std::string avant = existait ? LireFichier(base) : "";
    kv::JournalMemoire journalCas;
    kvtest::SystemeFichiersEtapes fichiersCas;
    fichiersCas.enEchec = c.etapesEnEchec;
    kv::Verification::Services services;
    services.fichiers = &fichiersCas;
    services.temps = &temps;
    kv::Verification verification(journalCas, services);
    const fs::path save = base.parent_path() / "save";
    fs::create_directories(save);

    verification.ReparerBase(base.string(), save.string() + "/");

    Lignes attendu{kDebut};
    if (!c.etapesEnEchec.empty())
      attendu.push_back("Deplace " + base.string() + " vers " + (save / "zhs1_2024_03_05_base.mdb").string());
    if (c.etapesEnEchec.size() == 2) attendu.push_back("Echec du déplacement : Erreur d'écriture simulée");
    attendu.push_back(kEchec);
    EXPECT_EQ(journalCas.Lignes(), attendu) << c.nom;
    EXPECT_TRUE(fs::is_empty(save)) << c.nom << ": a set-aside name is given up with the repair";
    EXPECT_EQ(fs::exists(base), existait) << c.nom;
    if (existait) {
      EXPECT_EQ(LireFichier(base), avant) << c.nom;
    }
    EXPECT_FALSE(fs::exists(base.string() + "1")) << c.nom;
  }
}

TEST_F(Reparation, ReadOnlyFolderFailsCleanly) {
  fs::permissions(dossier.Chemin(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path base = dossier / "lecture/base.mdb";
  CreerBaseEssai(base, 20, "lecture");
  const std::string avant = LireFichier(base);
  ::chmod(base.parent_path().c_str(), 0555);

  const Lignes lignes =
      kvtest::ExecuterSansPrivileges(temps, [&](kv::Verification& v) { v.ReparerBase(base.string(), Chemin("save/")); });

  EXPECT_EQ(lignes, (Lignes{kDebut, kEchec}));
  EXPECT_EQ(LireFichier(base), avant);
  EXPECT_FALSE(fs::exists(base.string() + "1"));
}

// A shared folder with the sticky bit: the copy can be written, but the database, owned by
// someone else, can be neither deleted nor replaced.
TEST_F(Reparation, DatabaseThatCannotBeReplacedStaysInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the database as another user";
  fs::permissions(dossier.Chemin(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path base = dossier / "partage/base.mdb";
  CreerBaseEssai(base, 100, "partage");
  kvtest::EndommagerBase(base);
  const std::string avant = LireFichier(base);
  ::chmod(base.parent_path().c_str(), 01777);

  const fs::path save = base.parent_path() / "save";
  const Lignes lignes =
      kvtest::ExecuterSansPrivileges(temps, [&](kv::Verification& v) { v.ReparerBase(base.string(), save.string() + "/"); });

  EXPECT_EQ(lignes, (Lignes{kDebut, "Deplace " + base.string() + " vers " + (save / "zhs1_2024_03_05_base.mdb").string(), kEchec}));
  EXPECT_EQ(LireFichier(base), avant);
  EXPECT_FALSE(fs::exists(base.string() + "1")) << "the copy that could not take its place is not kept";
  EXPECT_TRUE(fs::is_empty(save)) << "nor the set-aside copy of a database still in place";
}

// A database the user running the check may not read is out of reach, not damaged: the run
// says so in one line and neither repairs it nor replaces it with a backup.
TEST_F(Reparation, DatabaseOutOfReachIsNeitherRepairedNorReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the database as another user";
  fs::permissions(dossier.Chemin(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path base = dossier / "data/base.mdb";
  CreerBaseEssai(base, 20, "privee");
  CreerBaseEssai(dossier / "save/ancienne.mdb", 5, "ancienne");
  ::chmod(base.c_str(), 0600);
  for (const char* d : {"data", "save"}) ::chmod((dossier / d).c_str(), 0777);
  const std::string avant = LireFichier(base);

  const Lignes lignes = kvtest::ExecuterSansPrivileges(temps, [&](kv::Verification& v) {
    v.VerifierBase("razevororo", base.string(), "http://127.0.0.1:1/init.asp", (dossier / "save/").string());
  });

  EXPECT_EQ(lignes, (Lignes{"-------", base.string(), "Test de la connexion",
                            "Base de données inaccessible (unable to open database file) : ni réparée ni remplacée"}));
  EXPECT_EQ(LireFichier(base), avant);
  EXPECT_TRUE(fs::exists(dossier / "save/ancienne.mdb"));
}

}  // namespace
