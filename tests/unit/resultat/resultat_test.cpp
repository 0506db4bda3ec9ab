// The structured result of an operation: what a test-and-repair run and a sound-library
// check note beside their log lines, and the exit status drawn from it. The runs use the
// stand-in databases, web server and restart command, like the run's own tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/journal.hpp"
#include "app/resultat.hpp"
#include "app/verification.hpp"
#include "support/installation_essai.hpp"
#include "support/odbc_temporaire.hpp"
#include "support/sauvegardes_essai.hpp"
#include "support/serveur_iis.hpp"
#include "support/temporaire.hpp"

namespace kvtest {
namespace {

namespace fs = std::filesystem;
using kv::IssueSonde;
using kv::Resultat;
using kv::ResultatBase;
using kv::Verdict;

// Each test gets its own installation, web server and test clock. The system-folder variable is
// declared after the installation because members are built in declaration order, so it can read
// that installation's path; it points KORVELVERIF_SYSTEM_DIR there for as long as the fixture
// lives.
class ResultatRun : public ::testing::Test {
protected:
  InstallationEssai installation;
  ServeurIis iis;
  TempsEssai temps;
  VariableTemporaire systeme{"KORVELVERIF_SYSTEM_DIR", installation.Systeme().string()};

  // Runs one test-and-repair on the fixture's installation, with the fixture's clock and web
  // origin. The log and the Verification are local, but the result is returned by value, so it
  // outlives them.
  Resultat Lancer() {
    kv::Verification::Services services;
    services.temps = &temps;
    services.web.origine = iis.Origine();
    kv::JournalMemoire journal;
    kv::Verification verification(journal, services);
    verification.cmdTesterBdeClick(installation.RacineTexte());
    return verification.DernierResultat();
  }

