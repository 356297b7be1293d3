#include "methods/implode/explode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "io/decode_steps.h"
#include "io/decoder_io.h"
#include "io/history_window.h"
#include "methods/implode/implode_format.h"
#include "methods/implode/prefix_code.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive_status.h"

namespace zipengine {

namespace {

constexpr uint16_t LiteralEntries = ImplodeLiteralSymbols;
constexpr uint16_t SymbolEntries = ImplodeLengthSymbols;  // the length and distance trees
constexpr unsigned LongestCode = ImplodeLongestCode;
constexpr uint16_t LongLengthSymbol = ImplodeLongLengthSymbol;
constexpr uint16_t LiteralTreeFlag = ImplodeLiteralTreeFlag;
constexpr uint16_t WideDistanceFlag = ImplodeLargeWindowFlag;

// One Shannon-Fano code. After BuildTree, Code is bit-reversed: the code's
// first bit is bit 0.
struct TreeEntry {
  uint16_t Code;
  uint8_t Value;
  uint8_t BitLength;
};

// The decode tables map the next bits of the stream straight to the symbol
// that the entry-by-entry search over the sorted tree would find, and to how
// many bits that search takes. A slot is either a result (value in bits 0 to
// 7, bit count in bits 8 to 12) or, with bit 15, the number of a second-level
// table for the bits above the root's. A sequence that matches no entry is the
// result 0 after the tree's longest bit length, as the search ends.
constexpr unsigned RootBits = 10;
constexpr unsigned SubBits = LongestCode - RootBits;
constexpr uint16_t SlotEmpty = 0x7FFF;  // only while the tables are built
constexpr uint16_t SlotSubTable = 0x8000;

constexpr uint16_t ResultSlot(uint8_t value, unsigned bits) {
  return uint16_t(value | bits << 8);
}
constexpr uint8_t SlotValue(uint16_t slot) {
  return uint8_t(slot);
}
constexpr unsigned SlotBits(uint16_t slot) {
  return (slot >> 8) & 0x1F;
}

struct CodeTree {
  uint16_t Count;       // 256 or 64
  uint8_t LongestBits;  // the greatest bit length in the tree
  uint8_t RootWidth;    // bits that index Root: LongestBits, at most RootBits
  uint16_t SubTableCount;
  bool Complete;                      // the bit lengths make a complete prefix code
  TreeEntry Entries[LiteralEntries];  // Count of them, sorted once built
  uint16_t Root[1u << RootBits];
  uint16_t* Sub;  // second-level tables of 2^SubBits slots, in the same block
};

// A tree's block holds room for one second-level table per entry, the most
// that entries longer than the root can ask for.
constexpr size_t TreeBlockBytes(uint16_t count) {
  return sizeof(CodeTree) + count * (size_t{1} << SubBits) * sizeof(uint16_t);
}
static_assert(TreeBlockBytes(LiteralEntries) <= 0xFFFF, "a tree must fit one block");
constexpr uint16_t TreeBlockSize(uint16_t count) {
  return uint16_t(TreeBlockBytes(count));
}

bool ObtainTree(CodeTree*& tree, uint16_t count) {
  if (!AllocBlock(tree, TreeBlockSize(count))) return false;
  tree->Count = count;
  tree->Sub = reinterpret_cast<uint16_t*>(tree + 1);
  return true;
}

void GiveBackTree(CodeTree*& tree, uint16_t count) {
  FreeBlock(tree, TreeBlockSize(count));
}

// The compressed description: a byte count, then bytes that each give a bit
// length (low nibble + 1) to the next (high nibble + 1) entries. Entries take
// their own index as value. Every entry starts without a code (bit length 0),
// so that entries a short description leaves out have defined contents.
// False unless the description covers exactly the tree's entries and, when
// strict, its bit lengths make a complete prefix code.
bool ReadTree(MemberState& m, CodeTree& tree, bool strict) {
  for (uint16_t i = 0; i < tree.Count; ++i) tree.Entries[i] = TreeEntry{0, uint8_t(i), 0};
  const unsigned bytes = ReadBits(m, 8) + 1u;
  unsigned next = 0;
  uint32_t kraft = 0;  // the sum of 2^-length over the entries, in units of 2^-16
  for (unsigned k = 0; k < bytes; ++k) {
    const uint16_t b = ReadBits(m, 8);
    const uint8_t bitLength = uint8_t((b & 0x0F) + 1);
    const unsigned repeat = (b >> 4) + 1u;
    if (next + repeat > tree.Count) return false;
    for (unsigned r = 0; r < repeat; ++r) tree.Entries[next++].BitLength = bitLength;
    kraft += repeat << (16 - bitLength);
  }
  tree.Complete = kraft == 1u << 16;
  return next == tree.Count && (!strict || tree.Complete);
}

// Puts result into every slot of table (2^width slots) whose low bits are
// index (bits wide). The first entry to claim a bit sequence keeps it: that is
// the entry the search meets first, whether shorter or equal and earlier.
void ClaimSlots(uint16_t* table, unsigned width, unsigned index, unsigned bits, uint16_t result) {
  for (unsigned slot = index; slot < (1u << width); slot += 1u << bits) table[slot] = result;
}

// Fills the decode tables from the sorted entries with reversed codes. An
// entry whose code has bits beyond its length matches no sequence; a sequence
// that a shorter entry (or an earlier equal one) matches never reaches it.
void BuildDecodeTables(CodeTree& tree) {
  const unsigned longest = tree.Entries[tree.Count - 1].BitLength;
  const unsigned rootWidth = std::min(longest, RootBits);
  const unsigned subWidth = longest - rootWidth;
  tree.LongestBits = uint8_t(longest);
  tree.RootWidth = uint8_t(rootWidth);
  tree.SubTableCount = 0;
  std::fill_n(tree.Root, 1u << rootWidth, SlotEmpty);
  for (uint16_t i = 0; i < tree.Count; ++i) {
    const TreeEntry& e = tree.Entries[i];
    const unsigned bits = e.BitLength;
    if (bits == 0 || (uint32_t{e.Code} >> bits) != 0) continue;
    const uint16_t result = ResultSlot(e.Value, bits);
    if (bits <= rootWidth) {
      if (tree.Root[e.Code] == SlotEmpty) ClaimSlots(tree.Root, rootWidth, e.Code, bits, result);
      continue;
    }
    uint16_t& root = tree.Root[e.Code & ((1u << rootWidth) - 1)];
    if (root == SlotEmpty) {
      root = uint16_t(SlotSubTable | tree.SubTableCount);
      std::fill_n(tree.Sub + (tree.SubTableCount << SubBits), 1u << subWidth, SlotEmpty);
      ++tree.SubTableCount;
    }
    if (!(root & SlotSubTable)) continue;  // a root-length entry matches first
    uint16_t* sub = tree.Sub + ((root & ~SlotSubTable) << SubBits);
    const unsigned high = e.Code >> rootWidth;
    if (sub[high] == SlotEmpty) ClaimSlots(sub, subWidth, high, bits - rootWidth, result);
  }
  const uint16_t noMatch = ResultSlot(0, longest);
  std::replace(tree.Root, tree.Root + (1u << rootWidth), SlotEmpty, noMatch);
  for (uint16_t t = 0; t < tree.SubTableCount; ++t) {
    uint16_t* sub = tree.Sub + (t << SubBits);
    std::replace(sub, sub + (1u << subWidth), SlotEmpty, noMatch);
  }
}

// Reads, sorts and codes a tree. False when its description does not cover
// the tree exactly (or, when strict, makes no complete prefix code).
bool BuildTree(MemberState& m, CodeTree& tree, bool strict) {
  if (!ReadTree(m, tree, strict)) return false;
  // Every entry's value is its own index, so the entries sorted are the
  // symbols in the order AssignTreeCodes gives.
  uint8_t lengths[ImplodeLiteralSymbols];
  uint16_t order[ImplodeLiteralSymbols];
  uint16_t codes[ImplodeLiteralSymbols];
  for (uint16_t i = 0; i < tree.Count; ++i) lengths[i] = tree.Entries[i].BitLength;
  AssignTreeCodes(lengths, tree.Count, order, codes);
  for (uint16_t i = 0; i < tree.Count; ++i)
    tree.Entries[i] = TreeEntry{codes[order[i]], uint8_t(order[i]), lengths[order[i]]};
  BuildDecodeTables(tree);
  return true;
}

inline uint16_t LookUp(const CodeTree& tree, uint32_t bits) {
  const uint16_t slot = tree.Root[bits & ((1u << tree.RootWidth) - 1)];
  if (!(slot & SlotSubTable)) return slot;
  DECODER_CHECK((slot & ~SlotSubTable) < tree.SubTableCount);
  const uint16_t* sub = tree.Sub + ((slot & ~SlotSubTable) << SubBits);
  return sub[(bits >> tree.RootWidth) & ((1u << (tree.LongestBits - tree.RootWidth)) - 1)];
}

// Reads bits one at a time until they match an entry, as the search over the
// sorted entries does; the same bits give the same value after the same
// number of reads as through the tables at once.
uint8_t DecodeBitByBit(MemberState& m, const CodeTree& tree) {
  uint32_t sequence = 0;
  for (unsigned n = 1; n <= LongestCode; ++n) {
    sequence |= uint32_t{ReadBits(m, 1)} << (n - 1);
    uint16_t slot = tree.Root[sequence & ((1u << tree.RootWidth) - 1)];
    if (slot & SlotSubTable) {
      if (n <= tree.RootWidth) continue;
      slot = LookUp(tree, sequence);
    }
    if (SlotBits(slot) == n) return SlotValue(slot);
  }
  return 0;  // not reached: every slot ends by the tree's longest bit length
}

// The bits of one literal or match, read by the member's own bit reader: one
// bit at a time for a tree's codes, exactly as the search over the entries
// reads them.
struct TreeReaderBits : ReaderBits {
  uint8_t Symbol(const CodeTree& tree) { return DecodeBitByBit(Member, tree); }
};

// The most bits one step takes: a match with 7 low distance bits, two codes of
// 16 bits and the extra length byte.
constexpr unsigned LongestStep = 1 + 7 + LongestCode + LongestCode + 8;

// One literal (flag 1) or match (flag 0, low distance bits, distance code,
// length code, after code 63 an extra byte), through the member's bit reader.
// Positions before the member's first byte read as zeros: PKZIP's own
// streams reach there.
void DecodeStep(HistoryWindow& h, TreeReaderBits& bits, const CodeTree* literals,
                const CodeTree& lengths, const CodeTree& distances, unsigned lowDistanceBits,
                uint16_t minimumMatch) {
  if (bits.Take(1) == 1) {
    *h.Next++ = literals != nullptr ? bits.Symbol(*literals) : uint8_t(bits.Take(8));
    return;
  }
  const uint32_t low = bits.Take(lowDistanceBits);
  const uint32_t high = bits.Symbol(distances);
  uint32_t length = bits.Symbol(lengths);
  if (length == LongLengthSymbol) length += bits.Take(8);
  length += minimumMatch;
  DECODER_CHECK(((high << lowDistanceBits | low) + 1) <= HistoryBytes);
  CopyBack(h.Next, (high << lowDistanceBits | low) + 1, length);
  h.Next += length;
}

// The tables of the buffered steps, indexed by the next bits of the stream:
// Steps by the 12 bits from a step's flag, Pairs by the 12 bits that follow a
// match's low distance bits. Every slot has the bits it takes in bits 0 to 5.
//
// A step slot is one or two literals (their count in bits 6 and 7, the
// literals in bits 8 to 15 and 16 to 23), a match (its flag and low distance
// bits taken, those bits in bits 8 to 14) or a literal whose code is longer
// than the slot holds (only the flag taken).
// A pair slot is a distance code and a length code that fit its bits: the
// copy's length in bits 8 to 15 (with bit 6 set, an extra byte of length
// follows) and its distance less the low bits in bits 16 to 29; or a mark
// that sends both codes to their trees.
constexpr unsigned StepBits = 12;
constexpr unsigned PairBits = 12;
constexpr uint32_t TakenMask = 0x3F;
constexpr uint32_t StepMatch = 1u << 30;
constexpr uint32_t StepLongLiteral = 1u << 31;
constexpr uint32_t PairLongLength = 1u << 6;
constexpr uint32_t PairInTrees = 1u << 31;

struct StepTables {
  uint32_t Steps[1u << StepBits];
  uint32_t Pairs[1u << PairBits];
};

constexpr uint32_t LiteralSlot(unsigned count, uint32_t literals, unsigned bits) {
  return uint32_t(count) << 6 | literals << 8 | bits;
}

// The length and the distance less its low bits of a match of the symbols.
constexpr uint32_t MatchLength(uint32_t symbol, uint16_t minimumMatch) {
  return symbol + minimumMatch;
}
constexpr uint32_t DistanceBase(uint32_t high, unsigned lowDistanceBits) {
  return (high << lowDistanceBits) + 1;
}

// A result of a tree's decode tables: its value, the bits it takes and the
// bits that lead to it, the first in bit 0 (a result depends on the bits it
// takes only).
struct ShortCode {
  uint16_t Bits;
  uint8_t Length;
  uint8_t Value;
};

// The most results of up to ShortCodeBits bits a tree's tables can hold.
constexpr unsigned ShortCodeBits = 11;
constexpr unsigned MostShortCodes = 1u << ShortCodeBits;

// Lists the entries of a complete code that take at most maxBits bits,
// shortest first, as ListShortCodes would; false, with nothing listed, unless
// every entry is the result of its own bits in the tables. Then the entries
// share out every bit sequence between them, leaving none that matches
// nothing, and the results are the entries themselves: the tables need not
// be read slot by slot.
bool ListCompleteCodes(const CodeTree& tree, unsigned maxBits, ShortCode* codes, unsigned& count) {
  if (!tree.Complete) return false;
  for (uint16_t i = 0; i < tree.Count; ++i) {
    const TreeEntry& e = tree.Entries[i];
    if ((uint32_t{e.Code} >> e.BitLength) != 0 ||
        LookUp(tree, e.Code) != ResultSlot(e.Value, e.BitLength))
      return false;
  }
  count = 0;
  // The entries stand sorted by bit length.
  for (uint16_t i = 0; i < tree.Count && tree.Entries[i].BitLength <= maxBits; ++i) {
    const TreeEntry& e = tree.Entries[i];
    codes[count++] = ShortCode{e.Code, e.BitLength, e.Value};
  }
  return true;
}

// Lists the results of the tree's tables that take at most maxBits bits (up
// to ShortCodeBits), each once, shortest first; returns how many.
unsigned ListShortCodes(const CodeTree& tree, unsigned maxBits, ShortCode* codes) {
  unsigned listed = 0;
  if (ListCompleteCodes(tree, maxBits, codes, listed)) return listed;
  ShortCode found[MostShortCodes];
  unsigned count = 0;
  unsigned perLength[ShortCodeBits + 2] = {};
  const auto add = [&](uint32_t bits, uint16_t slot) {
    const unsigned length = SlotBits(slot);
    // Every sequence of the result's bits is met; only the one with the
    // bits beyond them 0 is listed.
    if (length > maxBits || (bits >> length) != 0) return;
    found[count++] = ShortCode{uint16_t(bits), uint8_t(length), SlotValue(slot)};
    ++perLength[length + 1];
  };
  const unsigned rootWidth = tree.RootWidth;
  const unsigned subWidth = tree.LongestBits - rootWidth;
  const unsigned subListed = maxBits > rootWidth ? std::min(subWidth, maxBits - rootWidth) : 0;
  for (uint32_t v = 0; v < (1u << rootWidth); ++v) {
    const uint16_t slot = tree.Root[v];
    if (!(slot & SlotSubTable)) {
      add(v, slot);
      continue;
    }
    const uint16_t* sub = tree.Sub + ((slot & ~SlotSubTable) << SubBits);
    for (uint32_t u = 0; u < (1u << subListed); ++u) add(v | u << rootWidth, sub[u]);
  }
  for (unsigned n = 1; n <= ShortCodeBits + 1; ++n) perLength[n] += perLength[n - 1];
  for (unsigned k = 0; k < count; ++k) codes[perLength[found[k].Length]++] = found[k];
  return count;
}

// Puts slot into every slot of table (2^bits) whose low length bits are index.
inline void FillSlots(uint32_t* table, unsigned bits, uint32_t index, unsigned length,
                      uint32_t slot) {
  for (uint32_t i = index; i < (1u << bits); i += 1u << length) table[i] = slot;
}

// Fills the step tables from the results of the trees' decode tables, so that
// a slot gives what the trees give for the same bits.
void BuildStepTables(StepTables& t, const CodeTree* literals, const CodeTree& lengths,
                     const CodeTree& distances, unsigned lowDistanceBits, uint16_t minimumMatch) {
  const uint32_t lowMask = (1u << lowDistanceBits) - 1;
  // The slots before the codes are filled in repeat with the low distance
  // bits (and the plain literal's 8 bits): one period is made, then copied.
  const uint32_t period = 2u << (literals != nullptr ? lowDistanceBits : 8);
  for (uint32_t j = 0; j < period / 2; ++j) {
    t.Steps[size_t{2} * j] = StepMatch | (j & lowMask) << 8 | (1 + lowDistanceBits);
    t.Steps[size_t{2} * j + 1] =
        literals != nullptr ? StepLongLiteral : LiteralSlot(1, j & 0xFF, 9);
  }
  for (uint32_t made = period; made < (1u << StepBits); made *= 2)
    std::memcpy(t.Steps + made, t.Steps, made * sizeof(uint32_t));
  ShortCode first[MostShortCodes];
  ShortCode second[MostShortCodes];
  if (literals != nullptr) {
    // A literal's slot is its flag and its code; two whose bits fit share one.
    const unsigned count = ListShortCodes(*literals, StepBits - 1, first);
    for (unsigned k = 0; k < count; ++k) {
      const ShortCode& c = first[k];
      FillSlots(t.Steps, StepBits, 1u | c.Bits << 1, 1u + c.Length,
                LiteralSlot(1, c.Value, 1u + c.Length));
    }
    for (unsigned k = 0; k < count; ++k) {
      const ShortCode& c = first[k];
      const unsigned taken = 1u + c.Length;
      for (unsigned l = 0; l < count && taken + 1u + first[l].Length <= StepBits; ++l) {
        const ShortCode& d = first[l];
        const unsigned bits = taken + 1u + d.Length;
        FillSlots(t.Steps, StepBits, (1u | c.Bits << 1) | (1u | d.Bits << 1) << taken, bits,
                  LiteralSlot(2, c.Value | uint32_t(d.Value) << 8, bits));
      }
    }
  }
  std::fill_n(t.Pairs, 1u << PairBits, PairInTrees);
  const unsigned distanceCount = ListShortCodes(distances, PairBits - 1, first);
  const unsigned lengthCount = ListShortCodes(lengths, PairBits - 1, second);
  for (unsigned k = 0; k < distanceCount; ++k) {
    const ShortCode& d = first[k];
    const uint32_t distance = DistanceBase(d.Value, lowDistanceBits) << 16;
    for (unsigned l = 0; l < lengthCount && d.Length + second[l].Length <= PairBits; ++l) {
      const ShortCode& c = second[l];
      const unsigned bits = d.Length + c.Length;
      FillSlots(t.Pairs, PairBits, d.Bits | uint32_t(c.Bits) << d.Length, bits,
                distance | MatchLength(c.Value, minimumMatch) << 8 |
                    (c.Value == LongLengthSymbol ? PairLongLength : 0) | bits);
    }
  }
}

// A tree's code taken from the buffered bits through its decode tables.
inline uint8_t TakeSymbol(BufferedBits& b, const CodeTree& tree) {
  const uint16_t slot = LookUp(tree, PeekBufferedBits(b, tree.LongestBits));
  TakeBufferedBits(b, SlotBits(slot));
  return SlotValue(slot);
}

// The trees of one call and what else it obtains; whatever was obtained goes
// back when the call ends, however it ends.
struct ExplodeTrees {
  CodeTree* Literals = nullptr;  // only with the literal tree flag
  CodeTree* Lengths = nullptr;
  CodeTree* Distances = nullptr;
  StepTables* Tables = nullptr;
  HistoryWindow History;
  ~ExplodeTrees() {
    FreeBlock(Tables, sizeof(StepTables));
    GiveBackTree(Literals, LiteralEntries);
    GiveBackTree(Distances, SymbolEntries);
    GiveBackTree(Lengths, SymbolEntries);
  }
};

struct ExplodeParameters {
  const CodeTree* Literals;
  const CodeTree& Lengths;
  const CodeTree& Distances;
  const StepTables& Tables;
  unsigned LowDistanceBits;
  uint16_t MinimumMatch;
};

// Up to this many bytes of literals go out between two tests of the output
// against its end: four literal slots of two literals.
constexpr unsigned LiteralRun = 8;

// Literals and matches whose bits are all in the input buffer, through the
// step tables, while the output stays LiteralRun bytes before stop. False when
// it made no step. Without a literal tree, a literal's flag and 8 plain bits
// are taken straight from the bits, up to LiteralRun of them in a row.
template <bool CodedLiterals>
bool DecodeBuffered(MemberState& m, HistoryWindow& h, const ExplodeParameters& p, uint8_t* stop) {
  BufferedBits b;
  BeginBufferedBits(m, b);
  uint8_t* out = h.Next;
  const uint32_t* const steps = p.Tables.Steps;
  const uint32_t* const pairs = p.Tables.Pairs;
  // Stores the literals of a slot (both; only the slot's count of them is
  // kept) and takes its bits.
  const auto putLiterals = [&](uint32_t step) __attribute__((always_inline)) {
    out[0] = uint8_t(step >> 8);
    out[1] = uint8_t(step >> 16);
    out += (step >> 6) & 3;
    DropBufferedBits(b, step & TakenMask);
  };
  // One step and up to three more literal slots, on at least LongestStep bits.
  const auto decodeStep = [&]() __attribute__((always_inline)) {
    if constexpr (!CodedLiterals) {
      if (b.Bits & 1) {
        // LongestStep bits hold five literals of 9 bits.
        for (unsigned k = 0; k < 5 && (b.Bits & 1); ++k) {
          *out++ = uint8_t(b.Bits >> 1);
          DropBufferedBits(b, 9);
        }
        return;
      }
    }
    uint32_t step = steps[PeekBufferedBits(b, StepBits)];
    if (step < StepMatch) {
      // The bits left hold three more slots of StepBits; whatever else comes
      // is looked up again after the next refill.
      putLiterals(step);
      step = steps[PeekBufferedBits(b, StepBits)];
      if (step >= StepMatch) return;
      putLiterals(step);
      step = steps[PeekBufferedBits(b, StepBits)];
      if (step >= StepMatch) return;
      putLiterals(step);
      step = steps[PeekBufferedBits(b, StepBits)];
      if (step < StepMatch) putLiterals(step);
      return;
    }
    if (step == StepLongLiteral) {
      DropBufferedBits(b, 1);
      *out++ = TakeSymbol(b, *p.Literals);
      return;
    }
    DropBufferedBits(b, step & TakenMask);
    const uint32_t low = (step >> 8) & 0x7F;
    const uint32_t pair = pairs[PeekBufferedBits(b, PairBits)];
    uint32_t back, length;
    if (pair != PairInTrees) {
      DropBufferedBits(b, pair & TakenMask);
      back = (pair >> 16) + low;
      length = (pair >> 8) & 0xFF;
      if (pair & PairLongLength) length += TakeBufferedBits(b, 8);
    } else {
      back = DistanceBase(TakeSymbol(b, p.Distances), p.LowDistanceBits) + low;
      const uint32_t symbol = TakeSymbol(b, p.Lengths);
      length = MatchLength(symbol, p.MinimumMatch);
      if (symbol == LongLengthSymbol) length += TakeBufferedBits(b, 8);
    }
    DECODER_CHECK(back <= HistoryBytes);
    CopyBack(out, back, length);
    out += length;
  };
  // While 8 bytes of the buffer are left, each refill is one load; then the
  // steps that the last bytes hold whole.
  while (out + LiteralRun < stop && b.End - b.Next >= 8) {
    RefillBufferedBitsFrom8(b);
    decodeStep();
  }
  while (out + LiteralRun < stop) {
    RefillBufferedBits(b);
    if (b.Count < LongestStep) break;
    decodeStep();
  }
  const bool stepped = out != h.Next;
  DECODER_CHECK(out <= RoomEnd(h) + HistorySlack - 16);
  h.Next = out;
  EndBufferedBits(m, b);
  return stepped;
}

// Literals and matches until the output reaches the member's size or the
// data run out, both tested before each step. A literal or match whose bits
// run past the end of the data is still produced. The steps whose bits are
// all in the input buffer go through the step tables; the others, where the
// buffer ends within a step, through the member's bit reader.
void Decode(MemberState& m, HistoryWindow& h, const ExplodeParameters& p) {
  const uint64_t size = OutputSize(m);
  for (;;) {
    if (EndOfInput(m) || Produced(m, h) >= size) break;
    if (RoomEnd(h) - h.Next <= LiteralRun) RenewRoom(m, h);
    uint8_t* const stop = StepStop(m, h, size);
    if (p.Literals != nullptr ? DecodeBuffered<true>(m, h, p, stop)
                              : DecodeBuffered<false>(m, h, p, stop))
      continue;
    TreeReaderBits bits{{m}};
    DecodeStep(h, bits, p.Literals, p.Lengths, p.Distances, p.LowDistanceBits, p.MinimumMatch);
  }
  // A last match runs to its end, past the member's size, unless the
  // salvage asks for the size.
  const uint64_t produced = Produced(m, h);
  if (m.EndAtSize && produced > size)
    h.Next -= std::min(produced - size, uint64_t(h.Next - h.Pending));
  HandOut(m, h);
}

}  // namespace

void Explode(MemberState& m) {
  const uint16_t flags = CurrentHeader(m).Flags;
  const bool literalTree = (flags & LiteralTreeFlag) != 0;
  const unsigned lowDistanceBits = (flags & WideDistanceFlag) ? 7 : 6;
  ExplodeTrees trees;
  if (ObtainTree(trees.Lengths, SymbolEntries) && ObtainTree(trees.Distances, SymbolEntries) &&
      (!literalTree || ObtainTree(trees.Literals, LiteralEntries)) &&
      AllocBlock(trees.Tables, sizeof(StepTables)) && ObtainHistory(trees.History)) {
    // The trees stand in the data in the order literal, length, distance;
    // EndOfInput is not looked at while they are read. A tree that cannot be
    // built makes the data damaged, unless they ended before it.
    const bool strict = StrictStreamsFor(m);
    if ((!literalTree || BuildTree(m, *trees.Literals, strict)) &&
        BuildTree(m, *trees.Lengths, strict) && BuildTree(m, *trees.Distances, strict)) {
      const uint16_t minimumMatch = literalTree ? 3 : 2;
      BuildStepTables(*trees.Tables, trees.Literals, *trees.Lengths, *trees.Distances,
                      lowDistanceBits, minimumMatch);
      const ExplodeParameters p{trees.Literals, *trees.Lengths,  *trees.Distances,
                                *trees.Tables,  lowDistanceBits, minimumMatch};
      Decode(m, trees.History, p);
    } else if (!EndOfInput(m)) {
      MarkDamaged(m);
    }
  } else {
    SetArchiveStatus(*m.Owner, StatusNoMemory);
  }
}

}  // namespace zipengine
