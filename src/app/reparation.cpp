// The connection probe and the compaction of one database file.
#include <optional>

#include "app/compagnons.hpp"
#include "app/verification.hpp"
#include "engine/moteur.hpp"

namespace kv {
namespace {

// A NUL would cut the path short where the engine reads it, and aim it at another file.
bool CheminUtilisable(const std::string& chemin) { return chemin.find('\0') == std::string::npos; }

}  // namespace

Verification::ReponseSonde Verification::Sonder(const std::string& cheminBase, moteur::ModeSonde mode) {
  // Missing, damaged, locked, not a database or no engine at all: the probe fails, and
  // nothing is logged; the cause goes to the caller.
  ReponseSonde reponse;
  try {
    if (!CheminUtilisable(cheminBase)) {
      reponse.cause = moteur::Cause::Acces;
      reponse.raison = "chemin invalide";
      return reponse;
    }
    // A pipe, socket or device is no database, and opening it could wait for ever.
    if (services_.fichiers->FichierExiste(cheminBase) && !services_.fichiers->FichierOrdinaire(cheminBase)) {
      reponse.cause = moteur::Cause::Acces;
      reponse.raison = "pas un fichier ordinaire";
      return reponse;
    }
    const auto connexion = moteur::CreerConnexion(mode);
    connexion->Open(moteur::ChaineConnexionAccess(cheminBase));
    connexion->Close();
    reponse.ouverte = true;
  } catch (const moteur::ErreurMoteur& e) {
    reponse.cause = e.cause();
    reponse.raison = e.raison();
  } catch (...) {
    reponse.raison = "erreur inconnue";
  }
  return reponse;
}

bool Verification::TesterConnexion(const std::string& cheminBase, moteur::ModeSonde mode) {
  derniereSonde_ = Sonder(cheminBase, mode);
  IssueSonde issue = IssueSonde::Ok;
  if (!derniereSonde_.ouverte) {
    switch (derniereSonde_.cause) {
      case moteur::Cause::Dommage: issue = IssueSonde::Endommagee; break;
      case moteur::Cause::Verrou: issue = IssueSonde::Verrouillee; break;
      case moteur::Cause::Acces: issue = IssueSonde::Inouvrable; break;
    }
  }
  resultat_.Sonde(cheminBase, issue);
  return derniereSonde_.ouverte;
}

void Verification::ReparerBase(const std::string& cheminBase, const std::string& dossierSauvegarde) {
  AjouteLigne("La base est corrompu réparation en cours");
  SystemeFichiers& fichiers = *services_.fichiers;
  const std::string temporaire = cheminBase + "1";
  const auto SupprimerCopie = [&] {
    if (fichiers.FichierExiste(temporaire)) fichiers.SupprimerFichier(temporaire);
    for (const char* suffixe : kCompagnons)
      if (fichiers.FichierExiste(temporaire + suffixe)) fichiers.SupprimerFichier(temporaire + suffixe);
  };
  std::optional<Recuperation> recuperation;
  try {
    if (!CheminUtilisable(cheminBase)) throw Erreur("Chemin de base de données invalide");
    if (!fichiers.FichierOrdinaire(cheminBase)) throw Erreur("Pas un fichier ordinaire");
    // A copy left by an earlier repair would block the compaction.
    SupprimerCopie();
    const auto moteur = moteur::CreerMoteurCompactage();
    moteur->CompactDatabase(cheminBase, temporaire);
    if (const auto bilan = moteur->Bilan())
      recuperation = Recuperation{bilan->methode, bilan->raison, bilan->lignes, bilan->orphelines};
    // Rows that the recovery found but could not put back in their own table (its first
    // page lost) would leave that table emptier than the damaged file shows it: no repair.
    // The copy is not used, and the damaged file stays where it is for the restore, which
    // keeps it in the save folder; SQLite's recovery can be run on it again by hand.
    if (recuperation && recuperation->orphelines > 0) throw Erreur("Lignes sans table après récupération");
    // The original is kept: it gets its set-aside name in the save folder, with its
    // journal and log, while its path still holds it.
    const std::optional<MiseDeCote> miseDeCote = MettreDeCote(cheminBase, dossierSauvegarde);
    if (!miseDeCote) throw Erreur("Mise de côté impossible");
    // Then one atomic step: the database path holds the original or the compacted copy,
    // never nothing, even if the machine stops here.
    if (!fichiers.RemplacerAtomique(temporaire, cheminBase)) {
      const std::string raison = fichiers.DerniereErreur();
      AnnulerMiseDeCote(cheminBase, *miseDeCote);
      if (miseDeCote->base) resultat_.MiseDeCoteFaite(cheminBase, miseDeCote->chemin, false);
      throw Erreur(raison);
    }
    if (miseDeCote->base) resultat_.MiseDeCoteFaite(cheminBase, miseDeCote->chemin, true);
    resultat_.Reparee(cheminBase, true, recuperation);
  } catch (...) {
    resultat_.Reparee(cheminBase, false, recuperation);
    // The database stays as it was; a copy that could not take its place is not kept.
    if (CheminUtilisable(cheminBase)) SupprimerCopie();
    AjouteLigne("Réparation échoué");
  }
}

}  // namespace kv
