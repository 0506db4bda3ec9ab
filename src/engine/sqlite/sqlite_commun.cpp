#include "engine/sqlite/sqlite_commun.hpp"

namespace kv::moteur::sqlite {

std::string NomFichierSqlite(const std::string& chemin) {
  if (chemin.rfind("file:", 0) == 0) return "./" + chemin;
  return chemin;
}

std::string MessageSqlite(sqlite3* db) {
  return db ? sqlite3_errmsg(db) : "mémoire insuffisante";
}

BaseSqlite3 Ouvrir(const std::string& chemin, int drapeaux) {
  if (chemin.empty()) throw ErreurMoteur("Aucun fichier de base de données n'est désigné");
  sqlite3* brut = nullptr;
  const int rc = sqlite3_open_v2(NomFichierSqlite(chemin).c_str(), &brut, drapeaux | SQLITE_OPEN_NOMUTEX, nullptr);
  BaseSqlite3 db(brut);
  if (rc != SQLITE_OK)
    throw ErreurMoteur("Impossible d'ouvrir la base de données '" + chemin + "' : " + MessageSqlite(db.get()));
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kAttenteVerrouMs);
  return db;
}

Requete Preparer(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* brut = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &brut, nullptr) != SQLITE_OK) {
    sqlite3_finalize(brut);
    throw ErreurMoteur(MessageSqlite(db));
  }
  return Requete(brut);
}

void Executer(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw ErreurMoteur(MessageSqlite(db));
}

void VerifierSchema(sqlite3* db, const std::string& chemin) {
  const std::string prefixe = "La base de données '" + chemin + "' est illisible : ";
  try {
    // A zero-length file is an empty database to SQLite, and no database to the suite.
    Requete pages = Preparer(db, "PRAGMA page_count");
    const int rc = sqlite3_step(pages.get());
    if (rc != SQLITE_ROW) throw ErreurMoteur(MessageSqlite(db));
    if (sqlite3_column_int64(pages.get(), 0) <= 0) throw ErreurMoteur("le fichier est vide");
    pages.reset();

    Requete schema = Preparer(db, "SELECT type, name, sql FROM sqlite_schema");
    int etape;
    while ((etape = sqlite3_step(schema.get())) == SQLITE_ROW) {
    }
    if (etape != SQLITE_DONE) throw ErreurMoteur(MessageSqlite(db));
  } catch (const ErreurMoteur& e) {
    throw ErreurMoteur(prefixe + e.what());
  }
}

std::string Identifiant(const std::string& nom) {
  std::string texte = "\"";
  for (const char c : nom) {
    texte += c;
    if (c == '"') texte += '"';
  }
  return texte + "\"";
}

}  // namespace kv::moteur::sqlite
