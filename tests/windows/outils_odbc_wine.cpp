#include "outils_odbc_wine.hpp"

#include <windows.h>

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <optional>

#include "engine/moteur.hpp"
#include "util/registre.hpp"
#include "util/win32/texte_large.hpp"

namespace kvwin {

using kv::plateforme::Large;
using kv::plateforme::Utf8;

namespace {
constexpr const wchar_t* kNomFournisseur = L"SOFTWARE\\Classes\\MSDASQL\\CLSID";
constexpr const char* kClasse = "{6A3C2E51-8D2B-4C7A-9E0F-4B1D5A7C9E21}";
constexpr const char* kPiloteAccess = "Microsoft Access Driver (*.mdb)";

// One connection to a database file through the Access driver, closed with the object.
class ConnexionSql {
public:
  // Each allocation needs the previous one. A failure at any step returns with connectee_ false,
  // and the destructor then frees only the handles that were allocated. The ODBC version attribute
  // is set on the environment before the connection handle is allocated.
  explicit ConnexionSql(const std::string& base) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) return;
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) return;
    std::wstring chaine = Large(kv::moteur::ChaineConnexionAccess(base));
    // Receives the completed connection string; its content is not used.
    SQLWCHAR complete[1024];
    SQLSMALLINT longueur = 0;
    connectee_ = SQL_SUCCEEDED(SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(chaine.data()), SQL_NTS,
                                                 complete, 1024, &longueur, SQL_DRIVER_NOPROMPT));
  }
  // Disconnects before freeing the connection handle, and frees the connection handle before the
  // environment.
  ~ConnexionSql() {
    if (connectee_) SQLDisconnect(dbc_);
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  ConnexionSql(const ConnexionSql&) = delete;
  ConnexionSql& operator=(const ConnexionSql&) = delete;

  // Runs the statement; its rows, each row's columns joined by "|"; nullopt on failure.
  std::optional<std::vector<std::string>> Executer(const std::string& requete) {
    // Returns nullopt when not connected. A statement that succeeds without a result set, such as
    // an INSERT, gives an engaged empty vector, which ExecuterSql counts as success.
    if (!connectee_) return std::nullopt;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) return std::nullopt;
    std::wstring texte = Large(requete);
    std::optional<std::vector<std::string>> lignes;
    if (SQL_SUCCEEDED(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(texte.data()), SQL_NTS))) {
      lignes.emplace();
      SQLSMALLINT colonnes = 0;
      SQLNumResultCols(stmt, &colonnes);
      // colonnes > 0 keeps SQLFetch from being called on a statement that produced no result set.
      while (colonnes > 0 && SQL_SUCCEEDED(SQLFetch(stmt))) {
        std::string ligne;
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(colonnes); ++i) {
          SQLWCHAR valeur[1024] = {};
          SQLLEN indicateur = 0;
          // Each column is read as wide text into a buffer zeroed for that column. A NULL column
          // adds nothing between its separators, so the values "a", NULL, "c" give the row "a||c".
          SQLGetData(stmt, i, SQL_C_WCHAR, valeur, sizeof valeur, &indicateur);
          if (i > 1) ligne += '|';
          if (indicateur != SQL_NULL_DATA) ligne += Utf8(reinterpret_cast<const wchar_t*>(valeur));
        }
        lignes->push_back(ligne);
      }
    }
    // The statement handle is freed whether execution succeeded or not.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return lignes;
  }

private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connectee_ = false;
};

}  // namespace

// Returns early when the driver's Setup value names an existing file, so an already installed
// driver is left as it is.
bool InstallerPiloteAccess() {
  const std::string cle = std::string("SOFTWARE\\ODBC\\ODBCINST.INI\\") + kPiloteAccess;
  const auto setup = kv::plateforme::LireValeurRegistre(kv::RacineRegistre::LocalMachine, cle, "Setup");
  if (setup && Existe(setup->texte)) return true;
  // The installer puts the folder given before the file names.
  const std::string dll = "kv-config-dsn.dll";
  // The description is a list of NUL-separated "key=value" entries closed by a double NUL. Built
  // by concatenation, the std::string keeps its embedded '\0's through Large.
  const std::wstring description =
      Large(std::string(kPiloteAccess) + '\0' + "Driver=" + dll + '\0' + "Setup=" + dll + '\0' + '\0');
  wchar_t sortie[MAX_PATH] = {};
  WORD longueur = 0;
  DWORD usages = 0;
  return SQLInstallDriverExW(description.c_str(), Large(DossierDesProgrammes()).c_str(), sortie, MAX_PATH, &longueur,
                             ODBC_INSTALL_COMPLETE, &usages) != FALSE;
}

// One connection serves every statement. The loop stops at the first failure, so later statements
// are not run and earlier ones remain applied. When the connection fails, the first statement
// fails; an empty list returns true.
bool ExecuterSql(const std::string& base, const std::vector<std::string>& requetes) {
  ConnexionSql connexion(base);
  for (const std::string& requete : requetes)
    if (!connexion.Executer(requete)) return false;
  return true;
}

