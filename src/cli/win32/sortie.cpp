/*
 * Reports whether standard output goes to a terminal, through the Windows C runtime.
 */
#include <io.h>

#include <cstdio>

#include "cli/affichage.hpp"

namespace kv::cli {

// Any nonzero result from _isatty counts as a terminal; output redirected to a file gives false.
bool SortieTerminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace kv::cli
