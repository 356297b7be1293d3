#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/alloc_hooks.h"
#include "io/decoder_io.h"
#include "platform/dos_faults.h"
#include "platform/process.h"
#include "support/engine_test_env.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/extract.h"
#include "zipengine/options.h"

namespace zipengine {
namespace {

using platform::DosOp;
using testsupport::DosDate;
using testsupport::DosTime;
using testsupport::ZipLayout;

// --- What the callbacks saw -----------------------------------------------------------

struct Recorder {
  // One string per callback in call order, such as "confirm A.TXT", "show 0 A.TXT" or "extracted
  // A.TXT 0". Tests compare the whole vector or fixed indexes, so a changed format or an
  // additional event breaks them. Progress calls are kept apart in Progress.
  std::vector<std::string> Events;
  std::vector<std::pair<int32_t, int32_t>> Progress;
  std::set<std::string> Refused;  // output names OnConfirm answers false for
  // Given for failures and successes alike; RecordExtracted does not look at the status before
  // answering.
  bool ExtractedAnswer = true;
  bool ProgressAnswer = true;
  bool EndInProgress = false;  // EndProgram from OnProgress
} Seen;

bool RecordConfirm(void*, const CentralHeader&, std::string_view name) {
  Seen.Events.push_back("confirm " + std::string(name));
  return Seen.Refused.count(std::string(name)) == 0;
}
void RecordShowName(void*, uint8_t method, std::string_view name) {
  Seen.Events.push_back("show " + std::to_string(method) + " " + std::string(name));
}
bool RecordExtracted(void*, const CentralHeader&, std::string_view name, Status status) {
  Seen.Events.push_back("extracted " + std::string(name) + " " +
                        std::to_string(StatusNumber(status)));
  return Seen.ExtractedAnswer;
}
bool RecordProgress(void*, int32_t done, int32_t total) {
  Seen.Progress.emplace_back(done, total);
  if (Seen.EndInProgress) platform::EndProgram(3);
  return Seen.ProgressAnswer;
}

// True when one of the process's descriptors is open on the host file.
bool HeldOpen(const std::string& hostPath) {
  // canonical throws when the file does not exist, so hostPath must name an existing file. It also
  // resolves links, which is needed because the entries of /proc/self/fd point at resolved paths.
  const std::filesystem::path file = std::filesystem::canonical(hostPath);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // With an error code, read_symlink returns an empty path instead of throwing when a descriptor
    // has vanished meanwhile, and an empty path cannot equal file.
    if (std::filesystem::read_symlink(entry.path(), ec) == file) return true;
  }
  return false;
}

// Repeatable test data. i * 131 alone repeats every 256 bytes, which would hide a block copied
// twice or out of place; i / 300 shifts the pattern. With seed 1, byte 0 is 7 and byte 4096 is 7 +
// 13 = 20. With the same seed a shorter result is a prefix of a longer one, so a partial file can
// be compared with Bytes(4096).
std::string Bytes(size_t count, unsigned seed = 1) {
  std::string s(count, '\0');
  for (size_t i = 0; i < count; ++i) s[i] = char((i * 131 + size_t{seed} * 7 + i / 300) & 0xFF);
  return s;
}

class ExtractTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Seen is a global and outlives the fixture object, so without this the events and answers of
    // one test would leak into the next.
    Seen = Recorder{};
    // Without OnExtracted a run ends with the first failing member's status.
    SetOnShowName(Zip, RecordShowName);
    SetOnProgress(Zip, RecordProgress);
  }
  void TearDown() override {
    // Done before the base class takes the engine down. Many tests reach this with a list that was
    // never filled or is already freed, so FreeMemberList has to accept an empty one.
    FreeMemberList(List);
    EngineTest::TearDown();
  }

  // Extracts the whole archive in one call.
  uint16_t ExtractAll(const ZipLayout& layout) {
    OpenBuilt(layout);
    EXPECT_EQ(ArchiveStatus(Zip), 0);
    MaskList masks;
    InitMaskList(masks);
    ExtractArchive(Zip, masks);
    return StatusNumber(ArchiveStatus(Zip));
  }
  // Reads the list first, so that faults can be armed for the extraction alone.
  void ReadList(const ZipLayout& layout) {
    OpenBuilt(layout);
    ASSERT_EQ(ArchiveStatus(Zip), 0);
    MaskList masks;
    InitMaskList(masks);
    ReadMemberList(Zip, List, masks);
    ASSERT_EQ(ArchiveStatus(Zip), 0);
  }
  uint16_t ExtractList() {
    ExtractMemberList(Zip, List);
    return StatusNumber(ArchiveStatus(Zip));
  }

  // The DOS date and time of a file.
  std::pair<uint16_t, uint16_t> Stamp(const std::string& dosPath) {
    platform::DosFile file;
    platform::Assign(file, dosPath);
    platform::Reset(file, platform::OpenMode::Read);
    EXPECT_EQ(platform::IoResult(), 0) << dosPath;
    uint16_t date = 0, time = 0;
    EXPECT_EQ(platform::ProgramDos().GetFileTime(file, date, time), platform::DosCode::Ok);
    platform::Close(file);
    EXPECT_EQ(platform::IoResult(), platform::DosOk);
    return {date, time};
  }

  // Every host entry under drive C: except the archive.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    // Walks Root rather than its c directory, so an output file that landed beside the drive
    // directory would show up too. Names are relative to Root, such as "c/FILE.TXT".
    for (const auto& e : std::filesystem::recursive_directory_iterator(Root))
      names.insert(std::filesystem::relative(e.path(), Root).string());
    // The drive directory itself and the archive written by OpenBuilt are in place before a run
    // and say nothing about it.
    names.erase("c");
    names.erase("c/TEST.ZIP");
    return names;
  }

  // The nodes are engine blocks and count in BlocksInUse, so a test that has read one member
  // starts from 1, not 0.
  MemberList List;
};

// --- Stored members ---------------------------------------------------------------------

