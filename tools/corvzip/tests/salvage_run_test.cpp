// corvzip --salvage and --keep-damaged as a user meets them: what is kept
// and what is not, the checks of a normal extraction kept under salvage, and
// bad input (a file of noise, a header that claims 4 GiB, names that lead
// outside the output directory, members of the same name in glued archives)
// giving a clear message and never a file where it should not be.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_corvzip.h"
#include "testsupport/noise_bytes.h"
#include "testsupport/zip_writer.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;
using testsupport::ZipEntry;
using testsupport::ZipLayout;

std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + " of the manual\r\n";
  return text;
}

// An archive of three stored members whose second has its data damaged
// (its CRC-32 is not that of its bytes).
std::string WithADamagedMember() {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "FIRST.TXT", .Data = Lines(20)});
  ZipEntry damaged{.Name = "SECOND.TXT", .Data = Lines(30)};
  damaged.Crc32 = testsupport::ReferenceCrc32(Lines(30)) ^ 1;
  layout.Entries.push_back(damaged);
  layout.Entries.push_back({.Name = "THIRD.TXT", .Data = Lines(10)});
  return testsupport::BuildZip(layout);
}

TEST(KeepDamaged, KeepsTheBytesOfAFailedMemberWithAWarningAndExitOne) {
  for (const char* salvage : {"", " --salvage"}) {
    SCOPED_TRACE(*salvage ? "salvage" : "plain");
    TempDir dir;
    testsupport::WriteHostFile(dir / "A.ZIP", WithADamagedMember());
    RunResult r = RunCorvzip(dir.Path, std::string("extract A.ZIP -d out") + salvage);
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_FALSE(fs::exists(dir / "out/SECOND.TXT")) << "nothing is kept without --keep-damaged";
    EXPECT_TRUE(fs::exists(dir / "out/THIRD.TXT"));

    r = RunCorvzip(dir.Path, std::string("extract A.ZIP -d kept --keep-damaged") + salvage);
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_EQ(testsupport::ReadHostFile(dir / "kept/SECOND.TXT"), Lines(30));
    EXPECT_NE(r.Err.find("SECOND.TXT: CRC-32 mismatch"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("warning: the bytes decoded so far are kept"), std::string::npos) << r.Err;
    EXPECT_EQ(testsupport::ReadHostFile(dir / "kept/THIRD.TXT"), Lines(10));
  }
}

// A member cut short keeps what was there of it.
TEST(KeepDamaged, KeepsWhatACutMemberHeld) {
  TempDir dir;
  ZipLayout layout;
  layout.Entries.push_back({.Name = "FIRST.TXT", .Data = Lines(20)});
  layout.Entries.push_back({.Name = "LAST.TXT", .Data = Lines(200)});
  const std::string archive = testsupport::BuildZip(layout);
  const size_t cut = archive.find("LAST.TXT") + 8 + 1000;
  testsupport::WriteHostFile(dir / "CUT.ZIP", archive.substr(0, cut));
  const RunResult r = RunCorvzip(dir.Path, "extract --salvage --keep-damaged CUT.ZIP -d out");
  EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("LAST.TXT: the archive ends inside the member's data"), std::string::npos)
      << r.Err;
  EXPECT_EQ(testsupport::ReadHostFile(dir / "out/LAST.TXT"), Lines(200).substr(0, 1000));
  EXPECT_NE(r.Out.find("salvage: 2 members found, 1 recovered, 1 lost"), std::string::npos)
      << r.Out;
}

TEST(SalvageInput, NoiseGivesAClearMessage) {
  TempDir dir;
  testsupport::WriteHostFile(dir / "NOISE.BIN", testsupport::NoiseBytes(8 << 20, 5));
  const RunResult r = RunCorvzip(dir.Path, "test --salvage NOISE.BIN");
  EXPECT_EQ(r.ExitCode, 2) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("no member found: not a ZIP archive, or nothing of one is left"),
            std::string::npos)
      << r.Err;
}

// A header that claims 4 GiB of data in a file of a few kilobytes: the
// space up to the next header is its data where the CRC-32 confirms them,
// else the member is cut short; the members after it are found either way.
TEST(SalvageInput, AHeaderClaimingFourGigabytesIsWeighedByItsCrc) {
  struct Case {
    const char* Name;
    bool Damaged;  // a byte of its data flipped
  };
  for (const Case& c : {Case{"its data whole", false}, Case{"its data damaged", true}}) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    ZipLayout layout;
    ZipEntry huge{.Name = "HUGE.DAT", .Data = Lines(40)};
    huge.Crc32 = testsupport::ReferenceCrc32(huge.Data);
    if (c.Damaged) huge.Data[100] ^= 0x20;
    huge.CompressedSize = 0xFFFFFFF0u;
    huge.UncompressedSize = 0xFFFFFFF0u;
    layout.Entries.push_back(huge);
    layout.Entries.push_back({.Name = "AFTER.TXT", .Data = Lines(5)});
    const std::string archive = testsupport::BuildZip(layout);
    testsupport::WriteHostFile(dir / "HUGE.ZIP", archive.substr(0, archive.find("PK\x01\x02")));
    const RunResult r = RunCorvzip(dir.Path, "extract --salvage HUGE.ZIP -d out");
    EXPECT_EQ(r.ExitCode, c.Damaged ? 1 : 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find(c.Damaged ? "salvage: 2 members found, 1 recovered, 1 lost"
                                   : "salvage: 2 members found, 2 recovered, 0 lost"),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(testsupport::ReadHostFile(dir / "out/AFTER.TXT"), Lines(5));
    if (c.Damaged)
      EXPECT_FALSE(fs::exists(dir / "out/HUGE.DAT"));
    else
      EXPECT_EQ(testsupport::ReadHostFile(dir / "out/HUGE.DAT"), Lines(40));
  }
}

// Salvage keeps the checks of a normal extraction: a name that leads
// outside the output directory is refused, and of two glued archives'
// members of one name the second does not replace the first.
TEST(SalvageInput, KeepsTheChecksOfANormalExtraction) {
  TempDir dir;
  ZipLayout first;
  first.Entries.push_back({.Name = "../EVIL.TXT", .Data = "outside"});
  first.Entries.push_back({.Name = "SAME.TXT", .Data = "the first archive's"});
  ZipLayout second;
  second.Entries.push_back({.Name = "SAME.TXT", .Data = "the second archive's"});
  second.Entries.push_back({.Name = "/ABS.TXT", .Data = "absolute"});
  const std::string glued = testsupport::BuildZip(first) + testsupport::BuildZip(second);
  testsupport::WriteHostFile(dir / "GLUED.ZIP", glued);
  fs::create_directory(dir / "box");
  const RunResult r =
      RunCorvzip(dir.Path + "/box", "extract --salvage ../GLUED.ZIP -d out --keep-paths");
  EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
  EXPECT_FALSE(fs::exists(dir / "box/EVIL.TXT"));
  EXPECT_FALSE(fs::exists(dir / "EVIL.TXT"));
  EXPECT_FALSE(fs::exists("/ABS.TXT"));
  EXPECT_EQ(testsupport::ReadHostFile(dir / "box/out/SAME.TXT"), "the first archive's");
  EXPECT_NE(r.Out.find("salvage: 4 members found, 1 recovered, 3 lost"), std::string::npos)
      << r.Out << r.Err;
}

}  // namespace
}  // namespace corvzip
