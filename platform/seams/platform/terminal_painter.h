// Turns the console's cells into the bytes that show them on a terminal,
// sending only the cells that changed since the last paint.
//
// Colours: attribute 7 (light grey on black) is drawn in the terminal's own
// default colours, so that plain text looks native; every other attribute
// gets the sixteen PC colours, bright ones as colours 8 to 15 where the
// terminal has them and as bold otherwise. Bit 7 never blinks. On a
// monochrome display attributes become what a monochrome adapter showed:
// normal, bright (bold), underlined (foreground 1), reverse (black on light
// grey) or invisible (black on black).
#pragma once

#include <cstdint>
#include <string>

#include "platform/console_backend.h"
#include "platform/terminal_caps.h"

namespace platform {

// The least terminal size the console is shown in; row 25 is shown when the
// terminal has it.
inline constexpr int LeastTerminalColumns = 80;
inline constexpr int LeastTerminalRows = 24;

struct TerminalPainter {
  TerminalCaps Caps;
  bool Monochrome = false;
  std::string AttrSequence[128];  // by attribute without the blink bit
  bool Invisible[128] = {};       // glyphs drawn as blanks
};

// What the terminal shows as far as the painter knows.
struct TerminalPicture {
  bool Known = false;  // false: the next paint clears the terminal first
  ScreenBuffer Cells = {};
  int Attr = -1;       // attribute in force, -1 when unknown
  int CursorRow = -1;  // 0-based, -1 when unknown
  int CursorColumn = -1;
};

void InitTerminalPainter(TerminalPainter& painter, const TerminalCaps& caps, bool monochrome);

// Appends to out what makes the terminal show the cells and the cursor
// (1-based screen coordinates). The terminal must be at least
// LeastTerminalColumns x LeastTerminalRows.
void PaintScreen(const TerminalPainter& painter, TerminalPicture& shown, const ScreenBuffer& cells,
                 int cursorColumn, int cursorRow, int terminalColumns, int terminalRows,
                 std::string& out);

// Appends a notice asking for a larger terminal, shown instead of the screen.
void PaintTooSmallNotice(const TerminalPainter& painter, TerminalPicture& shown,
                         int terminalColumns, int terminalRows, std::string& out);

// What hands the terminal back to the shell: plain attributes, the cursor
// shown where it was, and a line end so that the prompt starts below it.
std::string LeavingSequence(const TerminalPainter& painter, const TerminalPicture& shown);

}  // namespace platform
