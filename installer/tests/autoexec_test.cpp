#include "autoexec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "installer_state.h"
#include "platform/console.h"
#include "platform/dos_facade.h"
#include "platform/dos_faults.h"
#include "screen_kit.h"
#include "support/screen_test_support.h"
#include "support/temp_drives.h"
#include "testsupport/zip_writer.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using platform::DosOp;
using platform::ScreenRowAttrs;
using platform::ScreenRowText;

using Files = std::map<std::string, std::string>;  // upper-case name -> content

// In a key script: an extended key (Up: a 0 byte, then scan code 72).
constexpr char UpKey = '\xE0';

const std::string StartLinesText =
    "REM The following two lines load Corvane Screen into memory.\r\n"
    "PATH %PATH%;C:\\CORVANE\r\n"
    "CORVANE\r\n";
const std::string NewFileText =
    "PATH C:\\;C:\\CORVANE\\\r\n"
    "PROMPT $P $G\r\n"
    "REM Change to the Corvane Screen directory and run GM\r\n"
    "CORVANE\r\n";
const std::string Question = "Type 'Y' for Yes, or 'N' for No -->";
const std::string FailureMessage = "Unable to modify AUTOEXEC.BAT!";

// The work area of the step's success, waiting for a key.
bool ShowsSuccess(const Shot& shot) {
  return shot.Rows[0] == Padded("Corvane Screen has been added to your AUTOEXEC.BAT file.", 73) &&
         shot.Rows[1] == Repeat(" ", 73) &&
         shot.Rows[2] == Padded("Press any key to continue...", 73) && shot.CursorRow == 3 &&
         shot.CursorColumn == 29;
}

// Drive C: on its own, the work area open in HighlightAttr as the steps
// before leave it, DestDir C:\CORVANE\.
class AutoexecTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    drives_.Start("AC", "A:\\INSTALL.EXE");
    Begin({});
  }
  void TearDown() override {
    platform::ClearFaults();
    fs::permissions(C(), fs::perms::owner_all);
    ScreenTest::TearDown();
  }

  // Starts afresh: a new screen, no faults, and drive C: holding only files.
  void Begin(const Files& files, const std::string& destDir = "C:\\CORVANE\\") {
    UseDisplay(platform::ColorTextMode);
    platform::ClearFaults();
    for (const auto& entry : fs::directory_iterator(C())) {
      if (!entry.is_symlink()) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      }
      fs::remove_all(entry.path());
    }
    for (const auto& [name, bytes] : files)
      testsupport::WriteHostFile((C() / name).string(), bytes);
    Installer.DestDir = destDir;
    UseColor(Screen(), HighlightAttr);
    OpenWorkArea(Screen());
    shots_.clear();
    Console().SetWaitHook([this] { shots_.push_back(TakeShot(Screen())); });
  }

  void Press(std::string_view keys) {
    for (char c : keys) {
      if (c == UpKey) {
        Console().ScriptExtended(72);
      } else {
        Console().Script(std::string(1, c));
      }
    }
  }

  fs::path C() const { return drives_.HostDir('C'); }
  // Every file on drive C:, names upper-cased (DOS names have no case).
  Files FilesOnC() const {
    Files files;
    for (const auto& entry : fs::directory_iterator(C())) {
      std::string name = entry.path().filename().string();
      for (char& ch : name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      files[name] = entry.is_directory() ? "<dir>" : testsupport::ReadHostFile(entry.path());
    }
    return files;
  }
  int Beeps() {
    int tones = 0;
    for (const auto& event : Console().Events()) {
      if (event.Kind == platform::HeadlessConsole::EventKind::Tone && event.Value != 0) ++tones;
    }
    return tones / 2;
  }
  bool ShowedError() const {
    for (const Shot& shot : shots_) {
      if (shot.ShowsErrorBox(FailureMessage)) return true;
    }
    return false;
  }

  TempDrives drives_;
  std::vector<Shot> shots_;
};

