#include "cli/affichage.hpp"

#include <windows.h>

namespace kv::cli {

void PreparerConsole() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace kv::cli
