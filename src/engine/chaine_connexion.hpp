#pragma once
// ODBC connection strings ("KEY=value;KEY={va;lue}"): written and read back.
#include <optional>
#include <string>
#include <string_view>

namespace kv::moteur {

// "DSN=" and the source's name, never braced. Throws ErreurMoteur for a name that is empty,
// holds a NUL or would need braces.
std::string ChaineConnexionSource(const std::string& nomSource);

// The value of the attribute named `cle` (ASCII case ignored), braces removed and "}}" read
// as "}"; nullopt when the string has no such attribute. Throws ErreurMoteur when the string
// is malformed (a brace left open, text after a closing brace).
std::optional<std::string> AttributConnexion(std::string_view chaine, std::string_view cle);

}  // namespace kv::moteur
