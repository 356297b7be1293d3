#include "methods/bzip2/block_streams.h"

#include <bzlib.h>

#include "methods/bzip2/block_scan.h"

namespace zipengine {

namespace {

// Bits appended after those of bytes, the first bit of each byte its highest.
struct BitAppender {
  std::vector<uint8_t>& Bytes;
  unsigned Used = 0;  // bits of Bytes' last byte taken, 0 when it is whole
  void Put(uint64_t value, unsigned count) {
    while (count > 0) {
      if (Used == 0) Bytes.push_back(0);
      const unsigned room = 8 - Used % 8;  // 1 to 8
      const unsigned take = count < room ? count : room;
      const unsigned piece = unsigned((value >> (count - take)) & ((uint64_t{1} << take) - 1));
      Bytes.back() = uint8_t(Bytes.back() | (piece << (room - take)));
      Used = (Used + take) % 8;
      count -= take;
    }
  }
  // count bits of source from bit on; Bytes must end on a whole byte.
  void PutFrom(const uint8_t* source, size_t size, uint64_t bit, uint64_t count) {
    const unsigned shift = unsigned(bit % 8);
    const uint8_t* from = source + bit / 8;
    const size_t whole = size_t(count / 8);
    const size_t at = Bytes.size();
    Bytes.resize(at + whole);
    uint8_t* to = Bytes.data() + at;
    if (shift == 0) {
      for (size_t k = 0; k < whole; ++k) to[k] = from[k];
    } else {
      // Whole bytes of the piece end before its last bit: from[whole] is read.
      for (size_t k = 0; k < whole; ++k)
        to[k] = uint8_t((from[k] << shift) | (from[k + 1] >> (8 - shift)));
    }
    const unsigned rest = unsigned(count % 8);
    if (rest > 0) Put(BitsAt(source, size, bit + whole * 8, rest), rest);
  }
};

// The CRC bzip2 keeps of a block's bytes: CRC-32 taken from the highest bit.
constexpr uint32_t CrcPolynomial = 0x04C11DB7;
uint32_t CrcRegister(uint32_t crc, const uint8_t* bytes, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    crc ^= uint32_t{bytes[k]} << 24;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ CrcPolynomial : crc << 1;
  }
  return crc;
}
// The register 32 steps back: before four bytes that left it at crc.
uint32_t CrcBack32(uint32_t crc) {
  for (int i = 0; i < 32; ++i)
    crc = (crc & 1u) != 0 ? ((crc ^ CrcPolynomial) >> 1) | 0x80000000u : crc >> 1;
  return crc;
}

// A stream of data of its own (level 1) and, when it is one block whose
// bits end at a place that is bitInByte into its byte, that block's bits.
bool OwnBlock(const std::vector<uint8_t>& data, uint32_t crc, unsigned bitInByte,
              std::vector<uint8_t>& stream, uint64_t& blockEnd) {
  stream.resize(data.size() + 600);
  unsigned length = unsigned(stream.size());
  std::vector<uint8_t> source = data;
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(stream.data()), &length,
                               reinterpret_cast<char*>(source.data()), unsigned(source.size()), 1,
                               0, 0) != BZ_OK)
    return false;
  stream.resize(length);
  const uint64_t bits = uint64_t(length) * 8;
  // The end signature and check, then 0 to 7 bits of padding.
  for (unsigned pad = 0; pad < 8; ++pad) {
    if (bits < 80 + 112 + pad) break;
    const uint64_t end = bits - pad - 80;
    if (BitsAt(stream.data(), length, end, 48) == EndSignature &&
        BitsAt(stream.data(), length, end + 48, 32) == crc &&
        BitsAt(stream.data(), length, 32, 48) == BlockSignature &&
        BitsAt(stream.data(), length, 80, 32) == crc) {
      blockEnd = end;
      return end % 8 == bitInByte;
    }
  }
  return false;
}

void PutHeader(std::vector<uint8_t>& stream, uint8_t level) {
  for (const uint8_t byte : {uint8_t('B'), uint8_t('Z'), uint8_t('h'), level})
    stream.push_back(byte);
}

}  // namespace

bool BlockAsStream(const uint8_t* bytes, size_t size, uint64_t from, uint64_t to, uint8_t level,
                   std::vector<uint8_t>& stream) {
  if (to < from + SignatureBits + 32 || (to + 7) / 8 > size) return false;
  const uint32_t crc = uint32_t(BitsAt(bytes, size, from + SignatureBits, 32));
  stream.clear();
  stream.reserve(size_t((to - from) / 8 + 20));
  PutHeader(stream, level);
  BitAppender out{stream};
  out.PutFrom(bytes, size, from, to - from);
  out.Put(EndSignature, SignatureBits);
  out.Put(crc, 32);
  return true;
}

bool MakeResumeHead(uint8_t level, uint32_t combined, unsigned bitInByte, ResumeHead& head) {
  head = ResumeHead{};
  PutHeader(head.Bytes, level);
  if (combined == 0 && bitInByte == 0) return true;
  // Bytes whose CRC is combined: some filler, then four bytes that bring the
  // register to it. A different filler length gives a block of a different
  // length, until one ends where the stream's bits must go on.
  std::vector<uint8_t> stream;
  for (unsigned filler = 0; filler < 512; ++filler) {
    std::vector<uint8_t> data(filler + 4);
    for (unsigned k = 0; k < filler; ++k) data[k] = uint8_t('a' + (k * 7 + filler) % 26);
    const uint32_t before = CrcRegister(0xFFFFFFFFu, data.data(), filler);
    const uint32_t last = before ^ CrcBack32(~combined);
    for (unsigned k = 0; k < 4; ++k) data[filler + k] = uint8_t(last >> (24 - 8 * k));
    uint64_t blockEnd = 0;
    if (!OwnBlock(data, combined, bitInByte, stream, blockEnd)) continue;
    BitAppender out{head.Bytes};
    out.PutFrom(stream.data(), stream.size(), 32, blockEnd - 32);
    head.SharedBits = out.Used;
    head.Output = uint32_t(data.size());
    return true;
  }
  return false;
}

}  // namespace zipengine
