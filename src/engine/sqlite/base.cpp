// The database opened by alias and the walk over one of its tables. The alias leads to the
// ODBC system data source of the same name (apart from the case of its first letter), and
// its "DBQ" to the database file.
#include <odbcinst.h>

#include <optional>
#include <utility>
#include <vector>

#include "engine/moteur.hpp"
#include "engine/sqlite/sqlite_commun.hpp"
#include "util/odbc_dsn.hpp"
#include "util/texte.hpp"

namespace kv::moteur {
namespace {

using sqlite::Preparer;
using sqlite::Requete;

bool EgalSaufCasePremiereLettre(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  return EgalSansCasseAscii(a.substr(0, 1), b.substr(0, 1)) && a.compare(1, std::string::npos, b, 1) == 0;
}

// The system data source that the alias names; nullopt when there is none.
std::optional<std::string> SourceDeLAlias(const std::string& alias) {
  UWORD modePrecedent = ODBC_BOTH_DSN;
  SQLGetConfigMode(&modePrecedent);
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  std::vector<char> sections(64 * 1024, '\0');
  const int n = SQLGetPrivateProfileString(nullptr, nullptr, "", sections.data(), static_cast<int>(sections.size()), "odbc.ini");
  SQLSetConfigMode(modePrecedent);
  if (n <= 0) return std::nullopt;

  // The names follow one another, each ended by a NUL.
  const char* p = sections.data();
  const char* fin = sections.data() + sections.size();
  std::optional<std::string> approche;
  while (p < fin && *p) {
    const std::string nom(p);
    if (nom == alias) return nom;
    if (!approche && EgalSaufCasePremiereLettre(nom, alias)) approche = nom;
    p += nom.size() + 1;
  }
  return approche;
}

class TableSqlite final : public Table {
public:
  TableSqlite(std::shared_ptr<sqlite3> db, std::string nom) : db_(std::move(db)), nom_(std::move(nom)) {}

  void Open() override {
    Close();
    const std::string table = sqlite::Identifiant(nom_);
    try {
      premiere_ = Preparer(db_.get(), "SELECT rowid, * FROM " + table + " ORDER BY rowid");
      suivante_ = Preparer(db_.get(), "SELECT rowid, * FROM " + table + " WHERE rowid > ?1 ORDER BY rowid");
      effacer_ = Preparer(db_.get(), "DELETE FROM " + table + " WHERE rowid = ?1");
    } catch (const ErreurMoteur& e) {
      Close();
      throw ErreurMoteur("Impossible d'ouvrir la table '" + nom_ + "' : " + e.what());
    }
    colonnes_.clear();
    trouves_.clear();
    const int n = sqlite3_column_count(suivante_.get());
    for (int i = 1; i < n; ++i) colonnes_.emplace_back(sqlite3_column_name(suivante_.get(), i));
    First();
  }

  void First() override { Positionner(std::nullopt); }

  bool Eof() override {
    VerifierOuverte();
    return !courant_;
  }

  std::string FieldText(const std::string& champ) override {
    VerifierOuverte();
    const std::size_t i = Colonne(champ);
    if (!courant_) return {};
    if (!actif_) return valeurs_[i];  // the record a failed deletion left current
    return Texte(actif_, i);
  }

  void Next() override {
    VerifierOuverte();
    if (!courant_) return;
    if (actif_) Lire(actif_, sqlite3_step(actif_));
    else Positionner(courant_);
  }

  void Delete() override {
    VerifierOuverte();
    if (!courant_) throw ErreurMoteur("Aucun enregistrement à supprimer dans la table '" + nom_ + "'");
    // Should the deletion fail, the record stays current once the walk's statement is stopped.
    if (actif_) {
      valeurs_.clear();
      for (std::size_t i = 0; i < colonnes_.size(); ++i) valeurs_.push_back(Texte(actif_, i));
    }
    Arreter();
    sqlite3_bind_int64(effacer_.get(), 1, *courant_);
    const int rc = sqlite3_step(effacer_.get());
    sqlite3_reset(effacer_.get());
    if (rc != SQLITE_DONE)
      throw ErreurMoteur("Impossible de supprimer un enregistrement de la table '" + nom_ + "' : " + sqlite::MessageSqlite(db_.get()));
    // The record that followed the deleted one becomes current.
    Positionner(courant_);
  }

