#include "cli/affichage.hpp"

#include <windows.h>
#include <shellapi.h>

#include "util/win32/texte_large.hpp"

namespace kv::cli {

void PreparerConsole() { SetConsoleOutputCP(CP_UTF8); }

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
