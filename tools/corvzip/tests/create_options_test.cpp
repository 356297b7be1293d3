// corvzip create's everyday options: lists of names, exclusions, quiet and
// verbose output, reproducible archives and jobs.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "create_arguments.h"
#include "run_corvzip.h"
#include "testsupport/zip_writer.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;

// in/ with text, a program-like file, backups and subdirectories.
void MakeTree(const std::string& root) {
  fs::create_directories(root + "/in/sub");
  fs::create_directories(root + "/in/tmp");
  std::string text, binary;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 53) + " of the kit\r\n";
  for (int i = 0; i < 30000; ++i) binary += char((i * 7919) >> (i % 7));
  testsupport::WriteHostFile(root + "/in/a.txt", text);
  testsupport::WriteHostFile(root + "/in/b.bak", "backup");
  testsupport::WriteHostFile(root + "/in/sub/c.txt", text.substr(0, 5000));
  testsupport::WriteHostFile(root + "/in/sub/d.BAK", "backup");
  testsupport::WriteHostFile(root + "/in/tmp/e.exe", binary);
}

TEST(CreateOptions, NamesFromAListOrStandardInput) {
  TempDir dir;
  MakeTree(dir.Path);
  testsupport::WriteHostFile(dir / "list.txt", "in/sub/c.txt\r\n\nin/a.txt\nin/tmp\n");
  const std::vector<std::string> listed{"C.TXT", "A.TXT", "TMP/E.EXE"};
  const struct {
    const char* Args;
    std::vector<std::string> Names;
  } cases[] = {
      {"--names-from list.txt -r", listed},
      {"-@ list.txt -r", listed},
      {"--names-from - -r < list.txt", listed},
      {"-r -@ < list.txt", listed},
      {"in/b.bak -r -@ - < list.txt", {"B.BAK", "C.TXT", "A.TXT", "TMP/E.EXE"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const std::string archive = "n" + std::to_string(n++) + ".zip";
    const RunResult made = RunCorvzip(dir.Path, "create " + archive + " " + c.Args);
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    EXPECT_EQ(MemberNames(dir.Path, archive), c.Names);
  }
  const RunResult missing = RunCorvzip(dir.Path, "create m.zip --names-from nothere.txt");
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_NE(missing.Err.find("nothere.txt: cannot be read"), std::string::npos) << missing.Err;
  const RunResult empty = RunCorvzip(dir.Path, "create m.zip -@ < /dev/null");
  EXPECT_EQ(empty.ExitCode, 2);
  EXPECT_NE(empty.Err.find("no files given"), std::string::npos) << empty.Err;
}

TEST(CreateOptions, ExcludeMasks) {
  TempDir dir;
  MakeTree(dir.Path);
  const struct {
    const char* Excludes;
    std::vector<std::string> Names;
  } cases[] = {
      {"", {"IN/A.TXT", "IN/B.BAK", "IN/SUB/C.TXT", "IN/SUB/D.BAK", "IN/TMP/E.EXE"}},
      {"-x '*.bak'", {"IN/A.TXT", "IN/SUB/C.TXT", "IN/TMP/E.EXE"}},
      {"--exclude 'in/tmp/*'", {"IN/A.TXT", "IN/B.BAK", "IN/SUB/C.TXT", "IN/SUB/D.BAK"}},
      {"-x C.TXT -x '?.exe'", {"IN/A.TXT", "IN/B.BAK", "IN/SUB/D.BAK"}},
      {"-x '*.bak' -x 'IN/SUB/*'", {"IN/A.TXT", "IN/TMP/E.EXE"}},
      {"-x '*/[st]*/*'", {"IN/A.TXT", "IN/B.BAK"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Excludes);
    const std::string archive = "x" + std::to_string(n++) + ".zip";
    const RunResult made = RunCorvzip(dir.Path, "create " + archive + " -r in " + c.Excludes);
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    EXPECT_EQ(MemberNames(dir.Path, archive), c.Names);
  }
  // An excluded file's name is not judged: a name DOS cannot hold may be
  // excluded under --dos-names.
  testsupport::WriteHostFile(dir / "in/long-name.html", "x");
  EXPECT_EQ(RunCorvzip(dir.Path, "create l.zip -r in -x '*.html'").ExitCode, 0);
}

TEST(CreateOptions, QuietAndVerbose) {
  TempDir dir;
  MakeTree(dir.Path);
  const RunResult plain = RunCorvzip(dir.Path, "create p.zip in/a.txt in/b.bak");
  ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
  EXPECT_EQ(plain.Out.substr(0, plain.Out.find("2 members")), "  adding  A.TXT\n  adding  B.BAK\n");
  const RunResult quiet = RunCorvzip(dir.Path, "create q.zip -q in/a.txt in/b.bak");
  ASSERT_EQ(quiet.ExitCode, 0) << quiet.Err;
  EXPECT_EQ(quiet.Out, "");
  const RunResult verbose = RunCorvzip(dir.Path, "create v.zip --method shrink -v in/a.txt");
  ASSERT_EQ(verbose.ExitCode, 0) << verbose.Err;
  EXPECT_TRUE(std::regex_search(
      verbose.Out,
      std::regex("  adding  A\\.TXT  \\(shrunk, 39620 -> [0-9]+ bytes, 9[0-9]% saved\\)\n")))
      << verbose.Out;
  // A file that grows shows a negative saving.
  const RunResult grown = RunCorvzip(dir.Path, "create g.zip --method shrink -v in/b.bak");
  EXPECT_NE(grown.Out.find("(shrunk, 6 -> "), std::string::npos) << grown.Out;
  EXPECT_NE(grown.Out.find("% saved)"), std::string::npos) << grown.Out;
  EXPECT_NE(grown.Out.find(", -"), std::string::npos) << grown.Out;
  EXPECT_EQ(RunCorvzip(dir.Path, "create b.zip -q -v in/a.txt").ExitCode, 2);
}

// The same files give the same bytes whatever their times, the time zone,
// the order they were made in (and the file system lists them in) and the
// number of jobs, under SOURCE_DATE_EPOCH or --date.
TEST(CreateOptions, ReproducibleArchives) {
  TempDir first, second;
  MakeTree(first.Path);
  // The same files made the other way round, a year later.
  fs::create_directories(second / "in/tmp");
  fs::create_directories(second / "in/sub");
  for (const char* name : {"in/tmp/e.exe", "in/sub/d.BAK", "in/sub/c.txt", "in/b.bak", "in/a.txt"})
    fs::copy_file(first / name, second / name);
  ASSERT_EQ(std::system(("find '" + second.Path + "/in' -exec touch -t 202001020304 {} +").c_str()),
            0);
  const struct {
    const char* Env;
    const char* Args;
    const char* Listed;  // the date and time every member shows
  } cases[] = {
      {"SOURCE_DATE_EPOCH=741787200", "", "1993-07-04  12:00:00"},
      {"SOURCE_DATE_EPOCH=0", "", "1980-01-01  00:00:00"},
      {"", "--date '1993-06-15 10:00'", "1993-06-15  10:00:00"},
      {"SOURCE_DATE_EPOCH=741787200", "--date 2001-02-03T04:05:07", "2001-02-03  04:05:06"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Env) + " " + c.Args);
    const std::string args = std::string("create --overwrite r.zip -r in ") + c.Args;
    const RunResult one = RunCorvzip(first.Path, args + " -j 1", c.Env);
    ASSERT_EQ(one.ExitCode, 0) << one.Err;
    const RunResult other =
        RunCorvzip(second.Path, args + " -j 4", std::string("TZ=Asia/Tokyo ") + c.Env);
    ASSERT_EQ(other.ExitCode, 0) << other.Err;
    EXPECT_TRUE(testsupport::ReadHostFile(first / "r.zip") ==
                testsupport::ReadHostFile(second / "r.zip"));
    const RunResult listed = RunCorvzip(first.Path, "list r.zip");
    size_t shown = 0;
    for (size_t at = listed.Out.find(c.Listed); at != std::string::npos;
         at = listed.Out.find(c.Listed, at + 1))
      ++shown;
    EXPECT_EQ(shown, 5u) << listed.Out;
  }
  // Without a date the files' own times make the archives differ.
  ASSERT_EQ(RunCorvzip(first.Path, "create --overwrite t.zip -r in").ExitCode, 0);
  ASSERT_EQ(RunCorvzip(second.Path, "create --overwrite t.zip -r in").ExitCode, 0);
  EXPECT_FALSE(testsupport::ReadHostFile(first / "t.zip") ==
               testsupport::ReadHostFile(second / "t.zip"));
}

// Jobs make the members side by side; the archive is the one a single job
// makes, with members copied as they stand between them too.
TEST(CreateOptions, JobsMakeTheSameArchive) {
  TempDir dir;
  fs::create_directories(dir / "many");
  for (int i = 0; i < 40; ++i) {
    std::string content;
    for (int j = 0; j < 500 * (i % 7 + 1); ++j)
      content += char(i % 3 == 0 ? 'a' + (j * j + i) % 26 : (j * 131 + i) >> (j % 3));
    testsupport::WriteHostFile(dir / ("many/f" + std::to_string(i) + ".dat"), content);
  }
  // The archive to update holds 23 of the files, F2.DAT older than its file.
  ASSERT_EQ(RunCorvzip(dir.Path, "create base.zip -r many -x '*f[3-9]*'").ExitCode, 0);
  ASSERT_EQ(std::system(("touch -t 203001010000 '" + (dir / "many/f2.dat") + "'").c_str()), 0);
  std::string reference;
  for (const char* jobs : {"1", "2", "3", "4", "16"}) {
    SCOPED_TRACE(jobs);
    fs::copy_file(dir / "base.zip", dir / "u.zip", fs::copy_options::overwrite_existing);
    const RunResult r =
        RunCorvzip(dir.Path, std::string("create -u u.zip -r many --date 1999-09-09 -j ") + jobs);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("40 members (18 new or replaced, 22 kept)"), std::string::npos) << r.Out;
    const std::string made = testsupport::ReadHostFile(dir / "u.zip");
    if (reference.empty()) reference = made;
    EXPECT_TRUE(made == reference);
  }
  const RunResult tested = RunCorvzip(dir.Path, "test u.zip");
  EXPECT_NE(tested.Out.find("40 members: 40 OK"), std::string::npos) << tested.Out;
}

// The ways zip's users write the options.
TEST(CreateOptions, SpellingsOfZipsUsers) {
  TempDir dir;
  MakeTree(dir.Path);
  const struct {
    const char* Args;
    std::vector<std::string> Names;  // of s.zip after the run
    const char* Out;                 // in the output; "" for none at all
  } cases[] = {
      {"--method=store -v in/a.txt", {"A.TXT"}, "(stored, "},
      {"-rq in --jobs=2",
       {"IN/A.TXT", "IN/B.BAK", "IN/SUB/C.TXT", "IN/SUB/D.BAK", "IN/TMP/E.EXE"},
       ""},
      {"-r in -x '*.bak' '*.exe'", {"IN/A.TXT", "IN/SUB/C.TXT"}, "adding  IN/A.TXT"},
      {"-rv --exclude='*.bak' in", {"IN/A.TXT", "IN/SUB/C.TXT", "IN/TMP/E.EXE"}, "% saved)"},
      {"in/a.txt --date=@741787200 -v", {"A.TXT"}, "adding  A.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const RunResult r = RunCorvzip(dir.Path, std::string("create --overwrite s.zip ") + c.Args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(MemberNames(dir.Path, "s.zip"), c.Names);
    if (*c.Out == '\0') {
      EXPECT_EQ(r.Out, "");
    } else {
      EXPECT_NE(r.Out.find(c.Out), std::string::npos) << r.Out;
    }
  }
  EXPECT_NE(RunCorvzip(dir.Path, "list s.zip").Out.find("1993-07-04  12:00:00"), std::string::npos);
  const RunResult deleted = RunCorvzip(dir.Path, "create s.zip -d A.TXT");
  ASSERT_EQ(deleted.ExitCode, 0) << deleted.Err;
  EXPECT_TRUE(MemberNames(dir.Path, "s.zip").empty());
}

TEST(CreateOptions, WrongValues) {
  TempDir dir;
  MakeTree(dir.Path);
  const struct {
    const char* Env;
    const char* Args;
    const char* Message;
  } cases[] = {
      {"", "--date 1979-12-31", "--date takes"},
      {"", "--date '1993-06-15 25:00'", "--date takes"},
      {"", "--date '1993-06-15 10'", "--date takes"},
      {"", "--date yesterday", "--date takes"},
      {"", "--date @soon", "--date takes"},
      {"", "--method=deflate", "unknown method 'deflate'"},
      {"", "-rz", "unknown option '-z'"},
      {"SOURCE_DATE_EPOCH=soon", "", "SOURCE_DATE_EPOCH: is not a number"},
      {"", "-j 0", "--jobs needs a number"},
      {"", "--jobs 65", "--jobs needs a number"},
      {"", "-x", "-x needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const RunResult r = RunCorvzip(dir.Path, std::string("create w.zip in/a.txt ") + c.Args, c.Env);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(dir / "w.zip"));
  }
}

TEST(ParseDosDate, TheFormsDateTakes) {
  const struct {
    const char* Text;
    bool Ok;
    uint16_t Date, Time;
  } cases[] = {
      {"1993-06-15", true, (13 << 9) | (6 << 5) | 15, 0},
      {"1993-06-15 10:00", true, (13 << 9) | (6 << 5) | 15, 10 << 11},
      {"2107-12-31T23:59:59", true, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {"1980-01-01 00:00:01", true, (1 << 5) | 1, 0},
      {"1993-06-15 10:00 ", false, 0, 0},
      {"1993-06-15x10:00", false, 0, 0},
      {"1993-13-01", false, 0, 0},
      {"2108-01-01", false, 0, 0},
      {"1993-06-15 -1:00", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    zipengine::DosStamp stamp;
    EXPECT_EQ(ParseDosDate(c.Text, stamp), c.Ok) << c.Text;
    if (!c.Ok) continue;
    EXPECT_EQ(stamp.Date, c.Date) << c.Text;
    EXPECT_EQ(stamp.Time, c.Time) << c.Text;
  }
}

}  // namespace
}  // namespace corvzip
