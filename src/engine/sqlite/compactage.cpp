// Compaction: a compacted copy of the source is written to a destination that must not exist.
// A sound source is copied by VACUUM INTO; a damaged one, which VACUUM refuses, is salvaged
// row by row: every row that can still be read is kept. The source is opened read-only.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "engine/moteur.hpp"
#include "engine/sqlite/sqlite_commun.hpp"

namespace kv::moteur {
namespace {

using sqlite::Executer;
using sqlite::Identifiant;
using sqlite::MessageSqlite;
using sqlite::Preparer;
using sqlite::Requete;

// Errors that say the source's pages cannot be trusted, as opposed to a lock or a full disk.
bool ErreurDeContenu(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_IOERR:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG:
      return true;
    default:
      return false;
  }
}

// Creates the destination as an empty file of our own; fails when anything is already there.
void CreerDestinationVide(const std::string& destination) {
  std::FILE* f = std::fopen(destination.c_str(), "wbx");
  if (!f) throw ErreurMoteur("Impossible de créer le fichier '" + destination + "'");
  std::fclose(f);
}

void Synchroniser(const std::string& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    if (fd >= 0) ::close(fd);
    throw ErreurMoteur("Impossible d'écrire sur le disque le fichier '" + chemin + "'");
  }
  ::close(fd);
}

struct ObjetSchema {
  std::string type, nom, sql;
};

std::string Texte(sqlite3_stmt* st, int colonne) {
  const auto* t = sqlite3_column_text(st, colonne);
  return t ? reinterpret_cast<const char*>(t) : "";
}

std::int64_t Entier(sqlite3* db, const std::string& pragma) {
  Requete st = Preparer(db, pragma);
  return sqlite3_step(st.get()) == SQLITE_ROW ? sqlite3_column_int64(st.get(), 0) : 0;
}

// Copies the rows of one table; reads stop at a damaged page and resume beyond it.
class CopieTable {
public:
  CopieTable(sqlite3* source, sqlite3* destination, const std::string& table)
      : source_(source), destination_(destination), table_(Identifiant(table)) {}

  void Copier() {
    std::string colonnes;
    {
      Requete info = Preparer(destination_, "PRAGMA table_xinfo(" + table_ + ")");
      while (sqlite3_step(info.get()) == SQLITE_ROW) {
        if (sqlite3_column_int(info.get(), 6) != 0) continue;  // generated or hidden
        colonnes += (colonnes.empty() ? "" : ", ") + Identifiant(Texte(info.get(), 1));
        ++nbColonnes_;
      }
    }
    if (nbColonnes_ == 0) return;

    std::string marques;
    for (int i = 0; i <= nbColonnes_; ++i) marques += i ? ", ?" : "?";
    if (AvecRowid()) {
      inserer_ = Preparer(destination_, "INSERT OR IGNORE INTO " + table_ + " (rowid, " + colonnes + ") VALUES (" + marques + ")");
      const std::string choix = "SELECT rowid, " + colonnes + " FROM " + table_ + " WHERE rowid >= ?1 AND rowid <= ?2 ORDER BY rowid";
      avant_ = Preparer(source_, choix);
      arriere_ = Preparer(source_, choix + " DESC");
      CopierParRowid();
    } else {
      marques.erase(0, 3);
      inserer_ = Preparer(destination_, "INSERT OR IGNORE INTO " + table_ + " (" + colonnes + ") VALUES (" + marques + ")");
      Requete tout = Preparer(source_, "SELECT " + colonnes + " FROM " + table_);
      Parcourir(tout.get(), false);
    }
  }

private:
  struct Parcours {
    std::size_t lues = 0;
    std::optional<std::int64_t> derniere;  // rowid of the last row read
    bool erreur = false;
  };

  bool AvecRowid() {
    sqlite3_stmt* brut = nullptr;
    const std::string sql = "SELECT rowid FROM " + table_;
    const int rc = sqlite3_prepare_v2(source_, sql.c_str(), -1, &brut, nullptr);
    sqlite3_finalize(brut);
    return rc == SQLITE_OK;
  }

