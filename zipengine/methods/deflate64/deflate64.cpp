// The Deflate64 decoder. Codes are decoded through tables: a root table
// indexed by the next 10 bits (8 for distances) and, for longer codes, a
// subtable per root slot. Whole steps (a literal, or a length and a distance
// with their extra bits) are taken from a 64-bit bit buffer over the input
// buffer, which is topped up in place so that only the last bytes of the
// member's data go through the engine's bit reader, one bit of a code at a
// time. The output is decoded into a buffer of its own that holds the last
// 64 KiB beside the new bytes, and goes to the engine's window a large run at
// a time.
#include "methods/deflate64/deflate64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "io/decoder_io.h"
#include "io/history_window.h"
#include "zipengine/archive_status.h"
#include "zipengine/deflate64.h"

namespace zipengine {

void ReportDamaged(MemberState& m) {
  if (ArchiveStatus(*m.Owner) != StatusOk) return;
  if (m.OutPos > 0) FlushOutput(m);
  if (ArchiveStatus(*m.Owner) == StatusOk) SetArchiveStatus(*m.Owner, StatusDamagedData);
}

namespace {

constexpr uint32_t HistorySize = 65536;  // the farthest a distance reaches
// The output buffer: the history kept at each slide and room for new bytes,
// which go out when it fills. A match is copied 16 bytes at a time and may
// write up to CopySlack bytes beyond its end.
constexpr uint32_t OutputBufferSize = 3 * HistorySize;
constexpr uint32_t CopySlack = 32;

constexpr unsigned LongestCode = 15;
constexpr unsigned LiteralRootBits = 10;
constexpr unsigned DistanceRootBits = 8;
constexpr unsigned CodeLengthRootBits = 7;  // code-length codes are at most 7 bits
constexpr unsigned LiteralSymbols = 288;    // the fixed code's 288; a stream's at most 286
constexpr unsigned MostLiteralCodes = 286;
constexpr unsigned DistanceSymbols = 32;
constexpr unsigned CodeLengthSymbols = 19;
constexpr unsigned EndOfBlock = 256;

// The most bits one step takes: a length code and its 16 extra bits, a
// distance code and its 14.
constexpr unsigned LongestStep = LongestCode + 16 + LongestCode + 14;
constexpr unsigned LongestLengthStep = LongestCode + 16;
constexpr unsigned LongestDistanceStep = LongestCode + 14;

// A table slot, one 32-bit word:
//   bits 0-4    the bits the code takes; 31 in a subtable link, no code's length
//   bits 5-9    the extra bits after the code; in a link, its subtable's index bits
//   bits 10-13  the kind
//   bits 16-31  a literal's byte or a code-length symbol, a match's base length
//               or distance, a link's first slot
// A slot of no kind is a fault: a bit sequence no code begins with (taking
// the longest code's bits, when it is known no code matches them), or one of
// the fixed code's symbols 286 and 287, which stand for nothing.
constexpr uint32_t KindLiteral = 1u << 10;
constexpr uint32_t KindMatch = 1u << 11;
constexpr uint32_t KindEnd = 1u << 12;
constexpr uint32_t KindLink = 1u << 13;
constexpr uint32_t LinkBits = 31;

constexpr unsigned CodeBits(uint32_t slot) {
  return slot & 31;
}
constexpr unsigned ExtraBits(uint32_t slot) {
  return (slot >> 5) & 31;
}
constexpr uint32_t SlotValue(uint32_t slot) {
  return slot >> 16;
}
constexpr uint32_t MatchSlot(uint32_t base, unsigned extra) {
  return KindMatch | base << 16 | extra << 5;
}

// What each symbol means, its code's length left out.
constexpr std::array<uint32_t, LiteralSymbols> LiteralMeanings = [] {
  constexpr uint16_t Base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
  constexpr uint8_t Extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
  std::array<uint32_t, LiteralSymbols> meanings{};
  for (uint32_t s = 0; s < 256; ++s) meanings[s] = KindLiteral | s << 16;
  meanings[EndOfBlock] = KindEnd;
  for (unsigned s = 257; s <= 285; ++s) meanings[s] = MatchSlot(Base[s - 257], Extra[s - 257]);
  return meanings;  // 286 and 287: no kind
}();

constexpr std::array<uint32_t, DistanceSymbols> DistanceMeanings = [] {
  constexpr uint16_t Base[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                               49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                               2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
  std::array<uint32_t, DistanceSymbols> meanings{};
  for (unsigned s = 0; s < DistanceSymbols; ++s)
    meanings[s] = MatchSlot(Base[s], s < 4 ? 0 : (s - 2) / 2);
  return meanings;
}();

constexpr std::array<uint32_t, CodeLengthSymbols> CodeLengthMeanings = [] {
  std::array<uint32_t, CodeLengthSymbols> meanings{};
  for (uint32_t s = 0; s < CodeLengthSymbols; ++s) meanings[s] = KindLiteral | s << 16;
  return meanings;
}();

// The order in which a dynamic block gives the code-length code's lengths.
constexpr uint8_t CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// Every symbol whose code is longer than the root can open a subtable, of at
// most 2^(15 - root) slots.
constexpr uint32_t TableSize(unsigned symbols, unsigned rootBits) {
  return (1u << rootBits) + symbols * (1u << (LongestCode - rootBits));
}

// The output: Bytes[0, Pos) are the latest output bytes, Bytes[Sent, Pos)
// those not yet handed to the window. Before counts the bytes that came
// before Bytes[0], Limit the bytes the member may produce.
struct OutputBuffer {
  uint8_t Bytes[OutputBufferSize + CopySlack];
  uint32_t Pos = 0;
  uint32_t Sent = 0;
  uint64_t Before = 0;
  uint64_t Limit = 0;
  // Pos reaches PosLimit when the output reaches Limit, PosEnd (the lesser of
  // PosLimit and the buffer's end) when either comes.
  uint32_t PosLimit = 0;
  uint32_t PosEnd = 0;
};

struct Deflate64State {
  OutputBuffer Out;
  uint32_t Literals[TableSize(LiteralSymbols, LiteralRootBits)];
  uint32_t Distances[TableSize(DistanceSymbols, DistanceRootBits)];
  uint32_t CodeLengths[1u << CodeLengthRootBits];
  bool FixedTables = false;  // Literals and Distances hold the fixed codes
  bool InputShort = false;   // a read gave no bytes though the data go on
};

// How a step, a block or the stream came to an end.
enum class Outcome : uint8_t {
  Next,        // the step is done; more follow
  BlockEnd,    // the block's end-of-block code (or a stored block's last byte)
  StreamEnd,   // the end of the last block
  OutputFull,  // the output reached its limit
  DataEnd,     // the data end before the stream does
  Failed,      // a read or write failed (the status says which)
  Damaged,
};

void SetBounds(OutputBuffer& out) {
  const uint64_t room = out.Limit - out.Before;
  out.PosLimit = uint32_t(std::min<uint64_t>(room, UINT32_MAX));
  out.PosEnd = std::min(out.PosLimit, OutputBufferSize);
}

void Emit(MemberState& m, OutputBuffer& out) {
  PutBytes(m, out.Bytes + out.Sent, out.Pos - out.Sent);
  out.Sent = out.Pos;
}

// A read or write failed: the output is spoilt, nothing more is decoded.
bool Failed(const MemberState& m) {
  const Status status = ArchiveStatus(*m.Owner);
  return status != StatusOk && status != StatusUserAbort;
}

// Called when Pos has reached PosEnd: sends the output out and keeps the last
// 64 KiB at the buffer's start, unless the output is at its limit (false).
bool MakeRoom(MemberState& m, OutputBuffer& out) {
  if (out.Pos >= out.PosLimit) return false;
  Emit(m, out);
  const uint32_t keep = std::min(out.Pos, HistorySize);
  std::memmove(out.Bytes, out.Bytes + out.Pos - keep, keep);
  out.Before += out.Pos - keep;
  out.Pos = out.Sent = keep;
  SetBounds(out);
  return true;
}

constexpr std::array<uint8_t, 256> ReversedBytes = [] {
  std::array<uint8_t, 256> reversed{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned k = 0; k < 8; ++k)
      if (b & (1u << k)) reversed[b] = uint8_t(reversed[b] | 0x80u >> k);
  return reversed;
}();

// The low bits (1 to 15) of code in the opposite order.
uint32_t ReverseBits(uint32_t code, unsigned bits) {
  const uint32_t reversed16 = uint32_t{ReversedBytes[code & 0xFF]} << 8 | ReversedBytes[code >> 8];
  return reversed16 >> (16 - bits);
}

// Fills table with the canonical code of the count lengths given, meanings
// giving each symbol's slot. False when the lengths over-subscribe the code
// space, or leave part of it unused other than with a single code of one bit
// or no code at all (whose unused sequences are faults when met).
bool BuildTable(const uint8_t* lengths, unsigned count, const uint32_t* meanings, unsigned rootBits,
                uint32_t* table, [[maybe_unused]] uint32_t tableSize) {
  unsigned counts[LongestCode + 1] = {};
  for (unsigned s = 0; s < count; ++s) ++counts[lengths[s]];
  counts[0] = 0;
  int left = 1;  // unused codes of the current length
  unsigned codes = 0;
  unsigned longest = 0;
  for (unsigned bits = 1; bits <= LongestCode; ++bits) {
    left = 2 * left - int(counts[bits]);
    if (left < 0) return false;
    codes += counts[bits];
    if (counts[bits] != 0) longest = bits;
  }
  if (left > 0 && codes != 0 && !(codes == 1 && counts[1] == 1)) return false;

  uint32_t nextCode[LongestCode + 1] = {};
  for (unsigned bits = 1, code = 0; bits <= LongestCode; ++bits) {
    code = (code + counts[bits - 1]) << 1;
    nextCode[bits] = code;
  }
  // Codes are sent first bit first from their top bit, so a table is indexed
  // by the code reversed.
  uint16_t reversed[LiteralSymbols];
  const uint32_t rootSize = 1u << rootBits;
  const uint32_t rootMask = rootSize - 1;
  uint8_t deepest[1u << LiteralRootBits];  // the longest code under each root slot
  if (longest > rootBits) std::fill_n(deepest, rootSize, 0);
  for (unsigned s = 0; s < count; ++s) {
    const unsigned bits = lengths[s];
    if (bits == 0) continue;
    reversed[s] = uint16_t(ReverseBits(nextCode[bits]++, bits));
    if (bits > rootBits) {
      uint8_t& d = deepest[reversed[s] & rootMask];
      d = std::max(d, uint8_t(bits));
    }
  }
  const uint32_t noCode = longest;
  std::fill_n(table, rootSize, noCode);
  if (longest > rootBits) {
    uint32_t used = rootSize;
    for (uint32_t slot = 0; slot < rootSize; ++slot) {
      if (deepest[slot] == 0) continue;
      const unsigned subBits = deepest[slot] - rootBits;
      table[slot] = KindLink | used << 16 | subBits << 5 | LinkBits;
      DECODER_CHECK(used + (1u << subBits) <= tableSize);
      std::fill_n(table + used, 1u << subBits, noCode);
      used += 1u << subBits;
    }
  }
  for (unsigned s = 0; s < count; ++s) {
    const unsigned bits = lengths[s];
    if (bits == 0) continue;
    const uint32_t slot = meanings[s] | bits;
    if (bits <= rootBits) {
      for (uint32_t i = reversed[s]; i < rootSize; i += 1u << bits) table[i] = slot;
      continue;
    }
    const uint32_t link = table[reversed[s] & rootMask];
    uint32_t* sub = table + SlotValue(link);
    const unsigned subBits = ExtraBits(link);
    for (uint32_t i = reversed[s] >> rootBits; i < (1u << subBits); i += 1u << (bits - rootBits))
      sub[i] = slot;
  }
  return true;
}

void BuildFixedTables(Deflate64State& s) {
  uint8_t lengths[LiteralSymbols];
  std::fill(lengths, lengths + 144, 8);
  std::fill(lengths + 144, lengths + 256, 9);
  std::fill(lengths + 256, lengths + 280, 7);
  std::fill(lengths + 280, lengths + LiteralSymbols, 8);
  BuildTable(lengths, LiteralSymbols, LiteralMeanings.data(), LiteralRootBits, s.Literals,
             std::size(s.Literals));
  std::fill_n(lengths, DistanceSymbols, 5);
  BuildTable(lengths, DistanceSymbols, DistanceMeanings.data(), DistanceRootBits, s.Distances,
             std::size(s.Distances));
  s.FixedTables = true;
}

// A match longer than the room left: copied a run at a time, the buffer made
// room for between runs, up to the output's limit.
[[gnu::noinline]] void CopyLongMatch(MemberState& m, OutputBuffer& out, uint32_t distance,
                                     uint32_t length) {
  while (length > 0) {
    if (out.Pos >= out.PosEnd && !MakeRoom(m, out)) return;
    const uint32_t run = std::min(length, out.PosEnd - out.Pos);
    CopyBack(out.Bytes + out.Pos, distance, run);
    out.Pos += run;
    length -= run;
  }
}

// The bits of a step taken from the bytes already in the input buffer; the
// caller has made sure they hold the whole step.
struct BufferBits {
  BufferedBits Buffer;
  [[gnu::always_inline]] uint32_t Symbol(const uint32_t* table, unsigned rootBits) {
    uint32_t slot = table[Buffer.Bits & ((1u << rootBits) - 1)];
    if (slot & KindLink)
      slot = table[SlotValue(slot) + ((Buffer.Bits >> rootBits) & ((1u << ExtraBits(slot)) - 1))];
    Buffer.Bits >>= CodeBits(slot);
    Buffer.Count -= CodeBits(slot);
    return slot;
  }
  [[gnu::always_inline]] uint32_t Take(unsigned n) { return TakeBufferedBits(Buffer, n); }
  [[gnu::always_inline]] void BeforeDistance() {
    if (Buffer.Count < LongestDistanceStep) RefillBufferedBits(Buffer);
  }
  static constexpr bool RanOut() { return false; }
  // The bits at hand, in Bits and in the input buffer.
  size_t Available() const { return Buffer.Count + 8 * size_t(Buffer.End - Buffer.Next); }
};

// The bits of a step read by the engine's bit reader, a code one bit at a
// time, so that a step that runs past the end of the data ends there.
struct ReaderBits {
  MemberState& Member;
  // The slot of the first code the bits read match; a slot of no kind when
  // the data ran out first.
  uint32_t Symbol(const uint32_t* table, unsigned rootBits) {
    uint32_t sequence = 0;
    for (unsigned n = 0; n <= LongestCode; ++n) {
      uint32_t slot = table[sequence & ((1u << rootBits) - 1)];
      if ((slot & KindLink) && n > rootBits) slot = table[SlotValue(slot) + (sequence >> rootBits)];
      if (CodeBits(slot) == n) return slot;
      sequence |= uint32_t{ReadBits(Member, 1)} << n;
      if (EndOfInput(Member)) break;
    }
    return 0;
  }
  uint32_t Take(unsigned n) { return n == 0 ? 0 : ReadBits(Member, n); }
  void BeforeDistance() {}
  bool RanOut() const { return EndOfInput(Member); }
};

// One literal, match or end of block; the output has room for a literal.
template <typename Bits>
[[gnu::always_inline]] inline Outcome DecodeStep(MemberState& m, Deflate64State& s, Bits& bits) {
  OutputBuffer& out = s.Out;
  const uint32_t slot = bits.Symbol(s.Literals, LiteralRootBits);
  if (bits.RanOut()) return Outcome::DataEnd;
  if (slot & KindLiteral) {
    out.Bytes[out.Pos++] = uint8_t(SlotValue(slot));
    return Outcome::Next;
  }
  if (!(slot & KindMatch)) return (slot & KindEnd) ? Outcome::BlockEnd : Outcome::Damaged;
  const uint32_t length = SlotValue(slot) + bits.Take(ExtraBits(slot));
  if (bits.RanOut()) return Outcome::DataEnd;
  bits.BeforeDistance();
  const uint32_t distanceSlot = bits.Symbol(s.Distances, DistanceRootBits);
  if (bits.RanOut()) return Outcome::DataEnd;
  if (!(distanceSlot & KindMatch)) return Outcome::Damaged;
  const uint32_t distance = SlotValue(distanceSlot) + bits.Take(ExtraBits(distanceSlot));
  if (bits.RanOut()) return Outcome::DataEnd;
  // Pos is all the output there is until the first slide, and at least
  // 64 KiB after it.
  if (distance > out.Pos) return Outcome::Damaged;
  if (length <= out.PosEnd - out.Pos) {
    CopyBack(out.Bytes + out.Pos, distance, length);
    out.Pos += length;
  } else {
    CopyLongMatch(m, out, distance, length);
  }
  return Outcome::Next;
}

uint32_t UnreadBytes(const MemberState& m) {
  const uint32_t next = m.InPos - 1u;
  return next < m.InCount ? m.InCount - next : 0;
}

// Moves the unread bytes of the input buffer to its front and fills the rest
// from the member's data. False when the read failed (the status says so).
bool TopUpInput(MemberState& m, Deflate64State& s) {
  const uint32_t unread = UnreadBytes(m);
  std::memmove(m.InBuffer, m.InBuffer + m.InCount - unread, unread);
  Status result = StatusOk;
  const uint32_t got = ReadMemberInput(m, m.InBuffer + unread,
                                       std::min<uint32_t>(m.InLeft, InBufferSize - unread), result);
  m.InCount = uint16_t(unread + got);
  m.InPos = 1;
  m.InLeft -= got;
  if (result != StatusOk) {
    // As RefillInput has it: the input ends for good.
    SetArchiveStatus(*m.Owner, result);
    m.InLeft = 0;
    m.EndOfInput = true;
    return false;
  }
  // The archive ends inside the member's data: the bit reader meets that
  // end when it needs the bytes, and reports it.
  if (got == 0) s.InputShort = true;
  return true;
}

// The codes of a compressed block, from the tables in s, to its end.
Outcome DecodeCodes(MemberState& m, Deflate64State& s) {
  OutputBuffer& out = s.Out;
  for (;;) {
    if (out.Pos >= out.PosEnd && !MakeRoom(m, out)) return Outcome::OutputFull;
    if (Failed(m)) return Outcome::Failed;
    if (m.InLeft > 0 && !s.InputShort && UnreadBytes(m) < 16 && !TopUpInput(m, s))
      return Outcome::Failed;
    BufferBits fast;
    BeginBufferedBits(m, fast.Buffer);
    while (out.Pos < out.PosEnd && fast.Available() >= LongestStep) {
      if (fast.Buffer.Count < LongestLengthStep) RefillBufferedBits(fast.Buffer);
      const Outcome outcome = DecodeStep(m, s, fast);
      if (outcome != Outcome::Next) {
        EndBufferedBits(m, fast.Buffer);
        return outcome;
      }
    }
    EndBufferedBits(m, fast.Buffer);
    if (out.Pos >= out.PosEnd || (m.InLeft > 0 && !s.InputShort)) continue;
    // The last bits of the data.
    ReaderBits slow{m};
    const Outcome outcome = DecodeStep(m, s, slow);
    if (outcome != Outcome::Next) return outcome;
  }
}

// A stored block: from the next byte boundary, its length, the length's
// complement and that many bytes.
Outcome CopyStoredBlock(MemberState& m, Deflate64State& s) {
  if (m.BitsLeft > 0) ReadBits(m, m.BitsLeft);
  const uint32_t length = ReadBits(m, 16);
  const uint32_t complement = ReadBits(m, 16);
  if (EndOfInput(m)) return Outcome::DataEnd;
  if (length != (~complement & 0xFFFF)) return Outcome::Damaged;
  OutputBuffer& out = s.Out;
  // The reads above ended on a byte boundary: the rest of the block is the
  // input buffer's unread bytes and the data after them.
  for (uint32_t left = length; left > 0;) {
    if (out.Pos >= out.PosEnd && !MakeRoom(m, out)) return Outcome::OutputFull;
    const uint32_t unread = UnreadBytes(m);
    if (unread == 0) {
      const uint8_t byte = uint8_t(ReadBits(m, 8));  // refills the input buffer
      if (EndOfInput(m)) return Outcome::DataEnd;
      out.Bytes[out.Pos++] = byte;
      --left;
      continue;
    }
    const uint32_t run = std::min({left, unread, out.PosEnd - out.Pos});
    std::memcpy(out.Bytes + out.Pos, m.InBuffer + (m.InPos - 1), run);
    m.InPos = uint16_t(m.InPos + run);
    out.Pos += run;
    left -= run;
  }
  return Outcome::BlockEnd;
}

// The code lengths of a dynamic block's literal/length and distance codes,
// as far as they are read.
struct CodeLengths {
  uint8_t Lengths[MostLiteralCodes + DistanceSymbols];
  unsigned Done = 0;
  unsigned Total = 0;
};

// A code-length code and its extra bits.
constexpr unsigned LongestCodeLengthStep = 7 + 7;

// One code length, or a repeat of one.
template <typename Bits>
Outcome ReadCodeLength(const Deflate64State& s, Bits& bits, CodeLengths& lengths) {
  const uint32_t slot = bits.Symbol(s.CodeLengths, CodeLengthRootBits);
  if (bits.RanOut()) return Outcome::DataEnd;
  if (!(slot & KindLiteral)) return Outcome::Damaged;
  const unsigned symbol = SlotValue(slot);
  unsigned& k = lengths.Done;
  if (symbol < 16) {
    lengths.Lengths[k++] = uint8_t(symbol);
    return Outcome::Next;
  }
  // 16: the previous length 3 to 6 times; 17 and 18: zeros, 3 to 10 and 11
  // to 138 times.
  const unsigned repeat = symbol == 16   ? 3 + bits.Take(2)
                          : symbol == 17 ? 3 + bits.Take(3)
                                         : 11 + bits.Take(7);
  if (bits.RanOut()) return Outcome::DataEnd;
  if (symbol == 16 && k == 0) return Outcome::Damaged;
  if (repeat > lengths.Total - k) return Outcome::Damaged;
  const uint8_t value = symbol == 16 ? lengths.Lengths[k - 1] : 0;
  std::fill_n(lengths.Lengths + k, repeat, value);
  k += repeat;
  return Outcome::Next;
}

// A dynamic block's code descriptions, into the tables of s.
Outcome ReadDynamicTables(MemberState& m, Deflate64State& s) {
  const unsigned literalCodes = ReadBits(m, 5) + 257u;
  const unsigned distanceCodes = ReadBits(m, 5) + 1u;
  const unsigned codeLengthCodes = ReadBits(m, 4) + 4u;
  if (EndOfInput(m)) return Outcome::DataEnd;
  if (literalCodes > MostLiteralCodes) return Outcome::Damaged;
  uint8_t codeLengthLengths[CodeLengthSymbols] = {};
  for (unsigned k = 0; k < codeLengthCodes; ++k)
    codeLengthLengths[CodeLengthOrder[k]] = uint8_t(ReadBits(m, 3));
  if (EndOfInput(m)) return Outcome::DataEnd;
  if (!BuildTable(codeLengthLengths, CodeLengthSymbols, CodeLengthMeanings.data(),
                  CodeLengthRootBits, s.CodeLengths, std::size(s.CodeLengths)))
    return Outcome::Damaged;

  // The literal/length and distance lengths form one sequence: a repeat may
  // run from one into the other.
  CodeLengths lengths;
  lengths.Total = literalCodes + distanceCodes;
  while (lengths.Done < lengths.Total) {
    BufferBits fast;
    BeginBufferedBits(m, fast.Buffer);
    Outcome outcome = Outcome::Next;
    while (outcome == Outcome::Next && lengths.Done < lengths.Total &&
           fast.Available() >= LongestCodeLengthStep) {
      if (fast.Buffer.Count < LongestCodeLengthStep) RefillBufferedBits(fast.Buffer);
      outcome = ReadCodeLength(s, fast, lengths);
    }
    EndBufferedBits(m, fast.Buffer);
    if (outcome == Outcome::Next && lengths.Done < lengths.Total) {
      ReaderBits slow{m};
      outcome = ReadCodeLength(s, slow, lengths);
    }
    if (outcome != Outcome::Next) return outcome;
  }
  if (lengths.Lengths[EndOfBlock] == 0) return Outcome::Damaged;
  s.FixedTables = false;
  if (!BuildTable(lengths.Lengths, literalCodes, LiteralMeanings.data(), LiteralRootBits,
                  s.Literals, std::size(s.Literals)) ||
      !BuildTable(lengths.Lengths + literalCodes, distanceCodes, DistanceMeanings.data(),
                  DistanceRootBits, s.Distances, std::size(s.Distances)))
    return Outcome::Damaged;
  return Outcome::Next;
}

Outcome DecodeBlocks(MemberState& m, Deflate64State& s) {
  for (;;) {
    if (s.Out.Pos >= s.Out.PosLimit) return Outcome::OutputFull;
    const unsigned last = ReadBits(m, 1);
    const unsigned type = ReadBits(m, 2);
    if (EndOfInput(m)) return Outcome::DataEnd;
    Outcome outcome = Outcome::Damaged;  // type 3 is reserved
    if (type == 0) {
      outcome = CopyStoredBlock(m, s);
    } else if (type == 1) {
      if (!s.FixedTables) BuildFixedTables(s);
      outcome = DecodeCodes(m, s);
    } else if (type == 2) {
      outcome = ReadDynamicTables(m, s);
      if (outcome == Outcome::Next) outcome = DecodeCodes(m, s);
    }
    if (outcome != Outcome::BlockEnd) return outcome;
    if (last) return Outcome::StreamEnd;
  }
}

}  // namespace

void Deflate64(MemberState& m) {
  // About 250 KiB: on the heap, and not cleared (nothing is read before it
  // is written).
  const std::unique_ptr<Deflate64State> state(new (std::nothrow) Deflate64State);
  if (state == nullptr) {
    SetArchiveStatus(*m.Owner, StatusNoMemory);
    return;
  }
  OutputBuffer& out = state->Out;
  out.Limit = uint64_t(CurrentHeader(m).UncompressedSize) + 1;
  SetBounds(out);
  const Outcome outcome = DecodeBlocks(m, *state);
  Emit(m, out);
  if (outcome == Outcome::Damaged || outcome == Outcome::DataEnd) ReportDamaged(m);
}

}  // namespace zipengine
