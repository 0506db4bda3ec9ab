#include "cli/affichage.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "util/win32/texte_large.hpp"

namespace kv::cli {

// The console twin given no command opens the windowed program beside it (korvelverif.exe
// beside korvelverif.com) and ends: the console is free again while the window is open.
// Through the shell, so that Windows asks for the rights the window's manifest requires.
std::string LancerFenetre() {
  std::wstring chemin(32768, L'\0');
  const DWORD longueur = GetModuleFileNameW(nullptr, chemin.data(), static_cast<DWORD>(chemin.size()));
  if (longueur == 0 || longueur >= chemin.size())
    return "dossier du programme introuvable (" + plateforme::TexteErreurSysteme(GetLastError()) + ")";
  chemin.resize(longueur);
  const std::size_t point = chemin.find_last_of(L'.');
  const std::size_t separateur = chemin.find_last_of(L"\\/");
  if (point != std::wstring::npos && (separateur == std::wstring::npos || point > separateur)) chemin.resize(point);
  chemin += L".exe";
  if (GetFileAttributesW(chemin.c_str()) == INVALID_FILE_ATTRIBUTES)
    return plateforme::Utf8(chemin) + " : " + plateforme::TexteErreurSysteme(GetLastError());

  SHELLEXECUTEINFOW lancement{};
  lancement.cbSize = sizeof lancement;
  lancement.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  lancement.lpVerb = L"open";
  lancement.lpFile = chemin.c_str();
  lancement.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&lancement))
    return plateforme::Utf8(chemin) + " : " + plateforme::TexteErreurSysteme(GetLastError());
  std::fflush(nullptr);
  std::exit(0);
}

}  // namespace kv::cli
