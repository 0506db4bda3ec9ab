/*
 * Starts a program with a prepared environment and both output streams on pipes. It reads the two
 * pipes together until each is closed or two minutes have passed, then reaps the process and turns
 * its wait status into an exit status or a signal. The map overload only converts to the
 * optional-valued form. When a private PID namespace is asked for and the test runs as root, the
 * program is wrapped in unshare and a shell, and the shell's exit codes above 128 are turned back
 * into signals.
 */
#include "support/execution.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/journal.hpp"

extern char** environ;

namespace kvtest {

Resultat ExecuterProgramme(const std::string& programme, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environnement, const Options& options) {
  return ExecuterProgramme(programme, arguments, Variables(environnement.begin(), environnement.end()), options);
}

Resultat ExecuterProgramme(const std::string& programme, const std::vector<std::string>& arguments,
                           const Variables& environnement, const Options& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entree = *e;
    // A name in the map drops the inherited variable whether it is replaced or removed. Example:
    // inherited A=0 and C=3 with {A:"1", B:nullopt} give C=3 then A=1, with B absent.
    if (!environnement.contains(entree.substr(0, entree.find('=')))) env.push_back(entree);
  }
  for (const auto& [nom, valeur] : environnement)
    if (valeur) env.push_back(nom + "=" + *valeur);

  std::vector<std::string> argv;
  // The program runs under a shell there: the first process of a namespace ignores the
  // signals it has no handler for, SIGPIPE included, which would hide its death by one.
  if (options.espacePidPrive && ::geteuid() == 0)
    argv = {"/usr/bin/unshare", "-p", "--fork", "--mount-proc", "/bin/sh", "-c", "\"$@\"; exit $?", "sh"};
  argv.push_back(programme);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto pointeurs = [](std::vector<std::string>& textes) {
    std::vector<char*> p;
    for (std::string& t : textes) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> argvC = pointeurs(argv);
  std::vector<char*> envC = pointeurs(env);

  int sortie[2], erreur[2];
  // Close-on-exec keeps the original pipe descriptors out of the child, which only gets the copies
  // put on descriptors 1 and 2.
  if (::pipe2(sortie, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(erreur, O_CLOEXEC) != 0) {
    ::close(sortie[0]);
    ::close(sortie[1]);
    throw std::runtime_error("pipe");
  }
  if (options.sortieFermee) {  // the reader is gone before the first line is written
    ::close(sortie[0]);
    sortie[0] = -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, sortie[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, erreur[1], STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argvC[0] must be a path to the program.
  const int echec = ::posix_spawn(&pid, argvC[0], &actions, nullptr, argvC.data(), envC.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(sortie[1]);
  ::close(erreur[1]);
  if (echec != 0) {
    if (sortie[0] >= 0) ::close(sortie[0]);
    ::close(erreur[0]);
    throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(echec));
  }

  std::string texte[2];
  pollfd flux[2] = {{sortie[0], POLLIN, 0}, {erreur[0], POLLIN, 0}};
  const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (flux[0].fd >= 0 || flux[1].fd >= 0) {
    if (std::chrono::steady_clock::now() > limite) {
      ADD_FAILURE() << programme << " did not end within two minutes";
      ::kill(pid, SIGKILL);
      break;
    }
    // The one-second timeout lets the deadline be checked even while nothing is printed. poll
    // skips a negative descriptor.
    if (::poll(flux, 2, 1000) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (flux[i].fd < 0 || !(flux[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char tampon[4096];
      // Zero bytes, or an error other than an interruption, closes that stream. The loop ends only
      // when every process holding a write end has closed it.
      const ssize_t n = ::read(flux[i].fd, tampon, sizeof tampon);
      if (n > 0) {
        texte[i].append(tampon, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(flux[i].fd);
        flux[i].fd = -1;
      }
    }
  }
  for (const pollfd& f : flux)
    if (f.fd >= 0) ::close(f.fd);

  int etat = 0;
  while (::waitpid(pid, &etat, 0) < 0 && errno == EINTR) {
  }
  Resultat resultat;
  if (WIFEXITED(etat)) resultat.statut = WEXITSTATUS(etat);
  if (WIFSIGNALED(etat)) resultat.signal = WTERMSIG(etat);
  // Example: a death by SIGPIPE reaches here as status 141, giving signal 13 and status -1.
  if (options.espacePidPrive && resultat.statut > 128) {  // the shell's way of telling a signal
    resultat.signal = resultat.statut - 128;
    resultat.statut = -1;
  }
  resultat.sortie = texte[0];
  resultat.erreurs = texte[1];
  // Empty output leaves lignes empty. Only one final newline is dropped before splitting.
  if (!texte[0].empty()) {
    if (texte[0].back() == '\n') texte[0].pop_back();
    resultat.lignes = kv::LignesDe(texte[0]);
  }
  return resultat;
}

}  // namespace kvtest