TEST_F(AutoexecTest, BothQuestionsAsTheUserSeesThem) {
  Files before = {{"AUTOEXEC.BAT", "ECHO OFF\r\n"}};
  Begin(before);
  Press("yn");
  Press("\r ");
  AskAutoexec(Screen());
  ASSERT_GE(shots_.size(), 2u);
  const std::vector<std::string> first = {
      "Do you want INSTALL to automatically add Corvane Screen to your",
      "AUTOEXEC.BAT file? This will allow Corvane Screen to automatically",
      "load when you first turn your computer on.", "", Question};
  const std::vector<std::string> second = {
      "When Placing Corvane Screen within the AUTOEXEC.BAT file",
      "several things need to be considered.",
      "",
      "1.  Corvane Screen must be loaded after the PATH statement.",
      "2.  Corvane Screen must be loaded after the Mouse statement.",
      "3.  Corvane Screen must be loaded after any Network statements.",
      "4.  Corvane Screen must be loaded after any other TSRs, Otherwise",
      "    it can not be unloaded.",
      "5.  Corvane Screen must be loaded before any Menuing Program,",
      "    such as Orbelix.",
      "",
      "Enter 'Y' if you want INSTALL to place CORVANE at the end of the ",
      "AUTOEXEC.BAT file or 'N' to allow you to determine the",
      "appropriate location for it.",
      "",
      Question};
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(shots_[0].Rows[i], Padded(i < first.size() ? first[i] : "", 73)) << "row " << i + 1;
    EXPECT_EQ(shots_[1].Rows[i], Padded(second[i], 73)) << "row " << i + 1;
  }
  EXPECT_EQ(shots_[0].CursorRow, 5);
  EXPECT_EQ(shots_[0].CursorColumn, 36);
  EXPECT_EQ(shots_[1].CursorRow, 16);
  // The line-by-line placement: its two hints, then the file's lines one by
  // one.
  ASSERT_EQ(shots_.size(), 4u);
  EXPECT_EQ(shots_[2].Rows[0],
            Padded("Hit ENTER to place Corvane Screen before the displayed line.", 73));
  EXPECT_EQ(shots_[2].Rows[1], Padded("Hit any other key to display the next line.", 73));
  EXPECT_EQ(shots_[2].Rows[2], Repeat(" ", 73));
  EXPECT_EQ(shots_[2].Rows[3], Padded("ECHO OFF", 73));
  EXPECT_EQ(shots_[2].CursorRow, 5);
  EXPECT_TRUE(ShowsSuccess(shots_[3]));
  // The step switches no colours: everything stands in HighlightAttr.
  for (int row = WorkAreaTop; row <= WorkAreaBottom; ++row) {
    EXPECT_EQ(ScreenRowAttrs(Screen(), row, WorkAreaLeft, WorkAreaRight), Attrs(HighlightAttr, 73));
  }
  EXPECT_EQ(FilesOnC(), (Files{{"AUTOEXEC.BAT", StartLinesText + "ECHO OFF\r\n"}}));
  EXPECT_EQ(Console().StarvedReads(), 0);
}

TEST_F(AutoexecTest, AskYesNoEchoesTheAnswerAndBeepsAtOtherKeys) {
  struct Case {
    std::string Keys;
    char Answer;
    std::string Echo;
    int Beeps;
  };
  const Case cases[] = {
      {"y", 'Y', "Y", 0},
      {"N", 'N', "N", 0},
      {"n", 'N', "N", 0},
      {"\x1b", 27, "\x1b", 0},
      {"q1\r Y", 'Y', "Y", 4},
      // An extended key is two key bytes, 0 and its scan code (72, 'H').
      {std::string(1, UpKey) + "n", 'N', "N", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "keys " << testing::PrintToString(c.Keys));
    Begin({});
    Press(c.Keys);
    EXPECT_EQ(AskYesNo(Screen(), "Ok? "), c.Answer);
    EXPECT_EQ(Installer.Aborted, c.Answer == 27);
    EXPECT_EQ(Beeps(), c.Beeps);
    EXPECT_EQ(ScreenRowText(Screen(), WorkAreaTop, WorkAreaLeft, WorkAreaRight),
              Padded("Ok? " + c.Echo, 73));
    EXPECT_EQ(Screen().CursorRow(), 2);
    EXPECT_EQ(Screen().CursorColumn(), 1);
    EXPECT_FALSE(Console().KeysLeft());
    EXPECT_EQ(Console().StarvedReads(), 0);
  }
}

