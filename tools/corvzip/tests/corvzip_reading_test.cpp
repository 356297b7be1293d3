// corvzip on the archives people keep from other sources: any number of
// members, large members, later tools' version fields, deflate, traditional
// encryption, bytes in front of the archive, and damaged or hostile
// directories.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "large_members.h"
#include "run_corvzip.h"
#include "testsupport/zip_writer.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;
using testsupport::ZipLayout;

std::string TestData(const std::string& name) {
  return testsupport::ReadHostFile(std::string(ZIP_TESTDATA_DIR "/") + name);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class CorvzipReading : public ::testing::Test {
 protected:
  RunResult Run(const std::string& args) { return RunCorvzip(Dir.Path, args); }
  void Write(const std::string& name, const std::string& bytes) {
    testsupport::WriteHostFile(Dir / name, bytes);
  }
  TempDir Dir;
};

TEST_F(CorvzipReading, AnyNumberOfMembersListsAndTestsWithTheRightTotal) {
  for (const uint32_t members : {65536u, 100000u}) {
    SCOPED_TRACE(members);
    ZipLayout layout;
    for (uint32_t i = 0; i < members; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "M%06u.TXT", i);
      layout.Entries.push_back({.Name = name, .Data = "x"});
    }
    Write("MANY.ZIP", BuildZip(layout));  // the end record's count wraps
    RunResult r = Run("list MANY.ZIP");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find(" " + std::to_string(members) + " members\n"), std::string::npos);
    r = Run("test MANY.ZIP -q");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find(std::to_string(members) + " members: " + std::to_string(members) +
                         " OK, 0 failed"),
              std::string::npos)
        << r.Out;
    r = Run("test MANY.ZIP M065535.TXT");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("1 member: 1 OK"), std::string::npos) << r.Out;
  }
}

TEST_F(CorvzipReading, OverlappingMembersAreRefused) {
  // One local record, a thousand central records pointing at it.
  ZipLayout layout;
  const std::string data(10000, 'b');
  layout.Entries.push_back({.Name = "BOMB.DAT", .Data = data});
  // BuildZip writes a local record for each copy too; they go unused.
  for (int i = 1; i < 1000; ++i)
    layout.Entries.push_back({.Name = "BOMB.DAT",
                              .Data = "",
                              .Crc32 = testsupport::ReferenceCrc32(data),
                              .CompressedSize = 10000,
                              .UncompressedSize = 10000,
                              .LocalHeaderOffset = 0});
  Write("BOMB.ZIP", BuildZip(layout));
  const RunResult r = Run("test BOMB.ZIP -q");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(Count(r.Err, "BOMB.DAT: its data overlap those of another member"), 999u) << r.Err;
  EXPECT_NE(r.Out.find("1000 members: 1 OK, 999 failed"), std::string::npos) << r.Out;
}

TEST_F(CorvzipReading, ARecordWithoutALocalHeaderIsNotRead) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "GOOD.TXT", .Data = "good"});
  layout.Entries.push_back({.Name = "BAD.TXT", .Data = "bad", .LocalHeaderOffset = 2});
  Write("LOCAL.ZIP", BuildZip(layout));
  const RunResult r = Run("test LOCAL.ZIP");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err,
            "corvzip: BAD.TXT: no local header where the central directory says the member "
            "starts (offset 2): the archive is damaged\n");
}

TEST_F(CorvzipReading, MembersOfMoreThan2GiBDecodeAndFalseClaimsFail) {
  const uint32_t matches = 9689922;  // 2,499,999,877 bytes
  const uint64_t size = 1 + 258ull * matches;
  const std::string stream = ZerosDeflate(matches);
  ASSERT_LT(stream.size(), 2500000u);
  ZipLayout layout;
  layout.Entries.push_back({.Name = "ZEROS.BIN",
                            .Data = stream,
                            .Method = 8,
                            .VersionNeeded = 20,
                            .Crc32 = ZerosCrc(size),
                            .UncompressedSize = uint32_t(size)});
  // A stored member that claims 2 GiB of data it does not have: its CRC-32
  // of 0 is that of no bytes at all.
  layout.Entries.push_back(
      {.Name = "CLAIM.BIN", .Data = "", .Crc32 = 0, .UncompressedSize = 0x80000000u});
  Write("LARGE.ZIP", BuildZip(layout));
  RunResult r = Run("list LARGE.ZIP");
  EXPECT_NE(r.Out.find("2499999877  Deflate"), std::string::npos) << r.Out;
  r = Run("test LARGE.ZIP");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Out.find("OK         ZEROS.BIN"), std::string::npos) << r.Out << r.Err;
  EXPECT_EQ(r.Err,
            "corvzip: CLAIM.BIN: the data give 0 bytes where the directory says 2147483648: the "
            "member is damaged or its sizes false\n");
}

