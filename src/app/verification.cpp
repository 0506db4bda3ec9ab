#include "app/verification.hpp"

#include "util/texte.hpp"

namespace kv {

Verification::Verification(Journal& journal) : Verification(journal, Services{}) {}

Verification::Verification(Journal& journal, Services services)
    : journal_(journal), services_(std::move(services)) {}

void Verification::AjouteLigne(const std::string& texte) { journal_.AjouteLigne(texte); }

std::string Verification::RacineInstallation(const std::string& racine) {
  // An empty root would aim every path at the root of the disk.
  if (racine.empty()) throw Erreur("Le chemin d'installation est vide.");
  return AjouteFin(racine, Separateur());
}

Verification::FinDOperation Verification::CommencerResultat(const char* operation, const std::string& racine) {
  resultat_ = Resultat{};
  resultat_.operation = operation;
  resultat_.racine = racine;
  resultat_.debut = Resultat::Horloge::now();
  return FinDOperation(resultat_);
}

void Verification::ArretSiDemande() const {
  if (arret_) throw Interruption();
}

}  // namespace kv
