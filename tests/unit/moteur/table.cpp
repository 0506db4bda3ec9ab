// The database opened by alias through the ODBC data source, and the walk over table Sons.
#include <gtest/gtest.h>

#include <set>

#include "app/pilote_odbc.hpp"
#include "engine/moteur.hpp"
#include "support/base_sqlite.hpp"
#include "support/odbc_temporaire.hpp"
#include "support/temporaire.hpp"
#include "util/odbc_dsn.hpp"

namespace {

using kv::moteur::CreerBase;
using kv::moteur::ErreurMoteur;

// Each test gets its own OdbcTemporaire and DossierTemporaire; Enregistrer registers
// AliasZoltDestin with forcing on, so calling it again points the same alias at another file, as
// the loops below do.
class Alias : public ::testing::Test {
protected:
  void Enregistrer(const std::filesystem::path& base) {
    // ASSERT_TRUE in a void helper returns only from the helper; the calling test carries on after
    // a failed registration.
    ASSERT_TRUE(kv::CreerDsnOdbc(kv::kPiloteAccess, "AliasZoltDestin", "", base.string(), true));
  }
  kvtest::OdbcTemporaire odbc_;
  kvtest::DossierTemporaire d_;
};

TEST_F(Alias, OpensTheDatabaseOfTheRegisteredSource) {
  kvtest::CreerBaseSons(d_ / "messages.mdb", 3);
  Enregistrer(d_ / "messages.mdb");
  // The alias is registered as AliasZoltDestin but asked for with a lower-case first letter.
  // CreerBase does not connect by itself: Connected stays false until Open.
  auto base = CreerBase("aliasZoltDestin");
  EXPECT_FALSE(base->Connected());
  base->Open();
  EXPECT_TRUE(base->Connected());
  auto table = base->CreerTable("Sons");
  table->Open();
  // Right after Open, with no First or Next, the table already stands on the first record,
  // son1.wav.
  EXPECT_EQ(table->FieldText("FichierSon"), "son1.wav");
  table->Close();
  base->Close();
  EXPECT_FALSE(base->Connected());
}

TEST_F(Alias, FailsWithoutTheSource) {
  try {
    // Nothing is registered in this test's configuration, so Open has to throw, and the message
    // must carry the alias as it was given.
    CreerBase("aliasZoltDestin")->Open();
    FAIL() << "opened without a data source";
  } catch (const ErreurMoteur& e) {
    EXPECT_NE(std::string(e.what()).find("aliasZoltDestin"), std::string::npos) << e.what();
  }
}

TEST_F(Alias, FailsWhenTheSourceNamesNoDatabase) {
  kvtest::EcrireFichier(d_ / "texte.mdb", "pas une base");
  // These are two ways a source can name no database: a path with no file, and a file that is not
  // a database. The check after the loop shows the failed Open did not create the missing file.
  for (const char* nom : {"absente.mdb", "texte.mdb"}) {
    Enregistrer(d_ / nom);
    EXPECT_THROW(CreerBase("aliasZoltDestin")->Open(), ErreurMoteur) << nom;
  }
  EXPECT_FALSE(std::filesystem::exists(d_ / "absente.mdb"));
}

TEST_F(Alias, OnlyTheFirstLetterCaseIsIgnored) {
  kvtest::CreerBaseSons(d_ / "messages.mdb", 1);
  Enregistrer(d_ / "messages.mdb");
  EXPECT_NO_THROW(CreerBase("AliasZoltDestin")->Open());
  // The all-lower-case name differs beyond its first letter, so it is refused.
  EXPECT_THROW(CreerBase("aliaszoltdestin")->Open(), ErreurMoteur);
}

// Walks the whole table, deleting the records whose number is in `aEffacer`.
std::vector<std::string> Parcourir(kv::moteur::Table& table, const std::set<int>& aEffacer) {
  std::vector<std::string> vus;
  table.First();
  while (!table.Eof()) {
    const std::string fichier = table.FieldText("FichierSon");
    vus.push_back(fichier);
    // FichierSon is "sonN.wav": substr(3) gives "N.wav" and stoi stops at the dot, so "son3.wav"
    // gives 3.
    const int numero = std::stoi(fichier.substr(3));
    // No Next after Delete. The expected list of all five names requires Delete to leave the table
    // on the following record, or at Eof, so that each record is seen exactly once.
    if (aEffacer.count(numero)) table.Delete();
    else table.Next();
  }
  return vus;
}

TEST_F(Alias, WalkVisitsEachRecordOnceWhileDeleting) {
  const std::vector<std::string> tous = {"son1.wav", "son2.wav", "son3.wav", "son4.wav", "son5.wav"};
  // The cases delete nothing, the first, a middle or the last record, two in a row at either end,
  // alternate records, and all five.
  const std::set<int> cas[] = {{}, {1}, {3}, {5}, {1, 2}, {4, 5}, {1, 3, 5}, {1, 2, 3, 4, 5}};
  for (const auto& aEffacer : cas) {
    const auto fichier = d_ / "messages.mdb";
    // Removing the file first makes each case start from a newly created five-record file.
    std::filesystem::remove(fichier);
    kvtest::CreerBaseSons(fichier, 5);
    Enregistrer(fichier);
    auto base = CreerBase("aliasZoltDestin");
    base->Open();
    auto table = base->CreerTable("Sons");
    table->Open();
    EXPECT_EQ(Parcourir(*table, aEffacer), tous);
    EXPECT_TRUE(table->Eof());
    table->Close();
    base->Close();

    std::vector<std::string> restants;
    for (int i = 1; i <= 5; ++i)
      if (!aEffacer.count(i)) restants.push_back("son" + std::to_string(i) + ".wav");
    // The file is read apart from the engine, so the deletions must already be in the file once
    // Close returns.
    EXPECT_EQ(kvtest::LireSql(fichier, "SELECT FichierSon FROM Sons ORDER BY rowid"), restants);
  }
}

TEST_F(Alias, FieldsAsTextNullEmptyMissingNamed) {
  const auto fichier = d_ / "messages.mdb";
  // The table is built by hand so that LibSon is NULL and Duree is an integer.
  kvtest::ExecuterSql(fichier, "CREATE TABLE Sons (FichierSon TEXT, LibSon TEXT, Duree INTEGER);"
                               "INSERT INTO Sons VALUES ('a.wav', NULL, 12);");
  Enregistrer(fichier);
  auto base = CreerBase("aliasZoltDestin");
  base->Open();
  auto table = base->CreerTable("Sons");
  table->Open();
  // NULL reads as "" and the integer 12 as "12". Field names match in any case, as "fichierson"
  // shows. FieldTextVue must give the same three answers.
  EXPECT_EQ(table->FieldText("LibSon"), "");
  EXPECT_EQ(table->FieldText("Duree"), "12");
  EXPECT_EQ(table->FieldText("fichierson"), "a.wav");
  EXPECT_EQ(table->FieldTextVue("LibSon"), "");
  EXPECT_EQ(table->FieldTextVue("Duree"), "12");
  EXPECT_EQ(table->FieldTextVue("fichierson"), "a.wav");
  try {
    table->FieldText("Absent");
    FAIL();
  } catch (const ErreurMoteur& e) {
    EXPECT_NE(std::string(e.what()).find("'Absent'"), std::string::npos) << e.what();
  }
  try {
    // A table name that carries a quote and a second statement must fail as one unknown name. The
    // message repeats it, and the count below shows that Sons was not dropped.
    base->CreerTable("Sons\"; DROP TABLE Sons; --")->Open();
    FAIL();
  } catch (const ErreurMoteur& e) {
    EXPECT_NE(std::string(e.what()).find("DROP TABLE"), std::string::npos) << e.what();
  }
  EXPECT_EQ(kvtest::LireSql(fichier, "SELECT count(*) FROM Sons"), std::vector<std::string>{"1"});
}

}  // namespace
