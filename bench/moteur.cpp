// The engine's probe and compaction against the sqlite3 command-line shell on the same file,
// in one run, reported as ratios (ours / sqlite3; the bar is 1.1 for the probe and for the
// compaction).
//
//   cmake --build build --target bench_moteur && build/bench/bench_moteur
//
// The database (about 200 MB, KV_BENCH_TAILLE_MO to change it) is built in a temporary folder
// and removed at the end; `sqlite3` must be on the PATH.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/moteur.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path gDossier;
fs::path Base() { return gDossier / "messages.mdb"; }
fs::path Copie() { return gDossier / "copie.mdb"; }

void Sqlite3(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string programme = "sqlite3";
  argv.push_back(programme.data());
  std::vector<std::string> copies = arguments;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int statut = 0;
  waitpid(pid, &statut, 0);
  if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) std::abort();
}

void ConstruireBase(int tailleMo) {
  sqlite3* db = nullptr;
  sqlite3_open(Base().c_str(), &db);
  // About 200 bytes a row, a third of them deleted so that compaction has work to do.
  const long lignes = static_cast<long>(tailleMo) * 1024 * 1024 / 200;
  const std::string sql =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
      "CREATE TABLE Sons (FichierSon TEXT, LibSon TEXT, Donnees BLOB);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(lignes) + ")"
      " INSERT INTO Sons SELECT 'son' || i || '.wav', 'Son numéro ' || i, randomblob(120) FROM n;"
      "CREATE INDEX idx_fichier ON Sons(FichierSon);"
      "DELETE FROM Sons WHERE rowid % 3 = 0;";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  sqlite3_close(db);
}

void Sonde(benchmark::State& state) {
  for (auto _ : state) {
    auto connexion = kv::moteur::CreerConnexion();
    connexion->Open(kv::moteur::ChaineConnexionAccess(Base().string()));
    connexion->Close();
  }
}

void Sqlite3QuickCheck(benchmark::State& state) {
  for (auto _ : state) Sqlite3({Base().string(), "PRAGMA quick_check"});
}

void Compactage(benchmark::State& state) {
  for (auto _ : state) {
    kv::moteur::CreerMoteurCompactage()->CompactDatabase(Base().string(), Copie().string());
    state.PauseTiming();
    fs::remove(Copie());
    state.ResumeTiming();
  }
}

void Sqlite3VacuumInto(benchmark::State& state) {
  for (auto _ : state) {
    Sqlite3({Base().string(), "VACUUM INTO '" + Copie().string() + "'"});
    state.PauseTiming();
    fs::remove(Copie());
    state.ResumeTiming();
  }
}

// Keeps each benchmark's time so that the ratios can be printed after the table.
class Releve : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration) temps[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> temps;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* taille = std::getenv("KV_BENCH_TAILLE_MO");
  std::string modele = (fs::temp_directory_path() / "kvbench-XXXXXX").string();
  if (!mkdtemp(modele.data())) return 1;
  gDossier = modele;
  ConstruireBase(taille ? std::atoi(taille) : 200);
  std::printf("Base : %.0f Mo\n", static_cast<double>(fs::file_size(Base())) / (1024 * 1024));

  // The two sides alternate so that neither always runs on a colder cache.
  benchmark::RegisterBenchmark("Sonde", Sonde)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Sqlite3QuickCheck", Sqlite3QuickCheck)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Compactage", Compactage)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Sqlite3VacuumInto", Sqlite3VacuumInto)->Iterations(3)->Unit(benchmark::kMillisecond);
  Releve releve;
  benchmark::RunSpecifiedBenchmarks(&releve);

  auto& t = releve.temps;
  if (t.count("Sonde") && t.count("Sqlite3QuickCheck"))
    std::printf("Sonde / sqlite3 PRAGMA quick_check : %.2f (objectif <= 1.1)\n", t["Sonde"] / t["Sqlite3QuickCheck"]);
  if (t.count("Compactage") && t.count("Sqlite3VacuumInto"))
    std::printf("Compactage / sqlite3 VACUUM INTO : %.2f (objectif <= 1.1)\n", t["Compactage"] / t["Sqlite3VacuumInto"]);
  fs::remove_all(gDossier);
  benchmark::Shutdown();
  return 0;
}
