#pragma once
// The order of the sound folder's listing: the user's locale, case ignored.
#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

namespace kv {

// Sorts UTF-8 names in ascending order by the user's locale with case ignored (accents and
// other letters still count), as Windows' word sort does: hyphens and apostrophes are passed
// over, and only decide between names otherwise equal (coop before co-op, ab- before a-b),
// and the other symbols come in Windows' order (son.wav before son_1.wav). Names that compare
// equal that way (a.wav and A.wav) are then put in byte order, so the result never depends on
// the input's order.
void TrierSansCasse(std::vector<std::string>& noms);

// Puts the names in the order of their sort keys (cles[i] is the key of noms[i]; keys compare
// with compare(), byte by byte), names of equal keys in byte order. Each platform's sort
// builds the keys its locale gives and ends here.
template <class Cles>
void OrdonnerSelonCles(std::vector<std::string>& noms, const Cles& cles) {
  std::vector<std::size_t> ordre(noms.size());
  std::iota(ordre.begin(), ordre.end(), std::size_t{0});
  std::sort(ordre.begin(), ordre.end(), [&](std::size_t a, std::size_t b) {
    if (const int c = cles[a].compare(cles[b]); c != 0) return c < 0;
    return noms[a] < noms[b];
  });
  std::vector<std::string> tries;
  tries.reserve(noms.size());
  for (const std::size_t i : ordre) tries.push_back(std::move(noms[i]));
  noms = std::move(tries);
}

}  // namespace kv
