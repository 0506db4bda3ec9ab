/*
 * Converts text between the program's UTF-8 strings and the UTF-16 wide strings of the Windows
 * API, and turns system error codes into UTF-8 messages. Each conversion calls the Win32 function
 * twice: once to learn the output length, then to fill a buffer of exactly that size.
 */
#include "util/win32/texte_large.hpp"

#include <windows.h>

#include <climits>

namespace kv::plateforme {
namespace {

std::optional<std::wstring> Convertir(std::string_view utf8, DWORD drapeaux) {
  // An empty input returns an empty string directly, since the Win32 conversion treats a zero
  // length as an error.
  if (utf8.empty()) return std::wstring();
  // The API takes an int length, so longer views are refused rather than truncated.
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int taille = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, drapeaux, utf8.data(), taille, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring resultat(static_cast<std::size_t>(n), L'\0');
  // The second pass must write exactly the counted units; anything else is reported as a failure.
  if (MultiByteToWideChar(CP_UTF8, drapeaux, utf8.data(), taille, resultat.data(), n) != n) return std::nullopt;
  return resultat;
}

}  // namespace

// Any failure, including an input over INT_MAX bytes, gives an empty string.
std::wstring Large(std::string_view utf8) { return Convertir(utf8, 0).value_or(std::wstring()); }

// MB_ERR_INVALID_CHARS makes a malformed sequence fail the conversion instead of yielding U+FFFD.
std::optional<std::wstring> LargeExact(std::string_view utf8) { return Convertir(utf8, MB_ERR_INVALID_CHARS); }

std::string Utf8(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int taille = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), taille, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string resultat(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), taille, resultat.data(), n, nullptr, nullptr);
  return resultat;
}

std::string TexteErreurSysteme(unsigned long code) {
  wchar_t* texte = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&texte), 0, nullptr);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
  // through the address passed, and n counts its wide characters.
  std::wstring message = n > 0 && texte ? std::wstring(texte, n) : std::wstring();
  if (texte) LocalFree(texte);
  // Messages end with a line break, and sometimes a space, which are stripped.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  // An unknown code gives a numbered fallback, for example "erreur système 5".
  if (message.empty()) return "erreur système " + std::to_string(code);
  return Utf8(message);
}

}  // namespace kv::plateforme
