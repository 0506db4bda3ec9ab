// kv-iis: the web server that stands in for IIS and the suite's ASP pages on a Linux
// machine. It listens on 127.0.0.1 only and answers every request according to a small
// configuration file, re-read on each request so that a test can change the answers
// while the server runs. Every request is recorded.
//
// Usage:
//   kv-iis [--port N] [--config FILE] [--requetes FILE] [--ecrire-port FILE] [--fin-avec-stdin]
//
//   --port N            port to listen on; 0 (the default) picks a free one. The port in
//                       use is printed on standard output as one line.
//   --config FILE       the answers (format below); absent or missing: the defaults.
//   --requetes FILE     every request is appended to it as one line:
//                       connection number, TAB, request line, TAB, value of its Cookie
//                       header (empty when there is none). Connections are numbered from 1
//                       in the order they are accepted.
//   --ecrire-port FILE  also writes the port to FILE (written whole, then renamed).
//   --fin-avec-stdin    ends the server when its standard input closes (a test that
//                       spawned it and died takes its server along).
//
// Default answers: 200 with the body "ok" for every path ending "/adminiis/admin/login.asp"
// or "/include/init.asp", whatever the application name before it; 404 for any other path.
//
// Configuration file: one answer per line; blank lines and lines starting with "#" are
// ignored.
//   <pattern> <status> [option ...] [corps=<body to the end of the line>]
// <pattern> is "*" (any path) or a path suffix: it applies to every request whose path
// (without its query) ends with it. Where several patterns apply, the longest wins.
// Options:
//   location=URL   adds a Location header
//   cookie=TEXT    adds a Set-Cookie header
//   delai=MS       waits that many milliseconds before answering
//   interim=CODE   sends an interim answer "HTTP/1.1 CODE" first (may be repeated)
//   morceaux       sends the body in chunks (Transfer-Encoding: chunked)
//   fermeture      no length: the body ends when the server closes the connection
//   coupe          cuts the connection after half of the body (the declared length, or
//                  the chunks, left unfinished)
//   bloque         reads the request and never answers (the connection stays open
//                  until the client closes it)
//   reinit         reads the request and resets the connection (TCP RST), answering nothing
//   goutte=MS      sends the body one byte at a time, waiting MS milliseconds before each
//   sansfin        the body never ends: the body text repeated until the client goes
//                  (no length; as fast as the client reads, or one byte per goutte)
// Statuses 1xx, 204 and 304 are sent without a body.
//
// The server writes its answers byte by byte on plain sockets: it must be able to send
// the broken and unusual answers above, which a conforming server library will not.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Reponse {
  int statut = 200;
  std::string location;
  std::string cookie;
  std::string corps = "ok";
  int delaiMs = 0;
  std::vector<int> interims;
  bool morceaux = false;
  bool fermeture = false;
  bool coupe = false;
  bool bloque = false;
  bool reinit = false;
  int goutteMs = 0;
  bool sansFin = false;
};

struct Options {
  int port = 0;
  std::string config;
  std::string requetes;
  std::string ecrirePort;
  bool finAvecStdin = false;
};

std::mutex verrouRequetes;
std::atomic<long> prochaineConnexion{1};

bool FinitPar(std::string_view texte, std::string_view fin) {
  return texte.size() >= fin.size() && texte.substr(texte.size() - fin.size()) == fin;
}

bool EgalSansCasse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto min = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (min(a[i]) != min(b[i])) return false;
  }
  return true;
}

std::optional<int> Entier(const std::string& texte) {
  if (texte.empty()) return std::nullopt;
  char* fin = nullptr;
  errno = 0;
  const long n = std::strtol(texte.c_str(), &fin, 10);
  if (errno != 0 || *fin != '\0' || n < 0 || n > 100000000) return std::nullopt;
  return static_cast<int>(n);
}

