#include "methods/bzip2/bzip2_stream.h"

#include <algorithm>
#include <cstring>

namespace zipengine {

namespace {

// bzip2 counts its buffers in unsigned ints; a call takes at most this.
constexpr size_t MaxCall = size_t{1} << 30;

// Parallel compressors write one stream per block of the file, one after
// another: a further stream's signature goes on, anything else after the end
// of a stream is not looked at.
bool SignatureFollows(const StreamBuffers& b) {
  constexpr char Signature[] = "BZh";
  if (b.InLeft < 3 && !b.MoreInput) return false;
  return std::memcmp(b.In, Signature, std::min<size_t>(b.InLeft, 3)) == 0;
}

}  // namespace

StreamStep Bzip2Step(void* context, StreamBuffers& b) {
  Bzip2State& s = *static_cast<Bzip2State*>(context);
  for (;;) {
    if (!s.Open) {
      if (s.Streams > 0 && b.InLeft == 0)
        return b.MoreInput ? StreamStep::Going : StreamStep::Ended;
      if (s.Streams > 0 && !SignatureFollows(b)) return StreamStep::Ended;
      s.Stream = bz_stream{};
      const int rc = BZ2_bzDecompressInit(&s.Stream, 0, 0);
      if (rc != BZ_OK) return rc == BZ_MEM_ERROR ? StreamStep::NoMemory : StreamStep::Damaged;
      s.Open = true;
    }
    bz_stream& z = s.Stream;
    const unsigned inGiven = unsigned(std::min(b.InLeft, MaxCall));
    const unsigned outGiven = unsigned(std::min(b.OutRoom, MaxCall));
    z.next_in = const_cast<char*>(reinterpret_cast<const char*>(b.In));
    z.avail_in = inGiven;
    z.next_out = reinterpret_cast<char*>(b.Out);
    z.avail_out = outGiven;
    const int rc = BZ2_bzDecompress(&z);
    b.In += inGiven - z.avail_in;
    b.InLeft -= inGiven - z.avail_in;
    b.Out += outGiven - z.avail_out;
    b.OutRoom -= outGiven - z.avail_out;
    if (rc == BZ_OK) return StreamStep::Going;
    if (rc == BZ_MEM_ERROR) return StreamStep::NoMemory;
    if (rc != BZ_STREAM_END) return StreamStep::Damaged;
    BZ2_bzDecompressEnd(&z);
    s.Open = false;
    ++s.Streams;
    if (b.OutRoom == 0) return StreamStep::Going;
  }
}

}  // namespace zipengine