// Each way of writing, byte for byte.
struct WriteCase {
  std::string Name;
  std::optional<std::string> Before;  // C:\AUTOEXEC.BAT, none: no file
  std::string Keys;                   // both answers, line keys, the closing key
  std::optional<std::string> After;   // none: no file
  bool Added = true;                  // the success screen was shown
  bool Aborted = false;
  std::string DestDir = "C:\\CORVANE\\";
};

// count lines "LINE n" ending in LF alone.
std::string LfLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "LINE " + std::to_string(i) + "\n";
  return text;
}

const std::vector<WriteCase>& WriteCases() {
  const std::string sl = StartLinesText;
  static const std::vector<WriteCase> cases = {
      // Automatic placement.
      {"before the only menu line", "ECHO OFF\r\nPATH C:\\DOS\r\nC:\\MOUSE\\MOUSE\r\nZV\r\n", "yy ",
       "ECHO OFF\r\nPATH C:\\DOS\r\nC:\\MOUSE\\MOUSE\r\n" + sl + "ZV\r\n"},
      {"before the last of several menu lines, zv inside a word counting",
       "zv\r\nECHO\r\nC:\\LAZVIEW\\GO\r\nZv MIXED\r\njXnT\r\nLAST\r\n", "yy ",
       "zv\r\nECHO\r\n" + sl + "C:\\LAZVIEW\\GO\r\nZv MIXED\r\njXnT\r\nLAST\r\n"},
      {"menu line 1: the start lines come first", "JXNT\r\nECHO OFF\r\n", "yy ",
       sl + "JXNT\r\nECHO OFF\r\n"},
      {"rewritten: a long line and a last line without break kept as they are",
       std::string(300, 'X') + "\r\nA\nB\r\nZV\r\nLAST", "yy ",
       std::string(300, 'X') + "\r\nA\nB\r\n" + sl + "ZV\r\nLAST"},
      {"rewritten: nothing after a Ctrl-Z",
       "ZV\r\nA\x1a"
       "JUNK\r\n",
       "yy ", sl + "ZV\r\nA"},
      {"rewritten: lines ending in LF alone", "ECHO OFF\nPATH C:\\DOS\nZV\nLAST\n", "yy ",
       "ECHO OFF\nPATH C:\\DOS\n" + sl + "ZV\nLAST\n"},
      {"rewritten: lines ending in CR alone", "ECHO OFF\rZV\rLAST\r", "yy ",
       "ECHO OFF\r" + sl + "ZV\rLAST\r"},
      {"rewritten: mixed line ends", "A\r\nB\nC\rZV\r\nD", "yy ", "A\r\nB\nC\r" + sl + "ZV\r\nD"},
      {"rewritten: a menu word far into a 400-character line",
       "ECHO\n" + std::string(390, 'x') + "ZV" + std::string(8, 'y') + "\nEND\n", "yy ",
       "ECHO\n" + sl + std::string(390, 'x') + "ZV" + std::string(8, 'y') + "\nEND\n"},
      {"no menu line: appended with an empty line", "ECHO OFF\r\nPATH C:\\DOS\r\n", "yy ",
       "ECHO OFF\r\nPATH C:\\DOS\r\n" + sl + "\r\n"},
      {"appended over a Ctrl-Z and what follows it",
       "ECHO OFF\r\n\x1a"
       "garbage",
       "yy ", "ECHO OFF\r\n" + sl + "\r\n"},
      {"appended after a last line without break", "ECHO OFF\r\nPATH C:\\DOS", "yy ",
       "ECHO OFF\r\nPATH C:\\DOS\r\n" + sl + "\r\n"},
      {"appended after a last line ended by LF alone", "ECHO OFF\n", "yy ",
       "ECHO OFF\n" + sl + "\r\n"},
      {"appended after a last line ended by CR alone", "ECHO OFF\r", "yy ",
       "ECHO OFF\r" + sl + "\r\n"},
      {"appended to a file of LF lines longer than 255 characters in all", LfLines(40), "yy ",
       LfLines(40) + sl + "\r\n"},
      {"appended after a 400-character line", std::string(400, 'x') + "\n", "yy ",
       std::string(400, 'x') + "\n" + sl + "\r\n"},
      {"appended to lines ending in CR alone", "A\rB\rC", "yy ", "A\rB\rC\r\n" + sl + "\r\n"},
      {"appended to mixed line ends", "A\r\nB\nC\r", "yy ", "A\r\nB\nC\r" + sl + "\r\n"},
      {"appended over a Ctrl-Z that follows a line without break", "ECHO OFF\x1a", "yy ",
       "ECHO OFF\r\n" + sl + "\r\n"},
      {"appended over a Ctrl-Z that is the first of the last 128 bytes",
       std::string(71, 'A') + "\x1a" + std::string(127, 'B'), "yy ",
       std::string(71, 'A') + "\r\n" + sl + "\r\n"},
      {"appended to an empty file", "", "yy ", sl + "\r\n"},
      {"a root destination keeps its backslash", "ECHO\r\n", "yy ",
       "ECHO\r\nREM The following two lines load Corvane Screen into memory.\r\n"
       "PATH %PATH%;D:\\\r\nCORVANE\r\n\r\n",
       true, false, "D:\\"},
      // No AUTOEXEC.BAT: the four-line file, whatever the second answer.
      {"new file after Y", std::nullopt, "yy ", NewFileText},
      {"new file after N", std::nullopt, "yn ", NewFileText},
      // Line by line.
      {"ENTER at the third line; the rest copied without keys", "L1\r\nL2\r\nL3\r\nL4\r\n",
       "ynab\r ", "L1\r\nL2\r\n" + sl + "L3\r\nL4\r\n"},
      {"ENTER at the first line", "L1\r\nL2\r\n", "yn\r ", sl + "L1\r\nL2\r\n"},
      {"lines ending in LF alone", "L1\nL2\nL3\n", "yna\r ", "L1\n" + sl + "L2\nL3\n"},
      {"lines ending in CR alone", "L1\rL2\rL3", "yna\r ", "L1\r" + sl + "L2\rL3"},
      {"a 400-character line is one line", std::string(400, 'x') + "\nL2\n", "yna\r ",
       std::string(400, 'x') + "\n" + sl + "L2\n"},
      {"an extended key advances two lines", "L1\r\nL2\r\nL3\r\nL4\r\n",
       std::string("yn") + UpKey + "\r ", "L1\r\nL2\r\n" + sl + "L3\r\nL4\r\n"},
      {"ESC advances one line", "L1\r\nL2\r\nL3\r\n", "yn\x1b\r ", "L1\r\n" + sl + "L2\r\nL3\r\n"},
      {"the end reached without ENTER: added at the end", "L1\r\nL2", "ynab ", "L1\r\nL2\r\n" + sl},
      {"the end reached without ENTER, after a LF", "L1\nL2\n", "ynab ", "L1\nL2\n" + sl},
      {"an empty file: added", "", "yn ", sl},
      // Nothing written.
      {"N to the first question", "ECHO OFF\r\n", "n", "ECHO OFF\r\n", false},
      {"N to the first question, no file", std::nullopt, "n", std::nullopt, false},
      {"ESC to the first question", "ECHO OFF\r\n", "\x1b", "ECHO OFF\r\n", false, true},
      {"ESC to the second question", "ECHO OFF\r\n", "y\x1b", "ECHO OFF\r\n", false, true},
      {"ESC to the second question, no file", std::nullopt, "y\x1b", std::nullopt, false, true},
  };
  return cases;
}

