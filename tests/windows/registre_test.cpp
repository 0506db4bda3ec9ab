// The registry read through the real registry (Wine's under Wine), values written by reg.exe.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/racine.hpp"
#include "outils_windows.hpp"
#include "util/dossiers_speciaux.hpp"
#include "util/erreur.hpp"
#include "util/registre.hpp"
#include "util/win32/texte_large.hpp"

namespace {

class RegistreWindows : public ::testing::Test {
protected:
  // Writes every value once for the whole suite with reg.exe add, /f replacing any value already
  // there; the ASSERT stops at the first value that fails. "/ve" sets the key's default value, and
  // "octetsvides" has no /d, so it is a REG_BINARY of size 0.
  static void SetUpTestSuite() {
    const std::string k = "\"HKCU\\" + cle_ + "\"";
    const char* const ajouts[] = {
        "/v path /t REG_SZ /d \"d:\\vorizavivur\"",
        "/v accents /t REG_SZ /d \"C:\\Données\\Été\"",
        "/v expansible /t REG_EXPAND_SZ /d \"%SystemRoot%\\x\"",
        "/v nombre /t REG_DWORD /d 7",
        "/v quad /t REG_QWORD /d 7",
        "/v liste /t REG_MULTI_SZ /d \"a\\0b\"",
        "/v octets /t REG_BINARY /d 0102",
        "/v octetsvides /t REG_BINARY",
        "/v vide /t REG_SZ /d \"\"",
        "/ve /t REG_SZ /d \"défaut\"",
    };
    for (const char* ajout : ajouts) ASSERT_TRUE(kvwin::Reg("add " + k + " " + ajout + " /f")) << ajout;
  }
  // Deletes the key with every value in it once all the suite's tests have run.
  static void TearDownTestSuite() { kvwin::Reg("delete \"HKCU\\" + cle_ + "\" /f"); }

  // Chemin("") ends in "\", the path form that reads the default value.
  static std::string Chemin(const std::string& nom) { return "HKEY_CURRENT_USER\\" + cle_ + "\\" + nom; }

