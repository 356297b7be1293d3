#include "fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "extract/memory_member.h"
#include "io/alloc_hooks.h"
#include "io/decoder_io.h"
#include "platform/dos_facade.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/engine.h"

namespace fuzzsupport {

namespace {
std::string Drive;

void RemoveDrive() {
  std::error_code ignored;
  std::filesystem::remove_all(Drive, ignored);
}

// One decoder's run, ended once its output has passed MaxDecodedOutput: the
// progress call keeps what was written out so far and unwinds the decoder,
// as a program ended from inside it does.
struct BoundedRun {
  zipengine::DecoderProc Decoder = nullptr;
  const zipengine::MemberState* Member = nullptr;
  bool Ended = false;  // the bound ended the run; Output holds what came before
  std::vector<uint8_t> Output;
};

struct OutputBoundReached {};

// A decoder proc takes no context: the run under way is this one.
BoundedRun* CurrentRun = nullptr;

void DecodeBounded(zipengine::MemberState& m) {
  CurrentRun->Member = &m;
  CurrentRun->Decoder(m);
}

bool WithinBound(void* context, int32_t done, int32_t) {
  if (done <= MaxDecodedOutput) return true;
  BoundedRun& run = *static_cast<BoundedRun*>(context);
  run.Ended = true;
  run.Output = *run.Member->MemorySink;
  throw OutputBoundReached{};
}

// Decodes as DecodeMemoryMember does, up to the bound.
zipengine::MemoryMemberResult Decode(zipengine::Engine& engine,
                                     const zipengine::CentralHeader& header, const uint8_t* input,
                                     size_t size, zipengine::DecoderProc decoder, bool& ended,
                                     std::span<const uint8_t> localExtra = {}) {
  BoundedRun run;
  run.Decoder = decoder;
  CurrentRun = &run;
  zipengine::SetOnProgress(engine, WithinBound, &run);
  zipengine::MemoryMemberResult result;
  try {
    result = zipengine::DecodeMemoryMember(engine, header, input, size, DecodeBounded, localExtra);
  } catch (const OutputBoundReached&) {
    result.Output = std::move(run.Output);
  }
  CurrentRun = nullptr;
  ended = run.Ended;
  return result;
}
}  // namespace

const std::string& DriveDirectory() {
  return Drive;
}

std::string WriteToDrive(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = Drive + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  return path;
}

void PrepareEngine() {
  if (Drive.empty()) {
    // Every archive input is written to a file: in memory where the host has
    // a memory file system, which makes each run a few times faster.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    if ((tmp == nullptr || *tmp == '\0') && access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    std::string pattern = base + "/corvane-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Drive = pattern;
    std::atexit(RemoveDrive);
    platform::DosConfig config;
    config.Drives = {{'C', Drive}};
    config.WorkingHostDir = Drive;
    platform::InitDos(config);
  }
  zipengine::InstallAllocPolicy();
}

std::unique_ptr<uint8_t[]> GuardedCopy(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  return copy;
}

void FuzzDecoder(const uint8_t* data, size_t size, zipengine::CentralHeader header,
                 zipengine::DecoderProc decoder, zipengine::DecoderProc reference, long overshoot) {
  if (size < DecoderPrefix) return;
  PrepareEngine();
  header.UncompressedSize = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 |
                            uint32_t(data[4]) << 24;
  const size_t compressed = size - DecoderPrefix;
  header.CompressedSize = uint32_t(compressed);
  const std::unique_ptr<uint8_t[]> input = GuardedCopy(data + DecoderPrefix, compressed);
  zipengine::Engine engine{platform::ProgramDos()};
  zipengine::SetExtractOptions(
      engine, (data[0] & 0x80) != 0 ? zipengine::StrictStreams : zipengine::NoOptions);
  bool ended = false;
  bool expectedEnded = false;
  const zipengine::MemoryMemberResult result =
      Decode(engine, header, input.get(), compressed, decoder, ended);
  if (zipengine::BlocksInUse() != 0) std::abort();  // a table was not given back
  const zipengine::MemoryMemberResult expected =
      Decode(engine, header, input.get(), compressed, reference, expectedEnded);
  if (result.Output != expected.Output || ended != expectedEnded) std::abort();
  if (ended) return;  // the status of a run cut short means nothing
  if (result.Status != expected.Status) std::abort();
  if (overshoot >= 0) {
    // The size test comes before each symbol, so the output ends at most one
    // symbol beyond the size (a size of 2^31 or more counts as negative).
    const long limit = std::max(0L, long(int32_t(header.UncompressedSize))) + overshoot;
    if (long(result.Output.size()) > limit) std::abort();
  }
}

BoundedResult DecodeBoundedMember(zipengine::Engine& engine, const zipengine::CentralHeader& header,
                                  const uint8_t* input, size_t size, zipengine::DecoderProc decoder,
                                  std::span<const uint8_t> localExtra) {
  BoundedResult bounded;
  bounded.Result = Decode(engine, header, input, size, decoder, bounded.Ended, localExtra);
  return bounded;
}

BoundedResult FuzzLibraryDecoder(const uint8_t* data, size_t size, zipengine::CentralHeader header,
                                 zipengine::DecoderProc decoder, unsigned memberThreads) {
  if (size < DecoderPrefix) return {};
  PrepareEngine();
  header.UncompressedSize = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 |
                            uint32_t(data[4]) << 24;
  const size_t compressed = size - DecoderPrefix;
  header.CompressedSize = uint32_t(compressed);
  const std::unique_ptr<uint8_t[]> input = GuardedCopy(data + DecoderPrefix, compressed);
  zipengine::Engine engine{platform::ProgramDos()};
  zipengine::SetMemberThreads(engine, memberThreads);
  BoundedResult run = DecodeBoundedMember(engine, header, input.get(), compressed, decoder);
  if (zipengine::BlocksInUse() != 0) std::abort();
  if (run.Result.Output.size() > uint64_t{header.UncompressedSize} + 1) std::abort();
  if (run.Ended) return run;
  const zipengine::Status status = run.Result.Status;
  if (status != zipengine::StatusOk && status != zipengine::StatusDamagedData &&
      status != zipengine::StatusNoMemory)
    std::abort();
  return run;
}

}  // namespace fuzzsupport
