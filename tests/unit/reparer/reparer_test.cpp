// The test-and-repair run through Verification, with a clock and a log of the test's own:
// the verdict, the log files, the progress it reports and a stop asked between two steps.
// The databases, the web server and the restart command are the stand-ins. Like the real
// run, these stop every process named iexplore.exe, gardix.exe, zolt.exe, tavik.exe or
// vezavuridavivoz.exe; the process tests give their programs names of their own, and the
// end-to-end scenarios, which watch the transfer program, run alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/journal.hpp"
#include "app/journal_fichier.hpp"
#include "app/verification.hpp"
#include "support/base_sqlite.hpp"
#include "support/installation_essai.hpp"
#include "support/sauvegardes_essai.hpp"
#include "support/serveur_iis.hpp"
#include "support/temporaire.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
using kv::Verification;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A log that also records the progress reports among its lines ("[k/n] label"), and can
// run something when a given step is announced.
class JournalEssai : public kv::JournalMemoire {
public:
  std::vector<std::string> evenements;
  std::function<void(int etape)> surEtape;

  void AjouteLigne(const std::string& texte) override {
    kv::JournalMemoire::AjouteLigne(texte);
    for (const std::string& ligne : kv::LignesDe(texte)) evenements.push_back(ligne);
  }
  void Progression(int etape, int total, const std::string& libelle) override {
    evenements.push_back("[" + std::to_string(etape) + "/" + std::to_string(total) + "] " + libelle);
    if (surEtape) surEtape(etape);
  }
};

class Run : public ::testing::Test {
protected:
  InstallationEssai installation;
  ServeurIis iis;
  TempsEssai temps;
  VariableTemporaire systeme{"KORVELVERIF_SYSTEM_DIR", installation.Systeme().string()};

  Verification::Services Services() {
    Verification::Services services;
    services.temps = &temps;
    services.web.origine = iis.Origine();
    return services;
  }

  std::vector<fs::path> Journaux() const { return JournauxDe(installation); }

  static std::vector<fs::path> JournauxDe(const InstallationEssai& suite) {
    std::vector<fs::path> fichiers;
    for (const auto& entree : fs::directory_iterator(suite.Journaux())) fichiers.push_back(entree.path());
    std::sort(fichiers.begin(), fichiers.end());
    return fichiers;
  }
};

std::string Contenu(const std::vector<std::string>& lignes) { return kv::ContenuFichierJournal(lignes); }

// The server and razevororo databases are needed by the suite: absent at the end of the
// run (nothing to restore), the verdict is not "ok". An absent tavik database is.
TEST_F(Run, VerdictSelonLaBaseAbsente) {
  struct Cas {
    const char* absente;
    Verification::Verdict verdict;
    const char* ligne;
  };
  for (const Cas& cas : {Cas{"", Verification::Verdict::Ok, "Toutes les bases de données sont ok"},
                         Cas{"zoridorudirud", Verification::Verdict::Erreurs, "Il y a encore des erreurs"},
                         Cas{"razevororo", Verification::Verdict::Erreurs, "Il y a encore des erreurs"},
                         Cas{"tavik", Verification::Verdict::Ok, "Toutes les bases de données sont ok"}}) {
    SCOPED_TRACE(cas.absente);
    InstallationEssai suite;
    VariableTemporaire variable{"KORVELVERIF_SYSTEM_DIR", suite.Systeme().string()};
    CreerBasesSaines(suite);
    const std::string absente = cas.absente;
    if (absente == "zoridorudirud") fs::remove(suite.BaseServeur());
    if (absente == "razevororo") fs::remove(suite.BaseRazevororo());
    if (absente == "tavik") fs::remove(suite.BaseTavik());
    JournalEssai journal;
    Verification verification(journal, Services());

    EXPECT_EQ(verification.cmdTesterBdeClick(suite.RacineTexte()), cas.verdict);

    const auto lignes = journal.Lignes();
    ASSERT_GE(lignes.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(lignes.end() - 3, lignes.end()), ElementsAre("-------", cas.ligne, "-------"));
  }
}

