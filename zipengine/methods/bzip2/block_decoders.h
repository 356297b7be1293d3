// A member's bzip2 blocks decoded side by side, still by libbz2. The blocks
// are found by their signatures; each goes to a thread as a stream of its
// own (block_streams.h), a bounded number at a time, and their output is
// given in order. A block that does not decode as found (a signature that
// was data, damage, a cut) hands the rest of the member from that block on
// to the plain decode, so that what comes out, and how it fails, is what
// libbz2 gives for the whole stream.
#pragma once

namespace zipengine {

struct MemberState;

// Decodes the member's bzip2 streams as Bunzip2 does, on threads threads
// (2 or more) owned by the call.
void DecodeBzip2Blocks(MemberState& member, unsigned threads);

}  // namespace zipengine
