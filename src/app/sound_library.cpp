// Placeholder until the sound-library check is built.
#include "app/verification.hpp"

namespace kv {

bool Verification::cmdVerifBdeClick(const std::string&, Mode) {
  throw Erreur("La vérification de la base de sons n'est pas encore disponible");
}
void Verification::ListeFichiers(const std::string&) {
  throw Erreur("La vérification de la base de sons n'est pas encore disponible");
}

}  // namespace kv
