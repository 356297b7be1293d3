// The pieces the bzip2 block decoders are made of: the search for the
// signatures at every bit, a block as a stream of its own, and the head
// that lets libbz2 take a stream up at one of its blocks. The streams are
// libbz2's own, made at test time.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "methods/bzip2/block_scan.h"
#include "methods/bzip2/block_streams.h"

namespace zipengine {
namespace {

using Bytes = std::vector<uint8_t>;

// Bit by bit, the first bit of each byte its highest.
uint64_t BitByBit(const Bytes& bytes, uint64_t bit, unsigned count) {
  uint64_t value = 0;
  for (unsigned k = 0; k < count; ++k, ++bit)
    value = value << 1 | ((bit / 8 < bytes.size() ? bytes[bit / 8] >> (7 - bit % 8) : 0u) & 1u);
  return value;
}

void Plant(Bytes& bytes, uint64_t bit, uint64_t value, unsigned count) {
  for (unsigned k = 0; k < count; ++k, ++bit) {
    const uint8_t mask = uint8_t(0x80u >> (bit % 8));
    if ((value >> (count - 1 - k)) & 1u)
      bytes[bit / 8] = uint8_t(bytes[bit / 8] | mask);
    else
      bytes[bit / 8] = uint8_t(bytes[bit / 8] & ~mask);
  }
}

// Appends bits after the last bit written.
struct BitString {
  Bytes Data;
  uint64_t Bits = 0;
  void Put(uint64_t value, unsigned count) {
    for (unsigned k = 0; k < count; ++k, ++Bits) {
      if (Bits % 8 == 0) Data.push_back(0);
      if ((value >> (count - 1 - k)) & 1u)
        Data.back() = uint8_t(Data.back() | (0x80u >> (Bits % 8)));
    }
  }
  void PutFrom(const Bytes& source, uint64_t bit, uint64_t count) {
    for (uint64_t k = 0; k < count; ++k) Put(BitByBit(source, bit + k, 1), 1);
  }
};

// Every signature, found by looking at each bit in turn.
std::vector<SignaturePlace> EveryBit(const Bytes& bytes) {
  std::vector<SignaturePlace> places;
  for (uint64_t bit = 0; bit + SignatureBits <= bytes.size() * 8; ++bit) {
    const uint64_t value = BitByBit(bytes, bit, SignatureBits);
    if (value == BlockSignature) places.push_back({bit, false});
    if (value == EndSignature) places.push_back({bit, true});
  }
  return places;
}

Bytes Noise(size_t size, uint32_t seed) {
  Bytes bytes(size);
  for (uint8_t& byte : bytes) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    byte = uint8_t(seed >> 11);
  }
  return bytes;
}

bool SamePlaces(const std::vector<SignaturePlace>& a, const std::vector<SignaturePlace>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].Bit != b[k].Bit || a[k].End != b[k].End) return false;
  return true;
}

TEST(Bzip2BlockScan, BitsAtReadsAnyBitAsTheBitsAreLaidOut) {
  const Bytes bytes = Noise(40, 7);
  for (uint64_t bit = 0; bit < 40 * 8; bit += 3)
    for (const unsigned count : {1u, 8u, 13u, 32u, 48u, 57u}) {
      SCOPED_TRACE("bit " + std::to_string(bit) + ", count " + std::to_string(count));
      EXPECT_EQ(BitsAt(bytes.data(), bytes.size(), bit, count), BitByBit(bytes, bit, count));
    }
}

TEST(Bzip2BlockScan, FindsEverySignatureAtEveryBit) {
  constexpr size_t Size = 300;
  const uint64_t last = Size * 8 - SignatureBits;  // the last bit a whole signature starts at
  const struct {
    const char* Label;
    std::vector<SignaturePlace> Planted;
  } cases[] = {
      {"each offset in its byte",
       {{8, false},
        {81, false},
        {162, false},
        {243, false},
        {324, false},
        {405, false},
        {486, false},
        {567, false}}},
      {"the end's, at each offset",
       {{100, true}, {205, true}, {310, true}, {415, true}, {520, true}}},
      {"the first and the last bit", {{0, false}, {last, true}}},
      {"one after another", {{600, false}, {648, true}, {696, false}}},
      {"none", {}},
  };
  const Bytes noise = Noise(Size, 99);
  ASSERT_TRUE(EveryBit(noise).empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Bytes bytes = noise;
    for (const SignaturePlace& place : c.Planted)
      Plant(bytes, place.Bit, place.End ? EndSignature : BlockSignature, SignatureBits);
    std::vector<SignaturePlace> found;
    FindSignatures(bytes.data(), bytes.size(), 0, Size * 8, found);
    EXPECT_TRUE(SamePlaces(found, c.Planted)) << found.size() << " found";
    EXPECT_TRUE(SamePlaces(found, EveryBit(bytes)));
    // Looked through in pieces, as the input comes, the places are the same.
    for (const uint64_t split : {uint64_t{1}, uint64_t{83}, uint64_t{648}, last}) {
      std::vector<SignaturePlace> pieces;
      FindSignatures(bytes.data(), bytes.size(), 0, split, pieces);
      FindSignatures(bytes.data(), bytes.size(), split, Size * 8, pieces);
      EXPECT_TRUE(SamePlaces(pieces, c.Planted)) << "split at " << split;
    }
  }
}

TEST(Bzip2BlockScan, ASignatureCutByTheEndIsNotFound) {
  for (unsigned cut = 1; cut < 8; ++cut) {
    SCOPED_TRACE("cut by " + std::to_string(cut) + " bits");
    Bytes bytes = Noise(65, 5);
    const uint64_t bit = 64 * 8 - SignatureBits + cut;
    Plant(bytes, bit, BlockSignature, SignatureBits);
    // The first 64 bytes end cut bits into the signature: the rest is not
    // there yet.
    std::vector<SignaturePlace> found;
    FindSignatures(bytes.data(), 64, 0, 64 * 8, found);
    EXPECT_TRUE(found.empty());
    FindSignatures(bytes.data(), 65, 0, 65 * 8, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Bit, bit);
  }
}