TEST_F(ExtractTest, StoredMembersBecomeFilesWithTheirDatesAndTimes) {
  SetOnExtracted(Zip, RecordExtracted);
  ZipLayout layout;
  layout.Entries.push_back({.Name = "READ.ME",
                            .Data = "Corvane Screen\r\n",
                            .ModDate = DosDate(1993, 6, 15),
                            .ModTime = DosTime(10, 0, 0)});
  // 20000 bytes need five blocks of 4096, the last one with 3616 bytes. DOS times count in steps
  // of two seconds, so 23:59:58 is the latest time that can be stored.
  layout.Entries.push_back({.Name = "BIG.DAT",
                            .Data = Bytes(20000),
                            .ModDate = DosDate(2001, 12, 31),
                            .ModTime = DosTime(23, 59, 58)});
  layout.Entries.push_back({.Name = "CORVANE.CFG", .Data = "", .ModDate = DosDate(1980, 1, 1)});
  EXPECT_EQ(ExtractAll(layout), 0);
  EXPECT_EQ(HostContent("READ.ME"), "Corvane Screen\r\n");
  EXPECT_EQ(HostContent("BIG.DAT"), Bytes(20000));
  EXPECT_EQ(HostContent("CORVANE.CFG"), "");
  EXPECT_EQ(Stamp("READ.ME"), std::make_pair(DosDate(1993, 6, 15), DosTime(10, 0, 0)));
  EXPECT_EQ(Stamp("BIG.DAT"), std::make_pair(DosDate(2001, 12, 31), DosTime(23, 59, 58)));
  // Just the date is compared, as the layout sets no time for this member.
  EXPECT_EQ(Stamp("CORVANE.CFG").first, DosDate(1980, 1, 1));
  EXPECT_EQ(Seen.Events,
            (std::vector<std::string>{"show 0 READ.ME", "extracted READ.ME 0", "show 0 BIG.DAT",
                                      "extracted BIG.DAT 0", "show 0 CORVANE.CFG",
                                      "extracted CORVANE.CFG 0"}));
  EXPECT_EQ(ArchiveFile(Zip).Handle >= 0, true) << "the archive stays open";
}

// 10000 bytes go as 4096, 4096 and 1808, and each call reports the running total. An empty member
// has no block but still gets one call with {0, 0}, so a callback that works out a percentage must
// cope with a total of 0.
TEST_F(ExtractTest, ProgressIsAskedAfterEveryBlockAndOnceForAnEmptyMember) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "EMPTY", .Data = ""});
  layout.Entries.push_back({.Name = "TENK", .Data = Bytes(10000)});
  EXPECT_EQ(ExtractAll(layout), 0);
  EXPECT_EQ(Seen.Progress, (std::vector<std::pair<int32_t, int32_t>>{
                               {0, 0}, {4096, 10000}, {8192, 10000}, {10000, 10000}}));
}

TEST_F(ExtractTest, ProgressSlotEmptiedByItsCallbackIsNotAskedAgain) {
  // The lambda receives &Zip as its context and empties its own slot during the first call. The
  // engine has to look at the slot again before each call: with a remembered pointer, {8192,
  // 10000} would be recorded as well. An empty slot counts as consent, so the copy runs to its
  // end.
  SetOnProgress(
      Zip,
      [](void* context, int32_t done, int32_t total) {
        Seen.Progress.emplace_back(done, total);
        SetOnProgress(*static_cast<Engine*>(context), nullptr);
        return true;
      },
      &Zip);
  ZipLayout layout;
  layout.Entries.push_back({.Name = "TENK", .Data = Bytes(10000)});
  EXPECT_EQ(ExtractAll(layout), 0);
  EXPECT_EQ(Seen.Progress, (std::vector<std::pair<int32_t, int32_t>>{{4096, 10000}}));
  EXPECT_EQ(HostContent("TENK"), Bytes(10000));
}

TEST_F(ExtractTest, ProgressVetoStopsAStoredCopyAtOnceAndDeletesTheFile) {
  Seen.ProgressAnswer = false;
  ZipLayout layout;
  layout.Entries.push_back({.Name = "TENK", .Data = Bytes(10000)});
  EXPECT_EQ(ExtractAll(layout), StatusNumber(StatusUserAbort));
  EXPECT_EQ(Seen.Progress.size(), 1u);
  EXPECT_FALSE(HostExists("TENK"));
}

TEST_F(ExtractTest, EndingTheProgramInsideOnProgressReleasesEverything) {
  // The installer's ESC ends the program from inside OnProgress: the engine's
  // blocks go back and the output file is closed, not deleted.
  Seen.EndInProgress = true;
  ZipLayout layout;
  layout.Entries.push_back({.Name = "TENK", .Data = Bytes(10000)});
  OpenBuilt(layout);
  MaskList masks;
  InitMaskList(masks);
  bool ended = false;
  try {
    ExtractArchive(Zip, masks);
  } catch (const platform::ProgramEnd& end) {
    // Stays false when the run returns normally or ends with another exit code, so both count as
    // failures below.
    ended = end.ExitCode == 3;
  }
  EXPECT_TRUE(ended);
  // Zero includes the list node that ExtractArchive allocated for itself, not just the buffers of
  // the member being copied.
  EXPECT_EQ(BlocksInUse(), 0);
  EXPECT_FALSE(HeldOpen(Host("TENK"))) << "the output file is closed";
  EXPECT_TRUE(HeldOpen(Host("TEST.ZIP"))) << "the archive stays open";
  // Null again after the unwinding; otherwise the engine would keep pointers into a run whose
  // blocks have all been given back.
  EXPECT_EQ(Zip.Current, nullptr);
  EXPECT_EQ(Zip.List, nullptr);
  // The first block was written before OnProgress was asked, and it stays. A veto, by contrast,
  // deletes the file.
  EXPECT_EQ(HostContent("TENK"), Bytes(4096));
}

// --- The callbacks steer the run ---------------------------------------------------------

ZipLayout FailThenSucceed() {
  // Flag bit 0 marks a member as encrypted, and that alone gets it refused; the data here are
  // plain text. The failing member must come first, since the tests ask whether the one after it
  // is still reached.
  ZipLayout layout;
  layout.Entries.push_back({.Name = "LOCKED.DAT", .Data = "secret", .Flags = 1});
  layout.Entries.push_back({.Name = "OPEN.DAT", .Data = "open"});
  return layout;
}

TEST_F(ExtractTest, OnExtractedTrueAfterAFailureLetsTheRunGoOn) {
  SetOnExtracted(Zip, RecordExtracted);
  // The answer true also drops the member's status: the run ends with 0 although LOCKED.DAT failed
  // with 19961.
  EXPECT_EQ(ExtractAll(FailThenSucceed()), 0);
  EXPECT_EQ(Seen.Events,
            (std::vector<std::string>{"show 0 LOCKED.DAT", "extracted LOCKED.DAT 19961",
                                      "show 0 OPEN.DAT", "extracted OPEN.DAT 0"}));
  EXPECT_FALSE(HostExists("LOCKED.DAT"));
  EXPECT_EQ(HostContent("OPEN.DAT"), "open");
}

