// Compaction: a compacted copy of the source is written to a destination that must not exist.
// A sound source is copied by VACUUM INTO; a damaged one, which VACUUM refuses, is rebuilt by
// SQLite's own recovery (see recuperation.hpp), which reads every page it can, or, where the
// sqlite3 shell is not installed, salvaged row by row through the engine's reader. The source's content is never
// changed; only a transaction that a writer left unfinished is rolled back, as any reader
// of the file would.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <vector>

#include "engine/moteur.hpp"
#include "engine/sqlite/recuperation.hpp"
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

// Schema entries are text read from a damaged file: each becomes exactly one statement, of
// the kind its entry claims, with nothing after it, and may do nothing but create that object.
int AutoriserCreation(void* attendu, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_PRAGMA:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_ANALYZE:
    case SQLITE_ALTER_TABLE:
    case SQLITE_DELETE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_VTABLE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
      return SQLITE_DENY;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
      return action == *static_cast<int*>(attendu) ? SQLITE_OK : SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

// The creation that a schema entry of this type may run, and the words its text must begin
// with (as the engine writes them); 0 for an entry that is not recreated.
int ActionDuType(const std::string& type, const std::string& sql) {
  const auto commence = [&](const char* debut) { return sql.rfind(debut, 0) == 0; };
  if (type == "table" && commence("CREATE TABLE ")) return SQLITE_CREATE_TABLE;
  if (type == "index" && (commence("CREATE INDEX ") || commence("CREATE UNIQUE INDEX "))) return SQLITE_CREATE_INDEX;
  if (type == "view" && commence("CREATE VIEW ")) return SQLITE_CREATE_VIEW;
  if (type == "trigger" && commence("CREATE TRIGGER ")) return SQLITE_CREATE_TRIGGER;
  return 0;
}

// Creates one schema object from its entry's text; false, running nothing, when the text is
// not exactly one creation of the entry's kind.
bool CreerObjet(sqlite3* db, const ObjetSchema& objet) {
  int attendu = ActionDuType(objet.type, objet.sql);
  if (attendu == 0) return false;
  sqlite3_set_authorizer(db, AutoriserCreation, &attendu);
  sqlite3_stmt* brut = nullptr;
  const char* reste = nullptr;
  const int rc = sqlite3_prepare_v2(db, objet.sql.c_str(), static_cast<int>(objet.sql.size()), &brut, &reste);
  Requete st(brut);
  bool cree = false;
  if (rc == SQLITE_OK && st) {
    const std::string apres = reste ? std::string(reste, objet.sql.c_str() + objet.sql.size()) : "";
    if (apres.find_first_not_of(" \t\r\n") == std::string::npos) cree = sqlite3_step(st.get()) == SQLITE_DONE;
  }
  st.reset();
  sqlite3_set_authorizer(db, nullptr, nullptr);
  return cree;
}

// Rebuilds the database in `destination` (an empty file) from the rows that the engine's
// reader can still reach in `source`.
void RecupererLigneALigne(sqlite3* source, const std::string& cheminSource, const std::string& destination) {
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
    if (sqlite3_step(enc.get()) == SQLITE_ROW) {
      const std::string encodage = Texte(enc.get(), 0);
      for (const char* connu : {"UTF-8", "UTF-16le", "UTF-16be"})
        if (encodage == connu) Executer(db, "PRAGMA encoding = '" + encodage + "'");
    }
  }

  Executer(db, "BEGIN");
  for (const auto& objet : schema) {
    if (objet.type != "table" || objet.nom.rfind("sqlite_", 0) == 0) continue;
    if (!CreerObjet(db, objet)) continue;
    CopieTable(source, db, objet.nom).Copier();
  }
  // The AUTOINCREMENT counters, where they can be read.
  for (const auto& objet : schema) {
    if (objet.nom != "sqlite_sequence") continue;
    sqlite3_exec(db, "DELETE FROM sqlite_sequence", nullptr, nullptr, nullptr);
    CopieTable(source, db, "sqlite_sequence").Copier();
  }
  Executer(db, "COMMIT");

  // Indexes and views once the rows are in, triggers last: they must not fire on the copied
  // rows. A unique index that the salvaged rows no longer satisfy is left out rather than
  // fail all.
  for (const char* type : {"index", "view", "trigger"})
    for (const auto& objet : schema)
      if (objet.type == type) CreerObjet(db, objet);
  Executer(db, "PRAGMA user_version = " + std::to_string(Entier(source, "PRAGMA user_version")));
  Executer(db, "PRAGMA application_id = " + std::to_string(Entier(source, "PRAGMA application_id")));
}

class MoteurCompactageSqlite final : public MoteurCompactage {
public:
  void CompactDatabase(const std::string& source, const std::string& destination) override {
    if (destination.empty()) throw ErreurMoteur("Aucun fichier de destination n'est désigné", Cause::Acces);
    const sqlite::NomSqlite nomDestination(destination);
    std::error_code ec;
    if (std::filesystem::symlink_status(nomDestination.nom(), ec).type() != std::filesystem::file_type::not_found)
      throw ErreurMoteur("Le fichier de destination '" + destination + "' existe déjà", Cause::Acces);

    // Opened as the engine's readers open it: a transaction left unfinished is rolled back;
    // the write-ahead log, if any, is written back into the file first, so that the copy
    // leaves no log behind that belongs to the file it replaces.
    std::optional<sqlite::DossierPrive> tronquee;  // outlives the connection opened there
    sqlite::BaseSqlite3 db = sqlite::Ouvrir(source, SQLITE_OPEN_READWRITE);
    bool lisible = true;
    try {
      sqlite::VerifierSchema(db.get(), source);
    } catch (const ErreurMoteur& e) {
      if (e.cause() != Cause::Dommage) throw;
      // A file cut short: its header counts more pages than it holds. Its whole pages are
      // read from a private copy (a page cut in two would yield rows made of zeros), which
      // the engine is told to read as it is.
      tronquee.emplace();
      db = OuvrirPagesEntieres(db.get(), source, *tronquee);
      lisible = false;
    }
    // (A checkpoint refused by damage or by a reader is not an error: the copy reads the log.)
    if (sqlite3_db_readonly(db.get(), "main") == 0)
      sqlite3_exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);

