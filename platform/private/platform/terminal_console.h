// The console shown on the terminal the program runs in.
//
// The terminal's own screen is used, not an alternate one: what the program
// leaves on it stays visible after the end, and the shell's prompt follows
// below the cursor. Keys are read raw (no line editing, no signals from
// Ctrl-C) and decoded by the key decoder; the terminfo database supplies the
// control sequences. A terminal smaller than 80x24 shows a notice, and the
// program waits until the terminal is large enough; row 25 is shown when the
// terminal has it. Tones ring the terminal's bell.
//
// The display counts as monochrome (video mode 7) when NO_COLOR is set and
// not empty, or when the terminal has fewer than 8 colours.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/console_backend.h"
#include "platform/key_decoder.h"
#include "platform/terminal_painter.h"

namespace platform {

class TerminalConsole final : public ConsoleBackend {
 public:
  TerminalConsole() = default;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;
  ~TerminalConsole() override { Close(); }

  // Takes over the terminal on standard input and output. False, with a
  // short reason, when there is none the console can be shown on.
  bool Open(std::string& problem);
  // Shows the screen one last time without waiting for a small terminal to
  // grow, then gives the terminal back. Does nothing when not open.
  void Close(const ScreenBuffer* lastCells = nullptr, int cursorColumn = 1, int cursorRow = 1);

  uint8_t VideoMode() override;
  uint8_t StartAttr() override;
  void Present(const ScreenBuffer& cells, int cursorColumn, int cursorRow) override;
  bool KeyWaiting() override;
  KeyStroke ReadKeyStroke() override;
  void Tone(unsigned hertz) override;
  void Delay(unsigned milliseconds) override;
  uint64_t ClockMs() override;
  void BreakCheckChanged(bool on) override { breakCheck_ = on; }

 private:
  bool TooSmall() const;
  void Show(bool waitForRoom);
  void Paint();
  void Write(const std::string& bytes);
  void ReadTerminalSize();
  // Waits up to timeoutMs (-1: no limit) for keys or a resize and handles
  // what came; returns at once when something was already there.
  void Await(int timeoutMs);
  void ReadKeys();
  void SettleKeys();
  bool BreakQueued() const;

  bool open_ = false;
  int input_ = 0;
  int output_ = 1;
  TerminalPainter painter_;
  TerminalPicture shown_;
  bool noticeShown_ = false;
  // The console's Ctrl-Break check, as the console last said.
  bool breakCheck_ = true;
  int columns_ = 80;
  int rows_ = 24;
  ScreenBuffer cells_ = {};
  bool haveCells_ = false;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
  KeyDecoderState decoder_;
  std::deque<KeyStroke> keys_;
  bool sounding_ = false;
  int64_t lastLookMs_ = -1;  // when KeyWaiting last looked at the terminal
};

}  // namespace platform
