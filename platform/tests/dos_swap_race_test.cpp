// A directory swapped with a link to outside the drive while the services
// work in it: another thread exchanges C:\CORVANE with C:\LINK, a link to a
// directory outside the drive, over and over. Whatever a path was found to
// be, what is then done goes through a descriptor opened beneath the drive's
// root, so nothing is ever made, written, renamed or removed outside. Both
// ways of opening beneath the root are run: the kernel's (openat2) and one
// name at a time, as on a kernel without it.
#include <fcntl.h>

#include <filesystem>
#include <string>

#include "platform/dos_facade.h"
#include "platform/dos_test_support.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// Members created in one run; the issue's install had 3,000.
constexpr int Members = 3000;

class SwapRaceTest : public DosTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    Config.OpenBeneathByKernel = GetParam();
    Restart();
    fs::create_directory(HostC("CORVANE"));
    WriteHostFile(Outside.Path() + "/KEEP.DAT", "outside");
    fs::create_directory_symlink(Outside.Path(), HostC("LINK"));
  }

  // Where each name stands on the drive now: the real directory may be
  // under either name.
  std::string RealDirectory() const {
    return fs::is_symlink(HostC("CORVANE")) ? HostC("LINK") : HostC("CORVANE");
  }

  TempDir Outside;
};

std::string MemberName(int i) {
  return "C:\\CORVANE\\M" + std::to_string(i) + ".DAT";
}

TEST_P(SwapRaceTest, FilesCreatedWrittenAndClosedNeverLandOutside) {
  int created = 0;
  {
    NameSwapper swapper(HostC("CORVANE"), HostC("LINK"));
    for (int i = 0; i < Members; ++i) {
      DosFile file;
      Assign(file, MemberName(i));
      // A creation refused because the directory was a link at that moment
      // is the race's expected outcome; only where bytes go matters here.
      if (ProgramDos().Rewrite(file) != DosCode::Ok) continue;
      ++created;
      EXPECT_EQ(ProgramDos().BlockWrite(file, "member", 6, nullptr), DosCode::Ok);
      Close(file);
      EXPECT_EQ(IoResult(), DosOk);
    }
    EXPECT_GT(swapper.Swaps(), 1) << "the directory was swapped while files were created";
  }
  EXPECT_EQ(HostTree(Outside.Path()), std::vector<std::string>{"KEEP.DAT"});
  EXPECT_EQ(ReadHostFile(Outside.Path() + "/KEEP.DAT"), "outside");
  EXPECT_EQ(static_cast<int>(HostTree(RealDirectory()).size()), created);
}

TEST_P(SwapRaceTest, DirectoriesRenamesErasuresAndSavesNeverReachOutside) {
  {
    NameSwapper swapper(HostC("CORVANE"), HostC("LINK"));
    for (int i = 0; i < Members / 4; ++i) {
      const std::string name = MemberName(i);
      const std::string dir = "C:\\CORVANE\\D" + std::to_string(i);
      const std::string renamed = "C:\\CORVANE\\R" + std::to_string(i) + ".DAT";
      // Each step's own result is the race's to decide; each is read so
      // that none is left pending for the next.
      MakeDirectory(dir);
      (void)IoResult();
      SaveFile(name, "saved", SaveMode::CreateNew);
      (void)IoResult();
      (void)ProgramDos().RenameFile(name, renamed);
      EraseFile(renamed);
      (void)IoResult();
      // The file outside, by the name it would have under the link.
      EraseFile("C:\\CORVANE\\KEEP.DAT");
      (void)IoResult();
    }
    EXPECT_GT(swapper.Swaps(), 1);
  }
  EXPECT_EQ(HostTree(Outside.Path()), std::vector<std::string>{"KEEP.DAT"});
  EXPECT_EQ(ReadHostFile(Outside.Path() + "/KEEP.DAT"), "outside");
}

INSTANTIATE_TEST_SUITE_P(BeneathTheRoot, SwapRaceTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "ByTheKernel" : "NameByName";
                         });

}  // namespace
}  // namespace platform::testing