TEST_F(ExtractTest, OnExtractedFalseEndsTheRunWithTheStatus) {
  SetOnExtracted(Zip, RecordExtracted);
  Seen.ExtractedAnswer = false;
  EXPECT_EQ(ExtractAll(FailThenSucceed()), StatusNumber(StatusEncrypted));
  EXPECT_EQ(Seen.Events,
            (std::vector<std::string>{"show 0 LOCKED.DAT", "extracted LOCKED.DAT 19961"}));
  EXPECT_FALSE(HostExists("OPEN.DAT"));
}

TEST_F(ExtractTest, WithoutOnExtractedTheFirstFailureEndsTheRun) {
  EXPECT_EQ(ExtractAll(FailThenSucceed()), StatusNumber(StatusEncrypted));
  EXPECT_FALSE(HostExists("OPEN.DAT"));
}

TEST_F(ExtractTest, OnConfirmFalseSkipsTheMemberEntirely) {
  SetOnExtracted(Zip, RecordExtracted);
  SetOnConfirm(Zip, RecordConfirm);
  Seen.Refused = {"A.TXT"};
  ZipLayout layout;
  layout.Entries.push_back({.Name = "A.TXT", .Data = "a"});
  layout.Entries.push_back({.Name = "B.TXT", .Data = "b"});
  EXPECT_EQ(ExtractAll(layout), 0);
  // OnConfirm is asked first. A refused member gets neither a show nor an extracted event, and the
  // refusal leaves the run's status at 0.
  EXPECT_EQ(Seen.Events, (std::vector<std::string>{"confirm A.TXT", "confirm B.TXT", "show 0 B.TXT",
                                                   "extracted B.TXT 0"}));
  EXPECT_FALSE(HostExists("A.TXT"));
  EXPECT_TRUE(HostExists("B.TXT"));
}

TEST_F(ExtractTest, DeselectedNodesAreNotExtracted) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "A.TXT", .Data = "a"});
  layout.Entries.push_back({.Name = "B.TXT", .Data = "b"});
  ReadList(layout);
  // Nodes stand in archive order, so Head is A.TXT.
  List.Head->Selected = false;
  EXPECT_EQ(ExtractList(), 0);
  EXPECT_FALSE(HostExists("A.TXT"));
  EXPECT_TRUE(HostExists("B.TXT"));
}

TEST_F(ExtractTest, ExtractArchiveNeverLoadsMemberCommentsAndRestoresTheOptions) {
  SetExtractOptions(Zip, LoadMemberComments | LoadArchiveComment);
  SetOnExtracted(Zip, [](void*, const CentralHeader&, std::string_view, Status) {
    Seen.Events.push_back("blocks " + std::to_string(BlocksInUse()));
    return true;
  });
  ZipLayout layout;
  layout.Entries.push_back({.Name = "A.TXT", .Data = "a", .Comment = "a member comment"});
  EXPECT_EQ(ExtractAll(layout), 0);
  EXPECT_EQ(Seen.Events, (std::vector<std::string>{"show 0 A.TXT", "blocks 1"}));  // the node
  EXPECT_EQ(ExtractOptions(Zip), LoadMemberComments | LoadArchiveComment);
}

// --- What a member's header may refuse ------------------------------------------------------

TEST_F(ExtractTest, VersionMethodAndEncryptionChecks) {
  struct HeaderCase {
    uint16_t VersionNeeded;
    uint16_t Method;
    uint16_t Flags;
    uint16_t Status;
  };
  const HeaderCase cases[] = {
      {20, 0, 0, StatusNumber(StatusUnknownMethod)},  // version 2.0
      {0x3F0A, 0, 0, 0},                              // the high byte is not looked at
      {0x000B, 0, 0, StatusNumber(StatusUnknownMethod)},
      {10, 7, 0, StatusNumber(StatusUnknownMethod)},
      {10, 8, 0, StatusNumber(StatusUnknownMethod)},  // deflated
      {10, 0, 1, StatusNumber(StatusEncrypted)},
      {10, 0, 6, 0},  // bits 1 and 2 mean nothing to a stored member
  };
  for (const HeaderCase& c : cases) {
    ZipLayout layout;
    layout.Entries.push_back({.Name = "M.DAT",
                              .Data = "data",
                              .Method = c.Method,
                              .Flags = c.Flags,
                              .VersionNeeded = c.VersionNeeded});
    EXPECT_EQ(ExtractAll(layout), c.Status)
        << "version " << c.VersionNeeded << " method " << c.Method << " flags " << c.Flags;
    EXPECT_EQ(HostExists("M.DAT"), c.Status == 0);
    std::filesystem::remove(Host("M.DAT"));
    CloseArchive(Zip);
  }
}

TEST_F(ExtractTest, CrcMismatchKeepsTheCompleteFileWithItsDate) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "BAD.DAT",
                            .Data = Bytes(5000),
                            .ModDate = DosDate(1999, 9, 9),
                            .Crc32 = testsupport::ReferenceCrc32(Bytes(5000)) ^ 1});
  EXPECT_EQ(ExtractAll(layout), StatusNumber(StatusBadCrc));
  EXPECT_EQ(HostContent("BAD.DAT"), Bytes(5000));
  EXPECT_EQ(Stamp("BAD.DAT").first, DosDate(1999, 9, 9));
}

TEST_F(ExtractTest, SizesThatDisagreeAreCaughtByTheCrc) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "HALF.DAT",
                            .Data = Bytes(1000),
                            .Crc32 = testsupport::ReferenceCrc32(Bytes(2000)),
                            .UncompressedSize = 2000});
  EXPECT_EQ(ExtractAll(layout), StatusNumber(StatusBadCrc));
}

