#include "io/library_stream.h"

#include <algorithm>

#include "io/decoder_io.h"
#include "platform/dos.h"
#include "zipengine/archive_status.h"

namespace zipengine {

namespace {

// The first failure is the one kept: a read or write failure set while the
// library ran stays.
void Fail(MemberState& m, Status status) {
  if (ArchiveStatus(*m.Owner) == StatusOk) SetArchiveStatus(*m.Owner, status);
}

}  // namespace

void DecodeLibraryStream(MemberState& m, StreamStepProc step, void* state) {
  const uint64_t limit = uint64_t(m.Header.UncompressedSize) + 1;
  uint64_t produced = 0;
  StreamBuffers b;
  // However the loop ends, what the library left of InBuffer is not taken.
  struct HeldBackGuard {
    MemberState& Member;
    const StreamBuffers& Buffers;
    ~HeldBackGuard() { Member.HeldBack = uint32_t(Buffers.InLeft + Buffers.Unused); }
  } held{m, b};
  while (produced < limit) {
    if (b.InLeft == 0 && m.InLeft > 0) {
      Status result = StatusOk;
      const uint32_t got = ReadMemberInput(
          m, m.InBuffer, uint32_t(std::min<uint64_t>(m.InLeft, InBufferSize)), result);
      if (result != StatusOk || got == 0) {
        // A failed read, or the archive ends inside the member's data.
        Fail(m, result != StatusOk ? result : StatusOf(platform::DosCode::ReadPastEnd));
        m.EndOfInput = true;
        m.InLeft = 0;
        return;
      }
      m.InLeft -= got;
      b.In = m.InBuffer;
      b.InLeft = got;
    }
    b.MoreInput = m.InLeft > 0;
    const size_t room = size_t(std::min<uint64_t>(OutWindowSize - m.OutPos, limit - produced));
    const size_t inBefore = b.InLeft;
    b.Out = m.Window + m.OutPos;
    b.OutRoom = room;
    const StreamStep outcome = step(state, b);
    const uint32_t made = uint32_t(room - b.OutRoom);
    produced += made;
    m.OutPos = uint16_t(m.OutPos + made);
    m.OutCount += made;
    if (m.OutPos == OutWindowSize) FlushOutput(m);
    const Status status = ArchiveStatus(*m.Owner);
    if (status != StatusOk && status != StatusUserAbort) return;  // a write failed
    switch (outcome) {
      case StreamStep::Ended:
        return;
      case StreamStep::Damaged:
        Fail(m, StatusDamagedData);
        return;
      case StreamStep::NoMemory:
        Fail(m, StatusNoMemory);
        return;
      case StreamStep::Going:
        break;
    }
    // A call that neither took nor gave a byte, with room to give, is stuck:
    // with no input left (InBuffer is refilled whenever it is used up) the
    // data end before the stream does.
    if (made == 0 && b.InLeft == inBefore) {
      Fail(m, StatusDamagedData);
      return;
    }
  }
}

}  // namespace zipengine
