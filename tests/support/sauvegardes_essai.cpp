/*
 * Builds and alters small SQLite fixtures, and supplies doubles for the clock and the file system.
 * It also runs a Verification action in a child process. Each fixture function opens and closes
 * its own connection, so they can be chained on one path: CreerBaseWal starts from CreerBaseEssai,
 * and LaisserJournalChaud or EndommagerBase then change the result. SystemeFichiersEtapes sends
 * reads straight to the real file system and routes each write through Etape, which numbers it,
 * traces it, reports it and can fail it. ExecuterDansEnfant forks, runs the action against an
 * in-memory journal and sends the logged lines back through a pipe.
 */
#include "support/sauvegardes_essai.hpp"

#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "app/journal.hpp"
#include "support/temporaire.hpp"
#include "util/processus.hpp"
#include "util/texte.hpp"

namespace kvtest {
namespace {

// sqlite3_exec allocates the error text, which is copied and then freed with sqlite3_free before
// the throw.
void Executer(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string texte = message ? message : "?";
    sqlite3_free(message);
    throw std::runtime_error("sqlite: " + texte);
  }
}

kv::SystemeFichiers& Reel() { return kv::SystemeFichiersReel(); }

}  // namespace

void CreerBaseEssai(const std::filesystem::path& chemin, int lignes, const std::string& marque) {
  std::filesystem::create_directories(chemin.parent_path());
  sqlite3* db = nullptr;
  // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed before
  // throwing.
  if (sqlite3_open_v2(chemin.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + chemin.string());
  }
  try {
    Executer(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, texte TEXT)");
    // All the inserts go into one transaction, so the rows are not committed one by one.
    Executer(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(texte) VALUES (?1)", -1, &st, nullptr);
    for (int i = 0; i < lignes; ++i) {
      // Rows of a few hundred bytes: a fixture of a hundred rows spans a dozen pages.
      const std::string texte = marque + " " + std::to_string(i) + " " + std::string(300, 'x');
      sqlite3_bind_text(st, 1, texte.c_str(), static_cast<int>(texte.size()), SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Executer(db, "COMMIT");
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

int LignesBaseEssai(const std::filesystem::path& chemin) {
  sqlite3* db = nullptr;
  // The value stays -1 when opening, preparing or stepping fails, for example when the file is not
  // a database or has no table t.
  int lignes = -1;
  if (sqlite3_open_v2(chemin.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      lignes = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return lignes;
}

void CreerBaseWal(const std::filesystem::path& chemin, int lignes, int lignesWal, const std::string& marque) {
  CreerBaseEssai(chemin, lignes, marque);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(chemin.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + chemin.string());
  }
  // Closing must leave the log as it is, unmerged.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  try {
    Executer(db, "PRAGMA journal_mode=WAL");
    // Automatic checkpoints are turned off, so the inserted rows stay in the log instead of being
    // copied into the main file while the statement runs.
    Executer(db, "PRAGMA wal_autocheckpoint=0");
    // A recursive count generates lignesWal rows. For lignesWal = 3, n yields 1, 2 and 3, and the
    // texts are marque followed by " wal 1", " wal 2" and " wal 3". marque is placed inside a
    // quoted SQL literal, so it must not contain a single quote.
    Executer(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(lignesWal) +
                     ") INSERT INTO t(texte) SELECT '" + marque + " wal ' || i FROM n");
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
  // The -wal file still being there after the close shows that no checkpoint ran.
  if (!std::filesystem::exists(chemin.string() + "-wal")) throw std::runtime_error("no write-ahead log left");
}

void LaisserJournalChaud(const std::filesystem::path& chemin) {
  // The writer runs in a forked child so that it can end with _exit, skipping sqlite3_close and
  // any rollback, which leaves the journal in place.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A writer whose cache is too small to hold the transaction writes pages into the file
    // before the end, then dies.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(chemin.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ::_exit(2);
    // cache_size=1 makes SQLite spill changed pages into the database file before a commit.
    // journal_mode=DELETE keeps the rollback journal in a separate -journal file. BEGIN without
    // COMMIT leaves the transaction open.
    if (sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA cache_size=1; BEGIN; UPDATE t SET texte = upper(texte);",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      ::_exit(3);
    ::_exit(0);
  }
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  // The child exits with 2 when the open fails and 3 when the statements fail. Success also
  // requires the -journal file to remain.
  if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0 || !std::filesystem::exists(chemin.string() + "-journal"))
    throw std::runtime_error("no hot journal left beside " + chemin.string());
}

void EndommagerBase(const std::filesystem::path& chemin) {
  const auto taille = std::filesystem::file_size(chemin);
  if (taille < 8 * 4096) throw std::runtime_error("fixture too small to damage: " + chemin.string());
  std::fstream flux(chemin, std::ios::in | std::ios::out | std::ios::binary);
  // The division rounds down to a page boundary. For a file of 12 pages of 4096 bytes, the offset
  // is 12 / 2 × 4096 = 24576, the start of the seventh page. With the eight-page minimum, the
  // overwritten page is never the first one.
  flux.seekp(static_cast<std::streamoff>(taille / 4096 / 2 * 4096));
  const std::string dechets(4096, '\x5a');
  flux.write(dechets.data(), static_cast<std::streamsize>(dechets.size()));
}

std::map<std::string, std::string> ContenuDossier(const std::filesystem::path& dossier) {
  std::map<std::string, std::string> contenu;
  std::error_code ec;
  // With the error_code overload, a folder that cannot be opened produces an empty map instead of
  // an exception.
  for (const auto& entree : std::filesystem::directory_iterator(dossier, ec)) {
    if (entree.is_regular_file()) contenu[entree.path().filename().string()] = LireFichier(entree.path());
  }
  return contenu;
}

bool TempsEssai::DatesFichier(const std::string& fichier, kv::TDateTime& creation, kv::TDateTime& dernierAcces,
                              kv::TDateTime& derniereEcriture, bool& ecritureValide) {
  // The lookup uses only the last path component, so the same file name in any folder matches the
  // same entry.
  const auto trouve = creations.find(kv::DernierComposant(fichier));
  if (trouve == creations.end()) return false;
  // All three times are set to the one creation time, and the write time is marked as valid.
  creation = dernierAcces = derniereEcriture = trouve->second;
  ecritureValide = true;
  return true;
}

void TempsEssai::Creation(const std::string& nom, int annee, int mois, int jour) {
  creations[nom] = kv::EncodeDateHeure(annee, mois, jour, 0, 0, 0, 0);
}

bool SystemeFichiersEtapes::Etape(const std::string& trace, const std::function<bool()>& action) {
  // Steps are numbered from 1, and failed steps are counted too. A step's number therefore does
  // not depend on whether an earlier step was made to fail.
  const int etape = ++etapes;
  traces.push_back(trace);
  // The observer is called with apres = false before every step, even one that is then failed. It
  // is called with apres = true only after the action has actually run.
  if (observateur) observateur(etape, false);
  if (enEchec.count(etape)) {
    // This flag is remembered so that DerniereErreur reports the simulated message instead of
    // whatever error the real system last set.
    echecSimule_ = true;
    return false;
  }
  // The flag is cleared here, so a real failure after a simulated one reports the real error.
  echecSimule_ = false;
  const bool ok = action();
  if (observateur) observateur(etape, true);
  return ok;
}

bool SystemeFichiersEtapes::FichierExiste(const std::string& chemin) { return Reel().FichierExiste(chemin); }
bool SystemeFichiersEtapes::DossierExiste(const std::string& chemin) { return Reel().DossierExiste(chemin); }
bool SystemeFichiersEtapes::FichierOrdinaire(const std::string& chemin) { return Reel().FichierOrdinaire(chemin); }
std::optional<std::vector<kv::EntreeDossier>> SystemeFichiersEtapes::ListerDossier(const std::string& dossier) {
  return Reel().ListerDossier(dossier);
}
bool SystemeFichiersEtapes::MemeVolume(const std::string& source, const std::string& destination) {
  // With volumesSepares set, the answer is always false, which sends callers down their copy path.
  return !volumesSepares && Reel().MemeVolume(source, destination);
}
bool SystemeFichiersEtapes::ReprendreProprietaire(const std::string& modele, const std::string& cible) {
  return Reel().ReprendreProprietaire(modele, cible);
}
bool SystemeFichiersEtapes::SupprimerFichier(const std::string& chemin) {
  return Etape("SupprimerFichier " + chemin, [&] { return Reel().SupprimerFichier(chemin); });
}
bool SystemeFichiersEtapes::CreerDossier(const std::string& chemin) {
  return Etape("CreerDossier " + chemin, [&] { return Reel().CreerDossier(chemin); });
}
bool SystemeFichiersEtapes::Renommer(const std::string& source, const std::string& destination, bool remplacer) {
  return Etape(std::string(remplacer ? "Remplacer " : "Renommer ") + source + " -> " + destination,
               [&] { return Reel().Renommer(source, destination, remplacer); });
}
bool SystemeFichiersEtapes::LierSansRemplacer(const std::string& source, const std::string& destination) {
  return Etape("LierSansRemplacer " + source + " -> " + destination,
               [&] { return !volumesSepares && Reel().LierSansRemplacer(source, destination); });
}
bool SystemeFichiersEtapes::Copier(const std::string& source, const std::string& destination) {
  return Etape("Copier " + source + " -> " + destination, [&] { return Reel().Copier(source, destination); });
}
bool SystemeFichiersEtapes::EcrireFichier(const std::string& chemin, const std::string& octets) {
  return Etape("EcrireFichier " + chemin, [&] { return Reel().EcrireFichier(chemin, octets); });
}
std::string SystemeFichiersEtapes::DerniereErreur() {
  return echecSimule_ ? "Erreur d'écriture simulée" : kv::SystemeFichiersReel().DerniereErreur();
}

namespace {

// Runs the action in a child process (with the rights of "nobody" when asked) and reads
// the lines it logged from a pipe. With a limit, a child still running then is killed and
// nullopt returned.
std::optional<std::vector<std::string>> ExecuterDansEnfant(kv::Temps& temps,
                                                           const std::function<void(kv::Verification&)>& action,
                                                           bool sansPrivileges,
                                                           std::optional<std::chrono::seconds> limite) {
  kv::Verification::Services services;
  services.temps = &temps;
  int tube[2];
  if (::pipe(tube) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(tube[0]);
    int code = 0;
    // The group is dropped first, because after setuid to an unprivileged user the process can no
    // longer change its group. A failure exits with code 2.
    if (sansPrivileges && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      code = 2;
    } else {
      kv::JournalMemoire journal;
      kv::Verification verification(journal, services);
      try {
        // An action that throws still has its logged lines sent back, but exit code 3 makes the
        // parent throw.
        action(verification);
      } catch (...) {
        code = 3;
      }
      // Each line is written after the action ends, followed by a newline. The parent splits on
      // that newline, so a line that itself contains one comes back as two lines.
      for (const std::string& ligne : journal.Lignes()) {
        const std::string texte = ligne + "\n";
        if (::write(tube[1], texte.data(), texte.size()) < 0) code = 4;
      }
    }
    ::close(tube[1]);
    ::_exit(code);
  }
  ::close(tube[1]);
  int statut = 0;
  if (limite) {
    // The child writes its lines only at its end: waiting for it first cannot block on a
    // full pipe for more than a few lines.
    const auto fin = std::chrono::steady_clock::now() + *limite;
    // The child is polled every 20 ms. When the limit passes, it is killed and reaped, and its
    // output is discarded.
    while (::waitpid(pid, &statut, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= fin) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &statut, 0);
        ::close(tube[0]);
        return std::nullopt;
      }
      ::usleep(20000);
    }
  }
  std::string sortie;
  char tampon[4096];
  // Reading stops at end of file. End of file arrives only after the child has exited, because the
  // parent closed its own write end above.
  for (ssize_t n; (n = ::read(tube[0], tampon, sizeof tampon)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    sortie.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(tube[0]);
  // Without a limit, the child is reaped only after its output has been read, so a child writing
  // more than the pipe holds is never left blocked against a waiting parent.
  if (!limite) ::waitpid(pid, &statut, 0);
  if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0)
    throw std::runtime_error("child failed, status " + std::to_string(statut));
  std::vector<std::string> lignes;
  // The output always ends with a newline, so the last search finds it and debut then equals the
  // size. For example, "a\nb\n" gives ["a", "b"].
  for (std::size_t debut = 0; debut < sortie.size();) {
    const auto fin = sortie.find('\n', debut);
    lignes.push_back(sortie.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return lignes;
}

}  // namespace

std::vector<std::string> ExecuterSansPrivileges(kv::Temps& temps,
                                                const std::function<void(kv::Verification&)>& action) {
  // Only root ignores folder permissions, so any other user runs the action in this process with
  // the same Verification setup.
  if (::geteuid() != 0) {
    kv::Verification::Services services;
    services.temps = &temps;
    kv::JournalMemoire journal;
    kv::Verification verification(journal, services);
    action(verification);
    return journal.Lignes();
  }
  // Without a limit, ExecuterDansEnfant returns a value or throws, so the optional always holds
  // lines here.
  return *ExecuterDansEnfant(temps, action, true, std::nullopt);
}

std::optional<std::vector<std::string>> ExecuterBorne(kv::Temps& temps, const std::function<void(kv::Verification&)>& action,
                                                      std::chrono::seconds limite) {
  return ExecuterDansEnfant(temps, action, false, limite);
}

}  // namespace kvtest
