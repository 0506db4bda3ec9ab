/*
 * Points unixODBC at one temporary folder per test process and registers the driver there. The
 * constructor saves and replaces ODBCSYSINI and ODBCINI, checks that unixODBC reports that folder,
 * empties the three ini files, drops the installer's cache, then installs the driver. The
 * destructor puts the two variables back.
 */
#include "support/odbc_temporaire.hpp"

#include <odbcinst.h>
#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

#include "app/pilote_odbc.hpp"
#include "support/temporaire.hpp"

extern "C" char* odbcinst_system_file_path(char* tampon);

namespace kvtest {
namespace {

// Removed when the test process ends.
struct DossierDuProcessus {
  DossierTemporaire dossier;
};

const std::filesystem::path& DossierOdbc() {
  // Built on the first call and destroyed only at process exit, so every OdbcTemporaire in the run
  // shares this one folder.
  static DossierDuProcessus d;
  return d.dossier.Chemin();
}

}  // namespace

const std::filesystem::path& OdbcTemporaire::Dossier() const { return DossierOdbc(); }

std::string OdbcTemporaire::BibliothequeInstallation() { return std::string(KV_STANDIN_DIR) + "/odbc/libkvaccesssetup.so"; }

void OdbcTemporaire::OublierCache() {
  // Any write through the installer's API empties its cache; removing a section that does
  // not exist writes nothing else.
  UWORD mode = ODBC_BOTH_DSN;
  // The current mode is read first and restored afterwards, so forcing the system mode does not
  // carry over to the test's later installer calls.
  SQLGetConfigMode(&mode);
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  SQLWritePrivateProfileString("KvOublierCache", nullptr, nullptr, "odbc.ini");
  SQLSetConfigMode(mode);
}

OdbcTemporaire::OdbcTemporaire() {
  const auto& dossier = DossierOdbc();
  // A flag is kept beside each old value, because an unset variable is restored with unsetenv and
  // a set one with setenv.
  if (const char* v = std::getenv("ODBCSYSINI")) avaitSys_ = true, ancienSys_ = v;
  if (const char* v = std::getenv("ODBCINI")) avaitIni_ = true, ancienIni_ = v;
  ::setenv("ODBCSYSINI", dossier.c_str(), 1);
  ::setenv("ODBCINI", (dossier / "odbc-utilisateur.ini").c_str(), 1);

  char tampon[4096] = {};
  // The check comes after the variables are set. If unixODBC had already fixed its folder earlier
  // in the run, the files written below would not be the ones it reads.
  if (std::filesystem::path(odbcinst_system_file_path(tampon)) != dossier)
    throw std::runtime_error("unixODBC already uses another configuration folder: " + std::string(odbcinst_system_file_path(tampon)));

  EcrireFichier(OdbcIni(), "");
  EcrireFichier(OdbcinstIni(), "");
  EcrireFichier(dossier / "odbc-utilisateur.ini", "");
  OublierCache();
  std::string message;
  if (!kv::InstallerPiloteOdbc(BibliothequeInstallation(), message)) throw std::runtime_error(message);
}

OdbcTemporaire::~OdbcTemporaire() {
  if (avaitSys_) ::setenv("ODBCSYSINI", ancienSys_.c_str(), 1);
  else ::unsetenv("ODBCSYSINI");
  if (avaitIni_) ::setenv("ODBCINI", ancienIni_.c_str(), 1);
  else ::unsetenv("ODBCINI");
}

}  // namespace kvtest
