// The window against a bare QPlainTextEdit.
//  - Start-up: the application object, then the window created, shown and painted.
//  - A log of 1,000,000 lines: the window's log written by an operation on the worker
//    thread, against a bare QPlainTextEdit (same settings: no wrap, no undo) filled on the GUI
//    thread with appendPlainText, one batch of the window's size per turn of the event loop. Each side runs in a
//    process of its own (alternately, three times, medians kept) and reports the memory it
//    took for the log (peak resident size minus the size before) and the longest time it
//    went without handling its events (a 1 ms timer's longest gap). Printed: both ratios.
// Runs offscreen unless QT_QPA_PLATFORM says else.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gui/qt/frm_zolt_verif.hpp"

extern char** environ;

namespace {

constexpr int kLignes = 1000000;

std::string Ligne(int i) { return "Ligne " + std::to_string(i) + " : fichier son absent de la base de donnée"; }

void PreparerEnvironnement() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // No registry stand-in: the window starts with an empty field, as on a fresh machine.
  if (qEnvironmentVariableIsEmpty("KORVELVERIF_REGISTRY")) qputenv("KORVELVERIF_REGISTRY", "/nonexistent/registry.reg");
}

// From /proc/self/status, in KiB: "VmRSS" now, "VmHWM" at its peak.
long Memoire(const char* champ) {
  std::ifstream etat("/proc/self/status");
  for (std::string ligne; std::getline(etat, ligne);)
    if (ligne.rfind(champ, 0) == 0) return std::stol(ligne.substr(ligne.find(':') + 1));
  return -1;
}

// --- One side, in a process of its own ---------------------------------------------

// Fills the log, then prints "<KiB taken by the log> <longest gap in ms>".
int Cote(const std::string& cote) {
  PreparerEnvironnement();
  int argc = 1;
  char nom[] = "bench_fenetre";
  char* argv[] = {nom, nullptr};
  QApplication application(argc, argv);

  std::unique_ptr<kv::gui::TfrmZoltVerif> fenetre;
  std::unique_ptr<QPlainTextEdit> nu;
  QPlainTextEdit* memo = nullptr;
  QWidget* montre = nullptr;
  if (cote == "fenetre") {
    fenetre = std::make_unique<kv::gui::TfrmZoltVerif>();
    memo = fenetre->mmo;
    montre = fenetre.get();
  } else {
    nu = std::make_unique<QPlainTextEdit>();
    nu->setLineWrapMode(QPlainTextEdit::NoWrap);
    nu->setUndoRedoEnabled(false);
    nu->resize(606, 334);
    memo = nu.get();
    montre = nu.get();
  }
  montre->show();
  if (!QTest::qWaitForWindowExposed(montre)) return 1;
  QCoreApplication::processEvents();
  const long avant = Memoire("VmRSS:");

  qint64 pireAttente = 0;
  QElapsedTimer battement;
  QTimer veille;
  veille.setInterval(1);
  QObject::connect(&veille, &QTimer::timeout, [&] { pireAttente = std::max(pireAttente, battement.restart()); });
  battement.start();
  veille.start();

  if (fenetre) {
    kv::Journal& journal = fenetre->JournalActivite();
    fenetre->LancerOperation([&journal] {
      for (int i = 0; i < kLignes; ++i) journal.AjouteLigne(Ligne(i));
    });
  } else {
    // The same batches as the window's (64 Ki characters), one per turn of the event loop.
    auto* suivant = new int(0);
    auto* remplir = new QTimer(memo);
    remplir->setInterval(0);
    QObject::connect(remplir, &QTimer::timeout, [memo, remplir, suivant] {
      QString lot;
      while (lot.size() < 64 * 1024 && *suivant < kLignes) {
        if (!lot.isEmpty()) lot += QLatin1Char('\n');
        lot += QString::fromStdString(Ligne((*suivant)++));
      }
      memo->appendPlainText(lot);  // follows the end, as a log does
      if (*suivant >= kLignes) remplir->stop();
    });
    remplir->start();
  }
  while ((fenetre && fenetre->OperationEnCours()) || memo->blockCount() < kLignes + (fenetre ? 1 : 0))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  veille.stop();
  if (memo->blockCount() != kLignes + (fenetre ? 1 : 0)) return 1;  // the window's log ends with a break
  std::printf("%ld %lld\n", Memoire("VmHWM:") - avant, static_cast<long long>(pireAttente));
  return 0;
}

