// The repair searches of a text-mode transfer's damage: the CRC-32's
// arithmetic against the plain CRC-32, the stored search against the bytes
// it must give back, the decoded search over imploded, shrunk and reduced
// members, and the bounds of a search that cannot be done.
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

// Bytes of a DOS program: routines of opcodes and operands, called again
// and again, a few of them far more often than the rest, and now and then a
// message of its own.
Bytes Program(size_t size, uint32_t seed) {
  static const std::vector<Bytes> opcodes = {
      {0xB8}, {0x8B, 0x46}, {0x89, 0x46}, {0xE8}, {0xCD, 0x21}, {0x50},       {0x5D},
      {0xC3}, {0x74},       {0x75},       {0x3D}, {0xEB},       {0x83, 0xC4}, {0xFF, 0x76}};
  std::vector<Bytes> routines(300);
  for (Bytes& routine : routines)
    for (uint32_t n = Next(seed) % 12 + 3; n > 0; --n) {
      const Bytes& op = opcodes[Next(seed) % opcodes.size()];
      routine.insert(routine.end(), op.begin(), op.end());
      for (uint32_t k = Next(seed) % 3; k > 0; --k) routine.push_back(uint8_t(Next(seed)));
    }
  const std::string message = "Insert disk 2 and press any key\r\n$";
  Bytes out;
  while (out.size() < size) {
    if (Next(seed) % 80 == 0) out.insert(out.end(), message.begin(), message.end());
    const uint32_t rank = Next(seed) % 300;
    const Bytes& routine = routines[rank * rank / 300];
    out.insert(out.end(), routine.begin(), routine.end());
    out.push_back(uint8_t(Next(seed)));  // an operand of its own at each call
  }
  out.resize(size);
  return out;
}