// A healthy database that another program holds locked for the whole run is neither
// repaired nor replaced by an older backup: one line says why, the other databases are
// checked, and the verdict does not call everything ok.
TEST_F(Run, BaseVerrouilleeNiRepareeNiRemplacee) {
  CreerBasesSaines(installation);
  CreerBaseEssai(installation.Sauvegardes("razevororo") / "ancienne.mdb", 5, "ancienne");
  JournalEssai journal;
  Verification verification(journal, Services());

  Verification::Verdict verdict;
  {
    VerrouEcriture autreProgramme(installation.BaseRazevororo());
    verdict = verification.cmdTesterBdeClick(installation.RacineTexte());
  }

  EXPECT_EQ(verdict, Verification::Verdict::Erreurs);
  const auto lignes = journal.Lignes();
  EXPECT_EQ(std::count(lignes.begin(), lignes.end(), "Base de données utilisée par un autre programme : ni réparée ni remplacée"), 1);
  for (const std::string& ligne : lignes) {
    EXPECT_EQ(ligne.rfind("Deplace ", 0), std::string::npos) << ligne;
    EXPECT_NE(ligne, "La base est corrompu réparation en cours");
  }
  EXPECT_EQ(std::count(lignes.begin(), lignes.end(), installation.BaseTavik().string()), 1) << "the run goes on";
  EXPECT_EQ(LignesBaseEssai(installation.BaseRazevororo()), 20);
  EXPECT_TRUE(fs::exists(installation.Sauvegardes("razevororo") / "ancienne.mdb"));
  EXPECT_THAT(std::vector<std::string>(lignes.end() - 2, lignes.end()), ElementsAre("Il y a encore des erreurs", "-------"));
}

// Two runs within the same second never share a log file: the second is numbered, and
// each file holds its own window's log.
TEST_F(Run, DeuxRunsDansLaMemeSecondeDeuxFichiers) {
  CreerBasesSaines(installation);
  JournalEssai premier, second;
  Verification fenetre1(premier, Services());
  Verification fenetre2(second, Services());
  second.AjouteLigne("seconde fenêtre");

  fenetre1.cmdTesterBdeClick(installation.RacineTexte());
  fenetre2.cmdTesterBdeClick(installation.RacineTexte());

  const auto journaux = Journaux();
  ASSERT_EQ(journaux.size(), 2u);
  EXPECT_EQ(journaux[0].filename(), "KorvelVerif 2024 03 05 10 00 00 (2).txt");
  EXPECT_EQ(LireFichier(journaux[0]), Contenu(second.Lignes()));
  EXPECT_EQ(journaux[1].filename(), "KorvelVerif 2024 03 05 10 00 00.txt");
  EXPECT_EQ(LireFichier(journaux[1]), Contenu(premier.Lignes()));
}

// While another run holds the install root, a run is refused before it touches anything:
// no restart, no program stopped, no log file.
TEST_F(Run, UnSecondRunSurLaMemeRacineEstRefuse) {
  CreerBasesSaines(installation);
  const auto avant = installation.Contenu();
  const auto autreRun = Verification::VerrouillerRacine(installation.RacineTexte());
  JournalEssai journal;
  Verification verification(journal, Services());
  for (const auto mode : {0, 1}) {
    try {
      if (mode == 0) verification.cmdTesterBdeClick(installation.RacineTexte() + "/");
      else verification.cmdVerifBdeClick(installation.RacineTexte(), Verification::Mode::Nettoyage);
      ADD_FAILURE() << "run accepted, mode " << mode;
    } catch (const kv::Erreur& e) {
      EXPECT_STREQ(e.what(), "Une autre vérification est en cours sur cette installation.");
    }
  }
  EXPECT_THAT(journal.Lignes(), ElementsAre("Test des bases de données"));
  EXPECT_EQ(installation.Contenu(), avant);
}

// The log is never cleared: the file of a later run holds the earlier runs' lines too.
TEST_F(Run, LeJournalDUnSecondRunContientLesDeux) {
  CreerBasesSaines(installation);
  JournalEssai journal;
  Verification verification(journal, Services());

  verification.cmdTesterBdeClick(installation.RacineTexte());
  const auto premierRun = journal.Lignes();
  temps.maintenant.seconde = 1;
  verification.cmdTesterBdeClick(installation.RacineTexte());
  const auto deuxRuns = journal.Lignes();

  ASSERT_EQ(deuxRuns.size(), 2 * premierRun.size());
  const auto journaux = Journaux();
  ASSERT_EQ(journaux.size(), 2u);
  EXPECT_EQ(journaux[0].filename(), "KorvelVerif 2024 03 05 10 00 00.txt");
  EXPECT_EQ(LireFichier(journaux[0]), Contenu(premierRun));
  EXPECT_EQ(journaux[1].filename(), "KorvelVerif 2024 03 05 10 00 01.txt");
  EXPECT_EQ(LireFichier(journaux[1]), Contenu(deuxRuns));
}

