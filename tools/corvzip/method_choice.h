// How --method best chooses a member's method without compressing every byte
// with every method. Imploding wins on most data, so a member is imploded
// whole, and the other methods are tried whole only where the implosion and
// a sample of the member say they may win:
//   - a member of up to TryEveryMethodUpTo bytes is compressed with every
//     method (there the methods' fixed costs decide);
//   - a member whose sample neither implodes nor reduces smaller is stored
//     without more ado (compressed or random data);
//   - a member that implodes to less than a RepetitiveShare of its size is
//     also shrunk and reduced with factor 1, whose longer strings and copies
//     win on long repeats;
//   - a member that implodes to more than a DenseShare of its size is also
//     reduced with factor 4 when its sample reduces smaller than it implodes
//     (reduce's follower sets win on dense data with few repeats).
// The smallest result is kept, stored when nothing is smaller than the
// member: never larger than storing it, nor, but for a member stored by its
// sample, than imploding it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zipengine/byte_streams.h"
#include "zipengine/compress.h"

namespace corvzip {

inline constexpr uint64_t TryEveryMethodUpTo = 8u << 10;

// One compression of the whole member.
struct Candidate {
  zipengine::CompressOptions Options;
  zipengine::CompressResult Result;
  std::string Data;  // the compressed bytes, when the compression keeps them
};

// What the choice sees of a member.
struct MemberBytes {
  uint64_t Size = 0;
  // A sample of the member as PlanSample lays it out.
  std::string Sample;
  // Compresses the whole member; false with the result's status on failure.
  std::function<bool(const zipengine::CompressOptions& options, Candidate& made)> CompressWhole;
};

// The sample ChooseMethod wants of a member of size bytes: PieceSize bytes
// from each of the offsets, in order (the whole member when it is small).
struct SamplePlan {
  uint64_t Offsets[4] = {};
  uint32_t Pieces = 0;
  uint32_t PieceSize = 0;
};
SamplePlan PlanSample(uint64_t size);

// A member held in memory (content must outlive the result): its sample,
// and whole compressions that keep their data.
MemberBytes MemberInMemory(const std::string& content);

// Chooses and makes the member's smallest form; false (with the failed
// compression's status in best.Result) when a compression fails.
bool ChooseMethod(const MemberBytes& member, zipengine::ImplodeWindow window,
                  zipengine::LiteralTree literals, Candidate& best);

}  // namespace corvzip