TEST_F(ExtractTest, LargeStoredBlocksGiveTheSameFilesAndStatuses) {
  // A member of two and a bit blocks: intact, with a wrong CRC-32, cut short
  // by the end of the file, and meeting a full disk at its second write.
  const std::string data = Bytes(2 * StoredBlockSize + 1000);
  const uint32_t crc = testsupport::ReferenceCrc32(data);
  struct Case {
    const char* What;
    uint32_t Crc;
    std::optional<uint32_t> DeclaredSize;  // none: the data's own
    int FullDiskAtWrite;                   // 0: none
    uint16_t Status;
    bool FileKept;
  };
  const Case cases[] = {
      {"intact", crc, {}, 0, 0, true},
      {"wrong CRC", crc ^ 1, {}, 0, StatusNumber(StatusBadCrc), true},
      {"cut short", crc, uint32_t(data.size()) + 70000, 0, platform::DosReadPastEnd, false},
      {"full disk", crc, {}, 2, platform::DosDiskFull, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Seen.Progress.clear();
    ZipLayout layout;
    layout.Entries.push_back({.Name = "BLOCKS.DAT",
                              .Data = data,
                              .Crc32 = c.Crc,
                              .CompressedSize = c.DeclaredSize,
                              .UncompressedSize = c.DeclaredSize});
    ReadList(layout);
    SetExtractOptions(Zip, LargeStoredBlocks);
    if (c.FullDiskAtWrite > 0)
      platform::InjectFault(DosOp::Write, c.FullDiskAtWrite, platform::DosDiskFull);
    EXPECT_EQ(ExtractList(), c.Status);
    EXPECT_EQ(HostExists("BLOCKS.DAT"), c.FileKept);
    if (c.FileKept) {
      EXPECT_TRUE(HostContent("BLOCKS.DAT") == data) << "the member's bytes";
    }
    if (c.Status == 0) {
      const auto total = int32_t(data.size());
      EXPECT_EQ(Seen.Progress,
                (std::vector<std::pair<int32_t, int32_t>>{{int32_t(StoredBlockSize), total},
                                                          {int32_t(2 * StoredBlockSize), total},
                                                          {total, total}}))
          << "progress is asked once per block";
    }
    platform::ClearFaults();
    FreeMemberList(List);
    CloseArchive(Zip);
    std::filesystem::remove(Root + "/c/BLOCKS.DAT");
  }
}

TEST_F(ExtractTest, SpansAreDisjointUnlessTheRunWouldRefuseAMember) {
  const std::string data = Bytes(3000);
  const auto layoutWith = [&](std::optional<uint32_t> secondOffset) {
    ZipLayout layout;
    layout.Entries.push_back({.Name = "ONE.DAT", .Data = data});
    layout.Entries.push_back({.Name = "TWO.DAT",
                              .Data = data,
                              .Crc32 = testsupport::ReferenceCrc32(data),
                              .CompressedSize = 3000,
                              .UncompressedSize = 3000,
                              .LocalHeaderOffset = secondOffset});
    return layout;
  };
  struct Case {
    const char* What;
    std::optional<uint32_t> SecondOffset;  // none: its own local header
    zipengine::Options Options;
    bool SecondSelected;
    bool Disjoint;
  };
  const Case cases[] = {
      {"apart", {}, CheckLocalHeaders, true, true},
      {"both at one header", 0, CheckLocalHeaders, true, false},
      {"no header where it says", 7, CheckLocalHeaders, true, false},
      {"the overlapping one not selected", 0, CheckLocalHeaders, false, true},
      {"overlaps not checked", 0, NoOptions, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ReadList(layoutWith(c.SecondOffset));
    SetExtractOptions(Zip, c.Options);
    List.Head->Next->Selected = c.SecondSelected;
    EXPECT_EQ(MemberSpansDisjoint(Zip, List), c.Disjoint);
    EXPECT_TRUE(Zip.Spans.empty()) << "nothing is left claimed for the run";
    SetOnExtracted(Zip, RecordExtracted);
    EXPECT_EQ(ExtractList(), 0);
    const bool refused = std::find(Seen.Events.begin(), Seen.Events.end(), "extracted TWO.DAT 0") ==
                         Seen.Events.end();
    EXPECT_EQ(refused && c.SecondSelected, !c.Disjoint) << "as the run itself finds";
    Seen = Recorder{};
    FreeMemberList(List);
    CloseArchive(Zip);
    std::filesystem::remove(Root + "/c/ONE.DAT");
    std::filesystem::remove(Root + "/c/TWO.DAT");
  }
}

// --- Damaged archives end with a status, never a hang ------------------------------------------

TEST_F(ExtractTest, CompressedSizePastTheEndOfTheFileGives100) {
  // 20000 merely exceeds the archive; 0x7FFFFFFF is the largest signed 32-bit value, and
  // 0xFFFFFFFF would be -1 if it were taken as signed. All three must end in the same read status.
  for (uint32_t size : {20000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    ZipLayout layout;
    layout.Entries.push_back({.Name = "LONG.DAT",
                              .Data = Bytes(3000),
                              .CompressedSize = size,
                              .UncompressedSize = size});
    EXPECT_EQ(ExtractAll(layout), platform::DosReadPastEnd) << "size " << size;
    EXPECT_FALSE(HostExists("LONG.DAT"));
    EXPECT_LE(LargestRequest(), OutWindowSize) << "nothing is allocated by a declared size";
    CloseArchive(Zip);
  }
}

TEST_F(ExtractTest, LocalHeaderOffsetPastTheEndGivesTheReadStatus) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "FAR.DAT", .Data = "x", .LocalHeaderOffset = 1000000});
  // The status is that of the read: moving past the end of the file is not what gets reported, the
  // attempt to fetch the header there is.
  EXPECT_EQ(ExtractAll(layout), platform::DosReadPastEnd);
  EXPECT_FALSE(HostExists("FAR.DAT"));
}

TEST_F(ExtractTest, ArchiveCutInsideMemberDataHasNoEndRecord) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "CUT.DAT", .Data = Bytes(3000)});
  // The central directory and the end record follow the member data, so the first 1500 bytes hold
  // neither, and opening already fails.
  OpenBytes(BuildZip(layout).substr(0, 1500));
  EXPECT_EQ(ArchiveStatus(Zip), StatusNotZip);
}