// Parses one configuration line; false when it is not an answer line.
bool LireLigne(const std::string& ligne, std::string& motif, Reponse& reponse) {
  std::string avantCorps = ligne;
  if (const std::size_t corps = ligne.find(" corps="); corps != std::string::npos) {
    avantCorps = ligne.substr(0, corps);
    reponse.corps = ligne.substr(corps + 7);
  }
  std::istringstream mots(avantCorps);
  std::string statut;
  if (!(mots >> motif >> statut) || motif.starts_with('#')) return false;
  const auto code = Entier(statut);
  if (!code || *code < 100 || *code > 999) {
    std::cerr << "kv-iis: statut invalide dans « " << ligne << " »\n";
    return false;
  }
  reponse.statut = *code;
  for (std::string option; mots >> option;) {
    const std::size_t egal = option.find('=');
    const std::string cle = option.substr(0, egal);
    const std::string valeur = egal == std::string::npos ? "" : option.substr(egal + 1);
    if (cle == "location") reponse.location = valeur;
    else if (cle == "cookie") reponse.cookie = valeur;
    else if (cle == "delai" && Entier(valeur)) reponse.delaiMs = *Entier(valeur);
    else if (cle == "interim" && Entier(valeur)) reponse.interims.push_back(*Entier(valeur));
    else if (option == "morceaux") reponse.morceaux = true;
    else if (option == "fermeture") reponse.fermeture = true;
    else if (option == "coupe") reponse.coupe = true;
    else if (option == "bloque") reponse.bloque = true;
    else if (option == "reinit") reponse.reinit = true;
    else if (cle == "goutte" && Entier(valeur)) reponse.goutteMs = *Entier(valeur);
    else if (option == "sansfin") reponse.sansFin = true;
    else std::cerr << "kv-iis: option inconnue « " << option << " » ignorée\n";
  }
  return true;
}

// The answer for a path, as the configuration stands now.
Reponse ReponsePour(const std::string& chemin, const std::string& fichierConfig) {
  std::optional<Reponse> choisie;
  std::size_t longueurChoisie = 0;
  if (!fichierConfig.empty()) {
    std::ifstream config(fichierConfig);
    for (std::string ligne; std::getline(config, ligne);) {
      if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
      std::string motif;
      Reponse reponse;
      if (!LireLigne(ligne, motif, reponse)) continue;
      const bool tout = motif == "*";
      if (!tout && !FinitPar(chemin, motif)) continue;
      const std::size_t longueur = tout ? 0 : motif.size();
      if (!choisie || longueur > longueurChoisie) {
        choisie = reponse;
        longueurChoisie = longueur;
      }
    }
  }
  if (choisie) return *choisie;
  Reponse defaut;
  if (!FinitPar(chemin, "/adminiis/admin/login.asp") && !FinitPar(chemin, "/include/init.asp")) {
    defaut.statut = 404;
    defaut.corps = "introuvable";
  }
  return defaut;
}

void Enregistrer(const std::string& fichier, long connexion, const std::string& ligneRequete,
                 const std::string& cookie) {
  if (fichier.empty()) return;
  std::lock_guard verrou(verrouRequetes);
  std::ofstream sortie(fichier, std::ios::app | std::ios::binary);
  sortie << connexion << '\t' << ligneRequete << '\t' << cookie << '\n';
}

