// The whole test-and-repair run of the Windows program under Wine, on a suite whose three
// databases are sound: every probe goes through ADO down to the files (see chaine_odbc_test),
// so the run repairs nothing, restores nothing and ends with the good verdict. The suite's web
// server is a loopback server of the test that answers every page "ok".
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <thread>

#include "outils_odbc_wine.hpp"
#include "outils_windows.hpp"
#include "util/win32/texte_large.hpp"

namespace {

using kv::plateforme::Large;

// Answers every request "200 ok" until destroyed.
class ServeurOk {
public:
  ServeurOk() {
    WSADATA donnees;
    WSAStartup(MAKEWORD(2, 2), &donnees);
    ecoute_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int taille = sizeof adresse;
    if (ecoute_ == INVALID_SOCKET || bind(ecoute_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 ||
        listen(ecoute_, 8) != 0 || getsockname(ecoute_, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0)
      return;
    port_ = ntohs(adresse.sin_port);
    fil_ = std::thread([this] {
      for (;;) {
        const SOCKET client = accept(ecoute_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        // The request ends with an empty line; GET requests carry no body.
        std::string requete;
        char tampon[1024];
        while (requete.find("\r\n\r\n") == std::string::npos) {
          const int n = recv(client, tampon, sizeof tampon, 0);
          if (n <= 0) break;
          requete.append(tampon, static_cast<std::size_t>(n));
        }
        const char reponse[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        send(client, reponse, sizeof reponse - 1, 0);
        shutdown(client, SD_SEND);
        closesocket(client);
      }
    });
  }
  ~ServeurOk() {
    closesocket(ecoute_);  // ends the accept loop
    if (fil_.joinable()) fil_.join();
    WSACleanup();
  }
  int Port() const { return port_; }

private:
  SOCKET ecoute_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread fil_;
};

class ReparerWine : public kvwin::FournisseurOdbcWine {};

TEST_F(ReparerWine, SoundSuiteEndsWellWithNoRepairNorRestore) {
  const std::string racine = d_ / "vorizavivur";
  for (const char* dossier : {"", "\\data", "\\log", "\\bin", "\\modules", "\\modules\\razevororo", "\\modules\\razevororo\\messages",
                              "\\modules\\tavik", "\\modules\\tavik\\data", "\\save", "\\save\\zoridorudirud",
                              "\\save\\razevororo", "\\save\\tavik"})
    ASSERT_TRUE(CreateDirectoryW(Large(racine + dossier).c_str(), nullptr)) << dossier;
  for (const char* base : {"\\data\\zoridorudirud.mdb", "\\modules\\razevororo\\messages\\messages.mdb", "\\modules\\tavik\\data\\tavik.mdb"})
    CopierSaine(racine + base);
  ServeurOk serveur;
  ASSERT_NE(serveur.Port(), 0);

  const std::string fichier = d_ / "sortie.txt";
  SetEnvironmentVariableW(L"KORVELVERIF_WEB_ORIGIN", Large("http://127.0.0.1:" + std::to_string(serveur.Port())).c_str());
  const int statut = kvwin::Executer("\"" + kvwin::CheminWindows(KV_KORVELVERIF) + "\" reparer --racine \"" + racine + "\"",
                                     fichier, 300);
  SetEnvironmentVariableW(L"KORVELVERIF_WEB_ORIGIN", nullptr);
  const std::string sortie = kvwin::LireFichier(fichier);

  EXPECT_EQ(statut, 0) << sortie;
  EXPECT_NE(sortie.find("Toutes les bases de donn"), std::string::npos) << sortie;
  EXPECT_EQ(sortie.find("Il y a encore des erreurs"), std::string::npos) << sortie;
  EXPECT_EQ(sortie.find("corrompu"), std::string::npos) << "no repair: " << sortie;
  EXPECT_EQ(sortie.find("Deplace"), std::string::npos) << "no restore: " << sortie;
  for (const char* base : {"\\data\\zoridorudirud.mdb", "\\modules\\razevororo\\messages\\messages.mdb", "\\modules\\tavik\\data\\tavik.mdb"})
    EXPECT_EQ(kvwin::LireFichier(racine + base), kvwin::LireFichier(kSaine)) << base;
}

}  // namespace
