// Speed of the sound-library check.
//
//   cmake --build BUILD --target bench_son kv_standins && BUILD/bench/bench_son
//
// Builds once, in a temporary folder, an install root whose table Sons holds 200,000 records
// and whose sound folder holds 200,000 files, half of them named by a record (in another
// case), and a second root of 20,000 x 20,000 built the same way. It then times, in one run:
//   - the report-only check on the large root, against a plain read of the same data (the
//     folder listed with readdir, the table's two fields read with one SELECT): goal under
//     2x. Both are timed warm (after an untimed run, memory kept by the allocator) and cold
//     (the allocator's free memory handed back to the system before each run, so that each
//     pays for the first touch of its pages); the page faults per run are shown beside;
//   - on the small root, the check as first written (a scan of the whole sorted list for
//     each record) against ours, end to end on the same data.
// The ratios are printed at the end. ODBCSYSINI points into the temporary folder, and the
// stand-in driver's setup library is taken from the build tree (or KORVELVERIF_SETUP_ODBC).
//
// Measured on the shared 2-core build machine, three runs each, this benchmark unchanged:
//                               warm ratio          cold ratio          check warm / cold
//   before (hash map of upper-  4.68  4.58  4.63    2.53  2.59  2.43    ~311 ms / ~460 ms
//   cased copies, pair sort,
//   every field copied)
//   after                       2.19  2.25  2.21    1.30  1.30  1.38    ~147 ms / ~240 ms
// The plain read takes ~66 ms warm and ~185 ms cold in both. Warm, what the check adds to it
// is mostly the sort of the listing (~18 ms), the index probes, whose entries lie at random
// places in memory (~20 ms), building the index (~6 ms) and its 200,000 log lines (~9 ms).
// Without the allocator settings below, the plain read's page faults depended on the sizes
// the check had freed before it: after these changes that version of the benchmark showed
// ~1.1, the plain read paying ~7,200 faults a run (over 80 ms here) and the check none.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/journal.hpp"
#include "app/pilote_odbc.hpp"
#include "app/tri_sons.hpp"
#include "app/verification.hpp"
#include "util/texte.hpp"

namespace fs = std::filesystem;

namespace {

void Executer(sqlite3* db, const char* sql) {
  char* erreur = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &erreur) != SQLITE_OK) {
    const std::string message = erreur ? erreur : "?";
    sqlite3_free(erreur);
    throw std::runtime_error(message);
  }
}

// An install root with `n` records (son<i>.wav, i < n, in shuffled order) and `n` files
// (Son<j>.WAV, n/2 <= j < 3n/2): half of each side matches.
struct Racine {
  fs::path chemin;
  fs::path Base() const { return chemin / "modules/razevororo/messages/messages.mdb"; }
  fs::path Sons() const { return chemin / "modules/razevororo/messages/0/sons"; }
  std::string Texte() const { return chemin.string() + "/"; }

