#include "driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer_state.h"
#include "platform/console.h"
#include "platform/dos_facade.h"
#include "platform/process.h"
#include "screen_kit.h"
#include "support/screen_test_support.h"
#include "support/temp_drives.h"
#include "testsupport/zip_writer.h"

namespace installer {
namespace {

using platform::ScreenRowAttrs;
using platform::ScreenRowText;

// Title, Notice and EscHint repeat the expected screen text literally, so a changed wording in the
// installer fails here. Their lengths of 25, 57 and 37 also decide the expected columns and
// highlight widths.
const std::string Title = "CORVANE (TM) INSTALLATION";
const std::string Notice = "Copyright (C) 1993 Corvane Software. All rights reserved.";
const std::string EscHint = "Press ESC to exit the INSTALL program";
// One end piece, 78 line characters and the other end piece make 80 columns, a full screen row.
const std::string Separator = "\xC7" + Repeat("\xC4", 78) + "\xB6";

// row with text put in at a 1-based column.
std::string WithText(std::string row, int column, const std::string& text) {
  // The row keeps its length as long as the text fits behind the column. Text running past the end
  // would lengthen the string, and the comparison with an 80-column row would then fail. The
  // function also serves for attribute strings, which hold one character per column.
  row.replace(column - 1, text.size(), text);
  return row;
}

int CenteredColumn(const std::string& text) {
  // Integer division rounds half the length down: 57 characters give 40 - 28 = 12, so the notice
  // covers columns 12 to 68; 37 characters give 40 - 18 = 22.
  return 40 - static_cast<int>(text.size() / 2);
}

TEST(DirectoryOfTest, DropsTheNameAndTheTrailingBackslashUnlessAtTheRoot) {
  struct Case {
    std::string Path, Expected;
  };
  // A path with no backslash keeps its drive part, colon included, and a bare name gives an empty
  // string. In the two long cases the cut decides the result. With 70 X's the last backslash is
  // character 74 and survives the cut to 79. With 80 X's it would be character 84 and is lost, so
  // the root's backslash is the last one left.
  const Case cases[] = {
      {"A:\\INSTALL.EXE", "A:\\"},
      {"C:\\TMP\\INSTALL.EXE", "C:\\TMP"},
      {"C:\\SETUP\\INSTALL.EXE", "C:\\SETUP"},
      {"D:\\GAMES\\CORVANE\\INSTALL", "D:\\GAMES\\CORVANE"},
      {"C:\\TMP\\", "C:\\TMP"},
      {"A:INSTALL.EXE", "A:"},
      {"INSTALL.EXE", ""},
      {"", ""},
      // Cut to 79 characters before it is split.
      {"C:\\" + std::string(70, 'X') + "\\ABCDEFGH.EXE", "C:\\" + std::string(70, 'X')},
      {"C:\\" + std::string(80, 'X') + "\\INSTALL.EXE", "C:\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryOf(c.Path), c.Expected) << c.Path;
  }
}

// The drives are a member, so every test gets fresh ones with its own fixture object. They are not
// mapped until a test calls Start, which also sets the program path that InitInstaller takes
// SourceDir from.
class DriverTest : public ScreenTest {
 protected:
  TempDrives drives_;
};

TEST_F(DriverTest, StartUpDrawsTheTitleFrameInColour) {
  drives_.Start("AC", "A:\\INSTALL.EXE");
  Screen().SetCtrlBreakCheck(true);
  InitInstaller(Screen());

  EXPECT_TRUE(Installer.ColorDisplay);
  EXPECT_EQ(Installer.NormalAttr, 0x07);
  EXPECT_FALSE(Installer.Aborted);
  EXPECT_FALSE(Installer.Failed);
  EXPECT_FALSE(Screen().CtrlBreakCheck());
  EXPECT_EQ(Installer.SourceDir, "A:\\");
  EXPECT_EQ(Installer.DestDir, "C:\\CORVANE");

  std::vector<std::string> rows(25, FrameMiddle(80));
  rows[0] = FrameTop(80);
  rows[1] = WithText(rows[1], CenteredColumn(Title), Title);
  rows[2] = WithText(rows[2], CenteredColumn(Notice), Notice);
  rows[3] = Separator;
  rows[21] = Separator;
  rows[22] = WithText(rows[22], CenteredColumn(EscHint), EscHint);
  rows[23] = FrameBottom(80);
  rows[24] = Repeat(" ", 80);
  EXPECT_EQ(CenteredColumn(Title), 28);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(ScreenRowText(Screen(), row), rows[row - 1]) << "row " << row;
  }

  for (int row = 1; row <= 24; ++row) {
    std::string attrs = Attrs(PanelAttr, 80);
    if (row == 2) attrs = WithText(attrs, CenteredColumn(Title), Attrs(HighlightAttr, 25));
    if (row == 3) {
      attrs = WithText(attrs, CenteredColumn(Notice), Attrs(HighlightAttr, int(Notice.size())));
    }
    if (row == 23) {
      attrs = WithText(attrs, CenteredColumn(EscHint), Attrs(HighlightAttr, int(EscHint.size())));
    }
    EXPECT_EQ(ScreenRowAttrs(Screen(), row), attrs) << "row " << row;
  }
  EXPECT_EQ(ScreenRowAttrs(Screen(), 25), Attrs(0x07, 80));

  // The work area is the current window, in PanelAttr.
  EXPECT_EQ(Screen().CurrentWindow().Left, WorkAreaLeft);
  EXPECT_EQ(Screen().CurrentWindow().Top, WorkAreaTop);
  EXPECT_EQ(Screen().CurrentWindow().Right, WorkAreaRight);
  EXPECT_EQ(Screen().CurrentWindow().Bottom, WorkAreaBottom);
  EXPECT_EQ(Screen().TextAttr(), PanelAttr);
  EXPECT_EQ(Screen().CursorColumn(), 1);
  EXPECT_EQ(Screen().CursorRow(), 1);
}

TEST_F(DriverTest, StartUpOnMonochromeDrawsEverythingInTheStartAttribute) {
  UseDisplay(platform::MonochromeTextMode, 0x0F);
  drives_.Start("C", "C:\\SETUP\\INSTALL.EXE");
  InitInstaller(Screen());
  EXPECT_FALSE(Installer.ColorDisplay);
  EXPECT_EQ(Installer.NormalAttr, 0x0F);
  EXPECT_EQ(Installer.SourceDir, "C:\\SETUP");
  EXPECT_EQ(ScreenRowText(Screen(), 1), FrameTop(80));
  EXPECT_EQ(ScreenRowText(Screen(), 22), Separator);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(ScreenRowAttrs(Screen(), row), Attrs(0x0F, 80)) << "row " << row;
  }
  EXPECT_EQ(Screen().TextAttr(), 0x0F);
}

TEST_F(DriverTest, StatusLineOnlyWhileNoFlagIsSet) {
  OpenWorkArea(Screen());
  WriteAt(Screen(), 5, 5, "old");
  ShowStatus(Screen(), "Working.");
  EXPECT_EQ(ScreenRowText(Screen(), 6, 5, 77), Padded("Working.", 73));
  EXPECT_EQ(ScreenRowText(Screen(), 10, 5, 12), "        ");  // cleared
  EXPECT_EQ(Screen().CursorRow(), 3);                         // the line and an empty line
  EXPECT_EQ(Screen().CursorColumn(), 1);
  EXPECT_TRUE(CanProceed());

  for (bool failed : {false, true}) {
    Installer.Aborted = !failed;
    Installer.Failed = failed;
    EXPECT_FALSE(CanProceed());
    ShowStatus(Screen(), "Other.");
    EXPECT_EQ(ScreenRowText(Screen(), 6, 5, 12), "Working.");
  }
}

// The closing screens and exit statuses, for each combination of run flags
// and display kind.
struct ClosingCase {
  bool Failed;
  bool Aborted;
  std::vector<std::string> Box;  // rows from row 1
  int CursorRow;
  int ExitStatus;
  bool AutoexecUnchanged = false;
};

const std::vector<ClosingCase>& ClosingCases() {
  static const std::vector<ClosingCase> cases = {
      {false,
       false,
       {FrameTop(80), FrameMiddle(80, " Corvane Screen has been successfully installed!"),
        FrameMiddle(80), FrameMiddle(80, " To start Corvane Screen: type CORVANE and press ENTER."),
        FrameBottom(80)},
       7,
       0},
      {false,
       true,
       {FrameTop(80),
        FrameMiddle(80,
                    " For whatever reason you have pressed ESC and thus halted the Corvane Screen"),
        FrameMiddle(80,
                    " Installation Program. If this was an accident or even if it wasn't you may"),
        FrameMiddle(80, " restart the process by typing D:\\INSTALL at the DOS prompt below."),
        FrameBottom(80)},
       7,
       4},
      {true,
       false,
       {FrameTop(80),
        FrameMiddle(80, " A serious error has interrupted the Corvane Screen installation."),
        FrameBottom(80)},
       5,
       3},
  };
  return cases;
}

TEST_F(DriverTest, ClosingBoxForEachOutcomeAndDisplayKind) {
  std::vector<ClosingCase> cases = ClosingCases();
  cases.push_back(cases[2]);  // Failed takes precedence over Aborted
  cases.back().Aborted = true;
  // AUTOEXEC.BAT left unchanged after its error box: the files are
  // installed, as the box says, but the run did not do all it was asked to.
  cases.push_back(cases[0]);
  cases.back().AutoexecUnchanged = true;
  cases.back().ExitStatus = 3;
  // A start attribute other than 7 shows that the closing screen restores
  // the one found at start-up.
  constexpr uint8_t startAttr = 0x0F;
  for (uint8_t mode : {platform::ColorTextMode, platform::MonochromeTextMode}) {
    for (const ClosingCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "Failed " << c.Failed << ", Aborted " << c.Aborted
                                      << ", AUTOEXEC.BAT unchanged " << c.AutoexecUnchanged
                                      << ", video mode " << int(mode));
      UseDisplay(mode, startAttr);
      Installer.SourceDir = "D:\\DISK1\\";
      Installer.Failed = c.Failed;
      Installer.Aborted = c.Aborted;
      Installer.AutoexecUnchanged = c.AutoexecUnchanged;
      ShowTitleScreen(Screen());
      OpenWorkArea(Screen());
      UseColor(Screen(), HighlightAttr);  // as the prompts leave it
      WriteAt(Screen(), 1, 1, "stale text");
      std::string statusSeen;
      uint8_t statusAttr = 0;
      std::vector<std::string> seenAtFirstTone;  // rows 1 to 5 while the beep sounds
      Console().SetDelayHook([&](unsigned ms) {
        if (ms == 130 && seenAtFirstTone.empty()) {
          for (int row = 1; row <= 5; ++row)
            seenAtFirstTone.push_back(ScreenRowText(Screen(), row));
        }
        if (ms != 800) return;
        statusSeen = ScreenRowText(Screen(), 6, 5, 77) + "|" + ScreenRowText(Screen(), 7, 5, 77);
        statusAttr = Screen().CellAt(5, 6).Attr;
      });

      EXPECT_EQ(platform::RunProgram([this] { FinishInstallation(Screen()); }), c.ExitStatus);

      const bool success = !c.Failed && !c.Aborted;
      if (success) {
        EXPECT_EQ(statusSeen, Padded("Installation complete.", 73) + "|" + Repeat(" ", 73));
        EXPECT_EQ(statusAttr, mode == platform::ColorTextMode ? HighlightAttr : startAttr);
      } else {
        EXPECT_EQ(statusSeen, "") << "no \"Installation complete.\" and no 800 ms";
      }
      const bool beeped = !Console().Events().empty() && IsBeepAt(Console().Events(), 0);
      EXPECT_EQ(beeped, c.Aborted && !c.Failed);
      if (beeped) {
        // The beep sounds over the cleared screen, before the box is drawn.
        EXPECT_EQ(seenAtFirstTone, std::vector<std::string>(5, Repeat(" ", 80)));
      }

      const uint8_t boxAttr = mode == platform::ColorTextMode ? PanelAttr : startAttr;
      for (int row = 1; row <= 25; ++row) {
        const bool inBox = row <= static_cast<int>(c.Box.size());
        EXPECT_EQ(ScreenRowText(Screen(), row), inBox ? c.Box[row - 1] : Repeat(" ", 80))
            << "row " << row;
        EXPECT_EQ(ScreenRowAttrs(Screen(), row), Attrs(inBox ? boxAttr : startAttr, 80))
            << "row " << row;
      }
      EXPECT_EQ(Screen().CursorColumn(), 1);
      EXPECT_EQ(Screen().CursorRow(), c.CursorRow);
      EXPECT_EQ(Screen().TextAttr(), startAttr);
      EXPECT_EQ(Screen().CurrentWindow().Bottom, 25);
    }
  }
}

