// The drive table: mapping letters to host directories, the start-up drive
// and directory, the program's own drive, the root clamp and the refusal of
// symbolic links that lead out of a drive.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dos_facade.h"
#include "platform/dos_test_support.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

using DrivesTest = DosTest;

TEST_F(DrivesTest, DosAndHostPathsMapThroughTheDriveTable) {
  fs::create_directories(HostC("Sub/Deeper"));
  EXPECT_EQ(ProgramDos().DosPathOf(HostC("Sub/Deeper/file.txt")), "C:\\SUB\\DEEPER\\FILE.TXT");
  EXPECT_EQ(ProgramDos().DosPathOf(HostD()), "D:\\");
  EXPECT_EQ(ProgramDos().DosPathOf(Root.Path()), std::nullopt);
  EXPECT_EQ(ProgramDos().HostPathOf("c:\\sub\\deeper\\New.Txt"),
            HostC("Sub/Deeper/NEW.TXT"));  // a new name
  EXPECT_EQ(ProgramDos().HostPathOf("D:\\"), fs::canonical(HostD()).string());
  EXPECT_EQ(ProgramDos().HostPathOf("E:\\X"), std::nullopt);
  EXPECT_EQ(ProgramDos().HostPathOf("C:\\MISSING\\X"), std::nullopt);
}

TEST_F(DrivesTest, NestedDrivesNameAPathByTheDeepestRoot) {
  fs::create_directories(HostC("games/corvane"));
  Config.Drives.push_back({'G', HostC("games"), false});
  Restart();
  EXPECT_EQ(ProgramDos().DosPathOf(HostC("games/corvane")), "G:\\CORVANE");
  EXPECT_EQ(ProgramDos().DosPathOf(HostC("other")), "C:\\OTHER");
}

struct StartCase {
  const char* Label;
  const char* WorkingDir;   // below the test root
  const char* ProgramPath;  // below the test root, "" for none
  const char* Current;      // the current directory after start-up
  const char* Program;      // ProgramPath() after start-up
};

TEST_F(DrivesTest, StartUpChoosesTheDriveAndDirectoryThatHoldTheWorkingDirectory) {
  const StartCase cases[] = {
      {"working dir on C", "c/Work/Here", "c/Util/install", "C:\\WORK\\HERE", "C:\\UTIL\\INSTALL"},
      {"working dir on D", "d", "d/blanklist", "D:\\", "D:\\BLANKLIST"},
      {"working dir outside", "elsewhere", "", "C:\\", ""},
      // The program's directory lies on no drive: it becomes A:, the first
      // free letter.
      {"program outside", "elsewhere", "kit/INSTALL", "C:\\", "A:\\INSTALL"},
      {"working dir is the program's", "kit", "kit/install", "A:\\", "A:\\INSTALL"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.Label);
    Root.Make(c.WorkingDir);
    Config.WorkingHostDir = Root.Path() + "/" + c.WorkingDir;
    Config.ProgramHostPath = "";
    if (*c.ProgramPath != '\0') {
      Config.ProgramHostPath = Root.Path() + "/" + c.ProgramPath;
      WriteHostFile(Config.ProgramHostPath, "");
    }
    Restart();
    EXPECT_EQ(ProgramDos().CurrentDirectory(), c.Current);
    EXPECT_EQ(ProgramPath(), c.Program);
    EXPECT_EQ(ProgramDos().CurrentDirectory('D'), "D:\\");
  }
}

TEST_F(DrivesTest, TheProgramTakesTheFirstFreeLetter) {
  Config.Drives.push_back({'A', Root.Make("floppy"), false});
  Config.ProgramHostPath = Root.Path() + "/kit/poplist";
  WriteHostFile(Config.ProgramHostPath, "");
  Restart();
  EXPECT_EQ(ProgramPath(), "B:\\POPLIST");
  EXPECT_EQ(ProgramDos().HostPathOf("B:\\POPLIST"), fs::canonical(Config.ProgramHostPath).string());
}

TEST_F(DrivesTest, DriveReadinessAndMissingDrives) {
  Config.Drives.push_back({'A', Root.Path() + "/no-disk", false});
  Config.Drives.push_back({'E', Root.Path() + "/made/on/use", true});
  Restart();
  struct Case {
    const char* Path;
    uint16_t Code;
  } cases[] = {
      {"A:\\FILE", DosDriveNotReady},  // mapped, but its directory is not there
      {"Q:\\FILE", DosInvalidDrive},
      {"1:\\FILE", DosInvalidDrive},
      {"E:\\FILE", DosFileNotFound},  // E: is made on first use
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    DosFile file;
    Assign(file, c.Path);
    Reset(file, OpenMode::Read);
    EXPECT_EQ(IoResult(), c.Code);
  }
  EXPECT_TRUE(fs::is_directory(Root.Path() + "/made/on/use"));
  EXPECT_FALSE(HostExists(Root.Path() + "/no-disk"));
}

