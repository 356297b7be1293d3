#include "prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver.h"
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

// Keys that replace a field's text of the given length with entry and press
// Enter.
std::string Replace(size_t length, const std::string& entry) {
  // The length must match the text in the field, as the backspaces delete it one character at a
  // time. Replace(10, "D:") gives 13 keys: 10 backspaces, 2 characters and Enter.
  return std::string(length, '\b') + entry + "\r";
}

const std::vector<std::string> SourceText = {
    "SOURCE:", "", "Please enter the drive and directory you are installing Corvane Screen",
    "From. To accept the default drive and directory simply press ENTER.", ""};

const std::vector<std::string> DestinationText = {
    "DESTINATION:",
    "",
    "Please enter the drive and directory where you would like Corvane Screen",
    "to be located. If you specify a directory that does not already exist,",
    "INSTALL will create it for you. To accept the default drive and",
    "directory simply press ENTER.",
    ""};

// The installer started as A:\INSTALL.EXE with drives A:, C: and D:, its
// title screen drawn, every wait recorded.
class PromptsTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Start();
  }
  void Start(uint8_t videoMode = platform::ColorTextMode) {
    UseDisplay(videoMode);
    shots_.clear();
    creatingShots_.clear();
    drives_ = std::make_unique<TempDrives>();
    drives_->Start("ACD", "A:\\INSTALL.EXE");
    InitInstaller(Screen());
    Console().SetWaitHook([this] { shots_.push_back(TakeShot(Screen())); });
    Console().SetDelayHook([this](unsigned ms) {
      if (ms == 500) creatingShots_.push_back(TakeShot(Screen()));
    });
  }
  bool Beeped() {
    for (const auto& event : Console().Events()) {
      if (event.Kind == platform::HeadlessConsole::EventKind::Tone) return true;
    }
    return false;
  }
  // After keys that end in ESC (closing the error box) and Enter: the box
  // with the message, then the prompt drawn afresh under its heading with
  // offered in the field on fieldRow.
  void ExpectRefused(const std::string& keys, const std::string& message,
                     const std::string& heading, size_t fieldRow, const std::string& offered) {
    const size_t boxShot = keys.size() - 2;
    ASSERT_EQ(shots_.size(), keys.size());
    EXPECT_TRUE(shots_[boxShot].ShowsErrorBox(message));
    EXPECT_EQ(shots_[boxShot + 1].Rows[0], Padded(heading, 73));
    EXPECT_EQ(shots_[boxShot + 1].Rows[fieldRow], Padded(offered, 73));
  }
  void ExpectNoKeysLeft() {
    EXPECT_EQ(Console().StarvedReads(), 0);
    EXPECT_FALSE(Console().KeysLeft());
  }

  // Replaced on each Start, so directories made by one case cannot satisfy the checks of the next.
  std::unique_ptr<TempDrives> drives_;
  std::vector<Shot> shots_;
  std::vector<Shot> creatingShots_;
};

TEST_F(PromptsTest, SourcePromptScreenInColourAndMonochrome) {
  for (uint8_t mode : {platform::ColorTextMode, platform::MonochromeTextMode}) {
    SCOPED_TRACE(testing::Message() << "video mode " << int(mode));
    Start(mode);
    Console().Script("\r");
    AskSource(Screen());
    ASSERT_EQ(shots_.size(), 1u);
    const Shot& shot = shots_[0];
    const bool colour = mode == platform::ColorTextMode;
    for (size_t i = 0; i < SourceText.size(); ++i) {
      EXPECT_EQ(shot.Rows[i], Padded(SourceText[i], 73)) << "row " << i + 1;
      EXPECT_EQ(shot.Attrs[i], colour ? Attrs(PanelAttr, SourceText[i].size()) +
                                            Attrs(HighlightAttr, 73 - SourceText[i].size())
                                      : Attrs(0x07, 73));
    }
    EXPECT_EQ(shot.Rows[5], Padded("A:\\", 73));
    EXPECT_EQ(shot.Attrs[5], Attrs(FieldAttr, 72) + Attrs(colour ? HighlightAttr : 0x07, 1));
    EXPECT_EQ(shot.CursorRow, 6);
    EXPECT_EQ(shot.CursorColumn, 4);
    EXPECT_EQ(Screen().TextAttr(), colour ? HighlightAttr : 0x07);
  }
}

