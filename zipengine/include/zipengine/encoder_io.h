// What a compressor sees: a source of the member's bytes that can be read
// again from its start (the compressors that store tables at the head of the
// member read their input twice), a sink for the compressed bytes, and a bit
// writer that packs codes the way the decoders' ReadBits takes them apart.
// Every buffer and table a compressor uses comes from AllocBlock, so a
// compressor's memory is the same whatever the size of its input.
#pragma once

#include <cstdint>

#include "zipengine/alloc_block.h"

namespace zipengine {

// The member's uncompressed bytes.
struct ByteSource {
  // Reads up to count bytes into buffer and returns how many; 0 at the end.
  // result gets 0, or the code of a failed read.
  uint32_t (*Read)(void* context, uint8_t* buffer, uint32_t count, uint16_t& result) = nullptr;
  // Goes back to the first byte; returns 0 or the code of the failure.
  uint16_t (*Rewind)(void* context) = nullptr;
  void* Context = nullptr;
};

// Where the compressed bytes go. Write returns 0 or the code of the failure.
struct ByteSink {
  uint16_t (*Write)(void* context, const uint8_t* bytes, uint32_t count) = nullptr;
  void* Context = nullptr;
};

// What one compression of a member came to.
struct CompressResult {
  uint16_t Status = 0;      // 0; 8 when a table could not be had; else the source's or sink's code
  uint64_t InputSize = 0;   // bytes read from the source in the pass that wrote the output
  uint64_t OutputSize = 0;  // compressed bytes written to the sink
  uint32_t Crc32 = 0;       // CRC-32 of the bytes read
  uint16_t Flags = 0;       // general-purpose flags the member needs (implode: window, trees)
};

// A sink that only counts, for a compressor run that measures a method.
ByteSink CountingSink();

// Block sizes of the compressors' buffers.
inline constexpr uint16_t SourceBlockSize = 16384;
inline constexpr uint16_t SinkBlockSize = 8192;

// Reads the source through a buffer of its own, a byte or a run at a time,
// keeping the CRC-32 and the count of the bytes taken.
struct SourceReader {
  ByteSource Source;
  uint8_t* Buffer = nullptr;  // SourceBlockSize bytes
  uint32_t Pos = 0;           // next byte of Buffer to take
  uint32_t Count = 0;         // bytes in Buffer
  bool AtEnd = false;         // the source gave no more bytes
  uint16_t Status = 0;        // first failure of a read
  uint64_t Taken = 0;         // bytes taken so far
  uint32_t Crc = 0xFFFFFFFF;  // CRC-32 register over the bytes read into Buffer
};

// Obtains the buffer; false (status 8) when it cannot be had.
bool OpenSourceReader(SourceReader& r, const ByteSource& source);
void CloseSourceReader(SourceReader& r);
// Starts again from the first byte, for a second pass.
bool RewindSourceReader(SourceReader& r);
// Refills Buffer; false at the end of the source or on a failed read.
bool RefillSourceReader(SourceReader& r);
// Copies up to count bytes into to; returns how many (fewer only at the end).
uint32_t ReadSource(SourceReader& r, uint8_t* to, uint32_t count);

// Packs codes first bit first into bytes from their lowest bit, as ReadBits
// takes them, and hands the bytes to the sink a block at a time.
struct BitWriter {
  ByteSink Sink;
  uint8_t* Buffer = nullptr;  // SinkBlockSize bytes
  uint32_t Pos = 0;           // bytes waiting in Buffer
  uint64_t Bits = 0;          // the next Count bits, the first in bit 0
  unsigned Count = 0;         // 0 to 31 between calls
  uint64_t Written = 0;       // bytes handed to the sink
  uint16_t Status = 0;        // first failure of the sink
};

bool OpenBitWriter(BitWriter& w, const ByteSink& sink);
void CloseBitWriter(BitWriter& w);
// Hands the buffered bytes to the sink.
void FlushBitWriter(BitWriter& w);
// Pads the last byte with zero bits and hands everything to the sink.
void FinishBitWriter(BitWriter& w);

// Appends the low n bits of value (n at most 32).
inline void PutBits(BitWriter& w, uint32_t value, unsigned n) {
  w.Bits |= uint64_t(value & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1)) << w.Count;
  w.Count += n;
  while (w.Count >= 8) {
    if (w.Pos == SinkBlockSize) FlushBitWriter(w);
    w.Buffer[w.Pos++] = uint8_t(w.Bits);
    w.Bits >>= 8;
    w.Count -= 8;
  }
}

// Bits written so far, those still in the writer included.
inline uint64_t BitsWritten(const BitWriter& w) {
  return (w.Written + w.Pos) * 8 + w.Count;
}

// A source over bytes in memory, read again from the start on Rewind.
struct MemorySourceState {
  const uint8_t* Data = nullptr;
  uint64_t Size = 0;
  uint64_t Pos = 0;
};
ByteSource MemorySource(MemorySourceState& state);

}  // namespace zipengine
