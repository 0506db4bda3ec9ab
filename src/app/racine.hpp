#pragma once
// Where the window and the command line find the install root when none is given.
#include <string>

#include "util/registre.hpp"

namespace kv {

inline constexpr const char* kCheminRegistreRacine =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Systemes\\zoridorudirud\\path";

// The install root the registry holds; empty when the value or its key is missing.
// Throws ErreurRegistre for a value that is not a string.
inline std::string LireRacineInstallation() { return LireRegistre(kCheminRegistreRacine); }

}  // namespace kv