  std::string Page(const std::string& module) const { return iis.Origine() + "/vorizavivur" + module + "/include/init.asp"; }
};

// What each database went through, in a few words that a test can compare whole.
struct Parcours {
  bool presente;
  std::optional<IssueSonde> sonde;
  // The check is optional: a repair whose check gave no result keeps nullopt in the second slot.
  std::vector<std::pair<bool, std::optional<bool>>> reparations;  // compacted, check after it
  std::vector<std::string> misesDeCote;                           // set-aside names
  std::vector<std::pair<std::string, bool>> restaurations;        // backup name, done
  std::vector<std::pair<bool, bool>> pages;                       // succeeded, asked by the verdict
  // nullopt when the verdict never reached this database; the verdict stops at the first bad one,
  // so databases after it keep nullopt.
  std::optional<bool> bonneAuBilan;
  // The defaulted equality compares every field in order, so a test can compare a database's whole
  // path in one EXPECT_EQ.
  bool operator==(const Parcours&) const = default;
};

// Lets gtest print a Parcours on failure. It shows only the vectors' sizes, and -1 for an absent
// probe or verdict, so two paths with equal sizes print alike even when their contents differ.
void PrintTo(const Parcours& p, std::ostream* os) {
  *os << "presente=" << p.presente << " sonde=" << (p.sonde ? static_cast<int>(*p.sonde) : -1)
      << " reparations=" << p.reparations.size() << " misesDeCote=" << p.misesDeCote.size()
      << " restaurations=" << p.restaurations.size() << " pages=" << p.pages.size()
      << " bilan=" << (p.bonneAuBilan ? static_cast<int>(*p.bonneAuBilan) : -1);
}

// Reduces a database's result to a Parcours and checks, along the way, what the reduced shape
// drops: each set-aside moves the database's own path and was done, and each page request targets
// the database's url. Destinations and backups keep only their file names, since their folders
// depend on the temporary installation.
Parcours ParcoursDe(const ResultatBase& b) {
  Parcours p{b.presente, b.sonde, {}, {}, {}, {}, b.bonneAuBilan};
  for (const auto& r : b.reparations) p.reparations.emplace_back(r.compactee, r.reussie);
  for (const auto& m : b.misesDeCote) {
    EXPECT_EQ(m.source, b.chemin);
    EXPECT_TRUE(m.faite);
    p.misesDeCote.push_back(fs::path(m.destination).filename().string());
  }
  // An empty backup path stays "", marking a restore tried with no backup, as in the "absente sans
  // sauvegarde" case.
  for (const auto& r : b.restaurations)
    p.restaurations.emplace_back(r.sauvegarde.empty() ? "" : fs::path(r.sauvegarde).filename().string(), r.reussie);
  for (const auto& page : b.pages) {
    EXPECT_EQ(page.url, b.url);
    p.pages.emplace_back(page.reussie, page.bilan);
  }
  return p;
}

// A healthy database: present, probe ok, and nothing repaired, set aside or restored. It has two
// successful page requests, only the second asked by the verdict, and is judged good.
const Parcours kSaine{true, IssueSonde::Ok, {}, {}, {}, {{true, false}, {true, true}}, true};

TEST_F(ResultatRun, ChaqueBaseSonParcoursEtLeCodeDeSortie) {
  struct Cas {
    const char* nom;
    std::function<void(InstallationEssai&, ServeurIis&)> preparer;
    Parcours serveur;
    Verdict verdict;
    int code;
  };
  // The set-aside name carries the test clock's date. A second set-aside of the same database in
  // one run gets the next number, as in the failing-page case.
  const std::string miseDeCote = "zhs1_2024_03_05_zoridorudirud.mdb";
  const std::vector<Cas> cas{
      {"saine", [](InstallationEssai&, ServeurIis&) {}, kSaine, Verdict::Ok, 0},
      {"réparée",
       [](InstallationEssai& i, ServeurIis&) {
         // The database is rebuilt with 120 rows and then damaged. The probe finds it damaged, and
         // the compacting repair succeeds. The run changed something, so the code is 1 even though
         // the verdict is ok.
         fs::remove(i.BaseServeur());
         CreerBaseEssai(i.BaseServeur(), 120, "serveur");
         EndommagerBase(i.BaseServeur());
       },
       // The repair sets the original aside before its copy takes its place.
       {true, IssueSonde::Endommagee, {{true, true}}, {miseDeCote}, {}, {{true, false}, {true, true}}, true},
       Verdict::Ok,
       1},
      {"restaurée",
       [](InstallationEssai& i, ServeurIis&) {
         // An unreadable file cannot be compacted (repair {false,false}). It is set aside, and
         // backup A.mdb takes its place.
         EcrireFichierIllisible(i.BaseServeur());
         CreerBaseEssai(i.Sauvegardes("zoridorudirud") / "A.mdb", 40, "A");
       },
       {true, IssueSonde::Endommagee, {{false, false}}, {miseDeCote}, {{"A.mdb", true}}, {{true, false}, {true, true}}, true},
       Verdict::Ok,
       1},
      {"page en échec, restaurée",
       [](InstallationEssai& i, ServeurIis& s) {
         // The database is healthy, but its page answers 500. After the failed page, a compaction
         // and a restore of A.mdb are each followed by another failed page, with two set-asides,
         // so the verdict is Erreurs and the code is 2.
         CreerBaseEssai(i.Sauvegardes("zoridorudirud") / "A.mdb", 40, "A");
         s.Configurer("/vorizavivur/include/init.asp 500\n");
       },
       {true,
        IssueSonde::Ok,
        {{true, false}},
        {miseDeCote, "zhs2_2024_03_05_zoridorudirud.mdb"},
        {{"A.mdb", true}},
        {{false, false}, {false, false}, {false, true}},
        false},
       Verdict::Erreurs,
       2},
      {"absente sans sauvegarde",
       [](InstallationEssai& i, ServeurIis&) { fs::remove(i.BaseServeur()); },
       {false, std::nullopt, {}, {}, {{"", false}}, {}, false},
       Verdict::Erreurs,
       2},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    InstallationEssai suite;
    ServeurIis serveur;
    VariableTemporaire variable{"KORVELVERIF_SYSTEM_DIR", suite.Systeme().string()};
    CreerBasesSaines(suite);
    c.preparer(suite, serveur);
    kv::Verification::Services services;
    services.temps = &temps;
    services.web.origine = serveur.Origine();
    kv::JournalMemoire journal;
    kv::Verification verification(journal, services);
    // Taken before the run so the test can check that r.debut is not earlier. debut and fin follow
    // Resultat::Horloge, while the log file's name follows the test clock.
    const auto avant = Resultat::Horloge::now();

    verification.cmdTesterBdeClick(suite.RacineTexte());

    const Resultat& r = verification.DernierResultat();
    EXPECT_EQ(r.operation, "reparer");
    // The recorded root is the given root with a trailing "/" added.
    EXPECT_EQ(r.racine, suite.RacineTexte() + "/");
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(kv::CodeDeSortie(r), c.code);
    ASSERT_EQ(r.serveurWeb.size(), 1u);
    EXPECT_TRUE(r.serveurWeb[0].reussie);
    EXPECT_LE(avant, r.debut);
    EXPECT_LE(r.debut, r.fin);
    // The log file name comes from the test clock, which stays at 10:00:00 throughout the run.
    EXPECT_EQ(r.journal, (suite.Journaux() / "KorvelVerif 2024 03 05 10 00 00.txt").string());
    EXPECT_TRUE(fs::exists(r.journal));
    ASSERT_EQ(r.bases.size(), 3u);
    EXPECT_EQ(r.bases[0].nom, "zoridorudirud");
    EXPECT_EQ(r.bases[0].chemin, suite.BaseServeur().string());
    EXPECT_EQ(ParcoursDe(r.bases[0]), c.serveur);
    EXPECT_GT(r.bases[0].dureeSecondes, 0.0);
    // The verdict stops at the first database it finds bad.
    const Parcours autre = c.verdict == Verdict::Ok
                               ? kSaine
                               : Parcours{true, IssueSonde::Ok, {}, {}, {}, {{true, false}}, std::nullopt};
    // When the verdict is ok, all three databases look healthy. Otherwise the verdict stopped at
    // the server database: the other two had only their first page request and no judgement.
    EXPECT_EQ(ParcoursDe(r.bases[1]), autre);
    EXPECT_EQ(ParcoursDe(r.bases[2]), autre);
  }
}

// The web server does not answer: nothing is examined, and the run's result says so.
TEST_F(ResultatRun, ServeurWebEnPanne) {
  CreerBasesSaines(installation);
  // With the admin login page answering 500, the web-server check fails. The run stops before any
  // database: no bases, no log file, verdict ProblemeIIS, code 2.
  iis.Configurer("/adminiis/admin/login.asp 500\n");

  const Resultat r = Lancer();

  EXPECT_EQ(r.verdict, Verdict::ProblemeIIS);
  EXPECT_EQ(kv::CodeDeSortie(r), 2);
  ASSERT_EQ(r.serveurWeb.size(), 1u);
  EXPECT_FALSE(r.serveurWeb[0].reussie);
  EXPECT_TRUE(r.bases.empty());
  EXPECT_TRUE(r.journal.empty());
}

// A stop or an error before the verdict leaves no verdict, which is an error's status.
TEST(CodeDeSortie, SelonLeResultat) {
  struct Cas {
    const char* nom;
    std::function<void(Resultat&)> preparer;
    int code;
  };
  // Builds a preparer that attaches a sound-library result with the given counts, mode and folder
  // readability.
  const auto avecSons = [](long long sansFichier, long long sansEnregistrement, bool nettoyage, bool lisible) {
    return [=](Resultat& r) {
      r.sons.emplace();
      r.sons->enregistrementsSansFichier = sansFichier;
      r.sons->fichiersSansEnregistrement = sansEnregistrement;
      r.sons->nettoyage = nettoyage;
      r.sons->dossierLisible = lisible;
    };
  };
  // The cases show the rules. No verdict, or any error, gives 3, even after an ok verdict. A
  // set-aside counts as a change (1) only when done. A restore with no backup changes nothing (0).
  // Erreurs and ProblemeIIS give 2. Orphans give 1. An unreadable folder gives 1 only in clean-up
  // mode.
  const std::vector<Cas> cas{
      {"run sans verdict", [](Resultat&) {}, 3},
      {"erreur après le verdict", [](Resultat& r) { r.verdict = Verdict::Ok; r.erreur = "x"; }, 3},
      {"run ok", [](Resultat& r) { r.verdict = Verdict::Ok; r.bases.emplace_back(); }, 0},
      {"mise de côté annulée",
       [](Resultat& r) {
         r.verdict = Verdict::Ok;
         r.bases.emplace_back().misesDeCote.push_back({"a", "b", false});
       },
       0},
      {"mise de côté faite",
       [](Resultat& r) {
         r.verdict = Verdict::Ok;
         r.bases.emplace_back().misesDeCote.push_back({"a", "b", true});
       },
       1},
      {"restauration sans sauvegarde",
       [](Resultat& r) {
         r.verdict = Verdict::Ok;
         r.bases.emplace_back().restaurations.push_back({"", false});
       },
       0},
      {"erreurs", [](Resultat& r) { r.verdict = Verdict::Erreurs; }, 2},
      {"IIS", [](Resultat& r) { r.verdict = Verdict::ProblemeIIS; }, 2},
      {"sons sans constat", avecSons(0, 0, true, true), 0},
      {"enregistrement sans fichier", avecSons(1, 0, false, true), 1},
      {"fichier sans enregistrement", avecSons(0, 1, false, true), 1},
      {"dossier illisible au nettoyage", avecSons(0, 0, true, false), 1},
      {"dossier illisible au rapport", avecSons(0, 0, false, false), 0},
  };
  for (const Cas& c : cas) {
    Resultat r;
    c.preparer(r);
    EXPECT_EQ(kv::CodeDeSortie(r), c.code) << c.nom;
  }
}

// The sound-library check counts what it read, found and deleted.
TEST(ResultatSons, ComptesDuNettoyage) {
  OdbcTemporaire odbc;
  DossierTemporaire racine;
  // The module's database sits beside a 0/sons folder that holds the sound files.
  const fs::path module = racine.Chemin() / "modules/razevororo/messages";
  const fs::path sons = module / "0/sons";
  fs::create_directories(sons);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((module / "messages.mdb").c_str(), &db), SQLITE_OK);
  // Three records, one of whose files is never written. Four files are written, two with no
  // record. The expected counts are therefore 3 read, 1 record without a file, and 2 files without
  // a record.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE Sons (FichierSon TEXT, LibSon TEXT);"
                         "INSERT INTO Sons VALUES ('a.wav','A'),('b.wav','B'),('absent.wav','Absent');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  for (const char* nom : {"a.wav", "b.wav", "orphelin1.wav", "orphelin2.wav"}) EcrireFichier(sons / nom, nom);

