#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <exception>

#include "app/message_erreur.hpp"
#include "gui/commun/formulaire.hpp"
#include "gui/fenetre.hpp"
#include "gui/win32/frm_zolt_verif.hpp"
#include "util/win32/texte_large.hpp"

namespace kv::gui {

int OuvrirFenetre(int&, char**) {
  // The window's thread is a single-threaded apartment: the folder browser, completion in
  // the directory field and the shell's drag and drop need it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controles{sizeof controles, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controles);
  int statut = 0;
  try {
    TfrmZoltVerif frmZoltVerif;
    frmZoltVerif.Montrer(SW_SHOWDEFAULT);
    MSG message;
    BOOL lu = 0;
    while ((lu = GetMessageW(&message, nullptr, 0, 0)) > 0) {
      if (frmZoltVerif.MessageDeNavigation(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (lu == 0) statut = static_cast<int>(message.wParam);
  } catch (const std::exception& e) {
    MessageBoxW(nullptr, plateforme::Large(TexteErreur(e.what())).c_str(), plateforme::Large(kTitreApplication).c_str(),
                MB_OK | MB_ICONERROR);
    statut = 3;
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return statut;
}

}  // namespace kv::gui
