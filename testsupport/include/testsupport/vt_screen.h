// A terminal emulator in memory (libvterm): feed it what a program writes to
// its terminal, then read the screen back cell by cell as the user would see
// it. Colours are given back as the PC's sixteen colour numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace testsupport {

// The terminal's own default colour, as opposed to one of the sixteen.
inline constexpr int DefaultColor = -1;
// A colour outside the sixteen (256-colour or RGB).
inline constexpr int OtherColor = -2;

struct VtCell {
  char32_t Char = U' ';   // 0 for the right half of a double-width character
  int Fg = DefaultColor;  // PC colour number 0-15, DefaultColor or OtherColor
  int Bg = DefaultColor;
  bool Bold = false;
  bool Underline = false;
  bool Reverse = false;
  bool Blink = false;

  // The PC attribute the cell shows: the default colours count as light grey
  // on black, bold brightens a dark foreground, reverse swaps the colours.
  uint8_t Attr() const;
};

class VtScreen {
 public:
  VtScreen(int columns, int rows);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  // Takes bytes the program wrote.
  void Feed(std::string_view bytes);
  void Resize(int columns, int rows);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  // 1-based, like the console's coordinates.
  VtCell Cell(int column, int row) const;
  // One row as UTF-8, trailing blanks removed; the whole screen, rows joined
  // by newlines.
  std::string RowText(int row) const;
  std::string Text() const;
  bool Contains(std::string_view utf8) const;
  int CursorColumn() const;
  int CursorRow() const;
  bool CursorVisible() const { return cursorVisible_; }
  int Bells() const { return bells_; }
  // Whether the program ever switched to the alternate screen.
  bool AltScreenUsed() const { return altScreenUsed_; }

  // What the terminal answers to queries, to be sent back to the program.
  std::string TakeReplies();

 private:
  friend struct VtScreenCallbacks;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int columns_;
  int rows_;
  bool cursorVisible_ = true;
  bool altScreenUsed_ = false;
  int bells_ = 0;
  std::string replies_;
};

}  // namespace testsupport
