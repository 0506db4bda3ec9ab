/*
 * Opens database files through the SQLite C library for test setup: statements run on a file, rows
 * are read back as text, a page is overwritten with garbage, and child processes either die
 * mid-work or hold an exclusive lock. Each call opens its own connection and closes it before
 * returning, so no handle outlives a call. The abandoned work and the lock live in forked
 * children, so the tool under test meets them as another process's.
 */
#include "support/base_sqlite.hpp"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace kvtest {
namespace {

sqlite3* Ouvrir(const std::filesystem::path& base) {
  sqlite3* db = nullptr;
  // A missing file is created. The handle is closed even on failure, since sqlite3_open_v2 may
  // hand one back then.
  if (sqlite3_open_v2(base.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + base.string());
  }
  return db;
}

}  // namespace

void ExecuterSql(const std::filesystem::path& base, const std::string& sql) {
  sqlite3* db = Ouvrir(base);
  char* erreur = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erreur);
  // The message is copied before sqlite3_free releases it, so the exception can carry it after the
  // connection is closed.
  const std::string message = erreur ? erreur : "";
  sqlite3_free(erreur);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + message);
}

std::vector<std::string> LireSql(const std::filesystem::path& base, const std::string& requete) {
  sqlite3* db = Ouvrir(base);
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> lignes;
  // A query that fails to prepare yields no rows rather than an exception.
  if (sqlite3_prepare_v2(db, requete.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string ligne;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* t = sqlite3_column_text(st, i);
        // Example: a row (3, NULL, 'a') becomes "3||a".
        ligne += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
      }
      lignes.push_back(ligne);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return lignes;
}

void ExecuterSqlPuisMourir(const std::filesystem::path& base, const std::string& sql) {
  const pid_t enfant = ::fork();
  if (enfant == 0) {
    sqlite3* db = nullptr;
    // The child ends with _exit, skipping destructors and never calling sqlite3_close, so whatever
    // the engine left on disk stays as a killed program would leave it.
    const bool ok = sqlite3_open(base.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    ::_exit(ok ? 0 : 1);
  }
  int statut = 0;
  ::waitpid(enfant, &statut, 0);
  if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) throw std::runtime_error("SQL failed in the child: " + sql);
}

void CreerBaseSons(const std::filesystem::path& base, int nombre) {
  std::string sql = "CREATE TABLE Sons (FichierSon TEXT, LibSon TEXT); BEGIN;";
  for (int i = 1; i <= nombre; ++i)
    sql += "INSERT INTO Sons VALUES ('son" + std::to_string(i) + ".wav', 'Son " + std::to_string(i) + "');";
  ExecuterSql(base, sql + "COMMIT;");
}

void AbimerPage(const std::filesystem::path& base, int page, int taillePage) {
  std::fstream f(base, std::ios::in | std::ios::out | std::ios::binary);
  // Pages count from 1: page 2 with 4096-byte pages starts at byte 4096.
  f.seekp(static_cast<std::streamoff>(page - 1) * taillePage);
  const std::string dechets(static_cast<std::size_t>(taillePage), '\xA5');
  f.write(dechets.data(), taillePage);
  if (!f) throw std::runtime_error("cannot damage " + base.string());
}

VerrouEcriture::VerrouEcriture(const std::filesystem::path& base) {
  // pret carries one status byte from the child to the parent. fin stays open while the lock must
  // last, and its end-of-file tells the child to let go.
  int pret[2], fin[2];
  if (::pipe(pret) != 0 || ::pipe(fin) != 0) throw std::runtime_error("pipe");
  enfant_ = ::fork();
  if (enfant_ == 0) {
    ::close(pret[0]);
    ::close(fin[1]);
    sqlite3* db = nullptr;
    char ok = 'n';
    if (sqlite3_open(base.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN EXCLUSIVE; CREATE TABLE IF NOT EXISTS verrou(x); INSERT INTO verrou VALUES(1);", nullptr, nullptr, nullptr) == SQLITE_OK)
      ok = 'o';
    (void)!::write(pret[1], &ok, 1);
    char c;
    (void)!::read(fin[0], &c, 1);  // until the parent closes its end
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ::_exit(0);
  }
  ::close(pret[1]);
  ::close(fin[0]);
  fin_ = fin[1];
  char ok = 'n';
  (void)!::read(pret[0], &ok, 1);
  ::close(pret[0]);
  if (ok != 'o') throw std::runtime_error("the child could not lock " + base.string());
}

VerrouEcriture::~VerrouEcriture() {
  ::close(fin_);
  int statut = 0;
  ::waitpid(enfant_, &statut, 0);
}

}  // namespace kvtest
