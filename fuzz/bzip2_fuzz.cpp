// The bzip2 (method 12) decoder over arbitrary data (after the 5-byte prefix
// of fuzz_support.h; the selector byte is not used): it must end on a status
// of its own, never past the member's size, and its blocks decoded on three
// threads must give what the plain decode gives, bytes and status.
#include <cstdlib>

#include "fuzz_support.h"
#include "methods/bzip2/bunzip2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zipengine::CentralHeader header;
  header.Method = 12;
  const fuzzsupport::BoundedResult plain =
      fuzzsupport::FuzzLibraryDecoder(data, size, header, zipengine::Bunzip2, 1);
  const fuzzsupport::BoundedResult blocks =
      fuzzsupport::FuzzLibraryDecoder(data, size, header, zipengine::Bunzip2, 3);
  if (plain.Ended != blocks.Ended || plain.Result.Output != blocks.Result.Output) std::abort();
  if (!plain.Ended && plain.Result.Status != blocks.Result.Status) std::abort();
  return 0;
}
