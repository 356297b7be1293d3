// The decoders of the compressed methods. Each takes the member described by
// CurrentHeader from its first compressed bit, reads through ReadBits and
// EndOfInput, writes through PutByte, and sets ArchiveStatus only to 8 when
// it cannot obtain its tables.
#pragma once

namespace zipengine {

void Unshrink();  // method 1
void Unreduce();  // methods 2 to 5
void Explode();   // method 6

}  // namespace zipengine