TEST_F(DrivesTest, DotsNeverClimbAboveTheRoot) {
  fs::create_directories(HostC("sub/deeper"));
  ChangeDirectory("C:\\SUB\\DEEPER");
  ASSERT_EQ(IoResult(), DosOk);
  struct Case {
    const char* Path;
    const char* Host;  // below C's directory
  } cases[] = {
      {"..\\..\\..\\..\\FILE", "FILE"}, {"\\..\\..\\FILE", "FILE"},
      {"C:..\\..\\..\\FILE", "FILE"},   {"..\\.\\FILE", "sub/FILE"},
      {".\\FILE", "sub/deeper/FILE"},   {"C:\\SUB\\..\\..\\SUB\\FILE", "sub/FILE"},
      {"C:/sub/../../../FILE", "FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ProgramDos().HostPathOf(c.Path), fs::canonical(HostC()).string() + "/" + c.Host);
  }
  ChangeDirectory("..\\..\\..");
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(ProgramDos().CurrentDirectory(), "C:\\");
}

// Run with directories opened beneath the root by the kernel, and one name
// at a time as on a kernel without openat2.
class SymlinkTest : public DosTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    Config.OpenBeneathByKernel = GetParam();
    Restart();
    WriteHostFile(Outside.Path() + "/secret.txt", "outside");
    WriteHostFile(HostC("inner/kept.txt"), "inside");
    fs::create_directory_symlink(Outside.Path(), HostC("out"));
    fs::create_symlink(Outside.Path() + "/secret.txt", HostC("secret.txt"));
    fs::create_symlink("../../../" + fs::path(Outside.Path()).filename().string(),
                       HostC("inner/up"));
    fs::create_symlink(Outside.Path() + "/planted.txt", HostC("dangling.txt"));
    fs::create_directory_symlink(HostC("inner"), HostC("alias"));
    fs::create_symlink("kept.txt", HostC("inner/link.txt"));
  }
  TempDir Outside;
};

TEST_P(SymlinkTest, LinksLeavingTheDriveAreNotFollowed) {
  struct Case {
    const char* Path;
    uint16_t ReadCode;    // Reset for reading
    uint16_t CreateCode;  // Rewrite
  } cases[] = {
      {"C:\\OUT\\SECRET.TXT", DosPathNotFound, DosPathNotFound},
      {"C:\\SECRET.TXT", DosAccessDenied, DosAccessDenied},
      {"C:\\INNER\\UP\\SECRET.TXT", DosPathNotFound, DosPathNotFound},
      {"C:\\DANGLING.TXT", DosAccessDenied, DosAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    DosFile file;
    Assign(file, c.Path);
    Reset(file, OpenMode::Read);
    EXPECT_EQ(IoResult(), c.ReadCode);
    EXPECT_EQ(CodeNumber(ProgramDos().Rewrite(file)), c.CreateCode);
    EXPECT_EQ(file.Handle, -1);
    EraseFile(c.Path);
    EXPECT_NE(IoResult(), DosOk);
  }
  ChangeDirectory("C:\\OUT");
  EXPECT_EQ(IoResult(), DosPathNotFound);
  EXPECT_EQ(ProgramDos().CurrentDirectory(), "C:\\");
  EXPECT_EQ(ReadHostFile(Outside.Path() + "/secret.txt"), "outside");
  EXPECT_FALSE(HostExists(Outside.Path() + "/planted.txt"));
}

TEST_P(SymlinkTest, LinksWithinTheDriveAreFollowed) {
  for (const char* path : {"C:\\ALIAS\\KEPT.TXT", "C:\\INNER\\LINK.TXT"}) {
    SCOPED_TRACE(path);
    DosText text;
    AssignText(text, path);
    ResetText(text);
    std::string line;
    ReadLine(text, line);
    CloseText(text);
    EXPECT_EQ(IoResult(), DosOk);
    EXPECT_EQ(line, "inside");
  }
}

INSTANTIATE_TEST_SUITE_P(BeneathTheRoot, SymlinkTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "ByTheKernel" : "NameByName";
                         });

