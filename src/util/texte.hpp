#pragma once
// Text and path routines. Texts are UTF-8 std::string; positions count bytes from 1.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// The platform's path separator: "\" on Windows, "/" elsewhere. Callers pass it to
// AjouteFin and RetireFin and join relative paths with it.
std::string_view Separateur();

// Joins an install-root-relative path written with "\" onto a root that ends in the
// separator: every "\" of the relative part becomes the platform's separator.
std::string Chemin(std::string_view racineAvecSeparateur, std::string_view relatifWindows);

// One more than the position at which the last occurrence of `sous` begins, at or
// before `debut` (-1: the end of the text); 0 when there is none.
int PosDerniere(std::string_view sous, std::string_view texte, int debut = -1);

// The text with the suffix appended unless its last character already equals the suffix.
// An empty text gets the suffix appended.
std::string AjouteFin(std::string_view texte, std::string_view suffixe);

// The text without its last character when that character equals the suffix.
std::string RetireFin(std::string_view texte, std::string_view suffixe);

// The text after the last "\", ":" or "/" (the whole text when there is none).
std::string DernierComposant(std::string_view chemin);

// The path's last component without its last "." and what follows.
std::string NomSansExtension(std::string_view chemin);

// Upper-cases the letters a to z only; every other byte stays as it is.
std::string MajusculesAscii(std::string_view texte);

// The same eight bytes at a time: a word holding 0x80 in each byte that is a letter a-z
// (0 elsewhere), and the word with those letters turned into A-Z.
constexpr std::uint64_t MinusculesAsciiMot(std::uint64_t mot) {
  constexpr std::uint64_t kUns = 0x0101010101010101ull;
  constexpr std::uint64_t kHauts = 0x8080808080808080ull;
  const std::uint64_t sept = mot & ~kHauts;                     // each byte's low seven bits
  const std::uint64_t desA = sept + kUns * (0x80 - 'a');        // high bit: at least 'a'
  const std::uint64_t apresZ = sept + kUns * (0x80 - 'z' - 1);  // high bit: beyond 'z'
  return desA & ~apresZ & ~mot & kHauts;
}
constexpr std::uint64_t MajusculesAsciiMot(std::uint64_t mot) {
  return mot ^ (MinusculesAsciiMot(mot) >> 2);  // 0x80 >> 2 is the case bit 0x20
}

// The text with every control character (C0, DEL, C1) and every Unicode line or paragraph
// separator replaced by "?": what a name or value read from outside becomes in a log line,
// so that it can neither break the line nor forge another.
std::string SansCaracteresDeControle(std::string_view texte);

// Equal once a-z are turned into A-Z on both sides; nothing else is folded.
bool EgalSansCasseAscii(std::string_view a, std::string_view b);

}  // namespace kv
