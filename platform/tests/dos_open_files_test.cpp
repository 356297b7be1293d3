// The services' table of open files: no more handles than the limit, by any
// way of opening, with every handle given back when its file closes; a copy
// of a record closed since cannot close the file that has its descriptor
// now; and what is still open closes when the services end, though not when
// they restart.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_test_support.h"

namespace platform::testing {
namespace {

class OpenFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Config.Drives.push_back({'C', Root.Make("c"), false});
    Config.WorkingHostDir = Root.Path();
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT", "D.DAT"}) {
      WriteHostFile(HostC(name), std::string("bytes of ") + name);
    }
  }
  std::string HostC(const std::string& name) const { return Root.Path() + "/c/" + name; }

  TempDir Root;
  DosConfig Config;
};

bool DescriptorOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// Each way a file or text opens, with its record kept until it closes.
struct OpenedRecords {
  std::vector<DosFile> Files = std::vector<DosFile>(8);
  std::vector<DosText> Texts = std::vector<DosText>(8);
  size_t Used = 0;

  // The host descriptor the i-th record holds, -1 for none.
  int Handle(size_t i) const {
    return Files[i].Handle >= 0 ? Files[i].Handle : Texts[i].File.Handle;
  }
};

struct OpeningWay {
  const char* Name;
  // Opens the path (a DOS path, or a host one for the host ways) with a
  // fresh record of records; the code of the open.
  std::function<DosCode(DosServices&, OpenedRecords&, const std::string&)> Open;
  bool MakesTheFile;  // the way creates a missing file
  bool TakesHostPath;
};

using OpenOf = std::function<DosCode(DosServices&, OpenedRecords&, const std::string&)>;

// A way that opens a byte file's record by its DOS path, once assigned.
OpenOf ByFile(DosCode (*open)(DosServices&, DosFile&)) {
  return [open](DosServices& dos, OpenedRecords& records, const std::string& path) {
    DosFile& record = records.Files[records.Used++];
    EXPECT_EQ(dos.Assign(record, path), DosCode::Ok);
    return open(dos, record);
  };
}

// The same for a text's record.
OpenOf ByText(DosCode (DosServices::*open)(DosText&)) {
  return [open](DosServices& dos, OpenedRecords& records, const std::string& path) {
    DosText& record = records.Texts[records.Used++];
    EXPECT_EQ(dos.AssignText(record, path), DosCode::Ok);
    return (dos.*open)(record);
  };
}

std::vector<OpeningWay> OpeningWays() {
  return {
      {"Reset", ByFile([](DosServices& d, DosFile& f) { return d.Reset(f); }), false, false},
      {"Rewrite", ByFile([](DosServices& d, DosFile& f) { return d.Rewrite(f); }), true, false},
      {"ResetHostFile",
       [](DosServices& dos, OpenedRecords& r, const std::string& path) {
         return dos.ResetHostFile(r.Files[r.Used++], path);
       },
       false, true},
      {"ResetHostFileSet",
       [](DosServices& dos, OpenedRecords& r, const std::string& path) {
         return dos.ResetHostFileSet(r.Files[r.Used++], {path});
       },
       false, true},
      {"ResetText", ByText(&DosServices::ResetText), false, false},
      {"RewriteText", ByText(&DosServices::RewriteText), true, false},
      {"AppendText", ByText(&DosServices::AppendText), false, false},
  };
}

TEST_F(OpenFilesTest, EveryWayOfOpeningStopsAtTheLimitAndAClosedFileGivesItsHandleBack) {
  Config.OpenFileLimit = 2;
  for (const OpeningWay& way : OpeningWays()) {
    SCOPED_TRACE(way.Name);
    DosServices dos(Config);
    const auto path = [&](const char* name) {
      return way.TakesHostPath ? HostC(name) : std::string("C:\\") + name;
    };
    OpenedRecords records;
    ASSERT_EQ(way.Open(dos, records, path("A.DAT")), DosCode::Ok);
    ASSERT_EQ(way.Open(dos, records, path("B.DAT")), DosCode::Ok);
    EXPECT_EQ(way.Open(dos, records, path("C.DAT")), DosCode::TooManyOpenFiles);
    const size_t refused = records.Used - 1;
    EXPECT_GE(records.Handle(0), 0);
    EXPECT_LT(records.Handle(refused), 0) << "the refused record holds nothing";
    if (way.MakesTheFile) {
      EXPECT_EQ(way.Open(dos, records, path("NEW.DAT")), DosCode::TooManyOpenFiles);
      EXPECT_FALSE(HostExists(HostC("NEW.DAT"))) << "nothing is made without a handle for it";
    }
    // Closing either kind of record gives its handle back, once.
    if (records.Texts[0].File.Handle >= 0) {
      EXPECT_EQ(dos.CloseText(records.Texts[0]), DosCode::Ok);
    } else {
      EXPECT_EQ(dos.Close(records.Files[0]), DosCode::Ok);
    }
    EXPECT_EQ(way.Open(dos, records, path("D.DAT")), DosCode::Ok);
    EXPECT_EQ(way.Open(dos, records, path("C.DAT")), DosCode::TooManyOpenFiles);
  }
}

