#pragma once
// Reading an ODBC connection string back into its attributes ("KEY=value;KEY={va;lue}").
#include <optional>
#include <string>
#include <string_view>

namespace kv::moteur {

// The value of the attribute named `cle` (ASCII case ignored), braces removed and "}}" read
// as "}"; nullopt when the string has no such attribute. Throws ErreurMoteur when the string
// is malformed (a brace left open, text after a closing brace).
std::optional<std::string> AttributConnexion(std::string_view chaine, std::string_view cle);

}  // namespace kv::moteur
