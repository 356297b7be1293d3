// The plain form of the compressors' match search: every earlier position
// within the distance compared byte by byte, for the tests that hold the
// hash-chain search against it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipengine {

struct ReferenceMatch {
  uint32_t Length = 0;    // 0 when there is none of at least 3 bytes
  uint32_t Distance = 0;  // the nearest among the longest
};

// The longest match for data[pos..] of at most maxLength bytes (and within
// size) that begins at most maxDistance bytes back; with noNearThree a match
// of 3 bytes must reach back more than 256.
ReferenceMatch ReferenceLongestMatch(const uint8_t* data, size_t size, size_t pos,
                                     uint32_t maxLength, uint32_t maxDistance, bool noNearThree);

}  // namespace zipengine
