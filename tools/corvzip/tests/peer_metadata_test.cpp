// What other tools keep beside the DOS fields, made by them at test time (a
// case whose tool is missing is skipped) or by the test's own builder: times
// from their extra fields, names as they meant them, Unix modes under the
// umask, and symbolic links made only where they keep inside the output
// directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "run_corvzip.h"
#include "testsupport/zip_writer.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;
using testsupport::ZipLayout;

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.insert(e.path().lexically_relative(dir).string());  // links not followed
  return names;
}

struct stat LinkStat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  return fs::read_symlink(path, ec).string();
}

// The process's umask for a test's scope; corvzip's runs inherit it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : Before(umask(mask)) {}
  ~ScopedUmask() { umask(Before); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t Before;
};

// 2020-01-02 03:04:05 UTC: an odd second, which no DOS stamp holds.
constexpr time_t OddSecond = 1577934245;

class PeerMetadata : public ::testing::Test {
 protected:
  RunResult Run(const std::string& args) { return RunCorvzip(Dir.Path, args); }
  // Runs a Python script with zipfile imported, in the test's directory.
  bool Python(const std::string& script) {
    testsupport::WriteHostFile(Dir / "make.py", "import zipfile, struct\n" + script);
    return RunIn(Dir.Path, "python3 make.py");
  }
  TempDir Dir;
};

