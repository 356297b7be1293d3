#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arguments.h"
#include "create_arguments.h"
#include "listing.h"
#include "testsupport/time_zone.h"

namespace corvzip {
namespace {

TEST(ParseArguments, AcceptsTheCommandsWithMasksAndOptionsInAnyOrder) {
  Arguments a;
  std::string error;
  ASSERT_TRUE(
      ParseArguments({"extract", "-d", "out", "KIT.ZIP", "*.TXT", "--keep-paths", "A?"}, a, error));
  EXPECT_EQ(a.Action, Command::Extract);
  EXPECT_EQ(a.Archive, "KIT.ZIP");
  EXPECT_EQ(a.Masks, (std::vector<std::string>{"*.TXT", "A?"}));
  EXPECT_EQ(a.OutputDir, "out");
  EXPECT_TRUE(a.KeepPaths);

  ASSERT_TRUE(ParseArguments({"list", "KIT.ZIP"}, a, error));
  EXPECT_EQ(a.Action, Command::List);
  EXPECT_TRUE(a.Masks.empty());
  ASSERT_TRUE(ParseArguments({"test", "KIT.ZIP", "--keep-paths"}, a, error));
  EXPECT_EQ(a.Action, Command::Test);
  ASSERT_TRUE(ParseArguments({"list", "--help"}, a, error));
  EXPECT_EQ(a.Action, Command::Help);

  ASSERT_TRUE(ParseArguments({"extract", "K.ZIP", "--overwrite", "--raw-names", "--password",
                              "-secret", "-v", "-q", "--", "-odd.txt"},
                             a, error));
  EXPECT_TRUE(a.Overwrite && a.RawNames && a.Verbose && a.Quiet);
  EXPECT_EQ(a.Password, "-secret");
  EXPECT_EQ(a.Masks, std::vector<std::string>{"-odd.txt"});
  ASSERT_TRUE(ParseArguments({"list", "--json", "K.ZIP"}, a, error));
  EXPECT_TRUE(a.Json);
  ASSERT_TRUE(ParseArguments({"test", "K.ZIP", "--password="}, a, error));
  EXPECT_EQ(a.Password, "");
  EXPECT_EQ(a.PpmdMemoryMiB, 256u);
  ASSERT_TRUE(ParseArguments({"test", "K.ZIP", "--ppmd-memory", "16"}, a, error));
  EXPECT_EQ(a.PpmdMemoryMiB, 16u);
  ASSERT_TRUE(ParseArguments({"extract", "--ppmd-memory=1", "K.ZIP"}, a, error));
  EXPECT_EQ(a.PpmdMemoryMiB, 1u);
}

TEST(ParseArguments, RefusesWrongCommandLines) {
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"unpack", "KIT.ZIP"},
      {"list"},
      {"extract", "KIT.ZIP", "-d"},
      {"extract", "KIT.ZIP", "-d", ""},
      {"list", "KIT.ZIP", "-d", "out"},
      {"list", "KIT.ZIP", "--keep-paths"},
      {"test", "KIT.ZIP", "--force"},
      {"extract", "KIT.ZIP", "--overwrite", "--skip-existing"},
      {"test", "KIT.ZIP", "--overwrite"},
      {"comment", "KIT.ZIP", "--json"},
      {"list", "KIT.ZIP", "--password", "x"},
      {"test", "KIT.ZIP", "--password"},
      {"test", "KIT.ZIP", "--ppmd-memory", "0"},
      {"test", "KIT.ZIP", "--ppmd-memory=257"},
      {"test", "KIT.ZIP", "--ppmd-memory", "1m"},
      {"test", "KIT.ZIP", "--ppmd-memory"},
      {"list", "KIT.ZIP", "--ppmd-memory", "16"},
  };
  for (const auto& args : wrong) {
    Arguments a;
    std::string error;
    EXPECT_FALSE(ParseArguments(args, a, error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
}

// A parse in a few words: the command, the archive, the masks in brackets,
// and each option given.
std::string Summary(const Arguments& a) {
  const char* commands[] = {"list", "test", "extract", "comment", "create", "help", "version"};
  std::string s = commands[int(a.Action)];
  if (a.Action == Command::Create) {
    for (const std::string& w : a.CreateWords) s += " " + w;
    return s;
  }
  if (!a.Archive.empty()) s += " " + a.Archive;
  for (const std::string& m : a.Masks) s += " [" + m + "]";
  for (const std::string& x : a.Excludes) s += " -x[" + x + "]";
  if (!a.OutputDir.empty()) s += " d=" + a.OutputDir;
  if (a.Jobs != 0) s += " j=" + std::to_string(a.Jobs);
  if (a.Password) s += " pw=" + *a.Password;
  if (a.KeepPaths) s += " keep";
  if (a.Overwrite) s += " overwrite";
  if (a.Json) s += " json";
  if (a.Quiet) s += " q";
  if (a.Verbose) s += " v";
  if (a.ToStdout) s += " stdout";
  return s;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = std::min(line.find(' ', at), line.size());
    std::string word = line.substr(at, end - at);
    words.push_back(word == "''" ? "" : word);
    at = end + 1;
  }
  return words;
}

TEST(ParseArguments, TheFormsPeopleType) {
  const struct {
    const char* Line;
    const char* Parsed;
  } cases[] = {
      {"-qv test K.ZIP", "test K.ZIP q v"},
      {"test K.ZIP -qv", "test K.ZIP q v"},
      {"test -vq K.ZIP *.TXT", "test K.ZIP [*.TXT] q v"},
      {"-qj2 test K.ZIP", "test K.ZIP j=2 q"},
      {"test K.ZIP -j1", "test K.ZIP j=1"},
      {"test K.ZIP -j 3 -j 4", "test K.ZIP j=4"},
      {"extract -dout K.ZIP", "extract K.ZIP d=out"},
      {"-d out extract K.ZIP", "extract K.ZIP d=out"},
      {"extract K.ZIP --jobs=8 --password=pw", "extract K.ZIP j=8 pw=pw"},
      {"--password= test K.ZIP", "test K.ZIP pw="},
      {"test K.ZIP --password -q", "test K.ZIP pw=-q"},
      {"extract K.ZIP A -- -q --keep-paths", "extract K.ZIP [A] [-q] [--keep-paths]"},
      {"extract -- K.ZIP -d", "extract K.ZIP [-d]"},
      {"test K.ZIP list create", "test K.ZIP [list] [create]"},
      {"list - --json", "list - json"},
      {"--keep-paths --overwrite extract K.ZIP", "extract K.ZIP keep overwrite"},
      {"test K.ZIP --help", "help"},
      {"-h", "help"},
      {"--help --bogus", "help"},
      {"--version", "version"},
      {"-z K.ZIP", "comment K.ZIP"},
      {"test K.ZIP -x *.BAK *.TMP", "test K.ZIP -x[*.BAK] -x[*.TMP]"},
      {"test -x *.BAK K.ZIP A", "test K.ZIP [A] -x[*.BAK]"},
      {"test K.ZIP --exclude=A.TXT -xB? C*", "test K.ZIP [C*] -x[A.TXT] -x[B?]"},
      {"test K.ZIP -x A.TXT B.TXT", "test K.ZIP [B.TXT] -x[A.TXT]"},
      {"test K.ZIP -x *.BAK -- *.TXT", "test K.ZIP [*.TXT] -x[*.BAK]"},
      {"-p K.ZIP *.TXT", "extract K.ZIP [*.TXT] stdout"},
      {"extract -qp - --stdout", "extract - q stdout"},
      {"K.ZIP -z", "comment K.ZIP"},
      {"comment K.ZIP", "comment K.ZIP"},
      // create's own options go to its parser, those before it too.
      {"create A.ZIP f -rq", "create A.ZIP f -rq"},
      {"-q create --method=store A.ZIP f", "create -q --method=store A.ZIP f"},
      {"create A.ZIP -- -f create", "create A.ZIP -- -f create"},
      {"--comment= create A.ZIP f", "create --comment  A.ZIP f"},
  };
  for (const auto& c : cases) {
    Arguments a;
    std::string error;
    EXPECT_TRUE(ParseArguments(Words(c.Line), a, error)) << c.Line << ": " << error;
    EXPECT_EQ(Summary(a), c.Parsed) << c.Line;
  }
}

TEST(ParseArguments, SaysWhatIsWrong) {
  const struct {
    const char* Line;
    const char* Error;
  } cases[] = {
      {"K.ZIP", "unknown command 'K.ZIP'"},
      {"-q", "no command given"},
      {"test", "no archive given"},
      {"test K.ZIP -qZ", "unknown option '-Z'"},
      {"test K.ZIP --force=1", "unknown option '--force=1'"},
      {"test K.ZIP -j", "-j needs a number from 1 to 64"},
      {"test K.ZIP --jobs=", "--jobs needs a number from 1 to 64"},
      {"test K.ZIP -j65", "--jobs needs a number from 1 to 64"},
      {"test K.ZIP -jx", "--jobs needs a number from 1 to 64"},
      {"extract K.ZIP -d", "-d needs a directory"},
      {"extract K.ZIP -d ''", "-d needs a directory"},
      {"test K.ZIP -dout", "-d applies to extract only"},
      {"test K.ZIP --password", "--password needs the password"},
      {"list K.ZIP --jobs 2", "--jobs applies to test and extract only"},
      {"-z", "no archive given"},
      {"test K.ZIP -x", "-x needs a mask"},
      {"comment K.ZIP -x A", "comment takes archives alone, no masks"},
      {"-p -z K.ZIP", "-p and --stdout apply to extract only"},
      {"-p K.ZIP --json",
       "--stdout writes no files: -d, --overwrite, --skip-existing, --raw-names "
       "and --json do not go with it"},
      {"-z list K.ZIP", "-z is the comment command; give it alone"},
      {"comment K.ZIP --password x", "--password applies to test and extract only"},
  };
  for (const auto& c : cases) {
    Arguments a;
    std::string error;
    EXPECT_FALSE(ParseArguments(Words(c.Line), a, error)) << c.Line;
    EXPECT_EQ(error, c.Error) << c.Line;
  }
}

// create's options as the other commands take them, in the order given.
TEST(ParseCreateArguments, TheFormsPeopleType) {
  const struct {
    const char* Line;
    std::vector<std::string> NamesFrom;
    bool DosNames;
    std::vector<std::string> Files;
  } cases[] = {
      {"A.ZIP f -@", {"-"}, true, {"f"}},
      {"A.ZIP -@ - f", {"-"}, true, {"f"}},
      {"A.ZIP -@ L f", {"L"}, true, {"f"}},
      {"A.ZIP -@L --names-from=M -@ -q", {"L", "M", "-"}, true, {}},
      {"A.ZIP --names-from N -@ f", {"N", "f"}, true, {}},
      {"A.ZIP -@ -- -f", {"-"}, true, {"-f"}},
      {"A.ZIP f --host-names --dos-names", {}, true, {"f"}},
      {"A.ZIP f --dos-names --host-names", {}, false, {"f"}},
      {"--host-names -- A.ZIP -f -r", {}, false, {"-f", "-r"}},
  };
  for (const auto& c : cases) {
    CreateArguments a;
    std::string error;
    EXPECT_TRUE(ParseCreateArguments(Words(c.Line), a, error)) << c.Line << ": " << error;
    EXPECT_EQ(a.Archive, "A.ZIP") << c.Line;
    EXPECT_EQ(a.NamesFrom, c.NamesFrom) << c.Line;
    EXPECT_EQ(a.DosNames, c.DosNames) << c.Line;
    EXPECT_EQ(a.Files, c.Files) << c.Line;
  }
  CreateArguments a;
  std::string error;
  ASSERT_TRUE(ParseCreateArguments(
      Words("-rqj3 A.ZIP f --method=implode --implode-window 4k -xa -x b --comment="), a, error))
      << error;
  EXPECT_TRUE(a.Recurse && a.Quiet);
  EXPECT_EQ(a.Jobs, 3u);
  EXPECT_EQ(a.Method, 6);
  EXPECT_EQ(a.Window, zipengine::ImplodeWindow::Small);
  EXPECT_EQ(a.Excludes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.Comment, "");
  for (const char* wrong : {"A.ZIP f -x", "A.ZIP f --method", "A.ZIP f -rZ", "A.ZIP f --jobs=0"}) {
    CreateArguments b;
    EXPECT_FALSE(ParseCreateArguments(Words(wrong), b, error)) << wrong;
  }
}

TEST(ParseCreateArguments, TheImplodeWindowAndLiteralTreeWords) {
  using zipengine::ImplodeWindow;
  using zipengine::LiteralTree;
  const struct {
    const char* Options;
    ImplodeWindow Window;
    LiteralTree Literals;
  } cases[] = {
      {"", ImplodeWindow::Auto, LiteralTree::Auto},
      {"--implode-window 4k --literal-tree on", ImplodeWindow::Small, LiteralTree::On},
      {"--implode-window 8k --literal-tree off", ImplodeWindow::Large, LiteralTree::Off},
      {"--implode-window 8k --implode-window auto", ImplodeWindow::Auto, LiteralTree::Auto},
      {"--literal-tree off --literal-tree auto", ImplodeWindow::Auto, LiteralTree::Auto},
      {"--literal-tree=on --implode-window=4k", ImplodeWindow::Small, LiteralTree::On},
  };
  for (const auto& c : cases) {
    const std::string line = std::string("A.ZIP f ") + c.Options;
    CreateArguments a;
    std::string error;
    ASSERT_TRUE(ParseCreateArguments(Words(line), a, error)) << line << ": " << error;
    EXPECT_EQ(a.Window, c.Window) << line;
    EXPECT_EQ(a.Literals, c.Literals) << line;
  }
  const struct {
    const char* Options;
    const char* Error;
  } wrong[] = {
      {"--implode-window 16k", "--implode-window takes 4k, 8k or auto"},
      {"--implode-window 4K", "--implode-window takes 4k, 8k or auto"},
      {"--implode-window on", "--implode-window takes 4k, 8k or auto"},
      {"--literal-tree yes", "--literal-tree takes auto, on or off"},
      {"--literal-tree 4k", "--literal-tree takes auto, on or off"},
  };
  for (const auto& c : wrong) {
    const std::string line = std::string("A.ZIP f ") + c.Options;
    CreateArguments a;
    std::string error;
    EXPECT_FALSE(ParseCreateArguments(Words(line), a, error)) << line;
    EXPECT_NE(error.find(c.Error), std::string::npos) << line << ": " << error;
  }
}

TEST(Listing, LinesShowSizesMethodDateTimeCrcAndName) {
  zipengine::CentralHeader h;
  h.UncompressedSize = 60000;
  h.CompressedSize = 23456;
  h.Method = 6;
  h.ModDate = uint16_t((1993 - 1980) << 9 | 6 << 5 | 15);
  h.ModTime = uint16_t(10 << 11 | 7 << 5 | 29);
  h.Crc32 = 0x0BADF00D;
  MemberTime modified;
  modified.DosDate = h.ModDate;
  modified.DosTime = h.ModTime;
  EXPECT_EQ(ListingLine(h, modified, "CORVANE.EXE"),
            "     60000  Implode        23456  1993-06-15  10:07:58  0badf00d  CORVANE.EXE\n");
  // A time from an extra field wins, shown in local time.
  modified.Extra = zipengine::ExtraTime{.Seconds = 1614834367, .Nanoseconds = 5};
  const testsupport::ScopedTimeZone zone("XYZ-2");  // two hours east of UTC
  EXPECT_EQ(ListingLine(h, modified, "CORVANE.EXE"),
            "     60000  Implode        23456  2021-03-04  07:06:07  0badf00d  CORVANE.EXE\n");
  // Encrypted: the method inside, which a WinZip AES member's 0x9901 field
  // names (version 2, "AE", 256 bits, bzip2), marked.
  h.Flags = 1;
  EXPECT_EQ(ListingLine(h, modified, "C.EXE").substr(10, 12), "  Implode*  ");
  h.Method = 99;
  const uint8_t aes[] = {0x01, 0x99, 7, 0, 2, 0, 'A', 'E', 3, 12, 0};
  EXPECT_EQ(ListingLine(h, modified, "C.EXE", aes).substr(10, 12), "  BZip2*    ");
  EXPECT_EQ(CodingOf(h, aes).Encryption, "AES-256");
  EXPECT_EQ(ListingLine(h, modified, "C.EXE").substr(10, 12), "  AES*      ");  // no field
  h.Flags = 0x41;
  h.Method = 8;
  EXPECT_EQ(CodingOf(h, {}).Encryption, "strong");
  const char* names[] = {"Stored",  "Shrunk",  "Reduce1", "Reduce2", "Reduce3",
                         "Reduce4", "Implode", "Method7", "Deflate"};
  for (uint16_t m = 0; m <= 8; ++m) EXPECT_EQ(MethodName(m), names[m]);
  EXPECT_NE(ListingTotal(88676, 88676, 7).find("     88676            "), std::string::npos);
  EXPECT_NE(ListingTotal(1, 1, 1).find("1 member\n"), std::string::npos);
}

}  // namespace
}  // namespace corvzip
