#include "output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_test_support.h"
#include "progress.h"
#include "run_corvzip.h"
#include "testsupport/zip_writer.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(OpenOutputTree(Tree, Dir / "out", error)) << error;
  }
  void TearDown() override { CloseOutputTree(Tree); }

  // Writes one member's file; the error text, or "" when it was kept, or
  // "skipped".
  std::string Put(const std::string& stored, const std::string& data, bool keep = true) {
    return PutInPieces(stored, data, {data.size()}, keep);
  }
  // The same, the data handed over in pieces of the sizes given.
  std::string PutInPieces(const std::string& stored, const std::string& data,
                          const std::vector<size_t>& pieces, bool keep = true) {
    const HostName name = MakeHostName(stored, false, {.KeepPaths = true});
    OutputFile file;
    std::string error;
    switch (OpenOutputFile(Tree, name, file, error)) {
      case OpenOutcome::Skipped:
        return "skipped";
      case OpenOutcome::Failed:
        return error;
      case OpenOutcome::Opened:
        break;
    }
    size_t at = 0;
    for (const size_t piece : pieces) {
      if (!WriteOutputFile(Tree, file, reinterpret_cast<const uint8_t*>(data.data()) + at, piece,
                           error))
        return error;
      at += piece;
    }
    if (!CloseOutputFile(Tree, file, keep, Stamp, stored, error)) return keep ? error : "discarded";
    return "";
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(Dir / "out"))
      names.insert(fs::relative(e.path(), Dir / "out").string());
    return names;
  }

  TempDir Dir;
  OutputTree Tree;
  FileStamp Stamp{.Modified = {740138400, 0}};  // 1993-06-15 10:00 UTC
};

TEST_F(OutputFiles, NoMemberReplacesAFileAnotherMemberOfTheRunWrote) {
  EXPECT_EQ(Put("DOC/A.TXT", "first"), "");
  EXPECT_EQ(Put("DOC\\A.TXT", "second"),
            "would overwrite DOC/A.TXT, which member DOC/A.TXT wrote in this run");
  Tree.Policy.Overwrite = true;  // not even then
  EXPECT_EQ(Put("DOC/A.TXT", "third"),
            "would overwrite DOC/A.TXT, which member DOC/A.TXT wrote in this run");
  EXPECT_EQ(testsupport::ReadHostFile(Dir / "out/DOC/A.TXT"), "first");
  EXPECT_EQ(Names(), (std::set<std::string>{"DOC", "DOC/A.TXT"}));
}

// Small pieces are gathered before they reach the host and large ones go
// straight there; either way the file holds the bytes in order.
TEST_F(OutputFiles, PiecesSmallAndLargeArriveInOrder) {
  const std::vector<std::vector<size_t>> cases = {
      {10, 70000, 5, 300000, 100},    // a large piece after held bytes, then held again
      {262144, 262144, 3},            // whole blocks straight through
      {65535, 65536, 200000, 1},      // just under and at the size written directly
      std::vector<size_t>(33, 8193),  // a decoder's windows, past the held buffer's size
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    size_t total = 0;
    for (const size_t piece : cases[c]) total += piece;
    std::string data(total, '\0');
    for (size_t i = 0; i < total; ++i) data[i] = char((i * 7919 + i / 251) & 0xFF);
    const std::string name = "P" + std::to_string(c) + ".BIN";
    EXPECT_EQ(PutInPieces(name, data, cases[c]), "");
    EXPECT_EQ(testsupport::ReadHostFile(Dir / ("out/" + name)), data);
  }
}