  void Close() override {
    Arreter();
    premiere_.reset();
    suivante_.reset();
    effacer_.reset();
    courant_.reset();
    valeurs_.clear();
  }

private:
  void VerifierOuverte() const {
    if (!suivante_) throw ErreurMoteur("La table '" + nom_ + "' n'est pas ouverte");
  }

  void Arreter() {
    if (actif_) sqlite3_reset(actif_);
    actif_ = nullptr;
  }

  // Moves to the first record whose rowid follows `apres` (the first record when nullopt).
  void Positionner(std::optional<sqlite3_int64> apres) {
    VerifierOuverte();
    Arreter();
    sqlite3_stmt* st = apres ? suivante_.get() : premiere_.get();
    if (apres) sqlite3_bind_int64(st, 1, *apres);
    actif_ = st;
    Lire(st, sqlite3_step(st));
  }

  // Steps the walk onto the record the statement returned; its fields are read from the
  // statement when asked for.
  void Lire(sqlite3_stmt* st, int rc) {
    courant_.reset();
    valeurs_.clear();
    if (rc == SQLITE_ROW) {
      courant_ = sqlite3_column_int64(st, 0);
      return;
    }
    const std::string message = rc == SQLITE_DONE ? "" : sqlite::MessageSqlite(db_.get());
    Arreter();
    if (!message.empty()) throw ErreurMoteur("Lecture de la table '" + nom_ + "' impossible : " + message);
  }

  // The text of field i of the record the statement stands on (null gives "").
  static std::string Texte(sqlite3_stmt* st, std::size_t i) {
    const int colonne = static_cast<int>(i + 1);  // column 0 is the rowid
    const auto* texte = sqlite3_column_text(st, colonne);
    if (!texte) return {};
    return {reinterpret_cast<const char*>(texte), static_cast<std::size_t>(sqlite3_column_bytes(st, colonne))};
  }

  // The position of the field among the table's columns. Field names compare as the engine
  // compares them, ASCII case ignored; the names asked for are remembered, a walk asks for
  // the same few on every record.
  std::size_t Colonne(const std::string& champ) {
    for (const auto& [nom, i] : trouves_)
      if (nom == champ) return i;
    for (std::size_t i = 0; i < colonnes_.size(); ++i) {
      if (EgalSansCasseAscii(colonnes_[i], champ)) {
        trouves_.emplace_back(champ, i);
        return i;
      }
    }
    throw ErreurMoteur("Le champ '" + champ + "' n'existe pas dans la table '" + nom_ + "'");
  }

  std::shared_ptr<sqlite3> db_;
  std::string nom_;
  Requete premiere_, suivante_, effacer_;
  std::vector<std::string> colonnes_;
  std::vector<std::pair<std::string, std::size_t>> trouves_;  // field names asked for -> column
  std::optional<sqlite3_int64> courant_;
  sqlite3_stmt* actif_ = nullptr;  // the statement the walk is stepping, on the current record
  std::vector<std::string> valeurs_;  // the current record's fields while no statement stands on it
};

class BaseSqlite final : public Base {
public:
  explicit BaseSqlite(std::string alias) : alias_(std::move(alias)) {}

  void Open() override {
    if (db_) return;
    const auto source = SourceDeLAlias(alias_);
    if (!source)
      throw ErreurMoteur("L'alias '" + alias_ + "' ne mène à aucune source de données ODBC système");
    const std::string chemin = plateforme::LireDbqSourceSysteme(*source);
    if (chemin.empty())
      throw ErreurMoteur("La source de données ODBC '" + *source + "' ne désigne aucun fichier de base de données (DBQ)");
    sqlite::BaseSqlite3 db = sqlite::Ouvrir(chemin, SQLITE_OPEN_READWRITE);
    sqlite::VerifierSchema(db.get(), chemin);
    db_ = std::shared_ptr<sqlite3>(db.release(), sqlite::FermerBase{});
  }

  void Close() override { db_.reset(); }
  bool Connected() const override { return db_ != nullptr; }

  std::unique_ptr<Table> CreerTable(const std::string& nomTable) override {
    if (!db_) throw ErreurMoteur("La base de données de l'alias '" + alias_ + "' n'est pas ouverte");
    return std::make_unique<TableSqlite>(db_, nomTable);
  }

private:
  std::string alias_;
  std::shared_ptr<sqlite3> db_;
};

}  // namespace

std::unique_ptr<Base> CreerBase(const std::string& alias) { return std::make_unique<BaseSqlite>(alias); }

}  // namespace kv::moteur