TEST_F(PromptsTest, SourceEntriesAcceptedAndRefused) {
  struct Case {
    std::string Offered;
    std::string Entry;  // replaces the offered text; nullopt-like "=" keeps it
    std::string Expected;
    bool Refused = false;
  };
  const Case cases[] = {
      {"A:\\", "=", "A:\\"},
      {"C:\\TMP", "=", "C:\\TMP\\"},
      {"C:\\TMP", "a", "A:\\"},
      {"C:\\TMP", "A:", "A:\\"},
      {"C:\\TMP", "A:\\DISK1", "A:\\DISK1\\"},
      {"C:\\TMP", "AB", "AB\\"},
      {"C:\\TMP", "z:\\", "Z:\\"},
      {"C:\\TMP", "", "C:\\TMP\\", true},
      {"C:\\TMP", "1", "C:\\TMP\\", true},
      {"C:\\TMP", "\\", "C:\\TMP\\", true},
      {"C:\\TMP", ".", "C:\\TMP\\", true},
      {"C:\\TMP", " A:", "C:\\TMP\\", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offered " + c.Offered + ", entry " + c.Entry);
    Start();
    Installer.SourceDir = c.Offered;
    std::string keys = c.Entry == "=" ? "\r" : Replace(c.Offered.size(), c.Entry);
    // A refusal: ESC closes the error box, Enter accepts the offer made again.
    if (c.Refused) keys += "\x1b\r";
    Console().Script(keys);
    AskSource(Screen());

    EXPECT_EQ(Installer.SourceDir, c.Expected);
    EXPECT_FALSE(Installer.Aborted);
    EXPECT_EQ(Beeped(), c.Refused);
    if (c.Refused) {
      // The prompt again, drawn afresh, with the last accepted setting.
      ExpectRefused(keys, "You must enter a Source directory!", "SOURCE:", 5, c.Offered);
      EXPECT_EQ(shots_.back().Rows[9], Repeat(" ", 73));
    }
    ExpectNoKeysLeft();
  }
}

TEST_F(PromptsTest, EscInTheSourcePromptKeepsTheSetting) {
  Console().Script("\b\bXY\x1b");
  AskSource(Screen());
  EXPECT_TRUE(Installer.Aborted);
  EXPECT_EQ(Installer.SourceDir, "A:\\");
  ExpectNoKeysLeft();
}

TEST_F(PromptsTest, DestinationPromptScreen) {
  Console().Script("\r");
  AskDestination(Screen());
  ASSERT_EQ(shots_.size(), 1u);
  for (size_t i = 0; i < DestinationText.size(); ++i) {
    EXPECT_EQ(shots_[0].Rows[i], Padded(DestinationText[i], 73)) << "row " << i + 1;
    EXPECT_EQ(shots_[0].Attrs[i].substr(0, DestinationText[i].size()),
              Attrs(PanelAttr, DestinationText[i].size()));
  }
  EXPECT_EQ(shots_[0].Rows[7], Padded("C:\\CORVANE", 73));
  EXPECT_EQ(shots_[0].Attrs[7], Attrs(FieldAttr, 72) + Attrs(HighlightAttr, 1));
  EXPECT_EQ(shots_[0].CursorRow, 8);
  EXPECT_EQ(shots_[0].CursorColumn, 11);
  // "Creating Directory..." stands alone in the work area for 500 ms.
  ASSERT_EQ(creatingShots_.size(), 1u);
  EXPECT_EQ(creatingShots_[0].Rows[0], Padded("Creating Directory...", 73));
  EXPECT_EQ(creatingShots_[0].Rows[7], Repeat(" ", 73));
  EXPECT_EQ(Screen().TextAttr(), HighlightAttr);
}

TEST_F(PromptsTest, DestinationEntriesAcceptedAndRefused) {
  struct Case {
    std::string Entry;     // replaces C:\CORVANE
    std::string Expected;  // DestDir afterwards
    std::string Current;   // the current directory afterwards
    bool Refused = false;
  };
  const Case cases[] = {
      {"C:\\CORVANE", "C:\\CORVANE\\", "C:\\CORVANE"},
      // A lone drive is its root too, not the drive's current directory.
      {"D:", "D:\\", "D:\\"},
      {"D:\\", "D:\\", "D:\\"},
      {"D:\\NEW\\", "D:\\NEW\\", "D:\\NEW"},
      {"D:\\GAMES\\CORVANE", "D:\\GAMES\\CORVANE\\", "D:\\GAMES\\CORVANE"},
      {"d:\\games", "D:\\GAMES\\", "D:\\GAMES"},
      // Several levels, none of them there, or only the first.
      {"D:\\TOOLS\\UTIL\\CORVANE", "D:\\TOOLS\\UTIL\\CORVANE\\", "D:\\TOOLS\\UTIL\\CORVANE"},
      {"D:\\GAMES\\UTIL\\CORVANE\\", "D:\\GAMES\\UTIL\\CORVANE\\", "D:\\GAMES\\UTIL\\CORVANE"},
      {"D:TOOLS\\CORVANE", "D:\\TOOLS\\CORVANE\\", "D:\\TOOLS\\CORVANE"},
      // A level stepped out of with ".." is not made.
      {"D:\\SKIPPED\\..\\KIT\\NEW", "D:\\SKIPPED\\..\\KIT\\NEW\\", "D:\\KIT\\NEW"},
      // No '\' after the colon: made and entered at the drive's root.
      {"D:CORVANE", "D:\\CORVANE\\", "D:\\CORVANE"},
      {"D", "C:\\CORVANE\\", "C:\\CORVANE", true},
      {"CORVANE", "C:\\CORVANE\\", "C:\\CORVANE", true},
      {"1:\\X", "C:\\CORVANE\\", "C:\\CORVANE", true},
      {"", "C:\\CORVANE\\", "C:\\CORVANE", true},
      {"\\CORVANE", "C:\\CORVANE\\", "C:\\CORVANE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("entry " + c.Entry);
    Start();
    fs::create_directories(drives_->HostDir('D') / "GAMES");
    fs::create_directories(drives_->HostDir('D') / "OTHER");
    platform::ChangeDirectory("D:\\OTHER");  // D:'s current directory is not its root
    platform::ChangeDirectory("A:\\");
    ASSERT_EQ(platform::IoResult(), 0);
    std::string keys = Replace(10, c.Entry);
    if (c.Refused) keys += "\x1b\r";
    Console().Script(keys);
    AskDestination(Screen());

    EXPECT_EQ(Installer.DestDir, c.Expected);
    EXPECT_EQ(platform::ProgramDos().CurrentDirectory(), c.Current);
    EXPECT_FALSE(Installer.Aborted);
    EXPECT_EQ(Beeped(), c.Refused);
    const auto host = platform::ProgramDos().HostPathOf(c.Current);
    ASSERT_TRUE(host.has_value());
    EXPECT_TRUE(fs::is_directory(*host));
    EXPECT_FALSE(fs::exists(drives_->HostDir('D') / "OTHER" / "CORVANE"));
    EXPECT_FALSE(fs::exists(drives_->HostDir('D') / "OTHER" / "TOOLS"));
    EXPECT_FALSE(fs::exists(drives_->HostDir('D') / "SKIPPED"));
    if (c.Refused) {
      ExpectRefused(keys, "You must enter a Destination directory!", "DESTINATION:", 7,
                    "C:\\CORVANE");
      EXPECT_EQ(creatingShots_.size(), 1u) << "no creating before the entry is valid";
    }
    ExpectNoKeysLeft();
  }
}

TEST_F(PromptsTest, ExistingDestinationIsAcceptedWithoutABox) {
  fs::create_directories(drives_->HostDir('C') / "CORVANE");
  fs::create_directories(drives_->HostDir('C') / "CORVANE" / "KEEP");
  Console().Script("\r");
  AskDestination(Screen());
  ASSERT_EQ(Console().Events().size(), 1u);
  EXPECT_EQ(Console().Events()[0].Value, 500u);
  ASSERT_EQ(creatingShots_.size(), 1u);
  EXPECT_EQ(creatingShots_[0].Rows[0], Padded("Creating Directory...", 73));
  EXPECT_EQ(Installer.DestDir, "C:\\CORVANE\\");
  EXPECT_EQ(platform::ProgramDos().CurrentDirectory(), "C:\\CORVANE");
  EXPECT_TRUE(fs::is_directory(drives_->HostDir('C') / "CORVANE" / "KEEP"));
}

TEST_F(PromptsTest, DestinationOnAMissingDriveShowsBothBoxesAndKeepsTheEntry) {
  struct Case {
    const char* What;
    std::string Entry;
    std::string Current;  // selecting a drive that exists comes first
  };
  for (const Case& c : {Case{"a letter no drive has", "Q:\\CORVANE", "A:\\"},
                        Case{"a drive whose disk is missing", "E:\\CORVANE", "E:\\"}}) {
    SCOPED_TRACE(c.What);
    Start();
    // E: is mapped, but its directory is gone: the drive is not ready.
    TempDrives other;
    other.Start("ACDE", "A:\\INSTALL.EXE");
    fs::remove_all(other.HostDir('E'));
    const std::string keys = Replace(10, c.Entry) + "\x1b\x1b" + "\x1b";
    Console().Script(keys);
    AskDestination(Screen());

    ASSERT_EQ(shots_.size(), keys.size());
    const size_t first = keys.size() - 3;
    EXPECT_TRUE(shots_[first].ShowsErrorBox("Cannot create directory."));
    EXPECT_TRUE(shots_[first + 1].ShowsErrorBox("Cannot access directory."));
    EXPECT_TRUE(IsBeepAt(Console().Events(), 1));
    EXPECT_TRUE(IsBeepAt(Console().Events(), 8));
    // The prompt again with the entry as typed.
    EXPECT_EQ(shots_[first + 2].Rows[0], Padded("DESTINATION:", 73));
    EXPECT_EQ(shots_[first + 2].Rows[7], Padded(c.Entry, 73));
    EXPECT_TRUE(Installer.Aborted);
    EXPECT_EQ(Installer.DestDir, c.Entry + "\\");
    EXPECT_EQ(platform::ProgramDos().CurrentDirectory(), c.Current);
    ExpectNoKeysLeft();
  }
}

TEST_F(PromptsTest, ALevelOfANestedDestinationThatCannotBeMadeShowsBothBoxes) {
  // D:\GAMES\UTIL\CORVANE, nothing of it there: making the directory of each
  // level in turn fails, or a file stands where a level would be.
  struct Case {
    std::string What;
    int FailingMake;                // the MakeDirectory that fails (0: none)
    std::string FileAt;             // a file in the way, below D:
    std::vector<std::string> Made;  // what is there afterwards, below D:
  };
  const Case cases[] = {
      {"GAMES cannot be made", 1, "", {}},
      {"UTIL cannot be made", 2, "", {"GAMES"}},
      {"CORVANE cannot be made", 3, "", {"GAMES", "GAMES/UTIL"}},
      {"a file named GAMES", 0, "GAMES", {}},
      {"a file named UTIL", 0, "GAMES/UTIL", {"GAMES"}},
      {"a file named CORVANE", 0, "GAMES/UTIL/CORVANE", {"GAMES", "GAMES/UTIL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Start();
    const fs::path d = drives_->HostDir('D');
    if (!c.FileAt.empty()) {
      fs::create_directories((d / c.FileAt).parent_path());
      testsupport::WriteHostFile((d / c.FileAt).string(), "x");
    }
    if (c.FailingMake > 0)
      platform::InjectFault(platform::DosOp::MakeDir, c.FailingMake, platform::DosAccessDenied);
    const std::string entry = "D:\\GAMES\\UTIL\\CORVANE";
    const std::string keys = Replace(10, entry) + "\x1b\x1b" + "\x1b";
    Console().Script(keys);
    AskDestination(Screen());
    platform::ClearFaults();

    ASSERT_EQ(shots_.size(), keys.size());
    const size_t first = keys.size() - 3;
    EXPECT_TRUE(shots_[first].ShowsErrorBox("Cannot create directory."));
    EXPECT_TRUE(shots_[first + 1].ShowsErrorBox("Cannot access directory."));
    EXPECT_EQ(shots_[first + 2].Rows[7], Padded(entry, 73));
    EXPECT_EQ(platform::ProgramDos().CurrentDirectory(), "D:\\") << "the drive selected, as today";
    std::vector<std::string> made;
    for (const auto& item : fs::recursive_directory_iterator(d))
      if (item.is_directory()) made.push_back(fs::relative(item.path(), d).generic_string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, c.Made);
    ExpectNoKeysLeft();
  }
}

TEST_F(PromptsTest, DestinationMadeButNotEnterableShowsOneBox) {
  platform::InjectFault(platform::DosOp::ChangeDir, 1, platform::DosAccessDenied);
  Console().Script("\r\x1b\r");
  AskDestination(Screen());
  ASSERT_EQ(shots_.size(), 3u);
  EXPECT_TRUE(shots_[1].ShowsErrorBox("Cannot access directory."));
  EXPECT_EQ(shots_[2].Rows[7], Padded("C:\\CORVANE", 73));
  EXPECT_TRUE(IsBeepAt(Console().Events(), 1));
  EXPECT_EQ(creatingShots_.size(), 2u);  // the second try finds it and enters it
  EXPECT_EQ(Installer.DestDir, "C:\\CORVANE\\");
  EXPECT_EQ(platform::ProgramDos().CurrentDirectory(), "C:\\CORVANE");
  platform::ClearFaults();
  ExpectNoKeysLeft();
}

TEST_F(PromptsTest, EscInTheDestinationPromptCreatesNothing) {
  Console().Script(std::string(10, '\b') + "d:x\x1b");
  AskDestination(Screen());
  EXPECT_TRUE(Installer.Aborted);
  EXPECT_TRUE(creatingShots_.empty());
  EXPECT_FALSE(fs::exists(drives_->HostDir('D') / "X"));
  EXPECT_EQ(platform::ProgramDos().CurrentDirectory(), "A:\\");
  // The setting takes the form of an accepted one all the same.
  EXPECT_EQ(Installer.DestDir, "D:\\X\\");
  ExpectNoKeysLeft();
}

}  // namespace
}  // namespace installer
