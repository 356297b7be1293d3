#include "extraction_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"
#include "installer_state.h"
#include "io/alloc_hooks.h"
#include "platform/console.h"
#include "platform/dos_facade.h"
#include "platform/process.h"
#include "screen_kit.h"
#include "support/screen_test_support.h"
#include "support/temp_drives.h"
#include "testsupport/bit_writer.h"
#include "testsupport/zip_writer.h"
#include "zipengine/alloc_block.h"
#include "zipengine/global_engine.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using platform::ScreenRowAttrs;
using platform::ScreenRowText;
using testsupport::ZipEntry;
using testsupport::ZipLayout;

// Work-area rows as the screen shows them (73 columns).
std::string AreaText(const platform::Console& console, int row) {
  return ScreenRowText(console, row + WorkAreaTop - 1, WorkAreaLeft, WorkAreaRight);
}
std::string AreaAttrs(const platform::Console& console, int row) {
  return ScreenRowAttrs(console, row + WorkAreaTop - 1, WorkAreaLeft, WorkAreaRight);
}

// Blanks in the bar's attribute from work-area column 2 on.
int BarOnRow(const platform::Console& console, int row, uint8_t barAttr) {
  int width = 0;
  while (width < 72) {
    const platform::ScreenCell cell = console.CellAt(WorkAreaLeft + 1 + width, row + 5);
    if (cell.Attr != barAttr || cell.Char != ' ') break;
    ++width;
  }
  return width;
}

// Repeatable content that differs by seed. The factor 151 alone would repeat every 256 bytes and
// make all 4096-byte blocks equal; the i / 97 term shifts the pattern along the way, so a lost,
// doubled or swapped block changes the comparison.
std::string Bytes(size_t count, unsigned seed) {
  std::string s(count, '\0');
  for (size_t i = 0; i < count; ++i)
    s[i] = static_cast<char>((i * 151 + size_t{seed} * 13 + i / 97) & 0xFF);
  return s;
}

// Sets just the name and the data. Tests that need an entry whose recorded size, CRC or method
// disagrees with its data change that field afterwards.
ZipEntry Stored(const std::string& name, size_t size, unsigned seed) {
  ZipEntry entry;
  entry.Name = name;
  entry.Data = Bytes(size, seed);
  return entry;
}

// What the screen showed at one progress call, seen at its poll for ESC.
struct Poll {
  int TopBar = 0;
  int BottomBar = 0;
  // Extraction.DoneBytes as it stood at the poll. It can lag behind the bar, which also includes
  // the part of the current member written so far.
  int32_t DoneBytes = 0;
  bool operator==(const Poll&) const = default;
};

// Lets GoogleTest print a mismatching list of polls as numbers. It has to be in Poll's own
// namespace to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Poll& poll) {
  return out << "{" << poll.TopBar << "," << poll.BottomBar << "," << poll.DoneBytes << "}";
}

// The installer started as A:\INSTALL.EXE, its source A:\ and its current
// directory C:\CORVANE, the work area open as the destination prompt leaves
// it; CORVSCRN.ZIP is written by each test.
class ExtractionTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Begin(platform::ColorTextMode);
  }
  void TearDown() override {
    // The archive is closed before the blocks are counted, since a test may leave it open and its
    // blocks would otherwise be reported as left over.
    zipengine::CloseArchive();
    EXPECT_EQ(zipengine::BlocksInUse(), 0) << "engine blocks left";
    ScreenTest::TearDown();
  }

  void Begin(uint8_t videoMode) {
    UseDisplay(videoMode);
    colour_ = videoMode != platform::MonochromeTextMode;
    drives_ = std::make_unique<TempDrives>();
    drives_->Start("AC", "A:\\INSTALL.EXE");
    zipengine::InitEngine();
    Extraction = ExtractionState{};
    Installer.SourceDir = "A:\\";
    Installer.DestDir = "C:\\CORVANE\\";
    fs::create_directory(Dest());
    platform::ChangeDirectory("C:\\CORVANE");
    ASSERT_EQ(platform::IoResult(), platform::DosOk);
    UseColor(Screen(), HighlightAttr);
    OpenWorkArea(Screen());
    polls_.clear();
    shots_.clear();
    Console().SetPollHook([this] {
      const uint8_t bar = colour_ ? BarAttr : FieldAttr;
      polls_.push_back(
          Poll{BarOnRow(Screen(), 7, bar), BarOnRow(Screen(), 8, bar), Extraction.DoneBytes});
      if (onPoll_) onPoll_(static_cast<int>(polls_.size()));
    });
    // The work area while a box waited for ESC.
    Console().SetWaitHook([this] { shots_.push_back(TakeShot(Screen())); });
  }

  void WriteArchive(const ZipLayout& layout) {
    testsupport::WriteHostFile((drives_->HostDir('A') / "CORVSCRN.ZIP").string(), BuildZip(layout));
  }
  void Extract() {
    platform::RunProgram([this] { ExtractFiles(Screen(), "PROGRAM FILES", "CORVSCRN.ZIP"); });
  }

  fs::path Dest() const { return drives_->HostDir('C') / "CORVANE"; }
  bool Extracted(const std::string& name) const { return fs::exists(Dest() / name); }
  std::string Content(const std::string& name) const {
    return testsupport::ReadHostFile((Dest() / name).string());
  }

  bool colour_ = true;
  std::unique_ptr<TempDrives> drives_;
  std::vector<Poll> polls_;
  std::vector<Shot> shots_;
  std::function<void(int poll)> onPoll_;
};