// Whole runs in-process: the installer started as A:\INSTALL.EXE, with
// drives A: and C:, the demo kit's archive beside it.
class InstallerRunTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    drives_.Start("AC", "A:\\INSTALL.EXE");
    std::filesystem::copy_file(INSTALLER_DEMO_ARCHIVE, drives_.HostDir('A') / "CORVSCRN.ZIP");
    Console().SetWaitHook([this] {
      ++waits_;
      workAreaAtWait_ = ScreenRowText(Screen(), 6, 5, 77);
    });
  }
  static bool Exists(const std::string& dosPath) {
    const std::optional<std::string> host = platform::ProgramDos().HostPathOf(dosPath);
    return host && std::filesystem::exists(*host);
  }
  int waits_ = 0;
  std::string workAreaAtWait_;  // its first row when a key was last awaited
};

// The demo kit's members as 7-Zip extracts them, all dated 1993-06-15 10:00.
struct KitMember {
  std::string Name;
  size_t Size;
  uint32_t Crc32;
};
// Sizes and checksums are fixed here rather than read from the archive, so the installed files are
// checked independently of the engine that extracted them. The empty member has CRC 0, the CRC-32
// of no data.
const KitMember DemoKit[] = {
    {"READ.ME", 368, 0x7577ac9d},       {"CORVANE.CFG", 0, 0x00000000},
    {"CORVANE.HLP", 51310, 0x60ef36d5}, {"CORVANE.OVR", 18910, 0x15238676},
    {"CORVANE.EXE", 6063, 0x088aa4d6},  {"PALETTE.DAT", 6144, 0xd634711a},
};

