/*
 * Unit tests pin down the kv text helpers: a reverse substring search, adding or removing one
 * final character, extension stripping on a path's last component, ASCII-only case folding in byte
 * and 64-bit word forms, and path joining. Table cases report the failing input, and the word
 * forms are checked against the byte routine.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "util/texte.hpp"

namespace {

// One PosDerniere case; an expected 0 means no match at or before the start.
struct CasPos {
  const char* sous;
  const char* texte;
  // -1 searches the whole text, and a start past the end such as 99 acts the same.
  int debut;
  int attendu;
};

TEST(PosDerniere, GivesOneMoreThanTheLastOccurrenceAtOrBeforeTheStart) {
  // In "a.b.c" the dots sit at 1-based places 2 and 4, so from -1 the answer is 5, from 3 it is 3,
  // and from 1 it is 0; an empty needle, empty text or too long a needle gives 0.
  const CasPos cas[] = {
      {".", "a.b.c", -1, 5},       {".", "a.b.c", 3, 3},       {".", "korvellocal", -1, 0},
      {"b.", "a.b.c", -1, 4},      {"", "a.b.c", -1, 0},       {".", "", -1, 0},
      {"a.b.c.d", "a.b.c", -1, 0}, {".", "a.b.c", 0, 0},       {".", "a.b.c", 99, 5},
      {"a", "a", -1, 2},           {"ab", "abab", 2, 2},       {".", "a.b.c", 1, 0},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(kv::PosDerniere(c.sous, c.texte, c.debut), c.attendu) << c.sous << " in " << c.texte << " from " << c.debut;
  }
}

TEST(AjouteFinRetireFin, TouchOnlyOneFinalCharacter) {
  EXPECT_EQ(kv::AjouteFin("d:\\vorizavivur", "\\"), "d:\\vorizavivur\\");
  EXPECT_EQ(kv::AjouteFin("d:\\vorizavivur\\", "\\"), "d:\\vorizavivur\\");
  EXPECT_EQ(kv::RetireFin("d:\\vorizavivur\\", "\\"), "d:\\vorizavivur");
  EXPECT_EQ(kv::RetireFin("d:\\vorizavivur", "\\"), "d:\\vorizavivur");
  EXPECT_EQ(kv::RetireFin("d:\\x\\\\", "\\"), "d:\\x\\") << "only one character is removed";
  EXPECT_EQ(kv::AjouteFin("ab", "ab"), "abab") << "a longer suffix never equals one character";
  EXPECT_EQ(kv::AjouteFin("", "/"), "/");
  EXPECT_EQ(kv::RetireFin("", "/"), "");
}

TEST(NomSansExtension, DropsTheLastDotOfTheLastComponentOnly) {
  // The last component follows the last backslash, slash or drive colon, so directory dots are
  // ignored, a trailing separator leaves an empty name, and a leading dot counts as the extension.
  const std::pair<const char*, const char*> cas[] = {
      {"d:\\vorizavivur", "vorizavivur"},  // the algorithm's answer (not the table's "korvellocal")
      {"a.b.c", "a.b"},
      {"c:\\dir.old\\setup.tar.gz", "setup.tar"},
      {".profile", ""},
      {"name.", "name"},
      {"d:\\vorizavivur\\", ""},
      {"/srv/suite.v2/vorizavivur", "vorizavivur"},
      {"c:setup.exe", "setup"},
      {"plain", "plain"},
  };
  for (const auto& [chemin, attendu] : cas) EXPECT_EQ(kv::NomSansExtension(chemin), attendu) << chemin;
}

TEST(CasseAscii, FoldsOnlyTheLettersAToZ) {
  EXPECT_EQ(kv::MajusculesAscii("son1.wav été"), "SON1.WAV \xC3\xA9T\xC3\xA9");
  EXPECT_TRUE(kv::EgalSansCasseAscii("SON1.WAV", "son1.wav"));
  EXPECT_FALSE(kv::EgalSansCasseAscii("\xC3\x89t\xC3\xA9.wav", "\xC3\xA9t\xC3\xA9.wav"));
  EXPECT_FALSE(kv::EgalSansCasseAscii(" son1.wav", "son1.wav"));
  EXPECT_FALSE(kv::EgalSansCasseAscii("[", "{")) << "only letters fold, not the bytes 32 apart";
}

// Names compare eight bytes at a time: a difference in any place, the short last word
// included, decides as the rule says.
TEST(CasseAscii, EqualityHoldsAtEveryPlaceOfALongName) {
  // 22 bytes: two whole 8-byte words and a 6-byte tail.
  const std::string nom = "porte_quai 0000123.wav";  // two whole words and a short one
  for (std::size_t i = 0; i < nom.size(); ++i) {
    // The bytes flank each letter range, with a high byte and NUL added, and the byte routine
    // supplies the expectation.
    for (const char c : {'P', 'p', 'A', 'z', 'Z', '[', '{', '@', '`', '\xC3', '\0'}) {
      std::string autre = nom;
      autre[i] = c;
      EXPECT_EQ(kv::EgalSansCasseAscii(nom, autre), kv::MajusculesAscii(nom) == kv::MajusculesAscii(autre))
          << "place " << i << ", byte " << static_cast<int>(c);
    }
  }
  // A trailing NUL still makes the names differ, so length counts.
  EXPECT_FALSE(kv::EgalSansCasseAscii(nom, nom + std::string(1, '\0')));
}

TEST(CasseAscii, TheWordAtATimeFormAgreesWithTheByteRoutine) {
  // Every byte value once, in every position of a word, against MajusculesAscii.
  for (int premier = 0; premier < 256; premier += 8) {
    std::string octets(8, '\0');
    for (int k = 0; k < 8; ++k) octets[static_cast<std::size_t>(k)] = static_cast<char>(premier + k);
    std::uint64_t mot = 0;
    // The check below reads byte k at bit 8k.
    std::memcpy(&mot, octets.data(), 8);
    const std::uint64_t majuscules = kv::MajusculesAsciiMot(mot);
    std::string resultat(8, '\0');
    std::memcpy(resultat.data(), &majuscules, 8);
    EXPECT_EQ(resultat, kv::MajusculesAscii(octets)) << "bytes from " << premier;
    // The result is a mask: 0x80 in each lowercase-letter byte, 0 elsewhere.
    const std::uint64_t minuscules = kv::MinusculesAsciiMot(mot);
    for (int k = 0; k < 8; ++k) {
      const int octet = premier + k;
      const bool lettre = octet >= 'a' && octet <= 'z';
      EXPECT_EQ((minuscules >> (8 * k)) & 0xFF, lettre ? 0x80u : 0u) << octet;
    }
  }
}

TEST(Chemin, JoinsARelativeWindowsPathWithThePlatformSeparator) {
  // Backslashes become Separateur(), a base already ending in it is not doubled, and a trailing
  // backslash stays as a separator.
  const std::string sep(kv::Separateur());
  EXPECT_EQ(kv::Chemin("R" + sep, "data\\zoridorudirud.mdb"), "R" + sep + "data" + sep + "zoridorudirud.mdb");
  EXPECT_EQ(kv::Chemin("R" + sep, "save\\tavik\\"), "R" + sep + "save" + sep + "tavik" + sep);
}

}  // namespace
