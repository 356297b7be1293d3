// Code page 437, the PC's character set, and Unicode.
//
// Every one of the 256 codes is a glyph: 1 to 31 and 127 are the PC's
// pictures (smileys, card suits, arrows, the house), not control characters.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The Unicode character that looks like the code's glyph. Code 0, which the
// PC shows as a blank, is U+0000.
char32_t Cp437ToUnicode(uint8_t code);

// The code whose glyph is the Unicode character, when code page 437 has it.
std::optional<uint8_t> UnicodeToCp437(char32_t character);

}  // namespace platform
