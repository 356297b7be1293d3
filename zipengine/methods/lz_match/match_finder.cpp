#include "methods/lz_match/match_finder.h"

#include <bit>
#include <cstring>

namespace zipengine {

namespace {

constexpr uint32_t PairTableSize = 16384;

// How far here and there agree from length on, up to maxLength: eight bytes
// at a time while eight are left (the first that differs is the lowest set
// byte of their difference), then one at a time; the bytes up to maxLength
// are all in the buffer.
inline uint32_t MatchLength(const uint8_t* here, const uint8_t* there, uint32_t length,
                            uint32_t maxLength) {
  if constexpr (std::endian::native == std::endian::little) {
    while (length + 8 <= maxLength) {
      uint64_t a, b;
      std::memcpy(&a, here + length, 8);
      std::memcpy(&b, there + length, 8);
      if (a != b) return length + unsigned(std::countr_zero(a ^ b)) / 8;
      length += 8;
    }
  }
  while (length < maxLength && there[length] == here[length]) ++length;
  return length;
}

inline uint32_t PairHashAt(const uint8_t* p) {
  return ((uint32_t(p[0]) << 8 | p[1]) * 2654435761u) >> 18;
}

}  // namespace

bool OpenMatchFinder(MatchFinder& f, SourceReader& in) {
  f = MatchFinder{};
  f.In = &in;
  if (!AllocBlock(f.Buffer, MatchBufferSize) ||
      !AllocBlock(f.Head, MatchHashSize * sizeof(uint16_t)) ||
      !AllocBlock(f.Chain, MatchChainSize * sizeof(uint16_t)) ||
      !AllocBlock(f.LastPair, PairTableSize * sizeof(uint16_t))) {
    CloseMatchFinder(f);
    return false;
  }
  ResetMatchFinder(f);
  return true;
}

void CloseMatchFinder(MatchFinder& f) {
  FreeBlock(f.LastPair, PairTableSize * sizeof(uint16_t));
  FreeBlock(f.Chain, MatchChainSize * sizeof(uint16_t));
  FreeBlock(f.Head, MatchHashSize * sizeof(uint16_t));
  FreeBlock(f.Buffer, MatchBufferSize);
}

void ResetMatchFinder(MatchFinder& f) {
  // Stale positions are harmless (see the header), but a fresh start makes
  // every run over the same bytes choose the same matches.
  std::memset(f.Head, 0, MatchHashSize * sizeof(uint16_t));
  std::memset(f.Chain, 0, MatchChainSize * sizeof(uint16_t));
  std::memset(f.LastPair, 0, PairTableSize * sizeof(uint16_t));
  f.BufferStart = 0;
  f.Count = 0;
  f.Inserted = 0;
  f.AtEnd = false;
}

uint32_t RefillMatchBuffer(MatchFinder& f, uint64_t pos) {
  uint32_t offset = uint32_t(pos - f.BufferStart);
  if (f.Count - offset < LongestLookahead && !f.AtEnd) {
    if (offset > LongestWindow) {
      // Keep the window behind pos and what lies ahead of it.
      const uint32_t drop = offset - LongestWindow;
      std::memmove(f.Buffer, f.Buffer + drop, f.Count - drop);
      f.BufferStart += drop;
      f.Count -= drop;
      offset -= drop;
    }
    const uint32_t got = ReadSource(*f.In, f.Buffer + f.Count, MatchBufferSize - f.Count);
    if (got < MatchBufferSize - f.Count) f.AtEnd = true;
    f.Count += got;
  }
  return f.Count - offset;
}

bool SkipMatchFinder(MatchFinder& f, uint64_t to) {
  while (f.BufferStart + f.Count <= to) {
    if (f.AtEnd) return false;
    f.BufferStart += f.Count;
    f.Count = ReadSource(*f.In, f.Buffer, MatchBufferSize);
    if (f.Count < MatchBufferSize) f.AtEnd = true;
  }
  const uint32_t drop = uint32_t(to - f.BufferStart);
  std::memmove(f.Buffer, f.Buffer + drop, f.Count - drop);
  f.BufferStart = to;
  f.Count -= drop;
  f.Inserted = to;
  return true;
}

Match FindMatch(const MatchFinder& f, uint64_t pos, uint32_t maxLength, uint32_t maxDistance,
                bool noNearThree) {
  Match best;
  const uint8_t* here = f.Buffer + (pos - f.BufferStart);
  const uint32_t behind = uint32_t(pos - f.BufferStart);
  if (maxDistance > behind) maxDistance = behind;
  if (maxLength < 3 || maxDistance == 0) return best;
  uint16_t candidate = f.Head[MatchHashAt(here)];
  uint32_t lastDistance = 0;
  uint32_t bestLength = 2;
  // Where the bytes ahead begin with a run of one byte, the run's length: in
  // a chain of positions within an earlier run, only the one whose run ends
  // as this one does can match beyond the run, so the others are passed over
  // (without this, long runs fill the chains and hide every other match).
  const uint8_t runByte = here[0];
  uint32_t run = 0;
  if (here[1] == runByte && here[2] == runByte) {
    run = 3;
    while (run < maxLength && here[run] == runByte) ++run;
    if (here[-1] == runByte && (run > 3 || !noNearThree)) {
      // The copy from one byte back.
      best.Length = bestLength = run;
      best.Distance = 1;
      if (run >= maxLength) return best;
    }
  }
  unsigned depthLimit = f.ChainDepth;
  for (unsigned depth = 0; depth < depthLimit; ++depth) {
    // Once a good match is at hand, only a few more positions are worth it.
    if (bestLength >= f.GoodLength && depthLimit > depth + f.GoodDepth)
      depthLimit = depth + f.GoodDepth;
    uint32_t distance = uint16_t(uint16_t(pos) - candidate);
    // Chains only lead further back; a position out of order is stale.
    if (distance <= lastDistance || distance > maxDistance) break;
    const uint8_t* there = here - distance;
    if (run > 0 && there[0] == runByte && there[1] == runByte && there[2] == runByte) {
      // The earlier run's length from there, and where that run starts.
      uint32_t theirs = 3;
      while (theirs <= run && there[theirs] == runByte) ++theirs;
      uint32_t start = distance;  // distance of the earlier run's first byte
      while (start < maxDistance && here[-int64_t(start) - 1] == runByte) ++start;
      if (theirs != run) {
        const uint32_t length = theirs < run ? theirs : run;
        if (length > bestLength && (length > 3 || !noNearThree || distance > 256)) {
          best.Length = bestLength = length;
          best.Distance = distance;
        } else if (theirs > run && length == 3 && length > bestLength && noNearThree &&
                   start > 256) {
          // Every position of that run matches the three bytes: the nearest
          // that reaches back far enough.
          best.Length = bestLength = 3;
          best.Distance = 257;
        }
        // The position of that run whose run is as long as this one, if any.
        if (theirs < run && distance + (run - theirs) <= start) {
          lastDistance = distance;
          candidate = uint16_t(pos - (distance + (run - theirs)));
          continue;
        }
        if (theirs < run) {
          // The run is too short anywhere: its longest stretch is from its
          // first byte on.
          const uint32_t longest = theirs + (start - distance);
          if (longest > bestLength && (longest > 3 || !noNearThree || start > 256)) {
            best.Length = bestLength = longest;
            best.Distance = start;
          }
        }
        // Then the positions before that run.
        lastDistance = start;
        if (start >= maxDistance) break;
        candidate = f.Chain[(pos - start) % MatchChainSize];
        continue;
      }
    }
    lastDistance = distance;
    if (there[bestLength] == here[bestLength] && there[0] == here[0] && there[1] == here[1]) {
      const uint32_t length = MatchLength(here, there, 2, maxLength);
      if (length > bestLength && (length > 3 || !noNearThree || distance > 256)) {
        bestLength = length;
        best.Length = length;
        best.Distance = distance;
        if (length >= maxLength) break;
      }
    }
    candidate = f.Chain[(pos - distance) % MatchChainSize];
  }
  return best;
}

Match FindPair(MatchFinder& f, uint64_t pos, uint32_t maxDistance) {
  Match m;
  const uint8_t* here = f.Buffer + (pos - f.BufferStart);
  const uint32_t h = PairHashAt(here);
  const uint32_t distance = uint16_t(uint16_t(pos) - f.LastPair[h]);
  const uint32_t behind = uint32_t(pos - f.BufferStart);
  if (distance > 0 && distance <= maxDistance && distance <= behind &&
      here[-int32_t(distance)] == here[0] && here[1 - int32_t(distance)] == here[1]) {
    m.Length = 2;
    m.Distance = distance;
  }
  f.LastPair[h] = uint16_t(pos);
  return m;
}

}  // namespace zipengine
