// Other programs and file times through the Windows API. Texts are UTF-8 inside the
// program and UTF-16 at the API.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "util/processus.hpp"
#include "util/texte.hpp"
#include "util/win32/texte_large.hpp"

namespace kv {
namespace {

using plateforme::Large;
using plateforme::Utf8;

// The pipe is read in pieces of this size, as the command's output always was.
constexpr DWORD kTaillePiece = 2400;
// A pipe large enough that a talkative command rarely waits for the reader.
constexpr DWORD kTailleTube = 64 * 1024;

class Poignee {
public:
  Poignee() = default;
  explicit Poignee(HANDLE h) : h_(h) {}
  ~Poignee() { Fermer(); }
  Poignee(const Poignee&) = delete;
  Poignee& operator=(const Poignee&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* adresse() { return &h_; }
  bool valide() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void Fermer() {
    if (valide()) CloseHandle(h_);
    h_ = nullptr;
  }

private:
  HANDLE h_ = nullptr;
};

// A console program writes in the OEM code page (850 on a French Windows), whatever code page
// the console of the caller happens to be set to: converted as a whole, so that no
// character is cut between two pieces.
std::string DepuisPageOem(const std::string& octets) {
  if (octets.empty()) return {};
  const UINT page = GetOEMCP();
  const int n = MultiByteToWideChar(page, 0, octets.data(), static_cast<int>(octets.size()), nullptr, 0);
  if (n <= 0) return octets;
  std::wstring large(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(page, 0, octets.data(), static_cast<int>(octets.size()), large.data(), n);
  return Utf8(large);
}

// Reads what is waiting in the pipe, without ever blocking. False once every writer has
// closed it and it is empty.
bool LireCeQuiAttend(HANDLE lecture, std::string& octets) {
  for (;;) {
    DWORD disponibles = 0;
    if (!PeekNamedPipe(lecture, nullptr, 0, nullptr, &disponibles, nullptr)) return false;
    if (disponibles == 0) return true;
    char piece[kTaillePiece];
    DWORD lus = 0;
    const DWORD demandes = disponibles < kTaillePiece ? disponibles : kTaillePiece;
    if (!ReadFile(lecture, piece, demandes, &lus, nullptr) || lus == 0) return false;
    octets.append(piece, lus);
  }
}

TDateTime VersDateHeure(const SYSTEMTIME& h) {
  return EncodeDateHeure(h.wYear, h.wMonth, h.wDay, h.wHour, h.wMinute, h.wSecond, h.wMilliseconds);
}

}  // namespace

std::string ExecuteEtCapture(const std::string& ligneCommande) {
  SECURITY_ATTRIBUTES heritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Poignee lecture, ecriture;
  if (!CreatePipe(lecture.adresse(), ecriture.adresse(), &heritable, kTailleTube)) return {};
  // Only the write end goes to the child: were the read end inherited too, the pipe would
  // never report that every writer has gone.
  SetHandleInformation(lecture.get(), HANDLE_FLAG_INHERIT, 0);
  Poignee neant(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &heritable,
                            OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW demarrage{};
  demarrage.cb = sizeof demarrage;
  demarrage.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  demarrage.wShowWindow = SW_HIDE;
  demarrage.hStdInput = neant.valide() ? neant.get() : nullptr;   // no input
  demarrage.hStdOutput = ecriture.get();
  demarrage.hStdError = neant.valide() ? neant.get() : nullptr;   // lost

  // CreateProcessW may write into the command line: it gets a copy of its own.
  std::wstring ligne = Large(ligneCommande);
  ligne.push_back(L'\0');
  PROCESS_INFORMATION processus{};
  if (!CreateProcessW(nullptr, ligne.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &demarrage, &processus)) {
    return {};
  }
  Poignee hProcessus(processus.hProcess), hThread(processus.hThread);
  // Our copies of the child's ends: the pipe ends when the child's last writer goes.
  ecriture.Fermer();
  neant.Fermer();

  // Read while the command runs, so that it never waits on a full pipe; once it has ended,
  // read what it left and stop, even if a process it started still holds the pipe open.
  std::string octets;
  for (;;) {
    const bool ouvert = LireCeQuiAttend(lecture.get(), octets);
    const DWORD attente = WaitForSingleObject(hProcessus.get(), ouvert ? 10 : INFINITE);
    if (attente != WAIT_TIMEOUT) {
      LireCeQuiAttend(lecture.get(), octets);
      break;
    }
  }
  std::string sortie = DepuisPageOem(octets);
  // The output goes to the log as text: a NUL character would end it there.
  std::erase(sortie, '\0');
  return sortie;
}

bool TuerProcessus(const std::string& nomImage) {
  const std::string cherche = MajusculesAscii(nomImage);
  bool resultat = false;
  Poignee instantane(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!instantane.valide()) return false;
  const DWORD moi = GetCurrentProcessId();
  PROCESSENTRY32W entree{};
  entree.dwSize = sizeof entree;
  for (BOOL suite = Process32FirstW(instantane.get(), &entree); suite;
       suite = Process32NextW(instantane.get(), &entree)) {
    if (entree.th32ProcessID == moi) continue;
    const std::string nom = Utf8(entree.szExeFile);
    if (MajusculesAscii(DernierComposant(nom)) != cherche && MajusculesAscii(nom) != cherche) continue;
    Poignee processus(OpenProcess(PROCESS_TERMINATE, FALSE, entree.th32ProcessID));
    resultat = processus.valide() && TerminateProcess(processus.get(), 0) != 0;
  }
  return resultat;
}

void LancerProgramme(const std::string& fichier, const std::string& parametres, int affichage) {
  // The shell's handlers may be COM objects: this thread joins an apartment for the call
  // when it is in none yet.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring large = Large(fichier);
  const std::wstring params = Large(parametres);
  ShellExecuteW(nullptr, nullptr, large.c_str(), params.c_str(), nullptr, affichage);
  if (SUCCEEDED(com)) CoUninitialize();
}

bool DatesFichier(const std::string& fichier, TDateTime& creation, TDateTime& dernierAcces,
                  TDateTime& derniereEcriture, bool& ecritureValide) {
  Poignee f(CreateFileW(Large(fichier).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.valide()) return false;

  // Only the zone's base bias counts, never the daylight-saving one.
  double decalage = 0;
  TIME_ZONE_INFORMATION zone{};
  if (GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID) decalage = static_cast<double>(zone.Bias) / 1440.0;

  FILETIME tCreation{}, tAcces{}, tEcriture{};
  if (!GetFileTime(f.get(), &tCreation, &tAcces, &tEcriture)) return false;
  SYSTEMTIME h{};
  if (FileTimeToSystemTime(&tCreation, &h)) creation = VersDateHeure(h) - decalage;
  if (FileTimeToSystemTime(&tAcces, &h)) dernierAcces = VersDateHeure(h) - decalage;
  if (FileTimeToSystemTime(&tEcriture, &h)) {
    ecritureValide = h.wYear < 10000;
    if (ecritureValide) derniereEcriture = VersDateHeure(h) - decalage;
  }
  return true;
}

}  // namespace kv
