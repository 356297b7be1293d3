// The repair searches of a text-mode transfer's damage: the CRC-32's
// arithmetic against the plain CRC-32, the stored search against the bytes
// it must give back, the decoded search over imploded and shrunk members,
// and the bounds of a search that cannot be done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crc32/crc32.h"
#include "crc32/crc32_algebra.h"
#include "extract/repair_search.h"
#include "extract/stored_repair.h"
#include "support/engine_test_env.h"
#include "zipengine/compress.h"

namespace zipengine {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Register(const Bytes& bytes) {
  uint32_t r = 0xFFFFFFFFu;
  UpdateCrc32(r, bytes.data(), uint32_t(bytes.size()));
  return r;
}

uint32_t Next(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

TEST(CrcAlgebra, ZeroBytesAndTheirInverseAgreeWithThePlainCrc) {
  uint32_t seed = 7;
  for (int round = 0; round < 200; ++round) {
    const uint32_t r = Next(seed) ^ (Next(seed) << 16);
    const uint64_t count = Next(seed) % 5000;
    uint32_t plain = r;
    const Bytes zeros(count, 0);
    UpdateCrc32(plain, zeros.data(), uint32_t(count));
    EXPECT_EQ(CrcZeros(r, count), plain) << count;
    EXPECT_EQ(CrcZeroBack(CrcZero(r)), r);
    EXPECT_EQ(CrcZero(CrcZeroBack(r)), r);
    const uint8_t b = uint8_t(Next(seed));
    EXPECT_EQ(CrcStep(r, b), CrcZero(r) ^ CrcByteTable[b]);
  }
}

// DOS text, with a lone LF, a CR CR LF and a NUL or two among the lines.
Bytes Text(int lines, uint32_t seed) {
  std::string text;
  for (int line = 0; line < lines; ++line) {
    for (uint32_t w = Next(seed) % 9 + 1; w > 0; --w) text += "word" + std::to_string(w) + " ";
    text += line % 60 == 5 ? "\n" : line % 23 == 7 ? "\r\r\n" : "\r\n";
    if (line % 31 == 3) text += '\0';
  }
  return Bytes(text.begin(), text.end());
}

// The bytes with the byte at each place taken out, or a byte put in before
// each place.
Bytes Damaged(const Bytes& bytes, const std::vector<size_t>& places, int inserted) {
  Bytes out;
  size_t next = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    const bool here = next < places.size() && places[next] == i;
    if (here) ++next;
    if (here && inserted >= 0) out.push_back(uint8_t(inserted));
    if (i < bytes.size() && !(here && inserted < 0)) out.push_back(bytes[i]);
  }
  return out;
}

std::vector<size_t> Positions(const Bytes& bytes, const std::string& pattern, size_t offset) {
  std::vector<size_t> found;
  for (size_t i = 0; i + pattern.size() <= bytes.size(); ++i)
    if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + long(i)))
      found.push_back(i + offset);
  return found;
}

// Every n'th of the places, from the first.
std::vector<size_t> EveryNth(const std::vector<size_t>& places, size_t n) {
  std::vector<size_t> some;
  for (size_t i = 0; i < places.size(); i += n) some.push_back(places[i]);
  return some;
}

class RepairSearchTest : public EngineTest {};

struct StoredCase {
  const char* Name;
  // The places the transfer damaged (in the original bytes), and how.
  std::vector<size_t> (*Places)(const Bytes& original);
  int Inserted;  // -1: the byte at each place was dropped; else this byte was added before it
};

