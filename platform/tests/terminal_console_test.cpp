// The terminal console end to end: the demo program runs in a
// pseudo-terminal and its screen is read back through a terminal emulator.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "testsupport/pty_terminal.h"

namespace {

using namespace std::chrono_literals;
using testsupport::DefaultColor;
using testsupport::ExitStatus;
using testsupport::PtyTerminal;

// Holds no state: each test owns its PtyTerminal, and the helpers start the demo in it, wait for
// its screen and check what it leaves behind. Tests that type wait for a screen first, since a
// Ctrl-C sent before the program has set its modes would raise SIGINT instead of arriving as a
// key.
class TerminalConsoleTest : public ::testing::Test {
 protected:
  // The demo's environment: its drive C: in a directory of its own, and
  // sanitizers that leave crash signals to the program.
  std::vector<std::string> Environment(std::vector<std::string> more = {}) {
    // The caller's own sanitizer options stay in front, as a later option overrides an earlier
    // one. A sanitizer that handled the crash signals itself could end the demo with an exit code,
    // and the Signaled checks would fail.
    const char* asan = std::getenv("ASAN_OPTIONS");
    more.push_back("XDG_DATA_HOME=" + ::testing::TempDir() + "terminal_demo_data");
    more.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                   ":handle_segv=0:handle_sigbus=0:handle_abort=0:detect_leaks=0");
    return more;
  }

  bool StartDemo(PtyTerminal& term, std::vector<std::string> arguments = {},
                 std::vector<std::string> environment = {}) {
    // argv[0] must be the path to run, so a test's first argument reaches the demo as ParamStr(1).
    arguments.insert(arguments.begin(), TERMINAL_DEMO_PATH);
    return term.Start(arguments, Environment(std::move(environment)));
  }

  // DrawScreen writes this text after the frame, and the notice for a small terminal does not
  // contain it, so finding it means the demo's own screen is up.
  static bool Drawn(PtyTerminal& term) { return term.WaitForText("Plain text", 10s); }

  // Checks line input, echo, signals from Ctrl-C and Enter read as a newline, which a shell's user
  // needs back. Works after the program's end because PtyTerminal keeps the slave side open.
  static void ExpectCookedModes(const PtyTerminal& term) {
    const termios modes = term.Modes();
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ISIG);
    EXPECT_TRUE(modes.c_iflag & ICRNL);
  }

  // Waits for the demo's report of its next key.
  static bool KeyShown(PtyTerminal& term, int count, const std::string& codes) {
    // The demo numbers its keys from 1 and counts an extended key, 0 and a second code, as one:
    // Left as the second key gives "KEY 2: 0 75". The blanks it adds to wipe a longer report are
    // trimmed by RowText, so the whole row can be compared.
    const std::string shown = "KEY " + std::to_string(count) + ": " + codes;
    return term.WaitFor([&](const testsupport::VtScreen& s) { return s.RowText(18) == shown; });
  }
};

TEST_F(TerminalConsoleTest, DrawsCharactersColoursAndCursor) {
  PtyTerminal term(80, 25);
  ASSERT_TRUE(StartDemo(term));
  ASSERT_TRUE(Drawn(term)) << term.Dump();
  EXPECT_EQ(term.RowText(1), "VIDEO MODE 3");
  EXPECT_EQ(term.RowText(3), "    ╔════════════════════════╗");
  EXPECT_EQ(term.RowText(5), "    ║ Inside                 ║");
  EXPECT_EQ(term.RowText(8), "    ╚════════════════════════╝");
  // The seventh byte written is 0x00, which shows as a blank and is trimmed with the row's end.
  EXPECT_EQ(term.RowText(11), "☺☻⌂░ßé");
  EXPECT_EQ(term.RowText(25), "ROW 25");

  const testsupport::VtCell corner = term.Cell(5, 3);
  EXPECT_EQ(corner.Fg, 14);                 // yellow
  EXPECT_EQ(corner.Bg, 1);                  // blue
  // Written with 0x9E; without its top bit that is 0x1E, the frame's attribute.
  EXPECT_EQ(term.Cell(7, 6).Attr(), 0x1E);  // the blink bit shows as nothing
  EXPECT_FALSE(term.Cell(7, 6).Blink);
  const testsupport::VtCell plain = term.Cell(1, 10);
  EXPECT_EQ(plain.Char, U'P');
  EXPECT_EQ(plain.Fg, DefaultColor);  // attribute 7: the terminal's own colours
  EXPECT_EQ(plain.Bg, DefaultColor);
  EXPECT_EQ(term.CursorColumn(), 3);
  EXPECT_EQ(term.CursorRow(), 20);
  EXPECT_FALSE(term.Screen().AltScreenUsed());
}

