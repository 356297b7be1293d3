// Byte files: opening in each mode, reading, writing, moving, truncating,
// dates and times, the codes of the host's failures (read-only files and
// media, a full disk, too many open files), and the read-ahead of files opened
// for reading only against direct reads of the same file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/dos_facade.h"
#include "platform/dos_faults.h"
#include "platform/dos_test_support.h"
#include "testsupport/time_zone.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

using FilesTest = DosTest;

// Takes write permission from owner, group and others but keeps read, so a locked file still opens
// in OpenMode::Read and is refused in both writing modes.
void MakeReadOnly(const std::string& path) {
  chmod(path.c_str(), 0444);
}

// Each row opens one path and checks the code. The host names are in lower case and the DOS names
// in upper case, so the rows that expect DosOk also need a lookup that ignores case.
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
    // A failed open must leave the handle negative, because callers such as the next line decide
    // by its sign whether there is something to close.
    EXPECT_EQ(file.Handle >= 0, c.Code == DosOk);
    if (file.Handle >= 0) Close(file);
    // IoResult hands over the code and clears it, so after a refused open this second call must
    // give DosOk. After a good open it checks Close instead.
    EXPECT_EQ(IoResult(), DosOk);
  }
}

TEST_F(FilesTest, ARewriteSparesAnOpenFileByAnyNameThatLeadsToIt) {
  ASSERT_EQ(symlink("SAME.DAT", HostC("LINK.DAT").c_str()), 0);
  // Opened each way a file can be: by its DOS name, made anew, by its host path.
  const auto open = [&](DosFile& file, int way) {
    Assign(file, "C:\\SAME.DAT");
    if (way == 0) Reset(file, OpenMode::Read);
    ASSERT_EQ(IoResult(), DosOk) << "way " << way;
    if (way == 1) {
      ASSERT_EQ(ProgramDos().Rewrite(file), DosCode::Ok) << "way " << way;
    }
    if (way == 2) {
      ASSERT_EQ(ProgramDos().ResetHostFile(file, HostC("SAME.DAT")), DosCode::Ok) << "way " << way;
    }
  };
  // The code of creating path while spared is open.
  const auto rewrite = [&](const DosFile& spared, const char* path) {
    DosFile made;
    Assign(made, path);
    const uint16_t code = CodeNumber(ProgramDos().RewriteSparing(made, spared));
    if (made.Handle >= 0) Close(made);
    EXPECT_EQ(IoResult(), DosOk);
    return code;
  };
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    WriteHostFile(HostC("SAME.DAT"), "same");
    WriteHostFile(HostC("OTHER.DAT"), "other");
    DosFile file;
    open(file, way);
    const std::string content = ReadHostFile(HostC("SAME.DAT"));
    EXPECT_EQ(rewrite(file, "C:\\SAME.DAT"), DosAccessDenied);
    EXPECT_EQ(rewrite(file, "c:\\same.dat"), DosAccessDenied) << "in another case";
    EXPECT_EQ(rewrite(file, "C:\\LINK.DAT"), DosAccessDenied) << "through a link inside the drive";
    EXPECT_EQ(ReadHostFile(HostC("SAME.DAT")), content);
    EXPECT_TRUE(fs::is_symlink(HostC("LINK.DAT")));
    EXPECT_EQ(rewrite(file, "C:\\OTHER.DAT"), DosOk);
    EXPECT_EQ(ReadHostFile(HostC("OTHER.DAT")), "");
    EXPECT_EQ(rewrite(file, "C:\\MISSING.DAT"), DosOk);
    EXPECT_TRUE(fs::exists(HostC("MISSING.DAT")));
    fs::remove(HostC("MISSING.DAT"));
    Close(file);
    EXPECT_EQ(IoResult(), DosOk);
    EXPECT_EQ(rewrite(file, "C:\\SAME.DAT"), DosOk) << "closed";
    EXPECT_EQ(ReadHostFile(HostC("SAME.DAT")), "");
  }
  // Another file renamed over the name is another file.
  WriteHostFile(HostC("SAME.DAT"), "same");
  WriteHostFile(HostC("OTHER.DAT"), "other");
  DosFile file;
  open(file, 0);
  fs::rename(HostC("OTHER.DAT"), HostC("SAME.DAT"));
  EXPECT_EQ(rewrite(file, "C:\\SAME.DAT"), DosOk);
  Close(file);
  EXPECT_EQ(IoResult(), DosOk);
}

