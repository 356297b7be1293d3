// The decoders built on kept libraries (bzip2, LZMA, xz, Zstandard), through
// whole extractions of members that other compressors made at test time:
// 7-Zip's bzip2 and LZMA members, the xz and zstd tools' output wrapped in
// members of the tests' own writer. Each method: a round trip, damaged and
// truncated data (a clear failure and no file left), and a bomb, which
// stops one byte past the size it claims and streams in constant memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "methods/bzip2/bunzip2.h"
#include "methods/lzma/unlzma.h"
#include "methods/xz/unxz.h"
#include "methods/zstd/unzstd.h"
#include "support/engine_test_env.h"
#include "support/peer_members.h"
#include "support/sanitizers.h"
#include "testsupport/zip_writer.h"

namespace zipengine {
namespace {

using testsupport::ZipEntry;
using testsupport::ZipLayout;

// Text, noise and runs, long enough to pass through InBuffer and the output
// window many times over.
std::string MixedContent() {
  std::string s;
  uint32_t x = 12345;
  for (int i = 0; i < 4000; ++i)
    s += "line " + std::to_string(i * 7919 % 1000) + " of the manual\r\n";
  for (int i = 0; i < 150000; ++i) {
    x = x * 1103515245u + 12345u;
    s += char(x >> 24);
  }
  s += std::string(100000, '\0');
  return s;
}

std::string Flipped(std::string bytes, size_t at) {
  bytes[at] = char(bytes[at] ^ 0x55);
  return bytes;
}

// A method's member for content, as its compressor makes it: the data and
// the flags 7-Zip set (bit 1: the LZMA stream has its end marker).
struct Member {
  std::string Data;
  uint16_t Flags = 0;
};
using MakeMember = std::function<std::optional<Member>(const std::string& content)>;

MakeMember SevenZip(const std::string& options) {
  return [options](const std::string& content) -> std::optional<Member> {
    if (!ToolInstalled("7zz")) return std::nullopt;
    const std::optional<ZipEntry> entry = SevenZipMember(content, options);
    if (!entry) return std::nullopt;
    return Member{entry->Data, entry->Flags};
  };
}
MakeMember Tool(const std::string& tool, const std::string& command) {
  return [tool, command](const std::string& content) -> std::optional<Member> {
    if (!ToolInstalled(tool)) return std::nullopt;
    const std::optional<std::string> data = ToolOutput(command, content);
    if (!data) return std::nullopt;
    return Member{*data, 0};
  };
}

struct MethodCase {
  const char* Label;
  uint16_t Method;
  DecoderProc Decoder;
  MakeMember Make;
  // A byte whose change the format's header always catches: the stream's
  // signature, or for LZMA the length of the properties.
  size_t HeaderByte;
};

const std::vector<MethodCase>& Methods() {
  static const std::vector<MethodCase> methods = {
      {"bzip2 by 7-Zip", 12, Bunzip2, SevenZip("-mm=BZip2"), 0},
      {"LZMA by 7-Zip, end marker", 14, Unlzma, SevenZip("-mm=LZMA"), 2},
      {"LZMA by 7-Zip, no end marker", 14, Unlzma, SevenZip("-mm=LZMA:eos=off"), 2},
      {"xz", 95, Unxz, Tool("xz", "xz -c"), 0},
      {"zstd", 93, Unzstd, Tool("zstd", "zstd -q -c"), 0},
  };
  return methods;
}

// What the client's output procedure took of the members.
struct Taken {
  uint64_t Bytes = 0;
  std::vector<uint16_t> Statuses;
};

class LibraryDecoders : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetExtractOptions(Zip, AnyOriginOptions);
    RegisterDecoder(Zip, 12, Bunzip2);
    RegisterDecoder(Zip, 14, Unlzma);
    RegisterDecoder(Zip, 93, Unzstd);
    RegisterDecoder(Zip, 95, Unxz);
  }

  // An archive of the one member, its CRC-32 and size those of content.
  void OpenMember(const MethodCase& c, const Member& member, const std::string& content) {
    OpenMember(c, member, testsupport::ReferenceCrc32(content), uint32_t(content.size()));
  }
  void OpenMember(const MethodCase& c, const Member& member, uint32_t crc, uint32_t size) {
    ZipLayout layout;
    layout.Entries.push_back({.Name = "MEMBER.DAT",
                              .Data = member.Data,
                              .Method = c.Method,
                              .Flags = member.Flags,
                              .VersionNeeded = 63,
                              .Crc32 = crc,
                              .UncompressedSize = size});
    OpenBuilt(layout);
    ASSERT_EQ(ArchiveStatus(Zip), 0);
  }