// Text, noise and runs, so that blocks vary in length.
std::string Mixed(size_t size) {
  std::string s;
  uint32_t x = 4242;
  while (s.size() < size) {
    for (int i = 0; i < 300; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
    for (int i = 0; i < 20000; ++i) {
      x = x * 1103515245u + 12345u;
      s += char(x >> 24);
    }
    s += std::string(5000 + x % 3000, char('a' + x % 26));
  }
  s.resize(size);
  return s;
}

Bytes Compress(const std::string& content, int level) {
  Bytes out(content.size() + content.size() / 50 + 600);
  unsigned length = unsigned(out.size());
  std::string source = content;
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length, source.data(),
                                     unsigned(source.size()), level, 0, 0),
            BZ_OK);
  out.resize(length);
  return out;
}

// libbz2's decode of a whole stream: its result and output.
int Decompress(Bytes stream, size_t room, std::string& output) {
  output.assign(room, '\0');
  unsigned length = unsigned(room);
  const int rc =
      BZ2_bzBuffToBuffDecompress(output.data(), &length, reinterpret_cast<char*>(stream.data()),
                                 unsigned(stream.size()), 0, 0);
  output.resize(rc == BZ_OK ? length : 0);
  return rc;
}

TEST(Bzip2BlockStreams, EachBlockDecodesAsAStreamOfItsOwn) {
  for (const int level : {1, 3}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string content = Mixed(1500000);
    const Bytes stream = Compress(content, level);
    std::vector<SignaturePlace> places;
    FindSignatures(stream.data(), stream.size(), 0, stream.size() * 8, places);
    ASSERT_GE(places.size(), 4u);
    ASSERT_TRUE(places.back().End);
    std::string joined;
    for (size_t k = 0; k + 1 < places.size(); ++k) {
      ASSERT_FALSE(places[k].End);
      Bytes own;
      ASSERT_TRUE(BlockAsStream(stream.data(), stream.size(), places[k].Bit, places[k + 1].Bit,
                                uint8_t('0' + level), own));
      std::string output;
      ASSERT_EQ(Decompress(own, 2000000, output), BZ_OK) << "block " << k;
      joined += output;
      // Cut a byte short, the block is not one: what a signature inside a
      // block's data gives.
      ASSERT_TRUE(BlockAsStream(stream.data(), stream.size(), places[k].Bit, places[k + 1].Bit - 8,
                                uint8_t('0' + level), own));
      EXPECT_NE(Decompress(own, 2000000, output), BZ_OK) << "block " << k << " cut";
    }
    EXPECT_TRUE(joined == content);
  }
}

TEST(Bzip2BlockStreams, APieceTooShortForABlockIsRefused) {
  const Bytes stream = Compress("short", 1);
  Bytes own;
  EXPECT_FALSE(BlockAsStream(stream.data(), stream.size(), 32, 32 + 79, '1', own));
  EXPECT_FALSE(BlockAsStream(stream.data(), stream.size(), 32, stream.size() * 8 + 8, '1', own));
  EXPECT_TRUE(BlockAsStream(stream.data(), stream.size(), 32, 32 + 80, '1', own));
}

// The head for a place bitInByte into its byte, then a block of text and
// the stream's end with the check the blocks before and this one give.
TEST(Bzip2ResumeHead, TakesAStreamUpAtAnyBitAfterAnyBlocks) {
  const std::string text = "the block after the head, with its own CRC\n";
  const Bytes own = Compress(text, 1);
  std::vector<SignaturePlace> places;
  FindSignatures(own.data(), own.size(), 0, own.size() * 8, places);
  ASSERT_EQ(places.size(), 2u);
  const uint64_t blockBits = places[1].Bit - 32;
  const uint32_t blockCrc = uint32_t(BitByBit(own, 32 + SignatureBits, 32));
  for (const uint32_t combined : {0u, 1u, 0x80000000u, 0xDEADBEEFu})
    for (unsigned bitInByte = 0; bitInByte < 8; ++bitInByte) {
      SCOPED_TRACE("check " + std::to_string(combined) + ", bit " + std::to_string(bitInByte));
      ResumeHead head;
      ASSERT_TRUE(MakeResumeHead('5', combined, bitInByte, head));
      EXPECT_EQ(head.SharedBits, bitInByte);
      ASSERT_GE(head.Bytes.size(), 4u);
      EXPECT_EQ(std::string(head.Bytes.begin(), head.Bytes.begin() + 4), "BZh5");
      for (const bool rightCheck : {true, false}) {
        BitString stream;
        stream.PutFrom(head.Bytes, 0,
                       (head.Bytes.size() - (bitInByte > 0 ? 1 : 0)) * 8 + bitInByte);
        ASSERT_EQ(stream.Bits % 8, bitInByte);
        stream.PutFrom(own, 32, blockBits);
        stream.Put(EndSignature, SignatureBits);
        const uint32_t check = NextCombinedCrc(combined, blockCrc);
        stream.Put(rightCheck ? check : check ^ 1u, 32);
        std::string output;
        const int rc = Decompress(stream.Data, 4096, output);
        if (!rightCheck) {
          EXPECT_EQ(rc, BZ_DATA_ERROR);
          continue;
        }
        ASSERT_EQ(rc, BZ_OK);
        ASSERT_EQ(output.size(), head.Output + text.size());
        EXPECT_EQ(output.substr(head.Output), text);
      }
    }
}

}  // namespace
}  // namespace zipengine