TEST_F(FilesTest, HostFilesOpenForReadingByTheirHostPath) {
  // Outside every drive, with a name far beyond 79 characters.
  const std::string dir = Root.Make("outside");
  fs::create_directories(dir);
  const std::string path = dir + "/" + std::string(120, 'n') + ".zip";
  WriteHostFile(path, "0123456789");
  DosFile file;
  ASSERT_EQ(ProgramDos().ResetHostFile(file, path), DosCode::Ok);
  char buffer[4];
  EXPECT_EQ(ProgramDos().SeekUnsigned(file, 6), DosCode::Ok);
  BlockRead(file, buffer, 4, nullptr);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(ProgramDos().BlockWrite(file, "x", 1, nullptr), DosCode::AccessDenied);  // reading only
  Close(file);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(ProgramDos().ResetHostFile(file, dir), DosCode::AccessDenied);
  EXPECT_EQ(ProgramDos().ResetHostFile(file, dir + "/missing.zip"), DosCode::FileNotFound);
}

TEST_F(FilesTest, UnsignedPositionsReachFilesUpTo4GiB) {
  // A sparse file: a hole of 3,000,000,000 bytes, then "END", then 4 GiB.
  {
    std::ofstream out(HostC("big.dat"), std::ios::binary);
    out.seekp(3000000000LL);
    out << "END";
  }
  for (const OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite}) {
    DosFile file;
    Assign(file, "C:\\BIG.DAT");
    Reset(file, mode);
    ASSERT_EQ(IoResult(), DosOk);
    EXPECT_EQ(AskedOf(&DosServices::FileSize, file), 3000000003u);
    EXPECT_EQ(FileSize(file), INT32_MAX);  // the signed form stops there
    EXPECT_EQ(ProgramDos().SeekUnsigned(file, 3000000000u), DosCode::Ok);
    char buffer[3];
    BlockRead(file, buffer, 3, nullptr);
    EXPECT_EQ(IoResult(), DosOk);
    EXPECT_EQ(std::string(buffer, 3), "END");
    EXPECT_EQ(AskedOf(&DosServices::FilePos, file), 3000000003u);
    EXPECT_EQ(ProgramDos().SeekUnsigned(file, UINT32_MAX), DosCode::Ok);
    Close(file);
    EXPECT_EQ(IoResult(), DosOk);
  }
}