// A failed query and a query with no rows both give an empty vector.
std::vector<std::string> LignesSql(const std::string& base, const std::string& requete) {
  ConnexionSql connexion(base);
  return connexion.Executer(requete).value_or(std::vector<std::string>{});
}

std::string CheminWindows(const std::string& cheminUnix) {
  // "/tmp/a.mdb" becomes "Z:\tmp\a.mdb". An empty or relative path is returned unchanged.
  if (cheminUnix.empty() || cheminUnix[0] != '/') return cheminUnix;
  std::string chemin = "Z:" + cheminUnix;
  for (char& c : chemin)
    if (c == '/') c = '\\';
  return chemin;
}

std::string DossierUnixOdbc() {
  // An unset or relative ODBCSYSINI gives an empty string, which makes the fixtures skip.
  const char* dossier = std::getenv("ODBCSYSINI");
  return dossier && dossier[0] == '/' ? CheminWindows(dossier) : std::string();
}

void ChaineOdbcWine::SetUp() {
  odbc_ = DossierUnixOdbc();
  // GTEST_SKIP only returns from this function, so derived SetUps must check IsSkipped themselves.
  if (odbc_.empty()) GTEST_SKIP() << "no unixODBC configuration of the build (ODBCSYSINI): not under Wine";
  ASSERT_TRUE(Existe(kSaine)) << kSaine;
}

void ChaineOdbcWine::CopierSaine(const std::string& chemin) const {
  // bFailIfExists is TRUE, so the copy fails and the assertion fires when the target already
  // exists.
  ASSERT_TRUE(CopyFileW(Large(kSaine).c_str(), Large(chemin).c_str(), TRUE)) << chemin;
}

// Overwrites odbc.ini entirely, so only the sources passed in remain. The list section comes
// first, then one section per source: {{"A", "C:\a.mdb"}} gives "[ODBC Data Sources]\nA=Microsoft
// Access Driver (*.mdb)\n\n[A]\nDriver=...\nDBQ=C:\a.mdb\n".
void ChaineOdbcWine::Sources(const std::vector<std::pair<std::string, std::string>>& sources) const {
  std::string ini = "[ODBC Data Sources]\n";
  for (const auto& [nom, dbq] : sources) ini += nom + "=Microsoft Access Driver (*.mdb)\n";
  for (const auto& [nom, dbq] : sources) ini += "\n[" + nom + "]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=" + dbq + "\n";
  EcrireFichier(odbc_ + "\\odbc.ini", ini);
}

void FournisseurOdbcWine::SetUpTestSuite() {
  // Never on a real Windows: its own provider stays.
  if (DossierUnixOdbc().empty()) return;
  tente_ = true;
  // RegGetValueW takes the buffer size in bytes. A previous value that cannot be read leaves
  // fournisseurWine_ empty, and TearDownTestSuite then skips the restore.
  wchar_t valeur[64] = {};
  DWORD taille = sizeof valeur;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kNomFournisseur, nullptr, RRF_RT_REG_SZ, nullptr, valeur, &taille) == ERROR_SUCCESS)
    fournisseurWine_ = kv::plateforme::Utf8(valeur);
  const std::string cle = std::string("HKLM\\SOFTWARE\\Classes\\CLSID\\") + kClasse + "\\InprocServer32";
  // The chain stops at the first reg.exe call that fails. The outcome is checked in each test's
  // SetUp rather than here, where a failure could not fail a single test.
  inscrit_ = Reg("add \"" + cle + "\" /ve /d \"" + DossierDesProgrammes() + "\\kv-fournisseur-odbc.dll\" /f") &&
             Reg("add \"" + cle + "\" /v ThreadingModel /d Both /f") &&
             Reg(std::string("add HKLM\\SOFTWARE\\Classes\\MSDASQL\\CLSID /ve /d ") + kClasse + " /f");
}

void FournisseurOdbcWine::TearDownTestSuite() {
  // tente_ is false where no unixODBC configuration exists, so the registry is left untouched.
  if (!tente_) return;
  if (!fournisseurWine_.empty()) Reg("add HKLM\\SOFTWARE\\Classes\\MSDASQL\\CLSID /ve /d " + fournisseurWine_ + " /f");
  Reg(std::string("delete HKLM\\SOFTWARE\\Classes\\CLSID\\") + kClasse + " /f");
}

// The base SetUp may have skipped the test, and that skip does not stop this function, hence the
// IsSkipped check before the assertion.
void FournisseurOdbcWine::SetUp() {
  ChaineOdbcWine::SetUp();
  if (IsSkipped()) return;
  ASSERT_TRUE(inscrit_) << "the provider could not be registered";
}

}  // namespace kvwin
