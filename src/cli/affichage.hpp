#pragma once
// What the command line needs from the platform before it opens the window or prints.
#include <string>
#include <vector>

namespace kv::cli {

// Where the window is linked into the program: true when it can be shown; otherwise
// `raison` says what is missing.
bool AffichageDisponible(std::string& raison);

// Where the window is a program of its own: replaces this process with it. Returns only
// when that failed, with the reason.
std::string LancerFenetre();

// Makes the console take the UTF-8 text the program writes, and the program take the
// user's language from the environment (system error texts), as the window does.
void PreparerConsole();

// True when standard output is a terminal (a person reads the lines as they come).
bool SortieTerminal();

// The program's arguments after its name, in UTF-8 (whatever code page the system used to
// pass them).
std::vector<std::string> ArgumentsUtf8(int argc, char** argv);

}  // namespace kv::cli
