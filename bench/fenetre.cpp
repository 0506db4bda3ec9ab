// The window's start-up time (the application object, then the window created, shown
// and painted), and the time to append 500,000 lines to its log from the
// worker thread, with the longest time the window went without handling its events
// meanwhile (how responsive it stayed). Runs offscreen unless QT_QPA_PLATFORM says else.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>

#include "gui/qt/frm_zolt_verif.hpp"

namespace {

// How long creating the application object took (once per process), in milliseconds.
double gCreationApplicationMs = 0;

void Application() {
  static QApplication* application = [] {
    QElapsedTimer chrono;
    chrono.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // No registry stand-in: the window starts with an empty field, as on a fresh machine.
    if (qEnvironmentVariableIsEmpty("KORVELVERIF_REGISTRY"))
      qputenv("KORVELVERIF_REGISTRY", "/nonexistent/registry.reg");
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

// Lines written by an operation on the worker thread until the last one is in the memo.
void BM_Ajout500000Lignes(benchmark::State& etat) {
  Application();
  constexpr int kLignes = 500000;
  qint64 pireAttente = 0;
  for (auto _ : etat) {
    etat.PauseTiming();
    kv::gui::TfrmZoltVerif fenetre;
    fenetre.show();
    if (!QTest::qWaitForWindowExposed(&fenetre)) etat.SkipWithError("window never exposed");
    kv::Journal& journal = fenetre.JournalActivite();
    // A timer that should fire every millisecond: the longest gap between two firings is
    // the longest the window stayed deaf to the user.
    QElapsedTimer battement;
    QTimer veille;
    veille.setInterval(1);
    QObject::connect(&veille, &QTimer::timeout, [&] {
      pireAttente = std::max(pireAttente, battement.restart());
    });
    etat.ResumeTiming();

    battement.start();
    veille.start();
    fenetre.LancerOperation([&journal] {
      for (int i = 0; i < kLignes; ++i)
        journal.AjouteLigne("Ligne " + std::to_string(i) + " : fichier son absent de la base de donnée");
    });
    while (fenetre.OperationEnCours() || fenetre.mmo->blockCount() < kLignes + 1)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    veille.stop();

    etat.PauseTiming();
    if (fenetre.mmo->blockCount() != kLignes + 1) etat.SkipWithError("lines lost");
    etat.ResumeTiming();
  }
  etat.counters["pire_attente_ms"] = static_cast<double>(pireAttente);
  etat.counters["lignes_par_s"] = benchmark::Counter(static_cast<double>(kLignes) * static_cast<double>(etat.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ajout500000Lignes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
