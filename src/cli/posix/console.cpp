#include <unistd.h>

#include <clocale>

#include "cli/affichage.hpp"

namespace kv::cli {

// Terminals here take UTF-8 as it is. The locale comes from the environment, numbers
// excepted, which keep the C form (as the window library leaves them).
void PreparerConsole() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
}

bool SortieTerminal() { return isatty(STDOUT_FILENO) == 1; }

void EcrireSortie(std::FILE* flux, std::string_view texte) { std::fwrite(texte.data(), 1, texte.size(), flux); }

std::vector<std::string> ArgumentsUtf8(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace kv::cli
