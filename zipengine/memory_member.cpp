#include "zipengine/memory_member.h"

#include "zipengine/alloc_block.h"
#include "zipengine/archive_status.h"
#include "zipengine/decoder_io.h"

namespace zipengine {

namespace {
// Gives the buffers back and leaves the member state as for an archive, also
// when a callback ends the program from inside the decoder.
struct MemoryMemberGuard {
  ~MemoryMemberGuard() {
    FreeBlock(Member.Window, OutWindowSize);
    FreeBlock(Member.InBuffer, InBufferSize);
    Member = MemberState{};
  }
};
}  // namespace

MemoryMemberResult DecodeMemoryMember(const CentralHeader& header, const uint8_t* data, size_t size,
                                      void (*decoder)()) {
  MemoryMemberResult result;
  MemoryMemberGuard guard;
  Member = MemberState{};
  Member.Header = header;
  Member.InLeft = static_cast<uint32_t>(size);
  Member.Input = MemberInput::Memory;
  Member.MemoryData = data;
  Member.Output = MemberOutput::Memory;
  Member.MemorySink = &result.Output;
  SetArchiveStatus(0);
  if (!AllocBlock(Member.Window, OutWindowSize) || !AllocBlock(Member.InBuffer, InBufferSize)) {
    result.Status = StatusNoMemory;
    return result;
  }
  decoder();
  if (Member.OutPos > 0 && ArchiveStatus() == 0) FlushOutput();
  result.Status = ArchiveStatus();
  result.Crc32 = ~Member.RunningCrc;
  return result;
}

}  // namespace zipengine
