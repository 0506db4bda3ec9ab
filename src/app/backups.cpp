// Placeholder until the backup catalogue and restore are built.
#include "app/verification.hpp"

namespace kv {

bool Verification::DeplacerFichier(const std::string&, const std::string&) {
  throw Erreur("La restauration n'est pas encore disponible");
}
void Verification::ListeSauvegardes(const std::string&, std::vector<std::string>&) {
  throw Erreur("La restauration n'est pas encore disponible");
}
void Verification::RestaurerSauvegarde(const std::string&, const std::string&) {
  throw Erreur("La restauration n'est pas encore disponible");
}

}  // namespace kv
