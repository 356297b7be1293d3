// ASCII letter case, as DOS has it: only 'a' to 'z' change; bytes above 127
// stay as they are, whatever code page they stand for.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

}  // namespace platform