TEST_F(ExtractTest, BitReaderStopsAtTheEndOfACutArchive) {
  // A decoded member whose compressed size runs past the end of the file:
  // the refill that finds nothing ends the input with status 100.
  ZipLayout layout;
  layout.Entries.push_back({.Name = "X", .Data = Bytes(5000)});
  ReadList(layout);
  // Built by hand so that the bit reader can be driven without a decoder. Owner must be set,
  // because the input and the resulting status belong to that engine's archive.
  MemberState m;
  m.Owner = &Zip;
  ASSERT_TRUE(AllocBlock(m.InBuffer, InBufferSize));
  // Far more than the file holds, so the end of the file stops the input, not this count.
  m.InLeft = 0x7FFFFFFF;
  // The fixed part of a local header is 30 bytes and the name "X" takes one more, so reading
  // starts at the first data byte.
  platform::Seek(ArchiveFile(Zip), 30 + 1);
  ASSERT_EQ(platform::IoResult(), 0);
  uint32_t reads = 0;
  // The limit turns a reader that does not notice the end into a failed check instead of a hang.
  // It lies far above the length of this archive.
  while (!EndOfInput(m) && reads < 100000) {
    ReadBits(m, 8);
    ++reads;
  }
  EXPECT_TRUE(EndOfInput(m));
  EXPECT_EQ(ArchiveStatus(Zip), platform::DosReadPastEnd);
  const uint32_t available = uint32_t(std::filesystem::file_size(Host("TEST.ZIP"))) - 31;
  // Each call takes one byte, including the directory bytes behind the data, since the declared
  // size covers them. The additional call is the one whose refill finds nothing and sets
  // EndOfInput.
  EXPECT_EQ(reads, available + 1);
  ReadBits(m, 8);
  EXPECT_TRUE(EndOfInput(m)) << "EndOfInput stays set";
  FreeBlock(m.InBuffer, InBufferSize);
}

// --- Output files ---------------------------------------------------------------------

TEST_F(ExtractTest, ReadOnlyOutputFileGives19963AndStaysUntouched) {
  testsupport::WriteHostFile(Host("RO.TXT"), "original");
  std::filesystem::permissions(Host("RO.TXT"), std::filesystem::perms::owner_read);
  ZipLayout layout;
  layout.Entries.push_back({.Name = "RO.TXT", .Data = "new"});
  EXPECT_EQ(ExtractAll(layout), StatusNumber(StatusCannotCreate));
  EXPECT_EQ(HostContent("RO.TXT"), "original");
}

TEST_F(ExtractTest, ExistingFileIsOverwritten) {
  // Longer than the new content, so a file that was overwritten but not shortened would show. The
  // member's lower-case name has to reach this upper-case file.
  testsupport::WriteHostFile(Host("OLD.TXT"), std::string(5000, 'o'));
  ZipLayout layout;
  layout.Entries.push_back({.Name = "old.txt", .Data = "new"});
  EXPECT_EQ(ExtractAll(layout), 0);
  EXPECT_EQ(HostContent("OLD.TXT"), "new");
}

TEST_F(ExtractTest, FullDiskGives101AndDeletesThePartialFile) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "TENK", .Data = Bytes(10000)});
  ReadList(layout);
  // The first block is written and asked about, the second write fails. That gives one progress
  // call and a file of 4096 bytes that must be deleted.
  platform::InjectFault(DosOp::Write, 2, platform::DosDiskFull);
  EXPECT_EQ(ExtractList(), platform::DosDiskFull);
  EXPECT_FALSE(HostExists("TENK"));
  EXPECT_EQ(Seen.Progress.size(), 1u);
}

TEST_F(ExtractTest, FileServiceFailuresAtEachStep) {
  // In ExtractMember the archive is moved three times (to the local header's
  // lengths, to the data, back) and read twice before the data (the lengths,
  // then the first block).
  struct FaultCase {
    const char* What;
    DosOp Op;
    int Nth;
    uint16_t Code;
    bool BadCrc;  // the member's stored CRC-32 is wrong
    uint16_t Status;
    bool FileLeft;
  };
  const FaultCase cases[] = {
      {"create, access denied", DosOp::Create, 1, 5, false, StatusNumber(StatusCannotCreate),
       false},
      {"create, too many files", DosOp::Create, 1, 4, false, StatusNumber(StatusCannotCreate),
       false},
      {"create, path not found", DosOp::Create, 1, 3, false, 3, false},
      {"create, invalid drive", DosOp::Create, 1, 15, false, 15, false},
      {"create, disk full", DosOp::Create, 1, 101, false, 101, false},
      {"create, not ready", DosOp::Create, 1, 152, false, 152, false},
      {"create, write-protected", DosOp::Create, 1, 150, false, StatusNumber(StatusCannotCreate),
       false},
      {"move to the local header", DosOp::Seek, 1, 156, false, 156, false},
      {"move to the data", DosOp::Seek, 2, 156, false, 156, false},
      {"move back (no CRC check)", DosOp::Seek, 3, 156, true, 156, true},
      {"read the local lengths", DosOp::Read, 1, 154, false, 154, false},
      {"read the data", DosOp::Read, 2, 154, false, 154, false},
      {"read the second block", DosOp::Read, 3, 161, false, 161, false},
      {"write", DosOp::Write, 1, 160, false, 160, false},
      {"close", DosOp::Close, 1, 6, false, 6, false},
      {"set the time (ignored)", DosOp::SetTime, 1, 6, false, 0, true},
      {"delete after a failure (ignored)", DosOp::Erase, 1, 5, true, StatusNumber(StatusBadCrc),
       true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.What);
    ZipLayout layout;
    const std::string data = Bytes(6000);
    layout.Entries.push_back({.Name = "F.DAT",
                              .Data = data,
                              .Crc32 = testsupport::ReferenceCrc32(data) ^ (c.BadCrc ? 1 : 0)});
    ReadList(layout);
    platform::InjectFault(c.Op, c.Nth, c.Code);
    if (c.Op == DosOp::Erase) platform::InjectFault(DosOp::Seek, 3, 156);
    EXPECT_EQ(ExtractList(), c.Op == DosOp::Erase ? 156 : c.Status);
    EXPECT_EQ(HostExists("F.DAT"), c.FileLeft);
    if (c.FileLeft) {
      EXPECT_EQ(HostContent("F.DAT"), data);
    }
    platform::ClearFaults();
    FreeMemberList(List);
    CloseArchive(Zip);
    std::filesystem::remove(Host("F.DAT"));
  }
}

