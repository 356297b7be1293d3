// Replacing files in one step: what the replaced file keeps (host name,
// permission bits, a link), the codes, and that a save killed or ended at
// any moment leaves the old content or the whole new one, never a part.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_facade.h"
#include "platform/dos_test_support.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

using ReplaceTest = DosTest;

std::vector<std::string> HostNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ReplaceTest, SaveFileKeepsNameModeAndLinkAndGivesDosCodes) {
  WriteHostFile(HostC("Mixed.Bat"), "old");
  chmod(HostC("Mixed.Bat").c_str(), 0604);
  SaveFile("C:\\MIXED.BAT", "new", SaveMode::ReplaceExisting);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(ReadHostFile(HostC("Mixed.Bat")), "new");
  EXPECT_EQ(fs::status(HostC("Mixed.Bat")).permissions(), fs::perms(0604));

  fs::create_directories(HostC("Boot"));
  WriteHostFile(HostC("Boot/real.bat"), "old");
  fs::create_symlink("Boot/real.bat", HostC("LINK.BAT"));
  SaveFile("C:\\LINK.BAT", "linked", SaveMode::ReplaceExisting);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_TRUE(fs::is_symlink(HostC("LINK.BAT")));
  EXPECT_EQ(ReadHostFile(HostC("Boot/real.bat")), "linked");
  EXPECT_EQ(HostNames(HostC("Boot")), std::vector<std::string>{"real.bat"});

  SaveFile("C:\\fresh.bat", "fresh", SaveMode::CreateNew);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(ReadHostFile(HostC("FRESH.BAT")), "fresh");

  WriteHostFile(HostC("locked.bat"), "locked");
  chmod(HostC("locked.bat").c_str(), 0444);
  fs::create_directories(HostC("Folder"));
  fs::create_symlink(Root.Path(), HostC("OUT.BAT"));  // leaves the drive
  struct Case {
    const char* Path;
    SaveMode Mode;
    uint16_t Code;
  } cases[] = {
      {"C:\\MISSING.BAT", SaveMode::ReplaceExisting, DosFileNotFound},
      {"C:\\FRESH.BAT", SaveMode::CreateNew, DosAccessDenied},
      {"C:\\LOCKED.BAT", SaveMode::ReplaceExisting, DosAccessDenied},
      {"C:\\FOLDER", SaveMode::ReplaceExisting, DosAccessDenied},
      {"C:\\OUT.BAT", SaveMode::ReplaceExisting, DosAccessDenied},
      {"C:\\NODIR\\X.BAT", SaveMode::CreateNew, DosPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    SaveFile(c.Path, "never", c.Mode);
    EXPECT_EQ(IoResult(), c.Code);
  }
  EXPECT_EQ(ReadHostFile(HostC("FRESH.BAT")), "fresh");
  EXPECT_EQ(ReadHostFile(HostC("locked.bat")), "locked");
  // Nothing of the saves is left beside the files.
  EXPECT_EQ(HostNames(HostC()), (std::vector<std::string>{"Boot", "FRESH.BAT", "Folder", "LINK.BAT",
                                                          "Mixed.Bat", "OUT.BAT", "locked.bat"}));
}

TEST_F(ReplaceTest, ReplaceFileTakesThePlaceOfTheOldFileKeepingItsNameAndMode) {
  WriteHostFile(HostC("List.Dat"), "old");
  chmod(HostC("List.Dat").c_str(), 0640);
  WriteHostFile(HostC("TEMP.DAT"), "new");
  ReplaceFile("C:\\TEMP.DAT", "C:\\LIST.DAT");
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(HostNames(HostC()), std::vector<std::string>{"List.Dat"});
  EXPECT_EQ(ReadHostFile(HostC("List.Dat")), "new");
  EXPECT_EQ(fs::status(HostC("List.Dat")).permissions(), fs::perms(0640));

  WriteHostFile(HostC("TEMP.DAT"), "moved");
  ReplaceFile("C:\\TEMP.DAT", "C:\\new.dat");  // no file to replace: a move
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(ReadHostFile(HostC("NEW.DAT")), "moved");

  WriteHostFile(HostC("TEMP.DAT"), "x");
  ReplaceFile("C:\\TEMP.DAT", "D:\\LIST.DAT");
  EXPECT_EQ(IoResult(), DosNotSameDevice);
  ReplaceFile("C:\\NONE.DAT", "C:\\LIST.DAT");
  EXPECT_EQ(IoResult(), DosFileNotFound);
  EXPECT_EQ(ReadHostFile(HostC("List.Dat")), "new");
}

// The names the saves and replacements make and take away are found, or no
// longer found, at once, in watched directories and in directories checked
// by their times.
TEST_F(ReplaceTest, NamesMadeAndGoneAreSeenAtOnce) {
  for (const bool watch : {true, false}) {
    SCOPED_TRACE(watch ? "watched directories" : "directories checked by their times");
    Config.WatchDirectories = watch;
    Restart();
    fs::remove_all(HostC("cache"));
    fs::create_directories(HostC("cache"));
    // Read the directory into the cache first.
    EXPECT_EQ(GetFileAttributes("C:\\CACHE\\NEW.BAT"), 0);
    EXPECT_EQ(IoResult(), DosFileNotFound);
    SaveFile("C:\\CACHE\\NEW.BAT", "new", SaveMode::CreateNew);
    EXPECT_EQ(IoResult(), DosOk);
    EXPECT_EQ(GetFileAttributes("c:\\cache\\new.bat"), 0);
    EXPECT_EQ(IoResult(), DosOk);

    DosText temp;
    AssignText(temp, "C:\\CACHE\\TEMP.DAT");
    RewriteText(temp);
    WriteText(temp, "list");
    CloseText(temp);
    EXPECT_EQ(IoResult(), DosOk);
    ReplaceFile("C:\\CACHE\\TEMP.DAT", "C:\\CACHE\\NEW.BAT");
    EXPECT_EQ(IoResult(), DosOk);
    GetFileAttributes("C:\\CACHE\\TEMP.DAT");
    EXPECT_EQ(IoResult(), DosFileNotFound);
    EXPECT_EQ(ProgramDos().RenameFile("C:\\CACHE\\NEW.BAT", "C:\\CACHE\\LIST.DAT"), DosCode::Ok);
    EXPECT_EQ(ReadHostFile(HostC("cache/LIST.DAT")), "list");
    EXPECT_EQ(HostNames(HostC("cache")), std::vector<std::string>{"LIST.DAT"});
  }
}

// Runs saves of two large contents by turns in a child until it is ended by
// signal, at a random moment; afterwards the file holds one of the two
// whole, and of the saves at most the one killed outright (SIGKILL) has left
// its temporary file behind.
void InterruptSavesAt(DosTest& test, const DosConfig& config, int signal, int rounds) {
  const std::string first(size_t{300} * 1024, 'a');
  const std::string second(200 * 1024 + 7, 'b');
  WriteHostFile(test.HostC("AUTOEXEC.BAT"), first);
  std::mt19937 random(1234 + signal);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InitDos(config);
      DiscardUnfinishedSave("C:\\AUTOEXEC.BAT");
      for (int i = 0;; ++i) {
        SaveFile("C:\\AUTOEXEC.BAT", i % 2 == 0 ? second : first, SaveMode::ReplaceExisting);
        if (IoResult() != DosOk) _exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    const std::string now = ReadHostFile(test.HostC("AUTOEXEC.BAT"));
    EXPECT_TRUE(now == first || now == second) << "a part of a content: " << now.size() << " bytes";
    const std::vector<std::string> names = HostNames(test.HostC());
    if (signal == SIGKILL) {
      EXPECT_LE(names.size(), 2u);
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"AUTOEXEC.BAT"});
    }
  }
}

TEST_F(ReplaceTest, ASaveKilledAtAnyMomentLeavesOldOrNewAndOneTemporaryFileAtMost) {
  InterruptSavesAt(*this, Config, SIGKILL, 40);
  // The next save clears what the killed one left.
  SaveFile("C:\\AUTOEXEC.BAT", "after", SaveMode::ReplaceExisting);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(HostNames(HostC()), std::vector<std::string>{"AUTOEXEC.BAT"});
}

TEST_F(ReplaceTest, ASaveEndedByASignalLeavesOldOrNewAndNoTemporaryFile) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    InterruptSavesAt(*this, Config, signal, 15);
  }
}

}  // namespace
}  // namespace platform::testing
