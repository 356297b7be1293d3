// Compressor of ZIP method 6 (imploded), as Explode reads it: literals and
// copies of earlier bytes within a 4K or 8K window, the copies' lengths, the
// upper bits of their distances and, where a literal tree is used, the
// literals coded with prefix codes whose bit lengths are stored at the head
// of the member.
//
// The code lengths come from the symbol counts of the member's own parse
// (Huffman's construction, limited to 16 bits, every symbol given a code as
// the format wants). A first, quick pass parses the member's beginning with
// plain costs and its counts give the first codes, and, with pieces from
// further in a larger member, the choice of window and literal tree where the
// options leave it open; the second parses it with the costs
// of those codes (a copy is taken where it costs fewer bits than its bytes,
// and put off by one byte where the next byte begins a longer one that
// pays), and its counts give the codes written; the third writes that same
// parse, from the tokens the second kept where they were few enough, else by
// reading the source again.
#pragma once

#include "io/encoder_io.h"
#include "zipengine/compress.h"

namespace zipengine {

// The result's Flags carry bit 1 for the 8K window and bit 2 for the
// literal tree.
CompressResult Implode(const ByteSource& source, const ByteSink& sink, ImplodeWindow window,
                       LiteralTree literals);

// Bit lengths (1 to 16) of the complete prefix code that the compressor
// builds for count symbols (64 or 256) with these frequencies, every symbol
// given a code; for the tests.
void PrefixCodeLengths(const uint32_t* frequencies, unsigned count, uint8_t* lengths);

}  // namespace zipengine