TEST_F(InstallerRunTest, AcceptingEverythingInstallsTheKitAndEndsInTheSuccessBox) {
  testsupport::WriteHostFile((drives_.HostDir('C') / "AUTOEXEC.BAT").string(),
                             "ECHO OFF\r\nPATH C:\\DOS\r\n");
  // Both defaults, Y and Y to the AUTOEXEC.BAT questions, a key after it.
  Console().Script("\r\ryy ");
  bool completeShown = false;
  Console().SetDelayHook([&](unsigned ms) {
    if (ms == 800) completeShown = ScreenRowText(Screen(), 6, 5, 26) == "Installation complete.";
  });
  EXPECT_EQ(platform::RunProgram([this] { RunInstaller(Screen()); }), 0);
  EXPECT_TRUE(completeShown);
  EXPECT_EQ(ScreenRowText(Screen(), 2), ClosingCases()[0].Box[1]);
  EXPECT_EQ(Screen().CursorRow(), 7);
  EXPECT_EQ(Installer.SourceDir, "A:\\");
  EXPECT_EQ(Installer.DestDir, "C:\\CORVANE");  // the AUTOEXEC.BAT step drops the '\'
  EXPECT_EQ(platform::ProgramDos().CurrentDirectory(), "C:\\CORVANE");
  EXPECT_FALSE(Installer.Failed);
  EXPECT_EQ(Console().StarvedReads(), 0);
  EXPECT_EQ(waits_, 5) << "two prompts, two questions, the success screen";

  const std::filesystem::path dest = drives_.HostDir('C') / "CORVANE";
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dest))
    files += entry.is_regular_file();
  EXPECT_EQ(files, std::size(DemoKit));
  for (const KitMember& member : DemoKit) {
    SCOPED_TRACE(member.Name);
    const std::string content = testsupport::ReadHostFile((dest / member.Name).string());
    EXPECT_EQ(content.size(), member.Size);
    EXPECT_EQ(testsupport::ReferenceCrc32(content), member.Crc32);
    platform::DosFile file;
    platform::Assign(file, "C:\\CORVANE\\" + member.Name);
    platform::Reset(file, platform::OpenMode::Read);
    uint16_t date = 0, time = 0;
    EXPECT_EQ(platform::ProgramDos().GetFileTime(file, date, time), platform::DosCode::Ok);
    platform::Close(file);
    EXPECT_EQ(platform::IoResult(), platform::DosOk);
    EXPECT_EQ(date, testsupport::DosDate(1993, 6, 15));
    EXPECT_EQ(time, testsupport::DosTime(10, 0, 0));
  }
  EXPECT_EQ(testsupport::ReadHostFile(*platform::ProgramDos().HostPathOf("C:\\AUTOEXEC.BAT")),
            "ECHO OFF\r\nPATH C:\\DOS\r\n"
            "REM The following two lines load Corvane Screen into memory.\r\n"
            "PATH %PATH%;C:\\CORVANE\r\nCORVANE\r\n\r\n");
  EXPECT_FALSE(Exists("C:\\CORVTEMP.BAT"));
}

