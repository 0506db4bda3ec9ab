// The ODBC installer on POSIX: unixODBC's system configuration (the odbc.ini of ODBCSYSINI,
// or the system one) and its SQLConfigDataSource.
#include <odbcinst.h>

#include <cstdlib>
#include <vector>

#include "util/odbc_dsn.hpp"

namespace kv::plateforme {
namespace {

// unixODBC keeps one configuration mode for the whole process; each read puts it back.
class ModeSysteme {
public:
  ModeSysteme() {
    SQLGetConfigMode(&precedent_);
    SQLSetConfigMode(ODBC_SYSTEM_DSN);
  }
  ~ModeSysteme() { SQLSetConfigMode(precedent_); }
  ModeSysteme(const ModeSysteme&) = delete;
  ModeSysteme& operator=(const ModeSysteme&) = delete;

private:
  UWORD precedent_ = ODBC_BOTH_DSN;
};

}  // namespace

std::string LireDbqSourceSysteme(const std::string& nomSource) {
  if (nomSource.empty()) return {};
  ModeSysteme mode;
  std::vector<char> valeur(4096, '\0');
  const int n = SQLGetPrivateProfileString(nomSource.c_str(), "DBQ", "", valeur.data(), static_cast<int>(valeur.size()), "odbc.ini");
  if (n <= 0) return {};
  return std::string(valeur.data());
}

bool AjouterSourceSysteme(const std::string& pilote, const std::string& attributs) {
  return SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, pilote.c_str(), attributs.c_str()) != 0;
}

std::string DossierConfigurationOdbc() {
  // unixODBC's system folder: ODBCSYSINI when set, the one it was built with otherwise.
  const char* dossier = std::getenv("ODBCSYSINI");
  return dossier && *dossier ? dossier : "/etc";
}

// unixODBC keeps a value of an odbc.ini line up to this many characters and cuts the rest.
std::size_t LongueurMaxValeurOdbc() { return 995; }

}  // namespace kv::plateforme
