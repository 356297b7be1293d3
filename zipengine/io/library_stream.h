// The loop every decoder built on a kept streaming library shares (bzip2,
// LZMA, xz, Zstandard): the member's compressed bytes go to the library a
// block of InBuffer at a time, its output lands straight in the output window,
// and the loop stops one byte past the member's uncompressed size, so a
// stream that claims less than it holds cannot fill the disk. Memory stays
// that of the library's state, whatever the member's size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipengine {

struct MemberState;

// The most memory a library's decoder may ask for one member (its
// dictionary or window): 1.5 GiB, the largest dictionary 7-Zip and xz make.
// A member that asks for more is refused with StatusNoMemory.
inline constexpr uint64_t LargestLibraryWindow = uint64_t{3} << 29;

// What one call of the library works on: it takes bytes from In and puts
// bytes at Out, moving both on.
struct StreamBuffers {
  const uint8_t* In = nullptr;
  size_t InLeft = 0;       // bytes at In
  bool MoreInput = false;  // the member holds compressed bytes beyond those at In
  uint8_t* Out = nullptr;
  size_t OutRoom = 0;  // bytes free at Out, never 0
  // Bytes a step took from In into buffers of its own and has not used:
  // where the stream ends they are the member's, not the stream's.
  size_t Unused = 0;
};

enum class StreamStep : uint8_t {
  Going,     // call again: more output may come
  Ended,     // the stream is complete
  Damaged,   // the data are not a valid stream
  NoMemory,  // the library could not have the memory it asked for
};

// One call of the library over its own state.
using StreamStepProc = StreamStep (*)(void* state, StreamBuffers& buffers);

// Feeds the member's input through step until the stream ends, the output
// passes the member's size by one byte, a read or write fails or the data
// turn out damaged. A stream whose data end before the stream does is
// damaged (StatusDamagedData), as is one the library rejects.
void DecodeLibraryStream(MemberState& m, StreamStepProc step, void* state);

}  // namespace zipengine
