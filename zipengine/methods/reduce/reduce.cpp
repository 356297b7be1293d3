#include "methods/reduce/reduce.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "io/block_table.h"
#include "methods/lz_match/kept_tokens.h"
#include "methods/lz_match/match_finder.h"
#include "methods/reduce/reduce_format.h"
#include "zipengine/archive_status.h"

namespace zipengine {

namespace {

constexpr uint8_t Escape = ReduceEscape;
constexpr unsigned MaxFollowers = ReduceMostFollowers;
constexpr uint8_t NotFollower = 0xFF;
// A match longer than this is taken without weighing its bytes as literals.
constexpr uint32_t WeighedLength = 32;
// Earlier positions compared per search: few in the first pass, which only
// feeds the first sets, many in the parse that is written.
constexpr unsigned FirstPassDepth = 4;
constexpr unsigned ParseDepth = 64;
// The first pass parses at most this much of the member: its pairs are enough
// for the first sets, whose costs the second pass weighs with.
constexpr uint64_t FirstPassLength = 1u << 15;
// Beyond it, pieces of a larger member from FirstPiece on, each PieceSpacing
// times further in and a PieceShare-th of the way to the next, so that the
// first sets are not the beginning's alone (a program's headers and tables).
constexpr uint64_t FirstPiece = 1u << 16;
constexpr uint64_t PieceSpacing = 2;
constexpr uint64_t PieceShare = 4;
// After a match this long, only this many more positions are compared.
constexpr unsigned GoodLength = 32;
constexpr unsigned GoodDepth = 8;

// The limits of one compression factor.
struct Factor {
  unsigned Value = 1;
  uint32_t LengthMask = 0x7F;  // the length bits of V
  uint32_t LongestMatch = 0;   // mask + 255 + 3
  uint32_t LongestDistance = 0;
};

Factor FactorOf(unsigned f) {
  Factor r;
  r.Value = f;
  r.LengthMask = 0xFFu >> f;
  r.LongestMatch = r.LengthMask + 255 + 3;
  r.LongestDistance = 256u << f;
  return r;
}

// Index bits of a follower set of n entries (n >= 1), as the decoder counts
// them: the significant bits of n - 1, at least one.
unsigned IndexBits(unsigned n) {
  unsigned bits = 1;
  while ((n - 1) >> bits) ++bits;
  return bits;
}

// The follower sets, and for each pair (previous byte, byte) the place of
// the byte in the previous byte's set. Pair counts of the stream last parsed.
struct ReduceTables {
  uint8_t* Followers = nullptr;          // 256 sets of MaxFollowers
  uint8_t* SetSize = nullptr;            // 256
  uint8_t* InSetBits = nullptr;          // 256: the bits of a byte in the set, flag included
  BlockTable<uint8_t, 256, 256> Places;  // by previous byte, then byte; NotFollower
  BlockTable<uint32_t, 256, 256> Pairs;  // counts by previous byte, then byte
  uint32_t* RowTotals = nullptr;         // 256: the pairs counted for each previous byte
};

inline uint8_t& PlaceOf(const ReduceTables& t, uint8_t previous, uint8_t byte) {
  return t.Places.Row(previous)[byte];
}

bool ObtainTables(ReduceTables& t) {
  if (!AllocBlock(t.Followers, 256 * MaxFollowers) || !AllocBlock(t.SetSize, 256) ||
      !AllocBlock(t.InSetBits, 256) || !t.Places.Obtain() || !t.Pairs.Obtain() ||
      !AllocBlock(t.RowTotals, 256 * sizeof(uint32_t)))
    return false;
  t.Pairs.Fill(0);
  std::memset(t.RowTotals, 0, 256 * sizeof(uint32_t));
  return true;
}

void FreeTables(ReduceTables& t) {
  FreeBlock(t.RowTotals, 256 * sizeof(uint32_t));
  FreeBlock(t.InSetBits, 256);
  FreeBlock(t.SetSize, 256);
  FreeBlock(t.Followers, 256 * MaxFollowers);
}

void ClearSets(ReduceTables& t) {
  std::memset(t.SetSize, 0, 256);
  t.Places.Fill(NotFollower);
}

// For each previous byte the set that codes the counted pairs in the fewest
// bits, its own 6 + 8 bits per follower included: the most frequent
// followers, as many as pay.
void BuildSets(ReduceTables& t) {
  ClearSets(t);
  for (unsigned p = 0; p < 256; ++p) {
    if (t.RowTotals[p] == 0) continue;  // no byte followed p: no set
    const uint32_t* counts = t.Pairs.Row(p);
    // Each byte that followed p as one key, the count above the byte, so
    // that the larger key is the more frequent byte and, among equals, the
    // lower one.
    uint64_t keys[256];
    unsigned distinct = 0;
    uint64_t total = 0;
    for (unsigned b = 0; b < 256; ++b) {
      total += counts[b];
      if (counts[b] > 0) keys[distinct++] = uint64_t(counts[b]) << 8 | (255 - b);
    }
    // Only the most frequent MaxFollowers can be followers.
    const unsigned kept = distinct < MaxFollowers ? distinct : MaxFollowers;
    if (distinct > kept) std::nth_element(keys, keys + kept, keys + distinct, std::greater<>());
    std::sort(keys, keys + kept, std::greater<>());
    uint8_t order[MaxFollowers];
    for (unsigned i = 0; i < kept; ++i) order[i] = uint8_t(255 - (keys[i] & 0xFF));
    uint64_t bestCost = total * 8;  // no set: every byte in 8 bits
    unsigned bestSize = 0;
    uint64_t inSet = 0;
    for (unsigned n = 1; n <= kept; ++n) {
      inSet += counts[order[n - 1]];
      const uint64_t cost = uint64_t{8} * n + inSet * (1 + IndexBits(n)) + (total - inSet) * 9;
      if (cost < bestCost) {
        bestCost = cost;
        bestSize = n;
      }
    }
    t.SetSize[p] = uint8_t(bestSize);
    t.InSetBits[p] = uint8_t(bestSize > 0 ? 1 + IndexBits(bestSize) : 0);
    for (unsigned i = 0; i < bestSize; ++i) {
      t.Followers[p * MaxFollowers + i] = order[i];
      PlaceOf(t, uint8_t(p), order[i]) = uint8_t(i);
    }
  }
}

// Bits of each byte after each previous byte under the sets in force when the
// parse runs: 8 where a byte has no set, 9 outside it, the flag and the
// index inside it.
struct Costs {
  BlockTable<uint8_t, 256, 256> ByPair;  // by previous byte, then byte
};

inline unsigned CostOf(const Costs& c, uint8_t previous, uint8_t byte) {
  return c.ByPair.Row(previous)[byte];
}

void SetCosts(const Costs& c, const ReduceTables& t, bool plain) {
  for (unsigned p = 0; p < 256; ++p) {
    const unsigned n = plain ? 0 : t.SetSize[p];
    uint8_t* row = c.ByPair.Row(p);
    std::memset(row, n > 0 ? 9 : 8, 256);
    for (unsigned i = 0; i < n; ++i)
      row[t.Followers[p * MaxFollowers + i]] = uint8_t(1 + IndexBits(n));
  }
}

// What a parse does with each byte of its stream: count it or write it.
struct StreamOut {
  ReduceTables* Tables = nullptr;
  BitWriter* Out = nullptr;  // none: count the pairs
  uint8_t Previous = 0;
  // While the second pass counts, its stream is also kept here.
  KeptTokens<uint8_t>* Kept = nullptr;
};

void Keep(StreamOut& s, uint8_t b) {
  if (s.Kept != nullptr) s.Kept->Keep(b);
}

inline void PutStreamByte(StreamOut& s, uint8_t b) {
  const ReduceTables& t = *s.Tables;
  if (s.Out == nullptr) {
    ++t.Pairs.Row(s.Previous)[b];
    ++t.RowTotals[s.Previous];
    Keep(s, b);
  } else {
    if (t.SetSize[s.Previous] == 0) {
      PutBits(*s.Out, b, 8);
    } else {
      const uint8_t place = PlaceOf(t, s.Previous, b);
      if (place != NotFollower)
        PutBits(*s.Out, uint32_t(place) << 1, t.InSetBits[s.Previous]);
      else
        PutBits(*s.Out, 1u | uint32_t(b) << 1, 9);
    }
  }
  s.Previous = b;
}

// The stream bytes of a match: 144, V, the extra length E when the length
// bits of V are full, and the low byte of the distance.
struct MatchBytes {
  uint8_t Bytes[4];
  unsigned Count;
};

MatchBytes BytesOfMatch(const Factor& f, uint32_t length, uint32_t distance) {
  MatchBytes m;
  const uint32_t stored = length - 3;
  const uint32_t high = (distance - 1) >> 8;
  const uint32_t low = stored < f.LengthMask ? stored : f.LengthMask;
  m.Bytes[0] = Escape;
  m.Bytes[1] = uint8_t(high << (8 - f.Value) | low);
  m.Count = 2;
  if (low == f.LengthMask) m.Bytes[m.Count++] = uint8_t(stored - f.LengthMask);
  m.Bytes[m.Count++] = uint8_t(distance - 1);
  return m;
}

struct Parser {
  Factor F;
  MatchFinder Finder;
  Costs Cost;
  uint64_t Limit = UINT64_MAX;  // the parse stops at the first step from here on
  uint64_t NextPiece = 0;       // where a sampling parse goes on from Limit; 0: none
};

// Moves the first pass on to its next piece, with the window before the
// piece in the chains; false when the member ends first.
bool NextPiece(Parser& p, uint64_t& pos) {
  MatchFinder& f = p.Finder;
  const uint64_t start = p.NextPiece;
  const uint32_t window = p.F.LongestDistance;
  if (start == 0 || !SkipMatchFinder(f, start - window)) return false;
  if (MatchAhead(f, start - window) < window + LongestLookahead) return false;
  InsertUpTo(f, start);
  pos = start;
  p.Limit = start + start * (PieceSpacing - 1) / PieceShare;
  p.NextPiece = start * PieceSpacing;
  return true;
}

// Bits of the literals pos .. pos + length - 1 after previous; previous
// becomes the last stream byte.
unsigned LiteralCost(const Parser& p, uint64_t pos, uint32_t length, uint8_t& previous) {
  unsigned bits = 0;
  for (uint32_t k = 0; k < length; ++k) {
    const uint8_t b = ByteAt(p.Finder, pos + k);
    bits += CostOf(p.Cost, previous, b);
    previous = b;
    if (b == Escape) {
      bits += CostOf(p.Cost, Escape, 0);
      previous = 0;
    }
  }
  return bits;
}

unsigned MatchCost(const Parser& p, const MatchBytes& m, uint8_t previous) {
  unsigned bits = 0;
  for (unsigned k = 0; k < m.Count; ++k) {
    bits += CostOf(p.Cost, previous, m.Bytes[k]);
    previous = m.Bytes[k];
  }
  return bits;
}

// True when the match costs fewer bits than its bytes as literals.
bool MatchPays(const Parser& p, uint64_t pos, const Match& m, uint8_t previous) {
  if (m.Length > WeighedLength) return true;
  const MatchBytes bytes = BytesOfMatch(p.F, m.Length, m.Distance);
  uint8_t after = previous;
  return MatchCost(p, bytes, previous) < LiteralCost(p, pos, m.Length, after);
}

void PutLiteral(StreamOut& s, uint8_t b) {
  PutStreamByte(s, b);
  if (b == Escape) PutStreamByte(s, 0);
}

// One parse of the whole member into the stream: at each position the
// longest match, taken when it pays and the next position has no longer one
// that pays.
void Parse(Parser& p, StreamOut& s) {
  MatchFinder& f = p.Finder;
  uint64_t pos = 0;
  Match pending;  // a match found at pos by the look one position ahead
  bool havePending = false;
  for (;;) {
    const uint32_t ahead = MatchAhead(f, pos);
    if (ahead == 0) break;
    if (pos >= p.Limit) {
      if (!NextPiece(p, pos)) break;
      havePending = false;
      continue;
    }
    if (ahead >= 3) InsertUpTo(f, pos);
    const uint32_t limit = std::min(ahead, p.F.LongestMatch);
    Match m = havePending ? pending : FindMatch(f, pos, limit, p.F.LongestDistance, true);
    havePending = false;
    if (m.Length >= 3 && MatchPays(p, pos, m, s.Previous)) {
      if (m.Length < limit && ahead >= 4) {
        InsertUpTo(f, pos + 1);
        const uint32_t nextLimit = std::min(ahead - 1, p.F.LongestMatch);
        const Match next = FindMatch(f, pos + 1, nextLimit, p.F.LongestDistance, true);
        uint8_t afterLiteral = s.Previous;
        LiteralCost(p, pos, 1, afterLiteral);
        if (next.Length > m.Length && MatchPays(p, pos + 1, next, afterLiteral)) {
          PutLiteral(s, ByteAt(f, pos));
          ++pos;
          pending = next;
          havePending = true;
          continue;
        }
      }
      const MatchBytes bytes = BytesOfMatch(p.F, m.Length, m.Distance);
      for (unsigned k = 0; k < bytes.Count; ++k) PutStreamByte(s, bytes.Bytes[k]);
      pos += m.Length;
      continue;
    }
    PutLiteral(s, ByteAt(f, pos));
    ++pos;
  }
}

void WriteSets(const ReduceTables& t, BitWriter& out) {
  for (int p = 255; p >= 0; --p) {
    PutBits(out, t.SetSize[p], 6);
    for (unsigned i = 0; i < t.SetSize[p]; ++i) PutBits(out, t.Followers[p * MaxFollowers + i], 8);
  }
}

void ClearPairs(const ReduceTables& t) {
  for (unsigned p = 0; p < 256; ++p)
    if (t.RowTotals[p] != 0) std::memset(t.Pairs.Row(p), 0, 256 * sizeof(uint32_t));
  std::memset(t.RowTotals, 0, 256 * sizeof(uint32_t));
}

}  // namespace

CompressResult Reduce(const ByteSource& source, const ByteSink& sink, unsigned factor) {
  CompressResult result;
  ReduceTables tables;
  Parser parser;
  parser.F = FactorOf(factor);
  SourceReader in;
  BitWriter out;
  KeptTokens<uint8_t> kept;
  bool ok = ObtainTables(tables) && parser.Cost.ByPair.Obtain() && OpenSourceReader(in, source) &&
            OpenMatchFinder(parser.Finder, in) && OpenBitWriter(out, sink);
  if (ok) {
    // First pass: plain costs, pairs counted; second: the costs of the sets
    // so built, pairs counted again for the sets written; third: written.
    ClearSets(tables);
    for (int pass = 0; pass < 3 && in.Status == 0; ++pass) {
      if (pass == 1 || (pass == 2 && !kept.All())) {
        RewindSourceReader(in);
        ResetMatchFinder(parser.Finder);
      }
      // The first pass only feeds the first sets: a shorter search will do.
      parser.Finder.ChainDepth = pass == 0 ? FirstPassDepth : ParseDepth;
      parser.Finder.GoodLength = GoodLength;
      parser.Finder.GoodDepth = GoodDepth;
      if (pass < 2) {
        SetCosts(parser.Cost, tables, pass == 0);
        ClearPairs(tables);
      }
      StreamOut stream;
      stream.Tables = &tables;
      if (pass == 1) stream.Kept = &kept;
      if (pass == 2) {
        BuildSets(tables);
        stream.Out = &out;
        // An empty member gets its (empty) sets too, as extractors expect.
        WriteSets(tables, out);
        if (kept.All()) {
          // The same parse as the second pass: its kept stream is written.
          for (uint64_t i = 0; i < kept.Count(); ++i) PutStreamByte(stream, kept[i]);
          break;
        }
      }
      parser.Limit = pass == 0 ? FirstPassLength : UINT64_MAX;
      parser.NextPiece = pass == 0 ? FirstPiece : 0;
      Parse(parser, stream);
      if (pass == 0) BuildSets(tables);
    }
    FinishBitWriter(out);
  }
  result.Status = !ok ? StatusNumber(StatusNoMemory) : in.Status != 0 ? in.Status : out.Status;
  result.InputSize = in.Taken;
  result.OutputSize = out.Written;
  result.Crc32 = ~in.Crc;
  CloseBitWriter(out);
  CloseMatchFinder(parser.Finder);
  CloseSourceReader(in);
  FreeTables(tables);
  return result;
}

}  // namespace zipengine
