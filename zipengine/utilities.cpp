#include "zipengine/utilities.h"

#include <cstring>

#include "platform/ascii.h"

namespace zipengine {

std::string CutText(std::string_view s, size_t limit) {
  return std::string(s.substr(0, std::min(s.size(), limit)));
}

std::string UpperCase(std::string_view s) {
  return platform::UpperAscii(s);
}

// A string already n bytes or longer comes back whole, not cut.
std::string PadRight(std::string_view s, char c, uint8_t n) {
  std::string result(s);
  if (result.size() < n) result.append(n - result.size(), c);
  return result;
}

// An empty path stays empty, since a lone backslash would name the root.
std::string AddBackslash(std::string_view s) {
  if (s.empty()) return {};
  const char last = s.back();
  if (last == '\\' || last == ':' || last == '\0') return std::string(s);
  return std::string(s) + '\\';
}

std::string NameWithoutPath(std::string_view s) {
  // The explicit length 3 keeps the NUL among the separators; "C:\a\b.txt" gives "b.txt", and a
  // trailing separator gives an empty name.
  const size_t cut = s.find_last_of(std::string_view("\\:\0", 3));
  const std::string_view name = cut == std::string_view::npos ? s : s.substr(cut + 1);
  return std::string(name.substr(0, std::min<size_t>(name.size(), 64)));
}

int16_t FindBytes(const uint8_t* buffer, uint16_t length, const uint8_t* pattern,
                  uint16_t patternLength) {
  if (patternLength == 0 || length < patternLength) return -1;
  for (uint32_t at = 0; at + patternLength <= length; ++at)
    if (std::memcmp(buffer + at, pattern, patternLength) == 0) return int16_t(at);
  return -1;
}

}  // namespace zipengine
