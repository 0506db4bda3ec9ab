// The command line, through the real binary: help and version, usage errors, errors that
// end an operation, and the window refused cleanly where there is no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/execution.hpp"
#include "support/base_sqlite.hpp"
#include "support/installation_essai.hpp"
#include "support/temporaire.hpp"

namespace {

using kvtest::Executer;
using kvtest::Resultat;
using Environnement = std::map<std::string, std::optional<std::string>>;

// Every run gets a registry stand-in of its own and no display, unless the test says else.
class LigneDeCommande : public ::testing::Test {
protected:
  kvtest::DossierTemporaire dossier_;
  Environnement env_{{"KORVELVERIF_REGISTRY", (dossier_ / "registry.reg").string()},
                     {"DISPLAY", std::nullopt},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"QT_QPA_PLATFORM", std::nullopt}};

  void Registre(const std::string& ligneValeur) {
    kvtest::EcrireFichier(dossier_ / "registry.reg",
                          "Windows Registry Editor Version 5.00\r\n\r\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Systemes\\zoridorudirud]\r\n" +
                              ligneValeur + "\r\n");
  }
  Resultat Lancer(const std::vector<std::string>& arguments) { return Executer(arguments, env_); }
};

std::string PremiereLigne(const std::string& texte) { return texte.substr(0, texte.find('\n')); }

TEST_F(LigneDeCommande, AideEtVersion) {
  const Resultat aide = Lancer({"--help"});
  EXPECT_EQ(aide.statut, 0);
  EXPECT_TRUE(aide.erreurs.empty());
  for (const char* mot : {"Usage", "verifier", "nettoyer", "reparer", "installer-pilote-odbc", "--racine"})
    EXPECT_NE(aide.sortie.find(mot), std::string::npos) << mot;

  const Resultat version = Lancer({"--version"});
  EXPECT_EQ(version.statut, 0);
  EXPECT_EQ(version.sortie, "korvelverif " KV_VERSION "\n");
}

// Bad usage: one line saying what is wrong, then the usage, all on standard error; exit 3.
TEST_F(LigneDeCommande, MauvaisUsage) {
  const std::vector<std::vector<std::string>> cas{
      {"verfier"},
      {"verifier", "--bidule"},
      {"verifier", "--racine"},
      {"verifier", "en-trop"},
      {"verifier", "--racine", "/a", "--racine", "/b"},
      {"--racine", "/a"},
      {"installer-pilote-odbc", "--racine", "/a"},
      {"-x"},
      {"reparer", "--rapport"},
      {"reparer", "--rapport="},
      {"verifier", "--rapport", "a.json", "--rapport", "b.json"},
      {"--sonde"},
      {"installer-pilote-odbc", "--rapport", "a.json"},
      {"reparer", "--sonde", "--rapport", "-"},
  };
  for (const auto& arguments : cas) {
    std::string nom;
    for (const auto& a : arguments) nom += a + " ";
    const Resultat r = Lancer(arguments);
    EXPECT_EQ(r.signal, 0) << nom;
    EXPECT_EQ(r.statut, 3) << nom;
    EXPECT_TRUE(r.sortie.empty()) << nom;
    EXPECT_EQ(PremiereLigne(r.erreurs).rfind("korvelverif : ", 0), 0u) << nom << r.erreurs;
    const std::string suite = r.erreurs.substr(r.erreurs.find('\n') + 1);
    EXPECT_EQ(suite.rfind("Usage : korvelverif", 0), 0u) << nom << r.erreurs;
  }
}

// The install root read from the registry: a value of the wrong type ends the command with
// the registry's message on standard error, as the window's box would show it.
TEST_F(LigneDeCommande, RacineDeTypeIncorrect) {
  Registre(R"("path"=dword:00000001)");
  for (const char* commande : {"verifier", "nettoyer", "reparer"}) {
    const Resultat r = Lancer({commande});
    EXPECT_EQ(r.statut, 3) << commande;
    EXPECT_EQ(r.erreurs, "Type de données incorrect pour 'path'\n") << commande;
  }
}

// An empty install root (no registry value, or --racine "") is refused before anything is
// touched: one error line with the message rule applied, exit 3. When the registry gave
// nothing, a second line says how to give the root.
TEST_F(LigneDeCommande, RacineVideRefusee) {
  const std::vector<std::vector<std::string>> cas{
      {"verifier"}, {"nettoyer"}, {"reparer"}, {"verifier", "--racine", ""}, {"reparer", "--racine="}};
  for (const auto& arguments : cas) {
    const Resultat r = Lancer(arguments);
    EXPECT_EQ(r.statut, 3) << arguments[0];
    EXPECT_EQ(PremiereLigne(r.erreurs), "Le chemin d'installation est vide.") << arguments[0];
    const std::string suite = r.erreurs.substr(r.erreurs.find('\n') + 1);
    if (arguments.size() == 1) {
      EXPECT_NE(suite.find("--racine"), std::string::npos) << suite;
      EXPECT_NE(suite.find("KORVELVERIF_REGISTRY"), std::string::npos) << suite;
    } else {
      EXPECT_EQ(suite, "") << arguments[1];
    }
  }
}