TEST_F(DrivesTest, ExistingNamesAreFoundWhateverTheirCase) {
  WriteHostFile(HostC("MixedCase.Txt"), "1");
  WriteHostFile(HostC("SubDir/Inner.dat"), "2");
  WriteHostFile(HostC("twins/a.txt"), "lower");
  WriteHostFile(HostC("twins/A.TXT"), "upper");
  struct Case {
    const char* Path;
    const char* Contents;
  } cases[] = {
      {"C:\\MIXEDCASE.TXT", "1"},
      {"c:\\mixedcase.txt", "1"},
      {"C:\\mIxEdCaSe.tXt", "1"},
      {"C:\\SUBDIR\\INNER.DAT", "2"},
      {"c:\\subdir\\inner.DAT", "2"},
      // The exact name wins over one that differs in case.
      {"C:\\TWINS\\a.txt", "lower"},
      {"C:\\TWINS\\A.TXT", "upper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    DosFile file;
    Assign(file, c.Path);
    Reset(file, OpenMode::Read);
    char buffer[16] = {};
    uint32_t got = 0;
    BlockRead(file, buffer, sizeof buffer, &got);
    Close(file);
    EXPECT_EQ(IoResult(), DosOk);
    EXPECT_EQ(std::string(buffer, got), c.Contents);
  }
}

TEST_F(DrivesTest, EveryDriveKeepsItsOwnCurrentDirectory) {
  fs::create_directories(HostC("One/Two"));
  fs::create_directories(HostD("Games"));
  struct Step {
    const char* Path;
    uint16_t Code;
    const char* Current;  // the current directory afterwards
    const char* OnC;
    const char* OnD;
  } steps[] = {
      {"C:\\ONE", DosOk, "C:\\ONE", "C:\\ONE", "D:\\"},
      {"two", DosOk, "C:\\ONE\\TWO", "C:\\ONE\\TWO", "D:\\"},
      {"D:\\GAMES", DosOk, "D:\\GAMES", "C:\\ONE\\TWO", "D:\\GAMES"},
      {"C:", DosOk, "C:\\ONE\\TWO", "C:\\ONE\\TWO", "D:\\GAMES"},
      {"D:..", DosOk, "D:\\", "C:\\ONE\\TWO", "D:\\"},
      {"Q:", DosInvalidDrive, "D:\\", "C:\\ONE\\TWO", "D:\\"},
      {"Q:\\X", DosInvalidDrive, "D:\\", "C:\\ONE\\TWO", "D:\\"},
      // The drive is selected before the directory is looked for.
      {"C:\\NOWHERE", DosPathNotFound, "C:\\ONE\\TWO", "C:\\ONE\\TWO", "D:\\"},
      {"\\", DosOk, "C:\\", "C:\\", "D:\\"},
      {"", DosPathNotFound, "C:\\", "C:\\", "D:\\"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Path);
    ChangeDirectory(s.Path);
    EXPECT_EQ(IoResult(), s.Code);
    EXPECT_EQ(ProgramDos().CurrentDirectory(), s.Current);
    EXPECT_EQ(ProgramDos().CurrentDirectory('C'), s.OnC);
    EXPECT_EQ(ProgramDos().CurrentDirectory('d'), s.OnD);
  }
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnvironment() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(DosConfigTest, EnvironmentEntriesAndTheDefaultDriveC) {
  TempDir root;
  std::string table = "a=" + root.Path() + "/kit;bogus;7=/x;D=" + root.Path() + "/d;A=/ignored;";
  ScopedEnvironment drives("DOSDRIVES", table.c_str());
  ScopedEnvironment data("XDG_DATA_HOME", (root.Path() + "/data").c_str());
  DosConfig config = DosConfigFromEnvironment();
  ASSERT_EQ(config.Drives.size(), 3u);
  EXPECT_EQ(config.Drives[0].Letter, 'A');
  EXPECT_EQ(config.Drives[0].HostDir, root.Path() + "/kit");
  EXPECT_EQ(config.Drives[1].Letter, 'D');
  EXPECT_EQ(config.Drives[2].Letter, 'C');
  EXPECT_EQ(config.Drives[2].HostDir, root.Path() + "/data/corvane/c");
  EXPECT_TRUE(config.Drives[2].MakeOnFirstUse);
  EXPECT_FALSE(config.ProgramHostPath.empty());
  EXPECT_EQ(fs::path(config.WorkingHostDir), fs::current_path());

  // C: is made on first use, not at start-up.
  config.ProgramHostPath.clear();
  InitDos(config);
  EXPECT_FALSE(HostExists(root.Path() + "/data/corvane/c"));
  MakeDirectory("C:\\CORVANE");
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_TRUE(fs::is_directory(root.Path() + "/data/corvane/c/CORVANE"));
}

TEST(DosConfigTest, DriveCFallsBackToTheHomeDirectory) {
  ScopedEnvironment drives("DOSDRIVES", "C=/mapped/c");
  ScopedEnvironment data("XDG_DATA_HOME", nullptr);
  ScopedEnvironment home("HOME", "/home/someone");
  DosConfig mapped = DosConfigFromEnvironment();
  ASSERT_EQ(mapped.Drives.size(), 1u);
  EXPECT_EQ(mapped.Drives[0].HostDir, "/mapped/c");
  EXPECT_FALSE(mapped.Drives[0].MakeOnFirstUse);

  ScopedEnvironment none("DOSDRIVES", nullptr);
  DosConfig fallback = DosConfigFromEnvironment();
  ASSERT_EQ(fallback.Drives.size(), 1u);
  EXPECT_EQ(fallback.Drives[0].HostDir, "/home/someone/.local/share/corvane/c");
}

}  // namespace
}  // namespace platform::testing
