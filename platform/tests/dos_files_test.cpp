// Byte files: opening in each mode, reading, writing, moving, truncating,
// dates and times, and the codes of the host's failures (read-only files and
// media, a full disk, too many open files).
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/dos.h"
#include "platform/tests/dos_test_support.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

using FilesTest = DosTest;

void MakeReadOnly(const std::string& path) {
  chmod(path.c_str(), 0444);
}

TEST_F(FilesTest, OpeningInEachModeGivesDosCodes) {
  WriteHostFile(HostC("plain.dat"), "abc");
  WriteHostFile(HostC("locked.dat"), "abc");
  MakeReadOnly(HostC("locked.dat"));
  fs::create_directories(HostC("folder"));
  struct Case {
    const char* Path;
    OpenMode Mode;
    uint16_t Code;
  } cases[] = {
      {"C:\\PLAIN.DAT", OpenMode::ReadWrite, DosOk},
      {"C:\\PLAIN.DAT", OpenMode::Write, DosOk},
      {"C:\\MISSING.DAT", OpenMode::Read, DosFileNotFound},
      {"C:\\NODIR\\PLAIN.DAT", OpenMode::Read, DosPathNotFound},
      {"C:\\PLAIN.DAT\\X", OpenMode::Read, DosPathNotFound},
      {"C:\\FOLDER", OpenMode::Read, DosAccessDenied},
      {"C:\\LOCKED.DAT", OpenMode::Read, DosOk},
      {"C:\\LOCKED.DAT", OpenMode::ReadWrite, DosAccessDenied},
      {"C:\\LOCKED.DAT", OpenMode::Write, DosAccessDenied},
      {"", OpenMode::Read, DosPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + " mode " + std::to_string(static_cast<int>(c.Mode)));
    DosFile file;
    Assign(file, c.Path);
    Reset(file, c.Mode);
    EXPECT_EQ(IoResult(), c.Code);
    EXPECT_EQ(file.Handle >= 0, c.Code == DosOk);
    if (file.Handle >= 0) Close(file);
    EXPECT_EQ(IoResult(), DosOk);
  }
}

TEST_F(FilesTest, ReadsAndWritesReportShortTransfers) {
  WriteHostFile(HostC("data.bin"), "0123456789");
  DosFile file;
  Assign(file, "C:\\DATA.BIN");
  Reset(file);
  char buffer[8];
  uint32_t got = 0;
  BlockRead(file, buffer, 4, &got);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(std::string(buffer, got), "0123");
  EXPECT_EQ(FilePos(file), 4);
  SeekForward(file, 4);
  BlockRead(file, buffer, 8, &got);  // asking how many: the short read is no failure
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(std::string(buffer, got), "89");
  Seek(file, 8);
  BlockRead(file, buffer, 8, nullptr);  // a fixed-size read that comes up short
  EXPECT_EQ(IoResult(), DosReadPastEnd);
  Seek(file, -1);
  EXPECT_EQ(IoResult(), DosSeekError);
  Seek(file, 2);
  SeekForward(file, -3);
  EXPECT_EQ(IoResult(), DosSeekError);
  Seek(file, 10);
  BlockWrite(file, "AB", 2, nullptr);
  EXPECT_EQ(FileSize(file), 12);
  Seek(file, 5);
  Truncate(file);
  EXPECT_EQ(FileSize(file), 5);
  Close(file);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(ReadHostFile(HostC("data.bin")), "01234");
  Close(file);
  EXPECT_EQ(IoResult(), DosFileNotOpen);
  BlockRead(file, buffer, 1, &got);
  EXPECT_EQ(IoResult(), DosFileNotOpen);
}

TEST_F(FilesTest, TransfersAgainstTheOpenModeAreRefused) {
  WriteHostFile(HostC("data.bin"), "0123");
  DosFile file;
  Assign(file, "C:\\DATA.BIN");
  char buffer[4];
  uint32_t count = 0;
  Reset(file, OpenMode::Read);
  BlockWrite(file, "x", 1, &count);
  EXPECT_EQ(IoResult(), DosAccessDenied);
  Truncate(file);
  EXPECT_EQ(IoResult(), DosAccessDenied);
  Reset(file, OpenMode::Write);  // reopening closes first
  BlockRead(file, buffer, 1, &count);
  EXPECT_EQ(IoResult(), DosAccessDenied);
  Close(file);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(ReadHostFile(HostC("data.bin")), "0123");
}