TEST_F(PeerMetadata, InfoZipTimesModesAndLinks) {
  if (!ToolThere("zip")) GTEST_SKIP() << "zip is missing";
  const ScopedUmask mask(022);
  fs::create_directories(Dir / "in/sub");
  testsupport::WriteHostFile(Dir / "in/run.sh", "#!/bin/sh\n");
  testsupport::WriteHostFile(Dir / "in/ro.txt", "read only");
  testsupport::WriteHostFile(Dir / "in/sub/t.txt", "target");
  chmod((Dir / "in/run.sh").c_str(), 04750);  // set-user-ID is never made
  chmod((Dir / "in/ro.txt").c_str(), 0444);
  fs::create_symlink("sub/t.txt", Dir / "in/link");
  fs::create_symlink("../run.sh", Dir / "in/sub/back");
  fs::create_symlink("../outside", Dir / "in/up");
  fs::create_symlink("/etc/passwd", Dir / "in/abs");
  ASSERT_TRUE(RunIn(Dir / "in", "touch -d @" + std::to_string(OddSecond) +
                                    " run.sh ro.txt sub/t.txt && zip -q -r -y ../Z.ZIP run.sh "
                                    "ro.txt sub link up abs"));

  RunResult r = Run("list Z.ZIP");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("2020-01-02  03:04:05  "), std::string::npos) << r.Out;  // not :06
  r = Run("list Z.ZIP --json");
  EXPECT_NE(r.Out.find("\"name\":\"run.sh\""), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"modified\":\"2020-01-02T03:04:05\""), std::string::npos) << r.Out;

  r = Run("test Z.ZIP -q");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;

  r = Run("extract Z.ZIP --keep-paths -d out");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Out.find("  linked     link -> sub/t.txt\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  linked     sub/back -> ../run.sh\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("8 members: 6 extracted, 2 failed"), std::string::npos) << r.Out;
  EXPECT_NE(r.Err.find("corvzip: up: a symbolic link to ../outside, which leads outside the "
                       "output directory; refused\n"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("corvzip: abs: a symbolic link to /etc/passwd, an absolute path; refused"),
            std::string::npos)
      << r.Err;
  // Refused links leave nothing behind, not even a file holding the target.
  EXPECT_EQ(Names(Dir / "out"),
            (std::set<std::string>{"run.sh", "ro.txt", "sub", "sub/t.txt", "sub/back", "link"}));
  const struct stat run = LinkStat(Dir / "out/run.sh");
  EXPECT_EQ(run.st_mode & 07777, 0750u);
  EXPECT_EQ(run.st_mtime, OddSecond);
  EXPECT_EQ(LinkStat(Dir / "out/ro.txt").st_mode & 07777, 0444u);
  EXPECT_TRUE(S_ISLNK(LinkStat(Dir / "out/link").st_mode));
  EXPECT_EQ(LinkTarget(Dir / "out/link"), "sub/t.txt");
  EXPECT_EQ(testsupport::ReadHostFile(Dir / "out/link"), "target");
  EXPECT_EQ(testsupport::ReadHostFile(Dir / "out/sub/back"), "#!/bin/sh\n");

  // A tighter umask takes bits away; it adds none.
  const ScopedUmask tight(077);
  r = Run("extract Z.ZIP run.sh ro.txt -d tight -q");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(LinkStat(Dir / "tight/run.sh").st_mode & 07777, 0700u);
  EXPECT_EQ(LinkStat(Dir / "tight/ro.txt").st_mode & 07777, 0400u);
}

TEST_F(PeerMetadata, PythonZipfileExtraFieldTimesHostsAndAttributes) {
  if (!ToolThere("python3")) GTEST_SKIP() << "python3 is missing";
  const ScopedUmask mask(022);
  // UX and PKWARE's Unix field hold the time; a DOS member's read-only
  // attribute and a Unix member without a mode; a Unix directory's mode.
  ASSERT_TRUE(Python(
      "z = zipfile.ZipFile('P.ZIP', 'w')\n"
      "def add(name, data, system, attr, extra=b''):\n"
      "    i = zipfile.ZipInfo(name, (1993, 6, 15, 10, 0, 0))\n"
      "    i.create_system = system\n"
      "    i.external_attr = attr\n"
      "    i.extra = extra\n"
      "    z.writestr(i, data)\n"
      "t = 1577934245\n"
      "add('ux.txt', 'u', 3, 0o100640 << 16, struct.pack('<HHII', 0x5855, 8, 0, t))\n"
      "add('pk.txt', 'p', 3, 0o100600 << 16, struct.pack('<HHIIHH', 0x000d, 12, 0, t + 2, 0, 0))\n"
      "add('dosro.txt', 'r', 0, 0x21)\n"
      "add('nomode.txt', 'n', 3, 0x20)\n"
      "add('private/', '', 3, (0o40700 << 16) | 0x10)\n"
      "add('private/in.txt', 'i', 3, 0o100644 << 16)\n"
      "z.close()\n"));
  RunResult r = Run("list P.ZIP");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("2020-01-02  03:04:05  f26d6a3e  ux.txt\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("2020-01-02  03:04:07  "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("1993-06-15  10:00:00  "), std::string::npos) << r.Out;

  r = Run("extract P.ZIP --keep-paths -d out -q");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  struct Expected {
    const char* Name;
    mode_t Mode;
  };
  for (const Expected& e : {Expected{"ux.txt", 0640}, Expected{"pk.txt", 0600},
                            Expected{"dosro.txt", 0444}, Expected{"nomode.txt", 0644},
                            Expected{"private", 0700}, Expected{"private/in.txt", 0644}}) {
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(LinkStat(Dir / ("out/" + std::string(e.Name))).st_mode & 07777, e.Mode);
  }
  EXPECT_EQ(LinkStat(Dir / "out/ux.txt").st_mtime, OddSecond);
  EXPECT_EQ(LinkStat(Dir / "out/pk.txt").st_mtime, OddSecond + 2);
}

TEST_F(PeerMetadata, SevenZipNtfsTimesToTheTenthOfAMicrosecond) {
  if (!ToolThere("7zz")) GTEST_SKIP() << "7zz is missing";
  testsupport::WriteHostFile(Dir / "a.txt", "seven");
  ASSERT_TRUE(RunIn(Dir.Path,
                    "touch -d '2020-01-02 03:04:05.123456789 UTC' a.txt && "
                    "7zz a -tzip -mtc=on S.ZIP a.txt"));
  RunResult r = Run("list S.ZIP");
  EXPECT_NE(r.Out.find("2020-01-02  03:04:05  "), std::string::npos) << r.Out;
  r = Run("extract S.ZIP -d out -q");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  const struct stat st = LinkStat(Dir / "out/a.txt");
  EXPECT_EQ(st.st_mtim.tv_sec, OddSecond);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
}

TEST_F(PeerMetadata, LinksAreMadeLastAndCheckedThroughTheLinksBeforeThem) {
  if (!ToolThere("python3")) GTEST_SKIP() << "python3 is missing";
  // top -> . stays inside; sub/esc -> ../top/.. reads by name as the top
  // but climbs out through top. In the other order, top is not there yet
  // when esc is checked, and a ".." after what is not there is refused too.
  // A file member in the directory a link names comes before the link in
  // the archive: the files are written first, the links after them.
  const std::string add =
      "def link(name, target):\n"
      "    i = zipfile.ZipInfo(name)\n"
      "    i.create_system = 3\n"
      "    i.external_attr = 0o120777 << 16\n"
      "    z.writestr(i, target)\n";
  for (const bool topFirst : {true, false}) {
    SCOPED_TRACE(topFirst);
    const std::string top = "link('top', '.')\n";
    const std::string esc = "link('sub/esc', '../top/..')\n";
    ASSERT_TRUE(Python("z = zipfile.ZipFile('L.ZIP', 'w')\n" + add +
                       "link('alias', 'sub/file.txt')\n" + (topFirst ? top + esc : esc + top) +
                       "z.writestr('sub/file.txt', 'data')\n"
                       "z.close()\n"));
    fs::remove_all(Dir / "out");
    const RunResult r = Run("extract L.ZIP --keep-paths -d out");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("corvzip: sub/esc: a symbolic link to ../top/.., which"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Out.find("4 members: 3 extracted, 1 failed"), std::string::npos) << r.Out;
    EXPECT_EQ(testsupport::ReadHostFile(Dir / "out/alias"), "data");
    EXPECT_EQ(Names(Dir / "out"), (std::set<std::string>{"alias", "top", "sub", "sub/file.txt"}));
  }
}

TEST_F(PeerMetadata, NamesAsTheirToolsMeantThem) {
  constexpr uint16_t Unix = 0x0314;
  std::string unicodePath = "\x01";
  testsupport::PutLong(unicodePath, testsupport::ReferenceCrc32("na\x8Fve.txt"));
  unicodePath += "na\xC3\xAFve.txt";  // naïve
  std::string field;
  testsupport::PutWord(field, 0x7075);
  testsupport::PutWord(field, uint16_t(unicodePath.size()));
  ZipLayout layout;
  layout.Entries.push_back({.Name = "unix-\xC3\xA9.txt", .Data = "1", .VersionMadeBy = Unix});
  layout.Entries.push_back({.Name = "dos-\x82.txt", .Data = "2"});
  layout.Entries.push_back(
      {.Name = "na\x8Fve.txt", .Data = "3", .CentralExtra = field + unicodePath});
  testsupport::WriteHostFile(Dir / "N.ZIP", BuildZip(layout));
  RunResult r = Run("list N.ZIP");
  EXPECT_NE(r.Out.find("  unix-é.txt\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  dos-é.txt\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  naïve.txt\n"), std::string::npos) << r.Out;
  r = Run("list N.ZIP --json");
  EXPECT_NE(r.Out.find("\"name\":\"naïve.txt\",\"name_bytes\":\"6e618f76652e747874\","
                       "\"utf8_name\":true"),
            std::string::npos)
      << r.Out;
  r = Run("extract N.ZIP -d out -q");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(Names(Dir / "out"), (std::set<std::string>{"unix-é.txt", "dos-é.txt", "naïve.txt"}));
  r = Run("extract N.ZIP -d raw -q --raw-names");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(Names(Dir / "raw"),
            (std::set<std::string>{"unix-\xC3\xA9.txt", "dos-\x82.txt", "na\x8Fve.txt"}));
}

}  // namespace
}  // namespace corvzip
