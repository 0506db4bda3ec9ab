#pragma once
// The order of the sound folder's listing as Windows gives it (CompareStringEx, the user's
// locale, NORM_IGNORECASE: word sort), one group of names at a time, each in ascending order.
// Names that Windows finds equal (a and A) stand in byte order. Both halves are held to this
// one table: the ICU sort on POSIX, and the Windows sort under Wine, whose CompareStringEx
// gives this very order.
#include <string>
#include <vector>

namespace kvtest {

inline const std::vector<std::vector<std::string>>& OrdresSons() {
  static const std::vector<std::vector<std::string>> ordres{
      // Case passed over, accents counted.
      {"A", "a", "B", "b", "e", "É", "é", "f"},
      {"entree", "entrée", "Entree-2"},
      // Hyphens and apostrophes passed over, deciding only between names otherwise equal: their
      // marks one by one, a mark further into the name first, at one place the apostrophe first.
      {"ab", "a-z"},
      {"coop", "co-op"},
      {"la", "lo", "l'orage"},
      {"x.wav", "-x.wav", "x_b", "xa", "xa.wav"},
      {"ab", "ab-", "a'b", "a-b", "a--b", "'ab", "-ab"},
      {"abc", "abc-", "ab-c", "ab--c", "a-bc", "a-b-c", "a--bc", "-abc"},
      {"ab'c", "a'bc", "a'b-c", "a-bc", "a-b'c"},
      {"AB", "ab", "A-b", "a-B", "a-b"},
      // Ligatures read as their two letters.
      {"ae", "Æ", "aea", "æb", "æe", "aeé"},
      {"oeuf", "œuf", "oeufa", "œufs"},
      {"ßa", "ssb", "strasse", "straße"},
      // The symbols a file name may hold, in Windows' order: after the space, not ICU's.
      {"a b", "a!b", "a#b", "a$b", "a%b", "a&b", "a(b", "a)b", "a,b", "a.b", "a;b", "a@b", "a[b", "a]b", "a^b",
       "a_b", "a`b", "a{b", "a}b", "a~b", "a+b", "a=b", "a0", "a9b", "ab"},
      {"porte quai", "porte_quai", "porteb", "porte-quai 2"},
      {"son 2.wav", "son.wav", "son_1.wav", "son1.wav", "son10.wav", "Son2.wav", "son2.wav", "son-2.wav"},
  };
  return ordres;
}

}  // namespace kvtest
