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

// The box-drawing codes the screens use, named as Unicode names their glyphs.
inline constexpr uint8_t BoxLightHorizontal = 0xC4;               // ─
inline constexpr uint8_t BoxLightVertical = 0xB3;                 // │
inline constexpr uint8_t BoxLightDownAndRight = 0xDA;             // ┌
inline constexpr uint8_t BoxLightDownAndLeft = 0xBF;              // ┐
inline constexpr uint8_t BoxLightVerticalAndRight = 0xC3;         // ├
inline constexpr uint8_t BoxLightVerticalAndLeft = 0xB4;          // ┤
inline constexpr uint8_t BoxLightDownAndHorizontal = 0xC2;        // ┬
inline constexpr uint8_t BoxDoubleHorizontal = 0xCD;              // ═
inline constexpr uint8_t BoxDoubleVertical = 0xBA;                // ║
inline constexpr uint8_t BoxDoubleDownAndRight = 0xC9;            // ╔
inline constexpr uint8_t BoxDoubleDownAndLeft = 0xBB;             // ╗
inline constexpr uint8_t BoxDoubleUpAndRight = 0xC8;              // ╚
inline constexpr uint8_t BoxDoubleUpAndLeft = 0xBC;               // ╝
inline constexpr uint8_t BoxVerticalDoubleAndRightSingle = 0xC7;  // ╟
inline constexpr uint8_t BoxVerticalDoubleAndLeftSingle = 0xB6;   // ╢

}  // namespace platform
