#pragma once
// The tool's operations, GUI-free. The window owns one Verification and forwards its button
// clicks to it; the command line does the same. Everything reports through the Journal.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/journal.hpp"
#include "app/reglages_web.hpp"
#include "app/resultat.hpp"
#include "app/temps.hpp"
#include "engine/moteur.hpp"
#include "util/erreur.hpp"
#include "util/fichiers.hpp"
#include "util/verrou.hpp"

namespace kv {

struct BaseDeLaSuite;

// Raised between two steps of an operation when the window asked it to stop (closing).
class Interruption : public Erreur {
public:
  Interruption() : Erreur("Opération interrompue") {}
};

class Verification {
public:
  struct Services {
    SystemeFichiers* fichiers = &SystemeFichiersReel();
    Temps* temps = &TempsReel();
    ReglagesWeb web = ReglagesWeb::DepuisEnvironnement();
  };

  explicit Verification(Journal& journal);
  Verification(Journal& journal, Services services);

  // One log line; a control character in it shows as "?".
  void AjouteLigne(const std::string& texte);
  // A text of several lines (a command's output), each shown as a line of its own; control
  // characters within a line show as "?".
  void AjouteLignes(const std::string& texte);

  // --- Sound library ---------------------------------------------------------------
  enum class Mode { Rapport, Nettoyage };
  // Checks (and in clean-up mode deletes) the records of table Sons without a file and the
  // files without a record. True when something was reported.
  bool cmdVerifBdeClick(const std::string& racine, Mode mode);
  // Replaces FListe with the sorted names of the folder's entries.
  void ListeFichiers(const std::string& dossier);
  // After ListeFichiers, the sorted names; after a check, the entries that no record claimed,
  // sorted, those it reported.
  std::vector<std::string> FListe;

  // --- Database probe and compaction -----------------------------------------------
  // What a probe found: the file opened, or why not. Only damage calls for a repair or a
  // restore; a lock held by another program or a file out of reach says nothing of it.
  struct ReponseSonde {
    bool ouverte = false;
    moteur::Cause cause = moteur::Cause::Dommage;
    std::string raison;  // why it failed, without the path
  };
  // The probe alone: nothing logged, nothing noted. Without writing, it leaves every byte
  // beside the file as it was (save folders, a simulated run).
  ReponseSonde Sonder(const std::string& cheminBase, moteur::ModeSonde mode = moteur::ModeSonde::Lecteur);
  // The probe as the run uses it: its answer is noted in the result and kept in
  // DerniereSonde() for the run to tell damage from the rest.
  bool TesterConnexion(const std::string& cheminBase, moteur::ModeSonde mode = moteur::ModeSonde::Lecteur);
  const ReponseSonde& DerniereSonde() const { return derniereSonde_; }
  // The original is set aside in the save folder (which is created if need be) before its
  // compacted copy takes its place.
  void ReparerBase(const std::string& cheminBase, const std::string& dossierSauvegarde);

  // --- Backups ---------------------------------------------------------------------
  // False when the source did not exist; false too, with a line saying so, when the move failed.
  bool DeplacerFichier(const std::string& source, const std::string& destination);
  void ListeSauvegardes(const std::string& dossier, std::vector<std::string>& noms);
  void RestaurerSauvegarde(const std::string& cheminBase, const std::string& dossierSauvegarde);

  // --- Web checks ------------------------------------------------------------------
  bool TesterPage(const std::string& url);
  bool BaseOk(const std::string& cheminBase, const std::string& url);

  // --- Test-and-repair run ---------------------------------------------------------
  using Verdict = kv::Verdict;
  Verdict cmdTesterBdeClick(const std::string& racine);
  void VerifierBase(const std::string& nom, const std::string& cheminBase, const std::string& url,
                    const std::string& dossierSauvegarde);

  // Says, in lines marked "[simulation]", what cmdTesterBdeClick would do, and does none of
  // it: the databases are probed without writing, the backup catalogues read; nothing is
  // restarted, stopped, requested, moved or written. Returns the verdict the run would give
  // if the web server and the pages answer.
  Verdict SimulerTesterBde(const std::string& racine);

  // Asks the running operation to stop at its next safe point (between two steps).
  void DemanderArret() { arret_ = true; }

  // The install root with one trailing separator, however many it was typed with;
  // refuses an empty root.
  static std::string RacineInstallation(const std::string& racine);

  // What the last operation found and did (read it once the operation has ended).
  const Resultat& DernierResultat() const { return resultat_; }
  Resultat& DernierResultat() { return resultat_; }

  // Holds the install root for as long as the result lives: one operation that changes an
  // installation at a time. Throws Erreur with kAutreVerification when another run holds
  // it. A root that cannot be opened (missing) holds nothing: there is nothing to protect.
  static std::unique_ptr<VerrouDossier> VerrouillerRacine(const std::string& racine);
  static constexpr const char* kAutreVerification = "Une autre vérification est en cours sur cette installation.";

private:
  void ArretSiDemande() const;
  // When the probe failed for a reason other than damage: logs why, notes that the run
  // could not check everything, and says true.
  bool NonVerifiable(const ReponseSonde& sonde);
  void Simule(const std::string& texte);
  bool SimulerBase(const BaseDeLaSuite& base, const std::string& chemin, const std::string& url,
                   const std::string& dossierSauvegarde);
  bool SimulerRestauration(ResultatBase& note, const std::string& dossierSauvegarde, bool siEchec);

  // Notes the end time of the operation's result however the operation ends.
  class FinDOperation {
  public:
    explicit FinDOperation(Resultat& resultat) : resultat_(resultat) {}
    FinDOperation(const FinDOperation&) = delete;
    FinDOperation& operator=(const FinDOperation&) = delete;
    ~FinDOperation() { resultat_.fin = Resultat::Horloge::now(); }

  private:
    Resultat& resultat_;
  };
  // Starts a fresh result for the operation.
  FinDOperation CommencerResultat(const char* operation, const std::string& racine);
  // A database given its set-aside name in its save folder: `base` when the database file
  // itself got the name (as a second name or a whole copy: its path still holds it), and
  // the companion files moved beside it.
  struct MiseDeCote {
    std::string chemin;
    bool base = false;
    std::vector<std::string> compagnons;  // suffixes
  };
  std::optional<MiseDeCote> MettreDeCote(const std::string& cheminBase, const std::string& dossierSauvegarde);
  // Takes a set-aside back while the database is still at its path. True when all is back.
  bool AnnulerMiseDeCote(const std::string& cheminBase, const MiseDeCote& miseDeCote);
  // Logs the move, moves (never replacing) and logs its failure.
  bool Deplacer(const std::string& source, const std::string& destination);

  Journal& journal_;
  Services services_;
  std::atomic<bool> arret_{false};
  Resultat resultat_;
  ReponseSonde derniereSonde_;
  bool basesNonVerifiees_ = false;  // in the running test-and-repair run
};

}  // namespace kv