    CreerDestinationVide(nomDestination.nom());
    try {
      bilan_.reset();
      if (!lisible || !CopierParVacuum(db.get(), source, NomVacuum(db, destination, nomDestination)))
        Recuperer(db.get(), source, destination, nomDestination.nom());
      Synchroniser(nomDestination.nom());
    } catch (...) {
      std::filesystem::remove(nomDestination.nom(), ec);
      throw;
    }
  }

  std::optional<BilanRecuperation> Bilan() const override { return bilan_; }

private:
  // SQLite's recovery first, run on a private copy of the file (the shell's own files are
  // written there, never beside the source); the row-by-row salvage when the shell or our
  // extension is missing or the recovery fails, the reason kept in the account.
  void Recuperer(sqlite3* db, const std::string& source, const std::string& destination, const std::string& nom) {
    BilanRecuperation bilan;
    std::string raison;
    if (const auto outils = sqlite::TrouverOutilsRecuperation(raison)) {
      const sqlite::DossierPrive prive;
      const std::string copie = prive.chemin() + "/base";
      std::error_code ec;
      std::filesystem::copy_file(sqlite::NomSqlite(source).nom(), copie, ec);
      if (ec) {
        raison = "copie privée impossible : " + ec.message();
      } else {
        std::filesystem::remove(nom);
        CreerDestinationVide(nom);
        if (sqlite::RecupererParLeShell(*outils, copie, destination, raison)) bilan.methode = "sqlite3 .recover";
      }
    }
    if (bilan.methode.empty()) {
      bilan.methode = "ligne à ligne";
      bilan.raison = raison;
      std::filesystem::remove(nom);
      CreerDestinationVide(nom);
      RecupererLigneALigne(db, source, destination);
    }
    sqlite::BaseSqlite3 copie = sqlite::Ouvrir(destination, SQLITE_OPEN_READONLY);
    Requete controle = Preparer(copie.get(), "PRAGMA quick_check");
    if (sqlite3_step(controle.get()) != SQLITE_ROW || Texte(controle.get(), 0) != "ok")
      throw ErreurMoteur("La copie réparée de '" + source + "' est incohérente");
    const auto compte = sqlite::Compter(copie.get());
    bilan.lignes = compte.lignes;
    bilan.orphelines = compte.orphelines;
    bilan_ = bilan;
  }

  // The whole pages of the source, copied into the private folder and opened there; throws
  // the source's own error when that does not make its schema readable.
  static sqlite::BaseSqlite3 OuvrirPagesEntieres(sqlite3* db, const std::string& source, const sqlite::DossierPrive& prive) {
    const auto page = Entier(db, "PRAGMA page_size");
    const sqlite::NomSqlite nom(source);
    std::ifstream entree(nom.nom(), std::ios::binary);
    std::error_code ec;
    const auto taille = static_cast<std::int64_t>(std::filesystem::file_size(nom.nom(), ec));
    if (ec || page <= 0 || taille < page) sqlite::VerifierSchema(db, source);
    std::string octets(static_cast<std::size_t>(taille - taille % page), '\0');
    const std::string copie = prive.chemin() + "/base";
    std::ofstream sortie(copie, std::ios::binary);
    if (!entree.read(octets.data(), static_cast<std::streamsize>(octets.size())) || !sortie.write(octets.data(), static_cast<std::streamsize>(octets.size())))
      sqlite::VerifierSchema(db, source);
    sortie.close();
    sqlite::BaseSqlite3 pages = sqlite::Ouvrir(copie, SQLITE_OPEN_READWRITE);
    Executer(pages.get(), "PRAGMA writable_schema = ON");
    sqlite::VerifierSchema(pages.get(), source);
    return pages;
  }

  // The destination as the source's connection must name it: through its folder handle when
  // the source was reached that way, as it is otherwise (the engine then resolves it).
  static std::string NomVacuum(const sqlite::BaseSqlite3& db, const std::string& destination,
                               const sqlite::NomSqlite& nomDestination) {
    if (db.get_deleter().dossier >= 0 || !nomDestination.parDossier()) return nomDestination.nom();
    return destination.rfind("file:", 0) == 0 ? "./" + destination : destination;
  }

  // False when the source's content stopped the copy (the caller salvages what it can).
  static bool CopierParVacuum(sqlite3* db, const std::string& source, const std::string& nom) {
    Requete vacuum = Preparer(db, "VACUUM INTO ?1");
    sqlite3_bind_text(vacuum.get(), 1, nom.c_str(), static_cast<int>(nom.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(vacuum.get());
    if (rc == SQLITE_DONE) return true;
    if (ErreurDeContenu(rc)) return false;
    sqlite::Echouer(db, rc, "Impossible de compacter la base de données '" + source + "' : ");
  }

  std::optional<BilanRecuperation> bilan_;
};

}  // namespace

std::unique_ptr<MoteurCompactage> CreerMoteurCompactage() { return std::make_unique<MoteurCompactageSqlite>(); }

}  // namespace kv::moteur
