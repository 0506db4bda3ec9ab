/*
 * Runs the kv-iis program for a test and exchanges data with it through files in a private
 * temporary folder: config.txt holds its answers and requetes.txt the requests it recorded. The
 * constructor starts the server on port 0, reads the chosen port from its first output line and
 * keeps the write end of its standard input. Arreter kills and reaps the server, closes that pipe
 * and deletes the folder. It runs both at destruction and when startup fails.
 */
#include "support/serveur_iis.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace kvtest {

namespace {

std::filesystem::path DossierTemporaire() {
  std::string modele = (std::filesystem::temp_directory_path() / "kv-iis-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the string's own writable buffer is passed.
  if (!::mkdtemp(modele.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return modele;
}

// Reads the first line the server prints (its port), waiting at most 10 seconds.
std::string PremiereLigne(int descripteur) {
  std::string texte;
  for (;;) {
    // The 10-second wait is applied before each one-byte read, not to the whole line.
    pollfd attente{descripteur, POLLIN, 0};
    if (::poll(&attente, 1, 10000) <= 0) throw std::runtime_error("kv-iis n'a pas donné son port");
    char c;
    const ssize_t n = ::read(descripteur, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the server closed its output before printing a whole line.
    if (n <= 0) throw std::runtime_error("kv-iis s'est arrêté au démarrage");
    if (c == '\n') return texte;
    texte += c;
  }
}

}  // namespace

std::string RequeteRecue::Chemin() const {
  // For "GET /a/b.asp?x=1 HTTP/1.1", the target between the first two spaces is "/a/b.asp?x=1" and
  // the result is "/a/b.asp". A line without a space gives an empty string.
  const std::size_t debut = ligne.find(' ');
  if (debut == std::string::npos) return {};
  const std::size_t fin = ligne.find(' ', debut + 1);
  const std::string cible = ligne.substr(debut + 1, fin == std::string::npos ? std::string::npos : fin - debut - 1);
  return cible.substr(0, cible.find('?'));
}

ServeurIis::ServeurIis() : dossier_(DossierTemporaire()) {
  const std::string programme = std::string(KV_STANDIN_DIR) + "/kv-iis";
  const std::string config = (dossier_ / "config.txt").string();
  const std::string requetes = (dossier_ / "requetes.txt").string();
  // An empty configuration exists before the server starts, since the server is given its path.
  std::ofstream(config).flush();

  int entree[2];
  int sortie[2];
  // With O_CLOEXEC, the pipe ends reach the server only where dup2 installs them as its standard
  // input and output. Its standard input therefore reaches end of file once entree_ is closed.
  if (::pipe2(entree, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (::pipe2(sortie, O_CLOEXEC) != 0) {
    ::close(entree[0]);
    ::close(entree[1]);
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, entree[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sortie[1], STDOUT_FILENO);
  std::vector<std::string> arguments = {programme, "--port", "0", "--config", config,
                                        "--requetes", requetes, "--fin-avec-stdin"};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int erreur = ::posix_spawn(&pid_, programme.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(entree[0]);
  ::close(sortie[1]);
  entree_ = entree[1];
  try {
    if (erreur != 0) throw std::system_error(erreur, std::generic_category(), "posix_spawn " + programme);
    // std::stoi throws on a line that is not a number, and the catch then stops the server and
    // removes the folder.
    port_ = std::stoi(PremiereLigne(sortie[0]));
  } catch (...) {
    ::close(sortie[0]);
    Arreter();
    throw;
  }
  ::close(sortie[0]);
}

ServeurIis::~ServeurIis() { Arreter(); }

void ServeurIis::Arreter() noexcept {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int etat = 0;
    // waitpid is retried when a signal interrupts it, so the killed child is always reaped before
    // pid_ is cleared.
    while (::waitpid(pid_, &etat, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (entree_ >= 0) {
    ::close(entree_);
    entree_ = -1;
  }
  std::error_code ignore;
  std::filesystem::remove_all(dossier_, ignore);
}

std::string ServeurIis::Origine() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ServeurIis::Configurer(const std::string& lignes) {
  // Written aside, then renamed: a request arriving meanwhile reads the old answers or
  // the new ones, never half of them.
  const auto provisoire = dossier_ / "config.tmp";
  {
    std::ofstream sortie(provisoire, std::ios::trunc | std::ios::binary);
    sortie << lignes;
    if (!sortie.flush()) throw std::runtime_error("écriture de la configuration de kv-iis");
  }
  // The temporary file lies in the same folder as config.txt, so the rename replaces it in one
  // step.
  std::filesystem::rename(provisoire, dossier_ / "config.txt");
}

std::vector<RequeteRecue> ServeurIis::Requetes() const {
  std::vector<RequeteRecue> requetes;
  std::ifstream entree(dossier_ / "requetes.txt", std::ios::binary);
  for (std::string ligne; std::getline(entree, ligne);) {
    std::istringstream champs(ligne);
    RequeteRecue requete;
    std::string numero;
    // Each record line holds the connection number, a tab, the request line, a tab and the cookie.
    // std::atol gives 0 when the number is missing or is not numeric.
    std::getline(champs, numero, '\t');
    std::getline(champs, requete.ligne, '\t');
    std::getline(champs, requete.cookie);
    requete.connexion = std::atol(numero.c_str());
    requetes.push_back(requete);
  }
  return requetes;
}

}  // namespace kvtest
