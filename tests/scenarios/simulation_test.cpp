// `korvelverif reparer --simuler` from end to end: it says what a run would do and does none
// of it. Every byte under the install root stays as it was (no file added, such as the
// engine's -shm or -wal files), no page is requested, the restart command never runs, the
// running transfer program is not stopped, and the status is the one the run would have.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/execution.hpp"
#include "support/installation_essai.hpp"
#include "support/processus_essai.hpp"
#include "support/sauvegardes_essai.hpp"
#include "support/serveur_iis.hpp"
#include "support/temporaire.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(Simulation, RienNeChangeEtLeStatutEstCeluiDuRun) {
  struct Cas {
    const char* nom;
    std::function<void(InstallationEssai&)> preparer;
    std::vector<std::string> annonces;  // lines the simulation must print, the root's path as {}
    int statut;
  };
  const std::vector<Cas> cas{
      {"saine", [](InstallationEssai&) {}, {"[simulation] la page d'initialisation serait demandée : "}, 0},
      {"endommagée",
       [](InstallationEssai& i) {
         fs::remove(i.BaseServeur());
         CreerBaseEssai(i.BaseServeur(), 120, "serveur");
         EndommagerBase(i.BaseServeur());
         CreerBaseEssai(i.Sauvegardes("zoridorudirud") / "A.mdb", 40, "A");
       },
       {"[simulation] la base serait réparée (compactée)",
        "[simulation] si la réparation échoue, la sauvegarde {}/save/zoridorudirud/A.mdb serait restaurée, la base "
        "endommagée mise de côté dans {}/save/zoridorudirud/"},
       1},
      {"absente, une sauvegarde",
       [](InstallationEssai& i) {
         fs::remove(i.BaseServeur());
         CreerBaseEssai(i.Sauvegardes("zoridorudirud") / "A.mdb", 40, "A");
       },
       {"[simulation] la sauvegarde {}/save/zoridorudirud/A.mdb serait restaurée"},
       1},
      {"absente, sans sauvegarde",
       [](InstallationEssai& i) { fs::remove(i.BaseRazevororo()); },
       {"[simulation] aucune sauvegarde utilisable : la base resterait absente",
        "[simulation] verdict attendu, les pages répondant : Il y a encore des erreurs"},
       2},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    InstallationEssai suite;
    ServeurIis iis;
    CreerBasesSaines(suite);
    c.preparer(suite);
    ProcessusLance transfert({suite.Transfert().string()});
    DossierTemporaire sorties;
    const auto avant = suite.Contenu();

    const Resultat run = Executer({"reparer", "--simuler", "--racine", suite.RacineTexte(), "--rapport",
                                       (sorties / "rapport.json").string()},
                                      suite.Environnement(iis.Origine()));

    EXPECT_EQ(run.statut, c.statut) << run.erreurs;
    for (std::string annonce : c.annonces) {
      for (std::size_t p; (p = annonce.find("{}")) != std::string::npos;) annonce.replace(p, 2, suite.RacineTexte());
      if (annonce.ends_with(": ")) EXPECT_THAT(run.lignes, Contains(HasSubstr(annonce)));
      else EXPECT_THAT(run.lignes, Contains(annonce));
    }
    EXPECT_EQ(suite.Contenu(), avant) << "not a byte changed, no file added under the install root";
    EXPECT_TRUE(iis.Requetes().empty()) << "no page requested";
    EXPECT_FALSE(fs::exists(suite.TraceIisreset())) << "the web server is not restarted";
    EXPECT_TRUE(transfert.EnCours()) << "the suite's programs are not stopped";
    EXPECT_THAT(run.erreurs, Not(HasSubstr("Journal enregistré"))) << "no log file is written";
    const auto rapport = nlohmann::json::parse(LireFichier(sorties / "rapport.json"));
    EXPECT_EQ(rapport["simulation"], true);
    EXPECT_EQ(rapport["code_sortie"], c.statut);
  }
}

}  // namespace
}  // namespace kvtest