  // The report pass runs first on the intact folder, so both passes see the same findings. Only
  // the clean-up deletes, and both end with code 1.
  for (const auto mode : {kv::Verification::Mode::Rapport, kv::Verification::Mode::Nettoyage}) {
    const bool nettoyage = mode == kv::Verification::Mode::Nettoyage;
    SCOPED_TRACE(nettoyage);
    kv::JournalMemoire journal;
    kv::Verification verification(journal);
    // Returns true here, where orphans are found; the pass after the clean-up, finding none,
    // returns false.
    EXPECT_TRUE(verification.cmdVerifBdeClick(racine.Texte(), mode));

    const Resultat& r = verification.DernierResultat();
    EXPECT_EQ(r.operation, nettoyage ? "nettoyer" : "verifier");
    ASSERT_TRUE(r.sons);
    EXPECT_EQ(r.sons->base, (module / "messages.mdb").string());
    EXPECT_TRUE(r.sons->dossierLisible);
    EXPECT_EQ(r.sons->enregistrementsLus, 3);
    EXPECT_EQ(r.sons->enregistrementsSansFichier, 1);
    EXPECT_EQ(r.sons->fichiersSansEnregistrement, 2);
    EXPECT_EQ(r.sons->enregistrementsSupprimes, nettoyage ? 1 : 0);
    EXPECT_EQ(r.sons->fichiersSupprimes, nettoyage ? 2 : 0);
    EXPECT_EQ(r.sons->suppressionsEchouees, 0);
    EXPECT_EQ(kv::CodeDeSortie(r), 1);
    if (!nettoyage) {  // what the report pass foretells is what the clean-up below deletes
      EXPECT_EQ(r.sons->EnregistrementsASupprimer(), 1);
      EXPECT_EQ(r.sons->FichiersASupprimer(), 2);
    }
  }
  // After the clean-up, only the two records with files remain and no file is orphaned, so the
  // report finds nothing and the code is 0.
  kv::JournalMemoire journal;
  kv::Verification verification(journal);
  EXPECT_FALSE(verification.cmdVerifBdeClick(racine.Texte(), kv::Verification::Mode::Rapport));
  EXPECT_EQ(verification.DernierResultat().sons->enregistrementsLus, 2);
  EXPECT_EQ(kv::CodeDeSortie(verification.DernierResultat()), 0);
}

// What a report pass foretells of a clean-up: nothing where the clean-up refuses to delete.
TEST(ResultatSons, CeQueLeNettoyageSupprimerait) {
  // Per the cases, the clean-up deletes nothing when the folder is unreadable. It also deletes
  // nothing when every record lacks its file (2 read, 2 without a file), even with 5 orphan files.
  // An empty table still lets all 4 orphan files go.
  struct Cas {
    const char* nom;
    bool lisible;
    long long lus, sansFichier, fichiers;
    long long enregistrements, fichiersSupprimes;
  };
  for (const Cas& c : {Cas{"ordinaire", true, 3, 1, 2, 1, 2},
                       Cas{"table vide", true, 0, 0, 4, 0, 4},
                       Cas{"aucun enregistrement n'a son fichier", true, 2, 2, 5, 0, 0},
                       Cas{"dossier illisible", false, 2, 2, 0, 0, 0}}) {
    kv::ResultatSons r;
    r.dossierLisible = c.lisible;
    r.enregistrementsLus = c.lus;
    r.enregistrementsSansFichier = c.sansFichier;
    r.fichiersSansEnregistrement = c.fichiers;
    EXPECT_EQ(r.EnregistrementsASupprimer(), c.enregistrements) << c.nom;
    EXPECT_EQ(r.FichiersASupprimer(), c.fichiersSupprimes) << c.nom;
  }
}

}  // namespace
}  // namespace kvtest
