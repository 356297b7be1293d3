// bzip2 members decoded on several threads (SetMemberThreads): the blocks of
// members that 7-Zip, python's bz2 and the bzip2 tool made at test time come
// out as the plain decode gives them, on one thread or four, also where a
// block's data hold a signature, where streams follow one another, and
// where the data are damaged or cut.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extract/trial_decode.h"
#include "methods/bzip2/block_scan.h"
#include "methods/bzip2/block_streams.h"
#include "methods/bzip2/bunzip2.h"
#include "support/engine_test_env.h"
#include "support/peer_members.h"
#include "support/sanitizers.h"
#include "testsupport/zip_writer.h"

namespace zipengine {
namespace {

using testsupport::ZipLayout;

constexpr unsigned ThreadCounts[] = {1, 2, 4};

// Several MB of text, noise and runs: many blocks at any level.
std::string Content(size_t size, uint32_t seed) {
  std::string s;
  uint32_t x = seed;
  while (s.size() < size) {
    for (int i = 0; i < 2000; ++i)
      s += "line " + std::to_string((i + x) * 7919 % 100000) + " of the manual, page " +
           std::to_string(i / 60) + "\r\n";
    for (int i = 0; i < 60000; ++i) {
      x = x * 1103515245u + 12345u;
      s += char(x >> 24);
    }
    s += std::string(3000 + x % 60000, char(x >> 8));
  }
  s.resize(size);
  return s;
}

std::optional<std::string> Python(int level, const std::string& content) {
  if (!ToolInstalled("python3")) return std::nullopt;
  return ToolOutput(
      "python3 -c 'import bz2, sys; sys.stdout.buffer.write(bz2.compress("
      "sys.stdin.buffer.read(), " +
          std::to_string(level) + "))'",
      content);
}
std::optional<std::string> SevenZip(const std::string& options, const std::string& content) {
  if (!ToolInstalled("7zz")) return std::nullopt;
  const std::optional<testsupport::ZipEntry> entry = SevenZipMember(content, options);
  if (!entry) return std::nullopt;
  return entry->Data;
}
std::optional<std::string> Bzip2Tool(const std::string& content) {
  if (!ToolInstalled("bzip2")) return std::nullopt;
  return ToolOutput("bzip2 -c", content);
}

std::string Flipped(std::string bytes, size_t at) {
  bytes[at] = char(bytes[at] ^ 0x55);
  return bytes;
}

// What one decode of the member gave: its status and its output.
struct Decoded {
  uint16_t Status = 0xFFFF;
  std::string Output;
  bool operator==(const Decoded&) const = default;
};

class Bzip2Threads : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetExtractOptions(Zip, AnyOriginOptions);
    RegisterDecoder(Zip, 12, Bunzip2);
  }

  void OpenMember(const std::string& data, uint32_t crc, uint32_t size) {
    ZipLayout layout;
    layout.Entries.push_back({.Name = "MEMBER.DAT",
                              .Data = data,
                              .Method = 12,
                              .VersionNeeded = 46,
                              .Crc32 = crc,
                              .UncompressedSize = size});
    OpenBuilt(layout);
    ASSERT_EQ(ArchiveStatus(Zip), 0);
  }

  // The member's output through the client's output, on threads threads.
  Decoded Decode(const std::string& data, const std::string& content, unsigned threads) {
    return Decode(data, testsupport::ReferenceCrc32(content), uint32_t(content.size()), threads);
  }
  Decoded Decode(const std::string& data, uint32_t crc, uint32_t size, unsigned threads) {
    OpenMember(data, crc, size);
    SetMemberThreads(Zip, threads);
    Decoded decoded;
    SetOutput(
        Zip,
        [](void* context, const uint8_t* bytes, uint32_t count) -> Status {
          static_cast<Decoded*>(context)->Output.append(reinterpret_cast<const char*>(bytes),
                                                        count);
          return StatusOk;
        },
        &decoded);
    SetOnExtracted(
        Zip,
        [](void* context, const CentralHeader&, std::string_view, Status status) {
          static_cast<Decoded*>(context)->Status = StatusNumber(status);
          return true;
        },
        &decoded);
    ExtractArchive(Zip, MaskList{});
    CloseArchive(Zip);
    SetOutput(Zip, nullptr);
    return decoded;
  }

  // The member extracted into a file on C:; its status.
  uint16_t ExtractToFile(const std::string& data, const std::string& content, unsigned threads) {
    OpenMember(data, testsupport::ReferenceCrc32(content), uint32_t(content.size()));
    SetMemberThreads(Zip, threads);
    return ExtractAllStatus();
  }
};

