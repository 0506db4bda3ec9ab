#include "cli/affichage.hpp"

namespace kv::cli {

bool AffichageDisponible(std::string&) { return true; }  // a desktop session always has one

}  // namespace kv::cli
