#include "zipengine/unshrink.h"

#include <cstring>

#include "zipengine/alloc_block.h"
#include "zipengine/archive_status.h"
#include "zipengine/decoder_io.h"

namespace zipengine {

namespace {

constexpr uint16_t ControlCode = 256;      // 256 1: wider codes; 256 2: partial clear
constexpr uint16_t FirstStringCode = 257;  // the lowest entry that holds a string
constexpr uint16_t TableEntries = 8193;    // codes 0 to 8192
constexpr uint16_t TableLimit = 8192;      // strings go only into entries below this
constexpr uint16_t FreeMark = 0xFFFF;      // prefix of a free entry
constexpr uint16_t ClearMark = 0x8000;     // bit 15 of a prefix, set during a partial clear
constexpr unsigned StartWidth = 9;
constexpr unsigned WidestCode = 13;  // a wider code would name entries beyond the tables

// Everything one call works with; it lives only for that call, so nothing
// carries over from one member to the next, and its tables go back when the
// call ends, however it ends.
struct UnshrinkState {
  uint16_t* PrefixTable = nullptr;  // code of the string an entry extends; FreeMark if free
  uint8_t* SuffixTable = nullptr;   // last byte of an entry's string
  uint8_t* DecodeStack = nullptr;   // one string, filled from its end towards index 0
  unsigned CodeWidth = StartWidth;
  uint16_t FreeEntry = FirstStringCode;  // the lowest free entry, at most TableLimit
  uint16_t OldCode = 0;                  // the previous code read
  uint8_t FirstChar = 0;                 // first byte of the string output last
  ~UnshrinkState() {
    FreeBlock(DecodeStack, TableEntries);
    FreeBlock(SuffixTable, TableEntries);
    FreeBlock(PrefixTable, TableEntries * sizeof(uint16_t));
  }
};

bool ObtainTables(UnshrinkState& s) {
  return AllocBlock(s.PrefixTable, TableEntries * sizeof(uint16_t)) &&
         AllocBlock(s.SuffixTable, TableEntries) && AllocBlock(s.DecodeStack, TableEntries);
}

// Every entry free but the 256 literals, which are their own one-byte strings.
// The suffixes of the other entries start as 0, so that every entry has
// defined contents even before it is first used (the control code 256 ends
// the string of a first code of 256 as the byte 0).
void ResetTables(UnshrinkState& s) {
  std::memset(s.PrefixTable, 0xFF, TableEntries * sizeof(uint16_t));
  std::memset(s.SuffixTable, 0, TableEntries);
  for (unsigned c = 0; c < 256; ++c) {
    s.PrefixTable[c] = 0;
    s.SuffixTable[c] = uint8_t(c);
  }
}

// Moves FreeEntry up past the entries in use, stopping at TableLimit.
void AdvanceFreeEntry(UnshrinkState& s) {
  while (s.FreeEntry < TableLimit && s.PrefixTable[s.FreeEntry] != FreeMark) ++s.FreeEntry;
}

// Frees the entries below FreeEntry that no entry below FreeEntry extends,
// then lets FreeEntry start again from the bottom. Entries at or above
// FreeEntry are neither freed nor looked at as children; a free entry named
// as a parent loses its free mark (0xFFFF becomes 0x7FFF). False when a
// prefix names no entry of the tables.
bool PartialClear(UnshrinkState& s) {
  uint16_t* prefix = s.PrefixTable;
  const uint16_t end = s.FreeEntry;
  for (uint16_t e = FirstStringCode; e < end; ++e) prefix[e] |= ClearMark;
  for (uint16_t e = FirstStringCode; e < end; ++e) {
    const uint16_t parent = prefix[e] & uint16_t(~ClearMark);
    if (parent < FirstStringCode) continue;
    if (parent >= TableEntries) return false;
    prefix[parent] &= uint16_t(~ClearMark);
  }
  for (uint16_t e = FirstStringCode; e < end; ++e)
    if (prefix[e] & ClearMark) prefix[e] = FreeMark;
  s.FreeEntry = FirstStringCode;
  AdvanceFreeEntry(s);
  return true;
}

// Outputs the string of code. A code that names a free entry stands for the
// string being defined by this very step: the previous string followed by its
// own first byte. False, with nothing output, when the string's chain of
// prefixes leaves the tables or does not fit the stack (a chain that loops).
bool OutputString(UnshrinkState& s, uint16_t code) {
  const uint16_t* prefix = s.PrefixTable;
  const uint8_t* suffix = s.SuffixTable;
  uint8_t* stack = s.DecodeStack;
  unsigned top = TableEntries;  // stack[top..] holds the string's tail, in order
  if (prefix[code] == FreeMark) {
    stack[--top] = s.FirstChar;
    code = s.OldCode;
  }
  while (code >= FirstStringCode) {
    if (top == 0) return false;
    stack[--top] = suffix[code];
    code = prefix[code];
    if (code >= TableEntries) return false;
  }
  s.FirstChar = suffix[code];
  PutByte(s.FirstChar);
  PutBytes(stack + top, TableEntries - top);
  return true;
}

// The previous string extended by the first byte of the string just output
// goes into the lowest free entry, unless the table is full.
void AddString(UnshrinkState& s) {
  if (s.FreeEntry >= TableLimit) return;
  s.PrefixTable[s.FreeEntry] = s.OldCode;
  s.SuffixTable[s.FreeEntry] = s.FirstChar;
  ++s.FreeEntry;
  AdvanceFreeEntry(s);
}

// Reads one code, carrying out the control sequences before it. False when
// the input ends (the code whose bits ran past the end produces nothing) or
// a control sequence would take the decoder out of its tables.
bool ReadCode(UnshrinkState& s, uint16_t& code) {
  code = ReadBits(s.CodeWidth);
  while (code == ControlCode && !EndOfInput()) {
    const uint16_t sub = ReadBits(s.CodeWidth);
    // A sequence cut off by the end of the data can produce no further byte,
    // whatever its value would do.
    if (EndOfInput()) return false;
    if (sub == 1) {
      if (++s.CodeWidth > WidestCode) return false;
    } else if (sub == 2) {
      if (!PartialClear(s)) return false;
    }
    code = ReadBits(s.CodeWidth);
  }
  return !EndOfInput();
}

void Decode(UnshrinkState& s) {
  ResetTables(s);
  s.OldCode = ReadBits(StartWidth);
  if (EndOfInput()) return;
  // The first code is a literal whatever its value.
  s.FirstChar = uint8_t(s.OldCode);
  PutByte(s.FirstChar);
  uint16_t code = 0;
  while (!EndOfInput()) {
    if (!ReadCode(s, code)) return;
    if (!OutputString(s, code)) return;
    AddString(s);
    s.OldCode = code;
  }
}

}  // namespace

void Unshrink() {
  UnshrinkState s;
  if (ObtainTables(s))
    Decode(s);
  else
    SetArchiveStatus(StatusNoMemory);
}

}  // namespace zipengine