TEST_F(AutoexecTest, EachWayOfWritingByteForByte) {
  for (const WriteCase& c : WriteCases()) {
    SCOPED_TRACE(c.Name);
    Begin(c.Before ? Files{{"AUTOEXEC.BAT", *c.Before}} : Files{}, c.DestDir);
    Press(c.Keys);
    AskAutoexec(Screen());
    const Files after = c.After ? Files{{"AUTOEXEC.BAT", *c.After}} : Files{};
    EXPECT_EQ(FilesOnC(), after);
    EXPECT_EQ(!shots_.empty() && ShowsSuccess(shots_.back()), c.Added);
    EXPECT_EQ(Installer.Aborted, c.Aborted);
    EXPECT_FALSE(Installer.Failed);
    EXPECT_FALSE(ShowedError());
    EXPECT_FALSE(Console().KeysLeft());
    EXPECT_EQ(Console().StarvedReads(), 0);
  }
}

TEST_F(AutoexecTest, DestDirLosesItsTrailingBackslashOnlyWhenTheFileExists) {
  Begin({{"AUTOEXEC.BAT", "ECHO\r\n"}});
  Press("yy ");
  AskAutoexec(Screen());
  EXPECT_EQ(Installer.DestDir, "C:\\CORVANE");
  Begin({});
  Press("yy ");
  AskAutoexec(Screen());
  EXPECT_EQ(Installer.DestDir, "C:\\CORVANE\\");
}