TEST_F(OpenFilesTest, EachPartOfASetTakesAHandleAndAllComeBackWhenItCloses) {
  const std::vector<std::string> parts = {HostC("A.DAT"), HostC("B.DAT"), HostC("C.DAT")};
  struct Case {
    size_t Limit;
    DosCode Code;
  } cases[] = {{2, DosCode::TooManyOpenFiles}, {3, DosCode::Ok}, {4, DosCode::Ok}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Limit);
    Config.OpenFileLimit = c.Limit;
    DosServices dos(Config);
    DosFile set;
    EXPECT_EQ(dos.ResetHostFileSet(set, parts), c.Code);
    if (c.Code == DosCode::Ok) {
      EXPECT_EQ(dos.Close(set), DosCode::Ok);
    }
    // Whichever way the set ended, every handle is free again.
    std::vector<DosFile> files(c.Limit);
    for (DosFile& file : files) {
      EXPECT_EQ(dos.ResetHostFile(file, HostC("D.DAT")), DosCode::Ok);
    }
    DosFile more;
    EXPECT_EQ(dos.ResetHostFile(more, HostC("D.DAT")), DosCode::TooManyOpenFiles);
  }
}

TEST_F(OpenFilesTest, AHandleClosedTwiceClosesNothingElse) {
  Config.OpenFileLimit = 2;
  DosServices dos(Config);
  DosFile first;
  ASSERT_EQ(dos.Assign(first, "C:\\A.DAT"), DosCode::Ok);
  ASSERT_EQ(dos.Reset(first, OpenMode::Read), DosCode::Ok);
  const DosFile copy = first;
  ASSERT_EQ(dos.Close(first), DosCode::Ok);
  EXPECT_EQ(dos.Close(first), DosCode::FileNotOpen) << "the record itself knows it is closed";

  // The next file most likely gets the same descriptor: the stale copy must
  // not close it, nor free its handle.
  DosFile second;
  ASSERT_EQ(dos.Assign(second, "C:\\B.DAT"), DosCode::Ok);
  ASSERT_EQ(dos.Reset(second, OpenMode::Read), DosCode::Ok);
  DosFile staleCopy = copy;
  EXPECT_EQ(dos.Close(staleCopy), DosCode::InvalidHandle);
  EXPECT_LT(staleCopy.Handle, 0);
  char bytes[16] = {};
  uint32_t got = 0;
  EXPECT_EQ(dos.BlockRead(second, bytes, sizeof bytes, &got), DosCode::Ok);
  EXPECT_EQ(std::string(bytes, got), "bytes of B.DAT");
  DosFile third;
  ASSERT_EQ(dos.Assign(third, "C:\\C.DAT"), DosCode::Ok);
  EXPECT_EQ(dos.Reset(third, OpenMode::Read), DosCode::Ok);
  DosFile fourth;
  ASSERT_EQ(dos.Assign(fourth, "C:\\D.DAT"), DosCode::Ok);
  EXPECT_EQ(dos.Reset(fourth, OpenMode::Read), DosCode::TooManyOpenFiles)
      << "second and third still hold both handles";

  // A stale text record the same way.
  DosText text;
  ASSERT_EQ(dos.Close(third), DosCode::Ok);
  ASSERT_EQ(dos.AssignText(text, "C:\\C.DAT"), DosCode::Ok);
  ASSERT_EQ(dos.ResetText(text), DosCode::Ok);
  DosText staleText = text;
  ASSERT_EQ(dos.CloseText(text), DosCode::Ok);
  ASSERT_EQ(dos.Reset(third, OpenMode::Read), DosCode::Ok);
  EXPECT_EQ(dos.CloseText(staleText), DosCode::InvalidHandle);
  EXPECT_EQ(dos.BlockRead(third, bytes, sizeof bytes, &got), DosCode::Ok);
  EXPECT_EQ(std::string(bytes, got), "bytes of C.DAT");
  EXPECT_EQ(dos.Close(second), DosCode::Ok);
  EXPECT_EQ(dos.Close(third), DosCode::Ok);
}

TEST_F(OpenFilesTest, WhatIsStillOpenClosesWhenTheServicesEndAndStaysOpenOverARestart) {
  std::vector<int> descriptors;
  {
    DosServices dos(Config);
    DosFile read;
    DosFile written;
    DosFile set;
    DosText text;
    ASSERT_EQ(dos.Assign(read, "C:\\A.DAT"), DosCode::Ok);
    ASSERT_EQ(dos.Reset(read, OpenMode::Read), DosCode::Ok);
    ASSERT_EQ(dos.Assign(written, "C:\\NEW.DAT"), DosCode::Ok);
    ASSERT_EQ(dos.Rewrite(written), DosCode::Ok);
    ASSERT_EQ(dos.ResetHostFileSet(set, {HostC("B.DAT"), HostC("C.DAT")}), DosCode::Ok);
    ASSERT_EQ(dos.AssignText(text, "C:\\D.DAT"), DosCode::Ok);
    ASSERT_EQ(dos.ResetText(text), DosCode::Ok);
    descriptors = {read.Handle, written.Handle, text.File.Handle};
    for (const DosFilePart& part : set.Parts) descriptors.push_back(part.Handle);
    ASSERT_EQ(descriptors.size(), 5u);

    // A restart keeps them: the one still reads, and each still holds its
    // handle, so that a limit of four leaves no room.
    Config.OpenFileLimit = 4;
    dos.Restart(Config);
    char bytes[16] = {};
    uint32_t got = 0;
    EXPECT_EQ(dos.BlockRead(read, bytes, sizeof bytes, &got), DosCode::Ok);
    EXPECT_EQ(std::string(bytes, got), "bytes of A.DAT");
    DosFile more;
    EXPECT_EQ(dos.ResetHostFile(more, HostC("A.DAT")), DosCode::TooManyOpenFiles);
    for (const int fd : descriptors) EXPECT_TRUE(DescriptorOpen(fd)) << fd;
  }
  for (const int fd : descriptors) EXPECT_FALSE(DescriptorOpen(fd)) << fd;
}

}  // namespace
}  // namespace platform::testing
