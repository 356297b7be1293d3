#include "zipengine/crc32.h"

#include <array>

namespace zipengine {

namespace {

// Table[0] is the byte-wise table of the CRC; Table[k][b] is the register
// after b followed by k zero bytes, which lets the loop take eight bytes per
// step (slicing by eight) with the same result as one look-up per byte.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t r = b;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    t[0][b] = r;
  }
  for (uint32_t b = 0; b < 256; ++b)
    for (int k = 1; k < 8; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}

constexpr CrcTables Table = MakeTables();

}  // namespace

void UpdateCrc32(uint32_t& crc, const uint8_t* bytes, uint32_t count) {
  uint32_t r = crc;
  while (count >= 8) {
    const uint32_t lo = r ^ (uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                             uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
    r = Table[7][lo & 0xFF] ^ Table[6][(lo >> 8) & 0xFF] ^ Table[5][(lo >> 16) & 0xFF] ^
        Table[4][lo >> 24] ^ Table[3][bytes[4]] ^ Table[2][bytes[5]] ^ Table[1][bytes[6]] ^
        Table[0][bytes[7]];
    bytes += 8;
    count -= 8;
  }
  while (count-- > 0) r = Table[0][(r ^ *bytes++) & 0xFF] ^ (r >> 8);
  crc = r;
}

}  // namespace zipengine
