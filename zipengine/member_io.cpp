// The slow paths of the decoder interface: refilling InBuffer and writing the
// output window out.
#include <algorithm>
#include <cstring>

#include "zipengine/archive.h"
#include "zipengine/callbacks.h"
#include "zipengine/crc32.h"
#include "zipengine/decoder_io.h"

namespace zipengine {

MemberState Member;

void RefillInput() {
  MemberState& m = Member;
  if (m.InLeft == 0) {
    m.EndOfInput = true;
    m.InPos = uint16_t(m.InCount + 1);
    return;  // BitByte keeps its value
  }
  const uint32_t want = std::min<uint32_t>(m.InLeft, InBufferSize);
  uint32_t got = 0;
  uint16_t result = 0;
  if (m.Input == MemberInput::Memory) {
    got = want;
    std::memcpy(m.InBuffer, m.MemoryData + m.MemoryPos, got);
    m.MemoryPos += got;
  } else {
    platform::BlockRead(ArchiveFile(), m.InBuffer, want, &got);
    result = platform::IoResult();
  }
  if (result == 0 && got == 0) {
    // The archive ends inside the member's data: the input ends here, with
    // the status a short read of a fixed-size record has.
    result = platform::DosReadPastEnd;
    m.InLeft = 0;
    m.InCount = 0;
    m.InPos = 1;
    m.EndOfInput = true;
    SetArchiveStatus(result);
    return;
  }
  m.InCount = uint16_t(got);
  SetArchiveStatus(result);
  if (result != 0) m.EndOfInput = true;  // once set, it stays set for the member
  m.InLeft -= m.InCount;
  m.BitByte = m.InBuffer[0];
  m.InPos = 2;
}

void FlushOutput() {
  MemberState& m = Member;
  UpdateCrc32(m.RunningCrc, m.Window, m.OutPos);
  uint16_t result = 0;
  switch (m.Output) {
    case MemberOutput::File:
      platform::BlockWrite(m.OutFile, m.Window, m.OutPos, nullptr);
      result = platform::IoResult();
      break;
    case MemberOutput::Discard:
      break;
    case MemberOutput::Memory:
      m.MemorySink->insert(m.MemorySink->end(), m.Window, m.Window + m.OutPos);
      break;
  }
  SetArchiveStatus(result);
  m.OutPos = 0;
  if (result != 0) {
    m.InLeft = 0;  // the decoder meets EndOfInput at its next refill and stops
    return;
  }
  const ProgressProc onProgress = Callbacks().OnProgress;
  if (onProgress != nullptr &&
      !onProgress(OutCount(), static_cast<int32_t>(m.Header.UncompressedSize)))
    SetArchiveStatus(StatusUserAbort);
}

}  // namespace zipengine
