// Split and spanned sets: zip -s sets (made at test time; skipped without
// zip) and sets cut by the test's own builder as PKZIP's spanned floppies
// were, copied off under the names zip -s gives, read whole when their parts
// stand beside the last one; a missing part is named, and no part is ever
// written over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "run_corvzip.h"
#include "testsupport/split_zip.h"
#include "testsupport/zip_writer.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;
using testsupport::ZipLayout;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

class SplitSets : public ::testing::Test {
 protected:
  RunResult Run(const std::string& args) { return RunCorvzip(Dir.Path, args); }
  // Cuts the archive into parts of partSize bytes named stem.z01, ...,
  // stem.zip (upper case: stem.Z01, ..., stem.ZIP); how many.
  size_t WriteSet(const ZipLayout& layout, const std::string& stem, bool upper, size_t partSize) {
    const std::vector<std::string> parts = testsupport::SplitZip(BuildZip(layout), partSize);
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string number = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
      const std::string ext = i + 1 == parts.size() ? "zip" : "z" + number;
      std::string name = stem + "." + ext;
      if (upper)
        for (size_t at = stem.size(); at < name.size(); ++at) name[at] = char(toupper(name[at]));
      testsupport::WriteHostFile(Dir / name, parts[i]);
    }
    return parts.size();
  }
  TempDir Dir;
};

TEST_F(SplitSets, ZipSplitSetsReadWhole) {
  if (!ToolThere("zip")) GTEST_SKIP() << "zip is missing";
  const std::string big = RandomBytes(200000, 1);  // runs across three parts
  testsupport::WriteHostFile(Dir / "big.bin", big);
  testsupport::WriteHostFile(Dir / "small.txt", "small");
  // Plain records, and ZIP64 ones (-fz), whose end record gives the disks.
  for (const std::string flags : {"", "-fz "}) {
    SCOPED_TRACE(flags);
    fs::remove_all(Dir / "out");
    for (const char* part : {"X.zip", "X.z01", "X.z02", "X.z03"}) fs::remove(Dir / part);
    ASSERT_TRUE(RunIn(Dir.Path, "zip -q " + flags + "-s 64k X.zip big.bin small.txt"));
    ASSERT_TRUE(fs::exists(Dir / "X.z03"));

    RunResult r = Run("list X.zip");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find(" 2 members\n"), std::string::npos) << r.Out;
    r = Run("test X.zip");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("2 members: 2 OK, 0 failed"), std::string::npos) << r.Out;
    r = Run("extract X.zip -d out -q -j 2");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(testsupport::ReadHostFile(Dir / "out/big.bin") == big);
    EXPECT_EQ(testsupport::ReadHostFile(Dir / "out/small.txt"), "small");
  }

  // A part away: named, and nothing is read as damaged.
  fs::rename(Dir / "X.z02", Dir / "away");
  for (const char* command : {"list X.zip", "test X.zip", "extract X.zip -d out2"}) {
    SCOPED_TRACE(command);
    const RunResult r = Run(command);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err,
              "corvzip: X.zip: part 2 of 4, X.z02, is missing (a split or spanned archive "
              "is read with all its parts beside the last one)\n");
  }
  EXPECT_TRUE(fs::is_empty(Dir / "out2"));
}

TEST_F(SplitSets, SpannedFloppiesCopiedOffUnderThoseNames) {
  ZipLayout layout;
  const std::string data = RandomBytes(5000, 2);
  layout.Entries.push_back({.Name = "PROGRAM.EXE", .Data = data});
  layout.Entries.push_back({.Name = "README.TXT", .Data = "read me"});
  layout.Entries.push_back({.Name = "SETUP.INI", .Data = "[setup]"});
  // Upper-case names as DOS kept them, lower-case ones as zip -s gives.
  for (const bool upper : {true, false}) {
    SCOPED_TRACE(upper);
    const std::string stem = upper ? "DISKS" : "disks";
    const size_t parts = WriteSet(layout, stem, upper, 1440);
    ASSERT_EQ(parts, 4u);
    const std::string last = stem + (upper ? ".ZIP" : ".zip");
    RunResult r = Run("test " + last + " -q");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("3 members: 3 OK, 0 failed"), std::string::npos) << r.Out;
    r = Run("extract " + last + " -d out-" + stem + " -q");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(testsupport::ReadHostFile(Dir / ("out-" + stem + "/PROGRAM.EXE")) == data);
  }
  // The builder's sets read alike with a peer that reads split sets.
  if (ToolThere("7zz")) {
    EXPECT_TRUE(RunIn(Dir.Path, "7zz t disks.zip")) << "7zz does not read the builder's set";
  }
}

TEST_F(SplitSets, NoPartIsWrittenOver) {
  ZipLayout layout;
  layout.Entries.push_back({.Name = "SET.Z01", .Data = RandomBytes(3000, 3)});
  WriteSet(layout, "SET", true, 1000);
  const std::string before = testsupport::ReadHostFile(Dir / "SET.Z01");
  const RunResult r = Run("extract SET.ZIP --overwrite");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "corvzip: SET.Z01: would overwrite the archive itself\n");
  EXPECT_TRUE(testsupport::ReadHostFile(Dir / "SET.Z01") == before);
}

}  // namespace
}  // namespace corvzip
