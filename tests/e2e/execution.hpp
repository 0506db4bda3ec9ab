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

// The program's arguments after its name. `environnement` changes the inherited
// environment: a value replaces the variable, nullopt removes it.
Resultat Executer(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::optional<std::string>>& environnement = {});
// The same with another program (a copy of the built one, an installed one).
Resultat ExecuterProgramme(const std::string& programme, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environnement = {});

}  // namespace kve2e
