// Runs a program in a pseudo-terminal of a given size and shows what it
// draws in an in-memory terminal (VtScreen), so a test can type keys, wait
// for the screen to show something and look at cells, colours and the
// cursor, and finally collect how the program ended.
//
//   testsupport::PtyTerminal term(80, 25);
//   ASSERT_TRUE(term.Start({"/path/to/install"}, {"DOSDRIVES=A=/tmp/a;C=/tmp/c"}));
//   ASSERT_TRUE(term.WaitForText("Install to", 5s)) << term.Dump();
//   EXPECT_EQ(term.Cell(1, 1).Attr(), 0x1E);
//   term.SendKeys("\r");
//   std::optional<testsupport::ExitStatus> end = term.WaitForExit(5s);
//
// Waits pump the program's output while they wait, so a program never
// blocks on a full terminal.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include "testsupport/vt_screen.h"

namespace testsupport {

struct ExitStatus {
  bool Exited = false;  // ended by itself, with Code
  int Code = -1;
  bool Signaled = false;  // ended by Signal
  int Signal = 0;
};

class PtyTerminal {
 public:
  PtyTerminal(int columns, int rows);
  ~PtyTerminal();  // kills the program if it still runs
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Starts argv[0] (a path) with the pseudo-terminal as its controlling
  // terminal and as standard input, output and error. The environment is
  // this process's with TERM=xterm-256color and without NO_COLOR, COLUMNS
  // and LINES; then each entry of environment applies: "NAME=value" sets,
  // "NAME" removes. False when the terminal or the process cannot be made.
  bool Start(const std::vector<std::string>& argv,
             const std::vector<std::string>& environment = {});

  // Types bytes as the terminal would send them ("\x1b[A" for Up).
  void SendKeys(std::string_view bytes);
  // Changes the terminal's size; the program gets SIGWINCH.
  void Resize(int columns, int rows);
  void SendSignal(int signal);
  // Sends the signal to the terminal's foreground process group, as the
  // terminal itself does for Ctrl-C or Ctrl-Z in its normal modes.
  void SignalForeground(int signal);

  // Shows the program's output until condition holds or timeout has passed;
  // returns whether it held.
  bool WaitFor(const std::function<bool(const VtScreen&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool WaitForText(std::string_view utf8,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the program to end and shows its last output. Nothing when it
  // is still running after timeout.
  std::optional<ExitStatus> WaitForExit(
      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  const VtScreen& Screen() const { return screen_; }
  VtCell Cell(int column, int row) const { return screen_.Cell(column, row); }
  std::string RowText(int row) const { return screen_.RowText(row); }
  int CursorColumn() const { return screen_.CursorColumn(); }
  int CursorRow() const { return screen_.CursorRow(); }
  // The terminal's modes as the program left them (echo, canonical input...).
  termios Modes() const;
  // Every byte the program wrote.
  const std::string& Output() const { return output_; }
  // The screen with row numbers and the cursor, for failure messages.
  std::string Dump() const;

 private:
  // Reads what the program wrote, waiting up to timeoutMs for the first
  // bytes; returns whether anything came.
  bool Pump(int timeoutMs);
  void Reap(bool wait);

  VtScreen screen_;
  int master_ = -1;
  int slave_ = -1;  // kept open so the modes can be read after the end
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  std::string output_;
};

}  // namespace testsupport
