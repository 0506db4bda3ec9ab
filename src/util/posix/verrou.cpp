// Folder locks on POSIX: flock on a descriptor of the folder itself, so that no file is
// ever created for them and the kernel drops the lock when the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "util/verrou.hpp"

namespace kv {

VerrouDossier::VerrouDossier(const std::string& dossier, bool attendre) {
  const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int rc;
  do rc = ::flock(fd, LOCK_EX | (attendre ? 0 : LOCK_NB));
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    etat_ = errno == EWOULDBLOCK ? Etat::Occupe : Etat::Impossible;
    ::close(fd);
    return;
  }
  poignee_ = fd;
  etat_ = Etat::Tenu;
}

VerrouDossier::~VerrouDossier() {
  if (poignee_ >= 0) ::close(static_cast<int>(poignee_));  // closing the descriptor releases the lock
}

}  // namespace kv
