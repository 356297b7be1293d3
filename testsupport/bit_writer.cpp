/*
 * PutBits and PutBitString hand their bits one at a time to PutBit, which appends a zero byte
 * whenever BitsUsed stands at a byte boundary and then sets single bits in it.
 */
#include "testsupport/bit_writer.h"

#include <stdexcept>

namespace testsupport {

namespace {
void PutBit(BitStream& stream, bool bit) {
  const unsigned inByte = stream.BitsUsed % 8;
  if (inByte == 0) stream.Bytes += '\0';
  if (bit) stream.Bytes.back() = char(uint8_t(stream.Bytes.back()) | 1u << inByte);
  ++stream.BitsUsed;
}
}  // namespace

void PutBits(BitStream& stream, uint32_t value, unsigned count) {
  if (count > 32) throw std::invalid_argument("PutBits: more than 32 bits");
  for (unsigned i = 0; i < count; ++i) PutBit(stream, (value >> i) & 1);
}

void PutBitString(BitStream& stream, std::string_view bits) {
  for (char c : bits) {
    if (c == ' ') continue;
    if (c != '0' && c != '1') throw std::invalid_argument("PutBitString: not a bit");
    PutBit(stream, c == '1');
  }
}

void PadToByte(BitStream& stream) {
  // After 11 bits there are 2 bytes, so BitsUsed becomes 16; the skipped bits are already zero.
  stream.BitsUsed = unsigned(stream.Bytes.size()) * 8;
}

}  // namespace testsupport
