// Starting other programs on POSIX: a console command whose output is captured, and a
// program or document opened detached. Command lines are split with the Windows rules and
// handed to posix_spawn as an argument vector: no shell ever sees them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "util/processus.hpp"

extern char** environ;

namespace kv {
namespace {

// The pipe is read in pieces of this size, as the command's output always was.
constexpr std::size_t kTaillePiece = 2400;

bool EstBlanc(char c) { return c == ' ' || c == '\t'; }

// Splits a command line as CommandLineToArgvW does. With `avecProgramme`, the first item
// is the program's name: it ends at the next quote when it starts with one, else at the
// first blank, and a backslash in it is an ordinary character. For the other items,
// 2n backslashes before a quote give n backslashes and the quote opens or closes a quoted
// part; 2n+1 give n backslashes and a literal quote; backslashes elsewhere stay as they
// are; inside a quoted part a doubled quote gives one quote and ends the part.
std::vector<std::string> DecouperLigneCommande(std::string_view s, bool avecProgramme) {
  std::vector<std::string> items;
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (avecProgramme) {
    std::string programme;
    if (i < n && s[i] == '"') {
      ++i;
      while (i < n && s[i] != '"') programme += s[i++];
      if (i < n) ++i;
    } else {
      while (i < n && !EstBlanc(s[i])) programme += s[i++];
    }
    items.push_back(std::move(programme));
  }
  for (;;) {
    while (i < n && EstBlanc(s[i])) ++i;
    if (i >= n) break;
    std::string item;
    int guillemets = 0;  // 1 inside a quoted part
    std::size_t barres = 0;
    while (i < n && (guillemets != 0 || !EstBlanc(s[i]))) {
      const char c = s[i++];
      if (c == '\\') {
        item += c;
        ++barres;
        continue;
      }
      if (c == '"') {
        if (barres % 2 == 0) {
          item.resize(item.size() - barres / 2);
          ++guillemets;
        } else {
          item.resize(item.size() - barres / 2 - 1);
          item += '"';
        }
        barres = 0;
        while (i < n && s[i] == '"') {
          ++i;
          if (++guillemets == 3) {
            item += '"';
            guillemets = 0;
          }
        }
        if (guillemets == 2) guillemets = 0;
        continue;
      }
      item += c;
      barres = 0;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<char*> VecteurArguments(std::vector<std::string>& items) {
  std::vector<char*> argv;
  argv.reserve(items.size() + 1);
  for (std::string& item : items) argv.push_back(item.data());
  argv.push_back(nullptr);
  return argv;
}

// Spawn attributes common to every start: the child begins with no blocked signal and
// with SIGPIPE at its default, whatever this process has set for itself.
class Attributs {
public:
  explicit Attributs(short drapeaux) {
    posix_spawnattr_init(&attr_);
    sigset_t aucun;
    sigemptyset(&aucun);
    sigset_t defaut;
    sigemptyset(&defaut);
    sigaddset(&defaut, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &aucun);
    posix_spawnattr_setsigdefault(&attr_, &defaut);
    posix_spawnattr_setflags(&attr_, static_cast<short>(drapeaux | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }
  ~Attributs() { posix_spawnattr_destroy(&attr_); }
  Attributs(const Attributs&) = delete;
  Attributs& operator=(const Attributs&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

private:
  posix_spawnattr_t attr_;
};

class Actions {
public:
  Actions() { posix_spawn_file_actions_init(&actions_); }
  ~Actions() { posix_spawn_file_actions_destroy(&actions_); }
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

private:
  posix_spawn_file_actions_t actions_;
};

void Fermer(int fd) {
  if (fd >= 0) close(fd);
}

// Reads the command's output while it runs, so that a command writing more than the pipe
// holds is never blocked. Reading ends at the end of the pipe, or, once the command has
// ended, when what it left in the pipe has been read: a process it left behind holding
// the pipe open keeps nobody waiting.
std::string LireSortie(int lecture, pid_t pid) {
  std::string sortie;
  char piece[kTaillePiece];
  bool termine = false;
  // Once the command has ended, the pipe holds at most its capacity of what it wrote.
  long reste = 0;
  for (;;) {
    if (!termine) {
      int statut = 0;
      const pid_t fini = waitpid(pid, &statut, WNOHANG);
      if (fini == pid || (fini < 0 && errno == ECHILD)) {
        termine = true;
        reste = fcntl(lecture, F_GETPIPE_SZ);
        if (reste <= 0) reste = 1 << 20;
      }
    }
    pollfd attente{lecture, POLLIN, 0};
    const int pret = poll(&attente, 1, termine ? 0 : 100);
    if (pret < 0 && errno != EINTR) break;
    if (pret <= 0) {
      if (termine && pret == 0) break;  // ended, and nothing more waiting in the pipe
      continue;
    }
    const ssize_t lus = read(lecture, piece, sizeof piece);
    if (lus == 0) break;  // every writer has closed the pipe
    if (lus < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    sortie.append(piece, static_cast<std::size_t>(lus));
    if (termine && (reste -= lus) <= 0) break;
  }
  if (!termine) {
    int statut = 0;
    while (waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
    }
  }
  return sortie;
}

// Reaps a detached child when it ends, so that none is left as a zombie.
void RecolterPlusTard(pid_t pid) {
  try {
    std::thread([pid] {
      int statut = 0;
      while (waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until this program ends.
  }
}

// Starts a program in a session of its own, with no terminal and the standard streams on
// /dev/null. Returns the error of posix_spawn (0 when started).
int LancerDetache(const std::string& programme, std::vector<std::string> items, bool chercherChemin) {
  Actions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  const Attributs attributs(POSIX_SPAWN_SETSID);
  std::vector<char*> argv = VecteurArguments(items);
  pid_t pid = 0;
  const int erreur = chercherChemin
                         ? posix_spawnp(&pid, programme.c_str(), actions.get(), attributs.get(), argv.data(), environ)
                         : posix_spawn(&pid, programme.c_str(), actions.get(), attributs.get(), argv.data(), environ);
  if (erreur == 0) RecolterPlusTard(pid);
  return erreur;
}

}  // namespace

std::string ExecuteEtCapture(const std::string& ligneCommande) {
  std::vector<std::string> items = DecouperLigneCommande(ligneCommande, true);
  if (items.empty() || items.front().empty()) return {};

  int tube[2];
  if (pipe2(tube, O_CLOEXEC) != 0) return {};
  Actions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), tube[1], 1);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  const Attributs attributs(0);
  std::vector<char*> argv = VecteurArguments(items);
  pid_t pid = 0;
  const int erreur = posix_spawnp(&pid, argv[0], actions.get(), attributs.get(), argv.data(), environ);
  Fermer(tube[1]);
  if (erreur != 0) {
    Fermer(tube[0]);
    return {};
  }
  std::string sortie = LireSortie(tube[0], pid);
  Fermer(tube[0]);
  // The output goes to the log as text: a NUL byte would end it there.
  std::erase(sortie, '\0');
  return sortie;
}

void LancerProgramme(const std::string& fichier, const std::string& parametres, int /*affichage*/) {
  // There is no window to show or hide here: the show command has no meaning.
  struct stat infos {};
  if (fichier.empty() || stat(fichier.c_str(), &infos) != 0) return;  // goes unnoticed
  if (S_ISREG(infos.st_mode) && access(fichier.c_str(), X_OK) == 0) {
    std::vector<std::string> items = DecouperLigneCommande(parametres, false);
    items.insert(items.begin(), fichier);
    // A file marked executable that is not a program is opened as a document.
    if (LancerDetache(fichier, std::move(items), false) != ENOEXEC) return;
  }
  LancerDetache("xdg-open", {"xdg-open", fichier}, true);
}

}  // namespace kv