// A manual's text: lines of words from a vocabulary of its own, each line
// ending in CR LF.
Bytes Manual(size_t size, uint32_t seed) {
  std::vector<std::string> words(600);
  for (std::string& word : words)
    for (uint32_t n = Next(seed) % 8 + 2; n > 0; --n) word += char('a' + Next(seed) % 26);
  std::string text;
  while (text.size() < size) {
    for (uint32_t n = Next(seed) % 10 + 3; n > 0; --n) {
      // Zipf-like: the first words far more often than the last.
      const uint32_t rank = Next(seed) % 600;
      text += words[rank * rank / 600] + (n > 1 ? " " : ".");
    }
    text += "\r\n";
  }
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

struct DroppedCrCase {
  const char* Name;
  Bytes (*Content)(size_t size, uint32_t seed);
  uint16_t Method;  // 2: reduced by factor 1, 5: by factor 4
  double From;      // the CR LF pair dropped from lies within this part of the data
  double To;
  uint64_t Tries;  // the search's budget
  size_t Size = 300000;
};

// Text decoded out of step shows within a few blocks (strings and byte
// values it never held), so its search is held to a few tries: in their
// order of place, the budget would end long before the start or the middle
// is reached. A program's bytes hold every value and new strings all along:
// its search may take every place.
constexpr uint64_t FewTries = 64;
constexpr uint64_t AllTries = 1u << 20;

const DroppedCrCase DroppedCrCases[] = {
    {"text, factor 1, at its start", Manual, 2, 0.0, 0.2, FewTries},
    {"text, factor 1, in its middle", Manual, 2, 0.4, 0.6, FewTries},
    {"text, factor 1, at its end", Manual, 2, 0.8, 1.0, FewTries},
    {"text, factor 4, at its start", Manual, 5, 0.0, 0.2, FewTries},
    {"text, factor 4, in its middle", Manual, 5, 0.4, 0.6, FewTries},
    {"text, factor 4, at its end", Manual, 5, 0.8, 1.0, FewTries},
    {"a program, factor 1, at its start", Program, 2, 0.0, 0.2, AllTries, 120000},
    {"a program, factor 1, in its middle", Program, 2, 0.4, 0.6, AllTries, 120000},
    {"a program, factor 1, at its end", Program, 2, 0.8, 1.0, AllTries, 120000},
    {"a program, factor 4, at its start", Program, 5, 0.0, 0.2, AllTries, 120000},
    {"a program, factor 4, in its middle", Program, 5, 0.4, 0.6, AllTries, 120000},
    {"a program, factor 4, at its end", Program, 5, 0.8, 1.0, AllTries, 120000},
};

// A reduced member that lost the CR of a CR LF pair of its data: its decoder
// never fails, so the search orders its hundreds of LF bytes by where the
// output stops looking like what came before. (The pairs stand in the
// compressed data by chance: the content is varied until one stands in the
// part a case wants.)
TEST_F(RepairSearchTest, ReducedMembersLosingACrComeBack) {
  for (const DroppedCrCase& c : DroppedCrCases) {
    SCOPED_TRACE(c.Name);
    Bytes content;
    Bytes compressed;
    uint16_t flags = 0;
    size_t pair = 0;
    for (uint32_t seed = 1; seed < 200 && pair == 0; ++seed) {
      content = c.Content(c.Size, seed * 7919);
      compressed = Compress(content, c.Method, flags);
      for (const size_t at : Positions(compressed, "\r\n", 0))
        if (at >= size_t(c.From * double(compressed.size())) &&
            at < size_t(c.To * double(compressed.size()))) {
          pair = at;
          break;
        }
    }
    ASSERT_NE(pair, 0u) << "no content holds a CR LF pair there";
    ASSERT_GT(Positions(compressed, "\n", 0).size(), 4 * FewTries) << "too few places to choose";
    CentralHeader header;
    header.Method = c.Method;
    header.Flags = flags;
    header.Crc32 = ~Register(content);
    header.UncompressedSize = content.size();
    const Bytes damaged = Damaged(compressed, {pair}, -1);
    RepairBudget budget{.Tries = c.Tries, .Bytes = uint64_t{1} << 32};
    std::vector<ByteEdit> edits;
    std::string words;
    ASSERT_TRUE(SearchTransferRepair(Zip, header, damaged, 1, budget, edits, words));
    EXPECT_EQ(ApplyEdits(damaged, edits), compressed);
    EXPECT_EQ(edits, (std::vector<ByteEdit>{{pair, '\r'}}));
  }
}

// A reduced member that lost a byte neither CR nor NUL: no edit of either
// kind repairs it, and with a budget for every place the search tries each
// once and ends without a repair, not bounded.
TEST_F(RepairSearchTest, ReducedMemberLosingAnotherByteStaysLostUnbounded) {
  for (const uint16_t method : {uint16_t(2), uint16_t(5)}) {
    SCOPED_TRACE(method);
    const Bytes content = Text(150, 17);
    CentralHeader header;
    header.Method = method;
    const Bytes compressed = Compress(content, method, header.Flags);
    header.Crc32 = ~Register(content);
    header.UncompressedSize = content.size();
    size_t lost = compressed.size() / 2;
    while (compressed[lost] == '\r' || compressed[lost] == 0) ++lost;
    const Bytes damaged = Damaged(compressed, {lost}, -1);
    const uint64_t budgeted = 1u << 20;
    RepairBudget budget{.Tries = budgeted, .Bytes = uint64_t{1} << 30};
    std::vector<ByteEdit> edits;
    std::string words;
    EXPECT_FALSE(SearchTransferRepair(Zip, header, damaged, 1, budget, edits, words));
    EXPECT_FALSE(budget.Spent);
    EXPECT_FALSE(budget.Skipped);
    // Every LF byte was tried, and every place a NUL may have stood.
    const uint64_t places = Positions(damaged, "\n", 0).size() + damaged.size() + 1;
    EXPECT_GE(budgeted - budget.Tries, places);
  }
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
