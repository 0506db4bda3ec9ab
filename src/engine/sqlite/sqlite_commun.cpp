/*
 * Opens SQLite files and turns SQLite failures into ErreurMoteur with a cause. NomSqlite gives
 * each path a name the engine can take: when the absolute path reaches 480 bytes, it becomes
 * "/proc/self/fd/N/file" under a folder descriptor it holds. Ouvrir opens such a name through a
 * registered copy of the unix VFS that keeps it as given, and passes the descriptor to FermerBase,
 * which closes it after the connection. Echouer, Preparer, Executer and VerifierSchema throw on
 * any failing result code, and CauseSqlite sorts codes into access, lock or damage.
 */
#include "engine/sqlite/sqlite_commun.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace kv::moteur::sqlite {
namespace {

// SQLite's Unix layer takes paths of at most 512 bytes, its journal names included.
constexpr std::size_t kLongueurDirecte = 480;

// The Unix layer under another name, which takes an absolute name as it is given instead of
// resolving its links: "/proc/self/fd/N/x" must not become the long path again.
int NomCompletTel(sqlite3_vfs* vfs, const char* nom, int taille, char* sortie) {
  // Relative names are left to the unix layer's own resolution.
  if (nom[0] != '/') return sqlite3_vfs_find("unix")->xFullPathname(vfs, nom, taille, sortie);
  const std::size_t longueur = std::strlen(nom);
  // The name is refused rather than cut when it and its terminator exceed the `taille` bytes of
  // the buffer.
  if (longueur + 1 > static_cast<std::size_t>(taille)) return SQLITE_CANTOPEN;
  std::memcpy(sortie, nom, longueur + 1);
  return SQLITE_OK;
}

const char* VfsParDossier() {
  // Static because a registered VFS must outlive every connection using it; call_once registers it
  // only once, even across threads.
  static sqlite3_vfs vfs;
  static std::once_flag fait;
  std::call_once(fait, [] {
    vfs = *sqlite3_vfs_find("unix");
    vfs.pNext = nullptr;
    vfs.zName = "kv-par-dossier";
    vfs.xFullPathname = NomCompletTel;
    // The 0 keeps it from becoming the default VFS, so only connections that name it use it.
    sqlite3_vfs_register(&vfs, 0);
  });
  return vfs.zName;
}

ErreurMoteur ErreurAcces(const std::string& chemin, const std::string& raison) {
  return ErreurMoteur("Impossible d'ouvrir la base de données '" + chemin + "' : " + raison, Cause::Acces, raison);
}

}  // namespace

void FermerBase::operator()(sqlite3* db) const {
  // The connection is closed before the folder descriptor, since its file name resolves through
  // that descriptor.
  sqlite3_close_v2(db);
  if (dossier >= 0) ::close(dossier);
}

NomSqlite::NomSqlite(const std::string& chemin) {
  if (chemin.empty()) throw ErreurMoteur("Aucun fichier de base de données n'est désigné", Cause::Acces);
  std::error_code ec;
  const std::string absolu = std::filesystem::absolute(chemin, ec).string();
  if (absolu.size() < kLongueurDirecte || ec) {
    // A name starting with "file:" gets "./" so that it cannot be read as a URI.
    nom_ = chemin.rfind("file:", 0) == 0 ? "./" + chemin : chemin;
    return;
  }
  // The folder is opened one component at a time: its path may be longer than the system
  // takes in one call.
  const auto barre = absolu.rfind('/');
  const std::string fichier = absolu.substr(barre + 1);
  // For "/a/b/c.db" (barre 4), "a" and then "b" are opened in turn under "/", leaving "c.db" as
  // the file.
  int dossier = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t debut = 1;
  while (dossier >= 0 && debut < barre) {
    std::size_t fin = absolu.find('/', debut);
    if (fin == std::string::npos || fin > barre) fin = barre;
    const std::string composant = absolu.substr(debut, fin - debut);
    debut = fin + 1;
    // Doubled slashes give empty components, which are skipped.
    if (composant.empty()) continue;
    const int suivant = ::openat(dossier, composant.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // errno is kept across close so that the throw below reports the failure of openat.
    const int erreur = errno;
    ::close(dossier);
    dossier = suivant;
    errno = erreur;
  }
  if (dossier < 0) throw ErreurAcces(chemin, std::string("dossier inaccessible (") + std::strerror(errno) + ")");
  const std::string nom = "/proc/self/fd/" + std::to_string(dossier) + "/" + fichier;
  struct stat info {};
  // The stat makes sure the descriptor's /proc entry resolves, so the short name is usable at all.
  if (fichier.empty() || nom.size() >= kLongueurDirecte || ::stat(("/proc/self/fd/" + std::to_string(dossier)).c_str(), &info) != 0) {
    ::close(dossier);
    throw ErreurAcces(chemin, "chemin trop long pour le moteur de base de données");
  }
  // The descriptor belongs to this object until Ceder hands it on.
  dossier_ = dossier;
  nom_ = nom;
}

DossierPrive::DossierPrive() {
  std::string modele = (std::filesystem::temp_directory_path() / "kv-base-XXXXXX").string();
  if (!::mkdtemp(modele.data()))
    throw ErreurMoteur("Impossible de créer un dossier temporaire pour lire la base de données", Cause::Acces,
                       "dossier temporaire impossible à créer");
  chemin_ = modele;
}

DossierPrive::~DossierPrive() {
  std::error_code ec;
  std::filesystem::remove_all(chemin_, ec);
}

NomSqlite::~NomSqlite() {
  if (dossier_ >= 0) ::close(dossier_);
}

int NomSqlite::Ceder() {
  const int d = dossier_;
  dossier_ = -1;
  return d;
}

std::string MessageSqlite(sqlite3* db) {
  // A null handle means sqlite3_open_v2 could not even allocate one.
  return db ? sqlite3_errmsg(db) : "mémoire insuffisante";
}

Cause CauseSqlite(int rc) {
  switch (rc) {
    // Extended codes come first: under their primary code, SQLITE_IOERR, these would fall to
    // Cause::Dommage.
    case SQLITE_IOERR_LOCK:
    case SQLITE_IOERR_RDLOCK:
    case SQLITE_IOERR_UNLOCK:
    case SQLITE_IOERR_CHECKRESERVEDLOCK:
    case SQLITE_IOERR_ACCESS:
    case SQLITE_IOERR_NOMEM:
      return Cause::Acces;
    default:
      break;
  }
  // The low byte is the primary code, so for example SQLITE_BUSY_SNAPSHOT counts as SQLITE_BUSY
  // and gives Cause::Verrou.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Cause::Verrou;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_READONLY:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_INTERRUPT:
    case SQLITE_NOLFS:
    case SQLITE_MISUSE:
      return Cause::Acces;
    default:
      return Cause::Dommage;
  }
}

