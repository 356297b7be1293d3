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
  // After a stream, the first bytes of what follows when the input's buffer
  // ended before a further signature could be seen whole.
  uint8_t Carried[2] = {};
  unsigned CarriedCount = 0;
  Bzip2State() = default;
  Bzip2State(const Bzip2State&) = delete;
  Bzip2State& operator=(const Bzip2State&) = delete;
  ~Bzip2State() {
    if (Open) BZ2_bzDecompressEnd(&Stream);
  }
};

// A StreamStepProc over a Bzip2State: decodes the streams in b.In in turn.
// After the end of a stream a further stream's signature goes on, anything
// else is not looked at, wherever the input's buffers end.
StreamStep Bzip2Step(void* state, StreamBuffers& b);

}  // namespace zipengine
