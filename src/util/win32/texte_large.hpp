#pragma once
// UTF-8 inside the program, UTF-16 at the Windows API: the conversions every Win32 half
// uses. Invalid sequences become U+FFFD rather than failing, except through LargeExact.
#include <optional>
#include <string>
#include <string_view>

namespace kv::plateforme {

// Embedded NULs are kept: the whole view is converted, its length given explicitly.
std::wstring Large(std::string_view utf8);
// Nothing when the text is not valid UTF-8: for a text that must reach the API exactly as
// written (a URL), where a silent U+FFFD would aim it somewhere else.
std::optional<std::wstring> LargeExact(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);
// The text of a system error code (FormatMessage), without its trailing line end.
std::string TexteErreurSysteme(unsigned long code);

}  // namespace kv::plateforme
