// The real `install` in a pseudo-terminal, ended at each point of the
// AUTOEXEC.BAT step, by SIGKILL and by each signal that ends it otherwise:
// C:\AUTOEXEC.BAT then holds exactly its old content or, once the step has
// written it, exactly its new content, and nothing else is left on the drive.
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_test_support.h"
#include "testsupport/pty_terminal.h"
#include "testsupport/zip_writer.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::PtyTerminal;

const std::string StartLinesText =
    "REM The following two lines load Corvane Screen into memory.\r\n"
    "PATH %PATH%;C:\\CORVANE\r\n"
    "CORVANE\r\n";
constexpr char Written[] = "Press any key to continue...";

// What the installer shows when it waits, and the keys then typed.
struct Step {
  std::string Shows;
  std::string Keys;
};

struct Way {
  std::string Name;
  std::optional<std::string> Before;  // none: no AUTOEXEC.BAT
  std::vector<Step> Steps;            // up to the screen that says it was written
  std::string After;
};

std::vector<Way> Ways() {
  const Step question1{"Do you want INSTALL to automatically add Corvane Screen", "y"};
  const std::string question2 = "appropriate location for it.";
  return {
      {"line by line",
       "REM FIRST LINE\r\nSET SECOND=2\nECHO THIRD\r",
       {question1,
        {question2, "n"},
        {"REM FIRST LINE", "a"},
        {"SET SECOND=2", "\r"},
        {Written, ""}},
       "REM FIRST LINE\r\n" + StartLinesText + "SET SECOND=2\nECHO THIRD\r"},
      {"before the menu line",
       "ECHO OFF\nZV\n",
       {question1, {question2, "y"}, {Written, ""}},
       "ECHO OFF\n" + StartLinesText + "ZV\n"},
      {"a new file",
       std::nullopt,
       {question1, {question2, "y"}, {Written, ""}},
       "PATH C:\\;C:\\CORVANE\\\r\nPROMPT $P $G\r\n"
       "REM Change to the Corvane Screen directory and run GM\r\nCORVANE\r\n"},
  };
}

std::vector<std::string> HostNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Drive A: with the program and the demo kit, drive C: with the file. Made
// before any run starts: a program file still open for writing while
// another thread starts a program could not be started itself.
struct Drives {
  explicit Drives(const std::optional<std::string>& autoexec)
      : A(root.Make("A")), C(root.Make("C")) {
    fs::copy_file(INSTALL_PROGRAM_PATH, A / "install");
    fs::copy_file(INSTALLER_DEMO_ARCHIVE, A / "CORVSCRN.ZIP");
    if (autoexec) testsupport::WriteHostFile((C / "AUTOEXEC.BAT").string(), *autoexec);
  }
  platform::testing::TempDir root;
  fs::path A;
  fs::path C;
};

// One run: installs the demo kit, goes through the step up to the step
// numbered stop and ends the installer there with the signal.
void EndAt(const Way& way, size_t stop, int signal, const Drives& drives) {
  SCOPED_TRACE(way.Name + ", at \"" + way.Steps[stop].Shows + "\", " + strsignal(signal));
  const fs::path& a = drives.A;
  const fs::path& c = drives.C;

  PtyTerminal term(80, 25);
  ASSERT_TRUE(
      term.Start({(a / "install").string()}, {"DOSDRIVES=A=" + a.string() + ";C=" + c.string()}));
  // The source field, then the destination field.
  ASSERT_TRUE(term.WaitFor([](const testsupport::VtScreen& s) {
    return s.RowText(11).rfind("║   A:\\", 0) == 0;
  })) << term.Dump();
  term.SendKeys("\r");
  ASSERT_TRUE(term.WaitFor([](const testsupport::VtScreen& s) {
    return s.RowText(13).rfind("║   C:\\CORVANE", 0) == 0;
  })) << term.Dump();
  term.SendKeys("\r");
  for (size_t i = 0; i < stop; ++i) {
    ASSERT_TRUE(term.WaitForText(way.Steps[i].Shows)) << term.Dump();
    term.SendKeys(way.Steps[i].Keys);
  }
  ASSERT_TRUE(term.WaitForText(way.Steps[stop].Shows)) << term.Dump();
  term.SendSignal(signal);
  const auto end = term.WaitForExit(10s);
  ASSERT_TRUE(end.has_value()) << term.Dump();
  EXPECT_TRUE(end->Signaled);
  EXPECT_EQ(end->Signal, signal);
  if (signal != SIGKILL) {
    const termios modes = term.Modes();
    EXPECT_TRUE(modes.c_lflag & ECHO) << "the terminal is given back";
    EXPECT_TRUE(modes.c_lflag & ICANON);
  }

  const bool written = way.Steps[stop].Shows == Written;
  std::vector<std::string> expectedNames = {"CORVANE"};
  if (written || way.Before) expectedNames.insert(expectedNames.begin(), "AUTOEXEC.BAT");
  EXPECT_EQ(HostNames(c), expectedNames) << "nothing but the file and the destination";
  if (written) {
    EXPECT_EQ(testsupport::ReadHostFile((c / "AUTOEXEC.BAT").string()), way.After);
  } else if (way.Before) {
    EXPECT_EQ(testsupport::ReadHostFile((c / "AUTOEXEC.BAT").string()), *way.Before);
  }
}

TEST(AutoexecPtyTest, EndedAtEachPointTheFileHoldsItsOldOrItsWholeNewContent) {
  struct Run {
    const Way* Of;
    size_t Stop;
    int Signal;
  };
  const std::vector<Way> ways = Ways();
  std::vector<Run> runs;
  std::vector<std::unique_ptr<Drives>> drives;
  for (const Way& way : ways) {
    for (size_t stop = 0; stop < way.Steps.size(); ++stop) {
      for (int signal : {SIGKILL, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        runs.push_back({&way, stop, signal});
        drives.push_back(std::make_unique<Drives>(way.Before));
      }
    }
  }
  // A few installers at a time: each waits mostly for its delays.
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < runs.size(); i = next++) {
        EndAt(*runs[i].Of, runs[i].Stop, runs[i].Signal, *drives[i]);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace
}  // namespace installer
