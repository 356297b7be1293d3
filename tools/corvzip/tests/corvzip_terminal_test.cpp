// corvzip on a terminal: the password prompt without echo and the progress
// line on standard error, which --quiet and a non-terminal leave out.
#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <string>

#include "large_members.h"
#include "run_corvzip.h"
#include "testsupport/pty_terminal.h"
#include "testsupport/zip_writer.h"

namespace corvzip {
namespace {

using namespace std::chrono_literals;

TEST(CorvzipTerminal, AsksForThePasswordWithoutEcho) {
  TempDir dir;
  testsupport::WriteHostFile(dir / "SECRET.ZIP",
                             testsupport::ReadHostFile(ZIP_TESTDATA_DIR "/encrypted.zip"));
  testsupport::PtyTerminal term(100, 30);
  ASSERT_TRUE(term.Start({CORVZIP_BINARY, "test", dir / "SECRET.ZIP"}));
  ASSERT_TRUE(term.WaitForText("Password:", 10s)) << term.Output();
  EXPECT_EQ(term.Modes().c_lflag & ECHO, 0u);
  term.SendKeys("secret\r");
  const auto end = term.WaitForExit(20s);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->Code, 0) << term.Output();
  EXPECT_NE(term.Output().find("3 members: 3 OK, 0 failed"), std::string::npos) << term.Output();
  EXPECT_EQ(term.Output().find("secret"), std::string::npos) << term.Output();
}

TEST(CorvzipTerminal, LongRunsShowProgressUnlessQuiet) {
  TempDir dir;
  const uint32_t matches = 400000;  // 103 MB, many progress calls
  testsupport::ZipLayout layout;
  layout.Entries.push_back({.Name = "ZEROS.BIN",
                            .Data = ZerosDeflate(matches),
                            .Method = 8,
                            .VersionNeeded = 20,
                            .Crc32 = ZerosCrc(1 + 258ull * matches),
                            .UncompressedSize = 1 + 258u * matches});
  testsupport::WriteHostFile(dir / "LARGE.ZIP", BuildZip(layout));
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "progress");
    testsupport::PtyTerminal term(100, 30);
    std::vector<std::string> argv = {CORVZIP_BINARY, "test", dir / "LARGE.ZIP"};
    if (quiet) argv.push_back("--quiet");
    ASSERT_TRUE(term.Start(argv));
    const auto end = term.WaitForExit(120s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->Code, 0) << term.Output();
    const bool shown = term.Output().find(" of 1 members, ") != std::string::npos &&
                       term.Output().find(" MB/s") != std::string::npos;
    EXPECT_EQ(shown, !quiet) << term.Output();
  }
}

}  // namespace
}  // namespace corvzip