TEST_F(InstallerRunTest, ADestinationSeveralLevelsDeepIsMadeLevelByLevelAndInstalled) {
  // The source accepted, C:\CORVANE replaced by C:\GAMES\UTIL\CORVANE, N to
  // the AUTOEXEC.BAT question.
  Console().Script("\r" + std::string(10, '\b') + "C:\\GAMES\\UTIL\\CORVANE\rn");
  EXPECT_EQ(platform::RunProgram([this] { RunInstaller(Screen()); }), 0);
  EXPECT_EQ(ScreenRowText(Screen(), 2), ClosingCases()[0].Box[1]);
  EXPECT_EQ(Installer.DestDir, "C:\\GAMES\\UTIL\\CORVANE\\");
  EXPECT_EQ(platform::ProgramDos().CurrentDirectory(), "C:\\GAMES\\UTIL\\CORVANE");
  for (const KitMember& member : DemoKit) {
    SCOPED_TRACE(member.Name);
    const std::string content = testsupport::ReadHostFile(
        (drives_.HostDir('C') / "GAMES" / "UTIL" / "CORVANE" / member.Name).string());
    EXPECT_EQ(testsupport::ReferenceCrc32(content), member.Crc32);
  }
  EXPECT_EQ(Console().StarvedReads(), 0);
}

