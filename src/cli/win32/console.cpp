#include "cli/affichage.hpp"

#include <windows.h>
#include <shellapi.h>

namespace kv::cli {
namespace {

std::string Utf8(const wchar_t* texte) {
  const int taille = WideCharToMultiByte(CP_UTF8, 0, texte, -1, nullptr, 0, nullptr, nullptr);
  if (taille <= 1) return {};
  std::string resultat(static_cast<std::size_t>(taille - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, texte, -1, resultat.data(), taille, nullptr, nullptr);
  return resultat;
}

}  // namespace

void PreparerConsole() { SetConsoleOutputCP(CP_UTF8); }

// argv holds the arguments in the ANSI code page, which cannot carry every folder name:
// take them from the wide command line instead.
std::vector<std::string> ArgumentsUtf8(int, char**) {
  std::vector<std::string> arguments;
  int nombre = 0;
  wchar_t** larges = CommandLineToArgvW(GetCommandLineW(), &nombre);
  if (!larges) return arguments;
  for (int i = 1; i < nombre; ++i) arguments.push_back(Utf8(larges[i]));
  LocalFree(larges);
  return arguments;
}

}  // namespace kv::cli
