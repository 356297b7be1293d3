#include "zipengine/unreduce.h"

#include <algorithm>
#include <cstring>

#include "zipengine/alloc_block.h"
#include "zipengine/archive_status.h"
#include "zipengine/decoder_io.h"

namespace zipengine {

namespace {

constexpr uint8_t Escape = 144;         // introduces a literal 144 or a copy
constexpr unsigned MostFollowers = 32;  // a slot's capacity; the 6-bit count could say 63
constexpr uint16_t CopyLengthBase = 3;  // a copy is at least 3 bytes
constexpr uint16_t SlotCount = 256;     // one follower set per byte value

// The followers of one byte value, in the order read; IndexBits is the width
// of an index into them, worked out once when the set is read.
struct FollowerSet {
  uint8_t Count;
  uint8_t IndexBits;
  uint8_t Followers[MostFollowers];
};

constexpr uint16_t FollowerSetsSize = SlotCount * sizeof(FollowerSet);

// The follower sets of one call, given back when the call ends, however it
// ends.
struct FollowerSetsBlock {
  FollowerSet* Sets = nullptr;
  ~FollowerSetsBlock() { FreeBlock(Sets, FollowerSetsSize); }
};

// Low bits of V that hold the copy length, by factor 1 to 4.
constexpr uint8_t LengthMasks[4] = {127, 63, 31, 15};

// Where the run stage stands in an escape sequence.
enum class RunState : uint8_t {
  Plain,     // 0: bytes go out as they are
  Escaped,   // 1: the byte after 144
  Extended,  // 2: the extra length byte
  Distance,  // 3: the low byte of the distance
};

// The width of an index into a set of count followers: the significant bits
// of count - 1, but at least 1 (a one-follower set still costs one bit).
uint8_t IndexBitsFor(uint8_t count) {
  unsigned rest = unsigned(count) - 1;
  uint8_t bits = 0;
  do {
    rest >>= 1;
    ++bits;
  } while (rest != 0 && bits < 8);
  return bits;
}

// Reads the sets from slot 255 down to slot 0. False when a count does not
// fit a slot.
bool ReadFollowerSets(FollowerSet* sets) {
  for (int slot = SlotCount - 1; slot >= 0; --slot) {
    FollowerSet& set = sets[slot];
    const uint16_t count = ReadBits(6);
    if (count > MostFollowers) return false;
    set.Count = uint8_t(count);
    set.IndexBits = count > 0 ? IndexBitsFor(set.Count) : 0;
    for (unsigned i = 0; i < count; ++i) set.Followers[i] = uint8_t(ReadBits(8));
  }
  return true;
}

void Decode(const FollowerSet* sets, unsigned factor) {
  const uint8_t lengthMask = LengthMasks[factor - 1];
  const unsigned highShift = 8 - factor;  // V's bits above the length
  const uint16_t highMask = uint16_t((1u << factor) - 1);
  const int32_t size = static_cast<int32_t>(CurrentHeader().UncompressedSize);
  RunState state = RunState::Plain;
  uint8_t last = 0;  // the byte before, which chooses the follower set
  uint16_t v = 0;
  uint16_t length = 0;
  for (;;) {
    if (EndOfInput() || OutCount() >= size) return;
    // Probabilistic stage.
    const FollowerSet& set = sets[last];
    uint8_t c;
    if (set.Count == 0 || ReadBits(1) == 1) {
      c = uint8_t(ReadBits(8));
    } else {
      const uint16_t index = ReadBits(set.IndexBits);
      if (EndOfInput() || index >= set.Count) return;  // an index beyond the set names nothing
      c = set.Followers[index];
    }
    if (EndOfInput()) return;  // the byte whose bits ran past the end is dropped
    last = c;
    // Run stage.
    switch (state) {
      case RunState::Plain:
        if (c == Escape)
          state = RunState::Escaped;
        else
          PutByte(c);
        break;
      case RunState::Escaped:
        if (c == 0) {
          PutByte(Escape);
          state = RunState::Plain;
        } else {
          v = c;
          length = c & lengthMask;
          state = length == lengthMask ? RunState::Extended : RunState::Distance;
        }
        break;
      case RunState::Extended:
        length = uint16_t(length + c);
        state = RunState::Distance;
        break;
      case RunState::Distance:
        // Positions before the member's first byte read as zeros.
        PutCopy(((v >> highShift) & highMask) * 256u + c + 1u, length + CopyLengthBase);
        state = RunState::Plain;
        break;
    }
  }
}

}  // namespace

void Unreduce() {
  const unsigned method = CurrentHeader().Method;
  if (method < 2 || method > 5) return;  // not a reduced member: nothing to decode
  FollowerSetsBlock block;
  if (!AllocBlock(block.Sets, FollowerSetsSize)) {
    SetArchiveStatus(StatusNoMemory);
    return;
  }
  // The sets are read without looking at EndOfInput: a stream that ends
  // inside them decodes nothing further at the first test of the loop.
  if (ReadFollowerSets(block.Sets)) Decode(block.Sets, method - 1);
}

}  // namespace zipengine
