#pragma once
// Runs the real command-line program, as a technician or a scheduled task would.
#include <map>
#include <string>
#include <vector>

namespace kvtest {

struct Execution {
  int statut = -1;                  // exit status; -1 when it did not end normally
  std::vector<std::string> lignes;  // standard output, line by line
  std::string erreurs;              // standard error
};

// Runs korvelverif with the arguments, in this test's environment with the variables given
// added or replaced. Gives up (and fails the test) when it has not ended after two minutes.
Execution Korvelverif(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables);

}  // namespace kvtest
