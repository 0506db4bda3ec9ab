#pragma once
// A lock on a folder that dies with the process holding it: a run that is killed never
// leaves its folder locked. Every holder, in this process or another, is excluded,
// whatever path it reached the folder by (POSIX: flock on the folder itself; Windows: a
// named mutex named after the folder's full path).
#include <string>

namespace kv {

class VerrouDossier {
public:
  enum class Etat {
    Tenu,       // this object holds the lock until it is destroyed
    Occupe,     // another holder has it (only when not waiting)
    Impossible  // the folder cannot be opened (missing, no access): nothing is held
  };

  // Takes the lock, waiting for it when `attendre` is true, giving up at once otherwise.
  VerrouDossier(const std::string& dossier, bool attendre);
  ~VerrouDossier();
  VerrouDossier(const VerrouDossier&) = delete;
  VerrouDossier& operator=(const VerrouDossier&) = delete;

  Etat etat() const { return etat_; }

private:
  Etat etat_ = Etat::Impossible;
  long long poignee_ = -1;  // the folder's descriptor, or the mutex handle
};

}  // namespace kv
