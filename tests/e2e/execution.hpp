#pragma once
// Runs the built program as a user would, with the environment the test gives it, and
// collects what it printed and how it ended.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kve2e {

struct Resultat {
  int statut = -1;   // exit status when it exited
  int signal = 0;    // the signal that ended it, 0 when it exited
  std::string sortie;
  std::string erreurs;
};

struct Options {
  // Standard output is a pipe whose reader has already gone (what `| head` leaves).
  bool sortieFermee = false;
  // Run in a PID namespace of its own (as root), so that the processes a test-and-repair
  // run stops by name are only its own.
  bool espacePidPrive = false;
};

// The program's arguments after its name. `environnement` changes the inherited
// environment: a value replaces the variable, nullopt removes it.
Resultat Executer(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::optional<std::string>>& environnement = {},
                  const Options& options = {});
// The same with another program (a copy of the built one, an installed one).
Resultat ExecuterProgramme(const std::string& programme, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environnement = {},
                           const Options& options = {});

}  // namespace kve2e
