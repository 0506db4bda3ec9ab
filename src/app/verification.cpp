#include "app/verification.hpp"

#include <cstdlib>

#include "util/texte.hpp"

namespace kv {
namespace {

long SecondesDepuis(const char* variable, long defaut) {
  const char* valeur = std::getenv(variable);
  if (!valeur || !*valeur) return defaut;
  char* fin = nullptr;
  const long n = std::strtol(valeur, &fin, 10);
  return (fin && *fin == '\0' && n > 0) ? n : defaut;
}

}  // namespace

ReglagesWeb ReglagesWeb::DepuisEnvironnement() {
  ReglagesWeb reglages;
  if (const char* origine = std::getenv("KORVELVERIF_WEB_ORIGIN"); origine && *origine) {
    reglages.origine = origine;
    while (!reglages.origine.empty() && reglages.origine.back() == '/') reglages.origine.pop_back();
  }
  reglages.delaiConnexionSecondes = SecondesDepuis("KORVELVERIF_WEB_DELAI_CONNEXION", reglages.delaiConnexionSecondes);
  reglages.delaiSilenceSecondes = SecondesDepuis("KORVELVERIF_WEB_DELAI_SILENCE", reglages.delaiSilenceSecondes);
  return reglages;
}

Verification::Verification(Journal& journal) : Verification(journal, Services{}) {}

Verification::Verification(Journal& journal, Services services)
    : journal_(journal), services_(std::move(services)) {}

void Verification::AjouteLigne(const std::string& texte) { journal_.AjouteLigne(texte); }

std::string Verification::RacineInstallation(const std::string& racine) {
  // An empty root would aim every path at the root of the disk.
  if (racine.empty()) throw Erreur("Le chemin d'installation est vide.");
  return AjouteFin(racine, Separateur());
}

void Verification::ArretSiDemande() const {
  if (arret_) throw Interruption();
}

}  // namespace kv
