#pragma once
// Registration of a system ODBC data source through the ODBC installer.
#include <string>

namespace kv {

// The attribute list handed to the installer: "DSN=", "DESCRIPTION=", "DBQ=" pairs, each
// followed by a NUL, and one more NUL at the end.
std::string ListeAttributsDsn(const std::string& nomSource, const std::string& description,
                              const std::string& fichierBase);

// Registers the system data source unless one of that name has a "DBQ", force is false and
// a file exists at `fichierBase`. True when the installer reports success. A NUL in any
// value is refused (false, nothing registered).
bool CreerDsnOdbc(const std::string& pilote, const std::string& nomSource,
                  const std::string& description, const std::string& fichierBase, bool forcer);

namespace plateforme {
// The "DBQ" of the system data source, read only; empty when there is none.
// Throws ErreurRegistre when it is not a string (Windows registry).
std::string LireDbqSourceSysteme(const std::string& nomSource);
// SQLConfigDataSource(no window, ODBC_ADD_SYS_DSN, pilote, attributs).
bool AjouterSourceSysteme(const std::string& pilote, const std::string& attributs);
}  // namespace plateforme

}  // namespace kv