TEST_F(ExtractTest, AFailedReadOrWriteOfADecodedMemberStands) {
  // A shrunk member of 40000 bytes from 2522: the first read brings all of
  // its input into InBuffer, and the decoder goes on filling windows after
  // a failure until it next needs a read. Neither a later write that
  // succeeds nor a second read may hide the failure.
  struct FaultCase {
    const char* What;
    DosOp Op;
    int Nth;
    uint16_t Code;
    size_t ProgressCalls;
  };
  const FaultCase cases[] = {
      {"the first window's write", DosOp::Write, 1, 160, 0},
      {"the second window's write (disk full)", DosOp::Write, 2, platform::DosDiskFull, 1},
      // The first read takes the local header's lengths.
      {"the read of the data", DosOp::Read, 2, 154, 0},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::copy_file(ZIP_TESTDATA_DIR "/repeat_shrunk.zip", Host("REPEAT.ZIP"),
                               std::filesystem::copy_options::overwrite_existing);
    OpenArchive(Zip, "C:\\REPEAT.ZIP");
    ASSERT_EQ(ArchiveStatus(Zip), 0);
    MaskList masks;
    InitMaskList(masks);
    ReadMemberList(Zip, List, masks);
    ASSERT_EQ(ArchiveStatus(Zip), 0);
    // Makes sure that the test file takes the decoder's path and not the stored copy.
    ASSERT_EQ(List.Head->Header.Method, 1);
    Seen.Progress.clear();
    platform::InjectFault(c.Op, c.Nth, c.Code);
    EXPECT_EQ(ExtractList(), c.Code);
    EXPECT_FALSE(HostExists("REPEAT.DAT"));
    // A window whose write failed is not followed by a progress call, and neither are the windows
    // the decoder still fills afterwards: failing the second write leaves the single call for the
    // first.
    EXPECT_EQ(Seen.Progress.size(), c.ProgressCalls);
    platform::ClearFaults();
    FreeMemberList(List);
    CloseArchive(Zip);
  }
  // Without a fault the member extracts whole.
  std::filesystem::copy_file(ZIP_TESTDATA_DIR "/repeat_shrunk.zip", Host("REPEAT.ZIP"),
                             std::filesystem::copy_options::overwrite_existing);
  OpenArchive(Zip, "C:\\REPEAT.ZIP");
  MaskList masks;
  InitMaskList(masks);
  ExtractArchive(Zip, masks);
  // Run on the engine that has just failed three times, so it also shows that no earlier failure
  // lingers.
  EXPECT_EQ(ArchiveStatus(Zip), 0);
  EXPECT_EQ(std::filesystem::file_size(Host("REPEAT.DAT")), 40000u);
}

TEST_F(ExtractTest, EachAllocationFailureGivesStatus8AndNoFile) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "A.TXT", .Data = "a"});
  ReadList(layout);
  for (int nth : {1, 2}) {
    FailAllocation(nth);
    EXPECT_EQ(ExtractList(), StatusNumber(StatusNoMemory)) << "allocation " << nth;
    EXPECT_FALSE(HostExists("A.TXT"));
    EXPECT_EQ(BlocksInUse(), 1) << "only the list's node";
  }
  // ExtractArchive's own list node.
  MaskList masks;
  InitMaskList(masks);
  FailAllocation(1);
  ExtractArchive(Zip, masks);
  EXPECT_EQ(ArchiveStatus(Zip), StatusNoMemory);
}

TEST_F(ExtractTest, LocalHeaderWithItsOwnExtraLength) {
  // Today's zip writes a longer extra field into the local header than into
  // the central record; the data start after the local header's own fields.
  ZipLayout layout;
  // The data start at 30 + 5 + 28 = 63 bytes from the local header. With the central record's
  // length of 24 the copy would start at 59, four bytes early, and the file would begin with
  // "LLLL".
  layout.Entries.push_back({.Name = "L.TXT",
                            .Data = "local extra differs",
                            .LocalExtra = std::string(28, 'L'),
                            .CentralExtra = std::string(24, 'C')});
  layout.Entries.push_back({.Name = "S.TXT", .Data = "shorter", .LocalExtra = ""});
  EXPECT_EQ(ExtractAll(layout), 0);
  EXPECT_EQ(HostContent("L.TXT"), "local extra differs");
  EXPECT_EQ(HostContent("S.TXT"), "shorter");
}

TEST_F(ExtractTest, ArchiveMadeByZipMinus0) {
  std::filesystem::copy_file(ZIP_TESTDATA_DIR "/infozip0.zip", Host("ZIP0.ZIP"));
  OpenArchive(Zip, "C:\\ZIP0.ZIP");
  ASSERT_EQ(ArchiveStatus(Zip), 0);
  SetExtractOptions(Zip, KeepPaths);
  MaskList masks;
  InitMaskList(masks);
  ExtractArchive(Zip, masks);
  EXPECT_EQ(ArchiveStatus(Zip), 0);
  EXPECT_EQ(HostContent("HELLO.TXT"), "Hello from a zip -0 archive.\r\n");
  // The lines take 18 + 270 + 3600 + 10005 = 13893 bytes, so this member is copied in four blocks.
  std::string numbers;
  for (int i = 1; i <= 3000; ++i) numbers += std::to_string(i) + "\n";
  EXPECT_EQ(HostContent("SUB/NUMBERS.TXT"), numbers);
}

// --- Output names and directories ---------------------------------------------------------

TEST_F(ExtractTest, OutputNames) {
  EXPECT_EQ(OutputName(Zip, "DIR/SUB/FILE.TXT"), "FILE.TXT");
  // A colon ends the part that is dropped, just as a slash does.
  EXPECT_EQ(OutputName(Zip, "A:B.TXT"), "B.TXT");
  SetOutputPrefix(Zip, "OUT\\");
  EXPECT_EQ(OutputName(Zip, "DIR/FILE.TXT"), "OUT\\FILE.TXT");
  SetExtractOptions(Zip, KeepPaths);
  EXPECT_EQ(OutputName(Zip, "DIR/FILE.TXT"), "OUT\\DIR\\FILE.TXT");
  // Overlong names are cut, not refused. The limit covers the prefix too: 4 characters of "OUT\"
  // and 75 of the name make 79.
  EXPECT_EQ(OutputName(Zip, std::string(100, 'n')), "OUT\\" + std::string(75, 'n'));
}

TEST_F(ExtractTest, KeepPathsCreatesTheMissingDirectories) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "DIR/SUB/FILE.TXT", .Data = "deep"});
  layout.Entries.push_back({.Name = "DIR/TOP.TXT", .Data = "top"});
  SetExtractOptions(Zip, KeepPaths);
  EXPECT_EQ(ExtractAll(layout), 0);
  EXPECT_EQ(HostContent("DIR/SUB/FILE.TXT"), "deep");
  EXPECT_EQ(HostContent("DIR/TOP.TXT"), "top");
  // Callbacks get the output name, with backslashes, not the name as the archive spells it.
  EXPECT_EQ(Seen.Events[0], "show 0 DIR\\SUB\\FILE.TXT");
}

