// What a decoder's output looks like along its length, recorded during one
// decode of a damaged member, to tell where the damage lies when the decoder
// itself never fails (a reduced stream decodes to something whatever its
// bits). Up to the damage the output is the member's; after it a decoder out
// of step emits bytes that stop looking like what came before. The measure
// is the novelty of each block of output: how many of its byte pairs were
// never seen earlier in the output. A member's own data settle down (text
// repeats its pairs, a program its opcodes); output decoded out of step
// brings new pairs in at once. Where the output was when the decoder had
// taken so much of its input maps the blocks back to the compressed data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zipengine {

// Bytes of output a novelty count is kept for.
inline constexpr uint32_t ProfileBlockSize = 4096;

struct OutputProfile {
  struct Mark {
    uint64_t Output;  // bytes of output so far
    uint64_t Input;   // bytes of input the decoder had taken then
  };
  std::vector<Mark> Marks;           // ascending, one for each piece handed out
  std::vector<uint32_t> Novelty;     // for each whole or last block: its strings never seen before
  std::vector<uint32_t> FirstBytes;  // and its byte values never seen before
  // The running state.
  std::vector<uint64_t> Seen;  // a bit for each string seen (hashed)
  uint64_t Produced = 0;
  uint32_t InBlock = 0;  // bytes of the current block so far
  uint32_t NewGrams = 0;
  uint32_t NewBytes = 0;
  std::array<bool, 256> ByteSeen{};
  uint32_t Recent = 0;  // the last four bytes
  uint32_t Taken = 0;   // bytes so far, up to four
};

// Takes count more bytes of output, produced when the decoder had taken
// inputTaken bytes of its input.
void FeedProfile(OutputProfile& profile, const uint8_t* bytes, uint32_t count, uint64_t inputTaken);
// Ends the last block.
void FinishProfile(OutputProfile& profile);

// The indexes of places (ascending places in the compressed data) in the
// order to try them: the places whose output shows a burst of novelty soon
// after them first, the sharpest burst first; then the others from the last
// back.
std::vector<size_t> SuspectOrder(const OutputProfile& profile, const std::vector<uint64_t>& places);

}  // namespace zipengine
