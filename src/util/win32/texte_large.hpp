#pragma once
// UTF-8 inside the program, UTF-16 at the Windows API: the two conversions every Win32 half
// uses. Invalid sequences become U+FFFD rather than failing.
#include <string>
#include <string_view>

namespace kv::plateforme {

std::wstring Large(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);
// The text of a system error code (FormatMessage), without its trailing line end.
std::string TexteErreurSysteme(unsigned long code);

}  // namespace kv::plateforme
