// The walk over table Sons when the engine refuses a deletion: the record stays current,
// its fields still read, and the walk goes on from it.
#include <gtest/gtest.h>

#include "app/pilote_odbc.hpp"
#include "engine/moteur.hpp"
#include "support/base_sqlite.hpp"
#include "support/odbc_temporaire.hpp"
#include "support/temporaire.hpp"
#include "util/odbc_dsn.hpp"

namespace {

TEST(SuppressionRefusee, TheRecordStaysCurrentAndTheWalkGoesOn) {
  kvtest::OdbcTemporaire odbc;
  kvtest::DossierTemporaire d;
  const auto fichier = d / "messages.mdb";
  kvtest::CreerBaseSons(fichier, 3);
  kvtest::ExecuterSql(fichier, "CREATE TRIGGER garde BEFORE DELETE ON Sons WHEN old.FichierSon = 'son2.wav' "
                               "BEGIN SELECT RAISE(ABORT, 'suppression refusée'); END;");
  ASSERT_TRUE(kv::CreerDsnOdbc(kv::kPiloteAccess, "AliasZoltDestin", "", fichier.string(), true));
  auto base = kv::moteur::CreerBase("aliasZoltDestin");
  base->Open();
  auto table = base->CreerTable("Sons");
  table->Open();

  table->Next();
  ASSERT_EQ(table->FieldText("FichierSon"), "son2.wav");
  EXPECT_THROW(table->Delete(), kv::moteur::ErreurMoteur);
  EXPECT_FALSE(table->Eof());
  EXPECT_EQ(table->FieldText("FichierSon"), "son2.wav");
  EXPECT_EQ(table->FieldText("libson"), "Son 2");
  EXPECT_THROW(table->Delete(), kv::moteur::ErreurMoteur);  // refused again, from the same place
  EXPECT_EQ(table->FieldText("LibSon"), "Son 2");

  table->Next();
  EXPECT_EQ(table->FieldText("FichierSon"), "son3.wav");
  table->Delete();
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->FieldText("FichierSon"), "");
  table->Close();
  base->Close();
  EXPECT_EQ(kvtest::LireSql(fichier, "SELECT FichierSon FROM Sons ORDER BY rowid"),
            (std::vector<std::string>{"son1.wav", "son2.wav"}));
}

}  // namespace
