#include "util/texte.hpp"

namespace kv {

std::string_view Separateur() { return "/"; }

}  // namespace kv
