#include "cli/affichage.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "util/win32/texte_large.hpp"

namespace kv::cli {
namespace {

bool PoigneeValide(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

bool EstConsole(HANDLE h) {
  DWORD mode = 0;
  return PoigneeValide(h) && GetConsoleMode(h, &mode) != 0;
}

HANDLE PoigneeDe(std::FILE* flux) { return GetStdHandle(flux == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }

}  // namespace

void PreparerConsole() {
  // The windowed program has no console of its own. Started from one (cmd, PowerShell), it
  // writes there; an output the caller redirected keeps its file or pipe. Started by a
  // double-click or a scheduled task, there is no console to join and nothing changes.
  if (GetConsoleWindow() != nullptr) return;
  const bool sortie = PoigneeValide(GetStdHandle(STD_OUTPUT_HANDLE));
  const bool erreur = PoigneeValide(GetStdHandle(STD_ERROR_HANDLE));
  if ((sortie && erreur) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (!PoigneeValide(console)) return;
  if (!sortie) SetStdHandle(STD_OUTPUT_HANDLE, console);
  if (!erreur) SetStdHandle(STD_ERROR_HANDLE, console);
}

bool SortieTerminal() { return EstConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

void EcrireSortie(std::FILE* flux, std::string_view texte) {
  const HANDLE h = PoigneeDe(flux);
  if (!EstConsole(h)) {
    // A file or a pipe: UTF-8, whatever the console's code page.
    std::fwrite(texte.data(), 1, texte.size(), flux);
    return;
  }
  // A console shows every character written in UTF-16, and its code page stays the user's.
  std::fflush(flux);
  const std::wstring large = plateforme::Large(texte);
  const wchar_t* reste = large.data();
  std::size_t aEcrire = large.size();
  while (aEcrire > 0) {
    const DWORD morceau = aEcrire > 16384 ? 16384 : static_cast<DWORD>(aEcrire);
    DWORD ecrits = 0;
    if (!WriteConsoleW(h, reste, morceau, &ecrits, nullptr) || ecrits == 0) return;
    reste += ecrits;
    aEcrire -= ecrits;
  }
}

// argv holds the arguments in the ANSI code page, which cannot carry every folder name:
// take them from the wide command line instead.
std::vector<std::string> ArgumentsUtf8(int, char**) {
  std::vector<std::string> arguments;
  int nombre = 0;
  wchar_t** larges = CommandLineToArgvW(GetCommandLineW(), &nombre);
  if (!larges) return arguments;
  for (int i = 1; i < nombre; ++i) arguments.push_back(plateforme::Utf8(larges[i]));
  LocalFree(larges);
  return arguments;
}

}  // namespace kv::cli
