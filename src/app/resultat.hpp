#pragma once
// What an operation found and did, beside its log lines (which it leaves exactly as they
// are): per database, per sound-library check, the verdict, the log file and the times. The
// operations fill it through the one-line notes below, at the point where each thing
// happens; the command line turns it into its exit status, its JSON report and its
// monitoring status line.
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kv {

enum class Verdict { Ok, Erreurs, ProblemeIIS };

// How a database answered its connection probe. Only Endommagee leads to a repair.
enum class IssueSonde { Ok, Endommagee, Verrouillee, Inouvrable };

struct PageDemandee {
  std::string url;
  bool reussie = false;
  bool bilan = false;  // asked by the final verdict rather than by the database's procedure
};

// What the repair of a damaged file could recover (a sound file is copied whole, without one).
struct Recuperation {
  std::string methode;      // "sqlite3 .recover", or "ligne à ligne" where that could not be used
  std::string raison;       // why SQLite's recovery was not used
  long long lignes = 0;     // rows back in their own tables
  long long orphelines = 0; // rows whose table could not be told, kept apart ("lost_and_found")
};

struct Reparation {
  bool compactee = false;       // the compacted copy took the database's place
  std::optional<bool> reussie;  // what the check after it (probe or page) said; none when none came
  std::optional<Recuperation> recuperation;
};

struct MiseDeCote {
  std::string source, destination;
  bool faite = false;
};

struct Restauration {
  std::string sauvegarde;  // the backup chosen; empty when the catalogue held no usable one
  bool reussie = false;    // it took the database's place
};

struct ResultatBase {
  std::string nom, chemin, url;
  bool presente = false;            // when its procedure began
  std::optional<IssueSonde> sonde;  // its first probe; none when absent
  std::vector<Reparation> reparations;
  std::vector<MiseDeCote> misesDeCote;
  std::vector<Restauration> restaurations;
  std::vector<PageDemandee> pages;  // in the order asked, the verdict's included
  std::optional<bool> bonneAuBilan;  // none when the verdict stopped before this database
  double dureeSecondes = 0;          // its procedure, the verdict's checks aside

  // Something was done to the file: a repair tried, a file set aside, a backup moved in.
  bool Changee() const;
};

struct ResultatSons {
  std::string base, dossier;
  bool nettoyage = false;
  bool dossierLisible = true;
  long long enregistrementsLus = 0;
  long long enregistrementsSansFichier = 0;
  long long fichiersSansEnregistrement = 0;
  long long enregistrementsSupprimes = 0;
  long long fichiersSupprimes = 0;
  long long suppressionsEchouees = 0;

  bool Constat() const;  // something to report

  // What a clean-up of the same data would delete, read from a report pass: nothing when the
  // folder could not be listed or when not one record had its file (the clean-up then
  // deletes nothing, see Verification::cmdVerifBdeClick).
  long long EnregistrementsASupprimer() const;
  long long FichiersASupprimer() const;

private:
  bool NettoyageRetenu() const;
};

struct Resultat {
  using Horloge = std::chrono::system_clock;

  std::string operation;  // "verifier", "nettoyer" or "reparer"
  std::string racine;
  bool simulation = false;
  Horloge::time_point debut{}, fin{};
  std::optional<Verdict> verdict;          // test-and-repair run, when it reached one
  std::vector<PageDemandee> serveurWeb;    // the web server's own page
  std::deque<ResultatBase> bases;          // a deque: notes keep references to its entries
  std::optional<ResultatSons> sons;
  std::string journal;                     // the saved log file; empty when none was saved
  std::optional<std::string> erreur;       // the error that ended the operation

  // --- Notes taken by the operations ---------------------------------------------------
  // A database's procedure begins: later notes about its path or its page go to it.
  ResultatBase& Base(const std::string& nom, const std::string& chemin, const std::string& url);
  void Sonde(const std::string& chemin, IssueSonde issue);
  void Reparee(const std::string& chemin, bool compactee, const std::optional<Recuperation>& recuperation = std::nullopt);
  void MiseDeCoteFaite(const std::string& source, const std::string& destination, bool faite);
  void Restauree(const std::string& chemin, const std::string& sauvegarde, bool reussie);
  void Page(const std::string& url, bool reussie);
  void Bilan(const std::string& chemin, bool bonne);
  bool enBilan = false;  // the verdict's checks are running

  ResultatBase* BaseDe(const std::string& chemin);
};

// The exit status after the monitoring-plugins convention: 0 nothing found and nothing
// changed, 1 findings or a good run that changed a database, 2 a run that still has errors or
// a failing web server, 3 an error ended the operation.
int CodeDeSortie(const Resultat& resultat);

}  // namespace kv
