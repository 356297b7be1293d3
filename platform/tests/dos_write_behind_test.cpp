// Held writes (BufferWrites): the file's content is complete on the host when
// it closes, every other operation sees the held bytes, and a host failure
// (a full disk) or an injected one reaches the program as the code of a
// write or of the close.
#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/dos_facade.h"
#include "platform/dos_faults.h"
#include "platform/dos_test_support.h"

namespace platform::testing {
namespace {

using WriteBehindTest = DosTest;

std::string Pattern(size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = char(i * 31 + seed + i / 977);
  return bytes;
}

TEST_F(WriteBehindTest, TheContentIsCompleteOnTheHostWhenTheFileCloses) {
  const std::vector<std::vector<size_t>> runs = {
      {},                              // nothing written
      {0, 1, 0},                       // empty and tiny writes
      std::vector<size_t>(300, 4096),  // the engine's stored blocks, past the buffer
      std::vector<size_t>(100, 8193),  // its window flushes
      {size_t{256} * 1024},            // exactly one buffer
      {size_t{256} * 1024 - 1, 2, size_t{256} * 1024 + 1, 3},  // edges of the buffer
      {5, size_t{3} * 1024 * 1024, 7},                         // a write larger than the buffer
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE(r);
    std::string expected;
    DosFile file;
    Assign(file, "C:\\OUT.DAT");
    EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
    ProgramDos().BufferWrites(file);
    for (size_t k = 0; k < runs[r].size(); ++k) {
      std::string block = Pattern(runs[r][k], unsigned(k));
      EXPECT_EQ(ProgramDos().BlockWrite(file, block.data(), uint32_t(block.size()), nullptr),
                DosCode::Ok);
      expected += block;
    }
    Close(file);
    ASSERT_EQ(IoResult(), DosOk);
    EXPECT_EQ(ReadHostFile(HostC("OUT.DAT")), expected);
  }
}

TEST_F(WriteBehindTest, OtherOperationsSeeTheHeldBytes) {
  DosFile file;
  Assign(file, "C:\\OUT.DAT");
  EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
  ProgramDos().BufferWrites(file);
  EXPECT_EQ(ProgramDos().BlockWrite(file, "abcdefgh", 8, nullptr), DosCode::Ok);
  EXPECT_EQ(FilePos(file), 8);
  EXPECT_EQ(FileSize(file), 8);
  Seek(file, 2);
  EXPECT_EQ(ProgramDos().BlockWrite(file, "XY", 2, nullptr), DosCode::Ok);
  Seek(file, 0);
  char back[8] = {};
  uint32_t got = 0;
  BlockRead(file, back, 8, &got);
  EXPECT_EQ(std::string(back, got), "abXYefgh");
  Seek(file, 6);
  EXPECT_EQ(ProgramDos().BlockWrite(file, "!", 1, nullptr), DosCode::Ok);
  Truncate(file);
  EXPECT_EQ(FileSize(file), 7);
  EXPECT_EQ(ProgramDos().BlockWrite(file, "?", 1, nullptr), DosCode::Ok);
  EXPECT_EQ(ProgramDos().SeekUnsigned(file, 0), DosCode::Ok);
  EXPECT_EQ(ProgramDos().BlockWrite(file, "Z", 1, nullptr), DosCode::Ok);
  Close(file);
  ASSERT_EQ(IoResult(), DosOk);
  EXPECT_EQ(ReadHostFile(HostC("OUT.DAT")), "ZbXYef!?");
}

TEST_F(WriteBehindTest, AnInjectedWriteFailureStrikesThatWriteAndTakesNoBytes) {
  DosFile file;
  Assign(file, "C:\\OUT.DAT");
  EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
  ProgramDos().BufferWrites(file);
  InjectFault(DosOp::Write, 2, DosDiskFull);
  std::vector<uint16_t> codes;
  for (const char* block : {"one ", "two ", "three"}) {
    codes.push_back(CodeNumber(
        ProgramDos().BlockWrite(file, block, uint32_t(std::string(block).size()), nullptr)));
  }
  Close(file);
  codes.push_back(IoResult());
  EXPECT_EQ(codes, (std::vector<uint16_t>{DosOk, DosDiskFull, DosOk, DosOk}));
  EXPECT_EQ(ReadHostFile(HostC("OUT.DAT")), "one three");
}

TEST_F(WriteBehindTest, AFullDiskReachesALaterWriteOrTheCloseAs101) {
  std::string small = Root.Make("small");
  std::string outcome = RunInChild([&]() -> std::string {
    // A file-size limit stands in for a full disk where no small file
    // system can be mounted.
    if (!MountPrivateTmpfs(small, size_t{64} * 1024)) {
      rlimit limit{rlim_t{64} * 1024, rlim_t{64} * 1024};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: no way to fill a disk";
    }
    DosConfig config;
    config.Drives.push_back({'C', small, false});
    InitDos(config);
    std::string codes;
    DosFile file;
    // Held bytes that do not fit: the close reports it.
    Assign(file, "C:\\CLOSE.DAT");
    EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
    ProgramDos().BufferWrites(file);
    std::string block(size_t{100} * 1024, 'x');
    codes += std::to_string(CodeNumber(
                 ProgramDos().BlockWrite(file, block.data(), uint32_t(block.size()), nullptr))) +
             " ";
    Close(file);
    codes += std::to_string(IoResult()) + " | ";
    EraseFile("C:\\CLOSE.DAT");
    EXPECT_EQ(IoResult(), DosOk);
    // More than the buffer holds: the write that must hand them over fails,
    // and so does every write after it; the close has nothing left to fail.
    Assign(file, "C:\\WRITE.DAT");
    EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
    ProgramDos().BufferWrites(file);
    std::string large(size_t{200} * 1024, 'y');
    for (int k = 0; k < 3; ++k) {
      codes += std::to_string(CodeNumber(
                   ProgramDos().BlockWrite(file, large.data(), uint32_t(large.size()), nullptr))) +
               " ";
    }
    Close(file);
    codes += std::to_string(IoResult());
    return codes;
  });
  if (outcome.rfind("skip:", 0) == 0) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome, "0 101 | 0 101 101 0");
}

}  // namespace
}  // namespace platform::testing
