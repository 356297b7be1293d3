// corvzip create's inputs: member names from the paths as given, links and
// loops under -r, and names DOS cannot hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run_corvzip.h"
#include "testsupport/zip_writer.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;

// kit/ with a file, a subdirectory, links of every kind and a pipe; a file
// outside it; kitlink, a link to kit.
void MakeKit(const TempDir& dir) {
  fs::create_directories(dir / "kit/sub");
  fs::create_directories(dir / "outside");
  testsupport::WriteHostFile(dir / "kit/readme.txt", "read me");
  testsupport::WriteHostFile(dir / "kit/sub/a.txt", "a");
  testsupport::WriteHostFile(dir / "outside/hostname", "secret");
  fs::create_directory_symlink("..", dir / "kit/sub/up");          // a loop
  fs::create_directory_symlink(".", dir / "kit/self");             // a loop
  fs::create_symlink("../outside/hostname", dir / "kit/out.txt");  // a file outside
  fs::create_directory_symlink("../outside", dir / "kit/ext");     // a directory outside
  fs::create_symlink("nowhere", dir / "kit/dangling");
  ASSERT_EQ(mkfifo((dir / "kit/pipe").c_str(), 0600), 0);
  fs::create_directory_symlink("kit", dir / "kitlink");
}

TEST(CreateInputs, LinksAddWhatTheyPointToUnderTheirOwnNames) {
  TempDir dir;
  MakeKit(dir);
  const RunResult made = RunCorvzip(dir.Path, "create k.zip -r kitlink --host-names");
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  EXPECT_EQ(MemberNames(dir.Path, "k.zip"),
            (std::vector<std::string>{"kitlink/ext/hostname", "kitlink/out.txt",
                                      "kitlink/readme.txt", "kitlink/sub/a.txt"}));
  for (const char* skipped : {"kitlink/sub/up: skipped: a link to a directory it is in",
                              "kitlink/self: skipped: a link to a directory it is in",
                              "kitlink/dangling: skipped: a link to nothing",
                              "kitlink/pipe: skipped: not a regular file"})
    EXPECT_NE(made.Err.find(skipped), std::string::npos) << made.Err;
  // The link's member holds the file it points to.
  const RunResult out = RunCorvzip(dir.Path, "extract k.zip out.txt -d x");
  ASSERT_EQ(out.ExitCode, 0) << out.Err;
  EXPECT_EQ(testsupport::ReadHostFile(dir / "x/out.txt"), "secret");
  // The same kit under DOS names, given through the link.
  const RunResult dos = RunCorvzip(dir.Path, "create d.zip -r kitlink");
  ASSERT_EQ(dos.ExitCode, 0) << dos.Err;
  EXPECT_EQ(MemberNames(dir.Path, "d.zip"),
            (std::vector<std::string>{"KITLINK/EXT/HOSTNAME", "KITLINK/OUT.TXT",
                                      "KITLINK/README.TXT", "KITLINK/SUB/A.TXT"}));
}

// Names come from the paths as written, never from where they lead.
TEST(CreateInputs, NamesFromThePathsAsGiven) {
  TempDir dir;
  MakeKit(dir);
  fs::remove(dir / "kit/pipe");
  fs::remove(dir / "kit/dangling");
  const struct {
    const char* InDir;  // where corvzip runs, below the test's directory
    std::string Paths;
    std::vector<std::string> Names;
  } cases[] = {
      {"kit", ". -r", {"ext/hostname", "out.txt", "readme.txt", "sub/a.txt"}},
      // sub/up leads to kit, which holds sub but is not above it here.
      {"kit/sub",
       "../../kit/sub/ -r",
       {"sub/a.txt", "sub/up/ext/hostname", "sub/up/out.txt", "sub/up/readme.txt"}},
      {"kit/sub", ".. -r", {"ext/hostname", "out.txt", "readme.txt", "sub/a.txt"}},
      {"kit/sub", "../sub/../out.txt a.txt", {"out.txt", "a.txt"}},
      {"kit/sub", "'" + (dir / "kit/readme.txt") + "'", {"readme.txt"}},
      {"kit", "ext -r", {"ext/hostname"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Paths);
    const std::string archive = dir / ("n" + std::to_string(n++) + ".zip");
    const RunResult made =
        RunCorvzip(dir / c.InDir, "create '" + archive + "' --host-names " + c.Paths);
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    EXPECT_EQ(MemberNames(dir.Path, archive), c.Names);
  }
}

// The archive being made is never one of its own members.
TEST(CreateInputs, TheArchiveIsPassedOverOrRefused) {
  TempDir dir;
  MakeKit(dir);
  fs::remove(dir / "kit/pipe");
  ASSERT_EQ(RunCorvzip(dir.Path, "create kit/k.zip kit/readme.txt --host-names").ExitCode, 0);
  const RunResult again = RunCorvzip(dir.Path, "create --overwrite kit/k.zip -r kit --host-names");
  ASSERT_EQ(again.ExitCode, 0) << again.Err;
  EXPECT_NE(again.Err.find("kit/k.zip: skipped: the archive itself"), std::string::npos)
      << again.Err;
  for (const std::string& name : MemberNames(dir.Path, "kit/k.zip")) EXPECT_NE(name, "kit/k.zip");
  const RunResult named = RunCorvzip(dir.Path, "create --overwrite kit/k.zip kit/k.zip");
  EXPECT_EQ(named.ExitCode, 2);
  EXPECT_NE(named.Err.find("is the archive being made"), std::string::npos) << named.Err;
}

// Names DOS cannot create are refused under --dos-names, in any part of the
// path, and kept under --host-names; a backslash is refused under both.
TEST(CreateInputs, NamesDosCannotCreate) {
  TempDir dir;
  const struct {
    const char* Path;  // below in/
    const char* Message;
  } cases[] = {
      {"foo.", "ends in a dot"},        {"con", "DOS device"},
      {"Aux.txt", "DOS device"},        {"nul.", "ends in a dot"},
      {"com1.bat", "DOS device"},       {"LPT3", "DOS device"},
      {"prn/readme.txt", "DOS device"}, {"kit./readme.txt", "ends in a dot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    fs::remove_all(dir / "in");
    fs::create_directories(fs::path(dir / "in/" + c.Path).parent_path());
    testsupport::WriteHostFile(dir / "in/" + c.Path, "x");
    const RunResult dos = RunCorvzip(dir.Path, "create d.zip -r in");
    EXPECT_EQ(dos.ExitCode, 2);
    EXPECT_NE(dos.Err.find(c.Message), std::string::npos) << dos.Err;
    EXPECT_FALSE(fs::exists(dir / "d.zip"));
    const RunResult host = RunCorvzip(dir.Path, "create --overwrite h.zip -r in --host-names");
    EXPECT_EQ(host.ExitCode, 0) << host.Err;
  }
  for (const char* names : {"--dos-names", "--host-names"}) {
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    testsupport::WriteHostFile(dir / "in/a\\b", "x");
    const RunResult r = RunCorvzip(dir.Path, std::string("create b.zip -r in ") + names);
    EXPECT_EQ(r.ExitCode, 2) << names;
    EXPECT_FALSE(fs::exists(dir / "b.zip"));
  }
}

}  // namespace
}  // namespace corvzip
