// On Windows the driver "Microsoft Access Driver (*.mdb)" is the system's own: nothing to register.
#include "app/pilote_odbc.hpp"

namespace kv {

bool InstallerPiloteOdbc(std::string& message) { return InstallerPiloteOdbc(std::string(), message); }

bool InstallerPiloteOdbc(const std::string&, std::string& message) {
  message = std::string("Le pilote '") + kPiloteAccess + "' est celui de Windows : rien à enregistrer";
  return true;
}

}  // namespace kv
