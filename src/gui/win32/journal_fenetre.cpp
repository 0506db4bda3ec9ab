/*
 * Carries log text and progress from any thread to the window's own thread through posted
 * messages. Progression keeps only the latest state under a mutex and posts one message until
 * DerniereProgression collects it. Inserer appends a batch to the memo, converting LF to CR LF,
 * and keeps the user's selection and view. LireZone reads the memo back as lines.
 */
#include "gui/win32/journal_fenetre.hpp"

#include "util/win32/texte_large.hpp"

namespace kv::gui {

// Must be built on the window's thread: fil_ records that thread's id for SurFilFenetre.
JournalFenetre::JournalFenetre(HWND fenetre, HWND memo, UINT messageReveil, UINT messageProgression)
    : fenetre_(fenetre),
      memo_(memo),
      messageReveil_(messageReveil),
      messageProgression_(messageProgression),
      fil_(GetCurrentThreadId()) {}

bool JournalFenetre::SurFilFenetre() const { return GetCurrentThreadId() == fil_; }

void JournalFenetre::Reveiller() { PostMessageW(fenetre_, messageReveil_, 0, 0); }

void JournalFenetre::Progression(int etape, int total, const std::string& libelle) {
  std::lock_guard verrou(verrouProgression_);
  progression_ = {etape, total, libelle};
  // Only the last state counts: one message however fast the worker reports.
  if (progressionPrevue_) return;
  progressionPrevue_ = true;
  PostMessageW(fenetre_, messageProgression_, 0, 0);
}

JournalFenetre::EtatProgression JournalFenetre::DerniereProgression() {
  std::lock_guard verrou(verrouProgression_);
  // Clearing the flag under the lock lets the next report post a fresh message, so a report made
  // after this read is never lost.
  progressionPrevue_ = false;
  return progression_;
}

void JournalFenetre::Inserer(const std::string& lot) {
  // The control's lines end with CR LF.
  std::wstring texte;
  texte.reserve(lot.size() + lot.size() / 16 + 2);
  const int longueur = GetWindowTextLengthW(memo_);
  // The last line starting before the end means the text lacks a final break: "ab" has its last
  // line at 0, less than 2, so CR LF is added; "ab\r\n" has it at 4, not less than 4.
  const auto derniereLigne = static_cast<int>(SendMessageW(memo_, EM_GETLINECOUNT, 0, 0)) - 1;
  if (longueur > 0 && SendMessageW(memo_, EM_LINEINDEX, static_cast<WPARAM>(derniereLigne), 0) < longueur)
    texte += L"\r\n";  // after text typed without a final break: a line of its own
  for (const wchar_t c : plateforme::Large(lot)) {
    if (c == L'\n') texte += L'\r';
    texte += c;
  }

  // The user's selection and view stay where they were, unless the view showed the end:
  // then it follows the new lines.
  SCROLLINFO defilement{};
  defilement.cbSize = sizeof defilement;
  defilement.fMask = SIF_ALL;
  // nMax 99, nPage 10, nPos 90 gives 100 > 99: the end is in view.
  const bool suivreLaFin = !GetScrollInfo(memo_, SB_VERT, &defilement) || defilement.nPage == 0 ||
                           defilement.nPos + static_cast<int>(defilement.nPage) > defilement.nMax;
  DWORD debut = 0;
  DWORD fin = 0;
  SendMessageW(memo_, EM_GETSEL, reinterpret_cast<WPARAM>(&debut), reinterpret_cast<LPARAM>(&fin));
  const LRESULT premiereVisible = SendMessageW(memo_, EM_GETFIRSTVISIBLELINE, 0, 0);

  SendMessageW(memo_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(longueur), longueur);
  SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(texte.c_str()));
  // A caret at the old end moves past the inserted text; any other selection is put back.
  const bool caretALaFin = debut == fin && static_cast<int>(fin) == longueur;
  if (!caretALaFin) SendMessageW(memo_, EM_SETSEL, debut, static_cast<LPARAM>(fin));
  if (suivreLaFin) {
    SendMessageW(memo_, WM_VSCROLL, SB_BOTTOM, 0);
  } else {
    const LRESULT apres = SendMessageW(memo_, EM_GETFIRSTVISIBLELINE, 0, 0);
    // Scrolls back by the lines the insertion shifted, keeping the same first visible line.
    SendMessageW(memo_, EM_LINESCROLL, 0, premiereVisible - apres);
  }
  SendMessageW(memo_, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(memo_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

std::vector<std::string> JournalFenetre::LireZone() {
  const int longueur = GetWindowTextLengthW(memo_);
  // One extra character for the terminator; the resize keeps only what was copied.
  std::wstring texte(static_cast<std::size_t>(longueur) + 1, L'\0');
  texte.resize(static_cast<std::size_t>(GetWindowTextW(memo_, texte.data(), longueur + 1)));
  return LignesDuTexte(plateforme::Utf8(texte));
}

}  // namespace kv::gui
