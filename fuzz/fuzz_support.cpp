#include "fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/dos.h"
#include "zipengine/alloc_block.h"
#include "zipengine/alloc_hooks.h"
#include "zipengine/engine.h"
#include "zipengine/memory_member.h"

namespace fuzzsupport {

namespace {
std::string Drive;

void RemoveDrive() {
  std::error_code ignored;
  std::filesystem::remove_all(Drive, ignored);
}
}  // namespace

const std::string& DriveDirectory() {
  return Drive;
}

void PrepareEngine() {
  if (Drive.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvane-fuzz-XXXXXX";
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
  zipengine::Engine engine;
  const zipengine::MemoryMemberResult result =
      zipengine::DecodeMemoryMember(engine, header, input.get(), compressed, decoder);
  if (zipengine::BlocksInUse() != 0) std::abort();  // a table was not given back
  const zipengine::MemoryMemberResult expected =
      zipengine::DecodeMemoryMember(engine, header, input.get(), compressed, reference);
  if (result.Output != expected.Output || result.Status != expected.Status) std::abort();
  if (overshoot >= 0) {
    // The size test comes before each symbol, so the output ends at most one
    // symbol beyond the size (a size of 2^31 or more counts as negative).
    const long limit = std::max(0L, long(int32_t(header.UncompressedSize))) + overshoot;
    if (long(result.Output.size()) > limit) std::abort();
  }
}

}  // namespace fuzzsupport
