#pragma once
// The registry stand-in file, parsed: upper-cased full key path -> upper-cased value name -> value.
#include <map>
#include <optional>
#include <string>

#include "util/registre.hpp"

namespace kv {

using ContenuRegistre = std::map<std::string, std::map<std::string, ValeurRegistre>>;

// $KORVELVERIF_REGISTRY, or /etc/korvelverif/registry.reg.
std::string FichierRegistre();
// nullopt when the file does not exist; throws Erreur naming the file and line when malformed.
std::optional<ContenuRegistre> LireFichierRegistre(const std::string& fichier);

}  // namespace kv