TEST_F(InstallerRunTest, MissingArchiveGoesFromItsBoxToTheFailedBox) {
  std::filesystem::remove(drives_.HostDir('A') / "CORVSCRN.ZIP");
  Console().Script("\r\r\x1b");
  bool completeShown = false;
  Console().SetDelayHook([&](unsigned ms) { completeShown = completeShown || ms == 800; });
  EXPECT_EQ(platform::RunProgram([this] { RunInstaller(Screen()); }), 3);
  EXPECT_EQ(waits_, 3) << "the two prompts and the error box; no AUTOEXEC.BAT question";
  EXPECT_TRUE(Installer.Failed);
  EXPECT_FALSE(completeShown);
  EXPECT_EQ(ScreenRowText(Screen(), 2), ClosingCases()[2].Box[1]);
  EXPECT_EQ(Screen().CursorRow(), 5);
  EXPECT_FALSE(Exists("C:\\AUTOEXEC.BAT"));
  EXPECT_EQ(Console().StarvedReads(), 0);
}

TEST_F(InstallerRunTest, EscAtTheAutoexecQuestionKeepsTheFilesAndEndsInTheAbortedBox) {
  Console().Script("\r\r\x1b");
  EXPECT_EQ(platform::RunProgram([this] { RunInstaller(Screen()); }), 4);
  EXPECT_EQ(workAreaAtWait_.substr(0, 30), "Do you want INSTALL to automat");
  EXPECT_TRUE(Installer.Aborted);
  EXPECT_FALSE(Installer.Failed);
  EXPECT_EQ(ScreenRowText(Screen(), 2), ClosingCases()[1].Box[1]);
  for (const KitMember& member : DemoKit) {
    EXPECT_TRUE(Exists("C:\\CORVANE\\" + member.Name)) << member.Name;
  }
  EXPECT_FALSE(Exists("C:\\AUTOEXEC.BAT"));
  EXPECT_EQ(Console().StarvedReads(), 0);
}

