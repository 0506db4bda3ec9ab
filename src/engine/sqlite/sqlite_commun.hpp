#pragma once
// What the SQLite backend's files share: owning handles, opening a file by its path (never as
// a URI), running a statement and turning SQLite's errors into ErreurMoteur.
#include <sqlite3.h>

#include <memory>
#include <string>

#include "engine/moteur.hpp"

namespace kv::moteur::sqlite {

struct FermerBase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using BaseSqlite3 = std::unique_ptr<sqlite3, FermerBase>;

struct FinirRequete {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Requete = std::unique_ptr<sqlite3_stmt, FinirRequete>;

// How long a reader or writer waits for another process's lock before giving up.
inline constexpr int kAttenteVerrouMs = 1000;

// The name SQLite must be given so that the path is read as a plain file name: the library
// reads names beginning with "file:" as URIs, which would let a folder name set options.
std::string NomFichierSqlite(const std::string& chemin);

// Opens the file at the path (flags: SQLITE_OPEN_READONLY or READWRITE, CREATE never implied).
// Throws ErreurMoteur naming the file when it cannot be opened.
BaseSqlite3 Ouvrir(const std::string& chemin, int drapeaux);

Requete Preparer(sqlite3* db, const std::string& sql);
void Executer(sqlite3* db, const std::string& sql);

// The file holds at least one page and its schema can be read; throws ErreurMoteur otherwise.
void VerifierSchema(sqlite3* db, const std::string& chemin);

// `"name"` with every `"` doubled.
std::string Identifiant(const std::string& nom);

std::string MessageSqlite(sqlite3* db);

}  // namespace kv::moteur::sqlite
