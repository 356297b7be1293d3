// What a decoder sees of the member being extracted: a bit reader over its
// compressed data, a byte output through the 8193-byte output window, the
// member's central header and the status word.
//
// The bit reader and the byte output run once per bit and per byte, so they
// are inline over the member state below; only a refill of InBuffer and a
// flush of the window leave this header.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "zipengine/archive_status.h"
#include "zipengine/central_header.h"

namespace zipengine {

inline constexpr uint16_t OutWindowSize = 8193;
inline constexpr uint16_t InBufferSize = 4096;

// Where the member's compressed bytes come from and its output goes to.
enum class MemberInput : uint8_t { Archive, Memory };
enum class MemberOutput : uint8_t { File, Discard, Memory };

// State of the one member being extracted; reset at the start of each member.
struct MemberState {
  CentralHeader Header;               // copy of the member's central record
  uint8_t* InBuffer = nullptr;        // InBufferSize bytes while a member runs
  uint16_t InPos = InBufferSize + 1;  // 1-based index of the next byte to take
  uint16_t InCount = 0;               // bytes the last read put into InBuffer
  uint32_t InLeft = 0;                // compressed bytes not yet read
  bool EndOfInput = false;            // a byte was needed and none could be had
  uint8_t BitByte = 0;                // byte being taken apart, used bits shifted out
  uint8_t BitsLeft = 0;               // bits of BitByte not yet taken, 0 to 8
  uint8_t* Window = nullptr;          // OutWindowSize bytes while a member runs
  uint16_t OutPos = 0;                // window bytes not yet written out
  uint32_t OutCount = 0;              // bytes produced (kept unsigned: wraps, never overflows)
  uint32_t RunningCrc = 0xFFFFFFFF;   // CRC-32 register over the output written
  platform::DosFile OutFile;          // the output file
  bool OutFileOpen = false;
  MemberInput Input = MemberInput::Archive;
  MemberOutput Output = MemberOutput::File;
  const uint8_t* MemoryData = nullptr;         // Input == Memory: the compressed bytes
  uint32_t MemoryPos = 0;                      // next of them to hand out
  std::vector<uint8_t>* MemorySink = nullptr;  // Output == Memory: collects the output
};

extern MemberState Member;

// Refills InBuffer from the member's input and takes its first byte; sets
// EndOfInput when nothing is left or the read fails.
void RefillInput();
// Reads up to count bytes of the member's input into buffer and returns how
// many; result gets the read's result code (0 for a short read).
uint32_t ReadMemberInput(uint8_t* buffer, uint32_t count, uint16_t& result);
// Writes count bytes to the member's output; returns the result code (101
// for a short write).
uint16_t WriteMemberOutput(const uint8_t* bytes, uint32_t count);
// Writes the pending window bytes out, updates the CRC and asks OnProgress.
void FlushOutput();

// Puts the next compressed byte into BitByte.
inline void FetchByte() {
  MemberState& m = Member;
  if (m.InPos <= m.InCount) {
    m.BitByte = m.InBuffer[m.InPos - 1];
    ++m.InPos;
    return;
  }
  RefillInput();
}

// The next n bits (0 to 16) of the compressed data, the first bit taken in
// bit 0. Bits are taken from each byte starting at its lowest bit; a byte is
// fetched only when one of its bits is needed.
inline uint16_t ReadBits(unsigned n) {
  MemberState& m = Member;
  if (m.BitsLeft == 0) {
    FetchByte();
    m.BitsLeft = 8;
  }
  uint32_t result = 0;
  unsigned shift = 0;
  while (n > m.BitsLeft) {
    result |= uint32_t{m.BitByte} << shift;
    shift += m.BitsLeft;
    n -= m.BitsLeft;
    FetchByte();
    m.BitsLeft = 8;
  }
  if (n == m.BitsLeft) {
    result |= uint32_t{m.BitByte} << shift;
    m.BitByte = 0;
    m.BitsLeft = 0;
  } else {
    result |= uint32_t(m.BitByte & ((1u << n) - 1)) << shift;
    m.BitByte = uint8_t(m.BitByte >> n);
    m.BitsLeft = uint8_t(m.BitsLeft - n);
  }
  return uint16_t(result);
}

// The next count bits (0 to 16) as ReadBits(count) would return them, without
// taking them, when the reader already holds them in memory (its current byte
// and the rest of InBuffer); false when it holds fewer. A decoder that peeks
// takes the bits afterwards with ReadBits, which then fetches no byte from
// the archive, so the stream is read exactly as by ReadBits alone.
inline bool PeekBits(unsigned count, uint32_t& bits) {
  const MemberState& m = Member;
  uint32_t value = m.BitByte;
  unsigned have = m.BitsLeft;
  unsigned next = m.InPos - 1u;  // InPos is 1-based
  while (have < count) {
    if (next >= m.InCount) return false;
    value |= uint32_t{m.InBuffer[next++]} << have;
    have += 8;
  }
  bits = value & ((1u << count) - 1);
  return true;
}

// True once ReadBits needed a byte and none could be had (the member's data
// are used up or a read failed); the values ReadBits returns from then on
// mean nothing.
inline bool EndOfInput() {
  return Member.EndOfInput;
}

// Appends one byte to the member's output; a full window is written out.
inline void PutByte(uint8_t b) {
  MemberState& m = Member;
  m.Window[m.OutPos] = b;
  ++m.OutPos;
  ++m.OutCount;
  if (m.OutPos == OutWindowSize) FlushOutput();
}

// Appends count bytes as that many calls of PutByte would, the window being
// written out each time it fills, but a run at a time. The bytes must not lie
// in the window.
inline void PutBytes(const uint8_t* bytes, uint32_t count) {
  MemberState& m = Member;
  while (count > 0) {
    const uint32_t room = uint32_t(OutWindowSize - m.OutPos);
    const uint32_t run = count < room ? count : room;
    std::memcpy(m.Window + m.OutPos, bytes, run);
    m.OutPos = uint16_t(m.OutPos + run);
    m.OutCount += run;
    bytes += run;
    count -= run;
    if (m.OutPos == OutWindowSize) FlushOutput();
  }
}

// Output byte q of the member stands at OutWindow()[q % OutWindowSize] until
// byte q + OutWindowSize replaces it.
inline const uint8_t* OutWindow() {
  return Member.Window;
}
// Bytes produced for the member so far.
inline int32_t OutCount() {
  return static_cast<int32_t>(Member.OutCount);
}
inline const CentralHeader& CurrentHeader() {
  return Member.Header;
}

}  // namespace zipengine
