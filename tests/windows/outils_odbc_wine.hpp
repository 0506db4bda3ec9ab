#pragma once
// What the Wine tests of the ODBC chain share: the build's unixODBC configuration (where there
// is none, a real Windows, the tests are skipped), the sound database made by the build, and
// the provider for ODBC registered in place of Wine's.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "outils_windows.hpp"

namespace kvwin {

// unixODBC's configuration folder (ODBCSYSINI) as Wine's Z: drive shows it; empty when none.
std::string DossierUnixOdbc();
// A path of the machine as Wine's Z: drive shows it (a path that is not a Unix one stays).
std::string CheminWindows(const std::string& cheminUnix);

// Registers "Microsoft Access Driver (*.mdb)" with the ODBC installer where no such driver is
// installed (Wine): a stand-in whose setup library is kv-config-dsn.dll. True when the driver
// is installed afterwards.
bool InstallerPiloteAccess();
// Runs SQL statements, one after the other, on a database file through the Access driver's
// connection string; true when each of them succeeded.
bool ExecuterSql(const std::string& base, const std::vector<std::string>& requetes);
// The rows of a query on a database file, each row's columns joined by "|"; empty when the
// query failed.
std::vector<std::string> LignesSql(const std::string& base, const std::string& requete);

class ChaineOdbcWine : public ::testing::Test {
protected:
  void SetUp() override;
  // A copy of the sound database at the path.
  void CopierSaine(const std::string& chemin) const;
  // The system data sources of unixODBC, each with its database.
  void Sources(const std::vector<std::pair<std::string, std::string>>& sources) const;

  const std::string kSaine = DossierDesProgrammes() + "\\base_saine.mdb";
  std::string odbc_;
  DossierTemporaire d_;
};

// ADO's connection goes through Wine's ADO and OLE DB layers; the provider for ODBC of
// kv-fournisseur-odbc.dll stands in for Wine's (which drops DRIVER and DBQ from the string):
// registered under the provider's name for the suite, Wine's own put back afterwards.
class FournisseurOdbcWine : public ChaineOdbcWine {
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

private:
  static inline std::string fournisseurWine_;
  static inline bool tente_ = false;
  static inline bool inscrit_ = false;
};

}  // namespace kvwin
