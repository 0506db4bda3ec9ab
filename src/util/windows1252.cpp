/*
 * Re-encodes UTF-8 text into single Windows-1252 bytes. It decodes one character at a time from
 * its lead byte and continuation bytes, then maps each code point to a byte, writing "?" for a
 * malformed sequence or a character the code page lacks.
 */
#include "util/windows1252.hpp"

#include <array>

namespace kv {
namespace {

// The characters Windows-1252 puts at 0x80 to 0x9F (0 where the code page has none).
constexpr std::array<char32_t, 32> kPlage80{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char VersOctet(char32_t c) {
  // Below 0x80 and from 0xA0 to 0xFF, the code point and the byte are equal.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  // Other code points are looked up in the table, whose index i stands for byte 0x80 + i.
  for (std::size_t i = 0; i < kPlage80.size(); ++i) {
    if (kPlage80[i] == c && c != 0) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::string Utf8VersWindows1252(std::string_view utf8) {
  std::string sortie;
  sortie.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto octet = static_cast<unsigned char>(utf8[i]);
    int suite = 0;
    char32_t c = 0;
    // The lead byte's high bits give the number of continuation bytes (0 to 3) and its low bits
    // give the start of the code point.
    if (octet < 0x80) { c = octet; }
    else if ((octet & 0xE0) == 0xC0) { c = octet & 0x1F; suite = 1; }
    else if ((octet & 0xF0) == 0xE0) { c = octet & 0x0F; suite = 2; }
    else if ((octet & 0xF8) == 0xF0) { c = octet & 0x07; suite = 3; }
    else { sortie += '?'; ++i; continue; }
    // All continuation bytes must lie inside the view.
    bool valide = i + static_cast<std::size_t>(suite) < utf8.size();
    for (int k = 1; valide && k <= suite; ++k) {
      const auto o = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((o & 0xC0) != 0x80) valide = false;
      else c = (c << 6) | (o & 0x3F);
    }
    // A bad sequence costs one "?" and one byte; decoding resumes at the next byte.
    if (!valide) { sortie += '?'; ++i; continue; }
    sortie += VersOctet(c);
    i += static_cast<std::size_t>(suite) + 1;
  }
  return sortie;
}

}  // namespace kv
