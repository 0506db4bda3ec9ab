#pragma once
// The activity log over the window's multi-line EDIT control: entries from any thread reach
// it on the window's thread, in bounded batches, each batch one posted message.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "gui/commun/journal_differe.hpp"

namespace kv::gui {

class JournalFenetre final : public JournalDiffere {
public:
  // `fenetre` receives `messageReveil` (then calls Traiter()) and `messageProgression`
  // (then reads DerniereProgression()); `memo` is the log area.
  JournalFenetre(HWND fenetre, HWND memo, UINT messageReveil, UINT messageProgression);

  void Progression(int etape, int total, const std::string& libelle) override;
  struct EtatProgression {
    int etape = 0;
    int total = 0;
    std::string libelle;
  };
  // Window thread: the last progress reported.
  EtatProgression DerniereProgression();

protected:
  bool SurFilFenetre() const override;
  void Reveiller() override;
  void Inserer(const std::string& lot) override;
  std::vector<std::string> LireZone() override;

private:
  const HWND fenetre_;
  const HWND memo_;
  const UINT messageReveil_;
  const UINT messageProgression_;
  const DWORD fil_;
  std::mutex verrouProgression_;
  EtatProgression progression_;
  bool progressionPrevue_ = false;
};

}  // namespace kv::gui
