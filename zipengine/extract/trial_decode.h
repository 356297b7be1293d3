// A member decoded to judge a reading of it, not to keep it: its output goes
// nowhere, and what comes back is what the salvage weighs a reading by (the
// CRC-32 and length of the output, where the data ended, where the decoder
// first failed). The engine's status, its archive's position and its
// progress callback are as they were afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/output_profile.h"
#include "zipengine/archive_status.h"
#include "zipengine/central_header.h"
#include "zipengine/salvage.h"

namespace zipengine {

struct Engine;

// The size a trial takes for a member whose uncompressed size is not known:
// the decoder stops at its stream's end instead.
inline constexpr uint64_t UnknownSize = uint64_t{1} << 62;

struct TrialOutcome {
  zipengine::Status Status = StatusOk;  // the engine's status when the decoder stopped
  uint64_t Produced = 0;                // bytes of output
  uint32_t Crc32 = 0;                   // of the output
  uint64_t Taken = 0;                   // bytes of input the decoder took
  // True when the decoder stopped on its own (the stream's end, or the
  // output reached the size it was given) before the input ran out.
  bool EndedEarly = false;
};

// True when the method's decoder finds the end of the member's data by
// itself, given the uncompressed size or not (knownSize).
bool StreamEndsItself(uint16_t method, uint16_t flags, bool knownSize);

// Decodes the member header describes (its method, flags and uncompressed
// size; CompressedSize is not used) from dataStart in the engine's archive,
// at most available bytes of it, read with edits applied when there are
// any. Returns nullopt-like Status StatusUnknownMethod when the engine has
// no decoder for the method.
TrialOutcome TrialDecodeArchive(Engine& engine, const CentralHeader& header, uint64_t dataStart,
                                uint64_t available, const std::vector<ByteEdit>* edits = nullptr);
// The same over size bytes in memory.
TrialOutcome TrialDecodeMemory(Engine& engine, const CentralHeader& header, const uint8_t* data,
                               uint64_t size);

// The same, its output measured into profile along the way.
TrialOutcome TrialProfileMemory(Engine& engine, const CentralHeader& header, const uint8_t* data,
                                uint64_t size, OutputProfile& profile);

}  // namespace zipengine