TEST_F(FilesTest, WidePositionsReachPast4GiB) {
  // A sparse file: a hole of 5 GiB, then "END".
  constexpr uint64_t Hole = uint64_t{5} << 30;
  {
    std::ofstream out(HostC("huge.dat"), std::ios::binary);
    out.seekp(std::streamoff(Hole));
    out << "END";
  }
  for (const OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite}) {
    DosFile file;
    Assign(file, "C:\\HUGE.DAT");
    Reset(file, mode);
    ASSERT_EQ(IoResult(), DosOk);
    EXPECT_EQ(AskedOf(&DosServices::FileSizeWide, file), Hole + 3);
    EXPECT_EQ(AskedOf(&DosServices::FileSize, file), UINT32_MAX);  // the unsigned form stops there
    EXPECT_EQ(ProgramDos().SeekWide(file, Hole), DosCode::Ok);
    char buffer[3];
    BlockRead(file, buffer, 3, nullptr);
    EXPECT_EQ(IoResult(), DosOk);
    EXPECT_EQ(std::string(buffer, 3), "END");
    EXPECT_EQ(AskedOf(&DosServices::FilePosWide, file), Hole + 3);
    EXPECT_EQ(AskedOf(&DosServices::FilePos, file), UINT32_MAX);
    Close(file);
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
  EXPECT_EQ(ProgramDos().SeekForward(file, 4), DosCode::Ok);
  BlockRead(file, buffer, 8, &got);  // asking how many: the short read is no failure
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(std::string(buffer, got), "89");
  Seek(file, 8);
  BlockRead(file, buffer, 8, nullptr);  // a fixed-size read that comes up short
  EXPECT_EQ(IoResult(), DosReadPastEnd);
  Seek(file, -1);
  EXPECT_EQ(IoResult(), DosSeekError);
  Seek(file, 2);
  EXPECT_EQ(ProgramDos().SeekForward(file, -3), DosCode::SeekError);
  Seek(file, 10);
  EXPECT_EQ(ProgramDos().BlockWrite(file, "AB", 2, nullptr), DosCode::Ok);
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
  EXPECT_EQ(ProgramDos().BlockWrite(file, "x", 1, &count), DosCode::AccessDenied);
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
    EXPECT_EQ(CodeNumber(ProgramDos().Rewrite(file)), c.Code);
    if (c.Code != DosOk) continue;
    EXPECT_EQ(ProgramDos().BlockWrite(file, "xy", 2, nullptr), DosCode::Ok);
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

using testsupport::ScopedTimeZone;

// DOS date: years since 1980 in the top seven bits, then four bits of month and five of day.
// 1993-06-15 gives 13 * 512 + 6 * 32 + 15 = 6863. Seven bits of year end at 2107, the last year in
// the cases below.
constexpr uint16_t PackDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// DOS time: five bits of hour, six of minute and five of seconds halved. 13:45:30 gives 13 * 2048
// + 45 * 32 + 15 = 28079. An odd second would be rounded down, so the cases use even ones to
// compare exactly with the host's time.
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
    EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
    EXPECT_EQ(ProgramDos().BlockWrite(file, "before", 6, nullptr), DosCode::Ok);
    EXPECT_EQ(ProgramDos().SetFileTime(file, c.Date, c.Time), DosCode::Ok);
    EXPECT_EQ(ProgramDos().BlockWrite(file, "after", 5, nullptr), DosCode::Ok);
    uint16_t date = 0;
    uint16_t time = 0;
    EXPECT_EQ(ProgramDos().GetFileTime(file, date, time), DosCode::Ok);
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
    EXPECT_EQ(st.st_mtime, timegm(&utc) + time_t{5} * 3600);

    Reset(file, OpenMode::Read);
    EXPECT_EQ(ProgramDos().GetFileTime(file, date, time), DosCode::Ok);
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
    auto note = [&](const char* what, uint16_t code) {
      codes += std::string(what) + "=" + std::to_string(code) + " ";
    };
    DosFile file;
    Assign(file, "A:\\KIT.ZIP");
    Reset(file, OpenMode::ReadWrite);
    note("reset", IoResult());
    char buffer[2] = {};
    BlockRead(file, buffer, 2, nullptr);
    note("read", IoResult());
    codes += std::string(buffer, 2) + " ";
    note("write", CodeNumber(ProgramDos().BlockWrite(file, "x", 1, nullptr)));
    Close(file);
    note("close", IoResult());
    Reset(file, OpenMode::Write);
    note("write-only", IoResult());
    note("rewrite", CodeNumber(ProgramDos().Rewrite(file)));
    DosText text;
    AssignText(text, "A:\\KIT.ZIP");
    AppendText(text);
    note("append", IoResult());
    EraseFile("A:\\KIT.ZIP");
    note("erase", IoResult());
    MakeDirectory("A:\\NEW");
    note("mkdir", IoResult());
    note("rename", CodeNumber(ProgramDos().RenameFile("A:\\KIT.ZIP", "A:\\SUB\\KIT.ZIP")));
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
    constexpr size_t Limit = size_t{64} * 1024;
    bool tmpfs = MountPrivateTmpfs(small, Limit);
    if (!tmpfs) {
      rlimit limit{Limit, Limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: no way to fill a disk";
    }
    DosConfig config;
    config.Drives.push_back({'C', small, false});
    InitDos(config);
    std::string block(size_t{48} * 1024, 'x');
    std::string codes;
    DosFile file;
    Assign(file, "C:\\BIG.DAT");
    EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
    codes += std::to_string(CodeNumber(ProgramDos().BlockWrite(
                 file, block.data(), static_cast<uint32_t>(block.size()), nullptr))) +
             " ";
    uint32_t written = 1;
    // Asked how much went out, the write is told so and gives no failure.
    const DosCode asked =
        ProgramDos().BlockWrite(file, block.data(), static_cast<uint32_t>(block.size()), &written);
    codes += std::to_string(CodeNumber(asked)) + (written < block.size() ? " short " : " whole ");
    codes += std::to_string(CodeNumber(ProgramDos().BlockWrite(
                 file, block.data(), static_cast<uint32_t>(block.size()), nullptr))) +
             " ";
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
    // Descriptors that are already open count towards the 16 as well, so the code arrives before
    // sixteen files are open if there are such descriptors.
    limit.rlim_cur = 16;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "skip: cannot limit handles";
    InitDos(Config);
    // The vector keeps each file open until the child ends. Twenty opens cannot all fit under a
    // limit of 16, so the loop must meet the failure.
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

// --- Read-ahead -----------------------------------------------------------------

constexpr int64_t Window = int64_t{64} * 1024;  // one read-ahead window

// Bytes that differ from place to place, so that a byte out of place shows.
std::string PatternBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

enum class Act : uint8_t {
  Read,         // BlockRead asking how many arrived
  ReadFixed,    // BlockRead that must fill the buffer (100 when short)
  Seek,         // Seek(Value)
  SeekForward,  // SeekForward(Value)
  ReadFault,    // BlockRead with a read failure injected
  SeekFault,    // Seek(Value) with a seek failure injected
};

struct Step {
  Act What;
  // Wider than the 32-bit arguments of the calls, so that window arithmetic and sums of positions
  // do not overflow; Apply narrows it when it makes the call.
  int64_t Value;  // the byte count of a read, the position or distance of a move
};

// What a step left behind on a handle: its code, the reader's buffer, and
// where the file stands afterwards.
struct Outcome {
  uint16_t Code = 0;
  uint32_t Got = 0;
  std::string Buffer;
  int32_t Position = 0;
  uint16_t PositionCode = 0;
  // Compares the whole buffer and not just the first Got bytes, so a read that scribbles past what
  // it delivered is caught.
  bool operator==(const Outcome&) const = default;
};

// Lets a failed comparison print itself. Only the size of the buffer is shown, as it can hold
// hundreds of thousands of random bytes.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "code " << o.Code << " got " << o.Got << " buffer of " << o.Buffer.size()
             << " position " << o.Position << " position code " << o.PositionCode;
}

constexpr char Filler = '#';  // what the reader's buffer holds before a read

Outcome Apply(DosFile& file, const Step& step) {
  Outcome out;
  const auto count = static_cast<uint32_t>(step.Value);
  switch (step.What) {
    case Act::ReadFault:
      InjectFault(DosOp::Read, 1, DosGeneralFailure);
      [[fallthrough]];
    case Act::Read:
      out.Buffer.assign(count, Filler);
      out.Got = 12345;
      BlockRead(file, out.Buffer.data(), count, &out.Got);
      break;
    case Act::ReadFixed:
      out.Buffer.assign(count, Filler);
      BlockRead(file, out.Buffer.data(), count, nullptr);
      break;
    case Act::SeekFault:
      InjectFault(DosOp::Seek, 1, DosDriveNotReady);
      [[fallthrough]];
    case Act::Seek:
      Seek(file, static_cast<int32_t>(step.Value));
      break;
    case Act::SeekForward:
      out.Code = CodeNumber(ProgramDos().SeekForward(file, static_cast<int32_t>(step.Value)));
      break;
  }
  // The other steps leave their code pending; SeekForward gave its own.
  if (step.What != Act::SeekForward) out.Code = IoResult();
  out.Position = FilePos(file);
  out.PositionCode = IoResult();
  return out;
}

// What a step must do by the DOS rules, on a file of these bytes.
Outcome Expected(const std::string& data, int64_t& position, const Step& step) {
  Outcome out;
  const auto count = static_cast<uint32_t>(step.Value);
  const auto size = static_cast<int64_t>(data.size());
  auto read = [&]() -> uint32_t {
    out.Buffer.assign(count, Filler);
    // The position may lie past the end, where the difference is negative; the floor of 0 turns
    // that into an empty read. Three bytes before the end, a read of 4 gives 3 bytes and one
    // Filler and leaves the position at the end.
    int64_t available = std::max<int64_t>(0, size - position);
    auto got = static_cast<uint32_t>(std::min<int64_t>(count, available));
    if (got > 0) out.Buffer.replace(0, got, data, static_cast<size_t>(position), got);
    position += got;
    return got;
  };
  auto moveTo = [&](int64_t target) {
    // The end of the file is no limit, only 0 and INT32_MAX are. The target is computed in 64
    // bits, so INT32_MAX + 1 is seen as too large instead of wrapping. A refused move leaves the
    // position alone.
    if (target < 0 || target > INT32_MAX) {
      out.Code = DosSeekError;
    } else {
      position = target;
    }
  };
  switch (step.What) {
    case Act::Read:
      out.Got = read();
      break;
    case Act::ReadFixed:
      if (read() < count) out.Code = DosReadPastEnd;
      break;
    case Act::ReadFault:
      // An injected failure delivers nothing: the buffer keeps its filler, the count is 0 and the
      // position stays.
      out.Buffer.assign(count, Filler);
      out.Code = DosGeneralFailure;
      break;
    case Act::Seek:
      moveTo(step.Value);
      break;
    case Act::SeekForward:
      moveTo(position + step.Value);
      break;
    case Act::SeekFault:
      // The injected code wins even where the target itself would be refused, as with a negative
      // position.
      out.Code = DosDriveNotReady;
      break;
  }
  out.Position = static_cast<int32_t>(position);
  return out;
}

// Runs the steps on a read-only (read-ahead) and a read-and-write (direct)
// handle of the same file; both must do what the rules say at every step.
void ExpectReadAheadAgrees(const std::string& data, const std::vector<Step>& steps) {
  DosFile ahead;
  DosFile direct;
  Assign(ahead, "C:\\DATA.BIN");
  Assign(direct, "C:\\DATA.BIN");
  Reset(ahead, OpenMode::Read);
  Reset(direct, OpenMode::ReadWrite);
  ASSERT_EQ(IoResult(), DosOk);
  // These two checks make sure the handles really take different paths; otherwise the comparison
  // would prove nothing about read-ahead.
  ASSERT_FALSE(ahead.ReadAhead.Bytes.empty()) << "the read-only handle reads ahead";
  ASSERT_TRUE(direct.ReadAhead.Bytes.empty()) << "the other one reads directly";
  int64_t position = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + " act " +
                 std::to_string(static_cast<int>(steps[i].What)) + " value " +
                 std::to_string(steps[i].Value));
    // Computed once and compared with both handles, since a second call would move the model's
    // position again.
    Outcome want = Expected(data, position, steps[i]);
    Outcome got = Apply(ahead, steps[i]);
    ASSERT_EQ(got, want) << "read-ahead";
    ASSERT_EQ(Apply(direct, steps[i]), want) << "direct";
    // Each handle must use up the fault armed for it, even when a window could serve the read or
    // the read asks for 0 bytes. A fault left over would strike some later step.
    ASSERT_EQ(PendingFaultCount(), 0);
  }
  EXPECT_EQ(FileSize(ahead), static_cast<int32_t>(data.size()));
  Close(ahead);
  Close(direct);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_TRUE(ahead.ReadAhead.Bytes.empty()) << "closing frees the windows";
}

