// The control sequences of the terminal in use, read from the terminfo
// database (ncurses' terminfo layer). Only this file's .cpp sees <term.h>,
// whose macros would clash with ordinary names.
#pragma once

#include <string>

namespace platform {

struct TerminalCaps {
  int Colors = 0;           // colours the terminal can show, 0 for none
  bool AutoMargin = false;  // writing the last column moves to the next row
  bool WrapGlitch = false;  // ...but only when the next character comes
  // Plain sequences, padding removed; empty when the terminal has none.
  std::string ClearScreen;
  std::string ResetAttributes;
  std::string Bold;
  std::string Reverse;
  std::string Underline;
  std::string ShowCursor;
  std::string HideCursor;
  std::string Bell;
  // Parameterised sequences, to be filled in by the functions below.
  std::string CursorAddress;
  std::string Foreground;
  std::string Background;
};

// Loads the capabilities of the named terminal type. False, with a short
// reason, when the database does not know it or it cannot position the
// cursor and clear the screen.
bool LoadTerminalCaps(const std::string& name, TerminalCaps& caps, std::string& problem);

// Moves the cursor to a 0-based row and column.
std::string CursorAddressSequence(const TerminalCaps& caps, int row, int column);
// Selects one of the terminal's colours (ANSI numbering) for the foreground
// or the background; empty when the terminal has no such sequence.
std::string ForegroundSequence(const TerminalCaps& caps, int color);
std::string BackgroundSequence(const TerminalCaps& caps, int color);

}  // namespace platform