TEST_F(CorvzipReading, MembersAreJudgedByMethodAndFlagsNotByTheVersionTheyClaim) {
  ZipLayout layout;
  layout.Entries.push_back(
      {.Name = "STORED20.TXT", .Data = "stored by a later tool", .VersionNeeded = 20});
  layout.Entries.push_back({.Name = "HIGH.TXT", .Data = "x", .VersionNeeded = 63});
  const struct {
    uint16_t Method;
    uint16_t Flags;
    const char* Message;
  } unknown[] = {
      {10, 0, "compressed with PKWARE DCL implode (method 10), which corvzip cannot decode"},
      {97, 0, "compressed with WavPack (method 97), which corvzip cannot decode"},
      {0, 0x41, "encrypted with PKWARE's strong encryption, which corvzip cannot decrypt"},
      {99, 1, "encrypted; give the password with --password"},
      {77, 0, "compressed with an unknown method (method 77), which corvzip cannot decode"},
  };
  std::string expected;
  for (const auto& u : unknown) {
    const std::string name = "M" + std::to_string(u.Method) + "F" + std::to_string(u.Flags);
    layout.Entries.push_back({.Name = name,
                              .Data = "xxxxxxxxxxxx",
                              .Method = u.Method,
                              .Flags = u.Flags,
                              .VersionNeeded = 20});
    expected += "corvzip: " + name + ": " + u.Message + "\n";
  }
  Write("LATER.ZIP", BuildZip(layout));
  const RunResult r = Run("test LATER.ZIP");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Out.find("OK         STORED20.TXT"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("OK         HIGH.TXT"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Err, expected);
}

TEST_F(CorvzipReading, ALongNameIsAFileOrADirectoryByAllOfIt) {
  // The 79th character of the file's name is '/', the directory's name has
  // none there.
  const std::string file = std::string(78, 'd') + "/" + std::string(30, 'f');
  const std::string directory = std::string(99, 'e') + "/";
  const std::string data = "the file's data";
  ZipLayout layout;
  layout.Entries.push_back({.Name = file, .Data = data});
  layout.Entries.push_back({.Name = directory, .Data = ""});
  Write("LONG.ZIP", BuildZip(layout));
  layout.Entries[0].Crc32 = testsupport::ReferenceCrc32(data) ^ 1;
  Write("DAMAGED.ZIP", BuildZip(layout));

  RunResult r = Run("test DAMAGED.ZIP");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("CRC-32 mismatch"), std::string::npos) << r.Err;
  r = Run("extract LONG.ZIP --keep-paths -d out");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(testsupport::ReadHostFile(Dir / ("out/" + file)), data);
  EXPECT_TRUE(fs::is_directory(Dir / ("out/" + directory)));
  r = Run("extract LONG.ZIP -d flat");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(testsupport::ReadHostFile(Dir / ("flat/" + std::string(30, 'f'))), data);
}

TEST_F(CorvzipReading, DeflateFromInfoZipAndPkzip204) {
  for (const char* archive : {"infozip_deflate.zip", "PKZ204EN.ZIP"}) {
    SCOPED_TRACE(archive);
    Write("D.ZIP", TestData(archive));
    const RunResult r = Run("test D.ZIP");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_NE(r.Out.find(" OK, 0 failed"), std::string::npos) << r.Out;
  }
  // A deflate stream damaged in its middle fails its member, whatever the
  // library made of it.
  std::string bytes = TestData("infozip_deflate.zip");
  const size_t at = bytes.find("MANUAL.TXT") + 10 + 4000;
  bytes[at] = char(bytes[at] ^ 0x55);
  Write("BROKEN.ZIP", bytes);
  const RunResult r = Run("test BROKEN.ZIP MANUAL.TXT");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err.rfind("corvzip: MANUAL.TXT: ", 0), 0u) << r.Err;
}