  Racine(const fs::path& dossier, int n) : chemin(dossier) {
    fs::create_directories(Sons());
    std::vector<int> ordre(static_cast<std::size_t>(n));
    std::iota(ordre.begin(), ordre.end(), 0);
    std::shuffle(ordre.begin(), ordre.end(), std::mt19937(42));

    sqlite3* db = nullptr;
    if (sqlite3_open(Base().c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + Base().string());
    Executer(db, "CREATE TABLE Sons (FichierSon TEXT, LibSon TEXT)");
    Executer(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Sons VALUES (?1, ?2)", -1, &st, nullptr);
    char nom[64];
    for (const int i : ordre) {
      std::snprintf(nom, sizeof nom, "son%07d.wav", i);
      sqlite3_bind_text(st, 1, nom, -1, SQLITE_TRANSIENT);
      std::snprintf(nom, sizeof nom, "Son numéro %d", i);
      sqlite3_bind_text(st, 2, nom, -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Executer(db, "COMMIT");
    sqlite3_close(db);

    for (int j = n / 2; j < n / 2 + n; ++j) {
      std::snprintf(nom, sizeof nom, "Son%07d.WAV", j);
      const int fd = ::open((Sons() / nom).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("cannot create a sound file");
      ::close(fd);
    }
  }
};

struct Donnees {
  std::vector<std::string> entrees;
  std::vector<std::pair<std::string, std::string>> enregistrements;
};

// The plain read: the folder's names and the table's two fields, nothing else.
Donnees LectureSimple(const Racine& racine) {
  Donnees d;
  DIR* flux = ::opendir(racine.Sons().c_str());
  while (const dirent* e = ::readdir(flux)) {
    const std::string nom = e->d_name;
    if (nom != "." && nom != "..") d.entrees.push_back(nom);
  }
  ::closedir(flux);

  sqlite3* db = nullptr;
  sqlite3_open_v2(racine.Base().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT FichierSon, LibSon FROM Sons", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* f = sqlite3_column_text(st, 0);
    const auto* l = sqlite3_column_text(st, 1);
    d.enregistrements.emplace_back(f ? reinterpret_cast<const char*>(f) : "", l ? reinterpret_cast<const char*>(l) : "");
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return d;
}

// The check as first written: for each record, a scan of the sorted list from its start for
// the first unclaimed entry of the same name. Returns the number of lines it would write.
std::size_t CheckParBalayage(const Racine& racine) {
  Donnees d = LectureSimple(racine);
  kv::TrierSansCasse(d.entrees);
  std::size_t lignes = 0;
  for (const auto& enregistrement : d.enregistrements) {
    const auto it = std::find_if(d.entrees.begin(), d.entrees.end(), [&](const std::string& n) {
      return !n.empty() && kv::EgalSansCasseAscii(n, enregistrement.first);
    });
    if (it != d.entrees.end()) it->clear();
    else ++lignes;
  }
  for (const auto& n : d.entrees) lignes += n.empty() ? 0 : 1;
  return lignes;
}

struct Installation {
  fs::path dossier;
  Racine* grande = nullptr;
  Racine* petite = nullptr;
};
Installation gInstallation;

// The check as the command line runs it: the log kept in memory, each line handed to an
// observer as it is written (counted here, printed there). Copying the whole log back out
// is no part of the check and is left out of its time.
std::size_t Verifier(const Racine& racine) {
  std::size_t lignes = 0;
  kv::JournalMemoire journal([&lignes](const std::string&) { ++lignes; });
  kv::Verification verification(journal);
  verification.cmdVerifBdeClick(racine.Texte(), kv::Verification::Mode::Rapport);
  return lignes;
}

// Page faults of this process so far: each one costs microseconds on a virtual machine.
double Defauts() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// Times `f` on the large root. Warm: after one run left untimed, the memory the allocator
// got back from it is reused. Cold: before each run, outside the timing, the allocator hands its free memory back
// to the system, so that the run pays for the first touch of every page it uses.
template <class F>
void Mesurer(benchmark::State& state, F f, bool froid) {
  if (!froid) benchmark::DoNotOptimize(f(*gInstallation.grande));  // the memory it will reuse
  const double avant = Defauts();
  for (auto _ : state) {
    if (froid) {
      state.PauseTiming();
      ::malloc_trim(0);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(f(*gInstallation.grande));
  }
  state.counters["page_faults"] = benchmark::Counter(Defauts() - avant, benchmark::Counter::kAvgIterations);
}

void BM_Verification200k(benchmark::State& state) { Mesurer(state, Verifier, false); }
void BM_LectureSimple200k(benchmark::State& state) { Mesurer(state, LectureSimple, false); }
void BM_Verification200kFroid(benchmark::State& state) { Mesurer(state, Verifier, true); }
void BM_LectureSimple200kFroid(benchmark::State& state) { Mesurer(state, LectureSimple, true); }
void BM_Verification20k(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Verifier(*gInstallation.petite));
}
void BM_Balayage20k(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CheckParBalayage(*gInstallation.petite));
}
BENCHMARK(BM_Verification200k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LectureSimple200k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Verification200kFroid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LectureSimple200kFroid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Verification20k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Balayage20k)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps each benchmark's time per iteration for the ratios.
class Rapporteur : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> temps;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) temps[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// Where the stand-in driver's setup library lies, unless the environment says.
void TrouverBibliothequeOdbc(const char* programme) {
  if (std::getenv("KORVELVERIF_SETUP_ODBC")) return;
  std::error_code ec;
  const fs::path exe = fs::canonical(programme, ec);
  const fs::path candidat = exe.parent_path().parent_path() / "tools/standin/odbc/libkvaccesssetup.so";
  if (!ec && fs::exists(candidat)) ::setenv("KORVELVERIF_SETUP_ODBC", candidat.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The allocator keeps what is freed and serves every block from its heap: left to its own
  // rules, whether a large block is mapped afresh (and its pages faulted in again) depends on
  // the sizes the benchmark before it happened to free, which would tilt one measure against
  // the other.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  std::string modele = (fs::temp_directory_path() / "kvbench-son-XXXXXX").string();
  if (!::mkdtemp(modele.data())) return 1;
  gInstallation.dossier = modele;
  int code = 0;
  try {
    // unixODBC settles on its configuration folder at its first call: set it before any.
    const fs::path odbc = gInstallation.dossier / "odbc";
    fs::create_directories(odbc);
    for (const char* f : {"odbc.ini", "odbcinst.ini", "odbc-utilisateur.ini"}) std::fclose(std::fopen((odbc / f).c_str(), "w"));
    ::setenv("ODBCSYSINI", odbc.c_str(), 1);
    ::setenv("ODBCINI", (odbc / "odbc-utilisateur.ini").c_str(), 1);
    TrouverBibliothequeOdbc(argv[0]);
    std::string message;
    if (!kv::InstallerPiloteOdbc(message)) throw std::runtime_error(message);

    std::fprintf(stderr, "Building the fixtures (200,000 and 20,000 records and files)...\n");
    Racine grande(gInstallation.dossier / "grande", 200000);
    Racine petite(gInstallation.dossier / "petite", 20000);
    gInstallation.grande = &grande;
    gInstallation.petite = &petite;
    std::fprintf(stderr, "Lines written by the check: %zu (200k), %zu (20k); by the scan: %zu (20k)\n",
                 Verifier(grande), Verifier(petite), CheckParBalayage(petite));

    Rapporteur rapporteur;
    benchmark::RunSpecifiedBenchmarks(&rapporteur);
    auto& t = rapporteur.temps;
    if (t.count("BM_Verification200k/iterations:3") && t.count("BM_LectureSimple200k/iterations:3"))
      std::printf("Ratio check / plain read, 200,000 x 200,000: %.2f (goal: under 2)\n",
                  t["BM_Verification200k/iterations:3"] / t["BM_LectureSimple200k/iterations:3"]);
    if (t.count("BM_Verification200kFroid/iterations:3") && t.count("BM_LectureSimple200kFroid/iterations:3"))
      std::printf("Ratio check / plain read, 200,000 x 200,000, memory handed back before each run: %.2f\n",
                  t["BM_Verification200kFroid/iterations:3"] / t["BM_LectureSimple200kFroid/iterations:3"]);
    if (t.count("BM_Balayage20k/iterations:1") && t.count("BM_Verification20k/iterations:3"))
      std::printf("Ratio whole-list scan / check, 20,000 x 20,000: %.1f\n",
                  t["BM_Balayage20k/iterations:1"] / t["BM_Verification20k/iterations:3"]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_son: %s\n", e.what());
    code = 1;
  }
  std::error_code ec;
  fs::remove_all(gInstallation.dossier, ec);
  benchmark::Shutdown();
  return code;
}
