#include "cli/affichage.hpp"

namespace kv::cli {

void PreparerConsole() {}  // terminals here take UTF-8 as it is

}  // namespace kv::cli