TEST_F(FilesTest, RewriteCreatesOrTruncates) {
  WriteHostFile(HostC("old.dat"), "old contents");
  WriteHostFile(HostC("locked.dat"), "keep");
  MakeReadOnly(HostC("locked.dat"));
  fs::create_directories(HostC("folder"));
  struct Case {
    const char* Path;
    uint16_t Code;
  } cases[] = {
      {"C:\\OLD.DAT", DosOk},
      {"C:\\NEW.DAT", DosOk},
      {"C:\\LOCKED.DAT", DosAccessDenied},
      {"C:\\FOLDER", DosAccessDenied},
      {"C:\\NODIR\\NEW.DAT", DosPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    DosFile file;
    Assign(file, c.Path);
    Rewrite(file);
    EXPECT_EQ(IoResult(), c.Code);
    if (c.Code != DosOk) continue;
    BlockWrite(file, "xy", 2, nullptr);
    Seek(file, 0);
    char buffer[2];
    BlockRead(file, buffer, 2, nullptr);  // Rewrite opens for reading too
    Close(file);
    EXPECT_EQ(IoResult(), DosOk);
    EXPECT_EQ(std::string(buffer, 2), "xy");
  }
  EXPECT_EQ(ReadHostFile(HostC("old.dat")), "xy");
  EXPECT_EQ(ReadHostFile(HostC("locked.dat")), "keep");
}

// Sets TZ for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
      had_ = true;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

constexpr uint16_t PackDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t PackTime(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

TEST_F(FilesTest, DatesAndTimesAreLocalAndSurviveLaterWritesAndTheClose) {
  // Five hours behind UTC, no daylight saving: local 13:45:30 is 18:45:30 UTC.
  ScopedTimeZone zone("XST5");
  struct Case {
    uint16_t Date;
    uint16_t Time;
    int Year, Month, Day, Hour, Minute, Second;
  } cases[] = {
      {PackDate(1993, 6, 15), PackTime(10, 0, 0), 1993, 6, 15, 10, 0, 0},
      {PackDate(1994, 12, 31), PackTime(13, 45, 30), 1994, 12, 31, 13, 45, 30},
      {PackDate(1980, 1, 1), PackTime(0, 0, 0), 1980, 1, 1, 0, 0, 0},
      {PackDate(2107, 12, 31), PackTime(23, 59, 58), 2107, 12, 31, 23, 59, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Year);
    DosFile file;
    Assign(file, "C:\\STAMPED.DAT");
    Rewrite(file);
    BlockWrite(file, "before", 6, nullptr);
    SetFileTime(file, c.Date, c.Time);
    BlockWrite(file, "after", 5, nullptr);
    uint16_t date = 0;
    uint16_t time = 0;
    GetFileTime(file, date, time);
    EXPECT_EQ(date, c.Date);
    EXPECT_EQ(time, c.Time);
    Close(file);
    EXPECT_EQ(IoResult(), DosOk);

    std::tm utc{};
    utc.tm_year = c.Year - 1900;
    utc.tm_mon = c.Month - 1;
    utc.tm_mday = c.Day;
    utc.tm_hour = c.Hour;
    utc.tm_min = c.Minute;
    utc.tm_sec = c.Second;
    struct stat st {};
    ASSERT_EQ(stat(HostC("STAMPED.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, timegm(&utc) + 5 * 3600);

    Reset(file, OpenMode::Read);
    GetFileTime(file, date, time);
    Close(file);
    EXPECT_EQ(IoResult(), DosOk);
    EXPECT_EQ(date, c.Date);
    EXPECT_EQ(time, c.Time);
  }
}

// A drive on a file system that the child remounts read-only: DOS's
// read-and-write open still reads, as on a write-protected floppy.
TEST_F(FilesTest, AReadOnlyMediumOpensForReadingAndRefusesWrites) {
  std::string floppy = Root.Make("floppy");
  std::string outcome = RunInChild([&]() -> std::string {
    if (!MountPrivateTmpfs(floppy, 0)) return "skip: no private mounts here";
    WriteHostFile(floppy + "/Kit.zip", "PK");
    fs::create_directories(floppy + "/sub");
    if (!RemountReadOnly(floppy)) return "skip: no read-only remount";
    DosConfig config;
    config.Drives.push_back({'A', floppy, false});
    InitDos(config);
    std::string codes;
    auto note = [&](const char* what) {
      codes += std::string(what) + "=" + std::to_string(IoResult()) + " ";
    };
    DosFile file;
    Assign(file, "A:\\KIT.ZIP");
    Reset(file, OpenMode::ReadWrite);
    note("reset");
    char buffer[2] = {};
    BlockRead(file, buffer, 2, nullptr);
    note("read");
    codes += std::string(buffer, 2) + " ";
    BlockWrite(file, "x", 1, nullptr);
    note("write");
    Close(file);
    note("close");
    Reset(file, OpenMode::Write);
    note("write-only");
    Rewrite(file);
    note("rewrite");
    DosText text;
    AssignText(text, "A:\\KIT.ZIP");
    AppendText(text);
    note("append");
    EraseFile("A:\\KIT.ZIP");
    note("erase");
    MakeDirectory("A:\\NEW");
    note("mkdir");
    RenameFile("A:\\KIT.ZIP", "A:\\SUB\\KIT.ZIP");
    note("rename");
    codes += GetFileAttributes("A:\\KIT.ZIP") == 0 ? "plain" : "marked";
    return codes;
  });
  if (outcome.rfind("skip:", 0) == 0) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome,
            "reset=0 read=0 PK write=150 close=0 write-only=150 rewrite=150 append=150 erase=150 "
            "mkdir=150 rename=150 plain");
}

TEST_F(FilesTest, AFullDiskFailsShortWritesWith101) {
  std::string small = Root.Make("small");
  std::string outcome = RunInChild([&]() -> std::string {
    // A file-size limit stands in for a full disk where no small file
    // system can be mounted; it fails writes with EFBIG instead of ENOSPC.
    bool tmpfs = MountPrivateTmpfs(small, 64 * 1024);
    if (!tmpfs) {
      rlimit limit{64 * 1024, 64 * 1024};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: no way to fill a disk";
    }
    DosConfig config;
    config.Drives.push_back({'C', small, false});
    InitDos(config);
    std::string block(48 * 1024, 'x');
    std::string codes;
    DosFile file;
    Assign(file, "C:\\BIG.DAT");
    Rewrite(file);
    BlockWrite(file, block.data(), static_cast<uint32_t>(block.size()), nullptr);
    codes += std::to_string(IoResult()) + " ";
    uint32_t written = 1;
    BlockWrite(file, block.data(), static_cast<uint32_t>(block.size()), &written);
    // Asked how much went out, the write is told so and leaves no code.
    codes += std::to_string(IoResult()) + (written < block.size() ? " short " : " whole ");
    BlockWrite(file, block.data(), static_cast<uint32_t>(block.size()), nullptr);
    codes += std::to_string(IoResult()) + " ";
    Close(file);
    codes += std::to_string(IoResult());
    return codes;
  });
  if (outcome.rfind("skip:", 0) == 0) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome, "0 0 short 101 0");
}

TEST_F(FilesTest, RunningOutOfHandlesGives4) {
  WriteHostFile(HostC("one.dat"), "1");
  std::string outcome = RunInChild([&]() -> std::string {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 16;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "skip: cannot limit handles";
    InitDos(Config);
    std::vector<DosFile> files(20);
    for (DosFile& file : files) {
      Assign(file, "C:\\ONE.DAT");
      Reset(file, OpenMode::Read);
      if (uint16_t code = IoResult(); code != DosOk) return std::to_string(code);
    }
    return "never ran out";
  });
  if (outcome.rfind("skip:", 0) == 0) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome, "4");
}

}  // namespace
}  // namespace platform::testing
