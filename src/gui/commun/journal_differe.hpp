#pragma once
// The activity log of a window: kv::Journal over the window's log area. Any thread may write
// to it; entries reach the log area on the window's thread, in order, gathered into batches
// of bounded size, so that a fast writer costs one insertion per batch rather than one per
// line and the window keeps answering between two batches. A worker that writes faster than
// the window shows its entries waits for room: the entries in transit stay few.
//
// A window library supplies the four operations below (its thread, how to wake it, how to
// put a batch into the log area and how to read it back); the window's thread calls
// Traiter() each time it is woken.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/journal.hpp"

namespace kv::gui {

class JournalDiffere : public Journal {
public:
  // Any thread; a worker may wait here until the window has taken earlier entries (or the
  // journal has been closed).
  void AjouteLigne(const std::string& texte) final;
  // Any thread. From a worker this waits until the window's thread has read the log area
  // (or the journal has been closed), so the result holds what the user typed, too.
  std::vector<std::string> Lignes() final;

  // Window thread, when woken: puts the oldest waiting batch into the log area, then, once
  // nothing waits, answers a worker waiting in Lignes(). Wakes itself again while more waits.
  void Traiter();
  // Window thread: puts every waiting entry into the log area now.
  void Livrer();
  // Window thread: puts the oldest waiting batch into the log area; true when more waits.
  bool LivrerUnLot();
  // Window thread: stops serving the log area (the window is going away). Later calls work
  // on a copy of its last lines, and a worker waiting in AjouteLigne() or Lignes() is released.
  void Fermer();

  // A log area's text as its line list: a final line break ends the last line rather than
  // starting an empty one, and an empty text has no line. Breaks are "\n" or "\r\n".
  static std::vector<std::string> LignesDuTexte(std::string_view texte);

protected:
  JournalDiffere() = default;
  ~JournalDiffere() override = default;

  virtual bool SurFilFenetre() const = 0;
  // Any thread: asks the window's thread to call Traiter() soon (never calls it directly).
  virtual void Reveiller() = 0;
  // Window thread: appends entries, each ending with "\n", to the log area; the first
  // starts a line of its own even after text typed without a final break.
  virtual void Inserer(const std::string& lot) = 0;
  // Window thread: the log area's lines (LignesDuTexte of its text).
  virtual std::vector<std::string> LireZone() = 0;

private:
  void ReveillerSiBesoin();  // with verrou_ held

  std::mutex verrou_;
  std::condition_variable place_;
  std::condition_variable servi_;
  // Entries not yet in the log area, each ending with "\n", in batches of bounded size.
  std::deque<std::string> enAttente_;
  bool reveilPrevu_ = false;
  bool ouvert_ = true;
  std::uint64_t demandes_ = 0;  // Lignes() requests from workers
  std::uint64_t servies_ = 0;
  std::vector<std::string> reponse_;
  std::vector<std::string> copie_;  // the lines once closed
};

}  // namespace kv::gui
