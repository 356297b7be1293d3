// The fault seam: the nth operation of a kind fails with the chosen code
// and does nothing, for every kind of operation.
#include <filesystem>
#include <functional>

#include "platform/dos_facade.h"
#include "platform/dos_faults.h"
#include "platform/dos_test_support.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

class FaultsTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    WriteHostFile(HostC("a.txt"), "LINE1\r\nLINE2\r\nLINE3");
  }
};

struct FaultCase {
  const char* Label;
  DosOp Op;
  // Runs the operation three times, returning each one's code; the fault is
  // armed for the second.
  std::function<std::vector<uint16_t>(FaultsTest&)> RunThrice;
  // What the host shows afterwards, for operations that change it.
  std::function<void(FaultsTest&)> Check;
};

uint16_t Code() {
  return IoResult();
}

TEST_F(FaultsTest, TheNthOperationOfAKindFailsAndDoesNothing) {
  const FaultCase cases[] = {
      {"Reset", DosOp::Open,
       [](FaultsTest&) {
         std::vector<uint16_t> codes;
         for (int i = 0; i < 3; ++i) {
           DosFile file;
           Assign(file, "C:\\A.TXT");
           Reset(file, OpenMode::Read);
           codes.push_back(Code());
           EXPECT_EQ(file.Handle >= 0, codes.back() == DosOk);
           if (file.Handle >= 0) Close(file);
         }
         return codes;
       },
       nullptr},
      {"RewriteText", DosOp::Create,
       [](FaultsTest&) {
         std::vector<uint16_t> codes;
         for (const char* name : {"C:\\N1.TXT", "C:\\N2.TXT", "C:\\N3.TXT"}) {
           DosText text;
           AssignText(text, name);
           RewriteText(text);
           codes.push_back(Code());
           if (text.File.Handle >= 0) CloseText(text);
         }
         return codes;
       },
       [](FaultsTest& t) {
         EXPECT_TRUE(HostExists(t.HostC("N1.TXT")));
         EXPECT_FALSE(HostExists(t.HostC("N2.TXT")));
         EXPECT_TRUE(HostExists(t.HostC("N3.TXT")));
       }},
      {"ReadLine", DosOp::Read,
       [](FaultsTest&) {
         std::vector<uint16_t> codes;
         DosText text;
         AssignText(text, "C:\\A.TXT");
         ResetText(text);
         std::string line;
         for (const char* expected : {"LINE1", "", "LINE2"}) {
           ReadLine(text, line);
           EXPECT_EQ(line, expected);  // the failed read took no line
           codes.push_back(Code());
         }
         CloseText(text);
         return codes;
       },
       nullptr},
      {"WriteText", DosOp::Write,
       [](FaultsTest&) {
         std::vector<uint16_t> codes;
         DosText text;
         AssignText(text, "C:\\OUT.TXT");
         RewriteText(text);
         for (const char* piece : {"one", "two", "three"}) {
           WriteText(text, piece);
           codes.push_back(Code());
         }
         CloseText(text);
         return codes;
       },
       [](FaultsTest& t) { EXPECT_EQ(ReadHostFile(t.HostC("OUT.TXT")), "onethree"); }},
      {"BlockWrite", DosOp::Write,
       [](FaultsTest&) {
         std::vector<uint16_t> codes;
         DosFile file;
         Assign(file, "C:\\OUT.BIN");
         EXPECT_EQ(ProgramDos().Rewrite(file), DosCode::Ok);
         for (const char* piece : {"one", "two", "six"}) {
           uint32_t written = 99;
           codes.push_back(CodeNumber(ProgramDos().BlockWrite(file, piece, 3, &written)));
           EXPECT_EQ(written, codes.back() == DosOk ? 3u : 0u);
         }
         Close(file);
         return codes;
       },
       [](FaultsTest& t) { EXPECT_EQ(ReadHostFile(t.HostC("OUT.BIN")), "onesix"); }},
      {"Seek", DosOp::Seek,
       [](FaultsTest&) {
         std::vector<uint16_t> codes;
         DosFile file;
         Assign(file, "C:\\A.TXT");
         Reset(file, OpenMode::Read);
         for (int position : {1, 2, 3}) {
           Seek(file, position);
           codes.push_back(Code());
         }
         EXPECT_EQ(FilePos(file), 3);
         Close(file);
         return codes;
       },
       nullptr},
      {"CloseText", DosOp::Close,
       [](FaultsTest&) {
         std::vector<uint16_t> codes;
         for (const char* name : {"C:\\C1.TXT", "C:\\C2.TXT", "C:\\C3.TXT"}) {
           DosText text;
           AssignText(text, name);
           RewriteText(text);
           WriteText(text, "held");
           CloseText(text);
           codes.push_back(Code());
           EXPECT_EQ(text.File.Handle, -1);  // the handle is released all the same
         }
         return codes;
       },
       [](FaultsTest& t) {
         EXPECT_EQ(ReadHostFile(t.HostC("C1.TXT")), "held");
         EXPECT_EQ(ReadHostFile(t.HostC("C2.TXT")), "");  // the held text never arrived
         EXPECT_EQ(ReadHostFile(t.HostC("C3.TXT")), "held");
       }},
      {"SetFileTime", DosOp::SetTime,
       [](FaultsTest&) {
         std::vector<uint16_t> codes;
         DosFile file;
         Assign(file, "C:\\A.TXT");
         Reset(file, OpenMode::Read);
         for (int i = 0; i < 3; ++i) {
           codes.push_back(
               CodeNumber(ProgramDos().SetFileTime(file, (13 << 9) | (6 << 5) | 15, 10 << 11)));
         }
         Close(file);
         return codes;
       },
       nullptr},
      {"EraseFile", DosOp::Erase,
       [](FaultsTest& t) {
         std::vector<uint16_t> codes;
         for (const char* name : {"E1", "E2", "E3"}) {
           WriteHostFile(t.HostC(name), "x");
           EraseFile(std::string("C:\\") + name);
           codes.push_back(Code());
         }
         return codes;
       },
       [](FaultsTest& t) {
         EXPECT_FALSE(HostExists(t.HostC("E1")));
         EXPECT_TRUE(HostExists(t.HostC("E2")));
         EXPECT_FALSE(HostExists(t.HostC("E3")));
       }},
      {"RenameFile", DosOp::Rename,
       [](FaultsTest&) {
         std::vector<uint16_t> codes;
         for (const char* name : {"C:\\R1.TXT", "C:\\R2.TXT", "C:\\R3.TXT"}) {
           uint16_t code = CodeNumber(ProgramDos().RenameFile(
               name == std::string("C:\\R1.TXT") ? "C:\\A.TXT" : "C:\\R1.TXT", name));
           codes.push_back(code);
           if (code != DosOk) continue;
           if (name != std::string("C:\\R1.TXT")) {
             EXPECT_EQ(ProgramDos().RenameFile(name, "C:\\R1.TXT"), DosCode::Ok);
           }
         }
         return codes;
       },
       [](FaultsTest& t) { EXPECT_TRUE(HostExists(t.HostC("R1.TXT"))); }},
      {"MakeDirectory", DosOp::MakeDir,
       [](FaultsTest&) {
         std::vector<uint16_t> codes;
         for (const char* name : {"C:\\M1", "C:\\M2", "C:\\M3"}) {
           MakeDirectory(name);
           codes.push_back(Code());
         }
         return codes;
       },
       [](FaultsTest& t) { EXPECT_FALSE(HostExists(t.HostC("M2"))); }},
      {"ChangeDirectory", DosOp::ChangeDir,
       [](FaultsTest& t) {
         fs::create_directories(t.HostC("sub"));
         std::vector<uint16_t> codes;
         std::vector<std::string> current;
         for (const char* path : {"C:\\SUB", "D:\\", "D:\\"}) {
           ChangeDirectory(path);
           codes.push_back(Code());
           current.push_back(ProgramDos().CurrentDirectory());
         }
         // The failed change selected no drive.
         EXPECT_EQ(current, (std::vector<std::string>{"C:\\SUB", "C:\\SUB", "D:\\"}));
         return codes;
       },
       nullptr},
      {"GetFileAttributes", DosOp::GetAttr,
       [](FaultsTest&) {
         std::vector<uint16_t> codes;
         for (int i = 0; i < 3; ++i) {
           EXPECT_EQ(GetFileAttributes("C:\\"), i == 1 ? 0 : AttrDirectory);
           codes.push_back(Code());
         }
         return codes;
       },
       nullptr},
  };
  const uint16_t injected = 150;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.Label);
    SetUp();
    InjectFault(c.Op, 2, injected);
    EXPECT_EQ(PendingFaultCount(), 1);
    std::vector<uint16_t> codes = c.RunThrice(*this);
    EXPECT_EQ(codes, (std::vector<uint16_t>{DosOk, injected, DosOk}));
    EXPECT_EQ(PendingFaultCount(), 0);
    if (c.Check) c.Check(*this);
  }
}

