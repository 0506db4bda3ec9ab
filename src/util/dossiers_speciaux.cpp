#include "util/dossiers_speciaux.hpp"

#include "util/registre.hpp"
#include "util/texte.hpp"

namespace kv {
namespace {

// What one number of the table asks for: a shell folder, the temporary folder, or a
// registry value holding the path.
struct Ligne {
  int csidl = -1;             // -1: no shell constant
  bool temp = false;
  const char* registre = nullptr;
};

Ligne LigneDuTableau(int numero) {
  switch (numero) {
    case 0: return {5};    // CSIDL_PERSONAL
    case 1: return {46};   // CSIDL_COMMON_DOCUMENTS
    case 2: return {39};   // CSIDL_MYPICTURES
    case 4: return {6};    // CSIDL_FAVORITES
    case 5: return {11};   // CSIDL_STARTMENU
    case 6: return {7};    // CSIDL_STARTUP
    case 7: return {36};   // CSIDL_WINDOWS
    case 8: return {37};   // CSIDL_SYSTEM
    case 9: return {20};   // CSIDL_FONTS
    case 10: return {38};  // CSIDL_PROGRAM_FILES
    case 11: return {43};  // CSIDL_PROGRAM_FILES_COMMON
    case 12: return {26};  // CSIDL_APPDATA
    case 13: return {28};  // CSIDL_LOCAL_APPDATA
    case 14: return {35};  // CSIDL_COMMON_APPDATA
    case 15: return {32};  // CSIDL_INTERNET_CACHE
    case 16: return {33};  // CSIDL_COOKIES
    case 17: return {34};  // CSIDL_HISTORY
    case 18: return {-1, true};
    case 19:
      return {-1, false, "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\Cache"};
    case 20:
      return {-1, false,
              "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\Local Settings"};
    default: return {};  // 3 and 21 to 255: the desktop
  }
}

}  // namespace

std::string DossierSpecial(int numero) {
  std::string texte;
  int csidl = plateforme::CSIDL_DESKTOP;
  const Ligne ligne = LigneDuTableau(numero);
  if (ligne.csidl >= 0) csidl = ligne.csidl;
  if (ligne.temp) texte = plateforme::ValeurTemp();
  if (ligne.registre) texte = ligne.registre;

  if (texte.empty()) {
    texte = plateforme::CheminDossierShell(csidl);
  } else if (texte.find("HKEY") != std::string::npos) {
    texte = LireRegistre(texte);
  }
  if (!texte.empty()) texte = AjouteFin(texte, Separateur());
  return texte;
}

}  // namespace kv