  static inline const std::string cle_ = "Software\\KorvelVerifEssais\\" + kvwin::NomUnique("");
};

TEST_F(RegistreWindows, LireRegistreGivesStringsAndEmptyTexts) {
  const struct {
    std::string chemin;
    std::string attendu;
  } cas[] = {
      {Chemin("path"), "d:\\vorizavivur"},
      {Chemin("accents"), "C:\\Données\\Été"},
      {Chemin("expansible"), "%SystemRoot%\\x"},  // never expanded
      {Chemin("vide"), ""},
      {Chemin("octetsvides"), ""},  // size 0: empty whatever the type
      {Chemin("absente"), ""},
      {Chemin(""), "défaut"},  // a path ending in "\" reads the default value
      {"HKEY_CURRENT_USER\\Software\\KorvelVerifEssais\\PasDeCle\\path", ""},
      // An unknown root name is dropped and the rest is read under HKEY_CURRENT_USER.
      {"hkey_current_user\\" + cle_ + "\\path", "d:\\vorizavivur"},
      {"HKLM\\" + cle_ + "\\path", "d:\\vorizavivur"},
  };
  // Each case's path goes into the failure message, so a failing row can be found among the ten.
  for (const auto& c : cas) EXPECT_EQ(kv::LireRegistre(c.chemin), c.attendu) << c.chemin;
}

// Numbers, lists and binary values are not read as text: LireRegistre must throw ErreurRegistre,
// whose message quotes the value's name.
TEST_F(RegistreWindows, OtherTypesRaiseTheTypeError) {
  for (const char* nom : {"nombre", "quad", "liste", "octets"}) {
    try {
      kv::LireRegistre(Chemin(nom));
      // Reached only when no exception was thrown.
      ADD_FAILURE() << nom << " was read as a string";
    } catch (const kv::ErreurRegistre& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Type de données incorrect pour '") + nom + "'");
    }
  }
}

// Sizes are in bytes of UTF-16 text, terminator included: "d:\vorizavivur" is 14 characters, plus
// 1, times 2, giving 30. "a\0b" as REG_MULTI_SZ is a, 0, b, 0, 0, which is 5 characters and 10
// bytes.
TEST_F(RegistreWindows, ValuesCarryTheirTypeAndSize) {
  using T = kv::ValeurRegistre::Type;
  const struct {
    const char* nom;
    T type;
    std::uint64_t taille;
  } cas[] = {
      {"nombre", T::Dword, 4}, {"quad", T::Qword, 8}, {"octets", T::Binaire, 2}, {"liste", T::MultiChaine, 10},
      {"path", T::Chaine, 30}, {"expansible", T::ChaineExpansible, 30},
  };
  for (const auto& c : cas) {
    const auto valeur = kv::plateforme::LireValeurRegistre(kv::RacineRegistre::CurrentUser, cle_, c.nom);
    ASSERT_TRUE(valeur) << c.nom;
    EXPECT_EQ(valeur->type, c.type) << c.nom;
    EXPECT_EQ(valeur->taille, c.taille) << c.nom;
  }
  // A value that does not exist gives a false result rather than an empty value.
  EXPECT_FALSE(kv::plateforme::LireValeurRegistre(kv::RacineRegistre::CurrentUser, cle_, "absente"));
}

// The suite's 32-bit installer writes the install root in the 32-bit view; the 64-bit build
// must find it there, not in its own view, which holds another value here.
TEST(RegistreVue32, InstallRootIsReadFromThe32BitView) {
  const std::string cle = "\"HKLM\\SOFTWARE\\Korvel Systemes\\zoridorudirud\"";
  // The same key and value are written into the 32-bit and the 64-bit views with different texts,
  // so the test can tell which view was read.
  ASSERT_TRUE(kvwin::Reg("add " + cle + " /v path /t REG_SZ /d \"C:\\Suite 32\\Été\" /reg:32 /f"));
  ASSERT_TRUE(kvwin::Reg("add " + cle + " /v path /t REG_SZ /d \"C:\\Vue64\" /reg:64 /f"));
  EXPECT_EQ(kv::LireRacineInstallation(), "C:\\Suite 32\\Été");
  // Only a 64-bit build has a view of its own that differs from the 32-bit one.
  if (sizeof(void*) == 8) {
    const auto propre = kv::plateforme::LireValeurRegistre(kv::RacineRegistre::LocalMachine,
                                                            "SOFTWARE\\Korvel Systemes\\zoridorudirud", "path");
    ASSERT_TRUE(propre);
    EXPECT_EQ(propre->texte, "C:\\Vue64");
  }
  // With the 64-bit copy deleted the result must not change. With the 32-bit copy deleted too, the
  // root reads as the empty text.
  kvwin::Reg("delete " + cle + " /reg:64 /f");
  EXPECT_EQ(kv::LireRacineInstallation(), "C:\\Suite 32\\Été");
  kvwin::Reg("delete " + cle + " /reg:32 /f");
  EXPECT_EQ(kv::LireRacineInstallation(), "");
}

TEST(DossiersSpeciaux, SystemFolderEndsInSeparatorAndHoldsTheSystem) {
  // MAX_PATH + 1 characters leaves room for the path and its terminator.
  wchar_t systeme[MAX_PATH + 1] = {};
  ASSERT_GT(GetSystemDirectoryW(systeme, MAX_PATH + 1), 0u);
  // Number 8 is the system folder, given with a trailing separator appended.
  const std::string dossier = kv::DossierSpecial(8);
  EXPECT_EQ(kv::plateforme::Large(dossier), std::wstring(systeme) + L"\\");
  EXPECT_TRUE(kvwin::Existe(dossier + "kernel32.dll"));
}

TEST(DossiersSpeciaux, NumbersWithoutRowGiveTheDesktop) {
  const std::string bureau = kv::plateforme::CheminDossierShell(kv::plateforme::CSIDL_DESKTOP);
  ASSERT_FALSE(bureau.empty());
  // 3, 21 and 255 all fall back to the desktop folder plus a separator.
  for (int numero : {3, 21, 255}) EXPECT_EQ(kv::DossierSpecial(numero), bureau + "\\") << numero;
}

TEST(DossiersSpeciaux, TempIsCutAt260Characters) {
  wchar_t ancien[32768] = {};
  const DWORD n = GetEnvironmentVariableW(L"TEMP", ancien, 32768);
  const std::string longue = "C:\\" + std::string(300, 'x');
  const struct {
    std::string valeur;
    std::string attendu;
  } cas[] = {{"C:\\Temp\\été", "C:\\Temp\\été\\"}, {"C:\\Temp\\", "C:\\Temp\\"}, {longue, longue.substr(0, 260) + "\\"}};
  for (const auto& c : cas) {
    SetEnvironmentVariableW(L"TEMP", kv::plateforme::Large(c.valeur).c_str());
    EXPECT_EQ(kv::DossierSpecial(18), c.attendu);
  }
  SetEnvironmentVariableW(L"TEMP", n ? ancien : nullptr);
}

}  // namespace
