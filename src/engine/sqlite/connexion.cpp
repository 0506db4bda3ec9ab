// The connection probe: the database named by the connection string's DBQ is opened read-only,
// its schema read and its pages checked. The file is never written.
#include "engine/chaine_connexion.hpp"
#include "engine/moteur.hpp"
#include "engine/sqlite/sqlite_commun.hpp"

namespace kv::moteur {
namespace {

class ConnexionSqlite final : public Connexion {
public:
  void Open(const std::string& chaineConnexion) override {
    Close();
    const auto chemin = AttributConnexion(chaineConnexion, "DBQ");
    if (!chemin || chemin->empty()) throw ErreurMoteur("La chaîne de connexion ne désigne aucune base de données (DBQ)");

    sqlite::BaseSqlite3 db = sqlite::Ouvrir(*chemin, SQLITE_OPEN_READONLY);
    sqlite::VerifierSchema(db.get(), *chemin);
    VerifierPages(db.get(), *chemin);
    db_ = std::move(db);
  }

  void Close() override { db_.reset(); }

private:
  static void VerifierPages(sqlite3* db, const std::string& chemin) {
    sqlite::Requete controle = sqlite::Preparer(db, "PRAGMA quick_check");
    const int rc = sqlite3_step(controle.get());
    if (rc != SQLITE_ROW)
      throw ErreurMoteur("La base de données '" + chemin + "' est illisible : " + sqlite::MessageSqlite(db));
    const auto* texte = sqlite3_column_text(controle.get(), 0);
    const std::string premier = texte ? reinterpret_cast<const char*>(texte) : "";
    if (premier != "ok") throw ErreurMoteur("La base de données '" + chemin + "' est endommagée : " + premier);
  }

  sqlite::BaseSqlite3 db_;
};

}  // namespace

std::unique_ptr<Connexion> CreerConnexion() { return std::make_unique<ConnexionSqlite>(); }

}  // namespace kv::moteur