TEST_F(CorvzipReading, TraditionalEncryptionMadeWithZipP) {
  Write("SECRET.ZIP", TestData("encrypted.zip"));  // zip -P secret: deflated and stored
  RunResult r = Run("extract SECRET.ZIP --password secret -d out");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(testsupport::ReadHostFile(Dir / "out/SHORT.TXT"), "Corvane Screen\r\n");
  EXPECT_EQ(fs::file_size(Dir / "out/MANUAL.TXT"), 78697u);
  EXPECT_EQ(fs::file_size(Dir / "out/TABLE.DAT"), 20000u);

  r = Run("test SECRET.ZIP --password wrong");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err,
            "corvzip: MANUAL.TXT: wrong password\n"
            "corvzip: SHORT.TXT: wrong password\n"
            "corvzip: TABLE.DAT: wrong password\n");
  // No password and no terminal to ask on.
  r = Run("test SECRET.ZIP SHORT.TXT </dev/null");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "corvzip: SHORT.TXT: encrypted; give the password with --password\n");
}

TEST_F(CorvzipReading, BytesInFrontOfTheArchiveAreFoundWithAWarning) {
  const std::string stub = "MZ" + std::string(4998, '\x90');  // a self-extractor's program
  Write("SFX.EXE", stub + TestData("infozip_deflate.zip"));   // offsets count from the ZIP data
  RunResult r = Run("test SFX.EXE");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err,
            "corvzip: SFX.EXE: warning: 5000 bytes in front of the ZIP data (a self-extracting "
            "program?); offsets adjusted\n");
  EXPECT_NE(r.Out.find("4 members: 4 OK, 0 failed"), std::string::npos) << r.Out;
  // Offsets that already count from the start of the file need no warning.
  ZipLayout layout;
  layout.Entries.push_back({.Name = "A.TXT", .Data = "a"});
  std::string zip = BuildZip(layout);
  std::string shifted = stub;
  layout.Entries[0].LocalHeaderOffset = uint32_t(stub.size());
  layout.DirectoryOffset = uint32_t(stub.size() + zip.find("PK\x01\x02"));
  shifted += BuildZip(layout);
  Write("ADJ.EXE", shifted);
  r = Run("test ADJ.EXE");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
}

TEST_F(CorvzipReading, ArchivesPast2GiBReadByUnsignedOffsets) {
  // A sparse archive: a stored member of 3,000,000,000 zero bytes (a hole on
  // disk), then a small member at an offset past 2 GiB and the directory.
  const uint32_t bigSize = 3000000000u;
  const uint32_t bigCrc = ZerosCrc(bigSize);
  std::string head;
  const auto local = [&](std::string& out, const std::string& name, uint32_t crc, uint32_t size) {
    testsupport::PutLong(out, 0x04034B50);
    for (uint16_t v : {uint16_t(10), uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0x1AC0)})
      testsupport::PutWord(out, v);
    testsupport::PutLong(out, crc);
    testsupport::PutLong(out, size);
    testsupport::PutLong(out, size);
    testsupport::PutWord(out, uint16_t(name.size()));
    testsupport::PutWord(out, 0);
    out += name;
  };
  const auto central = [&](std::string& out, const std::string& name, uint32_t crc, uint32_t size,
                           uint32_t offset) {
    testsupport::PutLong(out, 0x02014B50);
    for (uint16_t v :
         {uint16_t(20), uint16_t(10), uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0x1AC0)})
      testsupport::PutWord(out, v);
    testsupport::PutLong(out, crc);
    testsupport::PutLong(out, size);
    testsupport::PutLong(out, size);
    for (uint16_t v : {uint16_t(name.size()), uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0)})
      testsupport::PutWord(out, v);
    testsupport::PutLong(out, 0);
    testsupport::PutLong(out, offset);
    out += name;
  };
  local(head, "BIG.DAT", bigCrc, bigSize);
  const uint64_t tailOffset = head.size() + uint64_t(bigSize);
  std::string tail;
  local(tail, "TAIL.TXT", testsupport::ReferenceCrc32("tail"), 4);
  tail += "tail";
  const uint64_t directoryOffset = tailOffset + tail.size();
  std::string directory;
  central(directory, "BIG.DAT", bigCrc, bigSize, 0);
  central(directory, "TAIL.TXT", testsupport::ReferenceCrc32("tail"), 4, uint32_t(tailOffset));
  std::string end;
  testsupport::PutLong(end, 0x06054B50);
  for (uint16_t v : {uint16_t(0), uint16_t(0), uint16_t(2), uint16_t(2)})
    testsupport::PutWord(end, v);
  testsupport::PutLong(end, uint32_t(directory.size()));
  testsupport::PutLong(end, uint32_t(directoryOffset));
  testsupport::PutWord(end, 0);
  {
    std::ofstream out(Dir / "HUGE.ZIP", std::ios::binary);
    out << head;
    out.seekp(std::streamoff(tailOffset));
    out << tail << directory << end;
  }
  ASSERT_GT(fs::file_size(Dir / "HUGE.ZIP"), 0x80000000u);
  RunResult r = Run("list HUGE.ZIP");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("3000000000  Stored    3000000000"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("3000000004"), std::string::npos) << r.Out;  // the total
  r = Run("test HUGE.ZIP TAIL.TXT");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("OK         TAIL.TXT"), std::string::npos) << r.Out;
}

