#pragma once
// The order of the sound folder's listing: the user's locale, case ignored.
#include <string>
#include <vector>

namespace kv {

// Sorts UTF-8 names in ascending order by the user's locale with case ignored (accents and
// other letters still count). Names that compare equal that way (a.wav and A.wav) are then
// put in byte order, so the result never depends on the input's order.
void TrierSansCasse(std::vector<std::string>& noms);

}  // namespace kv
