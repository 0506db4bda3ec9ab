// A database opened through the ODBC chain a Windows program's calls take under Wine:
// odbc32 -> unixODBC -> the stand-in "Microsoft Access Driver (*.mdb)", which resolves the
// Windows path and opens the file. Both connection strings the tool uses: the driver with the
// file (DBQ, the probe's) and the data source (DSN, the sound library's, by its alias). The
// probe itself goes from ADO's connection through the OLE DB layer down the same chain.
// The chain is set up by the build (ODBCSYSINI); where it is not (a real Windows), the tests
// are skipped.
#include <gtest/gtest.h>

#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <memory>

#include "app/journal.hpp"
#include "app/verification.hpp"
#include "engine/moteur.hpp"
#include "outils_windows.hpp"
#include "util/win32/texte_large.hpp"

namespace {

using kv::plateforme::Large;

// unixODBC's configuration folder as Wine's Z: drive shows it; empty when there is none.
std::string DossierUnixOdbc() {
  const char* dossier = std::getenv("ODBCSYSINI");
  if (!dossier || dossier[0] != '/') return {};
  std::string chemin = std::string("Z:") + dossier;
  for (char& c : chemin)
    if (c == '/') c = '\\';
  return chemin;
}

// True when the driver manager connected with the string (and the connection was closed).
bool Connecter(const std::string& chaine) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  bool connecte = false;
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    std::wstring large = Large(chaine);
    SQLWCHAR complete[1024];
    SQLSMALLINT longueur = 0;
    connecte = SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(large.data()), SQL_NTS, complete,
                                               1024, &longueur, SQL_DRIVER_NOPROMPT));
    if (connecte) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return connecte;
}

class ChaineOdbcWine : public ::testing::Test {
protected:
  void SetUp() override {
    odbc_ = DossierUnixOdbc();
    if (odbc_.empty()) GTEST_SKIP() << "no unixODBC configuration of the build (ODBCSYSINI): not under Wine";
    ASSERT_TRUE(kvwin::Existe(kSaine)) << kSaine;
  }

  // A copy of the sound database at the path.
  void CopierSaine(const std::string& chemin) const {
    ASSERT_TRUE(CopyFileW(Large(kSaine).c_str(), Large(chemin).c_str(), TRUE)) << chemin;
  }

  // The system data sources of unixODBC, each with its database.
  void Sources(const std::vector<std::pair<std::string, std::string>>& sources) const {
    std::string ini = "[ODBC Data Sources]\n";
    for (const auto& [nom, dbq] : sources) ini += nom + "=Microsoft Access Driver (*.mdb)\n";
    for (const auto& [nom, dbq] : sources) ini += "\n[" + nom + "]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=" + dbq + "\n";
    kvwin::EcrireFichier(odbc_ + "\\odbc.ini", ini);
  }

  const std::string kSaine = kvwin::DossierDesProgrammes() + "\\base_saine.mdb";
  std::string odbc_;
  kvwin::DossierTemporaire d_;
};

TEST_F(ChaineOdbcWine, DriverStringOpensOnlyASoundDatabase) {
  ASSERT_TRUE(CreateDirectoryW(Large(d_ / "dossier {1}").c_str(), nullptr));
  CopierSaine(d_ / "messages.mdb");
  CopierSaine(d_ / "dossier {1}\\messages.mdb");
  kvwin::EcrireFichier(d_ / "texte.mdb", "ceci n'est pas une base\r\n");
  struct Cas {
    std::string chemin;
    bool ouverte;
  };
  for (const Cas& cas : {Cas{d_ / "messages.mdb", true}, Cas{d_ / "dossier {1}\\messages.mdb", true},
                         Cas{d_ / "texte.mdb", false}, Cas{d_ / "absente.mdb", false}}) {
    const std::string chaine = kv::moteur::ChaineConnexionAccess(cas.chemin);
    EXPECT_EQ(Connecter(chaine), cas.ouverte) << chaine;
  }
  EXPECT_FALSE(kvwin::Existe(d_ / "absente.mdb")) << "opening must never create the database";
}

TEST_F(ChaineOdbcWine, DataSourceOfTheAliasOpensItsDatabase) {
  CopierSaine(d_ / "messages.mdb");
  kvwin::EcrireFichier(d_ / "abimee.mdb", std::string(4096, 'x'));
  Sources({{"AliasZoltDestin", d_ / "messages.mdb"}, {"AliasZoltAbimee", d_ / "abimee.mdb"}});

  EXPECT_TRUE(Connecter("DSN=AliasZoltDestin"));
  EXPECT_FALSE(Connecter("DSN=AliasZoltAbimee"));

  // The engine's database component on the alias reaches the same file: its table is read.
  auto base = kv::moteur::CreerBase("aliasZoltDestin");
  ASSERT_NO_THROW(base->Open());
  auto table = base->CreerTable("Sons");
  table->Open();
  ASSERT_FALSE(table->Eof());
  EXPECT_EQ(table->FieldText("FichierSon"), "accueil.wav");
  table->Close();
  base->Close();
  EXPECT_THROW(kv::moteur::CreerBase("aliasZoltAbimee")->Open(), kv::moteur::ErreurMoteur);
}

