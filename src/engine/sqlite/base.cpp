// The database opened by alias and the walk over one of its tables. The alias leads to the
// ODBC system data source of the same name (apart from the case of its first letter), and
// its "DBQ" to the database file.
#include <odbcinst.h>

#include <algorithm>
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

struct LibererValeur {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using Valeur = std::unique_ptr<sqlite3_value, LibererValeur>;

// The walk over a table, in the order of its row identity: SQLite's rowid for an ordinary
// table, whatever the table's own columns are called; the primary key for a table WITHOUT
// ROWID. One statement runs over the records; a deletion stops it, deletes the record of that
// identity (and that one only), and the walk starts again after that identity. A view is
// walked once, in its own order, and cannot be deleted from.
class TableSqlite final : public Table {
public:
  TableSqlite(std::shared_ptr<sqlite3> db, std::string nom) : db_(std::move(db)), nom_(std::move(nom)) {}

  void Open() override {
    Close();
    const std::string table = sqlite::Identifiant(nom_);
    try {
      cle_ = Cle();
      const std::string liste = Liste(cle_, "");
      if (cle_.empty()) {
        premiere_ = Preparer(db_.get(), "SELECT * FROM " + table);
      } else {
        const std::string parametres = Liste(cle_, "?");
        premiere_ = Preparer(db_.get(), "SELECT " + liste + ", * FROM " + table + " ORDER BY " + liste);
        suivante_ = Preparer(db_.get(), "SELECT " + liste + ", * FROM " + table + " WHERE (" + liste + ") > (" +
                                            parametres + ") ORDER BY " + liste);
        effacer_ = Preparer(db_.get(), "DELETE FROM " + table + " WHERE (" + liste + ") = (" + parametres + ")");
      }
    } catch (const ErreurMoteur& e) {
      Close();
      throw ErreurMoteur("Impossible d'ouvrir la table '" + nom_ + "' : " + e.what());
    }
    colonnes_.clear();
    trouves_.clear();
    const int n = sqlite3_column_count(premiere_.get());
    for (int i = static_cast<int>(cle_.size()); i < n; ++i) colonnes_.emplace_back(sqlite3_column_name(premiere_.get(), i));
    First();
  }

  bool Supprimable() override {
    VerifierOuverte();
    return effacer_ != nullptr;
  }

  void First() override { Positionner(false); }

  bool Eof() override {
    VerifierOuverte();
    return !courant_;
  }

  std::string FieldText(const std::string& champ) override { return std::string(FieldTextVue(champ)); }

  std::string_view FieldTextVue(const std::string& champ) override {
    VerifierOuverte();
    const std::size_t i = Colonne(champ);
    if (!courant_) return {};
    if (!actif_) return valeurs_[i];  // the record a failed deletion left current
    return Texte(actif_, i);
  }

  void Next() override {
    VerifierOuverte();
    if (!courant_) return;
    if (actif_) Lire(sqlite3_step(actif_));
    else Positionner(true);
  }

  void Delete() override {
    VerifierOuverte();
    if (!courant_) throw ErreurMoteur("Aucun enregistrement à supprimer dans la table '" + nom_ + "'");
    if (!effacer_)
      throw ErreurMoteur("'" + nom_ + "' est une vue ou une table sans identité de ligne : aucun enregistrement ne peut en être supprimé");
    // Should the deletion fail, the record stays current once the walk's statement is stopped.
    if (actif_) {
      GarderCle(actif_);
      valeurs_.clear();
      for (std::size_t i = 0; i < colonnes_.size(); ++i) valeurs_.emplace_back(Texte(actif_, i));
    }
    Arreter();
    Lier(effacer_.get());
    const int rc = sqlite3_step(effacer_.get());
    sqlite3_reset(effacer_.get());
    if (rc != SQLITE_DONE)
      throw ErreurMoteur("Impossible de supprimer un enregistrement de la table '" + nom_ + "' : " + sqlite::MessageSqlite(db_.get()));
    // The record that followed the deleted one becomes current.
    Positionner(true);
  }

  void Close() override {
    Arreter();
    premiere_.reset();
    suivante_.reset();
    effacer_.reset();
    courant_ = false;
    valeurs_.clear();
    valeursCle_.clear();
  }

private:
  void VerifierOuverte() const {
    if (!premiere_) throw ErreurMoteur("La table '" + nom_ + "' n'est pas ouverte");
  }

