#include "gui/win32/frm_zolt_verif.hpp"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "app/message_erreur.hpp"
#include "app/racine.hpp"
#include "gui/commun/nettoyage.hpp"
#include "gui/win32/journal_fenetre.hpp"
#include "util/win32/texte_large.hpp"

namespace kv::gui {
namespace {

using plateforme::Large;
using plateforme::Utf8;

constexpr const wchar_t* kClasse = L"KorvelVerifTfrmZoltVerif";

enum Identifiant : int {
  kIdLbl = 100,
  kIdTxt,
  kIdParcourir,
  kIdCmdVerifBde,
  kIdMmo,
  kIdCmdReparerBde,
  kIdCmdTesterBde,
  kIdBarProgression,
};

// Posted to the window: entries wait for the log (the journal's wake-up), a new progress,
// the worker has ended, the end of an operation goes on after one more batch of its lines.
constexpr UINT kMsgJournal = WM_APP + 1;
constexpr UINT kMsgProgression = WM_APP + 2;
constexpr UINT kMsgFinTravail = WM_APP + 3;
constexpr UINT kMsgSuiteFin = WM_APP + 4;

// What Windows 10 offers for monitors of different resolutions, looked up where it exists
// (the program also runs on Windows 7, which has one resolution for the whole desktop).
template <typename Fonction>
Fonction Api(const char* nom) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) return nullptr;
  return reinterpret_cast<Fonction>(reinterpret_cast<void (*)()>(GetProcAddress(user32, nom)));
}

UINT ResolutionDe(HWND fenetre) {
  static const auto dpiFenetre = Api<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (dpiFenetre && fenetre) {
    if (const UINT dpi = dpiFenetre(fenetre)) return dpi;
  }
  const HDC ecran = GetDC(nullptr);
  const int dpi = GetDeviceCaps(ecran, LOGPIXELSY);
  ReleaseDC(nullptr, ecran);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The system's message font (that of its message boxes) at the size the form was designed
// for, 8 points, at the given resolution.
HFONT PoliceFenetre(UINT dpi) {
  NONCLIENTMETRICSW mesures{};
  mesures.cbSize = sizeof mesures;
  static const auto parametresDpi = Api<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi");
  const BOOL lu = parametresDpi ? parametresDpi(SPI_GETNONCLIENTMETRICS, sizeof mesures, &mesures, 0, dpi)
                                : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof mesures, &mesures, 0);
  LOGFONTW police = mesures.lfMessageFont;
  if (!lu) {
    police = LOGFONTW{};
    police.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(police.lfFaceName, L"MS Shell Dlg 2");
  }
  police.lfHeight = -MulDiv(8, static_cast<int>(dpi), 72);
  police.lfWidth = 0;
  return CreateFontIndirectW(&police);
}

// The window's outer size for a client area, at a resolution.
SIZE TailleExterieure(HWND fenetre, int largeur, int hauteur, UINT dpi) {
  RECT cadre{0, 0, largeur, hauteur};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(fenetre, GWL_STYLE));
  const auto styleEtendu = static_cast<DWORD>(GetWindowLongPtrW(fenetre, GWL_EXSTYLE));
  static const auto ajusterDpi = Api<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (ajusterDpi) {
    ajusterDpi(&cadre, style, FALSE, styleEtendu, dpi);
  } else {
    AdjustWindowRectEx(&cadre, style, FALSE, styleEtendu);
  }
  return {cadre.right - cadre.left, cadre.bottom - cadre.top};
}

HWND Controle(HWND parent, DWORD styleEtendu, const wchar_t* classe, const std::string& texte, DWORD style,
              int identifiant) {
  return CreateWindowExW(styleEtendu, classe, Large(texte).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(identifiant)), GetModuleHandleW(nullptr),
                         nullptr);
}

// The folder a path dropped on the field stands for: the path itself for a folder, else
// its folder.
std::wstring DossierDepose(const std::wstring& chemin) {
  const DWORD attributs = GetFileAttributesW(chemin.c_str());
  if (attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_DIRECTORY)) return chemin;
  const std::size_t separateur = chemin.find_last_of(L"\\/");
  if (separateur == std::wstring::npos) return chemin;
  // "C:\fichier" gives "C:\", not "C:" (the current folder of drive C).
  return chemin.substr(0, separateur == 2 && chemin[1] == L':' ? separateur + 1 : separateur);
}

