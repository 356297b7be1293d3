// What the fuzz targets share: a DOS drive C: in a temporary host directory,
// a fresh engine for each input, and the input copied to the very end of a
// heap block of its own size, so that reading one byte past it is caught at
// once by the address sanitizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "extract/memory_member.h"
#include "io/decoder_io.h"
#include "zipengine/central_header.h"

namespace fuzzsupport {

// Sets up drive C: (once per process) and the allocation policy; each input
// then runs on an engine of its own.
void PrepareEngine();

// The host directory behind drive C:.
const std::string& DriveDirectory();

// Writes data to the file name in the root of drive C: and gives its host
// path.
std::string WriteToDrive(const std::string& name, const uint8_t* data, size_t size);

// A copy of data that ends exactly where its heap block ends.
std::unique_ptr<uint8_t[]> GuardedCopy(const uint8_t* data, size_t size);

// Decoder inputs begin with a selector byte and the member's uncompressed
// size (32 bits, little-endian); the rest is the compressed data. The
// selector's bit 7 runs FuzzDecoder's decoders under StrictStreams; its other
// bits are each target's.
inline constexpr size_t DecoderPrefix = 5;

// The most output one input is decoded to. A decoder that has used up its
// input goes on to the member's size on the zero bits it then reads, and a
// few bytes of shrunk codes can stand for megabytes, so a run would otherwise
// take up to seconds. A run goes on to the second window written out, so
// copies still reach across the window's end.
inline constexpr int32_t MaxDecodedOutput = zipengine::OutWindowSize;

// Runs decoder over such an input with the header's method and flags as
// given, then reference, the same method decoded step by step as described;
// each ends at the first window written out beyond MaxDecodedOutput.
// Stops the process when the two differ in output or status (or in where they
// ended), when the decoder left a block allocated, or when it produced more
// output than the member's size allows (overshoot: the bytes one literal or
// copy can add beyond it; negative for no limit).
void FuzzDecoder(const uint8_t* data, size_t size, zipengine::CentralHeader header,
                 zipengine::DecoderProc decoder, zipengine::DecoderProc reference, long overshoot);

// What a run up to MaxDecodedOutput made of a member: as DecodeMemoryMember
// gives it, and whether the bound ended it (its status then means nothing).
struct BoundedResult {
  zipengine::MemoryMemberResult Result;
  bool Ended = false;
};
BoundedResult DecodeBoundedMember(zipengine::Engine& engine, const zipengine::CentralHeader& header,
                                  const uint8_t* input, size_t size, zipengine::DecoderProc decoder,
                                  std::span<const uint8_t> localExtra = {});

// A decoder built on a kept library, which has no step-by-step twin, over
// such an input with the header's method and flags as given. Stops the
// process when it left a block allocated, gave more than one byte past the
// member's size, or ended with a status other than success, damaged data
// or no memory. The decoder may run on memberThreads threads
// (SetMemberThreads); the run is returned (empty for an input too short).
BoundedResult FuzzLibraryDecoder(const uint8_t* data, size_t size, zipengine::CentralHeader header,
                                 zipengine::DecoderProc decoder, unsigned memberThreads = 1);

}  // namespace fuzzsupport