TEST_F(FilesTest, ReadAheadMeetsWindowEdgesSeeksAndTheEndAsDirectReadsDo) {
  // Three full windows and a last one of only 1000 bytes, 197,608 bytes in all, so the cases meet
  // full edges as well as a partly filled window.
  const std::string data = PatternBytes(3 * Window + 1000, 1);
  WriteHostFile(HostC("data.bin"), data);
  const int64_t size = static_cast<int64_t>(data.size());
  struct Case {
    const char* Name;
    // The steps of a case build on each other from position 0. In the case that moves by a
    // distance: 7, 7, 65537, 65549 after reading 12, 0, 3 after reading 3; then -4 is refused, -3
    // returns to 0, and one byte is read.
    std::vector<Step> Steps;
  } cases[] = {
      {"small reads straight across window edges",
       {{Act::Read, 30},
        {Act::Seek, Window - 10},
        {Act::Read, 4096},
        {Act::Seek, 2 * Window - 1},
        {Act::ReadFixed, 2},
        {Act::Read, 1}}},
      {"a read that ends exactly at a window edge, then the next byte",
       {{Act::Seek, Window - 4096}, {Act::ReadFixed, 4096}, {Act::ReadFixed, 1}}},
      {"back and forth within a window",
       {{Act::Seek, 500},
        {Act::Read, 46},
        {Act::Seek, 100},
        {Act::Read, 30},
        {Act::Seek, 60000},
        {Act::Read, 4096},
        {Act::Seek, 10},
        {Act::ReadFixed, 4}}},
      {"a directory at the end and members at the start, taken by turns",
       {{Act::Seek, static_cast<int32_t>(size - 600)},
        {Act::Read, 46},
        {Act::Seek, 26},
        {Act::ReadFixed, 4},
        {Act::SeekForward, 4},
        {Act::Read, 4096},
        {Act::Seek, static_cast<int32_t>(size - 554)},
        {Act::Read, 46},
        {Act::Seek, Window + 26},
        {Act::ReadFixed, 4},
        {Act::Read, 4096},
        {Act::Seek, static_cast<int32_t>(size - 508)},
        {Act::Read, 46},
        {Act::Seek, 30},
        {Act::Read, 4096}}},
      {"backwards across windows",
       {{Act::Seek, 3 * Window},
        {Act::Read, 100},
        {Act::Seek, 2 * Window - 50},
        {Act::Read, 100},
        {Act::Seek, Window - 50},
        {Act::Read, 100},
        {Act::Seek, 0},
        {Act::Read, 100},
        {Act::SeekForward, static_cast<int32_t>(3 * Window)},
        {Act::Read, 100}}},
      {"moving by a distance from the read-ahead position",
       {{Act::Read, 7},
        {Act::SeekForward, 0},
        {Act::SeekForward, 65530},
        {Act::Read, 12},
        {Act::SeekForward, -65549},
        {Act::Read, 3},
        {Act::SeekForward, -4},
        {Act::SeekForward, -3},
        {Act::Read, 1}}},
      {"short reads at and beyond the end",
       {{Act::Seek, static_cast<int32_t>(size - 10)},
        {Act::Read, 4096},
        {Act::Read, 4096},
        {Act::ReadFixed, 1},
        {Act::Seek, static_cast<int32_t>(size - 3)},
        {Act::ReadFixed, 4},
        {Act::Seek, static_cast<int32_t>(size + 5000)},
        {Act::Read, 30},
        {Act::ReadFixed, 30},
        {Act::Seek, static_cast<int32_t>(size)},
        {Act::Read, 1},
        {Act::Seek, 0},
        {Act::ReadFixed, 30}}},
      {"moves outside the file are refused and leave the position",
       {{Act::Seek, 1000},
        {Act::Seek, -1},
        {Act::SeekForward, -1001},
        {Act::Read, 4},
        {Act::SeekForward, INT32_MAX},
        {Act::Seek, INT32_MAX},
        {Act::SeekForward, 1},
        {Act::Seek, 5},
        {Act::Read, 4}}},
      {"reads larger than a window, from outside and from inside a window",
       {{Act::Read, static_cast<int32_t>(2 * Window + 3)},
        {Act::Seek, 10},
        {Act::Read, 20},
        {Act::ReadFixed, static_cast<int32_t>(Window)},
        {Act::Read, 5},
        {Act::Seek, static_cast<int32_t>(Window / 2)},
        {Act::Read, static_cast<int32_t>(size + Window)},
        {Act::Read, 1}}},
      {"an injected read failure takes nothing and leaves the windows",
       {{Act::Read, 100},
        {Act::ReadFault, 4096},
        {Act::Read, 100},
        {Act::Seek, static_cast<int32_t>(Window - 2)},
        {Act::ReadFault, 4},
        {Act::Read, 4},
        {Act::Seek, static_cast<int32_t>(2 * Window + 7)},
        {Act::ReadFault, 4},
        {Act::Read, 4}}},
      {"an injected seek failure leaves the position for the next read",
       {{Act::Read, 100},
        {Act::SeekFault, static_cast<int32_t>(2 * Window)},
        {Act::Read, 100},
        {Act::Seek, static_cast<int32_t>(2 * Window)},
        {Act::SeekFault, 0},
        {Act::Read, 100}}},
  };
  // Each case opens its handles anew, so no window or position carries over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectReadAheadAgrees(data, c.Steps);
  }
}