  // The columns that identify a record, quoted: the first of SQLite's three names of the rowid
  // that no column of the table takes for itself; the primary key of a table WITHOUT ROWID;
  // none for a view, or for a table whose columns take all three names.
  std::vector<std::string> Cle() {
    const Requete liste = Preparer(db_.get(), "SELECT type, wr FROM pragma_table_list(?1) WHERE schema = 'main'");
    sqlite3_bind_text(liste.get(), 1, nom_.c_str(), static_cast<int>(nom_.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(liste.get()) != SQLITE_ROW) return {"rowid"};  // let the walk's statement say what is wrong
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(liste.get(), 0));
    if (!type || std::string(type) == "view") return {};
    const bool sansRowid = sqlite3_column_int(liste.get(), 1) != 0;

    const Requete infos = Preparer(db_.get(), "SELECT name, pk FROM pragma_table_info(?1) ORDER BY pk");
    sqlite3_bind_text(infos.get(), 1, nom_.c_str(), static_cast<int>(nom_.size()), SQLITE_TRANSIENT);
    std::vector<std::string> noms, primaire;
    while (sqlite3_step(infos.get()) == SQLITE_ROW) {
      const auto* nom = reinterpret_cast<const char*>(sqlite3_column_text(infos.get(), 0));
      noms.emplace_back(nom ? nom : "");
      if (sqlite3_column_int(infos.get(), 1) > 0) primaire.push_back(sqlite::Identifiant(noms.back()));
    }
    if (sansRowid) return primaire;
    for (const char* alias : {"rowid", "_rowid_", "oid"}) {
      if (std::none_of(noms.begin(), noms.end(), [&](const std::string& n) { return EgalSansCasseAscii(n, alias); }))
        return {alias};
    }
    return {};
  }

  // "a, b, c", or "?1, ?2, ?3" when the prefix is "?".
  static std::string Liste(const std::vector<std::string>& cle, const std::string& parametre) {
    std::string texte;
    for (std::size_t i = 0; i < cle.size(); ++i) {
      if (i) texte += ", ";
      texte += parametre.empty() ? cle[i] : parametre + std::to_string(i + 1);
    }
    return texte;
  }

  void Arreter() {
    if (actif_) sqlite3_reset(actif_);
    actif_ = nullptr;
  }

  // Keeps the identity of the record the statement stands on.
  void GarderCle(sqlite3_stmt* st) {
    valeursCle_.clear();
    for (std::size_t i = 0; i < cle_.size(); ++i) {
      valeursCle_.emplace_back(sqlite3_value_dup(sqlite3_column_value(st, static_cast<int>(i))));
      if (!valeursCle_.back()) throw ErreurMoteur("Mémoire insuffisante pour la table '" + nom_ + "'");
    }
  }

  void Lier(sqlite3_stmt* st) {
    for (std::size_t i = 0; i < valeursCle_.size(); ++i) sqlite3_bind_value(st, static_cast<int>(i + 1), valeursCle_[i].get());
  }

  // Moves to the first record, or to the first one after the identity kept.
  void Positionner(bool apres) {
    VerifierOuverte();
    Arreter();
    sqlite3_stmt* st = apres ? suivante_.get() : premiere_.get();
    if (apres) Lier(st);
    actif_ = st;
    Lire(sqlite3_step(st));
  }

  // Steps the walk onto the record the statement returned; its fields are read from the
  // statement when asked for.
  void Lire(int rc) {
    courant_ = false;
    valeurs_.clear();
    if (rc == SQLITE_ROW) {
      courant_ = true;
      return;
    }
    const std::string message = rc == SQLITE_DONE ? "" : sqlite::MessageSqlite(db_.get());
    Arreter();
    if (!message.empty()) throw ErreurMoteur("Lecture de la table '" + nom_ + "' impossible : " + message);
  }

  // The text of field i of the record the statement stands on (null gives ""), as the
  // statement keeps it until it steps.
  std::string_view Texte(sqlite3_stmt* st, std::size_t i) const {
    const int colonne = static_cast<int>(i + cle_.size());  // the identity's columns come first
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
  std::vector<std::string> cle_;  // the identity's columns, quoted; empty: walked once, no deletion
  Requete premiere_, suivante_, effacer_;
  std::vector<std::string> colonnes_;
  std::vector<std::pair<std::string, std::size_t>> trouves_;  // field names asked for -> column
  bool courant_ = false;          // the walk stands on a record
  std::vector<Valeur> valeursCle_;  // the identity kept across a deletion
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
    const sqlite::FermerBase fermer = db.get_deleter();
    db_ = std::shared_ptr<sqlite3>(db.release(), fermer);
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