  Parcours Parcourir(sqlite3_stmt* choix, bool avecRowid) {
    Parcours p;
    int rc;
    while ((rc = sqlite3_step(choix)) == SQLITE_ROW) {
      const int n = sqlite3_column_count(choix);
      for (int i = 0; i < n; ++i) sqlite3_bind_value(inserer_.get(), i + 1, sqlite3_column_value(choix, i));
      if (sqlite3_step(inserer_.get()) != SQLITE_DONE) {
        const std::string message = MessageSqlite(destination_);
        sqlite3_reset(inserer_.get());
        throw ErreurMoteur("Écriture de la copie impossible : " + message);
      }
      sqlite3_reset(inserer_.get());
      if (avecRowid) p.derniere = sqlite3_column_int64(choix, 0);
      ++p.lues;
    }
    p.erreur = rc != SQLITE_DONE;
    sqlite3_reset(choix);
    return p;
  }

  Parcours Entre(sqlite3_stmt* choix, std::int64_t bas, std::int64_t haut) {
    sqlite3_bind_int64(choix, 1, bas);
    sqlite3_bind_int64(choix, 2, haut);
    return Parcourir(choix, true);
  }

  // A read started at `debut` gets past its first row without an error.
  bool Lisible(std::int64_t debut, std::int64_t haut) {
    sqlite3_bind_int64(avant_.get(), 1, debut);
    sqlite3_bind_int64(avant_.get(), 2, haut);
    const int rc = sqlite3_step(avant_.get());
    sqlite3_reset(avant_.get());
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  }

  static std::int64_t Plus(std::int64_t a, std::uint64_t b) {
    const auto max = std::numeric_limits<std::int64_t>::max();
    if (b > static_cast<std::uint64_t>(max) || a > max - static_cast<std::int64_t>(b)) return max;
    return a + static_cast<std::int64_t>(b);
  }

  void CopierParRowid() {
    const auto max = std::numeric_limits<std::int64_t>::max();
    std::int64_t bas = std::numeric_limits<std::int64_t>::min();
    std::int64_t haut = max;

    Parcours p = Entre(avant_.get(), bas, haut);
    if (!p.erreur) return;
    if (p.derniere) {
      if (*p.derniere == max) return;
      bas = *p.derniere + 1;
    }
    // From the end backwards, down to the damage.
    const Parcours q = Entre(arriere_.get(), bas, haut);
    if (!q.erreur) return;
    if (q.derniere) {
      if (*q.derniere == bas) return;
      haut = *q.derniere - 1;
    }
    // Between the two: hop over the damaged pages with growing steps, then come back to
    // the first start that reads, so that little of a sound page is skipped.
    std::uint64_t pas = 1;
    std::int64_t echec = bas;
    std::int64_t position = bas;
    while (position <= haut) {
      if (!Lisible(position, haut)) {
        echec = position;
        if (position == max) break;
        position = Plus(position, pas);
        pas = pas > (std::uint64_t{1} << 62) ? pas : pas * 2;
        continue;
      }
      std::int64_t gauche = echec + 1;
      std::int64_t droite = position;
      while (gauche < droite) {
        const std::int64_t milieu = gauche + (droite - gauche) / 2;
        if (Lisible(milieu, haut)) droite = milieu;
        else gauche = milieu + 1;
      }
      p = Entre(avant_.get(), gauche, haut);
      if (!p.erreur) return;
      if ((p.derniere ? *p.derniere : gauche) == max) return;
      const std::int64_t suivante = p.derniere ? *p.derniere + 1 : gauche + 1;
      echec = suivante;
      position = suivante;
      pas = 1;
    }
  }

  sqlite3* source_;
  sqlite3* destination_;
  std::string table_;
  int nbColonnes_ = 0;
  Requete inserer_, avant_, arriere_;
};