// Progress goes step by step, each announced before the lines of its work: the restart,
// the stop, the web-server check, one step per database ahead of its section, the
// verdict, the transfer program, the log file.
TEST_F(Run, ProgressionAnnonceChaqueEtapeAvantSesLignes) {
  CreerBasesSaines(installation);
  JournalEssai journal;
  Verification verification(journal, Services());

  verification.cmdTesterBdeClick(installation.RacineTexte());

  std::vector<std::string> etapes;
  int precedente = 0;
  for (std::size_t i = 0; i < journal.evenements.size(); ++i) {
    const std::string& e = journal.evenements[i];
    if (e.rfind("[", 0) != 0) continue;
    etapes.push_back(e);
    EXPECT_EQ(std::stoi(e.substr(1)), precedente + 1) << e;
    precedente = std::stoi(e.substr(1));
    EXPECT_NE(e.find("/9]"), std::string::npos) << e;
    if (e.find("] Base ") != std::string::npos) {
      ASSERT_LT(i + 2, journal.evenements.size());
      EXPECT_EQ(journal.evenements[i + 1], "-------") << e;
      EXPECT_NE(journal.evenements[i + 2].find(e.substr(e.find("] Base ") + 7)), std::string::npos)
          << "the section that follows is the database's own: " << journal.evenements[i + 2];
    }
  }
  ASSERT_EQ(etapes.size(), 9u);
  EXPECT_EQ(etapes[3], "[4/9] Base zoridorudirud");
  EXPECT_EQ(etapes[4], "[5/9] Base razevororo");
  EXPECT_EQ(etapes[5], "[6/9] Base tavik");
  // Nothing is logged after the last step begins but the log file is written.
  EXPECT_EQ(journal.evenements.back(), etapes.back());
}

// A stop asked while a step runs ends the run before the next one: what follows is neither
// done nor logged, and no log file is written. A database in the middle of its procedure is
// left between its connection test and its page. A stop during the web-server check gives
// the request up: the check is neither judged nor logged.
TEST_F(Run, ArretDemandeEntreDeuxEtapes) {
  struct Cas {
    int etape;                  // the step during which the stop is asked
    std::string derniereLigne;  // the last line logged
    int lignesServeur;          // lines of the server database's section written
  };
  for (const Cas& cas : {Cas{1, "", 0}, Cas{2, "Programmes fermés", 0}, Cas{3, "Programmes fermés", 0},
                         Cas{4, "ok", 2}, Cas{5, "ok", 9}}) {
    SCOPED_TRACE(cas.etape);
    InstallationEssai suite;
    VariableTemporaire variable{"KORVELVERIF_SYSTEM_DIR", suite.Systeme().string()};
    CreerBasesSaines(suite);
    const auto avant = suite.Contenu();
    JournalEssai journal;
    Verification verification(journal, Services());
    journal.surEtape = [&](int etape) {
      if (etape == cas.etape) verification.DemanderArret();
    };

    EXPECT_THROW(verification.cmdTesterBdeClick(suite.RacineTexte()), kv::Interruption);

    const auto lignes = journal.Lignes();
    ASSERT_FALSE(lignes.empty());
    EXPECT_EQ(lignes.back(), cas.derniereLigne);
    const auto section = std::find(lignes.begin(), lignes.end(), suite.BaseServeur().string());
    EXPECT_EQ(section == lignes.end() ? 0 : static_cast<int>(lignes.end() - section) - 1, cas.lignesServeur);
    EXPECT_EQ(std::count(lignes.begin(), lignes.end(), "Programmes fermés"), cas.etape >= 2 ? 1 : 0);
    EXPECT_THAT(JournauxDe(suite), IsEmpty());
    EXPECT_EQ(suite.Contenu(), avant);
  }
}

}  // namespace
}  // namespace kvtest
