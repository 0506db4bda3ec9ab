// The Windows sort of the sound folder's listing against the table the POSIX sort is held to:
// under Wine, CompareStringEx of the user's locale with NORM_IGNORECASE (word sort) must give
// each group's order, and the sort built on LCMapStringEx's keys must give it too.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/tri_sons.hpp"
#include "support/ordres_sons.hpp"
#include "util/win32/texte_large.hpp"

namespace {

int Comparer(const std::string& a, const std::string& b) {
  const std::wstring x = kv::plateforme::Large(a), y = kv::plateforme::Large(b);
  return CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, x.c_str(), static_cast<int>(x.size()), y.c_str(),
                         static_cast<int>(y.size()), nullptr, nullptr, 0);
}

// Each name before every later one of its group: less, or equal and before it in bytes.
TEST(TriSonsWindows, CompareStringExGivesTheTableOrder) {
  for (const auto& groupe : kvtest::OrdresSons()) {
    for (std::size_t i = 0; i < groupe.size(); ++i) {
      for (std::size_t j = i + 1; j < groupe.size(); ++j) {
        const int r = Comparer(groupe[i], groupe[j]);
        EXPECT_TRUE(r == CSTR_LESS_THAN || (r == CSTR_EQUAL && groupe[i] < groupe[j]))
            << "\"" << groupe[i] << "\" and \"" << groupe[j] << "\": " << r;
      }
    }
  }
}

TEST(TriSonsWindows, SortGivesTheTableOrder) {
  for (const auto& attendu : kvtest::OrdresSons()) {
    std::vector<std::string> noms(attendu.rbegin(), attendu.rend());
    kv::TrierSansCasse(noms);
    EXPECT_EQ(noms, attendu);
  }
}

}  // namespace