// Rebuilds the database in `destination` (an empty file) from what can be read of `source`.
void Recuperer(sqlite3* source, const std::string& cheminSource, const std::string& destination) {
  std::vector<ObjetSchema> schema;
  {
    Requete st = Preparer(source, "SELECT type, name, sql FROM sqlite_schema ORDER BY rowid");
    while (sqlite3_step(st.get()) == SQLITE_ROW) schema.push_back({Texte(st.get(), 0), Texte(st.get(), 1), Texte(st.get(), 2)});
  }
  if (schema.empty()) throw ErreurMoteur("La base de données '" + cheminSource + "' est trop endommagée : aucune table n'a pu être lue");

  sqlite::BaseSqlite3 copie = sqlite::Ouvrir(destination, SQLITE_OPEN_READWRITE);
  sqlite3* db = copie.get();
  Executer(db, "PRAGMA page_size = " + std::to_string(Entier(source, "PRAGMA page_size")));
  Executer(db, "PRAGMA auto_vacuum = " + std::to_string(Entier(source, "PRAGMA auto_vacuum")));
  {
    Requete enc = Preparer(source, "PRAGMA encoding");
    if (sqlite3_step(enc.get()) == SQLITE_ROW) Executer(db, "PRAGMA encoding = '" + Texte(enc.get(), 0) + "'");
  }

  Executer(db, "BEGIN");
  for (const auto& objet : schema) {
    if (objet.type != "table" || objet.sql.empty() || objet.nom.rfind("sqlite_", 0) == 0) continue;
    if (objet.sql.rfind("CREATE VIRTUAL", 0) == 0) continue;
    if (sqlite3_exec(db, objet.sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) continue;
    CopieTable(source, db, objet.nom).Copier();
  }
  // The AUTOINCREMENT counters, where they can be read.
  for (const auto& objet : schema) {
    if (objet.nom != "sqlite_sequence") continue;
    sqlite3_exec(db, "DELETE FROM sqlite_sequence", nullptr, nullptr, nullptr);
    CopieTable(source, db, "sqlite_sequence").Copier();
  }
  Executer(db, "COMMIT");

  // Indexes, views and triggers last: triggers must not fire on the copied rows, and a
  // unique index that the salvaged rows no longer satisfy is left out rather than fail all.
  for (const auto& objet : schema) {
    if (objet.type == "table" || objet.sql.empty()) continue;
    sqlite3_exec(db, objet.sql.c_str(), nullptr, nullptr, nullptr);
  }
  Executer(db, "PRAGMA user_version = " + std::to_string(Entier(source, "PRAGMA user_version")));
  Executer(db, "PRAGMA application_id = " + std::to_string(Entier(source, "PRAGMA application_id")));

  Requete controle = Preparer(db, "PRAGMA quick_check");
  if (sqlite3_step(controle.get()) != SQLITE_ROW || Texte(controle.get(), 0) != "ok")
    throw ErreurMoteur("La copie réparée de '" + cheminSource + "' est incohérente");
}

class MoteurCompactageSqlite final : public MoteurCompactage {
public:
  void CompactDatabase(const std::string& source, const std::string& destination) override {
    if (destination.empty()) throw ErreurMoteur("Aucun fichier de destination n'est désigné");
    std::error_code ec;
    if (std::filesystem::symlink_status(destination, ec).type() != std::filesystem::file_type::not_found)
      throw ErreurMoteur("Le fichier de destination '" + destination + "' existe déjà");

    sqlite::BaseSqlite3 db = sqlite::Ouvrir(source, SQLITE_OPEN_READONLY);
    sqlite::VerifierSchema(db.get(), source);

    CreerDestinationVide(destination);
    try {
      if (!CopierParVacuum(db.get(), source, destination)) {
        std::filesystem::remove(destination);
        CreerDestinationVide(destination);
        Recuperer(db.get(), source, destination);
      }
      Synchroniser(destination);
    } catch (...) {
      std::filesystem::remove(destination, ec);
      throw;
    }
  }

private:
  // False when the source's content stopped the copy (the caller salvages what it can).
  static bool CopierParVacuum(sqlite3* db, const std::string& source, const std::string& destination) {
    Requete vacuum = Preparer(db, "VACUUM INTO ?1");
    const std::string nom = sqlite::NomFichierSqlite(destination);
    sqlite3_bind_text(vacuum.get(), 1, nom.c_str(), static_cast<int>(nom.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(vacuum.get());
    if (rc == SQLITE_DONE) return true;
    if (ErreurDeContenu(rc)) return false;
    throw ErreurMoteur("Impossible de compacter la base de données '" + source + "' : " + MessageSqlite(db));
  }
};

}  // namespace

std::unique_ptr<MoteurCompactage> CreerMoteurCompactage() { return std::make_unique<MoteurCompactageSqlite>(); }

}  // namespace kv::moteur
