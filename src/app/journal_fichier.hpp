#pragma once
// The log file of a test-and-repair run.
#include <string>

#include "app/journal.hpp"
#include "app/temps.hpp"
#include "util/fichiers.hpp"

namespace kv {

// "KorvelVerif yyyy mm dd hh nn ss.txt"; from the second of a second on,
// "KorvelVerif yyyy mm dd hh nn ss (n).txt".
std::string NomFichierJournal(const DateHeure& moment, int numero = 1);

// The log's lines in Windows-1252, each followed by CR LF, no byte-order mark.
std::string ContenuFichierJournal(const std::vector<std::string>& lignes);

// Saves the whole log into the folder (which must exist) under the dated name, numbered
// when that name is taken: a log file never replaces another. Gives the file's path.
// Throws Erreur("Impossible de créer le fichier \"path\". reason").
std::string EnregistrerJournal(Journal& journal, SystemeFichiers& fichiers, const std::string& dossierJournaux,
                               const DateHeure& moment);

}  // namespace kv