TEST_F(Bzip2Threads, MembersOfManyBlocksComeOutWholeOnAnyNumberOfThreads) {
  const std::string content = Content(6 << 20, 17);
  const struct {
    const char* Label;
    std::function<std::optional<std::string>()> Make;
  } makers[] = {
      {"7-Zip, -mx=1", [&] { return SevenZip("-mm=BZip2 -mx=1", content); }},
      {"7-Zip, -mx=9", [&] { return SevenZip("-mm=BZip2 -mx=9", content); }},
      {"python's bz2, level 1", [&] { return Python(1, content); }},
      {"python's bz2, level 9", [&] { return Python(9, content); }},
  };
  for (const auto& maker : makers) {
    SCOPED_TRACE(maker.Label);
    const std::optional<std::string> data = maker.Make();
    if (!data) GTEST_SKIP() << maker.Label << ": its compressor is not installed";
    for (const unsigned threads : ThreadCounts) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const Decoded decoded = Decode(*data, content, threads);
      EXPECT_EQ(decoded.Status, 0);
      EXPECT_TRUE(decoded.Output == content) << decoded.Output.size() << " bytes";
    }
  }
}

// Bytes of exactly twenty values, whose table of the values a block holds
// reads as the block signature: 16 bits for bytes 0 to 15, 16 to 31, 32 to
// 47, each bit a value present. No byte repeats the one before: a run of
// four would add its count to the values.
std::string SignatureValued(size_t size) {
  const uint16_t present[3] = {0x3141, 0x5926, 0x5359};
  std::string values;
  for (int range = 0; range < 3; ++range)
    for (int k = 0; k < 16; ++k)
      if ((present[range] >> (15 - k)) & 1) values += char(range * 16 + k);
  std::string s;
  uint32_t x = 99;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    const char next = values[(x >> 16) % values.size()];
    if (s.empty() || s.back() != next) s += next;
  }
  return s;
}

// The threads of this process, as the system lists them.
size_t ProcessThreads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

TEST_F(Bzip2Threads, ThreadsStartOnlyForMembersOfSeveralBlocks) {
  const struct {
    const char* Label;
    std::string Content;
    bool MoreThreads;
  } cases[] = {
      {"one block", Content(200000, 11), false},
      {"many blocks", Content(3 << 20, 12), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::optional<std::string> data = Python(9, c.Content);
    if (!data) GTEST_SKIP() << "python3 is not installed";
    OpenMember(*data, testsupport::ReferenceCrc32(c.Content), uint32_t(c.Content.size()));
    SetMemberThreads(Zip, 4);
    // The most threads seen while the output comes.
    struct Seen {
      size_t Most = 0;
      uint64_t Bytes = 0;
    } seen;
    const size_t before = ProcessThreads();
    SetOutput(
        Zip,
        [](void* context, const uint8_t*, uint32_t count) -> Status {
          auto& s = *static_cast<Seen*>(context);
          s.Most = std::max(s.Most, ProcessThreads());
          s.Bytes += count;
          return StatusOk;
        },
        &seen);
    ExtractArchive(Zip, MaskList{});
    CloseArchive(Zip);
    EXPECT_EQ(seen.Bytes, c.Content.size());
    if (c.MoreThreads) {
      EXPECT_GT(seen.Most, before);
    } else {
      EXPECT_EQ(seen.Most, before);
    }
  }
}

TEST_F(Bzip2Threads, ASignatureInsideABlocksDataLeavesTheOutputAsItIs) {
  // Level 1: blocks of 100,000 bytes, so that at least one lies wholly in
  // the middle part, whose table holds a block signature.
  const std::string content = Content(400000, 3) + SignatureValued(300000) + Content(400000, 4);
  const std::optional<std::string> data = Python(1, content);
  if (!data) GTEST_SKIP() << "python3 is not installed";
  // Of the places the search finds, one is no block: decoded as one, it
  // fails.
  const auto* bytes = reinterpret_cast<const uint8_t*>(data->data());
  std::vector<SignaturePlace> places;
  FindSignatures(bytes, data->size(), 0, data->size() * 8, places);
  size_t failing = 0;
  for (size_t k = 0; k + 1 < places.size(); ++k) {
    std::vector<uint8_t> own;
    if (places[k].End ||
        !BlockAsStream(bytes, data->size(), places[k].Bit, places[k + 1].Bit, '1', own)) {
      ++failing;
      continue;
    }
    std::string out(300000, '\0');
    unsigned length = unsigned(out.size());
    if (BZ2_bzBuffToBuffDecompress(out.data(), &length, reinterpret_cast<char*>(own.data()),
                                   unsigned(own.size()), 0, 0) != BZ_OK)
      ++failing;
  }
  ASSERT_GT(failing, 0u) << "no signature inside a block";
  for (const unsigned threads : ThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Decoded decoded = Decode(*data, content, threads);
    EXPECT_EQ(decoded.Status, 0);
    EXPECT_TRUE(decoded.Output == content) << decoded.Output.size() << " bytes";
  }
}

TEST_F(Bzip2Threads, StreamsOneAfterAnotherDecodeAsOne) {
  const std::string first = Content(1500000, 5);
  const std::string second = Content(700000, 6);
  const std::optional<std::string> a = Bzip2Tool(first);
  const std::optional<std::string> b = Python(1, second);
  const std::optional<std::string> empty = Python(9, "");
  if (!a || !b || !empty) GTEST_SKIP() << "bzip2 or python3 is not installed";
  const struct {
    const char* Label;
    std::string Data;
    std::string Content;
  } cases[] = {
      {"two streams, levels 9 and 1", *a + *b, first + second},
      {"an empty stream between", *b + *empty + *a, second + first},
      {"an empty stream alone", *empty, ""},
      // Bytes after the streams that begin no stream are not looked at.
      {"other bytes after them", *a + *b + "PK\3\4 not a stream", first + second},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    for (const unsigned threads : ThreadCounts) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const Decoded decoded = Decode(c.Data, c.Content, threads);
      EXPECT_EQ(decoded.Status, 0);
      EXPECT_TRUE(decoded.Output == c.Content) << decoded.Output.size() << " bytes";
    }
  }
}

