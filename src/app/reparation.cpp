// The connection probe and the compaction of one database file.
#include "app/verification.hpp"
#include "engine/moteur.hpp"

namespace kv {
namespace {

// A NUL would cut the path short where the engine reads it, and aim it at another file.
bool CheminUtilisable(const std::string& chemin) { return chemin.find('\0') == std::string::npos; }

// Missing, damaged, locked, not a database or no engine at all: the answer is simply
// false, and nothing is logged.
bool Ouvrable(const std::string& cheminBase) {
  try {
    if (!CheminUtilisable(cheminBase)) return false;
    const auto connexion = moteur::CreerConnexion();
    connexion->Open(moteur::ChaineConnexionAccess(cheminBase));
    connexion->Close();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool Verification::TesterConnexion(const std::string& cheminBase) {
  const bool ouvrable = Ouvrable(cheminBase);
  resultat_.Sonde(cheminBase, ouvrable ? IssueSonde::Ok : IssueSonde::Endommagee);
  return ouvrable;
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
