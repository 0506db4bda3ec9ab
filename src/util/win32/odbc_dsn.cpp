// The ODBC installer on Windows: the installer's record in the registry (read only) and
// SQLConfigDataSourceW.
#include <windows.h>

#include <odbcinst.h>

#include <string>

#include "util/erreur.hpp"
#include "util/odbc_dsn.hpp"
#include "util/registre.hpp"
#include "util/win32/texte_large.hpp"

namespace kv::plateforme {

std::string LireDbqSourceSysteme(const std::string& nomSource) {
  // Opened for reading only: asking for every right fails for an ordinary user, and the
  // value would then read as empty.
  const auto valeur = LireValeurRegistre(RacineRegistre::LocalMachine, "SOFTWARE\\ODBC\\ODBC.INI\\" + nomSource, "DBQ");
  if (!valeur || valeur->taille == 0) return {};
  if (valeur->type != ValeurRegistre::Type::Chaine && valeur->type != ValeurRegistre::Type::ChaineExpansible)
    throw ErreurRegistre("Type de données incorrect pour 'DBQ'");
  return valeur->texte;
}

bool AjouterSourceSysteme(const std::string& pilote, const std::string& attributs) {
  // The list holds NULs of its own: converted as a whole, its length given explicitly.
  const std::wstring listeLarge = Large(attributs);
  return SQLConfigDataSourceW(nullptr, ODBC_ADD_SYS_DSN, Large(pilote).c_str(), listeLarge.c_str()) != FALSE;
}

std::string DossierConfigurationOdbc() {
  // The installer keeps the sources in the registry: the lock is named after the system
  // folder, one for the machine.
  wchar_t dossier[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dossier, MAX_PATH);
  return n > 0 && n < MAX_PATH ? Utf8(std::wstring_view(dossier, n)) : std::string();
}

// The registry keeps a value of any length.
std::size_t LongueurMaxValeurOdbc() { return 0; }

}  // namespace kv::plateforme