int CALLBACK DepartParcourir(HWND boite, UINT message, LPARAM, LPARAM depart) {
  if (message == BFFM_INITIALIZED && depart) SendMessageW(boite, BFFM_SETSELECTIONW, TRUE, depart);
  return 0;
}

// The clean-up's question box, while it is open.
BOOL CALLBACK TrouverQuestion(HWND fenetre, LPARAM proprietaire) {
  wchar_t classe[16] = {};
  if (GetWindow(fenetre, GW_OWNER) == reinterpret_cast<HWND>(proprietaire) &&
      GetClassNameW(fenetre, classe, 16) > 0 && wcscmp(classe, L"#32770") == 0) {
    PostMessageW(fenetre, WM_COMMAND, IDNO, 0);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

TfrmZoltVerif::TfrmZoltVerif() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW classe{};
  classe.cbSize = sizeof classe;
  classe.lpfnWndProc = &TfrmZoltVerif::Procedure;
  classe.hInstance = instance;
  classe.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  classe.hIconSm = classe.hIcon;
  classe.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  classe.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  classe.lpszClassName = kClasse;
  RegisterClassExW(&classe);

  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClasse, Large(kLegendeFenetre).c_str(),
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (!hwnd_) throw Erreur("Impossible de créer la fenêtre : " + plateforme::TexteErreurSysteme(GetLastError()));
  CreerControles();
  journal_ = std::make_unique<JournalFenetre>(hwnd_, mmo, kMsgJournal, kMsgProgression);
  verification_ = std::make_unique<Verification>(*journal_);
  journalApercu_ = std::make_unique<JournalApercu>(*journal_);
  FormCreate();
}

TfrmZoltVerif::~TfrmZoltVerif() {
  // Gone without a close: stop at the next safe point, release a worker waiting on the
  // log, and wait for the worker before the core goes.
  if (fil_.joinable()) {
    verification_->DemanderArret();
    if (apercu_) apercu_->DemanderArret();
  }
  if (journal_) journal_->Fermer();
  if (fil_.joinable()) fil_.join();
  if (hwnd_ && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (police_) DeleteObject(police_);
}

void TfrmZoltVerif::CreerControles() {
  // Created in tab order: the field, the report-only button, the log, the clean-up
  // button, the test-and-repair button. The label, the field's button and the progress bar
  // take no focus from Tab.
  lbl = Controle(hwnd_, 0, WC_STATICW, kTexteLbl, SS_LEFT | SS_NOPREFIX, kIdLbl);
  txt = Controle(hwnd_, WS_EX_CLIENTEDGE | WS_EX_ACCEPTFILES, WC_EDITW, kTexteTxt, WS_TABSTOP | ES_AUTOHSCROLL,
                 kIdTxt);
  btnParcourir = Controle(hwnd_, 0, WC_BUTTONW, "…", BS_PUSHBUTTON, kIdParcourir);
  cmdVerifBde = Controle(hwnd_, 0, WC_BUTTONW, kTexteCmdVerifBde, WS_TABSTOP | BS_PUSHBUTTON, kIdCmdVerifBde);
  mmo = Controle(hwnd_, WS_EX_CLIENTEDGE, WC_EDITW, "",
                 WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_WANTRETURN |
                     ES_NOHIDESEL,
                 kIdMmo);
  cmdReparerBde = Controle(hwnd_, 0, WC_BUTTONW, kTexteCmdReparerBde, WS_TABSTOP | BS_PUSHBUTTON, kIdCmdReparerBde);
  cmdTesterBde = Controle(hwnd_, 0, WC_BUTTONW, kTexteCmdTesterBde, WS_TABSTOP | BS_PUSHBUTTON, kIdCmdTesterBde);
  barProgression = Controle(hwnd_, 0, PROGRESS_CLASSW, "", 0, kIdBarProgression);
  ShowWindow(barProgression, SW_HIDE);
  // The log holds as much as memory allows, not the control's default 32 K characters.
  SendMessageW(mmo, EM_SETLIMITTEXT, 0, 0);
  SendMessageW(txt, EM_SETLIMITTEXT, 32767, 0);

  // The directory field proposes folder names while the user types, and takes a folder
  // (or a file's folder) dropped from the shell, also from an ordinary user's Explorer
  // when the program runs elevated.
  SHAutoComplete(txt, SHACF_FILESYS_DIRS);
  for (const UINT message : {UINT{WM_DROPFILES}, UINT{WM_COPYDATA}, UINT{0x0049} /* WM_COPYGLOBALDATA */})
    ChangeWindowMessageFilterEx(txt, message, MSGFLT_ALLOW, nullptr);
  SetWindowSubclass(txt, &TfrmZoltVerif::ProcedureChamp, 1, reinterpret_cast<DWORD_PTR>(this));
  SetWindowSubclass(mmo, &TfrmZoltVerif::ProcedureJournal, 2, 0);

  AppliquerResolution(ResolutionDe(hwnd_));
}

void TfrmZoltVerif::AppliquerResolution(UINT dpi) {
  dpi_ = dpi;
  const HFONT ancienne = police_;
  police_ = PoliceFenetre(dpi_);
  for (HWND controle : {lbl, txt, btnParcourir, cmdVerifBde, mmo, cmdReparerBde, cmdTesterBde})
    SendMessageW(controle, WM_SETFONT, reinterpret_cast<WPARAM>(police_), FALSE);
  if (ancienne) DeleteObject(ancienne);

  // The layout was drawn for a narrower face: measured in the font as shown, brought back to
  // 96 dots per inch, where the system's font needs more room for the label's or a button's
  // text, every horizontal measure grows in proportion.
  const HDC contexte = GetDC(hwnd_);
  const HGDIOBJ avant = SelectObject(contexte, police_);
  const auto largeur = [this, contexte](std::string_view texte) {
    const std::wstring large = Large(texte);
    SIZE taille{};
    GetTextExtentPoint32W(contexte, large.c_str(), static_cast<int>(large.size()), &taille);
    return MulDiv(taille.cx, 96, static_cast<int>(dpi_));
  };
  echelle_ = EchelleHorizontale(largeur);
  largeurLbl_ = largeur(kTexteLbl);
  largeurTexteBarre_ = largeur("999/999") + 16;
  SelectObject(contexte, avant);
  ReleaseDC(hwnd_, contexte);

  PlacerControles();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void TfrmZoltVerif::PlacerControles() {
  if (!cmdTesterBde) return;  // sized before the controls exist
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int largeur = MulDiv(client.right, 96, static_cast<int>(dpi_));
  const int hauteur = MulDiv(client.bottom, 96, static_cast<int>(dpi_));
  const Disposition d = Disposer(largeur, hauteur, echelle_, largeurLbl_, largeurTexteBarre_);

  HDWP lot = BeginDeferWindowPos(8);
  const auto placer = [&](HWND controle, const Rectangle& r) {
    if (lot)
      lot = DeferWindowPos(lot, controle, nullptr, Echelle(r.gauche), Echelle(r.haut), Echelle(r.largeur),
                           Echelle(r.hauteur), SWP_NOZORDER | SWP_NOACTIVATE);
  };
  placer(lbl, d.lbl);
  // The field's button is square, at its right end.
  Rectangle champ = d.txt;
  Rectangle bouton{champ.gauche + champ.largeur - champ.hauteur, champ.haut, champ.hauteur, champ.hauteur};
  champ.largeur -= champ.hauteur;
  placer(txt, champ);
  placer(btnParcourir, bouton);
  placer(cmdTesterBde, d.cmdTesterBde);
  placer(mmo, d.mmo);
  placer(cmdReparerBde, d.cmdReparerBde);
  placer(cmdVerifBde, d.cmdVerifBde);
  placer(barProgression, d.barProgression);
  if (lot) EndDeferWindowPos(lot);
}

void TfrmZoltVerif::Montrer(int commande) {
  // The designed size, made smaller where the monitor's free area cannot hold it, centred
  // in that area.
  MONITORINFO ecran{};
  ecran.cbSize = sizeof ecran;
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &ecran);
  const RECT libre = ecran.rcWork;
  const Taille conception = TailleConception(echelle_);
  const Taille minimale = TailleMinimale(echelle_);
  const SIZE cadre = TailleExterieure(hwnd_, 0, 0, dpi_);
  const int largeur = std::max(Echelle(minimale.largeur),
                               std::min(Echelle(conception.largeur), static_cast<int>(libre.right - libre.left - cadre.cx)));
  const int hauteur = std::max(Echelle(minimale.hauteur),
                               std::min(Echelle(conception.hauteur), static_cast<int>(libre.bottom - libre.top - cadre.cy)));
  const SIZE exterieur = TailleExterieure(hwnd_, largeur, hauteur, dpi_);
  const int gauche = libre.left + (libre.right - libre.left - exterieur.cx) / 2;
  const int haut = std::max(static_cast<int>(libre.top), static_cast<int>(libre.top + (libre.bottom - libre.top - exterieur.cy) / 2));
  SetWindowPos(hwnd_, nullptr, gauche, haut, exterieur.cx, exterieur.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd_, commande);
  UpdateWindow(hwnd_);
  SetFocus(txt);
}

bool TfrmZoltVerif::MessageDeNavigation(MSG& message) { return hwnd_ && IsDialogMessageW(hwnd_, &message); }

void TfrmZoltVerif::FormCreate() {
  // A missing or empty value empties the field; a value of another type keeps the
  // design-time text and is shown as an error before the window opens.
  try {
    SetWindowTextW(txt, Large(LireRacineInstallation()).c_str());
  } catch (const std::exception& e) {
    MontrerErreur(e.what());
  }
}

LRESULT CALLBACK TfrmZoltVerif::Procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* fenetre = static_cast<TfrmZoltVerif*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    fenetre->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(fenetre));
  }
  auto* fenetre = reinterpret_cast<TfrmZoltVerif*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!fenetre) return DefWindowProcW(hwnd, message, w, l);
  return fenetre->Message(message, w, l);
}

