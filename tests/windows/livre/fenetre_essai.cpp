// What the window test asks of the running window, from another process as a screen reader
// would: the text of the log and of the directory field, the caption, where a button stands
// on the screen (for a real mouse click) and whether it is enabled, the question box that is
// open, and a close. Prints UTF-8 on standard output; exit status 1 when the window (or the
// control, or the box) is not there.
//   kv-fenetre-essai texte | champ | legende | boite | focus | fermer | bureau
//   kv-fenetre-essai bouton TEXTE          (a button of the window or, with boite:, of the box)
//   kv-fenetre-essai verrou DOSSIER        (holds the folder's run lock until killed)
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "util/verrou.hpp"
#include "util/win32/texte_large.hpp"

namespace {

using kv::plateforme::Large;
using kv::plateforme::Utf8;

HWND Fenetre() { return FindWindowW(L"KorvelVerifTfrmZoltVerif", nullptr); }

// A control's text, asked of its own process (WM_GETTEXT crosses processes).
std::wstring Texte(HWND controle) {
  DWORD_PTR longueur = 0;
  if (!SendMessageTimeoutW(controle, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 10000, &longueur)) return {};
  std::wstring texte(longueur + 1, L'\0');
  DWORD_PTR lus = 0;
  if (!SendMessageTimeoutW(controle, WM_GETTEXT, texte.size(), reinterpret_cast<LPARAM>(texte.data()),
                           SMTO_ABORTIFHUNG, 10000, &lus))
    return {};
  texte.resize(lus);
  return texte;
}

std::wstring Classe(HWND fenetre) {
  wchar_t classe[64] = {};
  GetClassNameW(fenetre, classe, 64);
  return classe;
}

// The first child of the class whose style holds `style` (0: any), or whose text, without
// its "&" marks, is `texte` (empty: any).
struct Recherche {
  std::wstring classe;
  LONG_PTR style = 0;
  std::wstring texte;
  HWND trouve = nullptr;
};

BOOL CALLBACK Chercher(HWND enfant, LPARAM donnees) {
  auto& r = *reinterpret_cast<Recherche*>(donnees);
  if (_wcsicmp(Classe(enfant).c_str(), r.classe.c_str()) != 0) return TRUE;
  if (r.style && (GetWindowLongPtrW(enfant, GWL_STYLE) & r.style) != r.style) return TRUE;
  if (!r.texte.empty()) {
    std::wstring texte;
    for (const wchar_t c : Texte(enfant))
      if (c != L'&') texte += c;
    if (texte != r.texte) return TRUE;
  }
  r.trouve = enfant;
  return FALSE;
}

HWND Enfant(HWND parent, const wchar_t* classe, LONG_PTR style, const std::wstring& texte = {}) {
  Recherche r{classe, style, texte, nullptr};
  if (parent) EnumChildWindows(parent, &Chercher, reinterpret_cast<LPARAM>(&r));
  return r.trouve;
}

// The message box the window has open, or that its program shows before the window (no owner).
BOOL CALLBACK ChercherBoite(HWND fenetre, LPARAM donnees) {
  auto& r = *reinterpret_cast<Recherche*>(donnees);
  const HWND principale = Fenetre();
  DWORD processus = 0;
  DWORD processusFenetre = 0;
  GetWindowThreadProcessId(fenetre, &processus);
  GetWindowThreadProcessId(principale, &processusFenetre);
  const HWND proprietaire = GetWindow(fenetre, GW_OWNER);
  if (Classe(fenetre) == L"#32770" && IsWindowVisible(fenetre) &&
      (proprietaire == principale || (!proprietaire && processus == processusFenetre))) {
    r.trouve = fenetre;
    return FALSE;
  }
  return TRUE;
}

HWND Boite() {
  Recherche r;
  EnumWindows(&ChercherBoite, reinterpret_cast<LPARAM>(&r));
  return r.trouve;
}

int Ecrire(const std::wstring& texte) {
  const std::string utf8 = Utf8(texte) + "\n";
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  return 0;
}

}  // namespace

int main() {
  // The wide command line: a button's text keeps its accents whatever the code page.
  int argc = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!arguments || argc < 2) return 2;
  const std::string commande = Utf8(arguments[1]);
  // Has Wine start its desktop process now: started later by a program whose output a test
  // redirected to a file, that process would inherit the file and keep it open.
  if (commande == "bureau") return GetDesktopWindow() ? 0 : 1;
  if (commande == "verrou" && argc >= 3) {
    // Another run holding the install root, as a second korvelverif would.
    const kv::VerrouDossier verrou(Utf8(arguments[2]), false);
    if (verrou.etat() != kv::VerrouDossier::Etat::Tenu) return 1;
    std::puts("tenu");
    std::fflush(stdout);
    Sleep(INFINITE);
  }
  const HWND fenetre = Fenetre();
  if (!fenetre) return 1;
  if (commande == "legende") return Ecrire(Texte(fenetre));
  if (commande == "texte" || commande == "champ") {
    // The log is the multi-line edit, the directory field the other one.
    const HWND memo = Enfant(fenetre, L"Edit", ES_MULTILINE);
    HWND champ = nullptr;
    for (HWND enfant = GetWindow(fenetre, GW_CHILD); enfant; enfant = GetWindow(enfant, GW_HWNDNEXT))
      if (_wcsicmp(Classe(enfant).c_str(), L"Edit") == 0 && enfant != memo) champ = enfant;
    const HWND controle = commande == "texte" ? memo : champ;
    return controle ? Ecrire(Texte(controle)) : 1;
  }
  if (commande == "boite") {
    const HWND boite = Boite();
    if (!boite) return 1;
    // Its title, then each of its texts on a line of its own.
    std::wstring texte = Texte(boite);
    for (HWND enfant = GetWindow(boite, GW_CHILD); enfant; enfant = GetWindow(enfant, GW_HWNDNEXT))
      if (Classe(enfant) == L"Static" && !Texte(enfant).empty()) texte += L"\n" + Texte(enfant);
    return Ecrire(texte);
  }
  if (commande == "bouton" && argc >= 3) {
    std::string nom = Utf8(arguments[2]);
    HWND parent = fenetre;
    if (nom.rfind("boite:", 0) == 0) {
      parent = Boite();
      nom = nom.substr(6);
    }
    const HWND bouton = Enfant(parent, L"Button", 0, Large(nom));
    if (!bouton) return 1;
    RECT cadre{};
    GetWindowRect(bouton, &cadre);
    std::printf("%ld %ld %d\n", (cadre.left + cadre.right) / 2, (cadre.top + cadre.bottom) / 2,
                IsWindowEnabled(bouton) ? 1 : 0);
    return 0;
  }
  if (commande == "focus") {
    // The control that has the keyboard: "txt", "mmo", or a button's text.
    GUITHREADINFO fil{};
    fil.cbSize = sizeof fil;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(fenetre, nullptr), &fil) || !fil.hwndFocus) return 1;
    if (_wcsicmp(Classe(fil.hwndFocus).c_str(), L"Edit") == 0)
      return Ecrire((GetWindowLongPtrW(fil.hwndFocus, GWL_STYLE) & ES_MULTILINE) ? L"mmo" : L"txt");
    return Ecrire(Texte(fil.hwndFocus));
  }
  if (commande == "fermer") return PostMessageW(fenetre, WM_CLOSE, 0, 0) ? 0 : 1;
  return 2;
}
