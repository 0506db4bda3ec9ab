#pragma once
// Registration of a system ODBC data source through the ODBC installer.
#include <memory>
#include <string>

namespace kv {

// The attribute list handed to the installer: "DSN=", "DESCRIPTION=", "DBQ=" pairs, each
// followed by a NUL, and one more NUL at the end.
std::string ListeAttributsDsn(const std::string& nomSource, const std::string& description,
                              const std::string& fichierBase);

// Registers the system data source unless one of that name has a "DBQ", force is false and
// a file exists at `fichierBase`, holding the configuration meanwhile. True when the
// installer reports success. A NUL in any value is refused (false, nothing registered); a
// database path longer than the configuration keeps whole throws Erreur saying so.
bool CreerDsnOdbc(const std::string& pilote, const std::string& nomSource,
                  const std::string& description, const std::string& fichierBase, bool forcer);

// Holds the machine's ODBC configuration for as long as the result lives: writes to it are
// serialised across processes (a lock in the configuration folder on POSIX; a named mutex
// on Windows), and a data source registered meanwhile stays as registered, its name being
// shared by the whole machine. Waits for another holder; nested holds in one thread are
// one hold.
class TenueConfigurationOdbc {
public:
  virtual ~TenueConfigurationOdbc() = default;
};
std::unique_ptr<TenueConfigurationOdbc> TenirConfigurationOdbc();

namespace plateforme {
// The "DBQ" of the system data source, read only; empty when there is none.
// Throws ErreurRegistre when it is not a string (Windows registry).
std::string LireDbqSourceSysteme(const std::string& nomSource);
// SQLConfigDataSource(no window, ODBC_ADD_SYS_DSN, pilote, attributs).
bool AjouterSourceSysteme(const std::string& pilote, const std::string& attributs);
// The folder whose lock serialises writes to the configuration ("" for a named mutex).
std::string DossierConfigurationOdbc();
// The longest value the configuration keeps whole (0: no limit).
std::size_t LongueurMaxValeurOdbc();
}  // namespace plateforme

}  // namespace kv