const StoredCase StoredCases[] = {
    {"one CR dropped",
     [](const Bytes& o) { return std::vector<size_t>{Positions(o, "\r\n", 0)[3]}; }, -1},
    {"two CRs dropped",
     [](const Bytes& o) {
       const auto crs = Positions(o, "\r\n", 0);
       return std::vector<size_t>{crs[2], crs[40]};
     },
     -1},
    {"four CRs dropped far apart",
     [](const Bytes& o) { return EveryNth(Positions(o, "\r\n", 0), 29); }, -1},
    {"every CR LF lost its CR", [](const Bytes& o) { return Positions(o, "\r\n", 0); }, -1},
    {"all but one CR LF lost its CR",
     [](const Bytes& o) {
       auto crs = Positions(o, "\r\n", 0);
       crs.erase(crs.begin() + 10);
       return crs;
     },
     -1},
    {"a NUL dropped",
     [](const Bytes& o) { return std::vector<size_t>{Positions(o, std::string(1, '\0'), 0)[1]}; },
     -1},
    {"CRs added before three LFs",
     [](const Bytes& o) { return EveryNth(Positions(o, "\n", 0), 50); }, '\r'},
    {"a CR added before every LF", [](const Bytes& o) { return Positions(o, "\n", 0); }, '\r'},
};

TEST_F(RepairSearchTest, StoredDataComeBackAsTheyWere) {
  const Bytes original = Text(120, 3);
  const uint32_t crc = ~Register(original);
  for (const StoredCase& c : StoredCases) {
    SCOPED_TRACE(c.Name);
    const std::vector<size_t> places = c.Places(original);
    const Bytes damaged = Damaged(original, places, c.Inserted);
    const int64_t shift = int64_t(original.size()) - int64_t(damaged.size());
    ASSERT_EQ(shift, c.Inserted < 0 ? int64_t(places.size()) : -int64_t(places.size()));
    CentralHeader header;
    header.Method = 0;
    header.Crc32 = crc;
    header.UncompressedSize = original.size();
    RepairBudget budget{.Tries = 1u << 20, .Bytes = uint64_t{1} << 28};
    std::vector<ByteEdit> edits;
    std::string words;
    ASSERT_TRUE(SearchTransferRepair(Zip, header, damaged, shift, budget, edits, words));
    EXPECT_EQ(ApplyEdits(damaged, edits), original);
    EXPECT_FALSE(words.empty());
  }
}

// The member's bytes compressed by the method, with the flags it needs.
Bytes Compress(const Bytes& content, const CompressOptions& options, uint16_t& flags) {
  MemorySourceState state{content.data(), content.size(), 0};
  Bytes out;
  const ByteSink sink{[](void* context, const uint8_t* bytes, uint32_t count) -> uint16_t {
                        static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(),
                                                             bytes, bytes + count);
                        return 0;
                      },
                      &out};
  const CompressResult result = CompressMember(MemorySource(state), sink, options);
  EXPECT_EQ(result.Status, 0);
  flags = result.Flags;
  return out;
}

Bytes Compress(const Bytes& content, uint16_t method, uint16_t& flags) {
  return Compress(content, CompressOptions{.Method = method}, flags);
}

struct DecodedCase {
  const char* Name;
  uint16_t Method;
  size_t Count;  // a CR added before that many LFs of the compressed data, spread over it
};

const DecodedCase DecodedCases[] = {
    {"imploded, a CR added before one LF", 6, 1},
    {"imploded, CRs added before two LFs", 6, 2},
    {"shrunk, a CR added before one LF", 1, 1},
    {"reduced, CRs added before two LFs", 4, 2},
};

TEST_F(RepairSearchTest, CompressedDataDecodeAgainOnceRepaired) {
  const Bytes content = Text(400, 9);
  for (const DecodedCase& c : DecodedCases) {
    SCOPED_TRACE(c.Name);
    CentralHeader header;
    header.Method = c.Method;
    const Bytes compressed = Compress(content, c.Method, header.Flags);
    header.Crc32 = ~Register(content);
    header.UncompressedSize = content.size();
    const std::vector<size_t> lfs = Positions(compressed, "\n", 0);
    ASSERT_GE(lfs.size(), c.Count) << "the compressed data hold too few LF bytes";
    std::vector<size_t> places;
    for (size_t i = 0; i < c.Count; ++i)
      places.push_back(lfs[(2 * i + 1) * lfs.size() / (2 * c.Count)]);
    const Bytes damaged = Damaged(compressed, places, '\r');
    RepairBudget budget{.Tries = 1u << 20, .Bytes = uint64_t{1} << 28};
    std::vector<ByteEdit> edits;
    std::string words;
    ASSERT_TRUE(
        SearchTransferRepair(Zip, header, damaged, -int64_t(places.size()), budget, edits, words));
    EXPECT_EQ(ApplyEdits(damaged, edits), compressed);
  }
}

