// The search for earlier copies of the bytes ahead that reduce and implode
// share: the member's bytes pass through a buffer that keeps the window
// behind the current position and the longest match ahead of it, and hash
// chains of three-byte prefixes lead to the earlier positions worth comparing,
// a bounded number of them per search, so the work per byte has a limit
// whatever the input. Positions are kept in 16 bits; a stale one can only
// point at some byte within the window, which the comparison then judges, so
// it costs a comparison and never a wrong match.
#pragma once

#include <cstdint>

#include "io/encoder_io.h"

namespace zipengine {

inline constexpr uint32_t MatchBufferSize = 49152;
inline constexpr unsigned MatchHashBits = 14;
inline constexpr uint32_t MatchHashSize = 1u << MatchHashBits;
inline constexpr uint32_t MatchChainSize = 16384;  // positions of the last 16K bytes
inline constexpr uint32_t LongestWindow = 8192;
inline constexpr uint32_t LongestLookahead = 512;

struct MatchFinder {
  SourceReader* In = nullptr;
  uint8_t* Buffer = nullptr;     // MatchBufferSize bytes
  uint16_t* Head = nullptr;      // by hash: the last position with that hash
  uint16_t* Chain = nullptr;     // by position: the position before it with the same hash
  uint16_t* LastPair = nullptr;  // by the hash of two bytes: the last position they began
  uint64_t BufferStart = 0;      // position of Buffer[0] in the member
  uint32_t Count = 0;            // bytes in Buffer
  uint64_t Inserted = 0;         // positions before this are in the chains
  bool AtEnd = false;            // the source has no more bytes
  unsigned ChainDepth = 32;      // earlier positions compared per search at most
  unsigned GoodLength = 65535;   // after a match this long ...
  unsigned GoodDepth = 0;        // ... this many more positions at most
};

struct Match {
  uint32_t Length = 0;    // 0 when none
  uint32_t Distance = 0;  // 1 is the byte just before
};

bool OpenMatchFinder(MatchFinder& f, SourceReader& in);
void CloseMatchFinder(MatchFinder& f);
// Starts again at the member's first byte (the reader is rewound by the caller).
void ResetMatchFinder(MatchFinder& f);

// Moves on to position to, at or beyond every byte the buffer holds or
// within them, dropping the bytes before it unsearched; the positions from to
// on are not yet in the chains. False when the source ends before to.
bool SkipMatchFinder(MatchFinder& f, uint64_t to);

// MatchAhead when the buffer runs short ahead of pos.
uint32_t RefillMatchBuffer(MatchFinder& f, uint64_t pos);

// Makes sure the buffer holds LongestLookahead bytes from position pos (or
// all that are left) and LongestWindow bytes before it; returns the bytes
// available from pos.
inline uint32_t MatchAhead(MatchFinder& f, uint64_t pos) {
  const uint32_t ahead = f.Count - uint32_t(pos - f.BufferStart);
  return ahead >= LongestLookahead || f.AtEnd ? ahead : RefillMatchBuffer(f, pos);
}

// The byte at position pos, which must be in the buffer.
inline uint8_t ByteAt(const MatchFinder& f, uint64_t pos) {
  return f.Buffer[pos - f.BufferStart];
}

// The hash of the three bytes at p.
inline uint32_t MatchHashAt(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return (v * 2654435761u) >> (32 - MatchHashBits);
}

// Puts every position before end into the chains (end at most the bytes
// available, less two).
inline void InsertUpTo(MatchFinder& f, uint64_t end) {
  for (uint64_t p = f.Inserted; p < end; ++p) {
    const uint32_t h = MatchHashAt(f.Buffer + (p - f.BufferStart));
    f.Chain[p % MatchChainSize] = f.Head[h];
    f.Head[h] = uint16_t(p);
  }
  if (end > f.Inserted) f.Inserted = end;
}

// The longest match at pos of at least minLength and at most maxLength bytes
// within maxDistance, preferring the nearest among equals. With noNearThree,
// a three-byte match must reach back more than 256 bytes (reduce cannot code
// the nearer ones). Positions before pos must have been inserted.
Match FindMatch(const MatchFinder& f, uint64_t pos, uint32_t maxLength, uint32_t maxDistance,
                bool noNearThree);

// The nearest two-byte match at pos within maxDistance; inserts pos for the
// next such search.
Match FindPair(MatchFinder& f, uint64_t pos, uint32_t maxDistance);

}  // namespace zipengine
