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

#include <memory>

#include "app/journal.hpp"
#include "app/verification.hpp"
#include "engine/moteur.hpp"
#include "outils_odbc_wine.hpp"
#include "outils_windows.hpp"
#include "util/win32/texte_large.hpp"

namespace {

using kv::plateforme::Large;
using kvwin::ChaineOdbcWine;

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

class SondeAdoWine : public kvwin::FournisseurOdbcWine {
protected:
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
