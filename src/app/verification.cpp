#include "app/verification.hpp"

#include "util/texte.hpp"

namespace kv {

Verification::Verification(Journal& journal) : Verification(journal, Services{}) {}

Verification::Verification(Journal& journal, Services services)
    : journal_(journal), services_(std::move(services)) {}

// Log lines hold names and values read from outside (file names, paths, table values):
// none of them may break its line or forge another.
void Verification::AjouteLigne(const std::string& texte) { journal_.AjouteLigne(SansCaracteresDeControle(texte)); }

void Verification::AjouteLignes(const std::string& texte) {
  std::string lignes;
  for (const std::string& ligne : LignesDe(texte)) lignes += SansCaracteresDeControle(ligne) + "\r\n";
  lignes.resize(lignes.size() - 2);  // LignesDe gives at least one line
  journal_.AjouteLigne(lignes);
}

std::string Verification::RacineInstallation(const std::string& racine) {
  // An empty root would aim every path at the root of the disk.
  if (racine.empty()) throw Erreur("Le chemin d'installation est vide.");
  // "suite//" is "suite/": with two separators the last folder, and with it the web
  // application's name, would read as empty. "/" is a separator on every platform.
  const auto separateur = [](char c) { return c == '/' || c == Separateur().front(); };
  std::size_t fin = racine.size();
  while (fin > 0 && separateur(racine[fin - 1])) --fin;
  return std::string(racine, 0, fin) + std::string(Separateur());
}

std::unique_ptr<VerrouDossier> Verification::VerrouillerRacine(const std::string& racine) {
  auto verrou = std::make_unique<VerrouDossier>(RacineInstallation(racine), false);
  if (verrou->etat() == VerrouDossier::Etat::Occupe) throw Erreur(kAutreVerification);
  return verrou;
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
