// The Windows comparison for the sound folder's listing: the user's default locale with
// NORM_IGNORECASE, as the string lists of the original program sorted.
#include <windows.h>

#include <algorithm>
#include <numeric>

#include "app/tri_sons.hpp"
#include "util/erreur.hpp"
#include "util/win32/texte_large.hpp"

namespace kv {
namespace {

// The sort key of a name: comparing keys byte by byte gives CompareStringEx's answer.
std::string CleDeTri(const std::string& nom) {
  const std::wstring large = plateforme::Large(nom);
  if (large.empty()) return {};
  const DWORD options = LCMAP_SORTKEY | NORM_IGNORECASE;
  const int n = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, options, large.data(), static_cast<int>(large.size()),
                                nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) throw Erreur("Tri des fichiers impossible (erreur " + std::to_string(::GetLastError()) + ")");
  std::string cle(static_cast<std::size_t>(n), '\0');
  ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, options, large.data(), static_cast<int>(large.size()),
                  reinterpret_cast<LPWSTR>(cle.data()), n, nullptr, nullptr, 0);
  // The key ends with a zero byte, which must not take part in the comparison.
  while (!cle.empty() && cle.back() == '\0') cle.pop_back();
  return cle;
}

}  // namespace

void TrierSansCasse(std::vector<std::string>& noms) {
  if (noms.size() < 2) return;
  std::vector<std::string> cles(noms.size());
  for (std::size_t i = 0; i < noms.size(); ++i) cles[i] = CleDeTri(noms[i]);

  OrdonnerSelonCles(noms, cles);
}

}  // namespace kv
