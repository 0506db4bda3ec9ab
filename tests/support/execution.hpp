#pragma once
// Runs a built program as a user, a technician or a scheduled task would, with the
// environment the test gives it, and collects what it printed and how it ended.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

struct Resultat {
  int statut = -1;  // exit status when it exited, -1 otherwise
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string sortie;
  std::vector<std::string> lignes;  // standard output, line by line
  std::string erreurs;
};

struct Options {
  // Standard output is a pipe whose reader has already gone (what `| head` leaves).
  bool sortieFermee = false;
  // Run in a PID namespace of its own (as root), so that the processes a test-and-repair
  // run stops by name are only its own.
  bool espacePidPrive = false;
};

// Changes to the inherited environment: a value replaces the variable, nullopt removes it.
using Variables = std::map<std::string, std::optional<std::string>>;

// Runs `programme` with its arguments after its name. Both output streams are read to their
// end: a program it leaves running (the transfer program) must not hold them open. Gives up
// (and fails the test) when it has not ended after two minutes.
Resultat ExecuterProgramme(const std::string& programme, const std::vector<std::string>& arguments,
                           const Variables& environnement = {}, const Options& options = {});
// The same with variables that are only added or replaced.
Resultat ExecuterProgramme(const std::string& programme, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environnement, const Options& options = {});

#ifdef KV_KORVELVERIF
// The built korvelverif of the test executable that includes this.
inline Resultat Executer(const std::vector<std::string>& arguments, const Variables& environnement = {},
                         const Options& options = {}) {
  return ExecuterProgramme(KV_KORVELVERIF, arguments, environnement, options);
}
inline Resultat Executer(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environnement, const Options& options = {}) {
  return ExecuterProgramme(KV_KORVELVERIF, arguments, environnement, options);
}
#endif

}  // namespace kvtest
