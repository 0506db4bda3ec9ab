// The delivered programs' resources as Windows reads them: version information, the
// manifest's requests, the icon; and which subsystem each program asks for (the window
// program none, its console twin a console).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "util/win32/texte_large.hpp"

namespace {

// A program's path as built; a path of the build machine is reached through Wine's Z:.
std::wstring Programme(std::string chemin = KV_PROGRAMME) {
  // An absolute Unix path such as "/build/kv.exe" becomes "Z:/build/kv.exe" and then
  // "Z:\build\kv.exe" through the loop below. A path that does not start with "/" only has its
  // slashes turned.
  if (!chemin.empty() && chemin.front() == '/') chemin = "Z:" + chemin;
  for (char& c : chemin)
    if (c == '/') c = '\\';
  return kv::plateforme::Large(chemin);
}

// Reads one string of the version block's string table, under the single language block the
// programs are expected to carry. It returns an empty string when the value is absent or has zero
// length, so the EXPECT_EQ below fails with an empty side instead of reading a null pointer.
std::wstring ValeurVersion(const std::vector<char>& bloc, const wchar_t* nom) {
  void* valeur = nullptr;
  UINT taille = 0;
  const std::wstring chemin = std::wstring(L"\\StringFileInfo\\040C04B0\\") + nom;
  if (!VerQueryValueW(bloc.data(), chemin.c_str(), &valeur, &taille) || taille == 0) return {};
  return static_cast<const wchar_t*>(valeur);
}

// Sizes the version block first and then fetches it. A size of 0 means the file has no version
// resource, and the test stops there.
TEST(Ressources, VersionInformationNamesTheProgram) {
  const std::wstring programme = Programme();
  DWORD ignore = 0;
  const DWORD taille = GetFileVersionInfoSizeW(programme.c_str(), &ignore);
  ASSERT_GT(taille, 0u) << "no version information";
  std::vector<char> bloc(taille);
  ASSERT_TRUE(GetFileVersionInfoW(programme.c_str(), 0, taille, bloc.data()));
  EXPECT_EQ(ValeurVersion(bloc, L"ProductName"), L"KorvelVerif");
  EXPECT_EQ(ValeurVersion(bloc, L"ProductVersion"), kv::plateforme::Large(KV_VERSION));
  EXPECT_EQ(ValeurVersion(bloc, L"FileDescription"),
            L"KorvelVerif - v\u00e9rification et r\u00e9paration des bases de donn\u00e9es");
  VS_FIXEDFILEINFO* fixe = nullptr;
  UINT n = 0;
  // The root query "\" returns the fixed-size part of the block. Its signature field is checked to
  // confirm the block was read as that structure.
  ASSERT_TRUE(VerQueryValueW(bloc.data(), L"\\", reinterpret_cast<void**>(&fixe), &n));
  EXPECT_EQ(fixe->dwSignature, 0xFEEF04BDu);
}

// Each program is loaded as a data file, so none of its code runs and its imports are not
// resolved. The manifest is resource 1 of type 24 (RT_MANIFEST), and each expected fragment is
// searched for as plain text. Spacing and quoting inside a fragment must therefore match the
// manifest exactly.
TEST(Ressources, ManifestAsksForTheRightsAndTheControlsTheProgramNeeds) {
  for (const char* programme : {KV_PROGRAMME, KV_PROGRAMME_CONSOLE}) {
    SCOPED_TRACE(programme);
    const HMODULE module = LoadLibraryExW(Programme(programme).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    const HRSRC ressource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(ressource, nullptr) << "no manifest";
    // The resource bytes carry no terminator, so the string takes its length from SizeofResource.
    const auto* octets = static_cast<const char*>(LockResource(LoadResource(module, ressource)));
    const std::string manifeste(octets, SizeofResource(module, ressource));
    for (const char* attendu : {"level=\"requireAdministrator\"", "<longPathAware", ">true</longPathAware>",
                                ">true/pm</dpiAware>", ">PerMonitorV2, PerMonitor</dpiAwareness>",
                                "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""})
      EXPECT_NE(manifeste.find(attendu), std::string::npos) << attendu;
    // Type 14 is the icon group type, looked up under the same resource ID 1.
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr) << "no icon";
    FreeLibrary(module);
  }
}

// The subsystem a program's PE header asks for: what decides whether Windows gives it a
// console (and whether cmd.exe waits for it).
WORD SousSysteme(const std::wstring& programme) {
  // Reads the whole file into memory. It returns 0 when the file is shorter than a DOS header,
  // lacks the DOS signature, has an NT header that would run past the end, or lacks the PE
  // signature. Both tests expect a non-zero subsystem, so any of these cases fails them.
  std::ifstream fichier(std::filesystem::path(programme), std::ios::binary);
  const std::string octets{std::istreambuf_iterator<char>(fichier), std::istreambuf_iterator<char>()};
  if (octets.size() < sizeof(IMAGE_DOS_HEADER)) return 0;
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, octets.data(), sizeof dos);
  const auto entete = static_cast<std::size_t>(dos.e_lfanew);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || entete + sizeof(IMAGE_NT_HEADERS) > octets.size()) return 0;
  IMAGE_NT_HEADERS nt;
  // memcpy into a local copy keeps the read independent of the alignment of the byte buffer.
  std::memcpy(&nt, octets.data() + entete, sizeof nt);
  return nt.Signature == IMAGE_NT_SIGNATURE ? nt.OptionalHeader.Subsystem : 0;
}

TEST(Ressources, WindowProgramHasNoConsoleItsTwinHasOne) {
  EXPECT_EQ(SousSysteme(Programme(KV_PROGRAMME)), IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(SousSysteme(Programme(KV_PROGRAMME_CONSOLE)), IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

}  // namespace
