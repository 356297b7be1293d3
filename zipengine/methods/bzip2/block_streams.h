// bzip2 streams made of pieces of another, for libbz2 to decode: one block
// as a stream of its own (so blocks decode side by side), and the head of a
// stream that lets the plain decode take a stream up from one of its blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zipengine {

// Appends to stream the stream of the block at bits from to before to of
// bytes (from at its signature, to where the next signature starts), in a
// stream of level ('1' to '9'): the header, the block's bits moved to begin
// at a byte, the end signature, and as the stream's check the block's own
// CRC, so libbz2 checks the block as the whole stream would. False when the
// piece is too short to hold a block's signature and CRC.
bool BlockAsStream(const uint8_t* bytes, size_t size, uint64_t from, uint64_t to, uint8_t level,
                   std::vector<uint8_t>& stream);

// What goes in front of a stream's bits from one of its blocks (or its end)
// on, so that libbz2 decodes the rest exactly as it would the whole stream:
// the header, then a block of a few bytes of its own whose CRC brings the
// stream's check to what the blocks before gave, its length chosen so that
// the bits after it stand where they stood in the stream.
struct ResumeHead {
  std::vector<uint8_t> Bytes;
  // Of Bytes' last byte, the highest bits that are the head's (0 to 7); its
  // other bits come from the stream's byte they share.
  unsigned SharedBits = 0;
  uint32_t Output = 0;  // bytes the head's block decodes to, ahead of the stream's
};

// The head for resuming a stream of level whose blocks before have given
// the check combined, at a bit that is bitInByte (0 to 7) into its byte.
// False when libbz2 could not make one (out of memory).
bool MakeResumeHead(uint8_t level, uint32_t combined, unsigned bitInByte, ResumeHead& head);

// The bzip2 stream check after a block of check blockCrc: rotated by one,
// then the block's CRC.
inline uint32_t NextCombinedCrc(uint32_t combined, uint32_t blockCrc) {
  return ((combined << 1) | (combined >> 31)) ^ blockCrc;
}

}  // namespace zipengine
