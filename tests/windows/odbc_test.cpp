// The ODBC installer (odbccp32) registering a system data source, and the read of its record
// under HKLM\SOFTWARE\ODBC\ODBC.INI. Where no "Microsoft Access Driver (*.mdb)" is installed
// (Wine), the test registers a stand-in driver (see InstallerPiloteAccess).
#include <gtest/gtest.h>

#include <windows.h>


#include "outils_odbc_wine.hpp"
#include "outils_windows.hpp"
#include "util/erreur.hpp"
#include "util/odbc_dsn.hpp"
#include "util/registre.hpp"
#include "util/win32/texte_large.hpp"

namespace {


constexpr const char* kPilote = "Microsoft Access Driver (*.mdb)";

class OdbcWindows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kvwin::InstallerPiloteAccess()) << "the stand-in driver could not be registered"; }
  void TearDown() override {
    kvwin::Reg("delete \"HKLM\\SOFTWARE\\ODBC\\ODBC.INI\\" + source_ + "\" /f");
    kvwin::Reg("delete \"HKLM\\SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources\" /v " + source_ + " /f");
  }
  // The installer's record, in the view of the installer this process calls.
  std::string Dbq() {
    const auto dbq = kv::plateforme::LireValeurRegistre(kv::RacineRegistre::LocalMachine,
                                                        "SOFTWARE\\ODBC\\ODBC.INI\\" + source_, "DBQ");
    return dbq ? dbq->texte : std::string();
  }

  std::string source_ = kvwin::NomUnique("Source");
  kvwin::DossierTemporaire d_;
};

TEST_F(OdbcWindows, InstallerWritesTheSystemSource) {
  const std::string base = d_ / "modules\\razevororo\\messages\\messages.mdb";
  EXPECT_TRUE(kv::CreerDsnOdbc(kPilote, source_, "", base, true));
  EXPECT_EQ(Dbq(), base);
  EXPECT_EQ(kv::plateforme::LireDbqSourceSysteme(source_), base);
}

TEST_F(OdbcWindows, ExistingSourceAndFileSkipTheRegistrationUnlessForced) {
  const std::string premiere = d_ / "premiere.mdb";
  const std::string seconde = d_ / "seconde.mdb";
  kvwin::EcrireFichier(seconde, "");
  ASSERT_TRUE(kv::CreerDsnOdbc(kPilote, source_, "", premiere, true));
  EXPECT_FALSE(kv::CreerDsnOdbc(kPilote, source_, "", seconde, false));
  EXPECT_EQ(Dbq(), premiere);  // the source still names the other file
  // No file at the path: registered anew even without force.
  EXPECT_TRUE(kv::CreerDsnOdbc(kPilote, source_, "", d_ / "absente.mdb", false));
  EXPECT_EQ(Dbq(), d_ / "absente.mdb");
  EXPECT_TRUE(kv::CreerDsnOdbc(kPilote, source_, "", seconde, true));
  EXPECT_EQ(Dbq(), seconde);
}

TEST_F(OdbcWindows, NumberAsDbqRaisesTheTypeErrorBeforeTheInstaller) {
  ASSERT_TRUE(kvwin::Reg("add \"HKLM\\SOFTWARE\\ODBC\\ODBC.INI\\" + source_ + "\" /v DBQ /t REG_DWORD /d 1 /f"));
  try {
    kv::CreerDsnOdbc(kPilote, source_, "", d_ / "base.mdb", true);
    ADD_FAILURE() << "no error raised";
  } catch (const kv::ErreurRegistre& e) {
    EXPECT_STREQ(e.what(), "Type de données incorrect pour 'DBQ'");
  }
  const auto valeur = kv::plateforme::LireValeurRegistre(kv::RacineRegistre::LocalMachine,
                                                          "SOFTWARE\\ODBC\\ODBC.INI\\" + source_, "DBQ");
  ASSERT_TRUE(valeur);
  EXPECT_EQ(valeur->type, kv::ValeurRegistre::Type::Dword);  // nothing registered over it
}

TEST_F(OdbcWindows, PathHoldingNulIsRefused) {
  EXPECT_FALSE(kv::CreerDsnOdbc(kPilote, source_, "", d_ / std::string("a.mdb\0DSN=autre", 16), true));
  EXPECT_EQ(Dbq(), "");
}

}  // namespace