TEST_F(ExtractTest, CreateOutputFileMakesOneLevelBeforeEachRetry) {
  // DIR\SUB\FILE.TXT with neither directory there: the file is tried three
  // times, DIR made after the first try and DIR\SUB after the second.
  SetExtractOptions(Zip, KeepPaths);
  platform::DosFile file;
  platform::InjectFault(DosOp::Create, 3, platform::DosAccessDenied);
  CreateOutputFile(Zip, file, "DIR\\SUB\\FILE.TXT");
  EXPECT_EQ(ArchiveStatus(Zip), platform::DosAccessDenied);
  EXPECT_EQ(platform::PendingFaultCount(), 0) << "a third try";
  EXPECT_TRUE(std::filesystem::is_directory(Host("DIR/SUB")));
  EXPECT_FALSE(HostExists("DIR/SUB/FILE.TXT"));

  std::filesystem::remove_all(Host("DIR"));
  platform::InjectFault(DosOp::Create, 4, platform::DosAccessDenied);
  platform::InjectFault(DosOp::MakeDir, 3, platform::DosDriveNotReady);
  CreateOutputFile(Zip, file, "DIR\\SUB\\FILE.TXT");
  EXPECT_EQ(ArchiveStatus(Zip), 0);
  EXPECT_EQ(platform::PendingFaultCount(), 2) << "no fourth try and no third directory";
  platform::Close(file);
  EXPECT_EQ(platform::IoResult(), platform::DosOk);
  EXPECT_TRUE(HostExists("DIR/SUB/FILE.TXT"));
}

TEST_F(ExtractTest, WithoutKeepPathsNamesLoseTheirDirectories) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "DIR/SUB/FILE.TXT", .Data = "deep"});
  layout.Entries.push_back({.Name = "../../ESCAPE.TXT", .Data = "caught"});
  EXPECT_EQ(ExtractAll(layout), 0);
  // Everything up to the last slash is dropped, the ".." parts included, so ESCAPE.TXT lands in
  // the current directory.
  EXPECT_EQ(Listing(), (std::set<std::string>{"c/FILE.TXT", "c/ESCAPE.TXT"}));
}

TEST_F(ExtractTest, MissingPrefixDirectoryWithoutKeepPathsGives3) {
  SetOutputPrefix(Zip, "NODIR\\");
  ZipLayout layout;
  layout.Entries.push_back({.Name = "A.TXT", .Data = "a"});
  // Code 3 is DOS's "path not found". Missing directories are made under KeepPaths only, even when
  // they come from the prefix.
  EXPECT_EQ(ExtractAll(layout), 3);
}

TEST_F(ExtractTest, KeepPathsPassesOverADriveAndAnExistingDirectory) {
  std::filesystem::create_directory(Host("OUT"));
  // Walking this path from the left meets a drive, which cannot be made, and a directory that is
  // already there. Neither may stop the making of A and A\B.
  SetOutputPrefix(Zip, "C:\\OUT\\");
  SetExtractOptions(Zip, KeepPaths);
  ZipLayout layout;
  layout.Entries.push_back({.Name = "A/B/C.TXT", .Data = "c"});
  EXPECT_EQ(ExtractAll(layout), 0);
  EXPECT_EQ(HostContent("OUT/A/B/C.TXT"), "c");
}

TEST_F(ExtractTest, CreateOutputFileSkipsALeadingBackslashAndADrive) {
  SetExtractOptions(Zip, KeepPaths);
  // Only the named directories are made, the root and the drive passed over:
  // a fault armed for the directory after them stays pending.
  const struct {
    const char* Name;
    int UnreachedMakeDir;
    const char* HostPath;
  } cases[] = {
      {"\\TOP\\MID\\F.TXT", 3, "TOP/MID/F.TXT"},
      {"C:\\DRIVE\\F.TXT", 2, "DRIVE/F.TXT"},
  };
  for (const auto& c : cases) {
    platform::ClearFaults();
    platform::InjectFault(DosOp::MakeDir, c.UnreachedMakeDir, platform::DosDriveNotReady);
    platform::DosFile file;
    CreateOutputFile(Zip, file, c.Name);
    EXPECT_EQ(ArchiveStatus(Zip), 0) << c.Name;
    EXPECT_EQ(platform::PendingFaultCount(), 1) << c.Name;
    platform::Close(file);
    EXPECT_EQ(platform::IoResult(), platform::DosOk);
    EXPECT_TRUE(HostExists(c.HostPath)) << c.Name;
  }
}

TEST_F(ExtractTest, KeepPathsRefusesNamesThatLeaveTheOutputDirectory) {
  std::filesystem::create_directory(Host("OUT"));
  ASSERT_EQ(platform::IoResult(), 0);
  platform::ChangeDirectory("C:\\OUT");
  ASSERT_EQ(platform::IoResult(), 0);
  SetExtractOptions(Zip, KeepPaths);
  const char* names[] = {"../UP.TXT",  "A/../../UP.TXT", "/ROOT.TXT", "\\ROOT.TXT",
                         "C:ROOT.TXT", "C:/ROOT.TXT",    "../UPDIR/", "A/.."};
  for (const char* name : names) {
    ZipLayout layout;
    layout.Entries.push_back({.Name = name, .Data = "x"});
    EXPECT_EQ(ExtractAll(layout), StatusNumber(StatusCannotCreate)) << name;
    CloseArchive(Zip);
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"c/OUT"}));
}

TEST_F(ExtractTest, DirectoryEntries) {
  SetOnExtracted(Zip, RecordExtracted);
  ZipLayout layout;
  layout.Entries.push_back({.Name = "EMPTYDIR/", .Data = ""});
  layout.Entries.push_back({.Name = "A/B/", .Data = ""});
  layout.Entries.push_back({.Name = "A/B/F.TXT", .Data = "f"});
  EXPECT_EQ(ExtractAll(layout), 0);
  EXPECT_EQ(Listing(), (std::set<std::string>{"c/F.TXT"}));
  // Without KeepPaths nothing is left of "EMPTYDIR/", so the output name is empty and the event
  // has two spaces in a row. The entry still counts as a success.
  EXPECT_EQ(Seen.Events[1], "extracted  0");

  CloseArchive(Zip);
  std::filesystem::remove(Host("F.TXT"));
  SetExtractOptions(Zip, KeepPaths);
  Seen.Events.clear();
  EXPECT_EQ(ExtractAll(layout), 0);
  // "A/B/" also brings its parent A into being, and F.TXT then finds its directory in place.
  EXPECT_EQ(Listing(), (std::set<std::string>{"c/EMPTYDIR", "c/A", "c/A/B", "c/A/B/F.TXT"}));
  EXPECT_EQ(Seen.Events[1], "extracted EMPTYDIR\\ 0");
}

