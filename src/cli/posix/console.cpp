#include "cli/affichage.hpp"

namespace kv::cli {

void PreparerConsole() {}  // terminals here take UTF-8 as it is

std::vector<std::string> ArgumentsUtf8(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace kv::cli
