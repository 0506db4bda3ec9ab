// The connection probe: the database named by the connection string's DBQ is opened, its
// schema read and its pages checked.
//
// As a reader (the default) the file is opened in place the way the engine's own readers
// open it: a transaction that a writer left unfinished is rolled back and a write-ahead log
// is read. Without writing, the file is opened read-only; when it has pending changes
// (a journal or a write-ahead log beside it) it is read from a private copy instead, so that
// nothing is ever written beside it, in a save folder least of all.
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/chaine_connexion.hpp"
#include "engine/moteur.hpp"
#include "engine/sqlite/sqlite_commun.hpp"

namespace kv::moteur {
namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 2> kCompagnonsAvecChangements{"-journal", "-wal"};

bool FichierNonVide(const std::string& nom) {
  struct stat info {};
  return ::stat(nom.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// The file is in write-ahead-log mode (its header's read and write versions say 2): reading
// it in place would create the log's companions.
bool ModeJournalAnticipe(const std::string& nom) {
  std::ifstream f(nom, std::ios::binary);
  char entete[20] = {};
  return f.read(entete, sizeof entete) && (entete[18] == 2 || entete[19] == 2);
}

class ConnexionSqlite final : public Connexion {
public:
  explicit ConnexionSqlite(ModeSonde mode) : mode_(mode) {}

  void Open(const std::string& chaineConnexion) override {
    Close();
    const auto chemin = AttributConnexion(chaineConnexion, "DBQ");
    if (!chemin || chemin->empty())
      throw ErreurMoteur("La chaîne de connexion ne désigne aucune base de données (DBQ)", Cause::Acces);
    if (mode_ == ModeSonde::Lecteur) {
      db_ = Sonder(*chemin, *chemin, SQLITE_OPEN_READWRITE);
      return;
    }
    // Read in place, read-only, unless the file is in write-ahead-log mode or holds a hot
    // journal: these need writing to be read. The file's type is checked first (a pipe must
    // never be read) and a lock held by a writer is reported as such.
    sqlite::BaseSqlite3 enPlace = sqlite::Ouvrir(*chemin, SQLITE_OPEN_READONLY);
    const sqlite::NomSqlite nom(*chemin);
    if (!ModeJournalAnticipe(nom.nom())) {
      try {
        Verifier(enPlace.get(), *chemin);
        db_ = std::move(enPlace);
        return;
      } catch (const sqlite::ErreurSqlite& e) {
        if (e.code() != SQLITE_READONLY_ROLLBACK) throw;
      }
    }
    enPlace.reset();
    // The copy is read as a reader would read the file: its journal rolled back, its log read.
    sqlite::DossierPrive prive;
    const fs::path copie = fs::path(prive.chemin()) / "base";
    std::error_code ec;
    fs::copy_file(nom.nom(), copie, ec);
    for (const char* suffixe : kCompagnonsAvecChangements)
      if (!ec && FichierNonVide(nom.nom() + suffixe)) fs::copy_file(nom.nom() + suffixe, copie.string() + suffixe, ec);
    if (ec)
      throw ErreurMoteur("Impossible de lire la base de données '" + *chemin + "' : " + ec.message(), Cause::Acces,
                         ec.message());
    Sonder(copie.string(), *chemin, SQLITE_OPEN_READWRITE);
  }

  void Close() override { db_.reset(); }

private:
  static sqlite::BaseSqlite3 Sonder(const std::string& fichier, const std::string& chemin, int drapeaux) {
    sqlite::BaseSqlite3 db = sqlite::Ouvrir(fichier, drapeaux);
    Verifier(db.get(), chemin);
    return db;
  }

  // The probe's reading of an open database: its schema, then every page.
  static void Verifier(sqlite3* db, const std::string& chemin) {
    sqlite::VerifierSchema(db, chemin);
    VerifierPages(db, chemin);
  }

  static void VerifierPages(sqlite3* db, const std::string& chemin) {
    sqlite::Requete controle = sqlite::Preparer(db, "PRAGMA quick_check");
    const int rc = sqlite3_step(controle.get());
    if (rc != SQLITE_ROW) sqlite::Echouer(db, rc, "La base de données '" + chemin + "' est illisible : ");
    const auto* texte = sqlite3_column_text(controle.get(), 0);
    const std::string premier = texte ? reinterpret_cast<const char*>(texte) : "";
    if (premier != "ok")
      throw ErreurMoteur("La base de données '" + chemin + "' est endommagée : " + premier, Cause::Dommage, premier);
  }

  ModeSonde mode_;
  sqlite::BaseSqlite3 db_;
};

}  // namespace

std::unique_ptr<Connexion> CreerConnexion(ModeSonde mode) { return std::make_unique<ConnexionSqlite>(mode); }

}  // namespace kv::moteur
