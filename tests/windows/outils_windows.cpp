/*
 * Test helpers. DossierTemporaire creates a uniquely named folder under the temporary path and
 * removes it with its content in its destructor. Executer starts a process, optionally redirects
 * its output to a file, and waits with a timeout; Reg runs reg.exe through it. Paths travel as
 * UTF-8 and are widened at each Win32 or filesystem call.
 */
#include "outils_windows.hpp"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "util/win32/texte_large.hpp"

namespace kvwin {

using kv::plateforme::Large;
using kv::plateforme::Utf8;

DossierTemporaire::DossierTemporaire() {
  wchar_t temp[MAX_PATH + 1] = {};
  // GetTempPathW returns the length without the terminator, or the needed size when the buffer is
  // too small. So n > MAX_PATH means the path did not fit.
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  std::wstring base(temp, n);
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  // Names take the form "kvtest-<pid>-<tick+essai>". CreateDirectoryW fails on an existing name,
  // so each attempt adds 1 to the tick. After 1000 failures the constructor throws.
  for (unsigned essai = 0; essai < 1000; ++essai) {
    const std::wstring chemin =
        base + L"\\kvtest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount() + essai);
    if (CreateDirectoryW(chemin.c_str(), nullptr)) {
      chemin_ = Utf8(chemin);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

DossierTemporaire::~DossierTemporaire() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing. Files that cannot be removed stay
  // behind.
  std::filesystem::remove_all(std::filesystem::path(Large(chemin_)), ec);
}

std::string DossierDesProgrammes() {
  wchar_t chemin[32768] = {};
  // n counts the copied characters. The path is cut at its last backslash, and a path without one
  // yields an empty string.
  const DWORD n = GetModuleFileNameW(nullptr, chemin, 32768);
  std::wstring texte(chemin, n);
  texte.resize(texte.find_last_of(L'\\') == std::wstring::npos ? 0 : texte.find_last_of(L'\\'));
  return Utf8(texte);
}

std::string ProgrammeEssai() { return DossierDesProgrammes() + "\\kv-essai-win.exe"; }

int Executer(const std::string& ligneCommande, const std::string& fichierSortie, int secondes) {
  HANDLE sortie = INVALID_HANDLE_VALUE;
  STARTUPINFOW demarrage{};
  demarrage.cb = sizeof demarrage;
  if (!fichierSortie.empty()) {
    // The handle is made inheritable, and handle inheritance is requested only when redirecting,
    // so the child receives the file as its standard output and error.
    SECURITY_ATTRIBUTES heritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    sortie = CreateFileW(Large(fichierSortie).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &heritable, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (sortie == INVALID_HANDLE_VALUE) return -1;
    demarrage.dwFlags = STARTF_USESTDHANDLES;
    // Standard input is the parent's own, since STARTF_USESTDHANDLES needs all three handles set.
    demarrage.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    demarrage.hStdOutput = sortie;
    demarrage.hStdError = sortie;
  }
  std::wstring ligne = Large(ligneCommande);
  PROCESS_INFORMATION processus{};
  const BOOL lance = CreateProcessW(nullptr, ligne.data(), nullptr, nullptr, sortie != INVALID_HANDLE_VALUE,
                                    CREATE_NO_WINDOW, nullptr, nullptr, &demarrage, &processus);
  // The parent closes its copy right after the launch, so the file stays open only in the child.
  if (sortie != INVALID_HANDLE_VALUE) CloseHandle(sortie);
  if (!lance) return -1;
  DWORD statut = static_cast<DWORD>(-1);
  // With secondes = 60, the wait is 60000 ms. On timeout the process is terminated and statut
  // keeps its initial value, which is returned as -1.
  if (WaitForSingleObject(processus.hProcess, static_cast<DWORD>(secondes) * 1000) == WAIT_OBJECT_0)
    GetExitCodeProcess(processus.hProcess, &statut);
  else TerminateProcess(processus.hProcess, 1);
  CloseHandle(processus.hThread);
  CloseHandle(processus.hProcess);
  return static_cast<int>(statut);
}

int Executer(const std::string& ligneCommande) { return Executer(ligneCommande, "", 60); }

// Success means reg.exe exited with status 0, within the default minute.
bool Reg(const std::string& arguments) { return Executer("reg.exe " + arguments) == 0; }

// With process 1234 and suffix "Source", the name is "kv1234Source".
std::string NomUnique(const std::string& suffixe) { return "kv" + std::to_string(GetCurrentProcessId()) + suffixe; }

void EcrireFichier(const std::string& chemin, const std::string& contenu) {
  std::ofstream sortie(std::filesystem::path(Large(chemin)), std::ios::binary | std::ios::trunc);
  sortie << contenu;
  // The stream state is checked after writing, so both an open failure and a write failure throw.
  if (!sortie) throw std::runtime_error("cannot write " + chemin);
}

std::string LireFichier(const std::string& chemin) {
  std::ifstream entree(std::filesystem::path(Large(chemin)), std::ios::binary);
  std::ostringstream texte;
  // A file that cannot be opened yields an empty string.
  texte << entree.rdbuf();
  return texte.str();
}

// True for folders as well as files.
bool Existe(const std::string& chemin) {
  return GetFileAttributesW(Large(chemin).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace kvwin
