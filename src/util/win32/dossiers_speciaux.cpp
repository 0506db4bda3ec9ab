// Special folders on Windows: the shell's folders by CSIDL number, and "TEMP".
// Our header comes first: <shlobj.h> makes CSIDL_DESKTOP a macro.
#include "util/dossiers_speciaux.hpp"
#include "util/win32/texte_large.hpp"

#include <windows.h>
#include <shlobj.h>

namespace kv::plateforme {

std::string CheminDossierShell(int csidl) {
  wchar_t chemin[MAX_PATH + 1] = {};
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, chemin) != S_OK) return {};
  return Utf8(chemin);
}

std::string ValeurTemp() {
  constexpr std::size_t kMaximum = 260;
  DWORD taille = GetEnvironmentVariableW(L"TEMP", nullptr, 0);
  if (taille == 0) return {};
  std::wstring valeur(taille, L'\0');
  taille = GetEnvironmentVariableW(L"TEMP", valeur.data(), taille);
  valeur.resize(taille < valeur.size() ? taille : 0);
  if (valeur.size() > kMaximum) {
    std::size_t fin = kMaximum;
    // Never keep half of a surrogate pair.
    if (fin > 0 && valeur[fin - 1] >= 0xD800 && valeur[fin - 1] <= 0xDBFF) --fin;
    valeur.resize(fin);
  }
  return Utf8(valeur);
}

}  // namespace kv::plateforme
