#pragma once
// What the command line needs from the platform before it opens the window or prints.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kv::cli {

// Where the window is linked into the program: true when it can be shown; otherwise
// `raison` says what is missing.
bool AffichageDisponible(std::string& raison);

// Where the window is a program of its own: replaces this process with it. Returns only
// when that failed, with the reason.
std::string LancerFenetre();

// Readies the program's output, changing nothing in a console that outlives it, and makes
// the program take the user's language from the environment (system error texts), as the
// window does. On Windows, a program started without a console of its own (the window's
// build) writes to the console of the program that started it, when there is one.
void PreparerConsole();

// True when standard output is a terminal (a person reads the lines as they come).
bool SortieTerminal();

// Writes UTF-8 text to standard output or standard error (`flux`): to a Windows console
// through its wide-character interface, elsewhere as UTF-8 bytes through the C stream.
void EcrireSortie(std::FILE* flux, std::string_view texte);

// The program's arguments after its name, in UTF-8 (whatever code page the system used to
// pass them).
std::vector<std::string> ArgumentsUtf8(int argc, char** argv);

}  // namespace kv::cli
