#include "methods/implode/implode.h"

#include <algorithm>
#include <cstring>

#include "methods/implode/implode_format.h"
#include "methods/implode/prefix_code.h"
#include "methods/lz_match/kept_tokens.h"
#include "methods/lz_match/match_finder.h"
#include "zipengine/archive_status.h"

namespace zipengine {

namespace {

constexpr unsigned LongestCode = ImplodeLongestCode;
constexpr uint32_t KraftWhole = 1u << LongestCode;  // the code space in units of 2^-16
constexpr uint16_t FlagLargeWindow = ImplodeLargeWindowFlag;
constexpr uint16_t FlagLiteralTree = ImplodeLiteralTreeFlag;
constexpr unsigned LiteralSymbols = ImplodeLiteralSymbols;
constexpr unsigned LengthSymbols = ImplodeLengthSymbols;
constexpr unsigned DistanceSymbols = ImplodeDistanceSymbols;
// A match longer than this is taken without weighing its bytes as literals.
constexpr uint32_t WeighedLength = 32;
constexpr unsigned FirstPassDepth = 2;
// A match this long is taken without looking for a longer one a byte on.
constexpr uint32_t LazyLength = 32;
// The quick passes that weigh the forms parse at most this much of a member:
// enough to tell the forms apart and to price the second pass.
constexpr uint64_t SampleLength = 1u << 14;
// Beyond it, a larger member's beginning may not be like the rest (a
// program's headers and tables): pieces of it from FirstPiece on, each
// PieceSpacing times further in, are parsed too, with the window before
// each in the chains.
constexpr uint64_t FirstPiece = 1u << 16;
constexpr uint64_t PieceSpacing = 2;
constexpr uint64_t PieceShare = 16;  // a piece is this part of the way to the next
// Chosen by pieces, a form tried later must code them in this share fewer
// bits than the one before.
constexpr uint64_t SampleMarginPercent = 1;
// Earlier positions compared per search in the parse that is written; after
// a match of GoodLength, GoodDepth more at most. Images with long repeats at
// far distances want the deep search; text finds its good matches early.
constexpr unsigned ParseDepth = 512;
constexpr unsigned GoodLength = 96;
constexpr unsigned GoodDepth = 32;
constexpr uint32_t MatchToken = 0x80000000;  // else a literal: the byte

// The window, trees and match lengths of one form of the method.
struct Variant {
  bool Large = true;  // 8K window, 7 low distance bits
  bool Tree = true;   // literals coded with their own tree; matches from 3 bytes
  unsigned LowBits = 7;
  uint32_t Window = 8192;
  uint32_t MinMatch = 3;
  uint32_t LongestMatch = 321;
  uint16_t Flags() const {
    return uint16_t((Large ? FlagLargeWindow : 0) | (Tree ? FlagLiteralTree : 0));
  }
};

Variant VariantOf(bool large, bool tree) {
  Variant v;
  v.Large = large;
  v.Tree = tree;
  v.LowBits = large ? 7 : 6;
  v.Window = large ? 8192 : 4096;
  v.MinMatch = tree ? 3 : 2;
  v.LongestMatch = v.MinMatch + 63 + 255;
  return v;
}

// One prefix code: the bit length of each symbol and its bits in the order
// they are written (first bit lowest).
struct Code {
  uint8_t Length[LiteralSymbols];
  uint16_t Bits[LiteralSymbols];
};

struct Counts {
  uint32_t Literal[LiteralSymbols];
  uint32_t Length[LengthSymbols];
  uint32_t Distance[DistanceSymbols];
  uint32_t LongLengths;  // lengths with the extra byte
  uint32_t Matches;
  uint32_t Bytes;  // of the member, covered by the tokens counted
};

struct ImplodeTables {
  Code Literal, LengthCode, Distance;
  Counts Count;
};

// Bit lengths from Huffman's construction; lengths beyond 16 are cut to 16
// and the code made to fit again by lengthening the rarest of the shorter
// codes, then any room left is given back to the most frequent symbols.
void HuffmanLengths(const uint32_t* frequencies, unsigned count, uint8_t* lengths) {
  // Two queues: the leaves in order of weight, and the merged nodes, which
  // come out in order of weight by themselves; each merge takes the two
  // lightest heads (a leaf first among equals).
  uint64_t weight[2 * LiteralSymbols];
  uint16_t parent[2 * LiteralSymbols];
  uint16_t leaves[LiteralSymbols];
  for (unsigned i = 0; i < count; ++i) {
    weight[i] = frequencies[i];
    leaves[i] = uint16_t(i);
  }
  std::stable_sort(leaves, leaves + count,
                   [&weight](uint16_t a, uint16_t b) { return weight[a] < weight[b]; });
  unsigned nextLeaf = 0, nextMerged = count, nodes = count;
  auto take = [&]() -> unsigned {
    if (nextLeaf < count && (nextMerged == nodes || weight[leaves[nextLeaf]] <= weight[nextMerged]))
      return leaves[nextLeaf++];
    return nextMerged++;
  };
  for (unsigned merges = 0; merges + 1 < count; ++merges) {
    const unsigned first = take();
    const unsigned second = take();
    weight[nodes] = weight[first] + weight[second];
    parent[first] = parent[second] = uint16_t(nodes);
    ++nodes;
  }
  const unsigned root = nodes - 1;
  uint32_t kraft = 0;
  for (unsigned i = 0; i < count; ++i) {
    unsigned depth = 0;
    for (unsigned n = i; n != root; n = parent[n]) ++depth;
    lengths[i] = uint8_t(std::clamp(depth, 1u, LongestCode));
    kraft += KraftWhole >> lengths[i];
  }
  // Symbols from the rarest to the most frequent.
  uint16_t order[LiteralSymbols];
  for (unsigned i = 0; i < count; ++i) order[i] = uint16_t(i);
  std::stable_sort(order, order + count, [frequencies](uint16_t a, uint16_t b) {
    return frequencies[a] < frequencies[b];
  });
  while (kraft > KraftWhole) {
    // The rarest symbol among the longest codes still shorter than 16.
    unsigned pick = count;
    for (unsigned k = 0; k < count; ++k) {
      const unsigned s = order[k];
      if (lengths[s] < LongestCode && (pick == count || lengths[s] > lengths[pick])) pick = s;
    }
    kraft -= KraftWhole >> (lengths[pick] + 1);
    ++lengths[pick];
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (unsigned k = count; k-- > 0;) {
      const unsigned s = order[k];
      if (lengths[s] > 1 && kraft + (KraftWhole >> lengths[s]) <= KraftWhole) {
        kraft += KraftWhole >> lengths[s];
        --lengths[s];
        changed = true;
      }
    }
  }
}

// As HuffmanLengths, but the symbols that never occur share one subtree and
// so one length, which keeps the tree's description short (its runs of equal
// lengths are what it stores). Falls back to HuffmanLengths over all symbols
// when that subtree would need codes longer than 16 bits.
void Lengths(const uint32_t* frequencies, unsigned count, uint8_t* lengths) {
  uint32_t items[LiteralSymbols + 1];
  unsigned used = 0;
  for (unsigned i = 0; i < count; ++i)
    if (frequencies[i] > 0) items[used++] = frequencies[i];
  const unsigned unused = count - used;
  if (unused == 0 || used == 0) {
    HuffmanLengths(frequencies, count, lengths);
    return;
  }
  unsigned spread = 0;  // bits that tell the unused symbols apart
  while ((1u << spread) < unused) ++spread;
  items[used] = 0;  // the subtree of the unused symbols
  uint8_t itemLengths[LiteralSymbols + 1];
  HuffmanLengths(items, used + 1, itemLengths);
  if (itemLengths[used] + spread > LongestCode) {
    HuffmanLengths(frequencies, count, lengths);
    return;
  }
  for (unsigned i = 0, k = 0; i < count; ++i)
    lengths[i] = frequencies[i] > 0 ? itemLengths[k++] : uint8_t(itemLengths[used] + spread);
}

// The codes the decoder gives these lengths.
void AssignCodes(Code& code, unsigned symbols) {
  uint16_t order[LiteralSymbols];
  AssignTreeCodes(code.Length, uint16_t(symbols), order, code.Bits);
}

// Bytes of a tree's description: runs of up to 16 equal lengths per byte.
unsigned DescriptionBytes(const uint8_t* lengths, unsigned symbols) {
  unsigned bytes = 0;
  for (unsigned i = 0; i < symbols;) {
    unsigned run = 1;
    while (run < 16 && i + run < symbols && lengths[i + run] == lengths[i]) ++run;
    ++bytes;
    i += run;
  }
  return bytes;
}

// Total bits of the symbols' codes and the description of their lengths.
uint64_t TreeBits(const uint32_t* counts, const uint8_t* lengths, unsigned symbols) {
  uint64_t bits = 8ull * DescriptionBytes(lengths, symbols);
  for (unsigned i = 0; i < symbols; ++i) bits += uint64_t(counts[i]) * lengths[i];
  return bits;
}

uint32_t KraftSum(const uint8_t* lengths, unsigned symbols) {
  uint32_t sum = 0;
  for (unsigned i = 0; i < symbols; ++i) sum += KraftWhole >> lengths[i];
  return sum;
}

// Description bytes of a maximal run of r equal lengths.
inline int64_t RunBytes(int64_t r) {
  return (r + 15) / 16;
}

// Description bytes of a sequence of segments (length, count) once adjacent
// segments of equal length are merged.
int64_t SegmentBytes(const uint8_t* length, const int64_t* count, unsigned n) {
  int64_t bytes = 0;
  for (unsigned i = 0; i < n;) {
    if (count[i] == 0) {
      ++i;
      continue;
    }
    int64_t run = count[i];
    unsigned j = i + 1;
    for (; j < n; ++j) {
      if (count[j] == 0) continue;
      if (length[j] != length[i]) break;
      run += count[j];
    }
    bytes += RunBytes(run);
    i = j;
  }
  return bytes;
}

// Gives runs of lengths the length of a neighbouring run where the bytes the
// description saves outweigh the bits the codes lose, and shortens codes
// where room is left and that pays, until nothing pays. Each change is
// weighed by what it does to its own run and the runs beside it.
constexpr unsigned RefineRounds = 4;

void RefineLengths(const uint32_t* counts, uint8_t* lengths, unsigned symbols) {
  int64_t kraft = KraftSum(lengths, symbols);
  for (unsigned rounds = 0; rounds < RefineRounds; ++rounds) {
    bool improved = false;
    // Merging a run into a neighbour's length.
    for (unsigned i = 0; i < symbols;) {
      unsigned end = i + 1;
      while (end < symbols && lengths[end] == lengths[i]) ++end;
      const uint8_t own = lengths[i];
      const uint8_t left = i > 0 ? lengths[i - 1] : 0;
      const uint8_t right = end < symbols ? lengths[end] : 0;
      unsigned before = i;  // start of the run on the left
      while (before > 0 && lengths[before - 1] == left) --before;
      unsigned after = end;  // end of the run on the right
      while (after < symbols && lengths[after] == right) ++after;
      int64_t runCount = 0;
      for (unsigned k = i; k < end; ++k) runCount += counts[k];
      const uint8_t segLength[3] = {left, own, right};
      const int64_t segCount[3] = {int64_t(i - before), int64_t(end - i), int64_t(after - end)};
      const int64_t bytesNow = SegmentBytes(segLength, segCount, 3);
      for (const uint8_t to : {left, right}) {
        if (to == 0 || to == own) continue;
        const int64_t roomChange =
            int64_t(end - i) * ((int64_t(KraftWhole) >> to) - (int64_t(KraftWhole) >> own));
        if (kraft + roomChange > int64_t(KraftWhole)) continue;
        const uint8_t newLength[3] = {left, to, right};
        const int64_t delta =
            runCount * (int64_t(to) - own) + 8 * (SegmentBytes(newLength, segCount, 3) - bytesNow);
        if (delta < 0) {
          for (unsigned k = i; k < end; ++k) lengths[k] = to;
          kraft += roomChange;
          improved = true;
          break;
        }
      }
      i = end;
    }
    // Shortening single codes where there is room.
    for (unsigned k = 0; k < symbols; ++k) {
      const uint8_t own = lengths[k];
      if (own <= 1 || kraft + (int64_t(KraftWhole) >> own) > int64_t(KraftWhole)) continue;
      unsigned start = k, end = k + 1;
      while (start > 0 && lengths[start - 1] == own) --start;
      while (end < symbols && lengths[end] == own) ++end;
      const uint8_t left = start > 0 ? lengths[start - 1] : 0;
      const uint8_t right = end < symbols ? lengths[end] : 0;
      unsigned leftStart = start, rightEnd = end;
      while (leftStart > 0 && lengths[leftStart - 1] == left) --leftStart;
      while (rightEnd < symbols && lengths[rightEnd] == right) ++rightEnd;
      const uint8_t nowLength[3] = {left, own, right};
      const int64_t nowCount[3] = {int64_t(start - leftStart), int64_t(end - start),
                                   int64_t(rightEnd - end)};
      const uint8_t newLength[5] = {left, own, uint8_t(own - 1), own, right};
      const int64_t newCount[5] = {nowCount[0], int64_t(k - start), 1, int64_t(end - k - 1),
                                   nowCount[2]};
      const int64_t delta = -int64_t(counts[k]) + 8 * (SegmentBytes(newLength, newCount, 5) -
                                                       SegmentBytes(nowLength, nowCount, 3));
      if (delta < 0) {
        kraft += int64_t(KraftWhole) >> own;
        --lengths[k];
        improved = true;
      }
    }
    if (!improved) break;
  }
}

// Fills what room the lengths leave by shortening codes, the most frequent
// symbols' first, until the code is complete: the decoder counts its codes
// up from the longest, which gives a prefix code only when no room is left.
// A complete code can always be reached: the room left is a multiple of the
// room a longest code takes, and shortening one of those takes exactly that.
void CompleteLengths(const uint32_t* counts, uint8_t* lengths, unsigned symbols) {
  uint32_t kraft = KraftSum(lengths, symbols);
  uint16_t order[LiteralSymbols];
  for (unsigned i = 0; i < symbols; ++i) order[i] = uint16_t(i);
  std::stable_sort(order, order + symbols, [counts, lengths](uint16_t a, uint16_t b) {
    return counts[a] != counts[b] ? counts[a] > counts[b] : lengths[a] > lengths[b];
  });
  // Sweeps from the most frequent symbol shorten each code as far as the
  // room allows; a code too long for one step now may fit after others.
  while (kraft < KraftWhole) {
    bool changed = false;
    for (unsigned k = 0; k < symbols && kraft < KraftWhole; ++k) {
      const unsigned i = order[k];
      while (lengths[i] > 1 && kraft + (KraftWhole >> lengths[i]) <= KraftWhole) {
        kraft += KraftWhole >> lengths[i];
        --lengths[i];
        changed = true;
      }
    }
    if (!changed) break;  // cannot happen (see above)
  }
}

// The code for these counts that takes the fewest bits with its description:
// the counts of the symbols that occur are evened out by a growing amount
// added to each, which evens out their lengths too, so that the description
// holds fewer runs, at some cost in the codes themselves.
void CodeFromCounts(Code& code, const uint32_t* counts, unsigned symbols) {
  uint64_t total = 0;
  for (unsigned i = 0; i < symbols; ++i) total += counts[i];
  uint64_t bestBits = 0;
  uint8_t trial[LiteralSymbols];
  uint32_t evened[LiteralSymbols];
  for (unsigned step = 0; step <= 6; ++step) {
    const uint64_t added = step == 0 ? 0 : (total << (step - 1)) / (uint64_t{symbols} * 16);
    for (unsigned i = 0; i < symbols; ++i)
      evened[i] = counts[i] == 0 ? 0 : uint32_t(std::min<uint64_t>(counts[i] + added, 0xFFFFFFFFu));
    Lengths(evened, symbols, trial);
    RefineLengths(counts, trial, symbols);
    CompleteLengths(counts, trial, symbols);
    const uint64_t bits = TreeBits(counts, trial, symbols);
    if (step == 0 || bits < bestBits) {
      bestBits = bits;
      std::memcpy(code.Length, trial, symbols);
    } else {
      break;  // evening out further only costs more
    }
  }
  AssignCodes(code, symbols);
}

// Code lengths to weigh the first parse with, before any counts: literals
// alike; short lengths and near distances cheap, as they are in most data,
// so that the first parse takes the short matches the counts then price.
void PriorCodes(ImplodeTables& t) {
  for (unsigned i = 0; i < LiteralSymbols; ++i) t.Literal.Length[i] = 7;
  for (unsigned i = 0; i < LengthSymbols; ++i)
    t.LengthCode.Length[i] = uint8_t(i < 2 ? 2 : i < 6 ? 4 : i < 16 ? 6 : 8);
  for (unsigned i = 0; i < DistanceSymbols; ++i)
    t.Distance.Length[i] = uint8_t(i < 1 ? 2 : i < 4 ? 4 : i < 16 ? 6 : 8);
}

unsigned DescriptionBytes(const Code& code, unsigned symbols) {
  return DescriptionBytes(code.Length, symbols);
}

void WriteDescription(BitWriter& out, const Code& code, unsigned symbols) {
  PutBits(out, DescriptionBytes(code, symbols) - 1, 8);
  for (unsigned i = 0; i < symbols;) {
    unsigned run = 1;
    while (run < 16 && i + run < symbols && code.Length[i + run] == code.Length[i]) ++run;
    PutBits(out, (code.Length[i] - 1u) | (run - 1u) << 4, 8);
    i += run;
  }
}

struct Parser {
  MatchFinder Finder;
  Variant V;
  const ImplodeTables* Costs = nullptr;  // code lengths the parse weighs with
  uint64_t Limit = UINT64_MAX;           // the parse stops at the first token from here on
  uint64_t NextPiece = 0;                // where a sampling parse goes on from Limit; 0: none
  bool Greedy = false;                   // no match put off (the quick passes)
};

inline unsigned LiteralCost(const Parser& p, uint8_t b) {
  return 1 + (p.V.Tree ? p.Costs->Literal.Length[b] : 8u);
}

inline unsigned MatchCost(const Parser& p, uint32_t length, uint32_t distance) {
  const uint32_t stored = length - p.V.MinMatch;
  return 1 + p.V.LowBits + p.Costs->Distance.Length[(distance - 1) >> p.V.LowBits] +
         p.Costs->LengthCode.Length[stored < 63 ? stored : 63] + (stored >= 63 ? 8 : 0);
}

bool MatchPays(const Parser& p, uint64_t pos, const Match& m) {
  if (m.Length > WeighedLength) return true;
  unsigned literals = 0;
  for (uint32_t k = 0; k < m.Length; ++k) literals += LiteralCost(p, ByteAt(p.Finder, pos + k));
  return MatchCost(p, m.Length, m.Distance) < literals;
}

// Where a parse's tokens go: counted, kept, or written.
struct TokenOut {
  Counts* Count = nullptr;
  KeptTokens<uint32_t>* Kept = nullptr;  // while the second pass counts: its tokens
  BitWriter* Out = nullptr;
  const ImplodeTables* Codes = nullptr;  // the codes written with
  Counts* Prefix = nullptr;              // a sampling parse's counts up to its pieces
  Variant V;
};

void KeepToken(TokenOut& t, uint32_t token) {
  if (t.Kept != nullptr) t.Kept->Keep(token);
}

void PutToken(TokenOut& t, uint32_t token) {
  const Variant& v = t.V;
  if (t.Out == nullptr) {
    Counts& c = *t.Count;
    if (token & MatchToken) {
      const uint32_t length = (token >> 13) & 0x1FF;
      const uint32_t distance = (token & 0x1FFF) + 1;
      const uint32_t stored = length - v.MinMatch;
      ++c.Length[stored < 63 ? stored : 63];
      c.LongLengths += stored >= 63;
      ++c.Distance[(distance - 1) >> v.LowBits];
      ++c.Matches;
      c.Bytes += length;
    } else {
      ++c.Literal[token];
      ++c.Bytes;
    }
    KeepToken(t, token);
    return;
  }
  BitWriter& out = *t.Out;
  const ImplodeTables& codes = *t.Codes;
  if (token & MatchToken) {
    const uint32_t length = (token >> 13) & 0x1FF;
    const uint32_t back = token & 0x1FFF;  // distance - 1
    const uint32_t stored = length - v.MinMatch;
    PutBits(out, 0, 1);
    PutBits(out, back & ((1u << v.LowBits) - 1), v.LowBits);
    const unsigned high = back >> v.LowBits;
    PutBits(out, codes.Distance.Bits[high], codes.Distance.Length[high]);
    const unsigned symbol = stored < 63 ? stored : 63;
    PutBits(out, codes.LengthCode.Bits[symbol], codes.LengthCode.Length[symbol]);
    if (stored >= 63) PutBits(out, stored - 63, 8);
  } else {
    PutBits(out, 1, 1);
    if (v.Tree)
      PutBits(out, codes.Literal.Bits[token], codes.Literal.Length[token]);
    else
      PutBits(out, token, 8);
  }
}

inline uint32_t TokenOfMatch(const Match& m) {
  return MatchToken | m.Length << 13 | (m.Distance - 1);
}

// The longest match at pos the variant can code, two-byte ones included
// where there is no literal tree.
Match BestMatch(Parser& p, uint64_t pos, uint32_t ahead) {
  const uint32_t limit = std::min(ahead, p.V.LongestMatch);
  Match m = FindMatch(p.Finder, pos, limit, p.V.Window, false);
  if (m.Length < 3 && !p.V.Tree && ahead >= 2) m = FindPair(p.Finder, pos, p.V.Window);
  return m;
}

// True when a literal and then next cost fewer bits than m and literals for
// the bytes next covers beyond m.
bool PutOffPays(const Parser& p, uint64_t pos, const Match& m, const Match& next) {
  unsigned now = MatchCost(p, m.Length, m.Distance);
  for (uint32_t k = m.Length; k < next.Length + 1; ++k)
    now += LiteralCost(p, ByteAt(p.Finder, pos + k));
  const unsigned later =
      LiteralCost(p, ByteAt(p.Finder, pos)) + MatchCost(p, next.Length, next.Distance);
  return later < now;
}

// Moves a sampling parse on to its next piece, with the window before the
// piece in the chains; false when the member ends first.
bool NextPiece(Parser& p, uint64_t& pos) {
  MatchFinder& f = p.Finder;
  const uint64_t start = p.NextPiece;
  if (start == 0 || !SkipMatchFinder(f, start - p.V.Window)) return false;
  if (MatchAhead(f, start - p.V.Window) < p.V.Window + LongestLookahead) return false;
  InsertUpTo(f, start);
  pos = start;
  p.Limit = start + start * (PieceSpacing - 1) / PieceShare;
  p.NextPiece = start * PieceSpacing;
  return true;
}

void Parse(Parser& p, TokenOut& t) {
  MatchFinder& f = p.Finder;
  uint64_t pos = 0;
  Match pending;
  bool havePending = false;
  for (;;) {
    const uint32_t ahead = MatchAhead(f, pos);
    if (ahead == 0) break;
    if (pos >= p.Limit) {
      if (t.Prefix != nullptr && pos < FirstPiece) *t.Prefix = *t.Count;
      if (!NextPiece(p, pos)) break;
      havePending = false;
      continue;
    }
    if (ahead >= 3) InsertUpTo(f, pos);
    Match m = havePending ? pending : BestMatch(p, pos, ahead);
    havePending = false;
    if (m.Length >= p.V.MinMatch && MatchPays(p, pos, m)) {
      if (!p.Greedy && m.Length < LazyLength && m.Length < std::min(ahead, p.V.LongestMatch) &&
          ahead >= 4) {
        if (ahead >= 4) InsertUpTo(f, pos + 1);
        const Match next = BestMatch(p, pos + 1, ahead - 1);
        if (next.Length > m.Length && MatchPays(p, pos + 1, next) && PutOffPays(p, pos, m, next)) {
          PutToken(t, ByteAt(f, pos));
          ++pos;
          pending = next;
          havePending = true;
          continue;
        }
      }
      PutToken(t, TokenOfMatch(m));
      pos += m.Length;
      continue;
    }
    PutToken(t, ByteAt(f, pos));
    ++pos;
  }
}

struct Run {
  ImplodeTables* Costs = nullptr;  // the codes the parse weighs with
  ImplodeTables* Final = nullptr;  // the codes written
  Parser P;
  SourceReader In;
  BitWriter Out;
  KeptTokens<uint32_t> Kept;  // the second pass's tokens, for the third
};

void CountPass(Run& run, const Variant& v, unsigned depth, TokenOut& tokens) {
  run.P.V = v;
  run.P.Finder.ChainDepth = depth;
  run.P.Finder.GoodLength = GoodLength;
  run.P.Finder.GoodDepth = GoodDepth;
  std::memset(&run.Final->Count, 0, sizeof(Counts));
  tokens.Count = &run.Final->Count;
  tokens.V = v;
  Parse(run.P, tokens);
}

bool Restart(Run& run) {
  if (!RewindSourceReader(run.In)) return false;
  ResetMatchFinder(run.P.Finder);
  return true;
}

// Bits the counted parse takes under codes built from its counts (their
// plain lengths: an estimate, to weigh the forms).
uint64_t CodedBits(const Variant& v, const Counts& c, ImplodeTables& scratch) {
  Lengths(c.Length, LengthSymbols, scratch.LengthCode.Length);
  Lengths(c.Distance, DistanceSymbols, scratch.Distance.Length);
  uint64_t bits = 8 * uint64_t{2 + DescriptionBytes(scratch.LengthCode, LengthSymbols) +
                               DescriptionBytes(scratch.Distance, DistanceSymbols)};
  uint64_t literals = 0;
  for (unsigned b = 0; b < LiteralSymbols; ++b) literals += c.Literal[b];
  if (v.Tree) {
    Lengths(c.Literal, LiteralSymbols, scratch.Literal.Length);
    bits += 8 * uint64_t{1 + DescriptionBytes(scratch.Literal, LiteralSymbols)};
    for (unsigned b = 0; b < LiteralSymbols; ++b)
      bits += uint64_t(c.Literal[b]) * scratch.Literal.Length[b];
  } else {
    bits += literals * 8;
  }
  bits += literals + uint64_t(c.Matches) * (1 + v.LowBits) + uint64_t(c.LongLengths) * 8;
  for (unsigned s = 0; s < LengthSymbols; ++s)
    bits += uint64_t(c.Length[s]) * scratch.LengthCode.Length[s];
  for (unsigned s = 0; s < DistanceSymbols; ++s)
    bits += uint64_t(c.Distance[s]) * scratch.Distance.Length[s];
  return bits;
}

// The counts of a sampling parse with its beginning given the weight of the
// pieces: the beginning is a larger part of the way to the first piece
// than each piece is of the way to the next.
constexpr uint32_t PrefixShare = uint32_t(FirstPiece / SampleLength);

Counts Weighed(const Counts& all, const Counts& prefix) {
  Counts c = all;
  auto weigh = [](uint32_t* to, const uint32_t* part, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
      to[i] = to[i] - part[i] + uint32_t(uint64_t(part[i]) * PrefixShare / PieceShare);
  };
  weigh(c.Literal, prefix.Literal, LiteralSymbols);
  weigh(c.Length, prefix.Length, LengthSymbols);
  weigh(c.Distance, prefix.Distance, DistanceSymbols);
  weigh(&c.LongLengths, &prefix.LongLengths, 1);
  weigh(&c.Matches, &prefix.Matches, 1);
  weigh(&c.Bytes, &prefix.Bytes, 1);
  return c;
}

void Encode(Run& run, ImplodeWindow window, LiteralTree literals, Variant& chosen) {
  ImplodeTables& costs = *run.Costs;
  ImplodeTables& final = *run.Final;
  run.P.Costs = &costs;
  // First passes: a quick parse with plain costs for each form the options
  // leave open, the form whose counts code in the fewest bits chosen; its
  // counts give the costs of the second pass. The 8K window is tried first,
  // with and without the literal tree, then the 4K window with the better.
  Counts best{};
  Counts prefix{};
  uint64_t bestBits = 0;
  uint32_t bestBytes = 0;
  // Pieces from further in only help to choose: the costs come from the
  // member's beginning, which the second pass parses first.
  const bool choosing = window == ImplodeWindow::Auto || literals == LiteralTree::Auto;
  bool have = false;
  bool started = false;
  uint64_t size = 0;
  auto tryForm = [&](bool large, bool tree) {
    if (started && !Restart(run)) return;
    started = true;
    PriorCodes(costs);
    const Variant v = VariantOf(large, tree);
    TokenOut counting;
    counting.Prefix = &prefix;
    run.P.Limit = SampleLength;
    run.P.NextPiece = choosing ? FirstPiece : 0;
    run.P.Greedy = true;
    prefix = Counts{};
    CountPass(run, v, FirstPassDepth, counting);
    const bool pieces = run.P.Limit != SampleLength;
    run.P.Limit = UINT64_MAX;
    run.P.NextPiece = 0;
    run.P.Greedy = false;
    size = run.In.Taken;
    const Counts weighed = pieces ? Weighed(final.Count, prefix) : final.Count;
    const uint64_t bits = CodedBits(v, weighed, costs);
    // A sample of part of the member weighs the forms only roughly, and
    // underrates the larger window and the literal tree (its shallow search
    // finds few far matches; its literals mix less than the member's): a
    // later form must win by a margin there.
    const uint64_t margin = pieces ? SampleMarginPercent : 0;
    // Where the sample does not compress, the larger window has no far
    // matches to pay for its longer distances: the smaller one is taken.
    const bool incompressible = bestBits >= 8 * uint64_t{bestBytes};
    if (!have || bits * 100 < bestBits * (100 - margin) ||
        (!large && chosen.Large && incompressible)) {
      bestBytes = weighed.Bytes;
      best = pieces ? prefix : final.Count;
      bestBits = bits;
      chosen = v;
    }
    have = true;
  };
  const bool treeOpen = literals == LiteralTree::Auto;
  const bool firstTree = literals != LiteralTree::Off;
  tryForm(window != ImplodeWindow::Small, firstTree);
  // A member of at most 4097 bytes has no match beyond 4K.
  const bool windowOpen = window == ImplodeWindow::Auto && size > 4097;
  if (window == ImplodeWindow::Auto && !windowOpen) {
    have = false;
    tryForm(false, firstTree);
  }
  if (treeOpen) tryForm(chosen.Large, false);
  if (windowOpen) tryForm(false, chosen.Tree);
  final.Count = best;
  const Counts& c = final.Count;
  // The first codes, for the costs of the second pass.
  // (Plain lengths: the parse only weighs with them.)
  Lengths(c.Literal, LiteralSymbols, costs.Literal.Length);
  Lengths(c.Length, LengthSymbols, costs.LengthCode.Length);
  Lengths(c.Distance, DistanceSymbols, costs.Distance.Length);
  // Second pass: counts of the parse to be written, tokens kept.
  if (!Restart(run)) return;
  TokenOut second;
  second.Kept = &run.Kept;
  CountPass(run, chosen, ParseDepth, second);
  CodeFromCounts(final.Literal, c.Literal, LiteralSymbols);
  CodeFromCounts(final.LengthCode, c.Length, LengthSymbols);
  CodeFromCounts(final.Distance, c.Distance, DistanceSymbols);
  // Third pass: the same parse, written; an empty member gets its trees too,
  // which some extractors insist on.
  if (chosen.Tree) WriteDescription(run.Out, final.Literal, LiteralSymbols);
  WriteDescription(run.Out, final.LengthCode, LengthSymbols);
  WriteDescription(run.Out, final.Distance, DistanceSymbols);
  TokenOut writing;
  writing.Out = &run.Out;
  writing.Codes = &final;
  writing.V = chosen;
  if (run.Kept.All()) {
    for (uint64_t i = 0; i < run.Kept.Count(); ++i) PutToken(writing, run.Kept[i]);
    return;
  }
  if (!Restart(run)) return;
  run.P.Finder.ChainDepth = ParseDepth;
  run.P.V = chosen;
  Parse(run.P, writing);
}

}  // namespace

void PrefixCodeLengths(const uint32_t* frequencies, unsigned count, uint8_t* lengths) {
  Code code;
  CodeFromCounts(code, frequencies, count);
  std::memcpy(lengths, code.Length, count);
}

CompressResult Implode(const ByteSource& source, const ByteSink& sink, ImplodeWindow window,
                       LiteralTree literals) {
  CompressResult result;
  Run run;
  const bool ok = AllocBlock(run.Costs, sizeof(ImplodeTables)) &&
                  AllocBlock(run.Final, sizeof(ImplodeTables)) &&
                  OpenSourceReader(run.In, source) && OpenMatchFinder(run.P.Finder, run.In) &&
                  OpenBitWriter(run.Out, sink);
  Variant chosen;
  if (ok) {
    Encode(run, window, literals, chosen);
    FinishBitWriter(run.Out);
  }
  result.Status = !ok                  ? StatusNumber(StatusNoMemory)
                  : run.In.Status != 0 ? run.In.Status
                                       : run.Out.Status;
  result.InputSize = run.In.Taken;
  result.OutputSize = run.Out.Written;
  result.Crc32 = ~run.In.Crc;
  result.Flags = chosen.Flags();
  CloseBitWriter(run.Out);
  CloseMatchFinder(run.P.Finder);
  CloseSourceReader(run.In);
  FreeBlock(run.Final, sizeof(ImplodeTables));
  FreeBlock(run.Costs, sizeof(ImplodeTables));
  return result;
}

}  // namespace zipengine