// Runs one side in a new process of this program; false when it failed.
bool MesurerCote(const char* cote, double& memoireMo, double& attenteMs) {
  int tube[2];
  if (pipe(tube) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
  posix_spawn_file_actions_addclose(&actions, tube[0]);
  char programme[] = "/proc/self/exe";
  char option[] = "--cote";
  std::string valeur = cote;
  char* argv[] = {programme, option, valeur.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, programme, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(tube[1]);
  std::string sortie;
  char tampon[256];
  for (ssize_t n; (n = read(tube[0], tampon, sizeof tampon)) > 0;) sortie.append(tampon, static_cast<std::size_t>(n));
  close(tube[0]);
  int statut = 0;
  if (rc != 0 || waitpid(pid, &statut, 0) < 0 || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0) return false;
  long kio = 0;
  long long ms = 0;
  if (std::sscanf(sortie.c_str(), "%ld %lld", &kio, &ms) != 2) return false;
  memoireMo = static_cast<double>(kio) / 1024.0;
  attenteMs = static_cast<double>(ms);
  return true;
}

double Mediane(std::vector<double> valeurs) {
  std::sort(valeurs.begin(), valeurs.end());
  return valeurs[valeurs.size() / 2];
}

void BM_Journal1MLignes(benchmark::State& etat) {
  std::vector<double> memoireNu, memoireFenetre, attenteNu, attenteFenetre;
  for (auto _ : etat) {
    for (int tour = 0; tour < 3; ++tour) {
      double mo = 0, ms = 0;
      if (!MesurerCote("nu", mo, ms)) return etat.SkipWithError("bare widget run failed");
      memoireNu.push_back(mo);
      attenteNu.push_back(ms);
      if (!MesurerCote("fenetre", mo, ms)) return etat.SkipWithError("window run failed");
      memoireFenetre.push_back(mo);
      attenteFenetre.push_back(ms);
    }
  }
  const double mNu = Mediane(memoireNu), mFen = Mediane(memoireFenetre);
  const double aNu = Mediane(attenteNu), aFen = Mediane(attenteFenetre);
  etat.counters["memoire_nu_Mo"] = mNu;
  etat.counters["memoire_fenetre_Mo"] = mFen;
  etat.counters["ratio_memoire"] = mFen / mNu;
  etat.counters["attente_nu_ms"] = aNu;
  etat.counters["attente_fenetre_ms"] = aFen;
  etat.counters["ratio_attente"] = aFen / std::max(aNu, 1.0);
}
BENCHMARK(BM_Journal1MLignes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// --- Start-up, in this process ----------------------------------------------------------

double gCreationApplicationMs = 0;  // once per process, in milliseconds

void Application() {
  static QApplication* application = [] {
    QElapsedTimer chrono;
    chrono.start();
    PreparerEnvironnement();
    static int argc = 1;
    static char nom[] = "bench_fenetre";
    static char* argv[] = {nom, nullptr};
    auto* nouvelle = new QApplication(argc, argv);
    gCreationApplicationMs = static_cast<double>(chrono.nsecsElapsed()) / 1e6;
    return nouvelle;
  }();
  (void)application;
}

// Created, shown and painted once; then closed and destroyed.
void BM_DemarrageFenetre(benchmark::State& etat) {
  Application();
  for (auto _ : etat) {
    kv::gui::TfrmZoltVerif fenetre;
    fenetre.Centrer();
    fenetre.show();
    if (!QTest::qWaitForWindowExposed(&fenetre)) etat.SkipWithError("window never exposed");
    fenetre.repaint();
  }
  // Paid once at the program's start, before the first window.
  etat.counters["creation_application_ms"] = gCreationApplicationMs;
}
BENCHMARK(BM_DemarrageFenetre)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--cote") == 0) return Cote(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
