// Other programs and file times through Win32: command capture with the console's code page
// converted, termination by image name, the shell's open, file times in the zone's base bias.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "outils_windows.hpp"
#include "util/processus.hpp"
#include "util/win32/texte_large.hpp"

namespace {

using kv::plateforme::Large;

std::string Motif(long n) {
  std::string octets;
  for (long i = 0; i < n; ++i) octets += (i % 1000 == 999) ? '\n' : static_cast<char>('a' + i % 23);
  return octets;
}

std::string Essai(const std::string& arguments) { return "\"" + kvwin::ProgrammeEssai() + "\" " + arguments; }

TEST(ExecuteEtCaptureWindows, ReturnsEverythingTheCommandWrote) {
  // 3000 bytes: more than one piece; 1 MB: more than the pipe holds, read while it runs.
  for (long n : {0L, 3000L, 2400L, 1L << 20}) {
    const std::string sortie = kv::ExecuteEtCapture(Essai("motif " + std::to_string(n)));
    EXPECT_EQ(sortie.size(), static_cast<std::size_t>(n));
    EXPECT_TRUE(sortie == Motif(n)) << n << " bytes: not the bytes written, in their order";
  }
}

TEST(ExecuteEtCaptureWindows, MissingProgramGivesTheEmptyText) {
  EXPECT_EQ(kv::ExecuteEtCapture("C:\\pas\\de\\programme-kv.exe"), "");
}

TEST(ExecuteEtCaptureWindows, ConsoleCodePageIsConvertedToUtf8) {
  // In both OEM code pages of a French or English Windows (850, 437), 0x82 is "é" and 0x87 "ç".
  const UINT oem = GetOEMCP();
  if (oem != 850 && oem != 437) GTEST_SKIP() << "the OEM code page is " << oem << ", where 0x82 is not \"é\"";
  EXPECT_EQ(kv::ExecuteEtCapture(Essai("octets 82 41 87 0d 0a")), "éAç\r\n");
}

class TuerProcessusWindows : public ::testing::Test {
protected:
  // Starts a copy of the helper program under the given image name, waiting for ever.
  HANDLE Lancer(const std::string& image) {
    const std::string copie = dossier_ / image;
    if (!kvwin::Existe(copie)) CopyFileW(Large(kvwin::ProgrammeEssai()).c_str(), Large(copie).c_str(), TRUE);
    std::wstring ligne = Large("\"" + copie + "\" attendre");
    STARTUPINFOW demarrage{};
    demarrage.cb = sizeof demarrage;
    PROCESS_INFORMATION p{};
    if (!CreateProcessW(nullptr, ligne.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &demarrage, &p))
      return nullptr;
    CloseHandle(p.hThread);
    lances_.push_back(p.hProcess);
    return p.hProcess;
  }
  void TearDown() override {
    for (HANDLE h : lances_) {
      TerminateProcess(h, 1);
      WaitForSingleObject(h, 10000);
      CloseHandle(h);
    }
  }
  kvwin::DossierTemporaire dossier_;
  std::vector<HANDLE> lances_;
};

TEST_F(TuerProcessusWindows, EveryInstanceIsTerminatedWhateverTheCase) {
  const std::string image = kvwin::NomUnique("-zolt.exe");
  HANDLE premier = Lancer(image);
  HANDLE second = Lancer(image);
  ASSERT_TRUE(premier && second);
  // An image of another name stays.
  HANDLE autre = Lancer(kvwin::NomUnique("-tavik.exe"));
  ASSERT_TRUE(autre);
  Sleep(300);  // let the snapshot see them

  std::string majuscules = image;
  for (char& c : majuscules) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  EXPECT_TRUE(kv::TuerProcessus(majuscules));
  EXPECT_EQ(WaitForSingleObject(premier, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autre, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(kv::TuerProcessus(image));  // none left
}

TEST(LancerProgrammeWindows, OpensTheProgramAndReturnsAtOnce) {
  kvwin::DossierTemporaire d;
  const std::string trace = d / "lance.txt";
  kv::LancerProgramme(kvwin::ProgrammeEssai(), "noter \"" + trace + "\"", SW_SHOWNORMAL);
  for (int i = 0; i < 200 && !kvwin::Existe(trace); ++i) Sleep(100);
  Sleep(200);
  EXPECT_EQ(kvwin::LireFichier(trace), "lance");
}

class DatesFichierWindows : public ::testing::Test {
protected:
  void SetUp() override {
    TIME_ZONE_INFORMATION zone{};
    ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
    biais_ = zone.Bias;
    // The point is that the daylight-saving bias is never applied: a zone without one
    // cannot show it (scripts/test-windows.sh runs with TZ=Europe/Paris).
    if (zone.DaylightBias == 0 || zone.DaylightDate.wMonth == 0)
      GTEST_SKIP() << "the time zone has no daylight saving time";
  }
  // Sets the three times of the file to the given UTC date at 12:00.
  static void Dater(const std::string& chemin, WORD mois) {
    const HANDLE f = CreateFileW(Large(chemin).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    SYSTEMTIME st{};
    st.wYear = 2021;
    st.wMonth = mois;
    st.wDay = 15;
    st.wHour = 12;
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    EXPECT_TRUE(SetFileTime(f, &ft, &ft, &ft));
    CloseHandle(f);
  }
  long biais_ = 0;
  kvwin::DossierTemporaire d_;
};

TEST_F(DatesFichierWindows, OnlyTheBaseBiasCountsInJanuaryAsInJuly) {
  const std::string fichier = d_ / "sauvegarde.mdb";
  kvwin::EcrireFichier(fichier, "x");
  for (WORD mois : {1, 7}) {
    Dater(fichier, mois);
    kv::TDateTime creation = 0, acces = 0, ecriture = 0;
    bool valide = false;
    ASSERT_TRUE(kv::DatesFichier(fichier, creation, acces, ecriture, valide));
    const kv::TDateTime attendu = kv::EncodeDateHeure(2021, mois, 15, 12, 0, 0, 0) - biais_ / 1440.0;
    EXPECT_NEAR(creation, attendu, 1e-6) << "month " << mois;
    EXPECT_NEAR(ecriture, attendu, 1e-6) << "month " << mois;
    EXPECT_TRUE(valide);
  }
}

TEST_F(DatesFichierWindows, MissingFileLeavesTheOutputsUntouched) {
  kv::TDateTime creation = 1, acces = 2, ecriture = 3;
  bool valide = true;
  EXPECT_FALSE(kv::DatesFichier(d_ / "absent.mdb", creation, acces, ecriture, valide));
  EXPECT_EQ(creation, 1);
  EXPECT_EQ(acces, 2);
  EXPECT_EQ(ecriture, 3);
  EXPECT_TRUE(valide);
}

}  // namespace
