// A file opened from several host files (the parts of a split archive): read
// as one, wherever a read starts and however far it goes, its size theirs
// together, every part closed with it, and nothing left open when a part
// cannot be opened.
#include <dirent.h>

#include <random>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_test_support.h"

namespace platform::testing {
namespace {

using FileSetsTest = DosTest;

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

TEST_F(FileSetsTest, PartsReadAsOneFile) {
  // Parts larger and smaller than a read-ahead window, one of a single byte
  // and an empty one.
  std::mt19937 random(7);
  std::string whole;
  std::vector<std::string> paths;
  for (const size_t size : {70000u, 1u, 0u, 150000u, 3u}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(random());
    paths.push_back(HostC("part" + std::to_string(paths.size())));
    WriteHostFile(paths.back(), bytes);
    whole += bytes;
  }
  const int before = OpenDescriptors();
  DosFile file;
  ASSERT_EQ(ProgramDos().ResetHostFileSet(file, paths), DosCode::Ok);
  EXPECT_EQ(file.Name, paths.back());
  EXPECT_EQ(AskedOf(&DosServices::FileSize, file), whole.size());
  ASSERT_EQ(file.Parts.size(), paths.size());
  EXPECT_EQ(file.Parts[3].Start, 70001);

  // Reads of every length from everywhere, across the parts' ends and past
  // the whole's.
  for (int i = 0; i < 300; ++i) {
    const uint32_t at = uint32_t(random() % (whole.size() + 10));
    const uint32_t count = uint32_t(random() % (i % 3 == 0 ? 140000 : 300));
    ASSERT_EQ(ProgramDos().SeekUnsigned(file, at), DosCode::Ok);
    std::string got(count, '\0');
    uint32_t n = 0;
    BlockRead(file, got.data(), count, &n);
    ASSERT_EQ(IoResult(), DosOk);
    const size_t expected = at >= whole.size() ? 0 : std::min<size_t>(count, whole.size() - at);
    ASSERT_EQ(n, expected) << "at " << at << " count " << count;
    ASSERT_TRUE(got.substr(0, n) == whole.substr(std::min<size_t>(at, whole.size()), n))
        << "at " << at << " count " << count;
    EXPECT_EQ(AskedOf(&DosServices::FilePos, file), at + n);
  }
  Close(file);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileSetsTest, AMissingPartOpensNothing) {
  WriteHostFile(HostC("a"), "aa");
  WriteHostFile(HostC("c"), "cc");
  const int before = OpenDescriptors();
  for (const auto& paths :
       {std::vector<std::string>{HostC("a"), HostC("b"), HostC("c")},
        std::vector<std::string>{HostC("a"), HostC("missing")}, std::vector<std::string>{}}) {
    SCOPED_TRACE(paths.size());
    DosFile file;
    EXPECT_EQ(ProgramDos().ResetHostFileSet(file, paths), DosCode::FileNotFound);
    EXPECT_LT(file.Handle, 0);
    EXPECT_EQ(OpenDescriptors(), before);
  }
  // One path is a plain file.
  DosFile file;
  ASSERT_EQ(ProgramDos().ResetHostFileSet(file, {HostC("c")}), DosCode::Ok);
  EXPECT_TRUE(file.Parts.empty());
  EXPECT_EQ(AskedOf(&DosServices::FileSize, file), 2u);
  Close(file);
  EXPECT_EQ(IoResult(), DosOk);
}

}  // namespace
}  // namespace platform::testing
