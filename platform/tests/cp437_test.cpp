#include "platform/cp437.h"

#include <set>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Cp437Test, MatchesTheChart) {
  const struct {
    uint8_t Code;
    char32_t Glyph;
  } chart[] = {
      {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'},      {0x0D, U'♪'}, {0x10, U'►'},
      {0x18, U'↑'}, {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '},      {0x41, U'A'}, {0x7E, U'~'},
      {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'}, {0x9B, U'¢'},      {0x9E, U'₧'}, {0xA8, U'¿'},
      {0xB0, U'░'}, {0xB3, U'│'}, {0xBA, U'║'}, {0xBB, U'╗'},      {0xBC, U'╝'}, {0xC8, U'╚'},
      {0xC9, U'╔'}, {0xCD, U'═'}, {0xDB, U'█'}, {0xE0, U'α'},      {0xE1, U'ß'}, {0xE6, U'µ'},
      {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& entry : chart) {
    EXPECT_EQ(Cp437ToUnicode(entry.Code), entry.Glyph) << "code " << int(entry.Code);
  }
}

TEST(Cp437Test, IsABijection) {
  std::set<char32_t> glyphs;
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(code));
    glyphs.insert(glyph);
    EXPECT_EQ(UnicodeToCp437(glyph), code) << "code " << code;
  }
  EXPECT_EQ(glyphs.size(), 256u);
}

TEST(Cp437Test, HasNoControlCharactersButCodeZero) {
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(code));
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "code " << code;
  }
  EXPECT_FALSE(UnicodeToCp437(U'€'));
  EXPECT_FALSE(UnicodeToCp437(U'\n'));
}

}  // namespace
}  // namespace platform
