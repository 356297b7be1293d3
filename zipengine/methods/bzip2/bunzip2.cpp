#include "methods/bzip2/bunzip2.h"

#include "io/decoder_io.h"
#include "methods/bzip2/block_decoders.h"
#include "methods/bzip2/bzip2_stream.h"
#include "zipengine/engine.h"

namespace zipengine {

void Bunzip2(MemberState& m) {
  const unsigned threads = m.Owner != nullptr ? m.Owner->MemberThreads : 1;
  if (threads > 1) {
    DecodeBzip2Blocks(m, threads);
    return;
  }
  Bzip2State state;
  DecodeLibraryStream(m, Bzip2Step, &state);
}

}  // namespace zipengine
