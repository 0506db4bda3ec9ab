// A file's times on POSIX, as local date-times with the zone's standard offset.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>

#include "util/processus.hpp"

namespace kv {
namespace {

struct HeureSysteme {
  int annee, mois, jour, heure, minute, seconde, milliseconde;
};

// A UTC file time as calendar fields, within the range a Windows file time can hold
// (years 1601 to 30827); nothing outside it.
std::optional<HeureSysteme> VersHeureSysteme(const statx_timestamp& t) {
  const std::time_t secondes = static_cast<std::time_t>(t.tv_sec);
  std::tm tm{};
  if (gmtime_r(&secondes, &tm) == nullptr) return std::nullopt;
  const long long annee = tm.tm_year + 1900LL;
  if (annee < 1601 || annee > 30827) return std::nullopt;
  return HeureSysteme{static_cast<int>(annee), tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(t.tv_nsec / 1'000'000)};
}

TDateTime VersDateHeure(const HeureSysteme& h) {
  return EncodeDateHeure(h.annee, h.mois, h.jour, h.heure, h.minute, h.seconde, h.milliseconde);
}

class Descripteur {
public:
  explicit Descripteur(int fd) : fd_(fd) {}
  ~Descripteur() {
    if (fd_ >= 0) close(fd_);
  }
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

}  // namespace

bool DatesFichier(const std::string& fichier, TDateTime& creation, TDateTime& dernierAcces,
                  TDateTime& derniereEcriture, bool& ecritureValide) {
  // Opened for reading as the file of a backup is: O_NONBLOCK so that a named pipe never
  // holds the call waiting for a writer.
  const Descripteur fd(open(fichier.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return false;

  struct statx infos {};
  if (statx(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_ATIME | STATX_MTIME | STATX_BTIME, &infos) != 0) {
    return false;
  }
  if (S_ISDIR(infos.stx_mode)) return false;  // a folder is not a file

  // The zone's standard offset, in days, whatever the season: `timezone` counts seconds
  // west of UTC outside daylight-saving time.
  tzset();
  const double decalage = static_cast<double>(timezone) / 86400.0;

  // Where the file system keeps no birth time, the last write stands in for it.
  const statx_timestamp& naissance = (infos.stx_mask & STATX_BTIME) != 0 ? infos.stx_btime : infos.stx_mtime;
  if (const auto h = VersHeureSysteme(naissance)) creation = VersDateHeure(*h) - decalage;
  if (const auto h = VersHeureSysteme(infos.stx_atime)) dernierAcces = VersDateHeure(*h) - decalage;
  if (const auto h = VersHeureSysteme(infos.stx_mtime)) {
    ecritureValide = h->annee < 10000;
    if (ecritureValide) derniereEcriture = VersDateHeure(*h) - decalage;
  }
  return true;
}

}  // namespace kv
