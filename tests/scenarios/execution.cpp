/*
 * Runs the program built at KV_KORVELVERIF as a child process and collects what it did. The child
 * gets the given arguments after its path, and this process's environment with each named variable
 * replaced or added. Its input comes from /dev/null and its output and error streams go to two
 * pipes. Both pipes are drained together until each reaches end of file or two minutes pass. The
 * child is then reaped and its exit status, output lines and error text are returned.
 */
#include "execution.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/journal.hpp"

extern char** environ;

namespace kvtest {

Execution Korvelverif(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables) {
  std::vector<std::string> environnement;
  // An entry is kept only if its name, the text before its first '=', is not among the variables.
  // With {"LANG": "fr_FR.UTF-8"}, "LANG=C" is dropped here and "LANG=fr_FR.UTF-8" is appended
  // below.
  for (char** v = environ; *v; ++v) {
    const std::string entree = *v;
    if (!variables.contains(entree.substr(0, entree.find('=')))) environnement.push_back(entree);
  }
  for (const auto& [nom, valeur] : variables) environnement.push_back(nom + "=" + valeur);
  std::vector<std::string> argv = {KV_KORVELVERIF};
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  // Builds the null-terminated char* array that posix_spawn expects, pointing into the strings
  // themselves. argv and environnement must stay alive and unchanged until the spawn.
  const auto pointeurs = [](std::vector<std::string>& textes) {
    std::vector<char*> p;
    for (std::string& t : textes) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> args = pointeurs(argv);
  std::vector<char*> envp = pointeurs(environnement);

  int sortie[2], erreur[2];
  // With O_CLOEXEC, only the dup2 copies on descriptors 1 and 2 reach the child. The original pipe
  // ends do not.
  if (::pipe2(sortie, O_CLOEXEC) != 0 || ::pipe2(erreur, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, sortie[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, erreur[1], STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, and it does not search PATH, so
  // args[0] must be a usable path.
  const int echec = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  // The parent drops its write ends before reading. Otherwise its own copies would keep both pipes
  // open and end of file would never come.
  posix_spawn_file_actions_destroy(&actions);
  ::close(sortie[1]);
  ::close(erreur[1]);
  if (echec != 0) {
    ::close(sortie[0]);
    ::close(erreur[0]);
    throw std::runtime_error("cannot start " + argv.front());
  }

  // Both streams are read to their end: a program it leaves running (the transfer program)
  // must not hold them open.
  std::string texte[2];
  // A descriptor set to -1 marks a finished stream, and poll ignores negative descriptors.
  pollfd flux[2] = {{sortie[0], POLLIN, 0}, {erreur[0], POLLIN, 0}};
  const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (flux[0].fd >= 0 || flux[1].fd >= 0) {
    // Past the deadline the child is killed. waitpid below then reports a signal death, so statut
    // becomes -1.
    if (std::chrono::steady_clock::now() > limite) {
      ADD_FAILURE() << "korvelverif did not end within two minutes";
      ::kill(pid, SIGKILL);
      break;
    }
    // The one-second poll timeout makes the deadline get checked even when the child is silent. A
    // failed poll is simply retried.
    if (::poll(flux, 2, 1000) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (flux[i].fd < 0 || !(flux[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char tampon[4096];
      const ssize_t n = ::read(flux[i].fd, tampon, sizeof tampon);
      // End of file (0) or an error other than EINTR closes and retires the stream. EINTR leaves
      // it for the next poll.
      if (n > 0) {
        texte[i].append(tampon, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(flux[i].fd);
        flux[i].fd = -1;
      }
    }
  }
  // Only streams still open after the timeout break reach this close.
  for (const pollfd& f : flux)
    if (f.fd >= 0) ::close(f.fd);

  int etat = 0;
  while (::waitpid(pid, &etat, 0) < 0 && errno == EINTR) {
  }
  Execution execution;
  execution.statut = WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
  execution.erreurs = texte[1];
  // One final newline is removed before splitting, so "a\nb\n" is split as "a\nb". Empty output
  // leaves lignes empty.
  if (!texte[0].empty()) {
    if (texte[0].back() == '\n') texte[0].pop_back();
    execution.lignes = kv::LignesDe(texte[0]);
  }
  return execution;
}

}  // namespace kvtest
