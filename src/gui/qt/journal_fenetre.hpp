#pragma once
// The activity log shown by the window: kv::Journal over the memo. Any thread may write to
// it; entries reach the memo on the GUI thread, in order, gathered into batches so that a
// fast writer costs one insertion per batch rather than one per line. A worker that writes
// faster than the window shows them waits for room, so the entries in transit stay few.
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/journal.hpp"

class QPlainTextEdit;

namespace kv::gui {

class JournalFenetre final : public QObject, public Journal {
  Q_OBJECT
public:
  // The memo must outlive the journal, or Fermer() must have been called.
  explicit JournalFenetre(QPlainTextEdit* memo, QObject* parent = nullptr);

  // Any thread; a worker may wait here until the window has taken earlier entries (or
  // the journal has been closed).
  void AjouteLigne(const std::string& texte) override;
  // Any thread. From a worker this waits until the GUI thread has read the memo (or the
  // journal has been closed), so the result holds what the user typed, too.
  std::vector<std::string> Lignes() override;
  void Progression(int etape, int total, const std::string& libelle) override;

  // GUI thread: puts the waiting entries into the memo now.
  void Livrer();
  // GUI thread: puts the oldest waiting batch into the memo; true when more is waiting.
  bool LivrerUnLot();
  // GUI thread: stops serving the memo (the window is going away). Later calls work on a
  // copy of the last lines, and a worker waiting in Lignes() is released.
  void Fermer();

  // The memo's text as its line list: a final line break ends the last line rather than
  // starting an empty one, and an empty memo has no line.
  static std::vector<std::string> LignesDuTexte(const QString& texte);

signals:
  void ProgressionChangee(int etape, int total, const QString& libelle);

private:
  void Servir();
  // One batch per turn of the event loop while the worker writes.
  void LivrerEnTemps();

  QPlainTextEdit* memo_;
  std::mutex verrou_;
  std::condition_variable servi_;
  // Entries not yet in the memo, each ending with "\n", gathered into batches of bounded
  // size: one batch per turn of the event loop, so the window keeps answering between two.
  // A few batches at most: a worker that finds them full waits on `place_`.
  std::deque<QString> enAttente_;
  std::condition_variable place_;
  bool livraisonPrevue_ = false;
  bool ouvert_ = true;
  std::uint64_t demandes_ = 0;   // Lignes() requests from workers
  std::uint64_t servies_ = 0;
  std::vector<std::string> reponse_;
  std::vector<std::string> copie_;  // the lines once closed
};

}  // namespace kv::gui