// Noise and its stream (libbz2's, level 1) of exactly length bytes: noise
// of different lengths and seeds is tried until one gives that length.
std::optional<std::pair<std::string, std::string>> StreamOfLength(size_t length) {
  for (uint32_t seed = 1; seed < 200; ++seed) {
    std::string noise;
    uint32_t x = seed;
    for (size_t k = 0; k < length; ++k) {
      x = x * 1103515245u + 12345u;
      noise += char(x >> 24);
    }
    for (size_t n = length * 85 / 100; n < length; ++n) {
      std::string stream(length + 700, '\0');
      unsigned size = unsigned(stream.size());
      std::string source = noise.substr(0, n);
      if (BZ2_bzBuffToBuffCompress(stream.data(), &size, source.data(), unsigned(n), 1, 0, 0) !=
          BZ_OK)
        return std::nullopt;
      if (size == length) return std::pair{source, stream.substr(0, size)};
    }
  }
  return std::nullopt;
}

TEST_F(Bzip2Threads, WhatFollowsAStreamIsSeenWholeWhereverTheInputsBuffersEnd) {
  // The input comes in 4,096 bytes at a time: a stream that ends one, two
  // or three bytes before that leaves what follows it in two buffers.
  for (const size_t length : {4093u, 4094u, 4095u}) {
    const std::optional<std::pair<std::string, std::string>> made = StreamOfLength(length);
    ASSERT_TRUE(made) << "no stream of " << length << " bytes";
    const auto& [content, stream] = *made;
    const struct {
      const char* Label;
      std::string After;
      uint16_t Status;
    } cases[] = {
        {"bytes that begin like a stream", "BZx, not a stream", 0},
        {"a signature's first two bytes, at the end", "BZ", 0},
        {"a stream's signature, then no stream", "BZh9 and no block",
         StatusNumber(StatusDamagedData)},
    };
    for (const auto& c : cases) {
      for (const unsigned threads : ThreadCounts) {
        SCOPED_TRACE(std::string(c.Label) + ", the stream " + std::to_string(length) + " bytes, " +
                     std::to_string(threads) + " threads");
        const Decoded decoded = Decode(stream + c.After, content, threads);
        EXPECT_EQ(decoded.Status, c.Status);
        // A member that fails keeps its last window to itself.
        if (c.Status == 0) {
          EXPECT_TRUE(decoded.Output == content) << decoded.Output.size() << " bytes";
        }
      }
    }
  }
}

TEST_F(Bzip2Threads, DamagedOrCutDataFailAsThePlainDecodeFailsAndLeaveNoFile) {
  const std::string content = Content(3 << 20, 8);
  const std::optional<std::string> data = Python(9, content);
  if (!data) GTEST_SKIP() << "python3 is not installed";
  const size_t size = data->size();
  const struct {
    const char* Damage;
    std::string Data;
  } damages[] = {
      {"a block's data", Flipped(*data, size / 2)},
      {"the first block's data", Flipped(*data, 200)},
      {"the stream's check", Flipped(*data, size - 2)},
      {"the header's level", Flipped(*data, 3)},
      {"cut in the middle", data->substr(0, size / 2)},
      {"cut in the end signature", data->substr(0, size - 7)},
      {"cut after the header", data->substr(0, 4)},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.Damage);
    const Decoded plain = Decode(d.Data, content, 1);
    EXPECT_TRUE(plain.Status == StatusNumber(StatusDamagedData) ||
                plain.Status == StatusNumber(StatusBadCrc))
        << "status " << plain.Status;
    for (const unsigned threads : {2u, 4u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const Decoded decoded = Decode(d.Data, content, threads);
      EXPECT_EQ(decoded.Status, plain.Status);
      EXPECT_TRUE(decoded.Output == plain.Output)
          << decoded.Output.size() << " bytes against " << plain.Output.size();
      const uint16_t status = ExtractToFile(d.Data, content, threads);
      EXPECT_EQ(status, plain.Status);
      if (status != StatusNumber(StatusBadCrc)) {
        EXPECT_FALSE(HostExists("MEMBER.DAT"));
      }
    }
  }
}