  // Extracts every member into files on C:; the status of each.
  std::vector<uint16_t> ExtractToFiles() {
    std::vector<uint16_t> statuses;
    SetOnExtracted(
        Zip,
        [](void* context, const CentralHeader&, std::string_view, Status status) {
          static_cast<std::vector<uint16_t>*>(context)->push_back(StatusNumber(status));
          return true;
        },
        &statuses);
    ExtractArchive(Zip, MaskList{});
    return statuses;
  }

  // Extracts through the client's output, which only counts the bytes.
  Taken ExtractCounting() {
    Taken taken;
    SetOutput(
        Zip,
        [](void* context, const uint8_t*, uint32_t count) -> Status {
          static_cast<Taken*>(context)->Bytes += count;
          return StatusOk;
        },
        &taken);
    SetOnExtracted(
        Zip,
        [](void* context, const CentralHeader&, std::string_view, Status status) {
          static_cast<Taken*>(context)->Statuses.push_back(StatusNumber(status));
          return true;
        },
        &taken);
    ExtractArchive(Zip, MaskList{});
    return taken;
  }
};

TEST_F(LibraryDecoders, MembersOfEachCompressorComeOutWhole) {
  const std::string content = MixedContent();
  for (const MethodCase& c : Methods()) {
    SCOPED_TRACE(c.Label);
    const std::optional<Member> member = c.Make(content);
    if (!member) GTEST_SKIP() << c.Label << ": its compressor is not installed";
    OpenMember(c, *member, content);
    EXPECT_EQ(ExtractToFiles(), std::vector<uint16_t>{0});
    EXPECT_TRUE(HostContent("MEMBER.DAT") == content);
    CloseArchive(Zip);
  }
}

TEST_F(LibraryDecoders, StreamsOneAfterAnotherDecodeAsOne) {
  // Parallel compressors write a stream (or frame) per part of the file.
  const std::string first = MixedContent();
  const std::string second = "and a second part\r\n";
  const struct {
    const char* Tool;
    const char* Command;
    uint16_t Method;
  } cases[] = {{"bzip2", "bzip2 -c", 12}, {"xz", "xz -c", 95}, {"zstd", "zstd -q -c", 93}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tool);
    if (!ToolInstalled(c.Tool)) GTEST_SKIP() << c.Tool << " is not installed";
    const std::optional<std::string> a = ToolOutput(c.Command, first);
    const std::optional<std::string> b = ToolOutput(c.Command, second);
    ASSERT_TRUE(a && b);
    const MethodCase method{c.Tool, c.Method, nullptr, nullptr, 0};
    OpenMember(method, Member{*a + *b, 0}, first + second);
    EXPECT_EQ(ExtractToFiles(), std::vector<uint16_t>{0});
    EXPECT_TRUE(HostContent("MEMBER.DAT") == first + second);
    CloseArchive(Zip);
  }
}

TEST_F(LibraryDecoders, DamagedOrTruncatedDataFailAndLeaveNoFile) {
  const std::string content = MixedContent();
  for (const MethodCase& c : Methods()) {
    const std::optional<Member> member = c.Make(content);
    if (!member) GTEST_SKIP() << c.Label << ": its compressor is not installed";
    const size_t middle = member->Data.size() / 2;
    const struct {
      const char* Damage;
      std::string Data;
      std::vector<uint16_t> Accepted;  // the statuses the member may fail with
    } damages[] = {
        {"header", Flipped(member->Data, c.HeaderByte), {StatusNumber(StatusDamagedData)}},
        // Caught by the stream's own checks, by the output passing the
        // member's size or (LZMA has no checks of its own) by the CRC-32.
        {"middle",
         Flipped(member->Data, middle),
         {StatusNumber(StatusDamagedData), StatusNumber(StatusBadCrc)}},
        // Cut short, its compressed size saying so.
        {"truncated", member->Data.substr(0, middle), {StatusNumber(StatusDamagedData)}},
        {"no data", "", {StatusNumber(StatusDamagedData)}},
    };
    for (const auto& d : damages) {
      SCOPED_TRACE(std::string(c.Label) + ", " + d.Damage);
      OpenMember(c, Member{d.Data, member->Flags}, content);
      const std::vector<uint16_t> statuses = ExtractToFiles();
      ASSERT_EQ(statuses.size(), 1u);
      EXPECT_NE(std::find(d.Accepted.begin(), d.Accepted.end(), statuses[0]), d.Accepted.end())
          << "status " << statuses[0];
      // The engine keeps a file whose CRC-32 fails, as the installer does
      // (corvzip keeps none: its own tests show it).
      if (statuses[0] != StatusNumber(StatusBadCrc)) {
        EXPECT_FALSE(HostExists("MEMBER.DAT"));
      }
      CloseArchive(Zip);
    }
  }
}

