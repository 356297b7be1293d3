#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zipengine/alloc_block.h"
#include "zipengine/decoder_io.h"
#include "zipengine/memory_member.h"

namespace zipengine {
namespace {

// The decoder each test runs, with what it saw.
std::vector<uint16_t> Values;
std::vector<bool> Ends;
void (*Script)() = nullptr;

void RunScript() {
  Script();
}

std::vector<uint16_t> ReadSequence(const std::vector<uint8_t>& input,
                                   const std::vector<unsigned>& widths) {
  static std::vector<unsigned> w;
  w = widths;
  Values.clear();
  Ends.clear();
  Script = [] {
    for (unsigned n : w) {
      Values.push_back(ReadBits(n));
      Ends.push_back(EndOfInput());
    }
  };
  CentralHeader header;
  header.CompressedSize = uint32_t(input.size());
  DecodeMemoryMember(header, input.data(), input.size(), RunScript);
  return Values;
}

TEST(ReadBits, TakesBitsLowestFirstAcrossBytes) {
  EXPECT_EQ(ReadSequence({0x2D, 0x01}, {3, 9}), (std::vector<uint16_t>{5, 37}));
  EXPECT_EQ(ReadSequence({0x34, 0x12}, {16}), (std::vector<uint16_t>{0x1234}));
  EXPECT_EQ(ReadSequence({0xFF, 0x00, 0xAA}, {4, 12, 8}),
            (std::vector<uint16_t>{0xF, 0x00F, 0xAA}));
  EXPECT_EQ(ReadSequence({0x81}, {0, 1, 0, 7}), (std::vector<uint16_t>{0, 1, 0, 0x40}));
}

TEST(ReadBits, EndOfInputOnlyWhenAByteIsNeeded) {
  // A compressed size of 1: its 8 bits read cleanly; the next call sets EndOfInput.
  ReadSequence({0xA5}, {8, 1});
  EXPECT_EQ(Ends, (std::vector<bool>{false, true}));
  // Reading exactly to a byte boundary leaves the next byte unread.
  ReadSequence({0xA5}, {4, 4});
  EXPECT_EQ(Ends, (std::vector<bool>{false, false}));
  // ReadBits(0) with no bit left still fetches first.
  ReadSequence({}, {0});
  EXPECT_EQ(Ends, (std::vector<bool>{true}));
}

}  // namespace
}  // namespace zipengine
