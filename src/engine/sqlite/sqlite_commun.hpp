#pragma once
// What the SQLite backend's files share: owning handles, opening a file by its path (never as
// a URI, whatever its length), running a statement and turning SQLite's errors into
// ErreurMoteur with their cause.
#include <sqlite3.h>

#include <memory>
#include <string>

#include "engine/moteur.hpp"

namespace kv::moteur::sqlite {

// Closes the connection, then the folder handle through which a long path was opened.
struct FermerBase {
  int dossier = -1;
  void operator()(sqlite3* db) const;
};
using BaseSqlite3 = std::unique_ptr<sqlite3, FermerBase>;

struct FinirRequete {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Requete = std::unique_ptr<sqlite3_stmt, FinirRequete>;

// How long a reader or writer waits for another process's lock before giving up.
inline constexpr int kAttenteVerrouMs = 1000;

// A name under which SQLite reaches the file at `chemin`, whatever the path's length. A path
// too long for the engine is reached through its folder, opened once: the name is then
// "/proc/self/fd/<handle>/<file name>", which stays valid while this object (or the
// connection it was handed to) keeps the handle. Names beginning with "file:" get "./" in
// front: SQLite would read them as URIs, which would let a folder name set options.
class NomSqlite {
public:
  explicit NomSqlite(const std::string& chemin);  // throws ErreurMoteur (Acces)
  ~NomSqlite();
  NomSqlite(const NomSqlite&) = delete;
  NomSqlite& operator=(const NomSqlite&) = delete;

  const std::string& nom() const { return nom_; }
  bool parDossier() const { return dossier_ >= 0; }
  // Hands the folder handle over (-1 when the path was short enough to be used as it is).
  int Ceder();

private:
  std::string nom_;
  int dossier_ = -1;
};

// A private temporary folder, removed with everything in it when the object goes.
class DossierPrive {
public:
  DossierPrive();  // throws ErreurMoteur (Acces)
  ~DossierPrive();
  DossierPrive(const DossierPrive&) = delete;
  DossierPrive& operator=(const DossierPrive&) = delete;
  const std::string& chemin() const { return chemin_; }

private:
  std::string chemin_;
};

// The cause an SQLite result code stands for.
Cause CauseSqlite(int rc);

// An engine failure with SQLite's result code.
class ErreurSqlite : public ErreurMoteur {
public:
  ErreurSqlite(const std::string& texte, int code, const std::string& raison)
      : ErreurMoteur(texte, CauseSqlite(code), raison), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

// Throws ErreurSqlite with the connection's message, its cause taken from `rc`.
[[noreturn]] void Echouer(sqlite3* db, int rc, const std::string& prefixe);

// Opens the file at the path (flags: SQLITE_OPEN_READONLY or READWRITE, CREATE never implied).
// Throws ErreurMoteur naming the file when it cannot be opened, or is not a regular file (a
// pipe or a device would block the open or the reads).
BaseSqlite3 Ouvrir(const std::string& chemin, int drapeaux);

Requete Preparer(sqlite3* db, const std::string& sql);
void Executer(sqlite3* db, const std::string& sql);

// The file holds at least one page and its schema can be read; throws ErreurMoteur otherwise.
void VerifierSchema(sqlite3* db, const std::string& chemin);

// `"name"` with every `"` doubled.
std::string Identifiant(const std::string& nom);

std::string MessageSqlite(sqlite3* db);

}  // namespace kv::moteur::sqlite