// ADO's connection, through Wine's ADO and OLE DB layers, with the provider for ODBC of
// kv-fournisseur-odbc.dll standing in for Wine's (which drops DRIVER and DBQ from the string):
// registered under the provider's name for these tests, Wine's own put back afterwards.
class SondeAdoWine : public ChaineOdbcWine {
protected:
  static constexpr const wchar_t* kNomFournisseur = L"SOFTWARE\\Classes\\MSDASQL\\CLSID";
  static constexpr const char* kClasse = "{6A3C2E51-8D2B-4C7A-9E0F-4B1D5A7C9E21}";

  static void SetUpTestSuite() {
    // Never on a real Windows: its own provider stays.
    if (DossierUnixOdbc().empty()) return;
    tente_ = true;
    wchar_t valeur[64] = {};
    DWORD taille = sizeof valeur;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kNomFournisseur, nullptr, RRF_RT_REG_SZ, nullptr, valeur, &taille) == ERROR_SUCCESS)
      fournisseurWine_ = kv::plateforme::Utf8(valeur);
    const std::string cle = std::string("HKLM\\SOFTWARE\\Classes\\CLSID\\") + kClasse + "\\InprocServer32";
    inscrit_ = kvwin::Reg("add \"" + cle + "\" /ve /d \"" + kvwin::DossierDesProgrammes() + "\\kv-fournisseur-odbc.dll\" /f") &&
               kvwin::Reg("add \"" + cle + "\" /v ThreadingModel /d Both /f") &&
               kvwin::Reg(std::string("add HKLM\\SOFTWARE\\Classes\\MSDASQL\\CLSID /ve /d ") + kClasse + " /f");
  }
  static void TearDownTestSuite() {
    if (!tente_) return;
    if (!fournisseurWine_.empty()) kvwin::Reg("add HKLM\\SOFTWARE\\Classes\\MSDASQL\\CLSID /ve /d " + fournisseurWine_ + " /f");
    kvwin::Reg(std::string("delete HKLM\\SOFTWARE\\Classes\\CLSID\\") + kClasse + " /f");
  }
  void SetUp() override {
    ChaineOdbcWine::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(inscrit_) << "the provider could not be registered";
  }

  static inline std::string fournisseurWine_;
  static inline bool tente_ = false;
  static inline bool inscrit_ = false;
  kv::JournalMemoire journal_;
  kv::Verification verification_{journal_};
};

TEST_F(SondeAdoWine, ProbeIsTrueOnlyForASoundDatabase) {
  ASSERT_TRUE(CreateDirectoryW(Large(d_ / "dossier {1}").c_str(), nullptr));
  CopierSaine(d_ / "zoridorudirud.mdb");
  CopierSaine(d_ / "dossier {1}\\tavik.mdb");
  kvwin::EcrireFichier(d_ / "texte.mdb", "ceci n'est pas une base\r\n");
  kvwin::EcrireFichier(d_ / "abimee.mdb", std::string(4096, 'x'));
  struct Cas {
    std::string chemin;
    bool ouverte;
  };
  for (const Cas& cas : {Cas{d_ / "zoridorudirud.mdb", true}, Cas{d_ / "dossier {1}\\tavik.mdb", true},
                         Cas{d_ / "texte.mdb", false}, Cas{d_ / "abimee.mdb", false}, Cas{d_ / "absente.mdb", false}})
    EXPECT_EQ(verification_.TesterConnexion(cas.chemin), cas.ouverte) << cas.chemin;
  EXPECT_TRUE(journal_.Lignes().empty());
  EXPECT_FALSE(kvwin::Existe(d_ / "absente.mdb"));
}

// Open and Close are called in turn on one connection object: a second Open after Close works.
TEST_F(SondeAdoWine, ConnectionOpensAgainAfterClose) {
  CopierSaine(d_ / "messages.mdb");
  auto connexion = kv::moteur::CreerConnexion();
  const std::string chaine = kv::moteur::ChaineConnexionAccess(d_ / "messages.mdb");
  for (int fois = 0; fois < 2; ++fois) {
    ASSERT_NO_THROW(connexion->Open(chaine)) << fois;
    EXPECT_NO_THROW(connexion->Close());
  }
  EXPECT_THROW(connexion->Open(kv::moteur::ChaineConnexionAccess(d_ / "absente.mdb")), kv::moteur::ErreurMoteur);
}

}  // namespace
