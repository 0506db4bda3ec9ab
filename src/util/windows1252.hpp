#pragma once
#include <string>
#include <string_view>

namespace kv {

// UTF-8 to Windows-1252; a character the code page lacks (or a malformed byte) becomes "?".
std::string Utf8VersWindows1252(std::string_view utf8);

}  // namespace kv
