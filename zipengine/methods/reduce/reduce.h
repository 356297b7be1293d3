// Compressor of ZIP methods 2 to 5 (reduced with compression factor 1 to 4),
// as Unreduce reads them: copies of earlier bytes within the factor's
// distance and length limits, escaped with the byte 144, and every byte of
// that stream coded through the follower set of the byte before it.
//
// The follower sets are built from the byte pairs of the member's own stream:
// a first pass parses the member's beginning and pieces further in with plain
// costs and counts their pairs; the
// second parses it again with the costs those sets give (a copy is taken only
// where it costs fewer bits than its bytes would), counting the pairs of that
// parse, from which the sets written at the head are built; the third makes
// the same parse and writes it, from the stream the second kept where it was
// short enough, else by reading the source a third time.
#pragma once

#include "io/encoder_io.h"

namespace zipengine {

// factor: 1 to 4 (methods 2 to 5).
CompressResult Reduce(const ByteSource& source, const ByteSink& sink, unsigned factor);

}  // namespace zipengine
