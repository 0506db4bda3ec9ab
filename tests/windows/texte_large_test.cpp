// UTF-8 <-> UTF-16 at the Windows API: what is replaced, what is refused, what is kept.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/win32/texte_large.hpp"

namespace {

using kv::plateforme::Large;
using kv::plateforme::LargeExact;
using kv::plateforme::Utf8;

TEST(TexteLarge, ValidTextsGoBothWaysUnchanged) {
  const struct {
    std::string_view utf8;
    std::wstring_view utf16;
  } cas[] = {
      {"", L""},
      {"C:\\Données\\Été", L"C:\\Donn\u00e9es\\\u00c9t\u00e9"},
      {"\xF0\x9F\x94\x8A son.wav", L"\U0001F50A son.wav"},  // outside the BMP: a surrogate pair
      {std::string_view("DSN=a\0DBQ=b\0", 12), std::wstring_view(L"DSN=a\0DBQ=b\0", 12)},  // NULs kept
  };
  for (const auto& c : cas) {
    EXPECT_EQ(Large(c.utf8), c.utf16) << c.utf8;
    const auto exacte = LargeExact(c.utf8);
    ASSERT_TRUE(exacte.has_value()) << c.utf8;
    EXPECT_EQ(*exacte, c.utf16) << c.utf8;
    EXPECT_EQ(Utf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(TexteLarge, InvalidUtf8IsReplacedByLargeAndRefusedByLargeExact) {
  const std::string_view cas[] = {
      "http://127.0.0.1/a\xE9.asp",          // Windows-1252 é, not UTF-8
      "http://127.0.0.1/\xC0\xAF" "etc",     // an overlong "/"
      "http://127.0.0.1/\xE2\x82",           // cut in the middle of a character
  };
  for (const auto texte : cas) {
    const std::wstring large = Large(texte);
    EXPECT_NE(large.find(L'\uFFFD'), std::wstring::npos) << texte;
    EXPECT_EQ(large.find(L'/', 17), std::wstring::npos) << texte;  // no "/" made up from the bytes
    EXPECT_FALSE(LargeExact(texte).has_value()) << texte;
  }
}

TEST(TexteLarge, LoneSurrogateBecomesReplacementCharacter) {
  const std::wstring seul = {L'a', static_cast<wchar_t>(0xD800), L'b'};
  EXPECT_EQ(Utf8(seul), "a\xEF\xBF\xBD" "b");
}

}  // namespace
