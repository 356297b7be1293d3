// One call of libbz2 over a member's bzip2 streams, one after another: the
// plain decode, on the caller's thread, that the block decoders fall back to.
#pragma once

#include <bzlib.h>

#include "io/library_stream.h"

namespace zipengine {

// Ended however the decoder is left, also when a client ends the program from
// inside a progress call.
struct Bzip2State {
  bz_stream Stream{};
  bool Open = false;     // Stream is initialised
  unsigned Streams = 0;  // streams decoded to their end
  Bzip2State() = default;
  Bzip2State(const Bzip2State&) = delete;
  Bzip2State& operator=(const Bzip2State&) = delete;
  ~Bzip2State() {
    if (Open) BZ2_bzDecompressEnd(&Stream);
  }
};

// A StreamStepProc over a Bzip2State: decodes the streams in b.In in turn.
// After the end of a stream a further stream's signature goes on, anything
// else is not looked at.
StreamStep Bzip2Step(void* state, StreamBuffers& b);

}  // namespace zipengine
