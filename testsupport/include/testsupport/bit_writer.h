// Assembles compressed streams bit by bit for decoder tests: bits go into each
// byte from its lowest bit up, the order in which the engine's bit reader
// takes them, so a test writes its codes as the decoder is to read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

struct BitStream {
  std::string Bytes;      // complete bytes, and the one being filled
  unsigned BitsUsed = 0;  // bits written so far
};

// Appends the low count bits (0 to 32) of value, bit 0 first: a field the
// reader takes with one ReadBits(count).
void PutBits(BitStream& stream, uint32_t value, unsigned count);

// Appends bits written as '0' and '1' in the order they are read, such as a
// Shannon-Fano code first bit first. Spaces are ignored.
void PutBitString(BitStream& stream, std::string_view bits);

// Pads the last byte with zero bits up to a byte boundary.
void PadToByte(BitStream& stream);

}  // namespace testsupport
