#include "outils_odbc_wine.hpp"

#include <windows.h>

#include <cstdlib>

#include "util/win32/texte_large.hpp"

namespace kvwin {

using kv::plateforme::Large;

namespace {
constexpr const wchar_t* kNomFournisseur = L"SOFTWARE\\Classes\\MSDASQL\\CLSID";
constexpr const char* kClasse = "{6A3C2E51-8D2B-4C7A-9E0F-4B1D5A7C9E21}";
}  // namespace

std::string CheminWindows(const std::string& cheminUnix) {
  if (cheminUnix.empty() || cheminUnix[0] != '/') return cheminUnix;
  std::string chemin = "Z:" + cheminUnix;
  for (char& c : chemin)
    if (c == '/') c = '\\';
  return chemin;
}

std::string DossierUnixOdbc() {
  const char* dossier = std::getenv("ODBCSYSINI");
  return dossier && dossier[0] == '/' ? CheminWindows(dossier) : std::string();
}

void ChaineOdbcWine::SetUp() {
  odbc_ = DossierUnixOdbc();
  if (odbc_.empty()) GTEST_SKIP() << "no unixODBC configuration of the build (ODBCSYSINI): not under Wine";
  ASSERT_TRUE(Existe(kSaine)) << kSaine;
}

void ChaineOdbcWine::CopierSaine(const std::string& chemin) const {
  ASSERT_TRUE(CopyFileW(Large(kSaine).c_str(), Large(chemin).c_str(), TRUE)) << chemin;
}

void ChaineOdbcWine::Sources(const std::vector<std::pair<std::string, std::string>>& sources) const {
  std::string ini = "[ODBC Data Sources]\n";
  for (const auto& [nom, dbq] : sources) ini += nom + "=Microsoft Access Driver (*.mdb)\n";
  for (const auto& [nom, dbq] : sources) ini += "\n[" + nom + "]\nDriver=Microsoft Access Driver (*.mdb)\nDBQ=" + dbq + "\n";
  EcrireFichier(odbc_ + "\\odbc.ini", ini);
}

void FournisseurOdbcWine::SetUpTestSuite() {
  // Never on a real Windows: its own provider stays.
  if (DossierUnixOdbc().empty()) return;
  tente_ = true;
  wchar_t valeur[64] = {};
  DWORD taille = sizeof valeur;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kNomFournisseur, nullptr, RRF_RT_REG_SZ, nullptr, valeur, &taille) == ERROR_SUCCESS)
    fournisseurWine_ = kv::plateforme::Utf8(valeur);
  const std::string cle = std::string("HKLM\\SOFTWARE\\Classes\\CLSID\\") + kClasse + "\\InprocServer32";
  inscrit_ = Reg("add \"" + cle + "\" /ve /d \"" + DossierDesProgrammes() + "\\kv-fournisseur-odbc.dll\" /f") &&
             Reg("add \"" + cle + "\" /v ThreadingModel /d Both /f") &&
             Reg(std::string("add HKLM\\SOFTWARE\\Classes\\MSDASQL\\CLSID /ve /d ") + kClasse + " /f");
}

void FournisseurOdbcWine::TearDownTestSuite() {
  if (!tente_) return;
  if (!fournisseurWine_.empty()) Reg("add HKLM\\SOFTWARE\\Classes\\MSDASQL\\CLSID /ve /d " + fournisseurWine_ + " /f");
  Reg(std::string("delete HKLM\\SOFTWARE\\Classes\\CLSID\\") + kClasse + " /f");
}

void FournisseurOdbcWine::SetUp() {
  ChaineOdbcWine::SetUp();
  if (IsSkipped()) return;
  ASSERT_TRUE(inscrit_) << "the provider could not be registered";
}

}  // namespace kvwin
