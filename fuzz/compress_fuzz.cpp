// The compressors over arbitrary content: what each writes must decode to the
// content again through the engine's decoder and the step-by-step reference
// decoder of its method, with the CRC-32 and sizes it reported, and no table
// left allocated. The first byte chooses the method and its options, the
// second how many bytes the source hands out per read; the rest is the
// content, at most 4 KiB so that thousands of inputs run per second.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "crc32/crc32.h"
#include "extract/memory_member.h"
#include "fuzz_support.h"
#include "io/alloc_hooks.h"
#include "platform/dos_facade.h"
#include "zipengine/byte_streams.h"
#include "zipengine/compress.h"
#include "zipengine/reference_decoders.h"

namespace {

constexpr size_t LongestContent = 4096;

// A source that hands out at most Step bytes per read, the content at the end
// of a block of its own size.
struct ChoppedSource {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Pos = 0;
  uint32_t Step = 1;
};

uint32_t ReadChopped(void* context, uint8_t* buffer, uint32_t count, uint16_t& result) {
  auto& s = *static_cast<ChoppedSource*>(context);
  result = 0;
  size_t n = s.Size - s.Pos;
  if (n > count) n = count;
  if (n > s.Step) n = s.Step;
  for (size_t k = 0; k < n; ++k) buffer[k] = s.Data[s.Pos + k];
  s.Pos += n;
  return uint32_t(n);
}

uint16_t RewindChopped(void* context) {
  static_cast<ChoppedSource*>(context)->Pos = 0;
  return 0;
}

uint16_t Collect(void* context, const uint8_t* bytes, uint32_t count) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), count);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size - 2 > LongestContent) return 0;
  fuzzsupport::PrepareEngine();
  zipengine::CompressOptions options;
  options.Method = uint16_t(1 + data[0] % 6);
  options.Window = zipengine::ImplodeWindow((data[0] / 6) % 3);
  options.Literals = zipengine::LiteralTree((data[0] / 18) % 3);
  const auto content = fuzzsupport::GuardedCopy(data + 2, size - 2);
  ChoppedSource chopped{content.get(), size - 2, 0, data[1] < 128 ? 1u + data[1] : 65536u};
  std::string compressed;
  const zipengine::CompressResult r =
      zipengine::CompressMember(zipengine::ByteSource{ReadChopped, RewindChopped, &chopped},
                                zipengine::ByteSink{Collect, &compressed}, options);
  if (zipengine::BlocksInUse() != 0) std::abort();  // a table was not given back
  uint32_t crc = 0xFFFFFFFF;
  zipengine::UpdateCrc32(crc, content.get(), uint32_t(size - 2));
  if (r.Status != 0 || r.InputSize != size - 2 || r.OutputSize != compressed.size() ||
      r.Crc32 != ~crc)
    std::abort();
  zipengine::CentralHeader header;
  header.Method = options.Method;
  header.Flags = r.Flags;
  header.CompressedSize = uint32_t(compressed.size());
  header.UncompressedSize = uint32_t(size - 2);
  const zipengine::MethodDecoders both = zipengine::DecodersOfMethod(options.Method);
  const zipengine::DecoderProc decoders[2] = {both.Engine, both.Reference};
  const auto packed = fuzzsupport::GuardedCopy(reinterpret_cast<const uint8_t*>(compressed.data()),
                                               compressed.size());
  for (zipengine::DecoderProc decoder : decoders) {
    zipengine::Engine engine{platform::ProgramDos()};
    const zipengine::MemoryMemberResult d =
        zipengine::DecodeMemoryMember(engine, header, packed.get(), compressed.size(), decoder);
    if (d.Status != zipengine::StatusOk || d.Output.size() != size - 2 ||
        !std::equal(d.Output.begin(), d.Output.end(), content.get()))
      std::abort();
  }
  return 0;
}
