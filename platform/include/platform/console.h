// The PC text console as the programs see it: an 80x25 screen of code page 437
// cells, the current window, cursor and attribute, the BIOS keyboard, the
// speaker and a millisecond delay.
//
// The screen model lives here and is the same for every backend; a backend
// (the terminal, or the headless one used by tests) only shows the model,
// supplies keystrokes and carries out tones and delays.
//
// A Console object holds one screen model. The program's own console, the
// one terminal of the process, is made by the program's start
// (RunConsoleProgram) and handed down to everything that draws or reads keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

// BIOS video modes reported by VideoMode().
inline constexpr uint8_t ColorTextMode = 3;
inline constexpr uint8_t MonochromeTextMode = 7;

struct ScreenCell {
  uint8_t Char = ' ';  // code page 437
  uint8_t Attr = 7;    // foreground bits 0-3, background 4-6, blink 7
};

// A rectangle in 1-based screen coordinates, corners included.
struct ScreenRect {
  int Left = 1;
  int Top = 1;
  int Right = ScreenColumns;
  int Bottom = ScreenRows;
};

// One keystroke as the BIOS keyboard buffer holds it: a character code, or
// Char 0 and a scan code for an extended key.
struct KeyStroke {
  uint8_t Char = 0;
  uint8_t Scan = 0;
};

class ConsoleBackend;

class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Makes the backend this console's world and resets the model to its
  // start-up state (console_backend.h); nullptr leaves it without one.
  void Attach(ConsoleBackend* backend);

  // --- Screen ---------------------------------------------------------------

  // Ignored when the rectangle does not fit the screen; otherwise it becomes
  // the current window and the cursor goes to its (1, 1).
  void SetWindow(int left, int top, int right, int bottom);
  ScreenRect CurrentWindow() const;

  // Fills the window with blanks in the current attribute; cursor to (1, 1).
  void ClearWindow();

  // Window-relative, 1-based. Ignored when the position lies outside the
  // window.
  void GotoXY(int column, int row);
  int CursorColumn() const;
  int CursorRow() const;

  void SetTextAttr(uint8_t attr);
  uint8_t TextAttr() const;

  // Writes at the cursor in the current attribute, wrapping at the window's
  // right edge and scrolling the window when passing its bottom row. CR (13)
  // goes to column 1, LF (10) to the next row, backspace (8) one column left
  // without erasing, BEL (7) sounds the bell; every other code is a glyph.
  void WriteChar(uint8_t c);
  void WriteText(std::string_view text);
  // Right-aligned in a field of the given width (blanks in front).
  void WriteText(std::string_view text, int width);
  // Carriage return and line feed.
  void WriteLineEnd();

  // The cell at 1-based screen coordinates (not window-relative).
  ScreenCell CellAt(int column, int row) const;

  // --- Keyboard -------------------------------------------------------------

  // True when a keystroke is waiting; never waits.
  bool KeyWaiting();
  // One byte, waiting when none is there. An extended key arrives as 0 and
  // then, on the next read, its scan code.
  uint8_t ReadKey();

  // On at start-up. While on, Ctrl-Break (and Ctrl-C) end the program; while
  // off, they arrive as code 3.
  void SetCtrlBreakCheck(bool on);
  bool CtrlBreakCheck() const;

  // --- Speaker, timing, video -----------------------------------------------

  void ToneOn(unsigned hertz);
  void ToneOff();
  void Delay(unsigned milliseconds);

  // BIOS video service 0Fh: 7 is the monochrome text mode.
  uint8_t VideoMode();

 private:
  struct Model;
  void FillRow(int screenRow, int fromColumn, int toColumn, uint8_t attr);
  void ScrollWindowUp();
  void LineFeed();
  void Present();
  std::unique_ptr<Model> model_;
};

}  // namespace platform
