// The setup library of the stand-in "Microsoft Access Driver (*.mdb)" for the Windows tests,
// where no Access driver is installed (Wine): the installer (SQLConfigDataSource) calls its
// ConfigDSNW. The source is recorded where Windows keeps system sources: the installer's
// SQLWriteDSNToIni for the source itself, then its attributes as string values of
// HKLM\SOFTWARE\ODBC\ODBC.INI\<source>. (Wine 8's SQLWritePrivateProfileString writes the
// user's sources whatever the mode; the tool registers system sources only.)
#include <windows.h>

#include <odbcinst.h>

#include <string>

namespace {

BOOL EcrireAttributs(const std::wstring& source, LPCWSTR attributs) {
  HKEY cle = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\ODBC\\ODBC.INI\\" + source).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &cle, nullptr) != ERROR_SUCCESS)
    return FALSE;
  BOOL ok = TRUE;
  for (const wchar_t* p = attributs; *p && ok; p += wcslen(p) + 1) {
    const wchar_t* egal = wcschr(p, L'=');
    if (!egal || _wcsnicmp(p, L"DSN=", 4) == 0) continue;
    const std::wstring nom(p, egal);
    const DWORD octets = static_cast<DWORD>((wcslen(egal + 1) + 1) * sizeof(wchar_t));
    ok = RegSetValueExW(cle, nom.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(egal + 1), octets) == ERROR_SUCCESS;
  }
  RegCloseKey(cle);
  return ok;
}

}  // namespace

extern "C" __declspec(dllexport) BOOL WINAPI ConfigDSNW(HWND, WORD requete, LPCWSTR pilote, LPCWSTR attributs) {
  if (!attributs) return FALSE;
  std::wstring source;
  for (const wchar_t* p = attributs; *p; p += wcslen(p) + 1) {
    if (_wcsnicmp(p, L"DSN=", 4) == 0) source = p + 4;
  }
  if (source.empty()) return FALSE;

  UWORD mode = ODBC_BOTH_DSN;
  SQLGetConfigMode(&mode);
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  BOOL ok = FALSE;
  switch (requete) {
    case ODBC_REMOVE_DSN:
      ok = SQLRemoveDSNFromIniW(source.c_str());
      break;
    case ODBC_ADD_DSN:
      ok = SQLWriteDSNToIniW(source.c_str(), pilote) && EcrireAttributs(source, attributs);
      break;
    case ODBC_CONFIG_DSN:
      ok = EcrireAttributs(source, attributs);
      break;
    default:
      break;
  }
  SQLSetConfigMode(mode);
  return ok;
}
