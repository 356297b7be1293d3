#include "platform/utf8.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Code points at the edges of each sequence length, with their encodings
// written out byte by byte.
const struct {
  char32_t Value;
  std::string_view Bytes;
} Encodings[] = {
    {U'\0', std::string_view("\0", 1)},
    {U'A', "A"},
    {0x7F, "\x7F"},
    {0x80, "\xC2\x80"},
    {0xE9, "\xC3\xA9"},
    {0x7FF, "\xDF\xBF"},
    {0x800, "\xE0\xA0\x80"},
    {0x2500, "\xE2\x94\x80"},
    {0xD7FF, "\xED\x9F\xBF"},
    {0xE000, "\xEE\x80\x80"},
    {0xFFFD, "\xEF\xBF\xBD"},
    {0xFFFF, "\xEF\xBF\xBF"},
    {0x10000, "\xF0\x90\x80\x80"},
    {0x1F600, "\xF0\x9F\x98\x80"},
    {0x10FFFF, "\xF4\x8F\xBF\xBF"},
};

TEST(Utf8Test, EncodesAndDecodesEachLength) {
  for (const auto& entry : Encodings) {
    std::string out = "x";  // appended to, not replaced
    AppendUtf8(out, entry.Value);
    EXPECT_EQ(out.substr(1), entry.Bytes) << "U+" << std::hex << uint32_t(entry.Value);
    const Utf8Char decoded = DecodeUtf8At(out, 1);
    EXPECT_EQ(decoded.Value, entry.Value) << "U+" << std::hex << uint32_t(entry.Value);
    EXPECT_EQ(decoded.Length, entry.Bytes.size()) << "U+" << std::hex << uint32_t(entry.Value);
    EXPECT_TRUE(ValidUtf8(out));
  }
}

TEST(Utf8Test, RefusesWhatIsNoShortestSequenceOfAScalarValue) {
  const struct {
    const char* Why;
    std::string_view Bytes;
  } invalid[] = {
      {"a lone continuation byte", "\x80"},
      {"a two-byte form of ASCII", "\xC1\xBF"},
      {"a two-byte form of U+0000", "\xC0\x80"},
      {"a three-byte form of U+07FF", "\xE0\x9F\xBF"},
      {"a four-byte form of U+FFFF", "\xF0\x8F\xBF\xBF"},
      {"a high surrogate", "\xED\xA0\x80"},
      {"a low surrogate", "\xED\xBF\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"a lead byte above F4", "\xF5\x80\x80\x80"},
      {"a lead byte FF", "\xFF"},
      {"cut after its lead byte", "\xE2"},
      {"cut before its last byte", "\xE2\x94"},
      {"ASCII where a continuation belongs",
       "\xE2\x94"
       "A"},
  };
  for (const auto& entry : invalid) {
    EXPECT_EQ(DecodeUtf8At(entry.Bytes, 0).Length, 0u) << entry.Why;
    EXPECT_FALSE(ValidUtf8(std::string("ok ") + std::string(entry.Bytes))) << entry.Why;
  }
}

TEST(Utf8Test, DecodesAtThePositionGiven) {
  const std::string_view text = "a\xC3\xA9\xE2\x94\x80";
  EXPECT_EQ(DecodeUtf8At(text, 0).Value, U'a');
  EXPECT_EQ(DecodeUtf8At(text, 1).Value, 0xE9u);
  EXPECT_EQ(DecodeUtf8At(text, 3).Value, 0x2500u);
  EXPECT_EQ(DecodeUtf8At(text, 2).Length, 0u);  // inside a sequence
  EXPECT_TRUE(ValidUtf8(text));
  EXPECT_TRUE(ValidUtf8(""));
}

}  // namespace
}  // namespace platform