TEST_F(CorvzipReading, MessagesSayWhatIsWrong) {
  fs::create_directory(Dir / "FOLDER.ZIP");
  ASSERT_EQ(mkfifo((Dir / "PIPE.ZIP").c_str(), 0600), 0);
  ZipLayout layout;
  layout.Entries.push_back({.Name = "A.TXT", .Data = "a"});
  std::string damaged = BuildZip(layout);
  damaged[damaged.find("PK\x01\x02") + 2] = 9;
  Write("DAMAGED.ZIP", damaged);
  Write("GOOD.ZIP", BuildZip(layout));
  const std::string good = BuildZip(layout);
  Write("CUT.ZIP", good.substr(0, good.find("PK\x01\x02")));
  // A ZIP64 archive whose locator names no ZIP64 end record.
  ZipLayout zip64 = layout;
  std::string locator;
  testsupport::PutLong(locator, 0x07064B50);
  locator += std::string(16, '\0');
  zip64.AfterDirectory = locator;
  zip64.DirectoryOffset = 0xFFFFFFFF;
  Write("ZIP64.ZIP", BuildZip(zip64));
  const struct {
    const char* Args;
    int Exit;
    const char* Err;
  } cases[] = {
      {"list FOLDER.ZIP", 2, "corvzip: FOLDER.ZIP: is a directory, not an archive\n"},
      {"list PIPE.ZIP", 2, "corvzip: PIPE.ZIP: is not a regular file\n"},
      {"list NONE.ZIP", 2, "corvzip: NONE.ZIP: no such file\n"},
      {"test DAMAGED.ZIP", 2,
       "corvzip: DAMAGED.ZIP: the central directory is damaged (a record without its "
       "signature); --salvage finds its members by their local headers\n"},
      {"test DAMAGED.ZIP -v", 2,
       "corvzip: DAMAGED.ZIP: the central directory is damaged (a record without its "
       "signature); --salvage finds its members by their local headers (engine status 9964: "
       "Bad LZH file format)\n"},
      {"test DAMAGED.ZIP --salvage", 0, ""},
      {"test CUT.ZIP", 2,
       "corvzip: CUT.ZIP: not a ZIP archive (no end of central directory record); --salvage "
       "finds its members by their local headers\n"},
      {"test GOOD.ZIP '*.DOC'", 1, "corvzip: GOOD.ZIP: no member matches the masks\n"},
      {"list ZIP64.ZIP", 2,
       "corvzip: ZIP64.ZIP: the central directory is damaged (a record without its "
       "signature); --salvage finds its members by their local headers\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.Args);
    EXPECT_EQ(r.ExitCode, c.Exit) << c.Args;
    EXPECT_EQ(r.Err, c.Err) << c.Args;
  }
}

}  // namespace
}  // namespace corvzip
