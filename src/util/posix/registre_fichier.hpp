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
// nullopt when the file does not exist or cannot be opened; throws Erreur naming the file
// and line when malformed, and naming the file when it is not a regular file (a pipe, a
// device, a folder).
std::optional<ContenuRegistre> LireFichierRegistre(const std::string& fichier);
// The file's bytes (UTF-8, or UTF-16LE with its byte-order mark), parsed in time linear in
// their length; `fichier` names it in errors.
ContenuRegistre AnalyserRegistre(const std::string& texte, const std::string& fichier);

}  // namespace kv