LRESULT CALLBACK TfrmZoltVerif::ProcedureChamp(HWND hwnd, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                               DWORD_PTR donnees) {
  if (message == WM_DROPFILES) {
    const auto depot = reinterpret_cast<HDROP>(w);
    const UINT longueur = DragQueryFileW(depot, 0, nullptr, 0);
    if (longueur > 0) {
      std::wstring chemin(longueur + 1, L'\0');
      chemin.resize(DragQueryFileW(depot, 0, chemin.data(), longueur + 1));
      SetWindowTextW(reinterpret_cast<TfrmZoltVerif*>(donnees)->txt, DossierDepose(chemin).c_str());
    }
    DragFinish(depot);
    return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, &TfrmZoltVerif::ProcedureChamp, 1);
  return DefSubclassProc(hwnd, message, w, l);
}

LRESULT CALLBACK TfrmZoltVerif::ProcedureJournal(HWND hwnd, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  if (message == WM_GETDLGCODE) {
    // Tab and Shift+Tab leave the log for the next control, as everywhere else in the window;
    // Return still starts a new line in it.
    LRESULT code = DefSubclassProc(hwnd, message, w, l);
    const auto* touche = reinterpret_cast<const MSG*>(l);
    if (touche && touche->message == WM_KEYDOWN && touche->wParam == VK_TAB)
      code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    return code;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, &TfrmZoltVerif::ProcedureJournal, 2);
  return DefSubclassProc(hwnd, message, w, l);
}

