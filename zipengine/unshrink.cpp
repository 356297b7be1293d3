#include "zipengine/unshrink.h"

#include <algorithm>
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
//
// Beside the string table the decoder keeps, for each entry, where its string
// last stood in the output: while that is still in the window, the string is
// copied from there instead of being unwound through its chain of prefixes.
// Between two partial clears no entry in use changes (new strings go only into
// free entries), so a string once output or defined from output stays right
// until the next clear, which forgets all of them.
struct UnshrinkState {
  uint16_t* PrefixTable = nullptr;   // code of the string an entry extends; FreeMark if free
  uint8_t* SuffixTable = nullptr;    // last byte of an entry's string
  uint8_t* DecodeStack = nullptr;    // one string, filled from its end towards index 0
  uint32_t* StringStart = nullptr;   // output position of the entry's string
  uint16_t* StringLength = nullptr;  // its length; 0 while not known
  unsigned CodeWidth = StartWidth;
  uint16_t FreeEntry = FirstStringCode;  // the lowest free entry, at most TableLimit
  uint16_t OldCode = 0;                  // the previous code read
  uint8_t FirstChar = 0;                 // first byte of the string output last
  uint32_t OldStart = 0;                 // where the previous code's string was output
  uint16_t OldLength = 0;                // its length, 0 when it is not OldCode's string
  ~UnshrinkState() {
    FreeBlock(StringLength, TableEntries * sizeof(uint16_t));
    FreeBlock(StringStart, TableEntries * sizeof(uint32_t));
    FreeBlock(DecodeStack, TableEntries);
    FreeBlock(SuffixTable, TableEntries);
    FreeBlock(PrefixTable, TableEntries * sizeof(uint16_t));
  }
};

bool ObtainTables(UnshrinkState& s) {
  return AllocBlock(s.PrefixTable, TableEntries * sizeof(uint16_t)) &&
         AllocBlock(s.SuffixTable, TableEntries) && AllocBlock(s.DecodeStack, TableEntries) &&
         AllocBlock(s.StringStart, TableEntries * sizeof(uint32_t)) &&
         AllocBlock(s.StringLength, TableEntries * sizeof(uint16_t));
}

// Forgets where every string stood.
void ForgetStrings(UnshrinkState& s) {
  std::memset(s.StringLength, 0, TableEntries * sizeof(uint16_t));
  s.OldLength = 0;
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
  ForgetStrings(s);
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
  ForgetStrings(s);
  return true;
}

// Strings shorter than this are faster unwound than copied.
constexpr uint16_t WindowCopyLength = 32;

// The longest string the chain of prefixes can give: the stack full, and the
// byte at the root of the chain.
constexpr uint16_t LongestString = TableEntries + 1;

// Outputs the length bytes that start at output position start, followed by
// the first of them again when repeatFirst is set, when they are all still in
// the window. False, with nothing output, when they are not.
bool OutputFromWindow(UnshrinkState& s, uint32_t start, uint16_t length, bool repeatFirst) {
  const uint32_t now = uint32_t(OutCount());
  const uint32_t total = length + (repeatFirst ? 1u : 0u);
  // Positions are 32-bit counts; far beyond 2 GB of output the chain is used.
  if (now - start > OutWindowSize || now >= 0x80000000u || total > TableEntries) return false;
  const uint8_t* window = OutWindow();
  const uint32_t index = start % OutWindowSize;
  const uint32_t beforeWrap = std::min<uint32_t>(length, OutWindowSize - index);
  std::memcpy(s.DecodeStack, window + index, beforeWrap);
  std::memcpy(s.DecodeStack + beforeWrap, window, length - beforeWrap);
  if (repeatFirst) s.DecodeStack[length] = s.DecodeStack[0];
  s.FirstChar = s.DecodeStack[0];
  PutBytes(s.DecodeStack, total);
  return true;
}

// Outputs the string of code by unwinding its chain of prefixes. A code that
// names a free entry stands for the string being defined by this very step:
// the previous string followed by its own first byte. False, with nothing
// output, when the chain leaves the tables or does not fit the stack (a chain
// that loops).
bool UnwindString(UnshrinkState& s, uint16_t code, uint32_t& length) {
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
  length = 1 + TableEntries - top;
  return true;
}

// Outputs the string of code, from the window where it can, else from the
// chain; notes where the string of a code in use now stands. False, with
// nothing output, when the chain gives no string.
bool OutputString(UnshrinkState& s, uint16_t code, uint32_t& start, uint32_t& length) {
  start = uint32_t(OutCount());
  const bool defining = s.PrefixTable[code] == FreeMark;
  if (defining) {
    if (s.OldLength >= WindowCopyLength && OutputFromWindow(s, s.OldStart, s.OldLength, true)) {
      length = s.OldLength + 1u;
      return true;
    }
    return UnwindString(s, code, length);
  }
  if (s.StringLength[code] >= WindowCopyLength &&
      OutputFromWindow(s, s.StringStart[code], s.StringLength[code], false)) {
    length = s.StringLength[code];
  } else if (!UnwindString(s, code, length)) {
    return false;
  }
  s.StringStart[code] = start;
  s.StringLength[code] = uint16_t(length);
  return true;
}

// The previous string extended by the first byte of the string just output
// goes into the lowest free entry, unless the table is full. Where the
// previous string stood in the output is known, the new one stands there too,
// one byte longer. Returns the entry, or TableLimit when none was added.
uint16_t AddString(UnshrinkState& s) {
  const uint16_t entry = s.FreeEntry;
  if (entry >= TableLimit) return TableLimit;
  s.PrefixTable[entry] = s.OldCode;
  s.SuffixTable[entry] = s.FirstChar;
  const bool known = s.OldLength > 0 && s.OldLength < LongestString;
  s.StringStart[entry] = s.OldStart;
  s.StringLength[entry] = known ? uint16_t(s.OldLength + 1) : 0;
  ++s.FreeEntry;
  AdvanceFreeEntry(s);
  return entry;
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
  // The first code is a literal whatever its value; only a literal code
  // names the string it outputs.
  s.FirstChar = uint8_t(s.OldCode);
  PutByte(s.FirstChar);
  s.OldStart = 0;
  s.OldLength = s.OldCode < 256 ? 1 : 0;
  uint16_t code = 0;
  while (!EndOfInput()) {
    if (!ReadCode(s, code)) return;
    const bool defining = s.PrefixTable[code] == FreeMark;
    uint32_t start = 0;
    uint32_t length = 0;
    if (!OutputString(s, code, start, length)) return;
    const uint16_t added = AddString(s);
    // The string output is the string of code unless code named a free entry
    // other than the one just defined.
    s.OldStart = start;
    s.OldLength = (!defining || added == code) && length < 0x10000 ? uint16_t(length) : 0;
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
