// What a decoder sees of the member being extracted: a bit reader over its
// compressed data, a byte output through the 8193-byte output window, the
// member's central header and the status word of the engine it belongs to.
// Every operation takes the member's state, so members of different engines
// can be decoded side by side.
//
// The bit reader and the byte output run once per bit and per byte, so they
// are inline over the member state below; only a refill of InBuffer and a
// flush of the window leave this header.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "crypto/traditional_encryption.h"
#include "io/decoder_checks.h"
#include "platform/dos.h"
#include "zipengine/archive_status.h"
#include "zipengine/central_header.h"
#include "zipengine/options.h"
#include "zipengine/salvage.h"

namespace zipengine {

struct Engine;

inline constexpr uint16_t OutWindowSize = 8193;
inline constexpr uint16_t InBufferSize = 4096;

// Where the member's compressed bytes come from and its output goes to.
enum class MemberInput : uint8_t { Archive, Memory };
// Client: the engine's Output procedure takes the bytes.
enum class MemberOutput : uint8_t { File, Discard, Memory, Client };

// State of one member being extracted; fresh for each member.
struct MemberState {
  Engine* Owner = nullptr;            // its status word, OnProgress and archive file
  CentralHeader Header;               // copy of the member's central record
  uint8_t* InBuffer = nullptr;        // InBufferSize bytes while a member runs
  uint16_t InPos = InBufferSize + 1;  // 1-based index of the next byte to take
  uint16_t InCount = 0;               // bytes the last read put into InBuffer
  uint64_t InLeft = 0;                // compressed bytes not yet read
  bool EndOfInput = false;            // a byte was needed and none could be had
  uint8_t BitByte = 0;                // byte being taken apart, used bits shifted out
  uint8_t BitsLeft = 0;               // bits of BitByte not yet taken, 0 to 8
  uint8_t* Window = nullptr;          // OutWindowSize bytes while a member runs
  uint16_t OutPos = 0;                // window bytes not yet written out
  uint64_t OutCount = 0;              // bytes produced
  uint32_t RunningCrc = 0xFFFFFFFF;   // CRC-32 register over the output written
  platform::DosFile OutFile;          // the output file
  bool OutFileOpen = false;
  MemberInput Input = MemberInput::Archive;
  MemberOutput Output = MemberOutput::File;
  const uint8_t* MemoryData = nullptr;         // Input == Memory: the compressed bytes
  uint32_t MemoryPos = 0;                      // next of them to hand out
  std::vector<uint8_t>* MemorySink = nullptr;  // Output == Memory: collects the output
  bool Decrypting = false;                     // the input is decrypted as it is read
  EncryptionKeys Keys;                         // while Decrypting
  // Applied to each block of input as it is read (WinZip AES: the
  // authentication code takes the bytes in, then they are decrypted).
  void (*InputFilter)(void* context, uint8_t* bytes, uint32_t count) = nullptr;
  void* InputFilterContext = nullptr;
  // False for an AE-2 member, which keeps no CRC-32: its authentication code
  // stands for it.
  bool CrcChecked = true;
  // Method 99 (WinZip AES): the extra field block of the member's local
  // header, which names the method inside.
  std::vector<uint8_t> LocalExtra;
  // Input bytes a decoder handed to a library that the library holds or
  // left untaken (its bit buffer, the rest of InBuffer): not taken yet.
  uint32_t HeldBack = 0;
  uint64_t InputRead = 0;  // bytes ReadMemberInput gave, edits applied
  // Under salvage: the repair applied to the input as it is read from the
  // archive (each edit at its place in the bytes as stored), and how far the
  // bytes as stored were read.
  const std::vector<ByteEdit>* Edits = nullptr;
  size_t NextEdit = 0;
  uint64_t StoredRead = 0;
  // Under salvage, with edits: a decoder whose last match may run past the
  // member's size ends it there (the zeros read after a cut decode to
  // matches of their own), so that the CRC-32 of that much decides.
  bool EndAtSize = false;
};

// The bytes of the member's input a decoder has taken so far: those read
// from its input less those still waiting in InBuffer or held back by a
// library. After a decoder that stops at its stream's own end, where the
// member's data end; after one that met a fault, where it met it.
inline uint64_t InputTaken(const MemberState& m) {
  const uint64_t waiting = m.InPos <= m.InCount ? uint64_t(m.InCount) - (m.InPos - 1u) : 0;
  return m.InputRead - waiting - m.HeldBack;
}

// Refills InBuffer from the member's input and takes its first byte; sets
// EndOfInput when nothing is left or the read fails.
void RefillInput(MemberState& m);
// Reads up to count bytes of the member's input into buffer and returns how
// many; result gets the read's result code (0 for a short read).
uint32_t ReadMemberInput(MemberState& m, uint8_t* buffer, uint32_t count, Status& result);
// Writes count bytes to the member's output; returns the result code (101
// for a short write).
Status WriteMemberOutput(MemberState& m, const uint8_t* bytes, uint32_t count);
// Writes the pending window bytes out, updates the CRC and asks OnProgress.
void FlushOutput(MemberState& m);
// Appends count bytes as PutBytes does, written out in the same windows with
// the same OnProgress calls, but each window they fill whole is written
// straight from bytes: the window then does not hold them (for decoders that
// keep their own history). The bytes must not lie in the window.
void PutBytesPastWindow(MemberState& m, const uint8_t* bytes, uint32_t count);

// Puts the next compressed byte into BitByte.
inline void FetchByte(MemberState& m) {
  if (m.InPos <= m.InCount) {
    m.BitByte = m.InBuffer[m.InPos - 1];
    ++m.InPos;
    return;
  }
  RefillInput(m);
}

// The next n bits (0 to 16) of the compressed data, the first bit taken in
// bit 0. Bits are taken from each byte starting at its lowest bit; a byte is
// fetched only when one of its bits is needed.
inline uint16_t ReadBits(MemberState& m, unsigned n) {
  DECODER_CHECK(n <= 16 && m.BitsLeft <= 8);
  if (m.BitsLeft == 0) {
    FetchByte(m);
    m.BitsLeft = 8;
  }
  uint32_t result = 0;
  unsigned shift = 0;
  while (n > m.BitsLeft) {
    result |= uint32_t{m.BitByte} << shift;
    shift += m.BitsLeft;
    n -= m.BitsLeft;
    FetchByte(m);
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

// A decoder's fast path over the compressed bytes already in InBuffer. It
// takes bits exactly as the same calls of ReadBits would, but from a 64-bit
// buffer held in the decoder's registers instead of the member state. It never
// fetches beyond InBuffer, so it never refills it and never sets EndOfInput:
// a decoder begins it when EndOfInput is not set, uses it while it holds the
// bits of a whole step (TakeBufferedBits(n) only while Count >= n), and ends
// it before it calls ReadBits again, which puts the member state where those
// ReadBits calls would have left it.
struct BufferedBits {
  uint64_t Bits = 0;              // the next Count bits of the data, the first in bit 0
  unsigned Count = 0;             // 0 to 64
  const uint8_t* Next = nullptr;  // the first InBuffer byte not yet in Bits
  const uint8_t* End = nullptr;   // just past the bytes of InBuffer
};

// Tops Bits up from InBuffer to at least 57 bits, or to the end of InBuffer.
// With 8 bytes at hand they are taken in one load: the bytes beyond those
// counted land above Count, where they are the very bits the next refill
// puts there again (the bits above Count are never looked at).
inline void RefillBufferedBits(BufferedBits& b) {
  DECODER_CHECK(b.Count < 64 && b.Next <= b.End);
  if (std::endian::native == std::endian::little && b.End - b.Next >= 8) {
    uint64_t next;
    std::memcpy(&next, b.Next, 8);
    b.Bits |= next << b.Count;
    const unsigned bytes = (63 - b.Count) / 8;
    b.Next += bytes;
    b.Count += bytes * 8;
    return;
  }
  while (b.Count <= 56 && b.Next < b.End) {
    b.Bits |= uint64_t{*b.Next++} << b.Count;
    b.Count += 8;
  }
}

// RefillBufferedBits where at least 8 bytes of InBuffer are left, as the
// caller has made sure: one load, no test. Count ends at 56 to 63.
inline void RefillBufferedBitsFrom8(BufferedBits& b) {
  DECODER_CHECK(b.Count < 64 && b.End - b.Next >= 8);
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t next;
    std::memcpy(&next, b.Next, 8);
    b.Bits |= next << b.Count;
    b.Next += (63 - b.Count) / 8;
    b.Count |= 56;
  } else {
    RefillBufferedBits(b);
  }
}

inline void BeginBufferedBits(const MemberState& m, BufferedBits& b) {
  b.Bits = m.BitByte;  // its bits above BitsLeft are 0
  b.Count = m.BitsLeft;
  b.End = m.InBuffer + m.InCount;
  b.Next = m.InPos - 1u < m.InCount ? m.InBuffer + (m.InPos - 1u) : b.End;
  RefillBufferedBits(b);
}

inline uint32_t PeekBufferedBits(const BufferedBits& b, unsigned n) {
  DECODER_CHECK(n < 32 && n <= b.Count);  // the bits above Count are not the data's
  return uint32_t(b.Bits) & ((1u << n) - 1);
}

inline uint32_t TakeBufferedBits(BufferedBits& b, unsigned n) {
  const uint32_t value = PeekBufferedBits(b, n);
  b.Bits >>= n;
  b.Count -= n;
  return value;
}

// Takes n bits (0 to 63) whose value the caller has already looked at.
inline void DropBufferedBits(BufferedBits& b, unsigned n) {
  DECODER_CHECK(n <= b.Count);
  b.Bits >>= n;
  b.Count -= n;
}

// Of the bits not taken, the first Count % 8 are the rest of the byte being
// taken apart and the others whole bytes not yet fetched, which go back.
inline void EndBufferedBits(MemberState& m, const BufferedBits& b) {
  DECODER_CHECK(b.Count <= 64 && b.Next <= m.InBuffer + m.InCount &&
                b.Count / 8 <= size_t(b.Next - m.InBuffer));
  const uint8_t* next = b.Next - b.Count / 8;
  m.BitsLeft = uint8_t(b.Count % 8);
  m.BitByte = uint8_t(b.Bits & ((1u << m.BitsLeft) - 1));
  m.InPos = uint16_t(next - m.InBuffer + 1);
}

// True once ReadBits needed a byte and none could be had (the member's data
// are used up or a read failed); the values ReadBits returns from then on
// mean nothing.
inline bool EndOfInput(const MemberState& m) {
  return m.EndOfInput;
}

// Ends the member's decoding: its compressed data are not a valid stream of
// its method (StatusDamagedData, unless an earlier failure's status stands).
// The input counts as used up, so that every loop of the decoder ends. Out of
// line: the decoders' loops keep only the call on their rare path.
[[gnu::cold]] void MarkDamaged(MemberState& m);

// True when the member's stream is held to its method's rules (StrictStreams).
inline bool StrictStreamsFor(const MemberState& m) {
  return m.Owner != nullptr && OptionSet(*m.Owner, StrictStreams);
}

// Appends one byte to the member's output; a full window is written out.
inline void PutByte(MemberState& m, uint8_t b) {
  DECODER_CHECK(m.OutPos < OutWindowSize);
  m.Window[m.OutPos] = b;
  ++m.OutPos;
  ++m.OutCount;
  if (m.OutPos == OutWindowSize) FlushOutput(m);
}

// Appends count bytes as that many calls of PutByte would, the window being
// written out each time it fills, but a run at a time. The bytes must not lie
// in the window.
inline void PutBytes(MemberState& m, const uint8_t* bytes, uint32_t count) {
  DECODER_CHECK(std::less_equal<>()(bytes + count, m.Window) ||
                std::less_equal<>()(m.Window + OutWindowSize, bytes));
  while (count > 0) {
    const uint32_t room = uint32_t(OutWindowSize - m.OutPos);
    const uint32_t run = count < room ? count : room;
    uint8_t* to = m.Window + m.OutPos;
    m.OutPos = uint16_t(m.OutPos + run);
    m.OutCount += run;
    if (run <= 16) {
      // Short strings byte by byte: no call.
      for (const uint8_t* end = bytes + run; bytes != end;) *to++ = *bytes++;
    } else {
      std::memcpy(to, bytes, run);
      bytes += run;
    }
    count -= run;
    if (m.OutPos == OutWindowSize) FlushOutput(m);
  }
}

// Room at the end of the output for length bytes that fit the window without
// filling it: where they go, to be written in any order and then counted as
// output with CommitOutput(m, length). nullptr when the window has less room.
// The bytes written there replace the oldest bytes of the window at once, so
// a decoder commits exactly what it wrote.
inline uint8_t* OutputRoom(MemberState& m, uint32_t length) {
  return m.OutPos + length < OutWindowSize ? m.Window + m.OutPos : nullptr;
}

inline void CommitOutput(MemberState& m, uint32_t length) {
  DECODER_CHECK(m.OutPos + length < OutWindowSize);
  m.OutPos = uint16_t(m.OutPos + length);
  m.OutCount += length;
}

// Appends length bytes copied from back bytes back (1 to 8192), as that many
// calls of PutByte would with the byte OutWindow(m)[(OutCount(m) - back) %
// OutWindowSize] each, positions before the member's first byte giving 0. A
// copy longer than its distance repeats the bytes it has just produced. The
// bytes go a run at a time, each run ending where the window fills or where
// its source reaches the window's end.
inline void PutCopy(MemberState& m, uint32_t back, uint32_t length) {
  DECODER_CHECK(back >= 1 && back < OutWindowSize);
  if (back > m.OutCount) {
    const uint32_t zeros = back - m.OutCount < length ? uint32_t(back - m.OutCount) : length;
    for (uint32_t k = 0; k < zeros; ++k) PutByte(m, 0);
    length -= zeros;
  }
  while (length > 0) {
    const uint32_t to = m.OutPos;
    uint32_t run = OutWindowSize - to < length ? OutWindowSize - to : length;
    uint8_t* target = m.Window + to;
    if (to >= back) {
      // The source lies before the run: byte k of the run repeats byte k of the
      // source, which the run itself overwrites when back < run.
      const uint8_t* source = target - back;
      if (back >= run && run > 16) {
        std::memcpy(target, source, run);
      } else if (back == 1) {
        std::memset(target, *source, run);
      } else if (back >= 16) {
        uint32_t k = 0;
        for (; k + 16 <= run; k += 16) std::memcpy(target + k, source + k, 16);
        for (; k < run; ++k) target[k] = source[k];
      } else {
        for (uint32_t k = 0; k < run; ++k) target[k] = source[k];
      }
    } else {
      // The source starts behind the run, near the window's end, and the run
      // overwrites only source bytes already taken.
      const uint32_t from = to + OutWindowSize - back;
      if (OutWindowSize - from < run) run = OutWindowSize - from;
      DECODER_CHECK(from > to && from + run <= OutWindowSize);
      std::memmove(target, m.Window + from, run);
    }
    DECODER_CHECK(run > 0 && to + run <= OutWindowSize);
    m.OutPos = uint16_t(to + run);
    m.OutCount += run;
    length -= run;
    if (m.OutPos == OutWindowSize) FlushOutput(m);
  }
}

// Output byte q of the member stands at OutWindow(m)[q % OutWindowSize] until
// byte q + OutWindowSize replaces it.
inline const uint8_t* OutWindow(const MemberState& m) {
  return m.Window;
}
// Bytes produced for the member so far.
inline int32_t OutCount(const MemberState& m) {
  return static_cast<int32_t>(m.OutCount);
}
inline const CentralHeader& CurrentHeader(const MemberState& m) {
  return m.Header;
}
// The output size at which the reduce and implode decoders stop: the
// member's UncompressedSize, or 0 for a size of 2 GiB or more (negative as a
// signed count) unless the engine runs with WholeSizes.
inline uint64_t OutputSize(const MemberState& m) {
  const uint64_t size = m.Header.UncompressedSize;
  const bool whole = m.Owner != nullptr && OptionSet(*m.Owner, WholeSizes);
  return size >= 0x80000000u && !whole ? 0 : size;
}

}  // namespace zipengine
