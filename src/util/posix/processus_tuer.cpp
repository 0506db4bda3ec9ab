// Terminating processes by image name on POSIX, from the entries of /proc.
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "util/processus.hpp"
#include "util/texte.hpp"

namespace kv {
namespace {

// Through syscall(): the C library's wrappers are recent, and some of their headers lack
// C linkage.
int OuvrirPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0U)); }
int SignalerPidfd(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

std::vector<pid_t> ProcessusEnCours() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entree = readdir(proc)) {
    char* fin = nullptr;
    const long pid = std::strtol(entree->d_name, &fin, 10);
    if (pid > 0 && fin != entree->d_name && *fin == '\0') pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return pids;
}

// The name of the process's executable: the file it runs (the short name the kernel keeps
// is cut at 15 characters), else its argv[0] when that file cannot be read (a process of
// another user). Empty for kernel threads and ended processes.
std::string NomExecutable(pid_t pid) {
  const std::string dossier = "/proc/" + std::to_string(pid);
  std::string chemin(4096, '\0');
  const ssize_t longueur = readlink((dossier + "/exe").c_str(), chemin.data(), chemin.size());
  if (longueur > 0 && static_cast<std::size_t>(longueur) < chemin.size()) {
    chemin.resize(static_cast<std::size_t>(longueur));
    // A program whose file was replaced or removed while it runs keeps its name.
    constexpr std::string_view kSupprime = " (deleted)";
    if (chemin.ends_with(kSupprime)) chemin.resize(chemin.size() - kSupprime.size());
    return chemin;
  }
  std::ifstream ligne(dossier + "/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(ligne, argv0, '\0');
  return argv0;
}

}  // namespace

bool TuerProcessus(const std::string& nomImage) {
  const std::string cherche = MajusculesAscii(nomImage);
  const pid_t moi = getpid();
  bool resultat = false;
  for (const pid_t pid : ProcessusEnCours()) {
    if (pid == moi) continue;
    // The descriptor holds on to this very process: should it end and its number be given
    // to another between the reading of its name and the signal, the signal is lost rather
    // than sent to a stranger.
    const int descripteur = OuvrirPidfd(pid);
    if (descripteur < 0 && errno != ENOSYS) continue;  // ended meanwhile
    const std::string nom = NomExecutable(pid);
    if (!nom.empty() &&
        (MajusculesAscii(DernierComposant(nom)) == cherche || MajusculesAscii(nom) == cherche)) {
      const int retour = descripteur >= 0 ? SignalerPidfd(descripteur, SIGKILL)
                                          : kill(pid, SIGKILL);
      resultat = retour == 0;
    }
    if (descripteur >= 0) close(descripteur);
  }
  return resultat;
}

}  // namespace kv
