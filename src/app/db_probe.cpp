// Placeholder until the database probe and compaction are built.
#include "app/verification.hpp"

namespace kv {

bool Verification::TesterConnexion(const std::string&) {
  throw Erreur("Le test des bases n'est pas encore disponible");
}
void Verification::ReparerBase(const std::string&) {
  throw Erreur("La réparation des bases n'est pas encore disponible");
}

}  // namespace kv
