// Names and directories: attributes, deleting, renaming (also into another
// directory) and making directories, with DOS's codes.
#include <sys/stat.h>

#include <filesystem>

#include "platform/dos.h"
#include "platform/tests/dos_test_support.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

class DirsTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    WriteHostFile(HostC("Plain.txt"), "plain");
    WriteHostFile(HostC("locked.txt"), "locked");
    chmod(HostC("locked.txt").c_str(), 0444);
    WriteHostFile(HostC("Folder/inner.txt"), "inner");
    WriteHostFile(HostD("other.txt"), "other");
  }
};

TEST_F(DirsTest, AttributesTellFilesFromDirectories) {
  struct Case {
    const char* Path;
    uint8_t Attributes;
    uint16_t Code;
  } cases[] = {
      {"C:\\PLAIN.TXT", 0, DosOk},
      {"C:\\LOCKED.TXT", AttrReadOnly, DosOk},
      {"C:\\FOLDER", AttrDirectory, DosOk},
      {"C:\\FOLDER\\INNER.TXT", 0, DosOk},
      {"C:\\", AttrDirectory, DosOk},
      {"C:\\NONE.TXT", 0, DosFileNotFound},
      {"C:\\NODIR\\NONE.TXT", 0, DosPathNotFound},
      {"Q:\\NONE.TXT", 0, DosInvalidDrive},
      {"", 0, DosPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(GetFileAttributes(c.Path), c.Attributes);
    EXPECT_EQ(IoResult(), c.Code);
  }
}

TEST_F(DirsTest, EraseRemovesOnlyWritableFiles) {
  struct Case {
    const char* Path;
    uint16_t Code;
    std::string Host;  // checked afterwards
    bool ThereAfter;
  } cases[] = {
      {"C:\\PLAIN.TXT", DosOk, HostC("Plain.txt"), false},
      {"C:\\PLAIN.TXT", DosFileNotFound, HostC("Plain.txt"), false},
      {"C:\\LOCKED.TXT", DosAccessDenied, HostC("locked.txt"), true},
      {"C:\\FOLDER", DosAccessDenied, HostC("Folder"), true},
      {"C:\\NODIR\\X.TXT", DosPathNotFound, HostC("NODIR"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EraseFile(c.Path);
    EXPECT_EQ(IoResult(), c.Code);
    EXPECT_EQ(HostExists(c.Host), c.ThereAfter);
  }
}

TEST_F(DirsTest, RenameMovesWithinADriveAndNeverReplaces) {
  struct Case {
    const char* From;
    const char* To;
    uint16_t Code;
    std::string Gone;   // host path that must be gone on success
    std::string Added;  // host path that holds the file afterwards
  } cases[] = {
      {"C:\\PLAIN.TXT", "C:\\Renamed.Txt", DosOk, HostC("Plain.txt"), HostC("Renamed.Txt")},
      {"C:\\RENAMED.TXT", "C:\\FOLDER\\Moved.txt", DosOk, HostC("Renamed.Txt"),
       HostC("Folder/Moved.txt")},
      {"C:\\FOLDER\\MOVED.TXT", "C:\\FOLDER\\INNER.TXT", DosAccessDenied, "",
       HostC("Folder/Moved.txt")},
      {"C:\\FOLDER\\MOVED.TXT", "C:\\FOLDER", DosAccessDenied, "", HostC("Folder/Moved.txt")},
      {"C:\\FOLDER\\MOVED.TXT", "D:\\MOVED.TXT", DosNotSameDevice, "", HostC("Folder/Moved.txt")},
      {"C:\\FOLDER\\MOVED.TXT", "C:\\NODIR\\MOVED.TXT", DosPathNotFound, "",
       HostC("Folder/Moved.txt")},
      {"C:\\NONE.TXT", "C:\\ANY.TXT", DosFileNotFound, "", ""},
      {"C:\\FOLDER", "C:\\DIR2", DosAccessDenied, "", HostC("Folder")},
      {"C:\\LOCKED.TXT", "C:\\STILL.TXT", DosOk, HostC("locked.txt"), HostC("STILL.TXT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.From) + " -> " + c.To);
    RenameFile(c.From, c.To);
    EXPECT_EQ(IoResult(), c.Code);
    if (!c.Gone.empty()) {
      EXPECT_FALSE(HostExists(c.Gone));
    }
    if (!c.Added.empty()) {
      EXPECT_TRUE(HostExists(c.Added));
    }
  }
  EXPECT_EQ(ReadHostFile(HostC("Folder/inner.txt")), "inner");
  EXPECT_EQ(ReadHostFile(HostC("Folder/Moved.txt")), "plain");
}

TEST_F(DirsTest, MakeDirectoryRefusesExistingNames) {
  struct Case {
    const char* Path;
    uint16_t Code;
  } cases[] = {
      {"C:\\CORVANE", DosOk},           {"C:\\CORVANE", DosAccessDenied},
      {"c:\\corvane", DosAccessDenied}, {"C:\\PLAIN.TXT", DosAccessDenied},
      {"C:\\", DosAccessDenied},        {"C:\\NODIR\\SUB", DosPathNotFound},
      {"C:\\CORVANE\\SUB", DosOk},      {"Q:\\X", DosInvalidDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    MakeDirectory(c.Path);
    EXPECT_EQ(IoResult(), c.Code);
  }
  EXPECT_TRUE(fs::is_directory(HostC("CORVANE/SUB")));
  ChangeDirectory("C:\\PLAIN.TXT");
  EXPECT_EQ(IoResult(), DosPathNotFound);
}

}  // namespace
}  // namespace platform::testing