LRESULT TfrmZoltVerif::Message(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_SIZE:
      PlacerControles();
      return 0;
    case WM_GETMINMAXINFO: {
      const Taille minimale = TailleMinimale(echelle_);
      const SIZE taille = TailleExterieure(hwnd_, Echelle(minimale.largeur), Echelle(minimale.hauteur), dpi_);
      reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = {taille.cx, taille.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor of another resolution (or the user changed it): the font and
      // every measure follow, in the rectangle Windows proposes.
      AppliquerResolution(LOWORD(w));
      const RECT* propose = reinterpret_cast<const RECT*>(l);
      SetWindowPos(hwnd_, nullptr, propose->left, propose->top, propose->right - propose->left,
                   propose->bottom - propose->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_COMMAND:
      Commande(LOWORD(w), reinterpret_cast<HWND>(l));
      return 0;
    case kMsgJournal:
      journal_->Traiter();
      return 0;
    case kMsgProgression:
      ProgressionChangee();
      return 0;
    case kMsgFinTravail:
      if (fil_.joinable()) fil_.join();
      OperationTerminee();
      return 0;
    case kMsgSuiteFin:
      OperationTerminee();
      return 0;
    case WM_CLOSE:
      if (operationEnCours_) {
        // Never leave a database half-replaced: ask the operation to stop at its next safe
        // point and close once it has. Closed while asking before a clean-up: the answer is no.
        fermetureDemandee_ = true;
        verification_->DemanderArret();
        if (apercu_) apercu_->DemanderArret();
        if (question_) EnumThreadWindows(GetCurrentThreadId(), &TrouverQuestion, reinterpret_cast<LPARAM>(hwnd_));
        Legende(kLegendeArret);
        return 0;
      }
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      if (journal_) journal_->Fermer();
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, w, l);
  }
}

void TfrmZoltVerif::Commande(int identifiant, HWND controle) {
  switch (identifiant) {
    case kIdCmdVerifBde:
    case kIdCmdReparerBde:
      cmdVerifBdeClick(controle);
      break;
    case kIdCmdTesterBde:
      cmdTesterBdeClick();
      break;
    case kIdParcourir:
      Parcourir();
      break;
    case IDOK: {
      // Return on a focused button clicks it, as Space does.
      const HWND focus = GetFocus();
      if ((focus == cmdVerifBde || focus == cmdReparerBde || focus == cmdTesterBde) && IsWindowEnabled(focus))
        SendMessageW(focus, BM_CLICK, 0, 0);
      break;
    }
    default:
      break;
  }
}

void TfrmZoltVerif::Parcourir() {
  const std::wstring depart = Large(TexteRacine());
  BROWSEINFOW choix{};
  choix.hwndOwner = hwnd_;
  choix.lpszTitle = L"Dossier d'installation";
  choix.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  choix.lpfn = &DepartParcourir;
  choix.lParam = reinterpret_cast<LPARAM>(depart.c_str());
  PIDLIST_ABSOLUTE element = SHBrowseForFolderW(&choix);
  if (!element) return;  // cancelled: the field stays as it was
  std::wstring chemin(32768, L'\0');
  if (SHGetPathFromIDListEx(element, chemin.data(), static_cast<DWORD>(chemin.size()), GPFIDL_DEFAULT)) {
    chemin.resize(wcslen(chemin.c_str()));
    SetWindowTextW(txt, chemin.c_str());
  }
  CoTaskMemFree(element);
}

std::string TfrmZoltVerif::TexteRacine() const {
  const int longueur = GetWindowTextLengthW(txt);
  std::wstring texte(static_cast<std::size_t>(longueur) + 1, L'\0');
  texte.resize(static_cast<std::size_t>(GetWindowTextW(txt, texte.data(), longueur + 1)));
  return Utf8(texte);
}

void TfrmZoltVerif::Legende(const std::string& texte) { SetWindowTextW(hwnd_, Large(texte).c_str()); }

bool TfrmZoltVerif::LancerOperation(std::function<void()> travail) {
  if (operationEnCours_ || fermetureDemandee_) return false;
  operationEnCours_ = true;
  BoutonsActifs(false);
  Demarrer(std::move(travail));
  return true;
}

void TfrmZoltVerif::Demarrer(std::function<void()> travail) {
  issue_ = {};
  fil_ = std::thread([this, travail = std::move(travail)] {
    // On a busy machine the window's own thread comes first: it has to answer at once,
    // the operation only to get done.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    issue_ = ExecuterTravail(travail);
    PostMessageW(hwnd_, kMsgFinTravail, 0, 0);
  });
}

void TfrmZoltVerif::BoutonsActifs(bool actifs) {
  const HWND focus = GetFocus();
  if (!actifs && (focus == cmdVerifBde || focus == cmdReparerBde || focus == cmdTesterBde))
    SetFocus(hwnd_);  // a disabled button would leave the keyboard nowhere
  for (HWND bouton : {cmdVerifBde, cmdReparerBde, cmdTesterBde}) EnableWindow(bouton, actifs ? TRUE : FALSE);
}

void TfrmZoltVerif::cmdVerifBdeClick(HWND bouton) {
  if (operationEnCours_ || fermetureDemandee_) return;
  // The mode follows the button clicked: the report-only button reports, any other cleans.
  const auto mode = bouton == cmdVerifBde ? Verification::Mode::Rapport : Verification::Mode::Nettoyage;
  const std::string racine = TexteRacine();
  if (mode == Verification::Mode::Nettoyage) {
    // Nothing is deleted before the user has seen what will go: a report pass over the same
    // data first, then the question.
    apercu_ = std::make_unique<Verification>(*journalApercu_);
    Verification* apercu = apercu_.get();
    LancerOperation([apercu, racine] { apercu->cmdVerifBdeClick(racine, Verification::Mode::Rapport); });
    suite_ = [this, racine] { ConfirmerNettoyage(racine); };
  } else {
    LancerOperation([this, racine, mode] { verification_->cmdVerifBdeClick(racine, mode); });
  }
  boutonLance_ = bouton;
  MontrerProgression(true);  // busy until the check reports its first records
}

void TfrmZoltVerif::ConfirmerNettoyage(const std::string& racine) {
  const std::string question = QuestionNettoyage(apercu_->DernierResultat());
  if (question.empty()) {
    // Nothing would be deleted: the clean-up runs as it always has and says so in the log.
    Nettoyer(racine);
    return;
  }
  ShowWindow(barProgression, SW_HIDE);
  Legende(kLegendeFenetre);
  question_ = true;
  const int reponse = MessageBoxW(hwnd_, Large(question).c_str(), Large(kTitreApplication).c_str(),
                                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  question_ = false;
  if (reponse == IDYES && !fermetureDemandee_) {
    Nettoyer(racine);
  } else {
    apercu_.reset();
    FinOperation();
  }
}

void TfrmZoltVerif::Nettoyer(const std::string& racine) {
  apercu_.reset();
  MontrerProgression(true);
  Demarrer([this, racine] { verification_->cmdVerifBdeClick(racine, Verification::Mode::Nettoyage); });
}

void TfrmZoltVerif::cmdTesterBdeClick() {
  if (operationEnCours_ || fermetureDemandee_) return;
  const std::string racine = TexteRacine();
  LancerOperation([this, racine] { verification_->cmdTesterBdeClick(racine); });
  boutonLance_ = cmdTesterBde;
  MontrerProgression(true);  // busy until the run names its first step
}

void TfrmZoltVerif::MontrerProgression(bool occupe) {
  auto style = GetWindowLongPtrW(barProgression, GWL_STYLE);
  if (occupe) {
    SetWindowLongPtrW(barProgression, GWL_STYLE, style | PBS_MARQUEE);
    SendMessageW(barProgression, PBM_SETMARQUEE, TRUE, 30);
  } else {
    SendMessageW(barProgression, PBM_SETMARQUEE, FALSE, 0);
    SetWindowLongPtrW(barProgression, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
  }
  ShowWindow(barProgression, SW_SHOWNA);
}

void TfrmZoltVerif::ProgressionChangee() {
  const JournalFenetre::EtatProgression etat = journal_->DerniereProgression();
  if (!operationEnCours_ || fermetureDemandee_ || question_) return;
  if (etat.total <= 0) {
    // A count without a known end (records read): the bar stays busy, the title counts.
    MontrerProgression(true);
    Legende(std::string(kLegendeFenetre) + " — " + std::to_string(etat.etape) + " " + etat.libelle);
    return;
  }
  MontrerProgression(false);
  SendMessageW(barProgression, PBM_SETRANGE32, 0, etat.total);
  SendMessageW(barProgression, PBM_SETPOS, static_cast<WPARAM>(std::clamp(etat.etape, 0, etat.total)), 0);
  Legende(std::string(kLegendeFenetre) + " — " + etat.libelle + " (" + std::to_string(etat.etape) + "/" +
          std::to_string(etat.total) + ")");
}

void TfrmZoltVerif::OperationTerminee() {
  // The operation is over once its last lines are in the log; a backlog goes in one batch
  // per message, so the window stays responsive meanwhile.
  if (journal_->LivrerUnLot()) {
    PostMessageW(hwnd_, kMsgSuiteFin, 0, 0);
    return;
  }
  if (auto suite = std::exchange(suite_, nullptr)) {
    if (!issue_.echec && !fermetureDemandee_) {
      suite();
      return;
    }
  }
  apercu_.reset();
  FinOperation();
  if (issue_.echec && !issue_.interrompu && !fermetureDemandee_) MontrerErreur(issue_.erreur);
}

void TfrmZoltVerif::FinOperation() {
  operationEnCours_ = false;
  SendMessageW(barProgression, PBM_SETMARQUEE, FALSE, 0);
  ShowWindow(barProgression, SW_HIDE);
  Legende(kLegendeFenetre);
  BoutonsActifs(true);
  // The keyboard goes back where the run was started from.
  if (boutonLance_ && GetForegroundWindow() == hwnd_) SetFocus(boutonLance_);
  boutonLance_ = nullptr;
  if (fermetureDemandee_) DestroyWindow(hwnd_);  // the stop the close asked for has come
}

void TfrmZoltVerif::MontrerErreur(const std::string& message) {
  // Before the window is shown (start-up) the box comes first, on its own.
  MessageBoxW(IsWindowVisible(hwnd_) ? hwnd_ : nullptr, Large(TexteErreur(message)).c_str(),
              Large(kTitreApplication).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace kv::gui