TEST_F(AutoexecTest, LinesScrollPastOnceTheStartLinesArePlaced) {
  std::string before;
  for (int i = 1; i <= 30; ++i) before += "LINE " + std::to_string(i) + "\r\n";
  Begin({{"AUTOEXEC.BAT", before}});
  Press("yn\r ");
  AskAutoexec(Screen());
  ASSERT_EQ(shots_.size(), 4u) << "one key for the first line, then none until the end";
  EXPECT_EQ(shots_[2].Rows[3], Padded("LINE 1", 73));
  EXPECT_EQ(FilesOnC(), (Files{{"AUTOEXEC.BAT", StartLinesText + before}}));
}

TEST_F(AutoexecTest, FileExistsForFilesOnlyWithThePathCutTo79) {
  const std::string dirs =
      "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\";
  fs::create_directories(C() /
                         "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH");
  testsupport::WriteHostFile(
      (C() / "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/F.TX")
          .string(),
      "x");
  testsupport::WriteHostFile((C() / "PLAIN.TXT").string(), "x");
  testsupport::WriteHostFile((C() / "LOCKED.TXT").string(), "x");
  fs::permissions(C() / "LOCKED.TXT", fs::perms::owner_read);
  fs::create_directory(C() / "SUBDIR");
  struct Case {
    std::string Path;
    bool Exists;
  };
  const Case cases[] = {
      {"C:\\PLAIN.TXT", true},  {"c:\\plain.txt", true},
      {"C:\\LOCKED.TXT", true},  // read-only counts
      {"C:\\SUBDIR", false},    {"C:\\MISSING.TXT", false},
      {"Q:\\PLAIN.TXT", false}, {dirs + "F.TX", true},
      {dirs + "F.TXT", true},  // cut to 79 characters: F.TX
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.Path), c.Exists) << c.Path;
  }
  EXPECT_EQ(platform::IoResult(), platform::DosOk) << "no result code left pending";
}

// --- The file as the host keeps it ------------------------------------------------------

// The three ways of changing an existing file, with the content each gives
// to "ECHO OFF\r\nZV\r\n" or "ECHO OFF\r\n".
struct ExistingWay {
  std::string Name;
  std::string Before;
  std::string Keys;
  std::string After;
};

std::vector<ExistingWay> ExistingWays() {
  const std::string sl = StartLinesText;
  return {
      {"appended", "ECHO OFF\r\n", "yy ", "ECHO OFF\r\n" + sl + "\r\n"},
      {"before the menu line", "ECHO OFF\r\nZV\r\n", "yy ", "ECHO OFF\r\n" + sl + "ZV\r\n"},
      {"line by line", "ECHO OFF\r\nZV\r\n", "yna\r ", "ECHO OFF\r\n" + sl + "ZV\r\n"},
  };
}