TEST_F(InstallerRunTest, EscInTheSourcePromptSkipsEverythingElse) {
  Console().Script("\x1b");
  EXPECT_EQ(platform::RunProgram([this] { RunInstaller(Screen()); }), 4);
  EXPECT_EQ(waits_, 1) << "no destination prompt";
  EXPECT_TRUE(Installer.Aborted);
  EXPECT_EQ(Installer.SourceDir, "A:\\");
  EXPECT_EQ(ScreenRowText(Screen(), 4),
            FrameMiddle(80, " restart the process by typing A:\\INSTALL at the DOS prompt below."));
  EXPECT_TRUE(IsBeepAt(Console().Events(), 0));
  EXPECT_EQ(Console().Events().size(), 7u) << "no 800 ms status";
  EXPECT_FALSE(std::filesystem::exists(drives_.HostDir('C') / "CORVANE"));
  EXPECT_EQ(Console().StarvedReads(), 0);
}

TEST_F(InstallerRunTest, EscInTheDestinationPromptGivesTheHintFromTheNewSource) {
  // Source changed to C:\ (End, three Backspaces, "c:"), then ESC in the
  // destination field.
  Console().ScriptExtended(79);
  Console().Script("\b\b\bc:\r\x1b");
  EXPECT_EQ(platform::RunProgram([this] { RunInstaller(Screen()); }), 4);
  EXPECT_EQ(Installer.SourceDir, "C:\\");
  EXPECT_TRUE(Installer.Aborted);
  EXPECT_EQ(ScreenRowText(Screen(), 4),
            FrameMiddle(80, " restart the process by typing C:\\INSTALL at the DOS prompt below."));
  EXPECT_FALSE(std::filesystem::exists(drives_.HostDir('C') / "CORVANE"));
  EXPECT_EQ(Console().StarvedReads(), 0);
}

TEST_F(InstallerRunTest, AutoexecThatCannotBeChangedEndsInTheSuccessBoxButNotWithZero) {
  // A directory stands where C:\AUTOEXEC.BAT would be: Y and Y, the error
  // box left with ESC.
  std::filesystem::create_directory(drives_.HostDir('C') / "AUTOEXEC.BAT");
  Console().Script("\r\ryy\x1b");
  bool boxShown = false;
  Console().SetWaitHook([&] {
    boxShown = boxShown || TakeShot(Screen()).ShowsErrorBox("Unable to modify AUTOEXEC.BAT!");
  });
  EXPECT_EQ(platform::RunProgram([this] { RunInstaller(Screen()); }), 3);
  EXPECT_TRUE(boxShown);
  EXPECT_TRUE(Installer.AutoexecUnchanged);
  EXPECT_FALSE(Installer.Failed);
  EXPECT_FALSE(Installer.Aborted);
  EXPECT_EQ(ScreenRowText(Screen(), 2), ClosingCases()[0].Box[1]);
  for (const KitMember& member : DemoKit) {
    EXPECT_TRUE(Exists("C:\\CORVANE\\" + member.Name)) << member.Name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(drives_.HostDir('C') / "AUTOEXEC.BAT"));
  EXPECT_EQ(Console().StarvedReads(), 0);
}

TEST_F(InstallerRunTest, CtrlBreakInAFieldNeitherEndsTheRunNorChangesTheText) {
  // Then N to the AUTOEXEC.BAT question.
  Console().Script("\x03\r\x03\rn");
  EXPECT_EQ(platform::RunProgram([this] { RunInstaller(Screen()); }), 0);
  EXPECT_FALSE(Installer.Aborted);
  EXPECT_EQ(Installer.SourceDir, "A:\\");
  EXPECT_EQ(Installer.DestDir, "C:\\CORVANE\\");
  EXPECT_EQ(ScreenRowText(Screen(), 2), ClosingCases()[0].Box[1]);
}

}  // namespace
}  // namespace installer