bool EnvoyerTout(int sock, std::string_view octets) {
  while (!octets.empty()) {
    const ssize_t n = ::send(sock, octets.data(), octets.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    octets.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string Raison(int statut) {
  switch (statut) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

void Fermer(int sock, bool reinitialiser) {
  if (reinitialiser) {
    const linger sansAttente{1, 0};  // close() then sends RST instead of FIN
    ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &sansAttente, sizeof sansAttente);
  }
  ::close(sock);
}

// Waits until the client closes the connection, reading and dropping what it sends.
void AttendreFinClient(int sock) {
  char tampon[1024];
  for (;;) {
    const ssize_t n = ::recv(sock, tampon, sizeof tampon, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

// Sends the answer; false when the connection must close afterwards.
bool Repondre(int sock, const Reponse& r) {
  std::string tete;
  for (const int code : r.interims) tete += "HTTP/1.1 " + std::to_string(code) + " " + Raison(code) + "\r\n\r\n";
  tete += "HTTP/1.1 " + std::to_string(r.statut) + " " + Raison(r.statut) + "\r\n";
  tete += "Content-Type: text/html\r\n";
  if (!r.location.empty()) tete += "Location: " + r.location + "\r\n";
  if (!r.cookie.empty()) tete += "Set-Cookie: " + r.cookie + "\r\n";
  const bool sansCorps = r.statut < 200 || r.statut == 204 || r.statut == 304;
  if (sansCorps) {
    tete += "\r\n";
    return EnvoyerTout(sock, tete);
  }
  if ((r.goutteMs > 0 || r.sansFin) && !r.corps.empty()) {
    // Byte by byte, or without end: the body's length is declared only when it ends.
    tete += r.sansFin ? "Connection: close\r\n\r\n" : "Content-Length: " + std::to_string(r.corps.size()) + "\r\n\r\n";
    if (!EnvoyerTout(sock, tete)) return false;
    std::string bloc;
    while (bloc.size() < 65536) bloc += r.corps;
    for (std::size_t envoyes = 0; r.sansFin || envoyes < r.corps.size();) {
      if (r.goutteMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(r.goutteMs));
        if (!EnvoyerTout(sock, std::string_view(&r.corps[envoyes % r.corps.size()], 1))) return false;
        ++envoyes;
      } else if (!EnvoyerTout(sock, bloc)) {
        return false;
      }
    }
    return true;
  }
  const std::size_t moitie = r.corps.size() / 2;
  if (r.morceaux) {
    tete += "Transfer-Encoding: chunked\r\n\r\n";
    if (!EnvoyerTout(sock, tete)) return false;
    const std::string_view corps = r.corps;
    const std::size_t aEnvoyer = r.coupe ? moitie : corps.size();
    for (std::size_t debut = 0; debut < aEnvoyer; debut += 3) {
      const std::string_view morceau = corps.substr(debut, std::min<std::size_t>(3, aEnvoyer - debut));
      char taille[32];
      std::snprintf(taille, sizeof taille, "%zx\r\n", morceau.size());
      if (!EnvoyerTout(sock, taille) || !EnvoyerTout(sock, morceau) || !EnvoyerTout(sock, "\r\n")) return false;
    }
    if (r.coupe) return false;
    return EnvoyerTout(sock, "0\r\n\r\n") && !r.fermeture;
  }
  if (r.fermeture) {
    tete += "Connection: close\r\n\r\n";
    EnvoyerTout(sock, tete + (r.coupe ? r.corps.substr(0, moitie) : r.corps));
    return false;
  }
  tete += "Content-Length: " + std::to_string(r.corps.size()) + "\r\n\r\n";
  if (r.coupe) {
    EnvoyerTout(sock, tete + r.corps.substr(0, moitie));
    return false;
  }
  return EnvoyerTout(sock, tete + r.corps);
}

// Reads one request head (up to the blank line); nullopt when the connection ends first.
std::optional<std::string> LireTete(int sock, std::string& tampon) {
  for (;;) {
    if (const std::size_t fin = tampon.find("\r\n\r\n"); fin != std::string::npos) {
      std::string tete = tampon.substr(0, fin);
      tampon.erase(0, fin + 4);
      return tete;
    }
    if (tampon.size() > 65536) return std::nullopt;
    char morceau[4096];
    const ssize_t n = ::recv(sock, morceau, sizeof morceau, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    tampon.append(morceau, static_cast<std::size_t>(n));
  }
}

void ServirConnexion(int sock, long connexion, const Options& options) {
  std::string tampon;
  for (;;) {
    const auto tete = LireTete(sock, tampon);
    if (!tete) break;
    std::istringstream lignes(*tete);
    std::string ligneRequete;
    std::getline(lignes, ligneRequete);
    if (!ligneRequete.empty() && ligneRequete.back() == '\r') ligneRequete.pop_back();
    std::string cookie;
    bool fermerApres = false;
    std::size_t longueurCorps = 0;
    for (std::string entete; std::getline(lignes, entete);) {
      if (!entete.empty() && entete.back() == '\r') entete.pop_back();
      const std::size_t deuxPoints = entete.find(':');
      if (deuxPoints == std::string::npos) continue;
      const std::string_view nom = std::string_view(entete).substr(0, deuxPoints);
      std::string valeur = entete.substr(deuxPoints + 1);
      valeur.erase(0, valeur.find_first_not_of(" \t"));
      if (EgalSansCasse(nom, "cookie")) cookie = valeur;
      else if (EgalSansCasse(nom, "connection") && EgalSansCasse(valeur, "close")) fermerApres = true;
      else if (EgalSansCasse(nom, "content-length")) longueurCorps = static_cast<std::size_t>(Entier(valeur).value_or(0));
    }
    Enregistrer(options.requetes, connexion, ligneRequete, cookie);

    // A request body, if any, is read and dropped.
    while (tampon.size() < longueurCorps) {
      char morceau[4096];
      const ssize_t n = ::recv(sock, morceau, sizeof morceau, 0);
      if (n <= 0) {
        ::close(sock);
        return;
      }
      tampon.append(morceau, static_cast<std::size_t>(n));
    }
    tampon.erase(0, longueurCorps);

    std::istringstream mots(ligneRequete);
    std::string methode, cible;
    mots >> methode >> cible;
    const std::string chemin = cible.substr(0, cible.find('?'));
    const Reponse reponse = ReponsePour(chemin, options.config);

    if (reponse.delaiMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reponse.delaiMs));
    if (reponse.bloque) {
      AttendreFinClient(sock);
      break;
    }
    if (reponse.reinit) {
      Fermer(sock, true);
      return;
    }
    if (!Repondre(sock, reponse) || fermerApres) break;
  }
  Fermer(sock, false);
}

bool LireOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool avecValeur = i + 1 < argc;
    if (arg == "--port" && avecValeur) {
      const auto port = Entier(argv[++i]);
      if (!port || *port > 65535) return false;
      options.port = *port;
    } else if (arg == "--config" && avecValeur) {
      options.config = argv[++i];
    } else if (arg == "--requetes" && avecValeur) {
      options.requetes = argv[++i];
    } else if (arg == "--ecrire-port" && avecValeur) {
      options.ecrirePort = argv[++i];
    } else if (arg == "--fin-avec-stdin") {
      options.finAvecStdin = true;
    } else {
      return false;
    }
  }
  return true;
}

bool EcrirePort(const std::string& fichier, int port) {
  const std::string provisoire = fichier + ".tmp";
  {
    std::ofstream sortie(provisoire, std::ios::trunc);
    sortie << port << '\n';
    if (!sortie.flush()) return false;
  }
  return std::rename(provisoire.c_str(), fichier.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!LireOptions(argc, argv, options)) {
    std::cerr << "usage: kv-iis [--port N] [--config FICHIER] [--requetes FICHIER] "
                 "[--ecrire-port FICHIER] [--fin-avec-stdin]\n";
    return 2;
  }

  const int ecoute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ecoute < 0) {
    std::perror("kv-iis: socket");
    return 1;
  }
  const int oui = 1;
  ::setsockopt(ecoute, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  adresse.sin_port = htons(static_cast<std::uint16_t>(options.port));
  if (::bind(ecoute, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 || ::listen(ecoute, 64) != 0) {
    std::perror("kv-iis: bind/listen");
    return 1;
  }
  socklen_t taille = sizeof adresse;
  ::getsockname(ecoute, reinterpret_cast<sockaddr*>(&adresse), &taille);
  const int port = ntohs(adresse.sin_port);
  if (!options.ecrirePort.empty() && !EcrirePort(options.ecrirePort, port)) {
    std::cerr << "kv-iis: impossible d'écrire " << options.ecrirePort << '\n';
    return 1;
  }
  std::cout << port << std::endl;

  if (options.finAvecStdin) {
    std::thread([] {
      char tampon[256];
      while (::read(STDIN_FILENO, tampon, sizeof tampon) > 0) {
      }
      std::_Exit(0);
    }).detach();
  }

  for (;;) {
    const int sock = ::accept4(ecoute, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {  // out of descriptors for a moment
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::perror("kv-iis: accept");
      return 1;
    }
    const long connexion = prochaineConnexion++;
    std::thread(ServirConnexion, sock, connexion, std::cref(options)).detach();
  }
}
