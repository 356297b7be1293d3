// Where a bzip2 stream's blocks may start. Each block begins with a 48-bit
// signature and the stream ends with another, at any bit (the blocks are
// not padded to bytes); bits run from each byte's highest bit down. Data
// inside a block can hold either signature by chance, so a place found here
// is a candidate that decoding confirms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zipengine {

inline constexpr uint64_t BlockSignature = 0x314159265359;
inline constexpr uint64_t EndSignature = 0x177245385090;
inline constexpr unsigned SignatureBits = 48;

struct SignaturePlace {
  uint64_t Bit = 0;  // where the signature's first bit is
  bool End = false;  // the stream's end signature, not a block's
};

// count bits (up to 57) from bit of bytes (size bytes), the first in the
// highest place; bits past the end read as 0.
uint64_t BitsAt(const uint8_t* bytes, size_t size, uint64_t bit, unsigned count);

// Appends to places every signature that starts at a bit from first to
// before last and lies whole within the size bytes, in order of place.
void FindSignatures(const uint8_t* bytes, size_t size, uint64_t first, uint64_t last,
                    std::vector<SignaturePlace>& places);

}  // namespace zipengine
