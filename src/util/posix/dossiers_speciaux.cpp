// Special folders on POSIX: the XDG user directories and fixed Unix places standing in for
// the Windows shell folders. The system folder (where the web server's restart command
// lives) is $KORVELVERIF_SYSTEM_DIR when set.
#include <cstdlib>
#include <fstream>

#include "util/dossiers_speciaux.hpp"

namespace kv::plateforme {
namespace {

// An unset variable and one set to an empty value both come back as "", so callers treat the two
// alike.
std::string Env(const char* nom) {
  const char* valeur = std::getenv(nom);
  return valeur ? valeur : "";
}

std::string Maison() { return Env("HOME"); }

// A non-empty XDG variable is taken as it stands; otherwise `relatif` goes under $HOME, and with
// no HOME the result is "" rather than a path from the root.
std::string SousMaison(const char* variableXdg, const char* relatif) {
  if (std::string v = Env(variableXdg); !v.empty()) return v;
  const std::string maison = Maison();
  return maison.empty() ? std::string() : maison + "/" + relatif;
}

// A folder from ~/.config/user-dirs.dirs (XDG_DESKTOP_DIR="$HOME/Desktop"), or the default.
std::string DossierUtilisateur(const std::string& cle, const char* defaut) {
  const std::string config = SousMaison("XDG_CONFIG_HOME", ".config");
  std::ifstream fichier(config + "/user-dirs.dirs");
  std::string ligne;
  while (std::getline(fichier, ligne)) {
    // Only a line of the form cle="..." with its closing quote last is taken:
    // XDG_PICTURES_DIR="$HOME/Images" yields $HOME/Images, which the next lines expand and check.
    if (ligne.rfind(cle + "=\"", 0) != 0 || ligne.size() < cle.size() + 3 || ligne.back() != '"') continue;
    std::string valeur = ligne.substr(cle.size() + 2, ligne.size() - cle.size() - 3);
    if (valeur.rfind("$HOME", 0) == 0) valeur = Maison() + valeur.substr(5);
    // A relative or empty value is passed over, so a later line of the file or the default
    // decides.
    if (!valeur.empty() && valeur[0] == '/') return valeur;
  }
  const std::string maison = Maison();
  return maison.empty() ? std::string() : maison + "/" + defaut;
}

}  // namespace

// Any number not listed, and 33, gives "", meaning no such folder here.
std::string CheminDossierShell(int csidl) {
  switch (csidl) {
    case 0: return DossierUtilisateur("XDG_DESKTOP_DIR", "Desktop");
    case 5: return DossierUtilisateur("XDG_DOCUMENTS_DIR", "Documents");
    case 46: return "/srv";
    case 39: return DossierUtilisateur("XDG_PICTURES_DIR", "Pictures");
    case 6: return SousMaison("XDG_DATA_HOME", ".local/share") + "/favorites";
    case 11: return SousMaison("XDG_DATA_HOME", ".local/share") + "/applications";
    case 7: return SousMaison("XDG_CONFIG_HOME", ".config") + "/autostart";
    case 36: return "/etc";
    case 37: {
      // An empty KORVELVERIF_SYSTEM_DIR counts as unset and falls back to /usr/sbin.
      const std::string systeme = Env("KORVELVERIF_SYSTEM_DIR");
      return systeme.empty() ? "/usr/sbin" : systeme;
    }
    case 20: return "/usr/share/fonts";
    case 38: return "/opt";
    case 43: return "/usr/lib";
    case 26: return SousMaison("XDG_CONFIG_HOME", ".config");
    case 28: return SousMaison("XDG_DATA_HOME", ".local/share");
    case 35: return "/var/lib";
    case 32: return SousMaison("XDG_CACHE_HOME", ".cache");
    case 33: return {};  // no cookie folder of the system's own
    case 34: return SousMaison("XDG_STATE_HOME", ".local/state");
    default: return {};
  }
}

std::string ValeurTemp() {
  for (const char* nom : {"TEMP", "TMPDIR"}) {
    std::string valeur = Env(nom);
    // TEMP is tried before TMPDIR; the first non-empty one is cut to 260 bytes, and with neither
    // set the result is /tmp.
    if (!valeur.empty()) return valeur.substr(0, 260);
  }
  return "/tmp";
}

}  // namespace kv::plateforme
