#pragma once
// Starts the stand-in web server (kv-iis) for one test, on a free loopback port, with its
// own configuration and request record in a temporary folder; stops it on destruction.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

// One request as the server recorded it.
struct RequeteRecue {
  long connexion = 0;      // connections are numbered from 1 in the order accepted
  std::string ligne;       // the request line, e.g. "GET /x/include/init.asp HTTP/1.1"
  std::string cookie;      // the Cookie header sent, "" when none
  std::string Chemin() const;  // the request target without its query
};

class ServeurIis {
public:
  // Throws std::runtime_error when the server cannot be started.
  ServeurIis();
  ~ServeurIis();
  ServeurIis(const ServeurIis&) = delete;
  ServeurIis& operator=(const ServeurIis&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT", what KORVELVERIF_WEB_ORIGIN or ReglagesWeb::origine take.
  std::string Origine() const;
  // Replaces the answers (kv-iis configuration lines); the next request sees them.
  void Configurer(const std::string& lignes);
  // Every request received so far, in order.
  std::vector<RequeteRecue> Requetes() const;

private:
  void Arreter() noexcept;

  std::filesystem::path dossier_;
  pid_t pid_ = -1;
  int entree_ = -1;  // the server's standard input: closing it ends the server
  int port_ = 0;
};

}  // namespace kvtest