TEST_F(Bzip2Threads, ABombStopsOneBytePastItsClaimAndDecodesInBoundedMemory) {
  // Runs of a byte: each block of 900,000 bytes spells out some 45 MB.
  constexpr uint32_t Zeros = 128u << 20;
  const std::string zeros(Zeros, '\0');
  const std::optional<std::string> data = SevenZip("-mm=BZip2", zeros);
  if (!data) GTEST_SKIP() << "7zz is not installed";
  constexpr uint32_t Claimed = 1000;
  const Decoded claimed =
      Decode(*data, testsupport::ReferenceCrc32(zeros.substr(0, Claimed)), Claimed, 4);
  EXPECT_TRUE(claimed.Status == StatusNumber(StatusBadCrc) ||
              claimed.Status == StatusNumber(StatusDamagedData))
      << "status " << claimed.Status;
  EXPECT_LE(claimed.Output.size(), Claimed + 1);

  // Counted, not kept: the peak is the threads' blocks, whatever the size.
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  OpenMember(*data, testsupport::ReferenceCrc32(zeros), Zeros);
  SetMemberThreads(Zip, 4);
  struct Counted {
    uint64_t Bytes = 0;
    uint64_t Zeros = 0;
    uint16_t Status = 0xFFFF;
  } counted;
  SetOutput(
      Zip,
      [](void* context, const uint8_t* bytes, uint32_t count) -> Status {
        auto& c = *static_cast<Counted*>(context);
        c.Bytes += count;
        c.Zeros += uint64_t(std::count(bytes, bytes + count, uint8_t{0}));
        return StatusOk;
      },
      &counted);
  SetOnExtracted(
      Zip,
      [](void* context, const CentralHeader&, std::string_view, Status status) {
        static_cast<Counted*>(context)->Status = StatusNumber(status);
        return true;
      },
      &counted);
  ExtractArchive(Zip, MaskList{});
  EXPECT_EQ(counted.Status, 0);
  EXPECT_EQ(counted.Bytes, Zeros);
  EXPECT_EQ(counted.Zeros, Zeros);
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  if (!UnderAddressSanitizer) {
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB more at the peak";
  }
}

TEST_F(Bzip2Threads, TheStreamsEndWhereThePlainDecodeSaysTheyEnd) {
  // Under salvage a decoder's stop tells where a member's data end.
  const std::string content = Content(1 << 20, 9);
  const std::optional<std::string> stream = Python(1, content);
  if (!stream) GTEST_SKIP() << "python3 is not installed";
  const std::string data = *stream + std::string(5000, 'x');
  CentralHeader header;
  header.Method = 12;
  header.UncompressedSize = uint32_t(content.size());
  for (const unsigned threads : ThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    SetMemberThreads(Zip, threads);
    const TrialOutcome outcome =
        TrialDecodeMemory(Zip, header, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    EXPECT_EQ(outcome.Status, StatusOk);
    EXPECT_EQ(outcome.Produced, content.size());
    EXPECT_EQ(outcome.Crc32, testsupport::ReferenceCrc32(content));
    EXPECT_EQ(outcome.Taken, stream->size());
    EXPECT_TRUE(outcome.EndedEarly);
  }
  // Stopped by a size less than the stream holds, in a block: the data
  // taken end with that block, as libbz2 reads a block whole before it gives
  // its output.
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (const uint32_t size : {150000u, 500000u}) {
    header.UncompressedSize = size;
    SetMemberThreads(Zip, 1);
    const TrialOutcome plain = TrialDecodeMemory(Zip, header, bytes, data.size());
    EXPECT_EQ(plain.Produced, size + 1);
    EXPECT_LT(plain.Taken, stream->size());
    for (const unsigned threads : {2u, 4u}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", " + std::to_string(threads) + " threads");
      SetMemberThreads(Zip, threads);
      const TrialOutcome outcome = TrialDecodeMemory(Zip, header, bytes, data.size());
      EXPECT_EQ(outcome.Status, plain.Status);
      EXPECT_EQ(outcome.Produced, plain.Produced);
      EXPECT_EQ(outcome.Crc32, plain.Crc32);
      EXPECT_EQ(outcome.Taken, plain.Taken);
    }
  }
}

}  // namespace
}  // namespace zipengine
