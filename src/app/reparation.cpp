// The connection probe and the compaction of one database file.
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

void Verification::ReparerBase(const std::string& cheminBase) {
  AjouteLigne("La base est corrompu réparation en cours");
  SystemeFichiers& fichiers = *services_.fichiers;
  const std::string temporaire = cheminBase + "1";
  try {
    if (!CheminUtilisable(cheminBase)) throw Erreur("Chemin de base de données invalide");
    // A copy left by an earlier repair would block the compaction.
    fichiers.SupprimerFichier(temporaire);
    const auto moteur = moteur::CreerMoteurCompactage();
    moteur->CompactDatabase(cheminBase, temporaire);
    // One atomic step: the database path holds the old file or the compacted copy, never
    // nothing, even if the machine stops here.
    if (!fichiers.RemplacerAtomique(temporaire, cheminBase)) throw Erreur(fichiers.DerniereErreur());
    resultat_.Reparee(cheminBase, true);
  } catch (...) {
    resultat_.Reparee(cheminBase, false);
    // The database stays as it was; a copy that could not take its place is not kept.
    if (CheminUtilisable(cheminBase) && fichiers.FichierExiste(temporaire)) fichiers.SupprimerFichier(temporaire);
    AjouteLigne("Réparation échoué");
  }
}

}  // namespace kv
