// Every stored and deflated archive of the test data extracts byte for byte and date
// for date as Info-ZIP unzip extracts it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "run_corvzip.h"
#include "testsupport/zip_writer.h"

namespace corvzip {
namespace {

namespace fs = std::filesystem;

struct Entry {
  bool Directory = false;
  std::string Content;
  time_t ModTime = 0;
};

// Every entry below dir by relative path; directories without dates (DOS
// cannot date them).
std::map<std::string, Entry> Snapshot(const std::string& dir) {
  std::map<std::string, Entry> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    Entry entry;
    entry.Directory = e.is_directory();
    if (!entry.Directory) {
      entry.Content = testsupport::ReadHostFile(e.path().string());
      struct stat st {};
      stat(e.path().c_str(), &st);
      entry.ModTime = st.st_mtime;
    }
    entries[fs::relative(e.path(), dir).string()] = entry;
  }
  return entries;
}

class UnzipDifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(UnzipDifferential, ExtractsLikeUnzip) {
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is missing";
  TempDir dir;
  const std::string archive = dir / "archive.zip";
  fs::copy_file(std::string(ZIP_TESTDATA_DIR "/") + GetParam(), archive);

  // With paths, and with the directories dropped (unzip -j).
  const struct {
    const char* Corvzip;
    const char* Unzip;
  } modes[] = {{"--keep-paths", ""}, {"", "-j"}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.Unzip);
    const std::string mine = dir / (std::string("mine") + mode.Unzip);
    const std::string theirs = dir / (std::string("theirs") + mode.Unzip);
    const RunResult r =
        RunCorvzip(dir.Path, "extract archive.zip " + std::string(mode.Corvzip) + " -d " + mine);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string unzip = "cd '" + dir.Path + "' && TZ=UTC unzip -qq -o " + mode.Unzip +
                              " archive.zip -d '" + theirs + "'";
    ASSERT_EQ(std::system(unzip.c_str()), 0);

    const auto expected = Snapshot(theirs);
    const auto actual = Snapshot(mine);
    ASSERT_FALSE(expected.empty());
    for (const auto& [name, entry] : expected) {
      const auto it = actual.find(name);
      ASSERT_NE(it, actual.end()) << name << " missing";
      EXPECT_EQ(it->second.Directory, entry.Directory) << name;
      EXPECT_TRUE(it->second.Content == entry.Content) << name << " differs";
      EXPECT_EQ(it->second.ModTime, entry.ModTime) << name << " has another date";
    }
    EXPECT_EQ(actual.size(), expected.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, UnzipDifferential,
                         ::testing::Values("PKZ204E0.ZIP", "m0_store.zip", "infozip0.zip",
                                           "infozip_deflate.zip", "PKZ204EN.ZIP"),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace corvzip
