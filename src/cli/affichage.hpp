#pragma once
// What the command line needs from the platform before it opens the window or prints.
#include <string>

namespace kv::cli {

// True when the window can be shown; otherwise `raison` says what is missing.
bool AffichageDisponible(std::string& raison);

// Makes the console take the UTF-8 text the program writes.
void PreparerConsole();

}  // namespace kv::cli
