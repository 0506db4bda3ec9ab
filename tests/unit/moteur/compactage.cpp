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
