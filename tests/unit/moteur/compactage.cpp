// Compaction into a new file: sound sources copied whole and smaller, damaged ones salvaged,
// an existing destination refused; the source never changes.
#include <gtest/gtest.h>

#include "engine/moteur.hpp"
#include "support/base_sqlite.hpp"
#include "support/temporaire.hpp"

namespace {

using kv::moteur::CreerMoteurCompactage;
using kv::moteur::ErreurMoteur;
using kvtest::DossierTemporaire;
using kvtest::LireFichier;
using kvtest::LireSql;

const char* kTout = "SELECT rowid, FichierSon, LibSon FROM Sons ORDER BY rowid";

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

TEST(Compactage, DamagedSourceIsSalvagedRowByRow) {
  DossierTemporaire d;
  const auto source = d / "abimee.mdb";
  kvtest::CreerBaseSons(source, 5000);
  const auto toutes = LireSql(source, kTout);
  const auto feuilles = LireSql(source, "SELECT pageno FROM dbstat WHERE name = 'Sons' AND pagetype = 'leaf' ORDER BY pageno");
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
  const auto autre = d / "autre.mdb";
  kvtest::ExecuterSql(autre, "CREATE TABLE importante (x); INSERT INTO importante VALUES (1);");
  const auto source = d / "messages.mdb";
  kvtest::CreerBaseSons(source, 5000);
  kvtest::ExecuterSql(source, "CREATE VIEW V AS SELECT 1; CREATE VIEW W AS SELECT 2; CREATE TABLE Trace (n);"
                              "CREATE TRIGGER T AFTER INSERT ON Sons BEGIN INSERT INTO Trace VALUES (new.rowid); END;");
  const std::string piege = "CREATE VIEW V AS SELECT 1; ATTACH DATABASE ''" + autre.string() + "'' AS v; DROP TABLE v.importante;";
  kvtest::ExecuterSql(source, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = '" + piege + "' WHERE name = 'V';");
  const auto feuilles = LireSql(source, "SELECT pageno FROM dbstat WHERE name = 'Sons' AND pagetype = 'leaf' ORDER BY pageno");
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