TEST_F(TerminalConsoleTest, EightColourTerminalShowsBrightAsBold) {
  PtyTerminal term(80, 25);
  ASSERT_TRUE(StartDemo(term, {}, {"TERM=xterm"}));
  ASSERT_TRUE(Drawn(term)) << term.Dump();
  EXPECT_EQ(term.RowText(1), "VIDEO MODE 3");
  // Yellow is 14, or 6 plus the bright bit 8: with eight colours it is sent as colour 6 and bold,
  // and Attr() joins them again to 14 on background 1, 0x1E.
  EXPECT_EQ(term.Cell(5, 3).Fg, 6);
  EXPECT_TRUE(term.Cell(5, 3).Bold);
  EXPECT_EQ(term.Cell(5, 3).Attr(), 0x1E);
}

TEST_F(TerminalConsoleTest, MonochromeWhenAskedOrWithoutColours) {
  const struct {
    std::vector<std::string> Environment;
    const char* Mode;
  } cases[] = {
      {{"NO_COLOR=1"}, "VIDEO MODE 7"},
      {{"NO_COLOR="}, "VIDEO MODE 3"},  // set but empty: colour
      {{"TERM=xterm-mono"}, "VIDEO MODE 7"},
      {{"TERM=vt100"}, "VIDEO MODE 7"},
  };
  for (const auto& c : cases) {
    PtyTerminal term(80, 25);
    ASSERT_TRUE(StartDemo(term, {}, c.Environment));
    ASSERT_TRUE(Drawn(term)) << c.Environment[0] << "\n" << term.Dump();
    EXPECT_EQ(term.RowText(1), c.Mode) << c.Environment[0];
    // The demo writes the frame with 0x1E in mode 7 too, so default colours here show that no
    // colour was sent for it.
    if (std::string(c.Mode) == "VIDEO MODE 7") {
      EXPECT_EQ(term.Cell(5, 3).Fg, DefaultColor) << c.Environment[0];
      EXPECT_EQ(term.Cell(5, 3).Bg, DefaultColor) << c.Environment[0];
    }
  }
}

TEST_F(TerminalConsoleTest, KeysArriveAsBiosCodes) {
  PtyTerminal term(80, 25);
  ASSERT_TRUE(StartDemo(term));
  ASSERT_TRUE(Drawn(term)) << term.Dump();
  // Plain keys give one code, extended keys 0 and a scan code. The UTF-8 pair for é becomes its
  // code page 437 number 130, and the byte 0x7f that terminals send for Backspace becomes 8.
  const struct {
    const char* Bytes;
    const char* Codes;
  } keys[] = {
      {"\x1b", "27"},      {"\x1b[D", "0 75"}, {"\x1bOP", "0 59"}, {"\x1b[21~", "0 68"},
      {"\xc3\xa9", "130"}, {"\r", "13"},       {"\x7f", "8"},      {"\x1b[6~", "0 81"},
  };
  int count = 0;
  for (const auto& key : keys) {
    term.SendKeys(key.Bytes);
    // Each report is awaited before the next key goes out, so the lone Escape cannot run together
    // with the sequence that follows it.
    EXPECT_TRUE(KeyShown(term, ++count, key.Codes)) << key.Codes << "\n" << term.Dump();
  }
}

TEST_F(TerminalConsoleTest, CtrlCEndsTheProgramWhileTheCheckIsOn) {
  PtyTerminal term(80, 25);
  ASSERT_TRUE(StartDemo(term));
  ASSERT_TRUE(Drawn(term)) << term.Dump();
  term.SendKeys("\x03");
  const std::optional<ExitStatus> end = term.WaitForExit();
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->Exited);
  // 128 plus SIGINT's number 2, as a shell would report it, but the program exits by itself here
  // and is not killed by the signal.
  EXPECT_EQ(end->Code, 130);
  ExpectCookedModes(term);
}

TEST_F(TerminalConsoleTest, CtrlCArrivesAsThreeWhileTheCheckIsOff) {
  PtyTerminal term(80, 25);
  ASSERT_TRUE(StartDemo(term, {"break-off"}));
  ASSERT_TRUE(Drawn(term)) << term.Dump();
  term.SendKeys("\x03");
  EXPECT_TRUE(KeyShown(term, 1, "3")) << term.Dump();
  // A second key shows that the program went on reading after Ctrl-C.
  term.SendKeys("x");
  const std::optional<ExitStatus> end = term.WaitForExit();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Code, 3);
}

TEST_F(TerminalConsoleTest, NormalEndLeavesTheLastScreenAndTheCursorBelowIt) {
  PtyTerminal term(80, 25);
  ASSERT_TRUE(StartDemo(term));
  ASSERT_TRUE(Drawn(term)) << term.Dump();
  term.SendKeys("q");
  const std::optional<ExitStatus> end = term.WaitForExit();
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->Exited);
  EXPECT_EQ(end->Code, 0);
  // Drawn after the last wait: the program's end still shows it.
  EXPECT_EQ(term.RowText(9), "GOODBYE");
  EXPECT_EQ(term.Cell(5, 3).Attr(), 0x1E);
  EXPECT_FALSE(term.Screen().AltScreenUsed());
  EXPECT_EQ(term.CursorRow(), 13);  // the line below the cursor's row 12
  EXPECT_EQ(term.CursorColumn(), 1);
  EXPECT_TRUE(term.Screen().CursorVisible());
  ExpectCookedModes(term);
}

