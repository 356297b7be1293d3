// Names and directories: attributes, deleting, renaming (also into another
// directory) and making directories, with DOS's codes.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_facade.h"
#include "platform/dos_test_support.h"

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
      {"C:\\PLAIN.TXT", "C:\\Renamed.Txt", DosOk, HostC("Plain.txt"), HostC("RENAMED.TXT")},
      {"C:\\RENAMED.TXT", "C:\\FOLDER\\Moved.txt", DosOk, HostC("RENAMED.TXT"),
       HostC("Folder/MOVED.TXT")},
      {"C:\\FOLDER\\MOVED.TXT", "C:\\FOLDER\\INNER.TXT", DosAccessDenied, "",
       HostC("Folder/MOVED.TXT")},
      {"C:\\FOLDER\\MOVED.TXT", "C:\\FOLDER", DosAccessDenied, "", HostC("Folder/MOVED.TXT")},
      {"C:\\FOLDER\\MOVED.TXT", "D:\\MOVED.TXT", DosNotSameDevice, "", HostC("Folder/MOVED.TXT")},
      {"C:\\FOLDER\\MOVED.TXT", "C:\\NODIR\\MOVED.TXT", DosPathNotFound, "",
       HostC("Folder/MOVED.TXT")},
      {"C:\\NONE.TXT", "C:\\ANY.TXT", DosFileNotFound, "", ""},
      {"C:\\FOLDER", "C:\\DIR2", DosAccessDenied, "", HostC("Folder")},
      {"C:\\LOCKED.TXT", "C:\\STILL.TXT", DosOk, HostC("locked.txt"), HostC("STILL.TXT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.From) + " -> " + c.To);
    EXPECT_EQ(CodeNumber(ProgramDos().RenameFile(c.From, c.To)), c.Code);
    if (!c.Gone.empty()) {
      EXPECT_FALSE(HostExists(c.Gone));
    }
    if (!c.Added.empty()) {
      EXPECT_TRUE(HostExists(c.Added));
    }
  }
  EXPECT_EQ(ReadHostFile(HostC("Folder/inner.txt")), "inner");
  EXPECT_EQ(ReadHostFile(HostC("Folder/MOVED.TXT")), "plain");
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

// The host names a directory holds, sorted.
std::vector<std::string> HostNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DirsTest, NewNamesStandInUpperCaseExistingOnesKeepTheirSpelling) {
  for (const bool keepCase : {false, true}) {
    SCOPED_TRACE(keepCase ? "new names kept as given" : "new names in upper case");
    Config.KeepNewNameCase = keepCase;
    Restart();
    fs::create_directories(HostC("case"));
    WriteHostFile(HostC("case/Mixed.Txt"), "old");
    WriteHostFile(HostC("case/moveme"), "move");

    DosFile file;
    Assign(file, "c:\\case\\new.dat");
    EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
    Close(file);
    DosText text;
    AssignText(text, "C:\\CASE\\Text.Dat");
    RewriteText(text);
    CloseText(text);
    Assign(file, "c:\\case\\mixed.txt");  // an existing name, any case
    EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
    EXPECT_EQ(ProgramDos().BlockWrite(file, "new", 3, nullptr), DosCode::Ok);
    Close(file);
    EXPECT_EQ(ProgramDos().RenameFile("C:\\CASE\\MOVEME", "c:\\case\\moved.bat"), DosCode::Ok);
    MakeDirectory("c:\\case\\subdir");
    EXPECT_EQ(IoResult(), DosOk);

    const std::vector<std::string> expected =
        keepCase
            ? std::vector<std::string>{"Mixed.Txt", "Text.Dat", "moved.bat", "new.dat", "subdir"}
            : std::vector<std::string>{"MOVED.BAT", "Mixed.Txt", "NEW.DAT", "SUBDIR", "TEXT.DAT"};
    EXPECT_EQ(HostNames(HostC("case")), expected);
    EXPECT_EQ(ReadHostFile(HostC("case/Mixed.Txt")), "new");
    // Found again whatever the case they are asked for in.
    EXPECT_EQ(GetFileAttributes("C:\\CASE\\NEW.DAT"), 0);
    EXPECT_EQ(GetFileAttributes("c:\\case\\text.dat"), 0);
    EXPECT_EQ(IoResult(), DosOk);
    fs::remove_all(HostC("case"));
  }
}

}  // namespace
}  // namespace platform::testing
