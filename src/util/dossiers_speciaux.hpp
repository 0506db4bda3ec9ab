#pragma once
#include <string>

namespace kv {

// The path of a special folder by number (0 to 255), ending in the separator, or empty.
std::string DossierSpecial(int numero);

namespace plateforme {
// Shell folder numbers (Windows CSIDL values) used by the table of DossierSpecial.
inline constexpr int CSIDL_DESKTOP = 0;
// The file-system path of the shell folder, without trailing separator; empty when none.
std::string CheminDossierShell(int csidl);
// The user's temporary folder as the environment gives it ("TEMP", at most 260 characters;
// on POSIX then TMPDIR, then /tmp).
std::string ValeurTemp();
}  // namespace plateforme

}  // namespace kv