// A random walk of the reads and moves an archive reader makes, and some it
// never makes, over a file a few windows long.
TEST_F(FilesTest, ReadAheadFollowsRandomReadsAndSeeksAsDirectReadsDo) {
  const std::string data = PatternBytes(5 * Window + 1234, 2);
  WriteHostFile(HostC("data.bin"), data);
  const auto size = static_cast<int64_t>(data.size());
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Both bounds are included, so pick(0, 9) has ten outcomes and the case labels below work as
    // tenths.
    auto pick = [&](int64_t low, int64_t high) {
      return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    // A quarter of the places lie within 3 bytes of a window edge and a quarter within 40 bytes of
    // the end. The rest are spread over the file and up to a window past it. Slightly negative
    // places occur too and must be refused.
    auto place = [&]() -> int64_t {
      switch (pick(0, 3)) {
        case 0:
          return pick(0, 5) * Window + pick(-3, 3);  // near a window edge
        case 1:
          return size + pick(-40, 40);  // near the end
        default:
          return pick(-2, size + Window);
      }
    };
    // One count in ten spans about one to two windows, one is 0 and one is 4096; the other seven
    // are small reads of 1 to 300 bytes, which stay inside a window more often than not.
    auto count = [&]() -> int64_t {
      switch (pick(0, 9)) {
        case 0:
          return pick(Window - 2, 2 * Window + 2);
        case 1:
          return 0;
        case 2:
          return 4096;
        default:
          return pick(1, 300);
      }
    };
    // The whole walk is drawn before anything runs, so its steps depend on the seed and not on how
    // the handles behave.
    std::vector<Step> steps;
    for (int i = 0; i < 1500; ++i) {
      switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2:
          steps.push_back({Act::Read, count()});
          break;
        case 3:
          steps.push_back({Act::ReadFixed, count()});
          break;
        case 4:
        case 5:
          steps.push_back({Act::Seek, place()});
          break;
        case 6:
          // Long moves of up to two windows either way mostly leave the current window, while the
          // short ones in the next case mostly stay inside it.
          steps.push_back({Act::SeekForward, pick(-2 * Window, 2 * Window)});
          break;
        case 7:
          steps.push_back({Act::SeekForward, pick(-40, 40)});
          break;
        case 8:
          steps.push_back({Act::ReadFault, count()});
          break;
        default:
          steps.push_back({Act::SeekFault, place()});
          break;
      }
    }
    ExpectReadAheadAgrees(data, steps);
  }
}

