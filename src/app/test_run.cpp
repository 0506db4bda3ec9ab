// Placeholder until the test-and-repair run is built.
#include "app/verification.hpp"

namespace kv {

Verification::Verdict Verification::cmdTesterBdeClick(const std::string&) {
  throw Erreur("Le test et la réparation ne sont pas encore disponibles");
}
void Verification::VerifierBase(const std::string&, const std::string&, const std::string&, const std::string&) {
  throw Erreur("Le test et la réparation ne sont pas encore disponibles");
}

}  // namespace kv
