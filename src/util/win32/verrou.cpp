// Folder locks on Windows: a named mutex whose name is made from the folder's full path,
// upper-cased. The system releases a mutex whose owner ends (the next waiter gets it
// "abandoned", which still means held).
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "util/verrou.hpp"
#include "util/win32/texte_large.hpp"

namespace kv {
namespace {

// The folder's full path, upper-cased, without trailing separators; empty when it is not
// an existing folder.
std::wstring CleDossier(const std::string& dossier) {
  const std::wstring large = plateforme::Large(dossier);
  const DWORD attributs = GetFileAttributesW(large.c_str());
  if (attributs == INVALID_FILE_ATTRIBUTES || !(attributs & FILE_ATTRIBUTE_DIRECTORY)) return {};
  std::wstring complet(32768, L'\0');
  const DWORD n = GetFullPathNameW(large.c_str(), static_cast<DWORD>(complet.size()), complet.data(), nullptr);
  if (n == 0 || n >= complet.size()) return {};
  complet.resize(n);
  while (complet.size() > 1 && (complet.back() == L'\\' || complet.back() == L'/')) complet.pop_back();
  CharUpperBuffW(complet.data(), static_cast<DWORD>(complet.size()));
  return complet;
}

std::wstring NomMutex(const std::wstring& cle, const wchar_t* espace) {
  std::uint64_t empreinte = 14695981039346656037ull;  // FNV-1a over the UTF-16 units
  for (const wchar_t c : cle) {
    empreinte ^= static_cast<std::uint16_t>(c);
    empreinte *= 1099511628211ull;
  }
  wchar_t nom[80];
  std::swprintf(nom, 80, L"%ls\\KorvelVerif-%016llx", espace, static_cast<unsigned long long>(empreinte));
  return nom;
}

}  // namespace

VerrouDossier::VerrouDossier(const std::string& dossier, bool attendre) {
  const std::wstring cle = CleDossier(dossier);
  if (cle.empty()) return;
  // Machine-wide where this user may create such names, the session otherwise.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, NomMutex(cle, L"Global").c_str());
  if (!mutex) mutex = CreateMutexW(nullptr, FALSE, NomMutex(cle, L"Local").c_str());
  if (!mutex) return;
  const DWORD issue = WaitForSingleObject(mutex, attendre ? INFINITE : 0);
  if (issue != WAIT_OBJECT_0 && issue != WAIT_ABANDONED) {
    etat_ = issue == WAIT_TIMEOUT ? Etat::Occupe : Etat::Impossible;
    CloseHandle(mutex);
    return;
  }
  poignee_ = reinterpret_cast<std::intptr_t>(mutex);
  etat_ = Etat::Tenu;
}

VerrouDossier::~VerrouDossier() {
  if (poignee_ == -1) return;
  const HANDLE mutex = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(poignee_));
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace kv