TEST_F(ExtractionTest, ScreenAsSeenDuringTheFirstBlockInColourAndMonochrome) {
  const std::string boxTop = "\xDA" + Repeat("\xC4", 70) + "\xBF ";
  const std::string boxSide = "\xB3" + Repeat(" ", 70) + "\xB3 ";
  std::string boxBottom = "\xC3" + Repeat("\xC4", 70) + "\xB4 ";
  for (int column : {19, 37, 55}) boxBottom[column - 1] = '\xC2';
  std::string scale = Padded("E", 72) + " ";
  scale[36] = '\xAB';
  scale[71] = 'F';

  for (uint8_t mode : {platform::ColorTextMode, platform::MonochromeTextMode}) {
    SCOPED_TRACE(testing::Message() << "video mode " << int(mode));
    Begin(mode);
    WriteArchive({{Stored("READ.ME", 10000, 1)}});
    std::vector<std::string> rows, attrs;
    int cursorColumn = 0, cursorRow = 0;
    onPoll_ = [&](int poll) {
      if (poll != 1) return;
      for (int row = 1; row <= 11; ++row) {
        rows.push_back(AreaText(Screen(), row));
        attrs.push_back(AreaAttrs(Screen(), row));
      }
      cursorColumn = Screen().CursorColumn();
      cursorRow = Screen().CursorRow();
    };
    Extract();
    ASSERT_EQ(rows.size(), 11u);

    const std::string blank = Repeat(" ", 73);
    const std::vector<std::string> expected = {Padded("EXTRACTING: PROGRAM FILES", 73),
                                               blank,
                                               blank,
                                               Padded("Installing: READ.ME", 73),
                                               blank,
                                               boxTop,
                                               boxSide,
                                               boxSide,
                                               boxBottom,
                                               scale,
                                               blank};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i + 1;

    const uint8_t rest = colour_ ? HighlightAttr : 0x07;
    const uint8_t panel = colour_ ? PanelAttr : 0x07;
    const std::string bar = Attrs(colour_ ? BarAttr : FieldAttr, 29);  // 4096 of 10000
    for (int row : {1, 2, 3, 5, 6, 9, 11}) EXPECT_EQ(attrs[row - 1], Attrs(rest, 73)) << row;
    EXPECT_EQ(attrs[3], Attrs(panel, 72) + Attrs(rest, 1));
    EXPECT_EQ(attrs[6], Attrs(rest, 1) + bar + Attrs(rest, 43));
    EXPECT_EQ(attrs[7], Attrs(rest, 1) + bar + Attrs(rest, 43));
    EXPECT_EQ(attrs[9], Attrs(panel, 72) + Attrs(rest, 1));
    // The cursor rests behind the member's name.
    EXPECT_EQ(cursorColumn, 20);
    EXPECT_EQ(cursorRow, 4);

    EXPECT_FALSE(Installer.Failed);
    EXPECT_EQ(Content("READ.ME"), Bytes(10000, 1));
    EXPECT_EQ(Screen().TextAttr(), rest);
    EXPECT_TRUE(shots_.empty()) << "no box, no wait";
  }
}

