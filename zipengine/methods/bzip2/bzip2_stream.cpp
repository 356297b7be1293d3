#include "methods/bzip2/bzip2_stream.h"

#include <algorithm>
#include <cstring>

namespace zipengine {

namespace {

// bzip2 counts its buffers in unsigned ints; a call takes at most this.
constexpr size_t MaxCall = size_t{1} << 30;

constexpr char Signature[] = "BZh";

// Parallel compressors write one stream per block of the file, one after
// another: a further stream's signature goes on, anything else after the end
// of a stream is not looked at. The signature's first bytes may be carried
// over from the buffer before.
bool SignatureFollows(const Bzip2State& s, const StreamBuffers& b) {
  if (s.CarriedCount + b.InLeft < 3) return false;
  for (unsigned k = 0; k < 3; ++k) {
    const uint8_t byte = k < s.CarriedCount ? s.Carried[k] : b.In[k - s.CarriedCount];
    if (byte != uint8_t(Signature[k])) return false;
  }
  return true;
}

// Gives libbz2 the carried bytes, the first of its stream's signature.
int TakeCarried(Bzip2State& s) {
  bz_stream& z = s.Stream;
  char none = 0;
  z.next_in = reinterpret_cast<char*>(s.Carried);
  z.avail_in = s.CarriedCount;
  z.next_out = &none;
  z.avail_out = 0;
  const int rc = BZ2_bzDecompress(&z);
  s.CarriedCount = z.avail_in;
  return s.CarriedCount == 0 ? rc : BZ_DATA_ERROR;
}

}  // namespace

StreamStep Bzip2Step(void* context, StreamBuffers& b) {
  Bzip2State& s = *static_cast<Bzip2State*>(context);
  for (;;) {
    if (!s.Open) {
      if (s.Streams > 0) {
        if (s.CarriedCount + b.InLeft < 3 && b.MoreInput) {
          // Seen whole only with the next buffer.
          while (b.InLeft > 0) {
            s.Carried[s.CarriedCount++] = *b.In++;
            --b.InLeft;
          }
          b.Unused = s.CarriedCount;
          return StreamStep::Going;
        }
        if (!SignatureFollows(s, b)) {
          b.Unused = s.CarriedCount;
          return StreamStep::Ended;
        }
      }
      s.Stream = bz_stream{};
      const int rc = BZ2_bzDecompressInit(&s.Stream, 0, 0);
      if (rc != BZ_OK) return rc == BZ_MEM_ERROR ? StreamStep::NoMemory : StreamStep::Damaged;
      s.Open = true;
      if (s.CarriedCount > 0) {
        b.Unused = 0;
        if (const int taken = TakeCarried(s); taken != BZ_OK)
          return taken == BZ_MEM_ERROR ? StreamStep::NoMemory : StreamStep::Damaged;
      }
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
