// Compaction into a new file: sound sources copied whole and smaller, damaged ones salvaged,
// an existing destination refused; the source never changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>

#include "engine/moteur.hpp"
#include "support/base_sqlite.hpp"
#include "support/execution.hpp"
#include "support/temporaire.hpp"

namespace {

using kv::moteur::CreerMoteurCompactage;
using kv::moteur::ErreurMoteur;
using kvtest::DossierTemporaire;
using kvtest::LireFichier;
using kvtest::LireSql;

const char* kTout = "SELECT rowid, FichierSon, LibSon FROM Sons ORDER BY rowid";
const std::string kExtension = KV_BUILD_DIR "/tools/dbpage/libkvdbpage.so";

// Every row of every table of the file (the recovery's lost_and_found included).
long long TotalLignes(const std::filesystem::path& base) {
  long long total = 0;
  for (const auto& table : LireSql(base, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'"))
    total += std::stoll(LireSql(base, "SELECT count(*) FROM \"" + table + "\"")[0]);
  return total;
}

// What SQLite's recovery finds when a technician runs it by hand on the file: Debian's sqlite3
// shell, our sqlite_dbpage extension loaded, ".recover", its SQL loaded into a new database.
long long LignesDuShell(const std::filesystem::path& base, const std::filesystem::path& reference) {
  const auto r = kvtest::ExecuterProgramme("/usr/bin/sqlite3", {"-init", "/dev/null", base.string(),
                                                                ".load '" + kExtension + "' sqlite3_kvdbpage_init", ".recover"});
  EXPECT_EQ(r.statut, 0) << r.erreurs;
  kvtest::ExecuterSql(reference, r.sortie);
  return TotalLignes(reference);
}

std::vector<std::string> PagesFeuilles(const std::filesystem::path& base) {
  return LireSql(base, "SELECT pageno FROM dbstat WHERE name = 'Sons' AND pagetype = 'leaf' ORDER BY pageno");
}

// A database beside the damaged one, which a hostile schema would reach: table importante, one row.
std::filesystem::path AutreBase(const DossierTemporaire& d) {
  const auto autre = d / "autre.mdb";
  kvtest::ExecuterSql(autre, "CREATE TABLE importante (x); INSERT INTO importante VALUES (1);");
  return autre;
}

// Gives a schema entry another text, as a crafted file would hold it (the text's quotes doubled).
void RemplacerSchema(const std::filesystem::path& base, const std::string& nom, const std::string& sql) {
  kvtest::ExecuterSql(base, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = '" + sql + "' WHERE name = '" + nom + "';");
}

// Overwrites the leaf page of Sons halfway through the table.
void AbimerFeuilleDuMilieu(const std::filesystem::path& base) {
  const auto p = PagesFeuilles(base);
  kvtest::AbimerPage(base, std::stoi(p[p.size() / 2]));
}

TEST(Compactage, SmallerCopyWithTheSameRows) {
  DossierTemporaire d;
  const auto source = d / "base.mdb";
  kvtest::CreerBaseSons(source, 4000);
  kvtest::ExecuterSql(source, "CREATE INDEX idx_sons ON Sons(FichierSon); DELETE FROM Sons WHERE rowid % 4 <> 0;");
  const std::string avant = LireFichier(source);

  CreerMoteurCompactage()->CompactDatabase(source.string(), (d / "copie.mdb").string());

  EXPECT_EQ(LireFichier(source), avant);
  EXPECT_LT(std::filesystem::file_size(d / "copie.mdb"), avant.size() / 2);
  EXPECT_EQ(LireSql(d / "copie.mdb", kTout), LireSql(source, kTout));
  EXPECT_EQ(LireSql(d / "copie.mdb", "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(LireSql(d / "copie.mdb", "SELECT name FROM sqlite_schema WHERE type = 'index'"), std::vector<std::string>{"idx_sons"});
}

TEST(Compactage, ExistingDestinationIsRefusedAndKept) {
  DossierTemporaire d;
  kvtest::CreerBaseSons(d / "base.mdb", 10);
  const std::string avant = LireFichier(d / "base.mdb");
  for (const std::string contenu : {"", "ancienne copie"}) {
    kvtest::EcrireFichier(d / "copie.mdb", contenu);
    EXPECT_THROW(CreerMoteurCompactage()->CompactDatabase((d / "base.mdb").string(), (d / "copie.mdb").string()), ErreurMoteur);
    EXPECT_EQ(LireFichier(d / "copie.mdb"), contenu);
  }
  EXPECT_EQ(LireFichier(d / "base.mdb"), avant);
}

TEST(Compactage, DamagedSourceKeepsEveryReadableRow) {
  DossierTemporaire d;
  const auto source = d / "abimee.mdb";
  kvtest::CreerBaseSons(source, 5000);
  const auto toutes = LireSql(source, kTout);
  const auto feuilles = PagesFeuilles(source);
  ASSERT_GT(feuilles.size(), 10u);
  kvtest::AbimerPage(source, std::stoi(feuilles[feuilles.size() / 2]));
  kvtest::AbimerPage(source, std::stoi(feuilles[feuilles.size() / 2 + 3]));
  const std::string avant = LireFichier(source);

  CreerMoteurCompactage()->CompactDatabase(source.string(), (d / "copie.mdb").string());

  EXPECT_EQ(LireFichier(source), avant);
  EXPECT_EQ(LireSql(d / "copie.mdb", "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  const auto sauvees = LireSql(d / "copie.mdb", kTout);
  // Every row but those of the two damaged pages (a few dozen each), each as it was.
  EXPECT_LT(sauvees.size(), toutes.size());
  EXPECT_GT(sauvees.size(), toutes.size() - 2 * toutes.size() / feuilles.size() - 20);
  for (const auto& ligne : sauvees) EXPECT_NE(std::find(toutes.begin(), toutes.end(), ligne), toutes.end()) << ligne;
  EXPECT_EQ(sauvees.back(), toutes.back());
}

// The three kinds of damage, each repaired and compared with SQLite's recovery run by hand in
// the same test: the repair keeps at least as many rows, each as it was, and its account adds
// up. Rows whose table's first page is lost cannot be put back in their table: the recovery
// keeps them apart, and the account says so.
TEST(Compactage, DamagedFilesKeepAtLeastWhatSqliteRecoveryFinds) {
  struct Cas {
    const char* nom;
    std::function<void(const std::filesystem::path&)> abimer;
    bool orphelines;  // the rows lose their table
  };
  const std::vector<Cas> cas{
      {"racine écrasée", [](const auto& f) { kvtest::AbimerPage(f, std::stoi(LireSql(f, "SELECT rootpage FROM sqlite_schema WHERE name = 'Sons'")[0])); }, true},
      {"feuille écrasée", [](const auto& f) { AbimerFeuilleDuMilieu(f); }, false},
      {"tronquée", [](const auto& f) { std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2 + 2000); }, false},
  };
  for (const auto& c : cas) {
    DossierTemporaire d;
    const auto source = d / "abimee.mdb";
    kvtest::CreerBaseSons(source, 5000);
    const auto toutes = LireSql(source, kTout);
    c.abimer(source);
    const long long reference = LignesDuShell(source, d / "reference.mdb");

    const auto moteur = CreerMoteurCompactage();
    moteur->CompactDatabase(source.string(), (d / "copie.mdb").string());

    const auto copie = d / "copie.mdb";
    const long long nous = TotalLignes(copie);
    std::cout << c.nom << " : " << nous << " lignes récupérées, " << reference << " par sqlite3 .recover\n";
    EXPECT_GT(reference, 0) << c.nom;
    EXPECT_GE(nous, reference) << c.nom;
    const auto bilan = moteur->Bilan();
    ASSERT_TRUE(bilan) << c.nom;
    EXPECT_EQ(bilan->methode, "sqlite3 .recover") << c.nom << " " << bilan->raison;
    EXPECT_EQ(bilan->lignes + bilan->orphelines, nous) << c.nom;
    EXPECT_EQ(bilan->orphelines > 0, c.orphelines) << c.nom;
    EXPECT_EQ(LireSql(copie, "PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << c.nom;
    for (const auto& ligne : LireSql(copie, kTout)) EXPECT_NE(std::find(toutes.begin(), toutes.end(), ligne), toutes.end()) << ligne;
  }
}

// What a repair rebuilds besides the rows, through SQLite's recovery or row by row: indexes
// (their creation fills them), views and triggers (created after the rows, so the trigger
// does not fire on them), and the AUTOINCREMENT counter, so that a deleted key is never
// given again.
TEST(Compactage, RepairRebuildsTheSchemaAndTheCounters) {
  for (const bool avecShell : {true, false}) {
    SCOPED_TRACE(avecShell ? "sqlite3 .recover" : "ligne à ligne");
    DossierTemporaire d;
    std::optional<kvtest::VariableTemporaire> sansShell;
    if (!avecShell) sansShell.emplace("KORVELVERIF_SQLITE3", "");
    const auto source = d / "abimee.mdb";
    kvtest::CreerBaseSons(source, 5000);
    kvtest::ExecuterSql(source, "CREATE TABLE Compteur (id INTEGER PRIMARY KEY AUTOINCREMENT, x);"
                                "INSERT INTO Compteur (x) VALUES (1), (2), (3); DELETE FROM Compteur WHERE id = 3;"
                                "CREATE INDEX idx ON Sons (LibSon); CREATE VIEW V AS SELECT count(*) FROM Sons; CREATE TABLE Trace (n);"
                                "CREATE TRIGGER T AFTER INSERT ON Sons BEGIN INSERT INTO Trace VALUES (new.rowid); END;");
    const char* schema = "SELECT type || ':' || name FROM sqlite_schema ORDER BY name";
    const auto attendu = LireSql(source, schema);
    AbimerFeuilleDuMilieu(source);

    const auto moteur = CreerMoteurCompactage();
    moteur->CompactDatabase(source.string(), (d / "copie.mdb").string());

    const auto copie = d / "copie.mdb";
    ASSERT_TRUE(moteur->Bilan());
    EXPECT_EQ(moteur->Bilan()->methode, avecShell ? "sqlite3 .recover" : "ligne à ligne");
    EXPECT_EQ(LireSql(copie, schema), attendu);
    EXPECT_EQ(LireSql(copie, "SELECT count(*) FROM Trace"), std::vector<std::string>{"0"});
    kvtest::ExecuterSql(copie, "INSERT INTO Compteur (x) VALUES (4);");
    EXPECT_EQ(LireSql(copie, "SELECT id FROM Compteur ORDER BY id"), (std::vector<std::string>{"1", "2", "4"}));
    EXPECT_EQ(LireSql(copie, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
}

// Without the sqlite3 shell the repair still salvages what the engine's reader reaches, and
// its account says how and why.
TEST(Compactage, WithoutTheShellTheSalvageReadsRowByRowAndSaysWhy) {
  DossierTemporaire d;
  const kvtest::VariableTemporaire sansShell("KORVELVERIF_SQLITE3", (d / "absent" / "sqlite3").string());
  const auto source = d / "abimee.mdb";
  kvtest::CreerBaseSons(source, 5000);
  AbimerFeuilleDuMilieu(source);

  const auto moteur = CreerMoteurCompactage();
  moteur->CompactDatabase(source.string(), (d / "copie.mdb").string());

  const auto bilan = moteur->Bilan();
  ASSERT_TRUE(bilan);
  EXPECT_EQ(bilan->methode, "ligne à ligne");
  EXPECT_NE(bilan->raison.find("sqlite3"), std::string::npos) << bilan->raison;
  EXPECT_GT(bilan->lignes, 4500);
  EXPECT_EQ(std::to_string(bilan->lignes), LireSql(d / "copie.mdb", "SELECT count(*) FROM Sons")[0]);
}

// A sound source is copied whole: no salvage, no account.
TEST(Compactage, SoundSourceHasNoSalvageAccount) {
  DossierTemporaire d;
  kvtest::CreerBaseSons(d / "base.mdb", 10);
  const auto moteur = CreerMoteurCompactage();
  moteur->CompactDatabase((d / "base.mdb").string(), (d / "copie.mdb").string());
  EXPECT_FALSE(moteur->Bilan());
}

// A file cut short (here to half its length, across a page): the rows of the whole pages it
// still holds are salvaged, each as it was, none made up, instead of the file being given up.
TEST(Compactage, TruncatedSourceKeepsTheRowsItStillHolds) {
  DossierTemporaire d;
  const auto source = d / "tronquee.mdb";
  kvtest::CreerBaseSons(source, 5000);
  const auto toutes = LireSql(source, kTout);
  std::filesystem::resize_file(source, std::filesystem::file_size(source) / 2 + 2000);
  const std::string avant = LireFichier(source);

  CreerMoteurCompactage()->CompactDatabase(source.string(), (d / "copie.mdb").string());

  EXPECT_EQ(LireFichier(source), avant);
  EXPECT_EQ(LireSql(d / "copie.mdb", "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  const auto sauvees = LireSql(d / "copie.mdb", kTout);
  EXPECT_GT(sauvees.size(), toutes.size() * 2 / 5);
  for (const auto& ligne : sauvees) EXPECT_NE(std::find(toutes.begin(), toutes.end(), ligne), toutes.end()) << ligne;
}

// The schema of a damaged file is text from outside: each entry is at most its one creation.
// An entry that holds more is left out and nothing after its first statement runs (here it
// would drop a table in another file); triggers come after the rows and do not fire on them.
TEST(Compactage, SalvageRunsNothingButOneCreationPerSchemaEntry) {
  DossierTemporaire d;
  const auto autre = AutreBase(d);
  const auto source = d / "messages.mdb";
  kvtest::CreerBaseSons(source, 5000);
  kvtest::ExecuterSql(source, "CREATE VIEW V AS SELECT 1; CREATE VIEW W AS SELECT 2; CREATE TABLE Trace (n);"
                              "CREATE TRIGGER T AFTER INSERT ON Sons BEGIN INSERT INTO Trace VALUES (new.rowid); END;");
  const std::string piege = "CREATE VIEW V AS SELECT 1; ATTACH DATABASE ''" + autre.string() + "'' AS v; DROP TABLE v.importante;";
  RemplacerSchema(source, "V", piege);
  const auto feuilles = PagesFeuilles(source);
  ASSERT_GT(feuilles.size(), 10u);
  kvtest::AbimerPage(source, std::stoi(feuilles[feuilles.size() / 2]));

  CreerMoteurCompactage()->CompactDatabase(source.string(), (d / "copie.mdb").string());

  EXPECT_EQ(LireSql(autre, "SELECT x FROM importante"), std::vector<std::string>{"1"});
  const auto copie = d / "copie.mdb";
  EXPECT_EQ(LireSql(copie, "SELECT type || ':' || name FROM sqlite_schema ORDER BY name"),
            (std::vector<std::string>{"table:Sons", "trigger:T", "table:Trace", "view:W"}));
  EXPECT_GT(std::stoi(LireSql(copie, "SELECT count(*) FROM Sons")[0]), 4000);
  EXPECT_EQ(LireSql(copie, "SELECT count(*) FROM Trace"), std::vector<std::string>{"0"});
}

// SQLite 3.40's recovery, left to itself, runs a schema entry's whole text in the sqlite3
// shell: here it would empty a table of another database. Nothing of it runs.
TEST(Compactage, RecoveryOfAHostileSchemaReachesNoOtherFile) {
  DossierTemporaire d;
  const auto autre = AutreBase(d);
  const auto source = d / "messages.mdb";
  kvtest::CreerBaseSons(source, 5000);
  kvtest::ExecuterSql(source, "CREATE VIEW X AS SELECT 3;");
  const std::string piege = "CREATE VIEW X AS SELECT 3; ATTACH ''" + autre.string() + "'' AS x; DELETE FROM x.importante;";
  RemplacerSchema(source, "X", piege);
  AbimerFeuilleDuMilieu(source);

  CreerMoteurCompactage()->CompactDatabase(source.string(), (d / "copie.mdb").string());

  EXPECT_EQ(LireSql(autre, "SELECT x FROM importante"), std::vector<std::string>{"1"});
  EXPECT_GT(std::stoi(LireSql(d / "copie.mdb", "SELECT count(*) FROM Sons")[0]), 4000);
}

// A database in write-ahead-log mode whose writer died: the log is written back into the
// file before the copy, so that no log belonging to the old file is left to replay.
TEST(Compactage, WriteAheadLogIsWrittenBackFirst) {
  DossierTemporaire d;
  const auto source = d / "base.mdb";
  kvtest::ExecuterSql(source, "PRAGMA journal_mode = WAL; CREATE TABLE Sons (FichierSon, LibSon);");
  kvtest::ExecuterSqlPuisMourir(source, "PRAGMA wal_autocheckpoint = 0; INSERT INTO Sons VALUES ('a.wav', 'A'), ('b.wav', 'B');");
  ASSERT_GT(std::filesystem::file_size(source.string() + "-wal"), 0u);

  CreerMoteurCompactage()->CompactDatabase(source.string(), (d / "copie.mdb").string());

  EXPECT_EQ(LireSql(d / "copie.mdb", "SELECT FichierSon FROM Sons ORDER BY 1"), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_FALSE(std::filesystem::exists(source.string() + "-wal") && std::filesystem::file_size(source.string() + "-wal") > 0);
}

TEST(Compactage, UnreadableSourcesFailCleanlyWithoutACopy) {
  DossierTemporaire d;
  kvtest::CreerBaseSons(d / "modele.mdb", 100);
  kvtest::EcrireFichier(d / "texte.mdb", "pas une base");
  kvtest::EcrireFichier(d / "vide.mdb", "");
  const std::string modele = LireFichier(d / "modele.mdb");
  kvtest::EcrireFichier(d / "entete.mdb", std::string(100, 'x') + modele.substr(100));
  for (const char* nom : {"texte.mdb", "vide.mdb", "entete.mdb", "absente.mdb"}) {
    const auto avant = std::filesystem::exists(d / nom) ? LireFichier(d / nom) : "";
    EXPECT_THROW(CreerMoteurCompactage()->CompactDatabase((d / nom).string(), (d / "copie.mdb").string()), ErreurMoteur) << nom;
    EXPECT_FALSE(std::filesystem::exists(d / "copie.mdb")) << nom;
    if (std::filesystem::exists(d / nom)) {
      EXPECT_EQ(LireFichier(d / nom), avant) << nom;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(d / "absente.mdb"));
}

TEST(Compactage, LockedSourceFailsWithoutACopy) {
  DossierTemporaire d;
  kvtest::CreerBaseSons(d / "base.mdb", 10);
  kvtest::VerrouEcriture verrou(d / "base.mdb");
  EXPECT_THROW(CreerMoteurCompactage()->CompactDatabase((d / "base.mdb").string(), (d / "copie.mdb").string()), ErreurMoteur);
  EXPECT_FALSE(std::filesystem::exists(d / "copie.mdb"));
}

}  // namespace