TEST_F(TerminalConsoleTest, TerminationSignalsRestoreTheTerminal) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    PtyTerminal term(80, 25);
    ASSERT_TRUE(StartDemo(term));
    ASSERT_TRUE(Drawn(term)) << term.Dump();
    term.SendSignal(signal);
    const std::optional<ExitStatus> end = term.WaitForExit();
    ASSERT_TRUE(end) << "signal " << signal;
    // The signal itself must end the program after the restore, so that its parent sees the true
    // cause. A typed Ctrl-C differs: it leads to exit code 130.
    EXPECT_TRUE(end->Signaled) << "signal " << signal;
    EXPECT_EQ(end->Signal, signal);
    ExpectCookedModes(term);
    EXPECT_EQ(term.CursorRow(), 21) << "signal " << signal;  // below the cursor's row 20
  }
}

TEST_F(TerminalConsoleTest, CrashesRestoreTheTerminalAndKeepTheirSignal) {
  // The o key overflows the stack, so a handler for its SIGSEGV can only run on an alternate
  // stack; s stores to address 8.
  const struct {
    const char* Key;
    int Signal;
  } crashes[] = {{"s", SIGSEGV}, {"o", SIGSEGV}, {"a", SIGABRT}};
  for (const auto& crash : crashes) {
    PtyTerminal term(80, 25);
    ASSERT_TRUE(StartDemo(term));
    ASSERT_TRUE(Drawn(term)) << term.Dump();
    term.SendKeys(crash.Key);
    const std::optional<ExitStatus> end = term.WaitForExit();
    ASSERT_TRUE(end) << crash.Key;
    EXPECT_TRUE(end->Signaled) << crash.Key << "\n" << term.Dump();
    EXPECT_EQ(end->Signal, crash.Signal) << crash.Key;
    ExpectCookedModes(term);
  }
}

TEST_F(TerminalConsoleTest, EightyByTwentyFourShowsRowsOneToTwentyFour) {
  PtyTerminal term(80, 24);
  ASSERT_TRUE(StartDemo(term));
  ASSERT_TRUE(Drawn(term)) << term.Dump();
  EXPECT_EQ(term.RowText(1), "VIDEO MODE 3");
  EXPECT_EQ(term.RowText(24), "ROW 24");
  EXPECT_FALSE(term.Screen().Contains("ROW 25"));
}

TEST_F(TerminalConsoleTest, SmallTerminalWaitsUntilItIsEnlarged) {
  PtyTerminal term(60, 20);
  ASSERT_TRUE(StartDemo(term));
  ASSERT_TRUE(term.WaitForText("Please enlarge the terminal to 80x24 (now 60x20).")) << term.Dump();
  EXPECT_FALSE(term.Screen().Contains("Plain text"));
  // 70 columns are still under 80 and 22 rows under 24, so the notice stays and its new numbers
  // show that the resize was noticed.
  term.Resize(70, 22);
  ASSERT_TRUE(term.WaitForText("(now 70x22)")) << term.Dump();
  term.Resize(80, 25);
  ASSERT_TRUE(Drawn(term)) << term.Dump();
  EXPECT_FALSE(term.Screen().Contains("Please enlarge"));
  EXPECT_EQ(term.RowText(3), "    ╔════════════════════════╗");
  EXPECT_EQ(term.Cell(5, 3).Attr(), 0x1E);
}

TEST_F(TerminalConsoleTest, CtrlCEndsAProgramWaitingForALargerTerminal) {
  PtyTerminal term(60, 20);
  ASSERT_TRUE(StartDemo(term));
  ASSERT_TRUE(term.WaitForText("Please enlarge")) << term.Dump();
  term.SendKeys("\x03");
  const std::optional<ExitStatus> end = term.WaitForExit();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Code, 130);
  ExpectCookedModes(term);
}

TEST_F(TerminalConsoleTest, ToneRingsTheBellOnce) {
  PtyTerminal term(80, 25);
  ASSERT_TRUE(StartDemo(term));
  ASSERT_TRUE(Drawn(term)) << term.Dump();
  term.SendKeys("b");
  // The demo writes this after ToneOff, so the bells are counted when the tone is over.
  ASSERT_TRUE(term.WaitForText("BELL DONE")) << term.Dump();
  EXPECT_EQ(term.Screen().Bells(), 1);
}

TEST_F(TerminalConsoleTest, RefusesATerminalThatCannotPositionTheCursor) {
  PtyTerminal term(80, 25);
  ASSERT_TRUE(StartDemo(term, {}, {"TERM=dumb"}));
  const std::optional<ExitStatus> end = term.WaitForExit();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Code, 1);
  EXPECT_NE(term.Output().find("cannot position the cursor"), std::string::npos) << term.Dump();
}

TEST_F(TerminalConsoleTest, RefusesToRunWithoutATerminal) {
  const std::string command = std::string(TERMINAL_DEMO_PATH) + " </dev/null >/dev/null 2>&1";
  // The shell passes on the demo's exit code; 126 or 127 would mean that it could not be started,
  // so 1 is the demo's own refusal.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