// With no driver registered in the ODBC folder, the sound check's error points to the
// command that registers it.
TEST_F(LigneDeCommande, SansPiloteLErreurNommeLaCommande) {
  kvtest::InstallationEssai installation;
  for (const auto& [nom, valeur] : installation.Environnement("")) env_[nom] = valeur;
  kvtest::CreerBaseSons(installation.BaseRazevororo(), 1);
  const Resultat r = Lancer({"verifier"});
  EXPECT_EQ(r.statut, 3);
  EXPECT_NE(r.erreurs.find("korvelverif installer-pilote-odbc"), std::string::npos) << r.erreurs;
}

// The sound-library commands: 0 when nothing is reported, 1 when something is; the log
// lines on standard output; the root from the registry when --racine is not given.
TEST_F(LigneDeCommande, BaseDeSonsCodesDeSortie) {
  kvtest::InstallationEssai installation;
  for (const auto& [nom, valeur] : installation.Environnement("")) env_[nom] = valeur;
  ASSERT_EQ(Lancer({"installer-pilote-odbc"}).statut, 0);
  kvtest::CreerBaseSons(installation.BaseRazevororo(), 2);
  const auto sons = installation.Racine() / "modules/razevororo/messages/0/sons";
  kvtest::EcrireFichier(sons / "son1.wav", "RIFF");
  kvtest::EcrireFichier(sons / "son2.wav", "RIFF");

  const Resultat sain = Lancer({"verifier"});
  EXPECT_EQ(sain.statut, 0) << sain.erreurs;
  EXPECT_NE(sain.sortie.find("Cette vérification liste que les problèmes\n"), std::string::npos) << sain.sortie;

  kvtest::EcrireFichier(sons / "orphelin.wav", "RIFF");
  const Resultat constat = Lancer({"verifier", "--racine", installation.RacineTexte()});
  EXPECT_EQ(constat.statut, 1) << constat.erreurs;
  EXPECT_NE(constat.sortie.find("orphelin.wav"), std::string::npos) << constat.sortie;
  EXPECT_TRUE(std::filesystem::exists(sons / "orphelin.wav"));  // report only

  const Resultat nettoyage = Lancer({"nettoyer"});
  EXPECT_EQ(nettoyage.statut, 1) << nettoyage.erreurs;
  EXPECT_FALSE(std::filesystem::exists(sons / "orphelin.wav"));
  EXPECT_EQ(Lancer({"nettoyer"}).statut, 0);
}

// Without a command the window opens; with no display to open it on, the program says so
// and exits 3 instead of being aborted by the window library.
TEST_F(LigneDeCommande, FenetreSansAffichage) {
  const Resultat sansDisplay = Lancer({});
  EXPECT_EQ(sansDisplay.signal, 0);
  EXPECT_EQ(sansDisplay.statut, 3);
  EXPECT_NE(sansDisplay.erreurs.find("affichage"), std::string::npos) << sansDisplay.erreurs;

  env_["DISPLAY"] = ":9876";  // no X server there
  const Resultat injoignable = Lancer({});
  EXPECT_EQ(injoignable.signal, 0);
  EXPECT_EQ(injoignable.statut, 3);
  EXPECT_NE(injoignable.erreurs.find(":9876"), std::string::npos) << injoignable.erreurs;
}

// The commands never start the window library: forced onto an X server that does not
// exist, with plugin loading traced, a command runs to its own end.
TEST_F(LigneDeCommande, CommandeSansBibliothequeGraphique) {
  env_["DISPLAY"] = ":9876";
  env_["QT_QPA_PLATFORM"] = "xcb";
  env_["QT_DEBUG_PLUGINS"] = "1";
  const Resultat r = Lancer({"verifier", "--racine", ""});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.statut, 3);
  EXPECT_EQ(r.erreurs.find("qt."), std::string::npos) << r.erreurs;
  EXPECT_EQ(r.erreurs.find("Factory"), std::string::npos) << r.erreurs;
  EXPECT_EQ(r.erreurs.find("xcb"), std::string::npos) << r.erreurs;
}

