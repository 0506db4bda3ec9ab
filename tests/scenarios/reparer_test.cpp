// The test-and-repair run from end to end: `korvelverif reparer` against an installation,
// a web server and a system folder of the test's own. Each test checks the exact log lines
// and what the run left on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/base_sqlite.hpp"
#include "support/execution.hpp"
#include "support/installation_essai.hpp"
#include "support/processus_essai.hpp"
#include "support/sauvegardes_essai.hpp"
#include "support/serveur_iis.hpp"
#include "support/temporaire.hpp"
#include "util/windows1252.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
using Lignes = std::vector<std::string>;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

Lignes operator+(Lignes a, const Lignes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What every run writes before the web-server check: the restart command's output (the
// stand-in's, CR LF line ends and the empty first and last lines included) and the stop.
const Lignes kDebut = {"Test des bases de données",
                       "Fermeture des programmes en cours. Veuillez patienter...",
                       "",
                       "Tentative d'arrêt...",
                       "Arrêt des services Internet réussi",
                       "Tentative de démarrage...",
                       "Redémarrage des services Internet réussi",
                       "",
                       "Programmes fermés"};
const Lignes kIisOk = {"IIS fonctionne correctement"};
const Lignes kConnexionOk = {"Test de la connexion", "ok"};
// A repair that works sets the original aside first.
Lignes Reparation(const fs::path& base, const fs::path& miseDeCote) {
  return {"La base est corrompu réparation en cours", "Deplace " + base.string() + " vers " + miseDeCote.string()};
}
const Lignes kReparationEchouee = {"La base est corrompu réparation en cours", "Réparation échoué"};
const Lignes kToutOk = {"-------", "Toutes les bases de données sont ok", "-------"};
const Lignes kErreurs = {"-------", "Il y a encore des erreurs", "-------"};

Lignes Section(const fs::path& base) { return {"-------", base.string()}; }
Lignes Initialisation(const std::string& url) { return {"Initialisation de la base de donnée", url}; }
Lignes Deplace(const fs::path& source, const fs::path& destination) {
  return {"Deplace " + source.string() + " vers " + destination.string()};
}

// One test's world: its installation, its web server, the run's environment.
class Reparer : public ::testing::Test {
protected:
  InstallationEssai installation;
  ServeurIis iis;

  std::string Url(const std::string& page) const { return iis.Origine() + "/vorizavivur" + page; }
  std::string UrlServeur() const { return Url("/include/init.asp"); }
  std::string UrlRazevororo() const { return Url("/modules/razevororo/include/init.asp"); }
  std::string UrlTavik() const { return Url("/modules/tavik/include/init.asp"); }

  Resultat Lancer(const std::string& racine) {
    return Executer({"reparer", "--racine", racine}, installation.Environnement(iis.Origine()));
  }
  Resultat Lancer() { return Lancer(installation.RacineTexte()); }

  // The sections of the two databases that stay healthy.
  Lignes SectionsSaines(bool tavikPresente = true) const {
    Lignes lignes = Section(installation.BaseRazevororo()) + kConnexionOk + Initialisation(UrlRazevororo()) + Lignes{"ok"};
    lignes = lignes + Section(installation.BaseTavik());
    return tavikPresente ? lignes + kConnexionOk + Initialisation(UrlTavik()) + Lignes{"ok"}
                         : lignes + Lignes{"fichier absent"};
  }

  int Requetes(const std::string& url) const {
    const std::string chemin = url.substr(iis.Origine().size());
    const auto requetes = iis.Requetes();
    return static_cast<int>(std::count_if(requetes.begin(), requetes.end(),
                                          [&](const auto& r) { return r.Chemin() == chemin; }));
  }

  std::vector<fs::path> Journaux() const {
    std::vector<fs::path> fichiers;
    for (const auto& entree : fs::directory_iterator(installation.Journaux())) fichiers.push_back(entree.path());
    return fichiers;
  }

  bool TransfertRelance() const {
    return AttendreQue([&] { return !installation.ProgrammesLances().empty(); }, std::chrono::seconds(10));
  }
};

// The web server does not answer the login page: nothing is examined, nothing is saved,
// and the transfer program, stopped by the run, stays stopped.
TEST_F(Reparer, ServeurWebEnPanneArreteTout) {
  struct Cas {
    const char* nom;
    const char* configuration;  // "" for a server that is not listening at all
  };
  for (const Cas& cas : {Cas{"erreur 500", "/adminiis/admin/login.asp 500\n"},
                         Cas{"redirection", "/adminiis/admin/login.asp 302 location=/adminiis/admin/ok.asp\n"},
                         Cas{"rien n'écoute", ""}}) {
    SCOPED_TRACE(cas.nom);
    InstallationEssai suite;
    CreerBasesSaines(suite);
    EcrireFichierIllisible(suite.BaseServeur());
    std::string origine;
    std::unique_ptr<ServeurIis> serveur = std::make_unique<ServeurIis>();
    if (*cas.configuration) {
      serveur->Configurer(cas.configuration);
      origine = serveur->Origine();
    } else {
      origine = serveur->Origine();
      serveur.reset();  // its port now refuses connections
    }
    ProcessusLance transfert({suite.Transfert().string()});
    const auto avant = suite.Contenu();

    const Resultat run = Executer({"reparer", "--racine", suite.RacineTexte()}, suite.Environnement(origine));

    EXPECT_EQ(run.statut, 2) << run.erreurs;
    EXPECT_THAT(run.lignes, ElementsAreArray(kDebut + Lignes{"Problème avec IIS. Les tests ne peuvent pas se poursuivre"}));
    EXPECT_EQ(suite.Contenu(), avant) << "no database, save folder or log file may change";
    EXPECT_EQ(LireFichier(suite.TraceIisreset()), "iisreset\n");
    int signal = 0;
    EXPECT_TRUE(transfert.AttendreFin(signal)) << "the running transfer program is stopped";
    EXPECT_FALSE(AttendreQue([&] { return !suite.ProgrammesLances().empty(); }, std::chrono::milliseconds(500)))
        << "the transfer program must not be started again";
    if (serveur) {
      EXPECT_EQ(serveur->Requetes().size(), 1u);
    }
  }
}

// A healthy suite: every database answers at once, the verdict is good, the transfer
// program runs again and the log is saved, Windows-1252 with CR LF, exactly as printed.
TEST_F(Reparer, SuiteSaine) {
  CreerBasesSaines(installation);

  const Resultat run = Lancer();

  EXPECT_EQ(run.statut, 0) << run.erreurs;
  const Lignes attendu = kDebut + kIisOk + Section(installation.BaseServeur()) + kConnexionOk +
                         Initialisation(UrlServeur()) + Lignes{"ok"} + SectionsSaines() + kToutOk;
  EXPECT_THAT(run.lignes, ElementsAreArray(attendu));

  const auto journaux = Journaux();
  ASSERT_EQ(journaux.size(), 1u);
  // Standard error says where the log went, and holds nothing else.
  EXPECT_EQ(run.erreurs, "Journal enregistré : " + journaux[0].string() + "\n");
  EXPECT_TRUE(std::regex_match(journaux[0].filename().string(),
                               std::regex(R"(KorvelVerif \d{4} \d\d \d\d \d\d \d\d \d\d\.txt)")));
  std::string contenu;
  for (const std::string& ligne : attendu) contenu += kv::Utf8VersWindows1252(ligne) + "\r\n";
  EXPECT_EQ(LireFichier(journaux[0]), contenu);

  EXPECT_TRUE(TransfertRelance());
  // Each initialisation page: once in its procedure, once more for the verdict.
  for (const std::string& url : {UrlServeur(), UrlRazevororo(), UrlTavik()}) EXPECT_EQ(Requetes(url), 2) << url;
}

// A database whose probe fails but whose rows a compaction can salvage is repaired in place;
// the run ends "ok", and its status says that something was changed on the way.
TEST_F(Reparer, BaseEndommageeReparee) {
  CreerBasesSaines(installation);
  fs::remove(installation.BaseServeur());
  CreerBaseEssai(installation.BaseServeur(), 120, "serveur");
  EndommagerBase(installation.BaseServeur());
  const std::string endommagee = LireFichier(installation.BaseServeur());
  const fs::path save = installation.Sauvegardes("zoridorudirud");
  const fs::path miseDeCote = save / ("zhs1_" + Aujourdhui("%Y_%m_%d_") + "zoridorudirud.mdb");

  const Resultat run = Lancer();

  EXPECT_EQ(run.statut, 1) << run.erreurs;
  EXPECT_THAT(run.lignes, ElementsAreArray(kDebut + kIisOk + Section(installation.BaseServeur()) +
                                           Lignes{"Test de la connexion"} + Reparation(installation.BaseServeur(), miseDeCote) +
                                           Lignes{"Base de donnée réparé"} + Initialisation(UrlServeur()) +
                                           Lignes{"ok"} + SectionsSaines() + kToutOk));
  const int lignes = LignesBaseEssai(installation.BaseServeur());
  EXPECT_GT(lignes, 0);
  EXPECT_LT(lignes, 120) << "the rows of the damaged page are lost, the others kept";
  EXPECT_FALSE(fs::exists(installation.BaseServeur().string() + "1"));
  const auto restes = ContenuDossier(save);
  ASSERT_EQ(restes.size(), 1u);
  EXPECT_TRUE(restes.at(miseDeCote.filename().string()) == endommagee) << "the damaged original is kept";
}

// A database that no compaction brings back is set aside and replaced by the newest usable
// backup; failed backups and earlier set-aside files are left where they are. The verdict is
// "ok", but a rollback is no quiet night: the status is 1.
TEST_F(Reparer, BaseIrreparableRestauree) {
  CreerBasesSaines(installation);
  EcrireFichierIllisible(installation.BaseServeur());
  const fs::path save = installation.Sauvegardes("zoridorudirud");
  CreerBaseEssai(save / "A.mdb", 40, "A");
  CreerBaseEssai(save / "B.mdb", 60, "B");
  EcrireFichierIllisible(save / "copie.mdb");
  CreerBaseEssai(save / "zhs1_2024_02_10_zoridorudirud.mdb", 5, "ancienne");
  const std::string endommagee = LireFichier(installation.BaseServeur());
  const std::string sauvegarde = LireFichier(save / "A.mdb");
  const fs::path miseDeCote = save / ("zhs1_" + Aujourdhui("%Y_%m_%d_") + "zoridorudirud.mdb");
  const std::string jour = Aujourdhui("%Y%m%d");

  const Resultat run = Lancer();

  EXPECT_EQ(run.statut, 1) << run.erreurs;
  // Same creation day: the folder's order (A before B) decides.
  EXPECT_THAT(run.lignes,
              ElementsAreArray(kDebut + kIisOk + Section(installation.BaseServeur()) + Lignes{"Test de la connexion"} +
                               kReparationEchouee +
                               Lignes{"Liste des sauvegardes", "A.mdb:" + jour, "B.mdb:" + jour, "copie.mdb hs:20010101"} +
                               Deplace(installation.BaseServeur(), miseDeCote) + Deplace(save / "A.mdb", installation.BaseServeur()) +
                               Initialisation(UrlServeur()) + Lignes{"ok"} + SectionsSaines() + kToutOk));
  EXPECT_EQ(LireFichier(installation.BaseServeur()), sauvegarde);
  const auto restes = ContenuDossier(save);
  EXPECT_EQ(restes.size(), 4u);
  EXPECT_FALSE(restes.contains("A.mdb"));
  EXPECT_EQ(restes.at(miseDeCote.filename().string()), endommagee);
  EXPECT_TRUE(restes.contains("B.mdb") && restes.contains("copie.mdb") &&
              restes.contains("zhs1_2024_02_10_zoridorudirud.mdb"));
}

// A table whose first page is overwritten, all of its 400 rows still in the pages below: the
// recovery finds the rows but cannot put them back in their table, so the repair fails
// instead of leaving an empty table. The newest backup is restored, and the damaged
// original, from which SQLite's recovery can still take every row, is kept.
TEST_F(Reparer, TableVideeNestPasUneReparation) {
  CreerBasesSaines(installation);
  fs::remove(installation.BaseServeur());
  CreerBaseEssai(installation.BaseServeur(), 400, "serveur");
  kvtest::AbimerPage(installation.BaseServeur(),
                     std::stoi(kvtest::LireSql(installation.BaseServeur(), "SELECT rootpage FROM sqlite_schema WHERE name = 't'")[0]));
  const fs::path save = installation.Sauvegardes("zoridorudirud");
  CreerBaseEssai(save / "A.mdb", 40, "A");
  const std::string endommagee = LireFichier(installation.BaseServeur());
  const std::string sauvegarde = LireFichier(save / "A.mdb");
  const fs::path miseDeCote = save / ("zhs1_" + Aujourdhui("%Y_%m_%d_") + "zoridorudirud.mdb");

  const Resultat run = Lancer();

  EXPECT_EQ(run.statut, 1) << run.erreurs;
  EXPECT_THAT(run.lignes,
              ElementsAreArray(kDebut + kIisOk + Section(installation.BaseServeur()) + Lignes{"Test de la connexion"} +
                               kReparationEchouee + Lignes{"Liste des sauvegardes", "A.mdb:" + Aujourdhui("%Y%m%d")} +
                               Deplace(installation.BaseServeur(), miseDeCote) + Deplace(save / "A.mdb", installation.BaseServeur()) +
                               Initialisation(UrlServeur()) + Lignes{"ok"} + SectionsSaines() + kToutOk));
  EXPECT_EQ(LireFichier(installation.BaseServeur()), sauvegarde);
  EXPECT_EQ(LireFichier(miseDeCote), endommagee);
}

// The database opens but its initialisation page fails, before and after the compaction:
// it is replaced by its newest backup, and the page failing still makes the verdict bad.
TEST_F(Reparer, PageEnEchecApresBonneSonde) {
  CreerBasesSaines(installation);
  const fs::path save = installation.Sauvegardes("zoridorudirud");
  CreerBaseEssai(save / "A.mdb", 40, "A");
  iis.Configurer("/vorizavivur/include/init.asp 500\n");
  const fs::path original = save / ("zhs1_" + Aujourdhui("%Y_%m_%d_") + "zoridorudirud.mdb");
  const fs::path miseDeCote = save / ("zhs2_" + Aujourdhui("%Y_%m_%d_") + "zoridorudirud.mdb");
  const std::string avant = LireFichier(installation.BaseServeur());

  const Resultat run = Lancer();

  EXPECT_EQ(run.statut, 2) << run.erreurs;
  EXPECT_THAT(run.lignes,
              ElementsAreArray(kDebut + kIisOk + Section(installation.BaseServeur()) + kConnexionOk +
                               Initialisation(UrlServeur()) + Reparation(installation.BaseServeur(), original) +
                               Lignes{"Liste des sauvegardes", "A.mdb:" + Aujourdhui("%Y%m%d")} +
                               Deplace(installation.BaseServeur(), miseDeCote) + Deplace(save / "A.mdb", installation.BaseServeur()) +
                               SectionsSaines() + kErreurs));
  EXPECT_EQ(LignesBaseEssai(installation.BaseServeur()), 40);
  EXPECT_TRUE(LireFichier(original) == avant) << "the database as it was before the compaction";
  EXPECT_EQ(LignesBaseEssai(miseDeCote), 30) << "the compacted database, set aside whole";
  EXPECT_EQ(Requetes(UrlServeur()), 3);
  // The verdict stops at the first database that fails.
  EXPECT_EQ(Requetes(UrlRazevororo()), 1);
  EXPECT_TRUE(TransfertRelance());
  EXPECT_EQ(Journaux().size(), 1u);
}

// Restored in the connection phase, the backup's page fails too: it is set aside in turn
// (numbered zhs2_) and the next newest backup takes its place.
TEST_F(Reparer, BaseRestaureeDontLaPageEchoue) {
  CreerBasesSaines(installation);
  EcrireFichierIllisible(installation.BaseServeur());
  const fs::path save = installation.Sauvegardes("zoridorudirud");
  CreerBaseEssai(save / "A.mdb", 40, "A");
  CreerBaseEssai(save / "B.mdb", 60, "B");
  iis.Configurer("/vorizavivur/include/init.asp 500\n");
  const std::string jour = Aujourdhui("%Y%m%d");
  const fs::path miseDeCote1 = save / ("zhs1_" + Aujourdhui("%Y_%m_%d_") + "zoridorudirud.mdb");
  const fs::path miseDeCote2 = save / ("zhs2_" + Aujourdhui("%Y_%m_%d_") + "zoridorudirud.mdb");
  const fs::path miseDeCote3 = save / ("zhs3_" + Aujourdhui("%Y_%m_%d_") + "zoridorudirud.mdb");

  const Resultat run = Lancer();

  EXPECT_EQ(run.statut, 2) << run.erreurs;
  EXPECT_THAT(run.lignes,
              ElementsAreArray(kDebut + kIisOk + Section(installation.BaseServeur()) + Lignes{"Test de la connexion"} +
                               kReparationEchouee + Lignes{"Liste des sauvegardes", "A.mdb:" + jour, "B.mdb:" + jour} +
                               Deplace(installation.BaseServeur(), miseDeCote1) + Deplace(save / "A.mdb", installation.BaseServeur()) +
                               Initialisation(UrlServeur()) + Reparation(installation.BaseServeur(), miseDeCote2) +
                               Lignes{"Liste des sauvegardes", "B.mdb:" + jour} +
                               Deplace(installation.BaseServeur(), miseDeCote3) + Deplace(save / "B.mdb", installation.BaseServeur()) +
                               SectionsSaines() + kErreurs));
  EXPECT_EQ(LignesBaseEssai(installation.BaseServeur()), 60);
  EXPECT_EQ(LignesBaseEssai(miseDeCote1), -1) << "the unreadable file, set aside as it was";
  EXPECT_EQ(LignesBaseEssai(miseDeCote2), 40) << "the restored backup, kept before its compaction";
  EXPECT_EQ(LignesBaseEssai(miseDeCote3), 40);
  EXPECT_EQ(ContenuDossier(save).size(), 3u);
}

// An absent tavik database is only reported: no restore, even with a backup at hand, and
// the verdict stays good.
TEST_F(Reparer, TavikAbsente) {
  CreerBasesSaines(installation);
  fs::remove(installation.BaseTavik());
  CreerBaseEssai(installation.Sauvegardes("tavik") / "tavik.mdb", 10, "sauvegarde");

  const Resultat run = Lancer();

  EXPECT_EQ(run.statut, 0) << run.erreurs;
  EXPECT_THAT(run.lignes, ElementsAreArray(kDebut + kIisOk + Section(installation.BaseServeur()) + kConnexionOk +
                                           Initialisation(UrlServeur()) + Lignes{"ok"} + SectionsSaines(false) + kToutOk));
  EXPECT_FALSE(fs::exists(installation.BaseTavik()));
  EXPECT_EQ(ContenuDossier(installation.Sauvegardes("tavik")).size(), 1u);
  EXPECT_EQ(Requetes(UrlTavik()), 0);
}

// The server database absent and nothing to restore: the suite cannot work, and the verdict
// says so (an absent tavik database alone would not).
TEST_F(Reparer, BaseServeurAbsenteSansSauvegarde) {
  CreerBasesSaines(installation);
  fs::remove(installation.BaseServeur());

  const Resultat run = Lancer();

  EXPECT_EQ(run.statut, 2) << run.erreurs;
  EXPECT_THAT(run.lignes,
              ElementsAreArray(kDebut + kIisOk + Section(installation.BaseServeur()) +
                               Lignes{"fichier absent",
                                      "Sans ce fichier le programme ne peut fonctionné. Restauration d'une sauvegarde",
                                      "Liste des sauvegardes", "Pas de sauvegarde"} +
                               SectionsSaines() + kErreurs));
  EXPECT_FALSE(fs::exists(installation.BaseServeur()));
  EXPECT_EQ(Requetes(UrlServeur()), 0);
  EXPECT_EQ(Journaux().size(), 1u);
}

// The install root typed with or without its final separator gives the same paths, the same
// web application and the same pages.
TEST_F(Reparer, RacineAvecOuSansSeparateurFinal) {
  CreerBasesSaines(installation);

  const Resultat sans = Lancer(installation.RacineTexte());
  const auto requetesSans = iis.Requetes();
  const Resultat avec = Lancer(installation.RacineTexte() + "/");
  const auto requetes = iis.Requetes();

  EXPECT_EQ(sans.statut, 0) << sans.erreurs;
  EXPECT_EQ(avec.statut, 0) << avec.erreurs;
  EXPECT_EQ(avec.lignes, sans.lignes);
  EXPECT_THAT(sans.lignes, ::testing::Contains(installation.BaseServeur().string()));
  ASSERT_EQ(requetes.size(), 2 * requetesSans.size());
  for (std::size_t i = 0; i < requetesSans.size(); ++i)
    EXPECT_EQ(requetes[requetesSans.size() + i].Chemin(), requetesSans[i].Chemin());
}

// Without the "log" folder the log cannot be saved: the run says so as its error, after
// everything else, the start of the transfer program included, has happened.
TEST_F(Reparer, DossierJournauxAbsent) {
  CreerBasesSaines(installation);
  fs::remove_all(installation.Journaux());

  const Resultat run = Lancer();

  EXPECT_EQ(run.statut, 3);
  EXPECT_THAT(run.lignes, ElementsAreArray(kDebut + kIisOk + Section(installation.BaseServeur()) + kConnexionOk +
                                           Initialisation(UrlServeur()) + Lignes{"ok"} + SectionsSaines() + kToutOk));
  const std::string dossier = installation.Journaux().string() + "/";
  EXPECT_TRUE(std::regex_match(
      run.erreurs, std::regex("Impossible de créer le fichier \"" + std::regex_replace(dossier, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                              R"(KorvelVerif \d{4} \d\d \d\d \d\d \d\d \d\d\.txt"\. .+\n)")))
      << run.erreurs;
  EXPECT_TRUE(TransfertRelance());
  EXPECT_FALSE(fs::exists(installation.Journaux()));
}

// The command line speaks the user's language, as the window does: the system's reason for
// the failure comes in French under a French locale.
TEST_F(Reparer, RaisonDansLaLangueDeLUtilisateur) {
  if (!std::setlocale(LC_MESSAGES, "fr_FR.UTF-8")) GTEST_SKIP() << "locale fr_FR.UTF-8 absente (scripts/setup.sh)";
  std::setlocale(LC_MESSAGES, "C");
  CreerBasesSaines(installation);
  fs::remove_all(installation.Journaux());
  auto variables = installation.Environnement(iis.Origine());
  variables["LANG"] = variables["LC_ALL"] = "fr_FR.UTF-8";
  variables["LANGUAGE"] = "";
  const Resultat run = Executer({"reparer", "--racine", installation.RacineTexte()}, variables);
  EXPECT_EQ(run.statut, 3);
  EXPECT_NE(run.erreurs.find(". Aucun fichier ou dossier de ce type"), std::string::npos) << run.erreurs;
}

}  // namespace
}  // namespace kvtest
