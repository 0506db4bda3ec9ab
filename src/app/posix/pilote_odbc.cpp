// The stand-in Access driver over unixODBC: its data sources are served by the SQLite ODBC
// driver, and created by our setup library's ConfigDSN.
#include <odbcinst.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "app/pilote_odbc.hpp"

// Used below only to name the odbcinst.ini file in messages: it fills the buffer with the folder
// of the system's ODBC files and returns it, and "/odbcinst.ini" is appended.
extern "C" char* odbcinst_system_file_path(char* tampon);

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNomInstallation = "libkvaccesssetup.so";

// Any error, such as a missing path or a denied lookup, gives false instead of throwing, through
// the error_code overload.
bool EstFichier(const fs::path& chemin) {
  std::error_code ec;
  return fs::is_regular_file(chemin, ec);
}

// On Linux /proc/self/exe links to the running program; when it cannot be read, only the
// environment variable can name the setup library.
std::optional<fs::path> DossierDuProgramme() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::string> TrouverInstallation() {
  // A non-empty variable wins and is returned without any check; the two-argument
  // InstallerPiloteOdbc then tests that it is a file.
  if (const char* force = std::getenv("KORVELVERIF_SETUP_ODBC"); force && *force) return std::string(force);
  const auto dossier = DossierDuProgramme();
  if (!dossier) return std::nullopt;
  // Installed beside the program, or the build tree (programs one or two folders below its top).
  for (const fs::path& candidat : {*dossier / kNomInstallation, *dossier / "../lib/korvelverif" / kNomInstallation,
                                   *dossier / "../tools/standin/odbc" / kNomInstallation,
                                   *dossier / "../../tools/standin/odbc" / kNomInstallation}) {
    // The first candidate that is a regular file wins, in the listed order; weakly_canonical
    // removes the ".." steps from the path that gets registered.
    if (EstFichier(candidat)) return fs::weakly_canonical(candidat).string();
  }
  return std::nullopt;
}

std::optional<std::string> TrouverPiloteSqlite() {
  // The environment variable first, then the path fixed at build time, then the usual distribution
  // folders; the first regular file found is used.
  if (const char* force = std::getenv("KORVELVERIF_PILOTE_SQLITE_ODBC"); force && *force) return std::string(force);
  std::vector<fs::path> candidats;
#ifdef KV_PILOTE_SQLITE_ODBC
  candidats.emplace_back(KV_PILOTE_SQLITE_ODBC);
#endif
  for (const char* dossier : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/i386-linux-gnu/odbc",
                              "/usr/lib64/odbc", "/usr/lib/odbc", "/usr/local/lib/odbc", "/usr/lib64", "/usr/lib",
                              "/usr/local/lib"})
    candidats.emplace_back(fs::path(dossier) / "libsqlite3odbc.so");
  for (const auto& c : candidats)
    if (EstFichier(c)) return c.string();
  return std::nullopt;
}

}  // namespace

bool InstallerPiloteOdbc(std::string& message) {
  const auto installation = TrouverInstallation();
  if (!installation) {
    message = std::string("Bibliothèque d'installation ") + kNomInstallation +
              " introuvable (à côté du programme, dans l'arbre de construction, ou KORVELVERIF_SETUP_ODBC)";
    return false;
  }
  return InstallerPiloteOdbc(*installation, message);
}

bool InstallerPiloteOdbc(const std::string& bibliothequeInstallation, std::string& message) {
  if (!EstFichier(bibliothequeInstallation)) {
    message = "Bibliothèque d'installation introuvable : " + bibliothequeInstallation;
    return false;
  }
  const auto pilote = TrouverPiloteSqlite();
  if (!pilote) {
    message = "Pilote ODBC SQLite introuvable (paquet libsqliteodbc, ou KORVELVERIF_PILOTE_SQLITE_ODBC)";
    return false;
  }
  // Each path becomes a keyword=value entry in the NUL-separated description below, where a CR, LF
  // or NUL would end or split the entry; the explicit length 3 keeps the NUL in the searched set.
  for (const std::string* valeur : {&bibliothequeInstallation, &*pilote}) {
    if (valeur->find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      message = "Chemin de bibliothèque invalide : " + *valeur;
      return false;
    }
  }

  // "name\0keyword=value\0...\0\0", as the installer reads a driver's description.
  std::string description = kPiloteAccess;
  description += '\0';
  for (const std::string& paire : {std::string("Description=Access (SQLite) pour KorvelVerif"), "Driver=" + *pilote,
                                   "Setup=" + bibliothequeInstallation, std::string("FileUsage=1")}) {
    description += paire;
    description += '\0';
  }
  // The extra NUL after the last entry's own ends the list; the embedded NULs survive in
  // std::string and reach the installer through c_str.
  description += '\0';

  char chemin[4096] = {};
  WORD longueur = 0;
  DWORD utilisations = 0;
  char dossier[4096] = {};
  const std::string fichier = std::string(odbcinst_system_file_path(dossier)) + "/odbcinst.ini";
  if (!SQLInstallDriverEx(description.c_str(), nullptr, chemin, sizeof chemin, &longueur, ODBC_INSTALL_COMPLETE, &utilisations)) {
    DWORD code = 0;
    char texte[512] = {};
    WORD n = 0;
    // Only the installer's first error record is read, and its text is added to the message when
    // there is any.
    SQLInstallerError(1, &code, texte, sizeof texte, &n);
    message = "Enregistrement du pilote '" + std::string(kPiloteAccess) + "' dans " + fichier + " impossible" +
              (texte[0] ? std::string(" : ") + texte : std::string());
    return false;
  }
  message = "Pilote '" + std::string(kPiloteAccess) + "' enregistré dans " + fichier + " (installation : " +
            bibliothequeInstallation + ", pilote : " + *pilote + ")";
  return true;
}

}  // namespace kv
