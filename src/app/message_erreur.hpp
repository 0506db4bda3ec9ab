#pragma once
// The text an error that ended an operation is shown with, in the window's message box and
// on the command line's standard error alike.
#include <string>

namespace kv {

// The message with a "." appended when its last character sorts after "." (a byte
// comparison, so a final accented letter gets one too and a final "." or ")" does not).
// An empty message stays empty: there is no last character to compare.
inline std::string TexteErreur(std::string message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
    message += '.';
  return message;
}

}  // namespace kv
