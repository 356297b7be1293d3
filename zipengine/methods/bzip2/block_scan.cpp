#include "methods/bzip2/block_scan.h"

#include <array>

namespace zipengine {

namespace {

// For each value of the byte after the one a signature starts in, which
// signatures at which bit offsets (0 to 7) give that byte: bit 2 * offset
// for a block's, 2 * offset + 1 for the end's. That byte lies wholly in the
// signature at every offset, so most bytes rule every candidate out at once.
constexpr std::array<uint16_t, 256> MakeSecondBytes() {
  std::array<uint16_t, 256> table{};
  for (unsigned offset = 0; offset < 8; ++offset) {
    const uint64_t signatures[2] = {BlockSignature, EndSignature};
    for (unsigned end = 0; end < 2; ++end) {
      // Bits 8 to 15 of the window that starts at the signature's byte.
      const unsigned second = unsigned(signatures[end] >> (SignatureBits - 16 + offset)) & 0xFF;
      table[second] = uint16_t(table[second] | (1u << (2 * offset + end)));
    }
  }
  return table;
}
constexpr std::array<uint16_t, 256> SecondBytes = MakeSecondBytes();

}  // namespace

uint64_t BitsAt(const uint8_t* bytes, size_t size, uint64_t bit, unsigned count) {
  uint64_t window = 0;  // the 64 bits from the byte holding bit
  const uint64_t first = bit / 8;
  for (uint64_t k = 0; k < 8; ++k)
    window = (window << 8) | (first + k < size ? bytes[first + k] : 0u);
  return (window << (bit % 8)) >> (64 - count);
}

void FindSignatures(const uint8_t* bytes, size_t size, uint64_t first, uint64_t last,
                    std::vector<SignaturePlace>& places) {
  const uint64_t totalBits = uint64_t(size) * 8;
  if (totalBits < SignatureBits) return;
  if (last > totalBits - SignatureBits + 1) last = totalBits - SignatureBits + 1;
  for (uint64_t byte = first / 8; byte * 8 < last; ++byte) {
    if (byte + 1 >= size) break;
    const uint16_t candidates = SecondBytes[bytes[byte + 1]];
    if (candidates == 0) continue;
    for (unsigned offset = 0; offset < 8; ++offset) {
      const unsigned which = (candidates >> (2 * offset)) & 3u;
      const uint64_t bit = byte * 8 + offset;
      if (which == 0 || bit < first || bit >= last) continue;
      const uint64_t value = BitsAt(bytes, size, bit, SignatureBits);
      if ((which & 1u) != 0 && value == BlockSignature) places.push_back({bit, false});
      if ((which & 2u) != 0 && value == EndSignature) places.push_back({bit, true});
    }
  }
}

}  // namespace zipengine