TEST_F(FaultsTest, SeveralFaultsCountEachFromItsInjection) {
  InjectFault(DosOp::GetAttr, 1, DosDriveNotReady);
  InjectFault(DosOp::GetAttr, 3, DosAccessDenied);
  InjectFault(DosOp::Erase, 1, DosAccessDenied);  // another kind does not count
  std::vector<uint16_t> codes;
  for (int i = 0; i < 4; ++i) {
    GetFileAttributes("C:\\A.TXT");
    codes.push_back(IoResult());
  }
  EXPECT_EQ(codes, (std::vector<uint16_t>{DosDriveNotReady, DosOk, DosAccessDenied, DosOk}));
  EXPECT_EQ(PendingFaultCount(), 1);
  ClearFaults();
  EraseFile("C:\\A.TXT");
  EXPECT_EQ(IoResult(), DosOk);
}

TEST_F(FaultsTest, TextTransfersSkippedForAPendingCodeDoNotCount) {
  DosText text;
  AssignText(text, "C:\\OUT.TXT");
  RewriteText(text);
  InjectFault(DosOp::Write, 2, DosDiskFull);
  WriteText(text, "a");
  EndOfText(text);       // 104 pending
  WriteText(text, "b");  // skipped: not counted
  EXPECT_EQ(IoResult(), DosNotOpenForInput);
  WriteText(text, "c");  // the second write that runs
  EXPECT_EQ(IoResult(), DosDiskFull);
  WriteText(text, "d");
  CloseText(text);
  EXPECT_EQ(IoResult(), DosOk);
  EXPECT_EQ(ReadHostFile(HostC("OUT.TXT")), "ad");
}

TEST_F(FaultsTest, InitDosDisarmsFaults) {
  InjectFault(DosOp::Open, 1, DosDriveNotReady);
  Restart();
  EXPECT_EQ(PendingFaultCount(), 0);
}

}  // namespace
}  // namespace platform::testing
