// The directory cache behind the case-insensitive look-up: names made,
// renamed or removed by another process between two look-ups are seen, with
// host change notifications and with the check by directory times alone.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/dos_facade.h"
#include "platform/dos_faults.h"
#include "platform/dos_test_support.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// Another process changes the host directory while the services run.
void InOtherProcess(const std::function<bool()>& change) {
  std::string result = RunInChild([&] { return change() ? std::string("ok") : "failed"; });
  ASSERT_EQ(result, "ok");
}

bool MakeHostFile(const std::string& path, const char* bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fputs(bytes, file);
  return std::fclose(file) == 0;
}

// The attributes look-up as a probe: 0 for a file that is found, else the
// code.
uint16_t Probe(const char* path) {
  GetFileAttributes(path);
  return IoResult();
}

class DirCacheTest : public DosTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    Config.WatchDirectories = GetParam();
    Restart();
    WriteHostFile(HostC("old.txt"), "old");
    WriteHostFile(HostC("gone.txt"), "gone");
    WriteHostFile(HostC("mix.txt"), "mix");
    WriteHostFile(HostC("Sub/inner.txt"), "inner");
  }
};

TEST_P(DirCacheTest, ChangesOfAnotherProcessBetweenTwoLookupsAreSeen) {
  struct Case {
    const char* Name;
    std::function<bool()> Change;
    // (DOS path, code) probed before and after the change.
    std::vector<std::pair<const char*, uint16_t>> Before, After;
  } cases[] = {
      {"a name made",
       [&] { return MakeHostFile(HostC("note.txt"), "note"); },
       {{"C:\\NOTE.TXT", DosFileNotFound}},
       {{"C:\\NOTE.TXT", DosOk}}},
      {"a name renamed",
       [&] { return std::rename(HostC("old.txt").c_str(), HostC("new.txt").c_str()) == 0; },
       {{"C:\\OLD.TXT", DosOk}, {"C:\\NEW.TXT", DosFileNotFound}},
       {{"C:\\OLD.TXT", DosFileNotFound}, {"C:\\NEW.TXT", DosOk}}},
      {"a name removed",
       [&] { return unlink(HostC("gone.txt").c_str()) == 0; },
       {{"C:\\GONE.TXT", DosOk}},
       {{"C:\\GONE.TXT", DosFileNotFound}}},
      {"a directory replaced by another of the same name",
       [&] {
         return std::rename(HostC("Sub").c_str(), HostC("Was").c_str()) == 0 &&
                mkdir(HostC("Sub").c_str(), 0777) == 0 &&
                MakeHostFile(HostC("Sub/other.txt"), "other");
       },
       {{"C:\\SUB\\INNER.TXT", DosOk}, {"C:\\SUB\\OTHER.TXT", DosFileNotFound}},
       {{"C:\\SUB\\INNER.TXT", DosFileNotFound}, {"C:\\SUB\\OTHER.TXT", DosOk}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& [path, code] : c.Before) EXPECT_EQ(Probe(path), code) << path;
    InOtherProcess(c.Change);
    for (const auto& [path, code] : c.After) EXPECT_EQ(Probe(path), code) << path;
  }
}

TEST_P(DirCacheTest, ANameAddedInAnotherCaseTakesOverWhenItComesFirst) {
  // Of names that differ only in case the first in byte order is used; one
  // made by another process after the first look-up must win from then on.
  platform::DosFile file;
  Assign(file, "C:\\MIX.TXT");
  Reset(file, OpenMode::Read);
  ASSERT_EQ(IoResult(), DosOk);
  Close(file);
  ASSERT_EQ(IoResult(), DosOk);
  InOtherProcess([&] { return MakeHostFile(HostC("MIX.txt"), "upper"); });
  Assign(file, "C:\\MIX.TXT");
  EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
  EXPECT_EQ(ProgramDos().BlockWrite(file, "written", 7, nullptr), DosCode::Ok);
  Close(file);
  ASSERT_EQ(IoResult(), DosOk);
  EXPECT_EQ(ReadHostFile(HostC("MIX.txt")), "written");
  EXPECT_EQ(ReadHostFile(HostC("mix.txt")), "mix");
  EXPECT_FALSE(HostExists(HostC("MIX.TXT")));
}

TEST_P(DirCacheTest, TheServicesOwnChangesAreSeenAtOnce) {
  EXPECT_EQ(Probe("C:\\OWN.TXT"), DosFileNotFound);
  platform::DosFile file;
  Assign(file, "C:\\Own.txt");
  EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
  Close(file);
  ASSERT_EQ(IoResult(), DosOk);
  EXPECT_EQ(Probe("C:\\OWN.TXT"), DosOk);
  ASSERT_EQ(ProgramDos().RenameFile("C:\\OWN.TXT", "C:\\Moved.txt"), DosCode::Ok);
  EXPECT_EQ(Probe("C:\\OWN.TXT"), DosFileNotFound);
  EXPECT_EQ(Probe("C:\\MOVED.TXT"), DosOk);
  EraseFile("C:\\MOVED.TXT");
  ASSERT_EQ(IoResult(), DosOk);
  EXPECT_EQ(Probe("C:\\MOVED.TXT"), DosFileNotFound);
  MakeDirectory("C:\\Made");
  ASSERT_EQ(IoResult(), DosOk);
  EXPECT_EQ(Probe("C:\\MADE"), DosOk);
}

// A file the cache does not show, on a file system whose look-up finds names
// its listing lacks: creating it checks it as the file it is, and never
// truncates what is open or read-only.
TEST_P(DirCacheTest, ACreateOverAFileTheCacheDoesNotShowChecksItAsAFileThere) {
  WriteHostFile(HostC("ARCHIVE.ZIP"), "archive");
  WriteHostFile(HostC("LOCKED.TXT"), "locked");
  chmod(HostC("LOCKED.TXT").c_str(), 0444);
  WriteHostFile(HostC("PLAIN.TXT"), "plain");
  // A name that is not there reads the directory into the cache.
  EXPECT_EQ(Probe("C:\\MISSING.TXT"), DosFileNotFound);
  platform::DosFile archive;
  Assign(archive, "C:\\ARCHIVE.ZIP");
  Reset(archive, OpenMode::Read);
  ASSERT_EQ(IoResult(), DosOk);
  for (const char* name : {"ARCHIVE.ZIP", "LOCKED.TXT", "PLAIN.TXT"})
    HideFromDirectoryCache(HostC(name));

  platform::DosFile file;
  Assign(file, "C:\\ARCHIVE.ZIP");
  EXPECT_EQ(ProgramDos().RewriteSparing(file, archive), DosCode::AccessDenied);
  Assign(file, "C:\\LOCKED.TXT");
  EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::AccessDenied);
  Assign(file, "C:\\PLAIN.TXT");
  ASSERT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
  EXPECT_EQ(ProgramDos().BlockWrite(file, "new", 3, nullptr), DosCode::Ok);
  Close(file);
  EXPECT_EQ(IoResult(), DosOk);
  Close(archive);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(ReadHostFile(HostC("ARCHIVE.ZIP")), "archive");
  EXPECT_EQ(ReadHostFile(HostC("LOCKED.TXT")), "locked");
  EXPECT_EQ(ReadHostFile(HostC("PLAIN.TXT")), "new");
}

INSTANTIATE_TEST_SUITE_P(WatchedAndByTimes, DirCacheTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Watched" : "ByTimes"; });

// Without a watch, a directory whose times are old enough is trusted while
// they stay the same; a change by another process moves them on.
TEST_F(DosTest, ADirectoryCheckedByItsTimesSeesANameMadeAfterItSettled) {
  Config.WatchDirectories = false;
  Restart();
  WriteHostFile(HostC("Sub/inner.txt"), "inner");
  // Let the directory's times age past the granularity of any file system.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(Probe("C:\\SUB\\NOTE.TXT"), DosFileNotFound);
  EXPECT_EQ(Probe("C:\\SUB\\NOTE.TXT"), DosFileNotFound);
  InOtherProcess([&] { return MakeHostFile(HostC("Sub/note.txt"), "note"); });
  EXPECT_EQ(Probe("C:\\SUB\\NOTE.TXT"), DosOk);
  InOtherProcess([&] { return unlink(HostC("Sub/note.txt").c_str()) == 0; });
  EXPECT_EQ(Probe("C:\\SUB\\NOTE.TXT"), DosFileNotFound);
}

}  // namespace
}  // namespace platform::testing
