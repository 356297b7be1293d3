#include "methods/shrink/unshrink.h"

#include <algorithm>
#include <cstring>

#include "io/decoder_io.h"
#include "io/history_window.h"
#include "methods/shrink/shrink_format.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive_status.h"

namespace zipengine {

namespace {

constexpr uint16_t ControlCode = ShrinkControlCode;
constexpr uint16_t FirstStringCode = ShrinkFirstStringCode;
constexpr uint16_t TableEntries = ShrinkTableEntries;
constexpr uint16_t TableLimit = ShrinkTableLimit;
constexpr uint16_t FreeMark = ShrinkFreeMark;
constexpr uint16_t LeafMark = 0x8000;  // bit 15: the mark a partial clear gives a leaf
constexpr unsigned StartWidth = ShrinkStartWidth;
constexpr unsigned WidestCode =
    ShrinkWidestCode;  // a wider code would name entries beyond the tables
// The stack holds the bytes a chain pushes (at most one per entry) and, in
// front of them, the byte at the chain's root, so that a string goes out in
// one run.
constexpr uint16_t StackSize = TableEntries + 1;
// The longest string the chain of prefixes can give: the stack full.
constexpr uint16_t LongestString = StackSize;
// The output the history keeps when it makes room again: strings are copied
// from there while they stand in it.
constexpr uint32_t KeptHistory = HistoryBytes;
// Positions are 32-bit counts: beyond 3 GiB of output every string is
// written from its chain.
constexpr uint64_t PositionsEnd = 0xC0000000u;

// The tables of one call, given back when the call ends, however it ends.
//
// Beside the string table the decoder keeps, for each entry, the length of its
// string and where it last stood in the output: a string still in the history
// is copied from there, another of known length is written straight into the
// output from its chain, with no stack and no checks against it.
// Between two partial clears no entry in use changes (new strings go only into
// free entries), so a string once output or defined from output stays right
// until the next clear; a clear of a full table changes only the entries it
// frees, any other clear forgets every string.
// An entry from FirstStringCode on, what a code needs of it in one place.
struct StringEntry {
  uint32_t Start;   // output position of the entry's string
  uint16_t Length;  // its length; 0 while not known
  uint16_t Prefix;  // code of the string the entry extends; FreeMark if free
};
constexpr uint16_t StringEntries = TableEntries - FirstStringCode;

struct StringTables {
  StringEntry* Entries = nullptr;  // of the codes FirstStringCode to TableEntries - 1
  uint8_t* SuffixTable = nullptr;  // last byte of an entry's string
  uint8_t* DecodeStack = nullptr;  // one string, filled from its end towards index 0
  // The free entries below TableLimit in ascending order, then TableLimit:
  // at first every entry from FirstStringCode, after a partial clear the ones
  // it left free. Only an entry's definition takes an entry from the free
  // ones until the next clear, and always the lowest, so the next free entry
  // is the next of the list.
  uint16_t* FreeList = nullptr;
  // Under StrictStreams a code may name a free entry only when it is the one
  // being defined.
  bool Strict = false;
};

// The blocks of one call, given back when the call ends, however it ends. The
// decoding loops work on a copy of the tables' pointers, which no byte they
// write can change.
struct UnshrinkBlocks {
  StringTables Tables;
  HistoryWindow History;  // the output
  ~UnshrinkBlocks() {
    FreeBlock(Tables.FreeList, TableEntries * sizeof(uint16_t));
    FreeBlock(Tables.DecodeStack, StackSize);
    FreeBlock(Tables.SuffixTable, TableEntries);
    FreeBlock(Tables.Entries, StringEntries * sizeof(StringEntry));
  }
};

// The working values, small enough to live in registers in the decoding
// loops, which copy them in and out; the functions of a code are inlined into
// those loops for the same reason.
struct Working {
  unsigned CodeWidth = StartWidth;
  uint32_t CodeMask = (1u << StartWidth) - 1;
  uint16_t FreeEntry = FirstStringCode;  // the lowest free entry, at most TableLimit
  // FreeEntry's place in FreeList, which lists the free entries above it.
  uint16_t FreeIndex = 0;
  uint16_t OldCode = 0;    // the previous code read
  uint8_t FirstChar = 0;   // first byte of the string output last
  uint32_t OldStart = 0;   // where the previous code's string was output
  uint16_t OldLength = 0;  // its length, 0 when it is not OldCode's string
};

// Where the output goes while codes are decoded: Next, at output position
// Position, in the history's room (the block's bounds copied beside it).
struct StringOutput {
  MemberState& Member;
  HistoryWindow& History;
  uint8_t* Next;
  uint32_t Position;
  // The output position of the block's first byte: a string's place in the
  // block follows from its position alone, not from where the output stands,
  // so that finding it need not wait for the strings before it.
  uint32_t BlockPosition;
  bool Positions;  // strings are found in the history by their positions
  uint8_t* Block;
  const uint8_t* Room;  // where the room ends
  const uint8_t* End;   // where the block ends
};

inline uint32_t BlockPositionOf(const StringOutput& o) {
  return o.Position - uint32_t(o.Next - o.Block);
}

StringOutput OutputOf(MemberState& m, HistoryWindow& h) {
  const uint64_t produced = Produced(m, h);
  StringOutput o{m,       h,          h.Next,     uint32_t(produced), 0, produced < PositionsEnd,
                 h.Block, RoomEnd(h), BlockEnd(h)};
  o.BlockPosition = BlockPositionOf(o);
  return o;
}

// Hands the output up to next out and makes room again; returns where the
// output goes on. Out of line, and taking no part of the loops' state by
// address, so that the state stays in registers.
uint8_t* Renew(MemberState& m, HistoryWindow& h, uint8_t* next) {
  h.Next = next;
  RenewRoom(m, h, KeptHistory);
  return h.Next;
}

inline void RenewOutput(StringOutput& o) {
  o.Next = Renew(o.Member, o.History, o.Next);
  o.BlockPosition = BlockPositionOf(o);
}

// Makes room for length bytes (and a 16-byte move past them) at Next.
[[gnu::always_inline]] inline void MakeRoomFor(StringOutput& o, uint32_t length) {
  if (uint32_t(o.End - o.Next) < length + 16) RenewOutput(o);
}

// Where the string that starts at output position start stands in the
// history, or nullptr when the history no longer holds it. Every string
// starts before Position, so one that starts in the block stands there.
inline const uint8_t* InHistory(const StringOutput& o, uint32_t start) {
  const uint32_t offset = start - o.BlockPosition;
  return o.Positions && offset < HistoryBlockSize ? o.Block + offset : nullptr;
}

inline void Advance(StringOutput& o, uint32_t length) {
  o.Next += length;
  o.Position += length;
}

bool ObtainBlocks(UnshrinkBlocks& b) {
  StringTables& t = b.Tables;
  return AllocBlock(t.Entries, StringEntries * sizeof(StringEntry)) &&
         AllocBlock(t.SuffixTable, TableEntries) && AllocBlock(t.DecodeStack, StackSize) &&
         AllocBlock(t.FreeList, TableEntries * sizeof(uint16_t)) && ObtainHistory(b.History);
}

// Every entry free but the 256 literals, which are their own one-byte strings.
// The suffixes of the other entries start as 0, so that every entry has
// defined contents even before it is first used (the control code 256 ends
// the string of a first code of 256 as the byte 0). No string is known.
void ResetTables(const StringTables& t) {
  std::memset(t.SuffixTable, 0, TableEntries);
  for (unsigned c = 0; c < 256; ++c) t.SuffixTable[c] = uint8_t(c);
  std::fill_n(t.Entries, StringEntries, StringEntry{0, 0, FreeMark});
  // Every entry from the first string code is free.
  for (unsigned e = FirstStringCode; e <= TableLimit; ++e)
    t.FreeList[e - FirstStringCode] = uint16_t(e);
}

// The entry of a code from FirstStringCode on.
inline StringEntry& EntryOf(const StringTables& t, unsigned code) {
  DECODER_CHECK(code >= FirstStringCode && code < TableEntries);
  return t.Entries[code - FirstStringCode];
}

// Frees the entries below end (FreeEntry) that no entry below end extends and
// returns the new FreeEntry, counted again from the bottom. Entries at or
// above end are neither freed nor looked at as children; a free entry named
// as a parent loses its free mark (0xFFFF becomes 0x7FFF, the free mark with
// bit 15, the mark of a leaf, cleared). Returns -1 when a prefix names no
// entry of the tables. The stack, unused between codes, notes which entries
// below end are parents.
int PartialClear(const StringTables& t, uint16_t end) {
  StringEntry* const entries = t.Entries;
  const unsigned below = end - FirstStringCode;  // the entries below end
  uint8_t* isParent = t.DecodeStack;
  // Every entry below end marks its parent (a literal parent marks a place
  // never looked at), and a prefix that names no entry marks the place past
  // the entries, which spoils the clear before anything else changes.
  std::memset(isParent, 0, TableEntries + 1);
  // Both loops over the entries run at every clear, which on incompressible
  // data comes every few KiB of output: unrolled, they take 30 % fewer
  // instructions.
#pragma GCC unroll 8
  for (unsigned k = 0; k < below; ++k)
    isParent[std::min(unsigned(entries[k].Prefix), unsigned(TableEntries))] = 1;
  if (isParent[TableEntries]) return -1;
  // A free entry at or above end named as a parent loses its free mark.
  for (unsigned e = end; e < TableEntries; ++e) {
    StringEntry& entry = EntryOf(t, e);
    if (isParent[e] && entry.Prefix == FreeMark) entry.Prefix = uint16_t(FreeMark & ~LeafMark);
  }
  // With the table full no entry lies at or above end, so the parent of every
  // entry kept is kept too and their strings stay as they were; only freed
  // entries change, and each gets its string anew when it is defined again.
  // Otherwise a kept entry at or above end may lose a parent: every string is
  // forgotten.
  if (end < TableLimit)
    for (unsigned k = 0; k < StringEntries; ++k) entries[k].Length = 0;
  // Leaves are freed (all bits set where no entry names the entry), and the
  // free entries listed, without branches on the data.
  unsigned count = 0;
#pragma GCC unroll 8
  for (unsigned e = FirstStringCode; e < end; ++e) {
    StringEntry& entry = EntryOf(t, e);
    const uint16_t kept = uint16_t(entry.Prefix | (uint16_t(isParent[e]) - 1u));
    entry.Prefix = kept;
    t.FreeList[count] = uint16_t(e);
    count += unsigned(kept == FreeMark);
  }
  for (unsigned e = end; e < TableLimit; ++e) {
    t.FreeList[count] = uint16_t(e);
    count += unsigned(EntryOf(t, e).Prefix == FreeMark);
  }
  t.FreeList[count] = TableLimit;
  return t.FreeList[0];
}

// Carries out the control sequence 256 sub: 1 widens the codes, 2 clears the
// table partly, any other value does nothing. False when the sequence would
// take the decoder out of its tables.
bool Control(const StringTables& t, Working& w, uint16_t sub) {
  if (sub == ShrinkWiderCodes) {
    w.CodeMask = (1u << ++w.CodeWidth) - 1;
    return w.CodeWidth <= WidestCode;
  }
  if (sub != ShrinkPartialClear) return true;
  const int freeEntry = PartialClear(t, w.FreeEntry);
  if (freeEntry < 0) return false;
  // The next entry extends OldCode, whose string is known only while it is
  // kept and the table's strings are.
  const bool kept = w.OldCode < FirstStringCode || EntryOf(t, w.OldCode).Prefix != FreeMark;
  if (!kept || w.FreeEntry < TableLimit) w.OldLength = 0;
  w.FreeEntry = uint16_t(freeEntry);
  w.FreeIndex = 0;
  return true;
}

// True when the length bytes at from are the string of code unwound from its
// chain, as the string cache promises for every string it knows. For the
// checked builds.
[[maybe_unused]] bool HoldsString(const StringTables& t, uint16_t code, const uint8_t* from,
                                  uint32_t length) {
  if (length == 0) return false;
  for (uint32_t k = length - 1u;; --k) {
    if (code >= TableEntries || from[k] != t.SuffixTable[code]) return false;
    if (k == 0) return code < FirstStringCode;
    if (code < FirstStringCode) return false;
    code = EntryOf(t, code).Prefix;
  }
}

// Outputs the length bytes at from, which stand in the history before Next,
// followed by the first of them again when repeatFirst is set.
[[gnu::always_inline]] inline void CopyString(StringOutput& o, Working& w, const uint8_t* from,
                                              uint32_t length, bool repeatFirst) {
  // Repeated, the string is the one just output, and a copy one byte longer
  // than its distance repeats its first byte.
  DECODER_CHECK(from >= o.History.Block && from + length <= o.Next &&
                (!repeatFirst || from + length == o.Next));
  const uint32_t total = length + (repeatFirst ? 1u : 0u);
  CopyBack(o.Next, uint32_t(o.Next - from), total);
  w.FirstChar = *from;
  Advance(o, total);
}

// Outputs the string of code by unwinding its chain of prefixes. A code that
// names a free entry stands for the string being defined by this very step:
// the previous string followed by its own first byte. False, with nothing
// output, when the chain leaves the tables or does not fit the stack (a chain
// that loops).
[[gnu::always_inline]] inline bool UnwindString(StringOutput& o, const StringTables& t, Working& w,
                                                uint16_t code, uint32_t& length) {
  const uint8_t* suffix = t.SuffixTable;
  uint8_t* const bottom = t.DecodeStack + 1;  // room for the root's byte below
  uint8_t* top = t.DecodeStack + StackSize;   // top[..] holds the string's tail, in order
  if (EntryOf(t, code).Prefix == FreeMark) {
    *--top = w.FirstChar;
    code = w.OldCode;
  }
  while (code >= FirstStringCode) {
    if (top == bottom) return false;  // every entry pushed: the chain loops
    *--top = suffix[code];
    code = EntryOf(t, code).Prefix;
    if (code >= TableEntries) return false;
  }
  DECODER_CHECK(top >= bottom);
  w.FirstChar = suffix[code];
  *--top = w.FirstChar;
  length = uint32_t(t.DecodeStack + StackSize - top);
  MakeRoomFor(o, length);
  std::memcpy(o.Next, top, length);
  Advance(o, length);
  return true;
}

// Writes the string of code, of the known length, straight into the output
// from its last byte back, followed by its first byte again when repeatFirst
// is set. The length being known, the chain is not checked against the stack;
// it still may not leave the tables, and it must end exactly at its root
// (otherwise the output ends here, with nothing of the string output). The
// caller has made room.
[[gnu::always_inline]] inline bool WriteKnownString(StringOutput& o, const StringTables& t,
                                                    Working& w, uint16_t code, uint16_t length,
                                                    bool repeatFirst) {
  const uint8_t* suffix = t.SuffixTable;
  uint8_t* const room = o.Next;
  uint8_t* p = room + length;
  while (p != room + 1) {
    if (code < FirstStringCode || code >= TableEntries) return false;
    *--p = suffix[code];
    code = EntryOf(t, code).Prefix;
  }
  if (code >= FirstStringCode) return false;
  w.FirstChar = suffix[code];
  room[0] = w.FirstChar;
  if (repeatFirst) room[length] = w.FirstChar;
  Advance(o, length + (repeatFirst ? 1u : 0u));
  return true;
}

// Outputs the string of code (257 or above): one of known length from the
// history where it still stands there, else straight from its chain, else
// through the stack from its chain. Notes where the string of a code in use
// stands and how long it is. False, with nothing output, when the chain gives
// no string.
[[gnu::always_inline]] inline bool OutputString(StringOutput& o, const StringTables& t, Working& w,
                                                uint16_t code, StringEntry& entry, uint32_t start,
                                                uint32_t& length) {
  if (entry.Prefix == FreeMark) {
    // The previous string and its own first byte.
    if (w.OldLength > 0) {
      length = w.OldLength + 1u;
      MakeRoomFor(o, length);
      if (const uint8_t* from = InHistory(o, w.OldStart)) {
        DECODER_CHECK(HoldsString(t, w.OldCode, from, w.OldLength));
        CopyString(o, w, from, w.OldLength, true);
        return true;
      }
      return WriteKnownString(o, t, w, w.OldCode, w.OldLength, true);
    }
    return UnwindString(o, t, w, code, length);
  }
  const uint16_t known = entry.Length;
  if (known > 0) {
    DECODER_CHECK(known <= LongestString);
    length = known;
    MakeRoomFor(o, known);
    if (const uint8_t* from = InHistory(o, entry.Start)) {
      DECODER_CHECK(HoldsString(t, code, from, known));
      CopyString(o, w, from, known, false);
    } else if (!WriteKnownString(o, t, w, code, known, false)) {
      return false;
    }
    entry.Start = start;
    return true;
  }
  if (!UnwindString(o, t, w, code, length)) return false;
  entry.Start = start;
  entry.Length = uint16_t(length);
  return true;
}

// Outputs the string of a code other than 256, then puts the previous string
// extended by the first byte of this one into the lowest free entry, unless
// the table is full. Where the previous string stood in the output is known,
// the new one stands there too, one byte longer. False, with nothing output,
// when the code gives no string (or, under StrictStreams, names a free entry
// other than the one being defined). There is room for a byte at Next.
[[gnu::always_inline]] inline bool DecodeCode(StringOutput& o, const StringTables& t, Working& w,
                                              uint16_t code) {
  const uint32_t start = o.Position;
  uint32_t length = 1;
  bool named = true;  // the string output is the string of code
  if (code < 256) {
    // A literal is its own one-byte string.
    w.FirstChar = uint8_t(code);
    *o.Next = w.FirstChar;
    Advance(o, 1);
  } else {
    StringEntry& codeEntry = EntryOf(t, code);
    named = codeEntry.Prefix != FreeMark;
    if (!named && t.Strict && code != w.FreeEntry) return false;
    if (!OutputString(o, t, w, code, codeEntry, start, length)) return false;
  }
  const uint16_t entry = w.FreeEntry;
  if (entry < TableLimit) {
    // Known when the previous string is, and no longer than the stack.
    const uint32_t grown = w.OldLength + 1u;
    EntryOf(t, entry) =
        StringEntry{w.OldStart, uint16_t(grown - 2u < LongestString - 1u ? grown : 0), w.OldCode};
    t.SuffixTable[entry] = w.FirstChar;
    w.FreeEntry = t.FreeList[++w.FreeIndex];
  }
  // A code that named a free entry names the string output once it is the
  // entry just defined.
  w.OldStart = start;
  w.OldLength = named || (entry == code && entry < TableLimit) ? uint16_t(length) : 0;
  w.OldCode = code;
  return true;
}

// Reads one code through the reader, carrying out the control sequences
// before it. False when the input ends (the code whose bits ran past the end
// produces nothing) or a control sequence would take the decoder out of its
// tables (damaged is then set).
bool ReadCode(MemberState& m, const StringTables& t, Working& w, uint16_t& code, bool& damaged) {
  code = ReadBits(m, w.CodeWidth);
  while (code == ControlCode && !EndOfInput(m)) {
    const uint16_t sub = ReadBits(m, w.CodeWidth);
    // A sequence cut off by the end of the data can produce no further byte,
    // whatever its value would do.
    if (EndOfInput(m)) return false;
    if (!Control(t, w, sub)) {
      damaged = true;
      return false;
    }
    code = ReadBits(m, w.CodeWidth);
  }
  return !EndOfInput(m);
}

// Makes room ahead of the output for at least a byte, and for a string of the
// stack's size most of the time.
inline void KeepRoom(StringOutput& o) {
  if (o.Next >= o.Room) RenewOutput(o);
}

// One code, or a control sequence, from the buffered bits; false when the data
// turn out damaged.
[[gnu::always_inline]] inline bool DecodeStep(StringOutput& o, const StringTables& t, Working& w,
                                              BufferedBits& bits) {
  KeepRoom(o);
  const uint16_t code = uint16_t(PeekBufferedBits(bits, w.CodeWidth));
  DropBufferedBits(bits, w.CodeWidth);
  if (code != ControlCode) return DecodeCode(o, t, w, code);
  // A copy goes to the out-of-line call, so that w stays in registers.
  Working controlled = w;
  const bool done = Control(t, controlled, uint16_t(TakeBufferedBits(bits, w.CodeWidth)));
  w = controlled;
  return done;
}

// Takes codes and control sequences from the input buffer while it holds the
// bits of two codes; false when the data turn out damaged.
[[gnu::noinline]] bool DecodeBuffered(MemberState& m, UnshrinkBlocks& blocks, Working& state) {
  const StringTables t = blocks.Tables;
  Working w = state;
  StringOutput o = OutputOf(m, blocks.History);
  BufferedBits bits;
  BeginBufferedBits(m, bits);
  bool goOn = true;
  // Two codes or control sequences (of two codes each) on the bits of a
  // refill; while 8 bytes of the buffer are left each refill is one load,
  // then the bits refill as far as the buffer goes.
  while (goOn) {
    if (bits.End - bits.Next >= 8) {
      RefillBufferedBitsFrom8(bits);
    } else {
      RefillBufferedBits(bits);
      if (bits.Count < 2 * WidestCode) break;
      if (bits.Count < 4 * WidestCode) {
        goOn = DecodeStep(o, t, w, bits);
        continue;
      }
    }
    // Two steps per round, each taking its own code. Kept as one expression:
    // split into two statements, gcc built a loop that took 1.7 times as long.
    // NOLINTNEXTLINE(misc-redundant-expression)
    goOn = DecodeStep(o, t, w, bits) && DecodeStep(o, t, w, bits);
  }
  blocks.History.Next = o.Next;
  EndBufferedBits(m, bits);
  state = w;
  return goOn;
}

// Outputs a code the reader took, as DecodeCode does; out of line, the
// loop's own copy of DecodeCode being the one that counts.
[[gnu::noinline]] bool DecodeReadCode(MemberState& m, UnshrinkBlocks& blocks, Working& w,
                                      uint16_t code) {
  StringOutput o = OutputOf(m, blocks.History);
  KeepRoom(o);
  const bool decoded = DecodeCode(o, blocks.Tables, w, code);
  blocks.History.Next = o.Next;
  return decoded;
}

// Decodes the member to the end of its data; false when they turn out
// damaged.
bool Decode(MemberState& m, UnshrinkBlocks& blocks) {
  const StringTables& t = blocks.Tables;
  ResetTables(t);
  Working w;
  w.OldCode = ReadBits(m, StartWidth);
  if (EndOfInput(m)) return true;
  if (t.Strict && w.OldCode >= 256) return false;
  // The first code is a literal whatever its value; only a literal code
  // names the string it outputs.
  w.FirstChar = uint8_t(w.OldCode);
  *blocks.History.Next++ = w.FirstChar;
  w.OldStart = 0;
  w.OldLength = w.OldCode < 256 ? 1 : 0;
  uint16_t code = 0;
  while (!EndOfInput(m)) {
    // Where the input buffer ends within a code, that code goes through the
    // reader, which fetches the next block or meets the end of the data.
    if (!DecodeBuffered(m, blocks, w)) return false;
    if (EndOfInput(m)) return true;
    bool damaged = false;
    if (!ReadCode(m, t, w, code, damaged)) return !damaged;
    if (!DecodeReadCode(m, blocks, w, code)) return false;
  }
  return true;
}

}  // namespace

void Unshrink(MemberState& m) {
  UnshrinkBlocks blocks;
  blocks.Tables.Strict = StrictStreamsFor(m);
  if (!ObtainBlocks(blocks)) {
    SetArchiveStatus(*m.Owner, StatusNoMemory);
    return;
  }
  const bool valid = Decode(m, blocks);
  // What came before a fault goes out as it would have without it.
  HandOut(m, blocks.History);
  if (!valid) MarkDamaged(m);
}

}  // namespace zipengine