TEST_F(LibraryDecoders, ABombStopsOneBytePastItsClaimAndStreamsInConstantMemory) {
  constexpr uint32_t Claimed = 1000;
  constexpr uint32_t Zeros = 128u << 20;
  const std::string zeros(Zeros, '\0');
  std::vector<Member> members;
  for (const MethodCase& c : Methods()) {
    std::optional<Member> member = c.Make(zeros);
    if (!member) GTEST_SKIP() << c.Label << ": its compressor is not installed";
    members.push_back(std::move(*member));
  }
  for (size_t i = 0; i < members.size(); ++i) {
    const MethodCase& c = Methods()[i];
    SCOPED_TRACE(c.Label);
    // 128 MiB of zeros that claim 1,000 bytes: the output stops one byte
    // past the claim. LZMA, which is told the size, finds no end there: its
    // data are damaged.
    OpenMember(c, members[i], zeros.substr(0, Claimed));
    const Taken taken = ExtractCounting();
    ASSERT_EQ(taken.Statuses.size(), 1u);
    EXPECT_TRUE(taken.Statuses[0] == StatusNumber(StatusBadCrc) ||
                taken.Statuses[0] == StatusNumber(StatusDamagedData))
        << "status " << taken.Statuses[0];
    EXPECT_LE(taken.Bytes, Claimed + 1);
    CloseArchive(Zip);
  }
  // Each test runs in a process of its own, and the zeros stay held: the
  // peak so far is theirs and that of making the members. Decoding 128 MiB
  // through the window adds only the libraries' state (LZMA's dictionary,
  // 16 MiB, the largest).
  const uint32_t zerosCrc = testsupport::ReferenceCrc32(zeros);
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  for (size_t i = 0; i < members.size(); ++i) {
    const MethodCase& c = Methods()[i];
    SCOPED_TRACE(c.Label);
    OpenMember(c, members[i], zerosCrc, Zeros);
    const Taken taken = ExtractCounting();
    EXPECT_EQ(taken.Statuses, std::vector<uint16_t>{0});
    EXPECT_EQ(taken.Bytes, Zeros);
    CloseArchive(Zip);
  }
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  // The address sanitizer holds freed blocks back for a while: there the
  // peak says nothing of what the decoders keep.
  if (!UnderAddressSanitizer) {
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 48 * 1024) << "KiB more at the peak";
  }
}

TEST_F(LibraryDecoders, AMemberAskingForMoreThanTheLargestWindowIsRefused) {
  // Hand-made: an LZMA header (version, properties length, lc=3 lp=0 pb=2,
  // dictionary) for a member of 3 GiB, and a Zstandard frame (magic, no
  // content size, the window's exponent, an empty last raw block).
  const auto lzma = [](uint32_t dictionary) {
    std::string data("\x10\x02\x05\x00\x5D", 5);
    testsupport::PutLong(data, dictionary);
    return data + std::string(5, '\0');
  };
  const auto zstd = [](unsigned windowLog) {
    return std::string("\x28\xB5\x2F\xFD\x00", 5) + char((windowLog - 10) << 3) +
           std::string("\x01\x00\x00", 3);
  };
  const struct {
    const char* Label;
    uint16_t Method;
    std::string Data;
    uint32_t Size;
    uint16_t Status;
  } cases[] = {
      {"LZMA, 2 GiB dictionary", 14, lzma(0x80000000u), 0xC0000000u, StatusNumber(StatusNoMemory)},
      // A dictionary beyond the member's size takes only the size.
      {"LZMA, 2 GiB dictionary, 1 byte", 14, lzma(0x80000000u), 1, StatusNumber(StatusDamagedData)},
      {"zstd, 2 GiB window", 93, zstd(31), 0, StatusNumber(StatusNoMemory)},
      {"zstd, 1 GiB window", 93, zstd(30), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const MethodCase method{c.Label, c.Method, nullptr, nullptr, 0};
    OpenMember(method, Member{c.Data, 0}, c.Size == 0 ? 0 : 0x12345678u, c.Size);
    EXPECT_EQ(ExtractCounting().Statuses, std::vector<uint16_t>{c.Status});
    CloseArchive(Zip);
  }
}

}  // namespace
}  // namespace zipengine
