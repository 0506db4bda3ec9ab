#pragma once
// The repair of a damaged file through SQLite's own recovery: the ".recover" of the sqlite3
// shell (Debian's sqlite3 package), given the sqlite_dbpage table by our extension, reads
// every page it can and writes the rows it finds as SQL; that SQL, text from a damaged
// file, is then replayed into the copy one statement at a time, under an authorizer.
#include <sqlite3.h>

#include <optional>
#include <string>

#include "engine/moteur.hpp"

namespace kv::moteur::sqlite {

// The shell and the extension, when both are there: the shell is Debian's
// (/usr/bin/sqlite3), or the program that KORVELVERIF_SQLITE3 names (empty: none); the
// extension lies beside the program, in its private library folder, or in the build tree.
struct OutilsRecuperation {
  std::string shell, extension;
};
std::optional<OutilsRecuperation> TrouverOutilsRecuperation(std::string& raison);

// Recovers the file at `copie` (a private copy, in a folder of ours where the shell may write
// its own files) into `destination`, an empty file. False, with the reason, when the shell
// could not run or failed: the destination may then hold part of the rows and is to be
// discarded by the caller.
bool RecupererParLeShell(const OutilsRecuperation& outils, const std::string& copie, const std::string& destination,
                         std::string& raison);

// Counts the rows of a recovered copy: those of its own tables, and those of the recovery's
// "lost_and_found" table (rows whose table could not be told).
BilanRecuperation Compter(sqlite3* db);

}  // namespace kv::moteur::sqlite
