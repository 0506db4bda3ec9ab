// Runs that meet: another run holding the install root, and a reader of the output that
// goes away. Neither may leave an operation half done.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/execution.hpp"
#include "support/base_sqlite.hpp"
#include "support/installation_essai.hpp"
#include "support/serveur_iis.hpp"
#include "support/temporaire.hpp"
#include "support/verrou_essai.hpp"

namespace {

namespace fs = std::filesystem;
using kvtest::Executer;
using kvtest::Resultat;
using Environnement = std::map<std::string, std::optional<std::string>>;

class Simultanee : public ::testing::Test {
protected:
  kvtest::InstallationEssai installation;
  kvtest::ServeurIis iis;
  Environnement env_;
  fs::path sons_ = installation.Racine() / "modules/razevororo/messages/0/sons";

  void SetUp() override {
    for (const auto& [nom, valeur] : installation.Environnement(iis.Origine())) env_[nom] = valeur;
    env_["DISPLAY"] = std::nullopt;
    ASSERT_EQ(Executer({"installer-pilote-odbc"}, env_).statut, 0);
  }
  // A sound library with one record and three files that no record names.
  void BaseDeSonsAvecOrphelins() {
    kvtest::CreerBaseSons(installation.BaseRazevororo(), 1);
    kvtest::EcrireFichier(sons_ / "son1.wav", "RIFF");
    for (const char* nom : {"orphelin1.wav", "orphelin2.wav", "orphelin3.wav"}) kvtest::EcrireFichier(sons_ / nom, "RIFF");
  }
  Resultat Lancer(const std::string& commande, const kvtest::Options& options = {}) {
    return Executer({commande, "--racine", installation.RacineTexte()}, env_, options);
  }
};

// Another process holds the install root: both commands that change an installation are
// refused at once, exit 3, the message on standard error, nothing touched. Once that
// process is gone (killed, here), the next run goes ahead.
TEST_F(Simultanee, UneAutreVerificationEnCours) {
  BaseDeSonsAvecOrphelins();
  kvtest::CreerBasesSaines(installation);
  const auto avant = installation.Contenu();
  kvtest::VerrouDUnAutreProcessus autre(installation.RacineTexte() + "/");

  for (const char* commande : {"nettoyer", "reparer"}) {
    const Resultat r = Lancer(commande);
    EXPECT_EQ(r.statut, 3) << commande;
    EXPECT_EQ(r.erreurs, "Une autre vérification est en cours sur cette installation.\n") << commande;
    EXPECT_EQ(r.sortie.find("Fermeture"), std::string::npos) << r.sortie;
    EXPECT_EQ(r.sortie.find("Suppression"), std::string::npos) << r.sortie;
  }
  EXPECT_EQ(installation.Contenu(), avant);

  autre.Tuer();
  const Resultat apres = Lancer("nettoyer");
  EXPECT_EQ(apres.statut, 1) << apres.erreurs;
  EXPECT_FALSE(fs::exists(sons_ / "orphelin1.wav"));
}

// A standard output whose reader is gone: the clean-up makes every deletion, the run goes
// on to its end and saves its log file.
TEST_F(Simultanee, SortieFermee) {
  BaseDeSonsAvecOrphelins();
  const Resultat nettoyage = Lancer("nettoyer", {.sortieFermee = true});
  EXPECT_EQ(nettoyage.signal, 0);
  EXPECT_EQ(nettoyage.statut, 1) << nettoyage.erreurs;
  for (const char* nom : {"orphelin1.wav", "orphelin2.wav", "orphelin3.wav"}) EXPECT_FALSE(fs::exists(sons_ / nom)) << nom;

  kvtest::CreerBasesSaines(installation);
  const Resultat run = Lancer("reparer", {.sortieFermee = true, .espacePidPrive = true});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.statut, 0) << run.erreurs;
  EXPECT_EQ(std::distance(fs::directory_iterator(installation.Journaux()), {}), 1) << "log file saved";
}

}  // namespace