// The command line loads neither the window library nor libcurl to start: a command that
// makes no page request never loads them.
TEST_F(LigneDeCommande, DemarrageSansBibliothequesLourdes) {
  env_["LD_DEBUG"] = "files";
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--version"}, {"--help"}, {"verifier", "--racine="}}) {
    const Resultat r = Lancer(arguments);
    EXPECT_NE(r.erreurs.find("libsqlite3"), std::string::npos) << r.erreurs;  // the trace is there
    for (const char* bibliotheque : {"libQt6", "libxcb", "libcurl"})
      EXPECT_EQ(r.erreurs.find(bibliotheque), std::string::npos) << arguments[0] << " " << bibliotheque;
  }
}

// The window is a program of its own, looked for beside the command line or in its
// library folder: without it, asking for the window says what is missing.
TEST_F(LigneDeCommande, ProgrammeDeLaFenetreAbsent) {
  std::filesystem::copy_file(KV_KORVELVERIF, dossier_ / "korvelverif");
  const Resultat r = kvtest::ExecuterProgramme((dossier_ / "korvelverif").string(), {}, env_);
  EXPECT_EQ(r.statut, 3);
  EXPECT_NE(PremiereLigne(r.erreurs).find("korvelverif-fenetre"), std::string::npos) << r.erreurs;
}

// How many write() calls the program made on its standard output, which is a terminal or a
// file, traced by strace.
int EcrituresSurLaSortie(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env,
                         bool terminal, const std::filesystem::path& dossier) {
  const std::string trace = (dossier / "trace").string();
  std::vector<std::string> argv{"strace", "-f", "-qq", "-e", "trace=write", "-e", "signal=none", "-o", trace,
                                "--",     KV_KORVELVERIF};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envTexte;
  for (const auto& [nom, valeur] : env) envTexte.push_back(nom + "=" + valeur);
  std::vector<char*> argvC, envC;
  for (auto& a : argv) argvC.push_back(a.data());
  argvC.push_back(nullptr);
  for (auto& e : envTexte) envC.push_back(e.data());
  envC.push_back(nullptr);

  int maitre = -1, esclave = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (terminal) {
    EXPECT_EQ(openpty(&maitre, &esclave, nullptr, nullptr, nullptr), 0);
    posix_spawn_file_actions_adddup2(&actions, esclave, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, (dossier / "sortie").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  EXPECT_EQ(posix_spawnp(&pid, "strace", &actions, nullptr, argvC.data(), envC.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  if (terminal) {
    close(esclave);
    char tampon[4096];
    pollfd attente{maitre, POLLIN, 0};
    while (poll(&attente, 1, -1) > 0 && read(maitre, tampon, sizeof tampon) > 0) {
    }  // drained until the last writer has gone
    close(maitre);
  }
  int statut = 0;
  waitpid(pid, &statut, 0);

  std::ifstream lecture(trace);
  const std::regex ecriture(R"(^(\d+ +)?write\(1,)");
  int n = 0;
  for (std::string ligne; std::getline(lecture, ligne);) n += std::regex_search(ligne, ecriture);
  return n;
}

// Output is written line by line to a terminal, where someone watches it, and in blocks
// into a file: a long report costs a few writes, not one per line.
TEST_F(LigneDeCommande, SortieParLigneSurUnTerminalParBlocsAilleurs) {
  if (system("strace -qq -e trace=none true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace indisponible ici";
  kvtest::InstallationEssai installation;
  std::map<std::string, std::string> env{{"PATH", getenv("PATH")}};
  for (const auto& [nom, valeur] : installation.Environnement("")) env[nom] = valeur;
  for (const auto& [nom, valeur] : env) env_[nom] = valeur;
  ASSERT_EQ(Lancer({"installer-pilote-odbc"}).statut, 0);
  kvtest::CreerBaseSons(installation.BaseRazevororo(), 0);
  const auto sons = installation.Racine() / "modules/razevororo/messages/0/sons";
  constexpr int kOrphelins = 200;
  for (int i = 0; i < kOrphelins; ++i) kvtest::EcrireFichier(sons / ("orphelin" + std::to_string(i) + ".wav"), "");

  const Resultat r = Lancer({"verifier"});
  ASSERT_EQ(r.statut, 1) << r.erreurs;
  const auto lignes = std::count(r.sortie.begin(), r.sortie.end(), '\n');
  ASSERT_GT(lignes, kOrphelins);

  EXPECT_EQ(EcrituresSurLaSortie({"verifier"}, env, /*terminal=*/true, dossier_.Chemin()), lignes);
  EXPECT_LE(EcrituresSurLaSortie({"verifier"}, env, /*terminal=*/false, dossier_.Chemin()), 2);
}

}  // namespace