// CR LF to LF over imploded text: the CRs of two CR LF pairs of its data
// are gone, and any of its 480-odd LF bytes may have lost one; where the
// decoder first goes wrong tells the search where to look. (The pairs stand
// in the compressed bits by chance: the form is fixed to one whose stream
// holds them.)
TEST_F(RepairSearchTest, CompressedDataLosingCrsFromTwoPairsComeBack) {
  Bytes content;
  for (int part = 0; part < 40; ++part) {
    const Bytes text = Text(500, uint32_t(part + 20));
    content.insert(content.end(), text.begin(), text.end());
  }
  CentralHeader header;
  header.Method = 6;
  const Bytes compressed =
      Compress(content, {.Method = 6, .Window = ImplodeWindow::Small, .Literals = LiteralTree::Off},
               header.Flags);
  header.Crc32 = ~Register(content);
  header.UncompressedSize = content.size();
  const std::vector<size_t> pairs = Positions(compressed, "\r\n", 0);
  ASSERT_GE(pairs.size(), 2u) << "the imploded text holds too few CR LF pairs";
  const Bytes damaged = Damaged(compressed, {pairs[0], pairs[1]}, -1);
  RepairBudget budget{.Tries = 64, .Bytes = uint64_t{1} << 28};
  std::vector<ByteEdit> edits;
  std::string words;
  ASSERT_TRUE(SearchTransferRepair(Zip, header, damaged, 2, budget, edits, words));
  EXPECT_EQ(ApplyEdits(damaged, edits), compressed);
}

// 100,000 LF bytes, half of which lost a CR in no order: more choices than
// any search takes. It ends without a repair and says it was bounded; so
// does a search that runs out of tries.
TEST_F(RepairSearchTest, SearchesBeyondTheirBoundsEndAndSaySo) {
  Bytes original;
  uint32_t seed = 11;
  std::vector<size_t> dropped;
  for (int line = 0; line < 100000; ++line) {
    original.push_back('x');
    if (Next(seed) % 2) dropped.push_back(original.size());
    original.push_back('\r');
    original.push_back('\n');
  }
  const Bytes damaged = Damaged(original, dropped, -1);
  CentralHeader header;
  header.Crc32 = ~Register(original);
  header.UncompressedSize = original.size();
  RepairBudget budget{.Tries = 1u << 20, .Bytes = uint64_t{1} << 28};
  std::vector<ByteEdit> edits;
  std::string words;
  EXPECT_FALSE(
      SearchTransferRepair(Zip, header, damaged, int64_t(dropped.size()), budget, edits, words));
  EXPECT_TRUE(budget.Skipped);

  // Five CRs dropped far apart: within the choices, beyond 1,000 tries.
  const Bytes text = Text(3000, 5);
  const Bytes fewer = Damaged(text, EveryNth(Positions(text, "\r\n", 0), 600), -1);
  header.Crc32 = ~Register(text);
  header.UncompressedSize = text.size();
  RepairBudget small{.Tries = 1000, .Bytes = uint64_t{1} << 28};
  EXPECT_FALSE(SearchTransferRepair(Zip, header, fewer, int64_t(text.size() - fewer.size()), small,
                                    edits, words));
  EXPECT_TRUE(small.Spent);
}

}  // namespace
}  // namespace zipengine
