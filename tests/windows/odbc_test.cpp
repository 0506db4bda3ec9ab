// The ODBC installer (odbccp32) registering a system data source, and the read of its record
// under HKLM\SOFTWARE\ODBC\ODBC.INI. Where no "Microsoft Access Driver (*.mdb)" is installed
// (Wine), the test registers a stand-in driver whose setup library is kv-config-dsn.dll.
#include <gtest/gtest.h>

#include <windows.h>

#include <odbcinst.h>

#include "outils_windows.hpp"
#include "util/erreur.hpp"
#include "util/odbc_dsn.hpp"
#include "util/registre.hpp"
#include "util/win32/texte_large.hpp"

namespace {

using kv::plateforme::Large;

constexpr const char* kPilote = "Microsoft Access Driver (*.mdb)";

class OdbcWindows : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string cle = std::string("SOFTWARE\\ODBC\\ODBCINST.INI\\") + kPilote;
    const auto setup = kv::plateforme::LireValeurRegistre(kv::RacineRegistre::LocalMachine, cle, "Setup");
    if (setup && kvwin::Existe(setup->texte)) return;
    // The installer puts the folder given before the file names.
    const std::string dll = "kv-config-dsn.dll";
    const std::wstring description =
        Large(std::string(kPilote) + '\0' + "Driver=" + dll + '\0' + "Setup=" + dll + '\0' + '\0');
    wchar_t sortie[MAX_PATH] = {};
    WORD longueur = 0;
    DWORD usages = 0;
    ASSERT_TRUE(SQLInstallDriverExW(description.c_str(), Large(kvwin::DossierDesProgrammes()).c_str(), sortie,
                                    MAX_PATH, &longueur, ODBC_INSTALL_COMPLETE, &usages))
        << "the stand-in driver could not be registered";
  }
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
