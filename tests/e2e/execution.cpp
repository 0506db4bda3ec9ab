/*
 * Spawns a program with an edited copy of the environment and waits for it to end. Standard input
 * comes from /dev/null. Standard output and standard error go to files in a temporary folder, or
 * standard output goes to a pipe with no reader. It then returns the exit status or signal and the
 * captured text. Executer runs the built program; ExecuterProgramme runs any path, optionally
 * inside a private PID namespace through unshare and a shell.
 */
#include "e2e/execution.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/temporaire.hpp"

// The calling process's own environment, which the child inherits in edited form.
extern char** environ;

namespace kve2e {

Resultat Executer(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::optional<std::string>>& environnement, const Options& options) {
  return ExecuterProgramme(KV_KORVELVERIF, arguments, environnement, options);
}

Resultat ExecuterProgramme(const std::string& programme, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environnement,
                           const Options& options) {
  // The folder holding the two capture files lives for the whole run, since the files are read
  // back before returning.
  kvtest::DossierTemporaire dossier;
  const std::string sortie = (dossier / "sortie").string();
  const std::string erreurs = (dossier / "erreurs").string();

  std::vector<std::string> env;
  // An inherited variable is kept only when the map does not name it. A name mapped to nullopt is
  // therefore dropped here and not re-added below.
  for (char** e = environ; *e; ++e) {
    const std::string entree = *e;
    const std::string nom = entree.substr(0, entree.find('='));
    if (!environnement.count(nom)) env.push_back(entree);
  }
  for (const auto& [nom, valeur] : environnement)
    if (valeur) env.push_back(nom + "=" + *valeur);

  std::vector<std::string> argv;
  // The program runs under a shell there: the first process of a namespace ignores the
  // signals it has no handler for, SIGPIPE included, which would hide its death by one.
  if (options.espacePidPrive && ::geteuid() == 0)
    argv = {"/usr/bin/unshare", "-p", "--fork", "--mount-proc", "/bin/sh", "-c", "\"$@\"; exit $?", "sh"};
  // Without the prefix, the program path is argv[0] and is run directly. posix_spawn does not
  // search PATH, so it must be a path.
  argv.push_back(programme);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvC, envC;
  for (auto& a : argv) argvC.push_back(a.data());
  argvC.push_back(nullptr);
  for (auto& e : env) envC.push_back(e.data());
  envC.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int tube[2] = {-1, -1};
  if (options.sortieFermee) {
    // O_CLOEXEC keeps these descriptors out of the child; only the dup2 copy on descriptor 1
    // reaches it.
    if (::pipe2(tube, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    ::close(tube[0]);  // the reader is gone before the first line is written
    posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argvC[0], &actions, nullptr, argvC.data(), envC.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end, so that the child holds the only writer of a pipe that has no
  // reader.
  if (tube[1] >= 0) ::close(tube[1]);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));

  int statut = 0;
  // waitpid is retried until it succeeds, for example after being interrupted.
  while (waitpid(pid, &statut, 0) < 0) {
  }
  Resultat resultat;
  if (WIFEXITED(statut)) resultat.statut = WEXITSTATUS(statut);
  if (WIFSIGNALED(statut)) resultat.signal = WTERMSIG(statut);
  // The shell exits with 128 plus the signal number. For example, 141 becomes signal 13 with
  // statut -1.
  if (options.espacePidPrive && resultat.statut > 128) {  // the shell's way of telling a signal
    resultat.signal = resultat.statut - 128;
    resultat.statut = -1;
  }
  // Nothing was captured when standard output was the closed pipe.
  if (!options.sortieFermee) resultat.sortie = kvtest::LireFichier(sortie);
  resultat.erreurs = kvtest::LireFichier(erreurs);
  return resultat;
}

}  // namespace kve2e