TEST_F(ExtractTest, AMemberIsAFileOrADirectoryByItsWholeName) {
  // Names longer than the 79 characters kept: a file whose kept part ends in
  // '/', and a directory whose kept part does not.
  const std::string cutAtSeparator = std::string(78, 'D') + "/" + std::string(21, 'F');
  const std::string longDirectory = std::string(99, 'E') + "/";
  const std::string data = "the file's data";
  const uint32_t crc = testsupport::ReferenceCrc32(data);
  const struct Case {
    const char* What;
    zipengine::Options Options;
    bool Discard;  // decoded and checked, nothing written
    testsupport::ZipEntry Member;
    uint16_t Status;
  } cases[] = {
      {"a file kept as a directory's name",
       NoOptions,
       false,
       {.Name = cutAtSeparator, .Data = data},
       StatusNumber(StatusCannotCreate)},
      {"the same with its paths",
       KeepPaths,
       false,
       {.Name = cutAtSeparator, .Data = data},
       StatusNumber(StatusCannotCreate)},
      {"the same decoded to nowhere, its CRC-32 false",
       FullNames,
       true,
       {.Name = cutAtSeparator, .Data = data, .Crc32 = crc ^ 1},
       StatusNumber(StatusBadCrc)},
      {"the same with its CRC-32 right",
       FullNames,
       true,
       {.Name = cutAtSeparator, .Data = data},
       0},
      {"a directory kept as a file's name",
       KeepPaths,
       false,
       {.Name = longDirectory, .Data = ""},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SetExtractOptions(Zip, c.Options);
    SetDiscardOutput(Zip, c.Discard);
    Seen.Progress.clear();
    const uint16_t status = ExtractAll({{c.Member}});
    EXPECT_EQ(status, c.Status);
    // A file that is extracted has its data read, a directory has none; no
    // file is left that holds nothing.
    if (c.Status != StatusNumber(StatusCannotCreate)) {
      EXPECT_EQ(Seen.Progress.empty(), c.Member.Data.empty());
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(Host("")))
      EXPECT_FALSE(e.is_regular_file() && e.path().filename() != "TEST.ZIP") << e.path();
    CloseArchive(Zip);
    std::filesystem::remove_all(Host(""));
    std::filesystem::create_directory(Host(""));
  }
}

TEST_F(ExtractTest, AttributesMarkDirectoriesWhoseNamesHaveNoSeparator) {
  // VersionMadeBy's high byte names the host whose attributes the record
  // keeps: 0 MS-DOS, 3 Unix, 11 NTFS.
  constexpr uint16_t Dos = 0x0014, Unix = 0x0314, Ntfs = 0x0B14;
  ZipLayout layout;
  layout.Entries.push_back({.Name = "DOSDIR", .VersionMadeBy = Dos, .ExternalAttributes = 0x10});
  layout.Entries.push_back({.Name = "DOSDIR/IN.TXT", .Data = "inside"});
  layout.Entries.push_back({.Name = "NTDIR", .VersionMadeBy = Ntfs, .ExternalAttributes = 0x30});
  layout.Entries.push_back(
      {.Name = "UXDIR", .VersionMadeBy = Unix, .ExternalAttributes = 040755u << 16});
  // Files: an MS-DOS archive attribute, and a Unix file whose low byte says
  // directory while its mode does not.
  layout.Entries.push_back(
      {.Name = "DOSFILE", .Data = "f", .VersionMadeBy = Dos, .ExternalAttributes = 0x20});
  layout.Entries.push_back({.Name = "UXFILE",
                            .Data = "u",
                            .VersionMadeBy = Unix,
                            .ExternalAttributes = 0100644u << 16 | 0x10});
  SetExtractOptions(Zip, KeepPaths);
  EXPECT_EQ(ExtractAll(layout), 0);
  EXPECT_EQ(Listing(), (std::set<std::string>{"c/DOSDIR", "c/DOSDIR/IN.TXT", "c/NTDIR", "c/UXDIR",
                                              "c/DOSFILE", "c/UXFILE"}));
  for (const char* name : {"DOSDIR", "NTDIR", "UXDIR"})
    EXPECT_TRUE(std::filesystem::is_directory(Host(name))) << name;
  EXPECT_EQ(HostContent("DOSDIR/IN.TXT"), "inside");
  EXPECT_EQ(HostContent("DOSFILE"), "f");
  EXPECT_EQ(HostContent("UXFILE"), "u");
}

// --- Decoding to nowhere ----------------------------------------------------------------

TEST_F(ExtractTest, DiscardedOutputIsCheckedButLeavesNoFile) {
  SetOnExtracted(Zip, RecordExtracted);
  SetDiscardOutput(Zip, true);
  SetExtractOptions(Zip, KeepPaths);
  ZipLayout layout;
  layout.Entries.push_back({.Name = "D/GOOD.DAT", .Data = Bytes(9000)});
  // Decoding to nowhere still computes the CRC-32, so the wrong one must be reported as 19962.
  layout.Entries.push_back(
      {.Name = "BAD.DAT", .Data = "bad", .Crc32 = testsupport::ReferenceCrc32("bad") + 1});
  layout.Entries.push_back({.Name = "D/", .Data = ""});
  // Names that extraction would refuse are refused here too.
  layout.Entries.push_back({.Name = "../UP.DAT", .Data = "up"});
  layout.Entries.push_back({.Name = "../UPDIR/", .Data = ""});
  EXPECT_EQ(ExtractAll(layout), 0);
  // Every member adds a show and then an extracted event, so the result of member k, counted from
  // 0, is at index 2k + 1.
  EXPECT_EQ(Seen.Events[1], "extracted D\\GOOD.DAT 0");
  EXPECT_EQ(Seen.Events[3], "extracted BAD.DAT 19962");
  EXPECT_EQ(Seen.Events[5], "extracted D\\ 0");
  EXPECT_EQ(Seen.Events[7], "extracted ..\\UP.DAT 19963");
  EXPECT_EQ(Seen.Events[9], "extracted ..\\UPDIR\\ 19963");
  // 9000 bytes take three blocks and "bad" takes one. The directory entry and the two refused
  // names add no call.
  EXPECT_EQ(Seen.Progress.size(), 4u);
  // Not even the directory D may be made, although KeepPaths is set.
  EXPECT_EQ(Listing(), std::set<std::string>{});
}

}  // namespace
}  // namespace zipengine