TEST_F(OutputFiles, AFileThatWasThereIsKeptUnlessOverwriteAndSkippedWithSkipExisting) {
  testsupport::WriteHostFile(Dir / "out/OLD.TXT", "mine");
  EXPECT_EQ(Put("OLD.TXT", "new"),
            "OLD.TXT exists (--overwrite replaces it, --skip-existing passes over it)");
  EXPECT_EQ(testsupport::ReadHostFile(Dir / "out/OLD.TXT"), "mine");
  Tree.Policy.SkipExisting = true;
  EXPECT_EQ(Put("OLD.TXT", "new"), "skipped");
  Tree.Policy = {.Overwrite = true};
  EXPECT_EQ(Put("OLD.TXT", "damaged", false), "discarded");  // a failed member replaces nothing
  EXPECT_EQ(testsupport::ReadHostFile(Dir / "out/OLD.TXT"), "mine");
  EXPECT_EQ(Put("OLD.TXT", "new"), "");
  EXPECT_EQ(testsupport::ReadHostFile(Dir / "out/OLD.TXT"), "new");
  struct stat st {};
  ASSERT_EQ(stat((Dir / "out/OLD.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 740138400);
  EXPECT_EQ(Names(), std::set<std::string>{"OLD.TXT"});  // no temporary file left
}

TEST_F(OutputFiles, EveryWritersTemporaryFileGoesWhenASignalEndsTheRun) {
  // Each writer (the run, a job, the last job there can be) replaces a file
  // that is there, so each writes a named temporary file beside it.
  const std::vector<unsigned> writers = {0, 1, OutputWriters - 1};
  std::vector<OutputTree> trees;
  std::vector<OutputFile> files(writers.size());
  std::set<std::string> targets;
  Tree.Policy = {.Overwrite = true};
  for (size_t i = 0; i < writers.size(); ++i) {
    const std::string target = "F" + std::to_string(i) + ".TXT";
    testsupport::WriteHostFile(Dir / ("out/" + target), "old");
    targets.insert(target);
    trees.push_back(Tree);  // a job's copy of the run's tree
    trees.back().Writer = writers[i];
  }
  for (size_t i = 0; i < writers.size(); ++i) {
    std::string error;
    const HostName name = MakeHostName("F" + std::to_string(i) + ".TXT", false, {});
    ASSERT_EQ(OpenOutputFile(trees[i], name, files[i], error), OpenOutcome::Opened) << error;
    ASSERT_TRUE(
        WriteOutputFile(trees[i], files[i], reinterpret_cast<const uint8_t*>("new"), 3, error))
        << error;
  }
  ASSERT_EQ(Names().size(), 2 * writers.size()) << "a temporary file beside each target";

  RemovePendingOutput();  // what the signal handler does
  EXPECT_EQ(Names(), targets) << "no writer's temporary file is left";
  for (const std::string& target : targets)
    EXPECT_EQ(testsupport::ReadHostFile(Dir / ("out/" + target)), "old");
  for (size_t i = 0; i < writers.size(); ++i) {
    std::string error;
    EXPECT_FALSE(CloseOutputFile(trees[i], files[i], false, Stamp, "", error));
  }
  EXPECT_EQ(Names(), targets);
}

TEST_F(OutputFiles, NamesReachNothingOutsideThroughLinksOrFilesInTheWay) {
  fs::create_directory(Dir / "elsewhere");
  fs::create_directory_symlink(Dir / "elsewhere", Dir / "out/LINK");
  EXPECT_EQ(Put("LINK/A.TXT", "x"), "LINK is a symbolic link, which corvzip does not follow");
  testsupport::WriteHostFile(Dir / "out/FILE", "x");
  EXPECT_EQ(Put("FILE/A.TXT", "x"), "FILE is there and is not a directory");
  fs::create_directory(Dir / "out/DIR");
  Tree.Policy.Overwrite = true;
  EXPECT_EQ(Put("DIR", "x"), "DIR is a directory");
  fs::create_symlink(Dir / "elsewhere/T.TXT", Dir / "out/T.TXT");
  EXPECT_EQ(Put("T.TXT", "x"), "");  // the link is replaced, not followed
  EXPECT_TRUE(fs::is_empty(Dir / "elsewhere"));
}

// Another thread exchanges out/SUB with a link to a directory outside the
// tree over and over while members are written into SUB: every level is
// opened from the tree's own descriptor without following a link, so a
// member meets either the directory or a refusal, never the outside.
TEST_F(OutputFiles, ADirectorySwappedWithALinkOutsideMeanwhileLeadsNothingThere) {
  fs::create_directory(Dir / "elsewhere");
  fs::create_directory(Dir / "out/SUB");
  fs::create_directory_symlink(Dir / "elsewhere", Dir / "out/LINK");
  int kept = 0;
  {
    platform::testing::NameSwapper swapper(Dir / "out/SUB", Dir / "out/LINK");
    for (int i = 0; i < 3000; ++i) kept += Put("SUB/M" + std::to_string(i) + ".TXT", "x").empty();
    EXPECT_GT(swapper.Swaps(), 1);
  }
  EXPECT_TRUE(fs::is_empty(Dir / "elsewhere"));
  const fs::path real = fs::is_symlink(Dir / "out/SUB") ? Dir / "out/LINK" : Dir / "out/SUB";
  EXPECT_EQ(platform::testing::HostTree(real).size(), size_t(kept));
}

TEST_F(OutputFiles, CaseProbeTellsWhetherNamesFoldAndLeavesNothing) {
  EXPECT_FALSE(NamesFoldCase(Tree)) << "this test directory tells case apart";
  EXPECT_TRUE(Names().empty());
  // A directory where the probe's other spelling answers, as on FAT.
  const std::string other = ".CORVZIP-CASE-" + std::to_string(getpid()) + ".TMP";
  testsupport::WriteHostFile(Dir / ("out/" + other), "");
  EXPECT_TRUE(NamesFoldCase(Tree));
  EXPECT_EQ(Names(), std::set<std::string>{other}) << "the probe is gone";
  // No probe can be made in a directory that is gone: taken as folding.
  fs::remove_all(Dir / "out");
  EXPECT_TRUE(NamesFoldCase(Tree));
}

TEST(ProgressLine, ShowsBytesMembersRateAndTimeLeft) {
  EXPECT_EQ(ProgressLine({.BytesDone = 120500000,
                          .BytesTotal = 293000000,
                          .MembersDone = 17,
                          .MembersTotal = 40,
                          .Seconds = 2}),
            "  41% 120.5 MB of 293.0 MB, 17 of 40 members, 60.2 MB/s, 0:03 left");
  EXPECT_EQ(ProgressLine({.BytesDone = 0, .BytesTotal = 0, .MembersDone = 0, .MembersTotal = 1}),
            " 100% 0.0 MB of 0.0 MB, 0 of 1 members");
}

}  // namespace
}  // namespace corvzip
