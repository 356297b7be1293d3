#include "platform/terminal_painter.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace platform {
namespace {

constexpr uint8_t PlainAttr = 7;
constexpr uint8_t BlinkBit = 0x80;

// PC colours count blue, green, red; ANSI colours red, green, blue.
int AnsiColor(int pcColor) {
  return ((pcColor & 1) << 2) | (pcColor & 2) | ((pcColor & 4) >> 2) | (pcColor & 8);
}

std::string ColorAttrSequence(const TerminalCaps& caps, uint8_t attr) {
  std::string sequence = caps.ResetAttributes;
  if (attr == PlainAttr) return sequence;
  const int foreground = AnsiColor(attr & 0x0F);
  const int background = AnsiColor((attr >> 4) & 0x07);
  if (caps.Colors >= 16) {
    sequence += ForegroundSequence(caps, foreground);
  } else {
    if ((foreground & 8) != 0) sequence += caps.Bold;
    sequence += ForegroundSequence(caps, foreground & 7);
  }
  return sequence + BackgroundSequence(caps, background);
}

std::string MonochromeAttrSequence(const TerminalCaps& caps, uint8_t attr) {
  const int foreground = attr & 0x07;
  const int background = (attr >> 4) & 0x07;
  std::string sequence = caps.ResetAttributes;
  if (background == 7 && foreground == 0) return sequence + caps.Reverse;
  if ((attr & 0x08) != 0) sequence += caps.Bold;
  if (background == 0 && foreground == 1) sequence += caps.Underline;
  return sequence;
}

// The cell as the terminal will show it: no blink, hidden glyphs blank.
ScreenCell Shown(const TerminalPainter& painter, ScreenCell cell) {
  cell.Attr &= ~BlinkBit;
  if (painter.Invisible[cell.Attr]) cell.Char = ' ';
  return cell;
}

bool SameCell(ScreenCell a, ScreenCell b) {
  return a.Char == b.Char && a.Attr == b.Attr;
}

void StartAfterClear(const TerminalPainter& painter, TerminalPicture& shown, std::string& out) {
  out += painter.Caps.ResetAttributes;
  out += painter.Caps.ClearScreen;
  shown.Known = true;
  for (auto& row : shown.Cells) std::fill(std::begin(row), std::end(row), ScreenCell{' ', 7});
  shown.Attr = PlainAttr;
  shown.CursorRow = 0;
  shown.CursorColumn = 0;
}

}  // namespace

void InitTerminalPainter(TerminalPainter& painter, const TerminalCaps& caps, bool monochrome) {
  painter.Caps = caps;
  painter.Monochrome = monochrome;
  for (int attr = 0; attr < 128; ++attr) {
    const auto a = static_cast<uint8_t>(attr);
    painter.AttrSequence[attr] =
        monochrome ? MonochromeAttrSequence(caps, a) : ColorAttrSequence(caps, a);
    // Black on black shows nothing on either display, whatever the glyph.
    painter.Invisible[attr] = monochrome && (attr & 0x77) == 0;
  }
}

void PaintScreen(const TerminalPainter& painter, TerminalPicture& shown, const ScreenBuffer& cells,
                 int cursorColumn, int cursorRow, int terminalColumns, int terminalRows,
                 std::string& out) {
  const int visibleRows = std::min(ScreenRows, terminalRows);
  // Where an automatic margin scrolls at once, the terminal's last cell is
  // never written.
  const bool lastCellScrolls = painter.Caps.AutoMargin && !painter.Caps.WrapGlitch;
  if (!shown.Known) StartAfterClear(painter, shown, out);

  std::string glyphs;
  int row = -1;  // where the terminal's cursor is while glyphs are written
  int column = -1;
  for (int r = 0; r < visibleRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      const ScreenCell cell = Shown(painter, cells[r][c]);
      if (SameCell(cell, shown.Cells[r][c])) continue;
      if (lastCellScrolls && r == terminalRows - 1 && c == terminalColumns - 1) continue;
      if (r != row || c != column) glyphs += CursorAddressSequence(painter.Caps, r, c);
      if (shown.Attr != cell.Attr) {
        glyphs += painter.AttrSequence[cell.Attr];
        shown.Attr = cell.Attr;
      }
      char32_t glyph = Cp437ToUnicode(cell.Char);
      if (glyph < 0x20) glyph = ' ';  // code 0, blank on the PC too
      AppendUtf8(glyphs, glyph);
      shown.Cells[r][c] = cell;
      row = r;
      // After the terminal's last column the cursor's place is uncertain.
      column = c + 1 < terminalColumns ? c + 1 : -1;
    }
  }

  const int wantedRow = std::clamp(cursorRow, 1, visibleRows) - 1;
  const int wantedColumn = std::clamp(cursorColumn, 1, ScreenColumns) - 1;
  const bool cursorMoves = wantedRow != shown.CursorRow || wantedColumn != shown.CursorColumn;
  if (glyphs.empty() && !cursorMoves) return;
  // The cursor is hidden while it runs over the screen.
  if (!glyphs.empty()) out += painter.Caps.HideCursor + glyphs;
  out += CursorAddressSequence(painter.Caps, wantedRow, wantedColumn);
  if (!glyphs.empty()) out += painter.Caps.ShowCursor;
  shown.CursorRow = wantedRow;
  shown.CursorColumn = wantedColumn;
}

void PaintTooSmallNotice(const TerminalPainter& painter, TerminalPicture& shown,
                         int terminalColumns, int terminalRows, std::string& out) {
  StartAfterClear(painter, shown, out);
  out += "Please enlarge the terminal to " + std::to_string(LeastTerminalColumns) + "x" +
         std::to_string(LeastTerminalRows) + " (now " + std::to_string(terminalColumns) + "x" +
         std::to_string(terminalRows) + ").";
  // Whatever the screen showed is gone: the next paint starts afresh.
  shown = TerminalPicture{};
}

std::string LeavingSequence(const TerminalPainter& painter, const TerminalPicture& shown) {
  std::string sequence = "\x18";  // CAN ends any sequence a signal interrupted
  sequence += painter.Caps.ResetAttributes;
  if (shown.Known && shown.CursorRow >= 0) {
    sequence += CursorAddressSequence(painter.Caps, shown.CursorRow, shown.CursorColumn);
  }
  sequence += painter.Caps.ShowCursor;
  sequence += "\r\n";
  return sequence;
}

}  // namespace platform