// The host names on drive C:, as the host spells them.
std::vector<std::string> HostNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(AutoexecTest, TheFileKeepsItsHostNameModeAndLink) {
  for (const ExistingWay& way : ExistingWays()) {
    SCOPED_TRACE(way.Name);
    // Spelled in mixed case on the host, with its own permission bits.
    Begin({{"AutoExec.Bat", way.Before}});
    fs::permissions(C() / "AutoExec.Bat", fs::perms(0640));
    Press(way.Keys);
    AskAutoexec(Screen());
    EXPECT_FALSE(ShowedError());
    EXPECT_EQ(HostNames(C()), std::vector<std::string>{"AutoExec.Bat"});
    EXPECT_EQ(testsupport::ReadHostFile((C() / "AutoExec.Bat").string()), way.After);
    EXPECT_EQ(fs::status(C() / "AutoExec.Bat").permissions(), fs::perms(0640));

    // A link to a file elsewhere on the drive stays a link; its target changes.
    Begin({});
    fs::create_directory(C() / "BOOT");
    testsupport::WriteHostFile((C() / "BOOT/REAL.BAT").string(), way.Before);
    fs::create_symlink("BOOT/REAL.BAT", C() / "AUTOEXEC.BAT");
    fs::permissions(C() / "BOOT/REAL.BAT", fs::perms(0750));
    Press(way.Keys);
    AskAutoexec(Screen());
    EXPECT_FALSE(ShowedError());
    ASSERT_TRUE(fs::is_symlink(C() / "AUTOEXEC.BAT"));
    EXPECT_EQ(fs::read_symlink(C() / "AUTOEXEC.BAT"), "BOOT/REAL.BAT");
    EXPECT_EQ(testsupport::ReadHostFile((C() / "BOOT/REAL.BAT").string()), way.After);
    EXPECT_EQ(fs::status(C() / "BOOT/REAL.BAT").permissions(), fs::perms(0750));
    EXPECT_EQ(HostNames(C() / "BOOT"), std::vector<std::string>{"REAL.BAT"});
  }
  // A new file stands in upper case, as DOS writes it.
  Begin({});
  Press("yy ");
  AskAutoexec(Screen());
  EXPECT_EQ(HostNames(C()), std::vector<std::string>{"AUTOEXEC.BAT"});
}

TEST_F(AutoexecTest, AUserFileNamedCorvtempIsNeverTouched) {
  for (const ExistingWay& way : ExistingWays()) {
    SCOPED_TRACE(way.Name);
    Begin({{"AUTOEXEC.BAT", way.Before}, {"corvtemp.bat", "THE USER'S OWN\r\n"}});
    Press(way.Keys);
    AskAutoexec(Screen());
    EXPECT_FALSE(ShowedError());
    EXPECT_EQ(HostNames(C()), (std::vector<std::string>{"AUTOEXEC.BAT", "corvtemp.bat"}));
    EXPECT_EQ(testsupport::ReadHostFile((C() / "AUTOEXEC.BAT").string()), way.After);
    EXPECT_EQ(testsupport::ReadHostFile((C() / "corvtemp.bat").string()), "THE USER'S OWN\r\n");
  }
}

TEST_F(AutoexecTest, WhatAKilledRunLeftIsClearedByTheNextRun) {
  // The next run clears it whatever the user answers, also N to the first
  // question.
  for (const char* keys : {"n", "yy "}) {
    SCOPED_TRACE(keys);
    Begin({{"AUTOEXEC.BAT", "ECHO OFF\r\n"}, {".AUTOEXEC.BAT.corvane-new", "HALF WRI"}});
    Press(keys);
    AskAutoexec(Screen());
    EXPECT_EQ(HostNames(C()), std::vector<std::string>{"AUTOEXEC.BAT"});
  }
}

TEST_F(AutoexecTest, AFileChangedByAnotherProgramMeanwhileIsNotOverwritten) {
  Begin({{"AUTOEXEC.BAT", "L1\r\nL2\r\n"}});
  Press("yna");
  // While the user steps through the lines, another program writes the file.
  bool changed = false;
  Console().SetWaitHook([&] {
    if (!changed &&
        ScreenRowText(Screen(), WorkAreaTop + 4, WorkAreaLeft, WorkAreaRight).rfind("L2", 0) == 0) {
      testsupport::WriteHostFile((C() / "AUTOEXEC.BAT").string(), "OTHER\r\n");
      changed = true;
      Console().Script("\r\x1b");
    }
  });
  AskAutoexec(Screen());
  EXPECT_TRUE(changed);
  EXPECT_EQ(FilesOnC(), (Files{{"AUTOEXEC.BAT", "OTHER\r\n"}}));
}

// --- A failing file operation never loses or half-writes the user's file ------------

struct FaultCase {
  std::string Name;
  Files Before;
  std::string Keys;
  std::string After;  // C:\AUTOEXEC.BAT once written in full
};

