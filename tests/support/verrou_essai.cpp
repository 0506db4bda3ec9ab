/*
 * Forks a child that takes the folder's lock, reports through a pipe whether it holds it, then
 * sleeps until killed; the parent returns only after reading that one byte.
 */
#include "support/verrou_essai.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "util/verrou.hpp"

namespace kvtest {

VerrouDUnAutreProcessus::VerrouDUnAutreProcessus(const std::string& dossier) {
  int tube[2];
  if (::pipe(tube) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::close(tube[0]);
    kv::VerrouDossier verrou(dossier, false);
    // 'T' only when the lock is held; any other byte makes the parent kill the child and throw.
    const char pris = verrou.etat() == kv::VerrouDossier::Etat::Tenu ? 'T' : 'X';
    (void)!::write(tube[1], &pris, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(tube[1]);
  char pris = 0;
  // A child that dies before writing closes the pipe, so read returns 0 and lu is false.
  const bool lu = ::read(tube[0], &pris, 1) == 1;
  ::close(tube[0]);
  if (!lu || pris != 'T') {
    Tuer();
    throw std::runtime_error("the other process could not take the lock on " + dossier);
  }
}

void VerrouDUnAutreProcessus::Tuer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Reset so a later call, such as the destructor's after an explicit one, does nothing.
  pid_ = -1;
}

}  // namespace kvtest