TEST_F(FilesTest, ReadAheadStartsAfreshWithEachOpenAndEachHandleKeepsItsOwnPosition) {
  WriteHostFile(HostC("data.bin"), "first contents");
  DosFile file;
  Assign(file, "C:\\DATA.BIN");
  Reset(file, OpenMode::Read);
  char buffer[6] = {};
  BlockRead(file, buffer, 5, nullptr);
  EXPECT_EQ(std::string(buffer, 5), "first");

  // Reopened, open or closed, it reads the file as it is now.
  WriteHostFile(HostC("data.bin"), "second text");
  Reset(file, OpenMode::Read);
  EXPECT_EQ(FilePos(file), 0);
  BlockRead(file, buffer, 6, nullptr);
  EXPECT_EQ(std::string(buffer, 6), "second");
  Close(file);
  WriteHostFile(HostC("data.bin"), "third");
  Reset(file, OpenMode::Read);
  BlockRead(file, buffer, 6, nullptr);
  EXPECT_EQ(IoResult(), DosReadPastEnd);
  EXPECT_EQ(std::string(buffer, 5), "third");

  // Two read-only handles of one file move independently.
  DosFile other;
  Assign(other, "C:\\DATA.BIN");
  Reset(other, OpenMode::Read);
  Seek(file, 1);
  BlockRead(other, buffer, 2, nullptr);
  EXPECT_EQ(std::string(buffer, 2), "th");
  BlockRead(file, buffer, 2, nullptr);
  EXPECT_EQ(std::string(buffer, 2), "hi");
  EXPECT_EQ(FilePos(other), 2);
  EXPECT_EQ(FilePos(file), 3);

  // Assign forgets an open file and its windows.
  Assign(other, "C:\\DATA.BIN");
  EXPECT_EQ(other.Handle, -1);
  EXPECT_TRUE(other.ReadAhead.Bytes.empty());
  EXPECT_EQ(IoResult(), DosOk);
  Close(file);

  // Only a file that nothing writes through reads ahead.
  for (OpenMode mode : {OpenMode::Write, OpenMode::ReadWrite}) {
    Reset(file, mode);
    EXPECT_TRUE(file.ReadAhead.Bytes.empty());
    Close(file);
  }
  EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
  EXPECT_TRUE(file.ReadAhead.Bytes.empty());
  Close(file);
  EXPECT_EQ(IoResult(), DosOk);
}

}  // namespace
}  // namespace platform::testing