TEST_F(AutoexecTest, EveryFailingFileOperationLeavesTheOldFileOrTheWholeNewOne) {
  const std::string sl = StartLinesText;
  const FaultCase ways[] = {
      {"new file", {}, "yy ", NewFileText},
      {"appended",
       {{"AUTOEXEC.BAT", "ECHO OFF\r\nPATH C:\\DOS"}},
       "yy ",
       "ECHO OFF\r\nPATH C:\\DOS\r\n" + sl + "\r\n"},
      {"appended over a Ctrl-Z",
       {{"AUTOEXEC.BAT",
         "ECHO OFF\r\n\x1a"
         "TAIL"}},
       "yy ",
       "ECHO OFF\r\n" + sl + "\r\n"},
      {"rewritten before the menu line",
       {{"AUTOEXEC.BAT", "ECHO OFF\r\nZV\r\nEND\r\n"}},
       "yy ",
       "ECHO OFF\r\n" + sl + "ZV\r\nEND\r\n"},
      {"rewritten line by line",
       {{"AUTOEXEC.BAT", "L1\r\nL2\r\nL3\r\n"}},
       "yna\r ",
       "L1\r\n" + sl + "L2\r\nL3\r\n"},
      {"rewritten line by line to the end",
       {{"AUTOEXEC.BAT", "L1\r\nL2\r\n"}},
       "ynab ",
       "L1\r\nL2\r\n" + sl},
  };
  const DosOp ops[] = {DosOp::GetAttr, DosOp::Open,  DosOp::Create, DosOp::Read,   DosOp::Write,
                       DosOp::Seek,    DosOp::Close, DosOp::Erase,  DosOp::Rename, DosOp::Replace};
  for (const FaultCase& way : ways) {
    int struck = 0;
    for (DosOp op : ops) {
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(testing::Message() << way.Name << ", operation " << int(op) << " #" << nth);
        ASSERT_LT(nth, 100);
        Begin(way.Before);
        Press(way.Keys);
        platform::InjectFault(op, nth, platform::DosGeneralFailure);
        AskAutoexec(Screen());
        const bool failed = platform::PendingFaultCount() == 0;
        platform::ClearFaults();
        EXPECT_EQ(ShowedError(), failed);
        EXPECT_FALSE(Installer.Failed);
        EXPECT_FALSE(Installer.Aborted);
        if (!failed) {
          // The operation happens fewer than nth times: written in full.
          EXPECT_EQ(FilesOnC(), (Files{{"AUTOEXEC.BAT", way.After}}));
          EXPECT_TRUE(ShowsSuccess(shots_.back()));
          break;
        }
        ++struck;
        EXPECT_EQ(FilesOnC(), way.Before);
        EXPECT_FALSE(ShowsSuccess(shots_.back()));
        EXPECT_EQ(platform::IoResult(), platform::DosOk) << "no result code left pending";
      }
    }
    EXPECT_GE(struck, 2) << way.Name;
  }
}

TEST_F(AutoexecTest, FilesThatCannotBeChangedAreLeftAsTheyAre) {
  struct Case {
    std::string Name;
    Files Before;
    std::string Keys;
    bool ReadOnly = false;  // C:\AUTOEXEC.BAT has the read-only attribute
  };
  const Case cases[] = {
      {"read-only, appended", {{"AUTOEXEC.BAT", "ECHO OFF\r\n"}}, "yy\x1b", true},
      {"read-only, rewritten", {{"AUTOEXEC.BAT", "ZV\r\n"}}, "yy\x1b", true},
      {"read-only, line by line", {{"AUTOEXEC.BAT", "L1\r\n"}}, "yn\r\x1b", true},
      {"a directory of that name", {{"AUTOEXEC.BAT", "<dir>"}}, "yy\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Files files = c.Before;
    if (files["AUTOEXEC.BAT"] == "<dir>") files.erase("AUTOEXEC.BAT");
    Begin(files);
    if (c.Before.at("AUTOEXEC.BAT") == "<dir>") fs::create_directory(C() / "AUTOEXEC.BAT");
    if (c.ReadOnly) fs::permissions(C() / "AUTOEXEC.BAT", fs::perms::owner_read);
    Press(c.Keys);
    AskAutoexec(Screen());
    EXPECT_TRUE(ShowedError());
    EXPECT_EQ(FilesOnC(), c.Before);
    if (c.ReadOnly) {
      const fs::perms perms = fs::status(C() / "AUTOEXEC.BAT").permissions();
      EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::none) << "still read-only";
    }
    EXPECT_FALSE(Installer.Failed);
    EXPECT_FALSE(Console().KeysLeft());
    EXPECT_EQ(Console().StarvedReads(), 0);
  }
}

}  // namespace
}  // namespace installer