TEST_F(ExtractionTest, BarWidthAndDoneBytesAtEachProgressCall) {
  ZipEntry understated = Stored("BIG.DAT", 10000, 3);
  understated.UncompressedSize = 5000;
  ZipEntry unrecorded = Stored("ANY.DAT", 100, 4);
  unrecorded.UncompressedSize = 0;
  struct Case {
    std::string Name;
    std::vector<ZipEntry> Members;
    std::vector<Poll> Polls;  // one per progress call
  };
  const Case cases[] = {
      {"one stored member of 10000 bytes",
       {Stored("A.DAT", 10000, 1)},
       {{29, 29, 0}, {57, 57, 0}, {70, 70, 10000}}},
      {"3000 and 1000 bytes: 52.5 columns round up",
       {Stored("A.DAT", 3000, 1), Stored("B.DAT", 1000, 2)},
       {{53, 53, 3000}, {70, 70, 4000}}},
      {"an empty member between larger ones counts once and widens nothing",
       {Stored("A.DAT", 5000, 1), Stored("EMPTY.DAT", 0, 2), Stored("C.DAT", 3000, 3)},
       {{36, 36, 0}, {44, 44, 5000}, {44, 44, 5000}, {70, 70, 8000}}},
      {"more bytes than recorded: the bar stops at the box",
       {understated},
       {{57, 57, 0}, {70, 70, 5000}, {70, 70, 10000}}},
      {"every recorded size 0: any progress fills the bar", {unrecorded}, {{70, 70, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Begin(platform::ColorTextMode);
    WriteArchive({c.Members});
    Extract();
    EXPECT_EQ(polls_, c.Polls);
    EXPECT_FALSE(Installer.Failed);
    EXPECT_TRUE(shots_.empty());
    // The box's right side stands where it was drawn.
    EXPECT_EQ(AreaText(Screen(), 7).substr(71, 1), "\xB3");
    EXPECT_EQ(AreaText(Screen(), 8).substr(71, 1), "\xB3");
    for (const ZipEntry& member : c.Members) {
      EXPECT_EQ(Content(member.Name), member.Data) << member.Name;
    }
  }
}

TEST_F(ExtractionTest, MonochromeBarInFieldAttrEverythingElseInTheStartAttribute) {
  Begin(platform::MonochromeTextMode);
  WriteArchive({{Stored("A.DAT", 3000, 1), Stored("B.DAT", 1000, 2)}});
  Extract();
  EXPECT_EQ(polls_, (std::vector<Poll>{{53, 53, 3000}, {70, 70, 4000}}));
  for (int row = 1; row <= 16; ++row) {
    const bool barRow = row == 7 || row == 8;
    EXPECT_EQ(AreaAttrs(Screen(), row),
              barRow ? Attrs(0x07, 1) + Attrs(FieldAttr, 70) + Attrs(0x07, 2) : Attrs(0x07, 73))
        << "row " << row;
  }
}

TEST_F(ExtractionTest, ArchiveThatCannotBeReadShowsItsStatusInOneBox) {
  struct Case {
    std::string Name;
    std::optional<std::string> Archive;  // none: no CORVSCRN.ZIP at all
    std::string Message;
  };
  // These cases fail before any member is extracted, so one box and one ESC are enough. A member
  // that fails later brings two boxes, as the next test shows.
  const Case cases[] = {
      {"missing", std::nullopt, "File not found"},
      {"not a ZIP archive", std::string(300, 'x'), "Not a ZIP file"},
      {"no members", testsupport::BuildZip({}), "No matching files in protocol transmit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Begin(platform::ColorTextMode);
    if (c.Archive) {
      testsupport::WriteHostFile((drives_->HostDir('A') / "CORVSCRN.ZIP").string(), *c.Archive);
    }
    Console().Script("\x1b");
    Extract();
    ASSERT_EQ(shots_.size(), 1u);
    EXPECT_TRUE(shots_[0].ShowsErrorBox(c.Message)) << shots_[0].Rows[5];
    // The extraction screen was cleared for the box.
    EXPECT_EQ(shots_[0].Rows[0], Repeat(" ", 73));
    EXPECT_TRUE(IsBeepAt(Console().Events(), 0));
    EXPECT_TRUE(Installer.Failed);
    EXPECT_FALSE(Installer.Aborted);
    EXPECT_TRUE(polls_.empty());
    EXPECT_TRUE(fs::is_empty(Dest()));
    // Together with the check for starved reads, this shows that the single ESC was read and that
    // nothing asked for another key.
    EXPECT_FALSE(Console().KeysLeft());
    EXPECT_EQ(Console().StarvedReads(), 0);
  }
}

TEST_F(ExtractionTest, FailingMemberShowsTwoBoxesAndStopsTheExtraction) {
  ZipEntry badCrc = Stored("B.DAT", 6000, 2);
  badCrc.Crc32 = testsupport::ReferenceCrc32(badCrc.Data) ^ 1;
  ZipEntry unknownMethod = Stored("B.DAT", 600, 2);
  unknownMethod.Method = 8;
  // A shrunk member whose codes grow past 13 bits: damaged data.
  testsupport::BitStream codes;
  testsupport::PutBits(codes, 'a', 9);
  for (unsigned width = 9; width <= 13; ++width) {
    testsupport::PutBits(codes, 256, width);
    testsupport::PutBits(codes, 1, width);
  }
  testsupport::PutBits(codes, 'b', 14);
  ZipEntry damaged{.Name = "B.DAT", .Data = codes.Bytes, .Method = 1};
  damaged.UncompressedSize = 2;
  damaged.Crc32 = testsupport::ReferenceCrc32("ab");
  // A file whose name, cut to the 79 characters kept, ends in '/'.
  ZipEntry cutName = Stored(std::string(78, 'D') + "/" + std::string(20, 'F'), 600, 2);
  struct Case {
    ZipEntry Failing;
    std::string Message;
    bool Kept;  // the failing member's file stays as written
  };
  const Case cases[] = {
      {badCrc, "Bad CRC, file is probably corrupted", true},
      {unknownMethod, "Unknown compression method", false},
      {cutName, "Unable to create output file", false},
      {damaged, "Bad CRC, file is probably corrupted", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    Begin(platform::ColorTextMode);
    WriteArchive({{Stored("A.DAT", 1000, 1), c.Failing, Stored("C.DAT", 1000, 3)}});
    Console().Script("\x1b\x1b");
    Extract();
    ASSERT_EQ(shots_.size(), 2u);
    EXPECT_TRUE(shots_[0].ShowsErrorBox("Unable to extract Corvane Screen files from archive!"));
    EXPECT_TRUE(shots_[1].ShowsErrorBox(c.Message)) << shots_[1].Rows[5];
    EXPECT_EQ(shots_[0].Rows[0], Repeat(" ", 73));
    EXPECT_TRUE(Installer.Failed);
    EXPECT_EQ(Content("A.DAT"), Bytes(1000, 1));
    EXPECT_EQ(Extracted("B.DAT"), c.Kept);
    if (c.Kept) {
      EXPECT_EQ(Content("B.DAT"), c.Failing.Data);
    }
    EXPECT_FALSE(Extracted("C.DAT")) << "members after the failed one are not extracted";
    EXPECT_EQ(std::distance(fs::directory_iterator(Dest()), fs::directory_iterator()),
              c.Kept ? 2 : 1)
        << "nothing but A.DAT and a kept member";
    EXPECT_EQ(Console().StarvedReads(), 0);
  }
}

TEST_F(ExtractionTest, MemberThatWouldOverwriteTheArchiveItselfIsRefused) {
  // The destination is the source directory, and the archive holds a member
  // of its own name (in another case): the archive stays whole.
  const ZipLayout layout{
      {Stored("A.DAT", 1000, 1), Stored("corvscrn.zip", 500, 2), Stored("C.DAT", 1000, 3)}};
  WriteArchive(layout);
  // A second build of the same layout serves as the reference for the archive's bytes after the
  // run.
  const std::string archive = BuildZip(layout);
  // Makes the source the destination as well. DestDir is left alone, since extraction goes by the
  // current directory, and A.DAT is accordingly expected on drive A.
  platform::ChangeDirectory("A:\\");
  ASSERT_EQ(platform::IoResult(), platform::DosOk);
  Console().Script("\x1b\x1b");
  Extract();
  ASSERT_EQ(shots_.size(), 2u);
  EXPECT_TRUE(shots_[0].ShowsErrorBox("Unable to extract Corvane Screen files from archive!"));
  EXPECT_TRUE(shots_[1].ShowsErrorBox("Unable to create output file")) << shots_[1].Rows[5];
  EXPECT_TRUE(Installer.Failed);
  const fs::path source = drives_->HostDir('A');
  EXPECT_EQ(testsupport::ReadHostFile((source / "CORVSCRN.ZIP").string()), archive);
  EXPECT_EQ(testsupport::ReadHostFile((source / "A.DAT").string()), Bytes(1000, 1));
  EXPECT_FALSE(fs::exists(source / "C.DAT")) << "members after the refused one are not extracted";
  EXPECT_EQ(Console().StarvedReads(), 0);
}

TEST_F(ExtractionTest, KitsWithOtherEndRecordsInsideInstallWhole) {
  // A stored ZIP archive as the last member, or a comment holding an end
  // record: the kit's own end record is the one at the end.
  const std::string inner = testsupport::BuildZip({{Stored("INNER.DAT", 300, 4)}});
  std::string fake("PK\x05\x06", 4);
  fake.append(18, '\0');
  ZipLayout commented{{Stored("A.DAT", 1000, 1), Stored("B.DAT", 200, 2)}};
  commented.Comment = "Corvane Screen " + std::string(600, ' ') + fake + " 1.0";
  const struct Case {
    const char* What;
    ZipLayout Kit;
  } cases[] = {
      {"a stored archive last", {{Stored("A.DAT", 1000, 1), {.Name = "KIT.ZIP", .Data = inner}}}},
      {"an end record in the comment", commented},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Begin(platform::ColorTextMode);
    WriteArchive(c.Kit);
    Extract();
    EXPECT_TRUE(shots_.empty()) << "no error box";
    EXPECT_FALSE(Installer.Failed);
    for (const ZipEntry& member : c.Kit.Entries) EXPECT_EQ(Content(member.Name), member.Data);
  }
}

TEST_F(ExtractionTest, EscDuringExtractionEndsInTheAbortedBoxKeepingWhatWasWritten) {
  WriteArchive({{Stored("A.DAT", 5000, 1), Stored("B.DAT", 10000, 2), Stored("C.DAT", 100, 3)}});
  // Pressed, after another key, while B.DAT's second block was written:
  // noticed at the progress call that follows it.
  onPoll_ = [this](int poll) {
    if (poll == 4) Console().TypeAhead("x\x1b");
  };
  bool ended = false;
  try {
    ExtractFiles(Screen(), "PROGRAM FILES", "CORVSCRN.ZIP");
  } catch (const platform::ProgramEnd& end) {
    ended = true;
    EXPECT_EQ(end.ExitCode, static_cast<int>(ExitStatus::Abandoned));
  }
  EXPECT_TRUE(ended) << "the program ends from inside the extraction";
  EXPECT_TRUE(Installer.Aborted);
  EXPECT_FALSE(Installer.Failed);
  EXPECT_EQ(ScreenRowText(Screen(), 2).substr(0, 38), Vt + " For whatever reason you have pressed");
  EXPECT_FALSE(Console().KeysLeft()) << "the key typed ahead of ESC is discarded";
  EXPECT_EQ(Content("A.DAT"), Bytes(5000, 1));
  EXPECT_EQ(Content("B.DAT"), Bytes(10000, 2).substr(0, 8192));
  EXPECT_FALSE(Extracted("C.DAT"));
}

TEST_F(ExtractionTest, SumMemberSizesAddsTheRecordedSizesAndStartsDoneAtZero) {
  ZipEntry large = Stored("L.DAT", 10, 1);
  // Just the recorded size is huge; the entry holds 10 bytes of data, so a sum of actual sizes
  // would come out quite different.
  large.UncompressedSize = 0x7FFFFFF0u;
  WriteArchive({{large, Stored("A.DAT", 0x20, 2), Stored("B.DAT", 7, 3)}});
  zipengine::OpenArchive("A:\\CORVSCRN.ZIP");
  zipengine::MaskList masks;
  zipengine::InitMaskList(masks);
  zipengine::MemberList list;
  zipengine::InitMemberList(list);
  zipengine::ReadMemberList(list, masks);
  // A value other than 0, so that the check below proves SumMemberSizes resets it.
  Extraction.DoneBytes = 99;
  SumMemberSizes(list);
  // 32-bit addition, wrapping as the sizes' arithmetic does.
  EXPECT_EQ(Extraction.TotalBytes, static_cast<int32_t>(0x7FFFFFF0u + 0x20u + 7u));
  EXPECT_EQ(Extraction.DoneBytes, 0);
  // Both lists are released here because the tear-down closes the archive but expects every engine
  // block to be free already.
  zipengine::FreeMemberList(list);
  zipengine::FreeMaskList(masks);
}

}  // namespace
}  // namespace installer