void Echouer(sqlite3* db, int rc, const std::string& prefixe) {
  const std::string message = db ? MessageSqlite(db) : sqlite3_errstr(rc);
  throw ErreurSqlite(prefixe + message, rc, message);
}

BaseSqlite3 Ouvrir(const std::string& chemin, int drapeaux) {
  NomSqlite nom(chemin);
  struct stat info {};
  // Only a name that exists and is not a regular file is refused here; a missing file is left to
  // sqlite3_open_v2 and its flags.
  if (::stat(nom.nom().c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    throw ErreurAcces(chemin, "ce n'est pas un fichier ordinaire");
  const bool parDossier = nom.parDossier();
  sqlite3* brut = nullptr;
  const int rc = sqlite3_open_v2(nom.nom().c_str(), &brut, drapeaux | SQLITE_OPEN_NOMUTEX,
                                 parDossier ? VfsParDossier() : nullptr);
  // The handle is wrapped even on failure, so that it is closed and its error message can still be
  // read.
  BaseSqlite3 db(brut, FermerBase{nom.Ceder()});
  if (rc != SQLITE_OK) Echouer(db.get(), rc, "Impossible d'ouvrir la base de données '" + chemin + "' : ");
  // Extended codes let callers tell cases such as SQLITE_READONLY_ROLLBACK apart.
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kAttenteVerrouMs);
  return db;
}

Requete Preparer(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* brut = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &brut, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(brut);
    Echouer(db, rc, "");
  }
  return Requete(brut);
}

void Executer(sqlite3* db, const std::string& sql) {
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Echouer(db, sqlite3_extended_errcode(db), "");
}

void VerifierSchema(sqlite3* db, const std::string& chemin) {
  const std::string prefixe = "La base de données '" + chemin + "' est illisible : ";
  // A zero-length file is an empty database to SQLite, and no database to the suite.
  sqlite3_stmt* brut = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &brut, nullptr);
  Requete pages(brut);
  if (rc != SQLITE_OK) Echouer(db, rc, prefixe);
  rc = sqlite3_step(pages.get());
  if (rc != SQLITE_ROW) Echouer(db, sqlite3_extended_errcode(db), prefixe);
  // A zero-length file reports no pages, so it is rejected here.
  if (sqlite3_column_int64(pages.get(), 0) <= 0) throw ErreurMoteur(prefixe + "le fichier est vide", Cause::Dommage, "le fichier est vide");
  // The first statement is finalized before `brut` is reused for the next one.
  pages.reset();

  rc = sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_schema", -1, &brut, nullptr);
  Requete schema(brut);
  if (rc != SQLITE_OK) Echouer(db, rc, prefixe);
  // Every schema row is stepped through so that a damaged schema page surfaces as an error.
  while ((rc = sqlite3_step(schema.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) Echouer(db, sqlite3_extended_errcode(db), prefixe);
}

// Embedded quotes are doubled, so a"b becomes "a""b".
std::string Identifiant(const std::string& nom) {
  std::string texte = "\"";
  for (const char c : nom) {
    texte += c;
    if (c == '"') texte += '"';
  }
  return texte + "\"";
}

}  // namespace kv::moteur::sqlite
