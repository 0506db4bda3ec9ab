#include "engine/sqlite/recuperation.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/sqlite/sqlite_commun.hpp"

extern char** environ;

namespace kv::moteur::sqlite {
namespace {

namespace fs = std::filesystem;

constexpr const char* kShellDebian = "/usr/bin/sqlite3";
constexpr const char* kExtension = "libkvdbpage.so";
constexpr const char* kPointEntree = "sqlite3_kvdbpage_init";

bool EstFichier(const fs::path& chemin) {
  std::error_code ec;
  return fs::is_regular_file(chemin, ec);
}

std::optional<std::string> TrouverExtension() {
  std::vector<fs::path> candidats;
  std::error_code ec;
  const fs::path programme = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidats.push_back(programme.parent_path() / kExtension);
    candidats.push_back(programme.parent_path() / "../lib/korvelverif" / kExtension);
  }
#ifdef KV_EXTENSION_DBPAGE
  candidats.emplace_back(KV_EXTENSION_DBPAGE);
#endif
  for (const auto& c : candidats)
    if (EstFichier(c)) return fs::weakly_canonical(c, ec).string();
  return std::nullopt;
}

// The shell reads a dot-command's quoted argument up to the next quote, escapes aside.
bool CitableEntreApostrophes(const std::string& texte) {
  for (const char c : texte)
    if (c == '\'' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

std::string PremiereLigne(const std::string& fichier) {
  std::ifstream entree(fichier);
  std::string ligne;
  std::getline(entree, ligne);
  return ligne;
}

// Runs the shell on the copy, its SQL written to `sortie`, its messages to `erreurs`; never
// through a command interpreter, its standard input empty, ~/.sqliterc not read.
bool LancerShell(const OutilsRecuperation& outils, const std::string& copie, const std::string& sortie,
                 const std::string& erreurs, std::string& raison) {
  std::vector<std::string> arguments{outils.shell, "-init", "/dev/null", "-batch", copie,
                                     ".load '" + outils.extension + "' " + kPointEntree, ".recover"};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, outils.shell.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    raison = "sqlite3 ne démarre pas";
    return false;
  }
  int etat = 0;
  while (::waitpid(pid, &etat, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(etat) || WEXITSTATUS(etat) != 0) {
    raison = "sqlite3 .recover a échoué : " + PremiereLigne(erreurs);
    return false;
  }
  return true;
}

// What the SQL of a recovery may do in the copy: create tables, indexes, views and triggers,
// insert rows, rewrite the AUTOINCREMENT counters, and set the database's own settings
// before anything is written. Anything else (another file, a transaction of its own,
// writable_schema, a deletion of rows) is refused, and the statement skipped.
struct Rejeu {
  bool pragma = false;  // the statement being prepared is a PRAGMA
};

int AutoriserRejeu(void* donnees, int action, const char* a, const char* b, const char*, const char*) {
  auto* rejeu = static_cast<Rejeu*>(donnees);
  switch (action) {
    case SQLITE_PRAGMA:
      rejeu->pragma = true;
      if (a && b)
        for (const char* reglage : {"encoding", "page_size", "auto_vacuum", "user_version", "application_id"})
          if (sqlite3_stricmp(a, reglage) == 0) return SQLITE_OK;
      return SQLITE_DENY;
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_INSERT:
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
      return SQLITE_OK;
    case SQLITE_REINDEX:  // the filling of an index being created
      return SQLITE_OK;
    case SQLITE_UPDATE:  // the engine's own entry of a new object
      return a && sqlite3_stricmp(a, "sqlite_master") == 0 ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_DELETE:  // the AUTOINCREMENT counters, written anew by the recovery
      return a && sqlite3_stricmp(a, "sqlite_sequence") == 0 ? SQLITE_OK : SQLITE_DENY;
    default:
      return SQLITE_DENY;
  }
}

// Runs one statement of the recovery's SQL, when it is exactly one statement and allowed.
// Throws when the copy cannot be written (a full disk); a row the copy refuses is skipped.
void RejouerUne(sqlite3* db, const std::string& texte, bool& transaction) {
  Rejeu rejeu;
  sqlite3_set_authorizer(db, AutoriserRejeu, &rejeu);
  sqlite3_stmt* brut = nullptr;
  const char* reste = nullptr;
  const int rc = sqlite3_prepare_v2(db, texte.c_str(), static_cast<int>(texte.size()), &brut, &reste);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  Requete st(brut);
  if (rc != SQLITE_OK || !st) return;
  if (std::string(reste).find_first_not_of(" \t\r\n;") != std::string::npos) return;
  if (!rejeu.pragma && !transaction) {
    Executer(db, "BEGIN");
    transaction = true;
  }
  int pas;
  while ((pas = sqlite3_step(st.get())) == SQLITE_ROW) {
  }
  if (pas == SQLITE_DONE) return;
  switch (pas & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_ERROR:
    case SQLITE_TOOBIG:
      return;
    default:
      Echouer(db, sqlite3_extended_errcode(db), "Écriture de la copie impossible : ");
  }
}

void Rejouer(const std::string& sql, const std::string& destination) {
  BaseSqlite3 copie = Ouvrir(destination, SQLITE_OPEN_READWRITE);
  sqlite3* db = copie.get();
  std::ifstream entree(sql, std::ios::binary);
  std::string morceau, ligne;
  bool transaction = false;
  // One statement may span lines (a table's text); it ends where the engine says it is complete.
  while (std::getline(entree, ligne)) {
    morceau += ligne;
    morceau += '\n';
    if (!sqlite3_complete(morceau.c_str())) continue;
    RejouerUne(db, morceau, transaction);
    morceau.clear();
  }
  if (transaction) Executer(db, "COMMIT");
}

bool TableOrpheline(const std::string& nom, const std::string& sql) {
  if (nom.rfind("lost_and_found", 0) != 0) return false;
  return sql.find("(rootpgno INTEGER, pgno INTEGER, nfield INTEGER, id INTEGER") != std::string::npos;
}

}  // namespace

std::optional<OutilsRecuperation> TrouverOutilsRecuperation(std::string& raison) {
  OutilsRecuperation outils;
  const char* force = std::getenv("KORVELVERIF_SQLITE3");
  outils.shell = force ? force : kShellDebian;
  if (outils.shell.empty() || !EstFichier(outils.shell) || ::access(outils.shell.c_str(), X_OK) != 0) {
    raison = "programme sqlite3 absent (paquet sqlite3)";
    return std::nullopt;
  }
  const auto extension = TrouverExtension();
  if (!extension) {
    raison = std::string("extension ") + kExtension + " introuvable";
    return std::nullopt;
  }
  if (!CitableEntreApostrophes(*extension)) {
    raison = "chemin de l'extension inutilisable : " + *extension;
    return std::nullopt;
  }
  outils.extension = *extension;
  return outils;
}

bool RecupererParLeShell(const OutilsRecuperation& outils, const std::string& copie, const std::string& destination,
                         std::string& raison) {
  const std::string dossier = fs::path(copie).parent_path().string();
  const std::string sortie = dossier + "/recuperation.sql";
  if (!LancerShell(outils, copie, sortie, dossier + "/erreurs.txt", raison)) return false;
  Rejouer(sortie, destination);
  return true;
}

BilanRecuperation Compter(sqlite3* db) {
  BilanRecuperation bilan;
  std::vector<std::pair<std::string, std::string>> tables;
  {
    Requete st = Preparer(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_'");
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
      const auto* nom = sqlite3_column_text(st.get(), 0);
      const auto* sql = sqlite3_column_text(st.get(), 1);
      tables.emplace_back(nom ? reinterpret_cast<const char*>(nom) : "", sql ? reinterpret_cast<const char*>(sql) : "");
    }
  }
  for (const auto& [nom, sql] : tables) {
    Requete compte = Preparer(db, "SELECT count(*) FROM " + Identifiant(nom));
    const long long n = sqlite3_step(compte.get()) == SQLITE_ROW ? sqlite3_column_int64(compte.get(), 0) : 0;
    (TableOrpheline(nom, sql) ? bilan.orphelines : bilan.lignes) += n;
  }
  return bilan;
}

}  // namespace kv::moteur::sqlite
