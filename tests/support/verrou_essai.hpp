#pragma once
// Another process holding a folder's lock, for as long as this object lives or until it is
// killed.
#include <sys/types.h>

#include <string>

namespace kvtest {

class VerrouDUnAutreProcessus {
public:
  // Returns once the other process holds the lock; throws std::runtime_error when it could not.
  explicit VerrouDUnAutreProcessus(const std::string& dossier);
  ~VerrouDUnAutreProcessus() { Tuer(); }
  VerrouDUnAutreProcessus(const VerrouDUnAutreProcessus&) = delete;
  VerrouDUnAutreProcessus& operator=(const VerrouDUnAutreProcessus&) = delete;

  // Ends the process with SIGKILL, as a crash would, and waits for it.
  void Tuer();

private:
  pid_t pid_ = -1;
};

}  // namespace kvtest
