// A length-prefixed string of fixed capacity, for text kept inside the
// engine's heap records (member names, masks): a record is one block of a
// fixed size, with no storage of its own elsewhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace zipengine {

template <uint8_t Capacity>
struct ShortString {
  uint8_t Length = 0;
  char Chars[Capacity] = {};

  // Keeps the first Capacity characters of text.
  void Assign(std::string_view text) {
    Length = uint8_t(std::min<size_t>(text.size(), Capacity));
    std::copy_n(text.data(), Length, Chars);
  }
  std::string_view View() const { return {Chars, Length}; }
};

}  // namespace zipengine
