/*
 * Checks the painter by its effect: character cells are painted into a string of terminal bytes,
 * the bytes go to an emulated terminal, and its cells, colours and cursor are compared. PaintRig
 * keeps painter, record of the shown picture and emulator together, since a paint sends the
 * difference from that record. Where the point is what must not be sent, the tests look at the
 * bytes themselves. The last test covers the loading of terminal capabilities, which the painting
 * tests rely on.
 */
#include "platform/terminal_painter.h"

#include <string>

#include <gtest/gtest.h>

#include "testsupport/vt_screen.h"

namespace platform {
namespace {

using testsupport::DefaultColor;
using testsupport::VtScreen;

// A failed load is only recorded, as ASSERT needs a void function; the test then goes on with
// whatever caps holds.
TerminalCaps Caps(const char* term) {
  TerminalCaps caps;
  std::string problem;
  EXPECT_TRUE(LoadTerminalCaps(term, caps, problem)) << problem;
  return caps;
}

struct Screen {
  // Filled with blanks in attribute 7, so cells a test leaves alone show in the terminal's own
  // colours.
  ScreenBuffer Cells = {};
  Screen() {
    for (auto& row : Cells) {
      for (auto& cell : row) cell = ScreenCell{' ', 7};
    }
  }
  // Takes 1-based positions and code page bytes, and the text must fit in the row: "YZ" at column
  // 79 fills indices 78 and 79, the last two.
  void Put(int column, int row, std::string_view text, uint8_t attr) {
    for (char c : text) Cells[row - 1][column++ - 1] = ScreenCell{static_cast<uint8_t>(c), attr};
  }
};

// Paints onto an emulated terminal of the given size.
struct PaintRig {
  TerminalPainter Painter;
  // What the terminal is taken to show; kept from paint to paint so that the next one can send the
  // difference.
  TerminalPicture Shown;
  VtScreen Vt;
  int Columns;
  int Rows;

  PaintRig(const TerminalCaps& caps, bool monochrome, int columns = 80, int rows = 25)
      : Vt(columns, rows), Columns(columns), Rows(rows) {
    InitTerminalPainter(Painter, caps, monochrome);
  }
  std::string Paint(const Screen& screen, int cursorColumn = 1, int cursorRow = 1) {
    std::string out;
    PaintScreen(Painter, Shown, screen.Cells, cursorColumn, cursorRow, Columns, Rows, out);
    // Each output must reach the emulator, or Shown and Vt would drift apart and later differences
    // would land on the wrong picture.
    Vt.Feed(out);
    return out;
  }
};

TEST(TerminalPainterTest, ColoursOnASixteenColourTerminal) {
  PaintRig rig(Caps("xterm-256color"), false);
  Screen screen;
  screen.Put(1, 1, "Plain", 0x07);
  screen.Put(1, 2, "Frame", 0x1E);
  screen.Put(1, 3, "Blink", 0x9E);
  screen.Put(1, 4, "Dark", 0x40);
  rig.Paint(screen, 3, 4);

  const testsupport::VtCell plain = rig.Vt.Cell(1, 1);
  EXPECT_EQ(plain.Char, U'P');
  EXPECT_EQ(plain.Fg, DefaultColor);  // attribute 7 is the terminal's own colours
  EXPECT_EQ(plain.Bg, DefaultColor);
  const testsupport::VtCell frame = rig.Vt.Cell(1, 2);
  EXPECT_EQ(frame.Fg, 14);
  EXPECT_EQ(frame.Bg, 1);
  EXPECT_FALSE(frame.Bold);
  const testsupport::VtCell blink = rig.Vt.Cell(1, 3);
  EXPECT_EQ(blink.Attr(), 0x1E);
  EXPECT_FALSE(blink.Blink);
  EXPECT_EQ(rig.Vt.Cell(1, 4).Fg, 0);  // black on red: black is a colour, not the default
  EXPECT_EQ(rig.Vt.Cell(1, 4).Bg, 4);
  EXPECT_EQ(rig.Vt.Cell(6, 1).Fg, DefaultColor);  // the blank after "Plain"
  EXPECT_EQ(rig.Vt.CursorColumn(), 3);
  EXPECT_EQ(rig.Vt.CursorRow(), 4);
}

TEST(TerminalPainterTest, BrightColoursAsBoldOnAnEightColourTerminal) {
  PaintRig rig(Caps("xterm"), false);
  Screen screen;
  screen.Put(1, 1, "Frame", 0x1E);
  screen.Put(1, 2, "Dim", 0x16);
  rig.Paint(screen);
  EXPECT_EQ(rig.Vt.Cell(1, 1).Fg, 6);
  // 0x1E and 0x16 both have base colour 6; the bright bit alone tells their foregrounds apart, as
  // bold.
  EXPECT_TRUE(rig.Vt.Cell(1, 1).Bold);
  EXPECT_EQ(rig.Vt.Cell(1, 1).Attr(), 0x1E);
  EXPECT_FALSE(rig.Vt.Cell(1, 2).Bold);
  EXPECT_EQ(rig.Vt.Cell(1, 2).Attr(), 0x16);
}

TEST(TerminalPainterTest, MonochromeShowsWhatAMonochromeAdapterShowed) {
  PaintRig rig(Caps("xterm-256color"), true);
  Screen screen;
  screen.Put(1, 1, "N", 0x07);  // normal
  screen.Put(2, 1, "B", 0x0F);  // bright
  screen.Put(3, 1, "U", 0x01);  // underlined
  screen.Put(4, 1, "R", 0x70);  // reverse
  screen.Put(5, 1, "H", 0x00);  // invisible
  screen.Put(6, 1, "C", 0x1E);  // a colour attribute: bright, no colour
  rig.Paint(screen);
  // The invisible H is expected as a blank, and of 0x1E only the bright bit remains.
  const struct {
    int Column;
    char32_t Char;
    bool Bold, Underline, Reverse;
  } expected[] = {
      {1, U'N', false, false, false}, {2, U'B', true, false, false},  {3, U'U', false, true, false},
      {4, U'R', false, false, true},  {5, U' ', false, false, false}, {6, U'C', true, false, false},
  };
  for (const auto& e : expected) {
    const testsupport::VtCell cell = rig.Vt.Cell(e.Column, 1);
    EXPECT_EQ(cell.Char, e.Char) << "column " << e.Column;
    EXPECT_EQ(cell.Bold, e.Bold) << "column " << e.Column;
    EXPECT_EQ(cell.Underline, e.Underline) << "column " << e.Column;
    EXPECT_EQ(cell.Reverse, e.Reverse) << "column " << e.Column;
    EXPECT_EQ(cell.Fg, DefaultColor) << "column " << e.Column;
    EXPECT_EQ(cell.Bg, DefaultColor) << "column " << e.Column;
  }
}

TEST(TerminalPainterTest, DrawsCodePage437Glyphs) {
  PaintRig rig(Caps("xterm-256color"), false);
  Screen screen;
  const uint8_t glyphs[] = {0x01, 0x7F, 0xC9, 0xCD, 0xB0, 0xE1, 0x00, 0x0D};
  // Set cell by cell, since 0x00 would end a string literal passed to Put. 0x0D must come out as
  // its glyph, not as a carriage return.
  for (int i = 0; i < 8; ++i) screen.Cells[0][i] = ScreenCell{glyphs[i], 7};
  rig.Paint(screen);
  EXPECT_EQ(rig.Vt.RowText(1), "☺⌂╔═░ß ♪");
}

TEST(TerminalPainterTest, SendsOnlyWhatChanged) {
  PaintRig rig(Caps("xterm-256color"), false);
  Screen screen;
  screen.Put(10, 5, "Hello", 0x1E);
  rig.Paint(screen, 1, 1);
  EXPECT_EQ(rig.Paint(screen, 1, 1), "");  // nothing changed, nothing sent

  screen.Put(12, 5, "y", 0x1E);
  const std::string update = rig.Paint(screen, 1, 1);
  EXPECT_EQ(update.find("Hel"), std::string::npos);
  EXPECT_NE(update.find('y'), std::string::npos);
  // Room for a cursor move, the colours and one character; redrawing the whole screen would not
  // fit.
  EXPECT_LT(update.size(), 60u);
  EXPECT_EQ(rig.Vt.RowText(5), "         Heylo");

  const std::string moved = rig.Paint(screen, 7, 9);  // only the cursor moves
  // The move alone, ESC[9;7H, takes six bytes.
  EXPECT_LT(moved.size(), 12u);
  EXPECT_EQ(rig.Vt.CursorColumn(), 7);
  EXPECT_EQ(rig.Vt.CursorRow(), 9);
}

TEST(TerminalPainterTest, TwentyFourRowsLeaveRowTwentyFiveOut) {
  PaintRig rig(Caps("xterm-256color"), false, 80, 24);
  Screen screen;
  screen.Put(1, 1, "TOP", 7);
  screen.Put(1, 24, "ROW 24", 7);
  screen.Put(1, 25, "ROW 25", 7);
  screen.Put(80, 24, "X", 7);  // the terminal's last cell
  rig.Paint(screen, 1, 25);
  EXPECT_EQ(rig.Vt.RowText(1), "TOP");  // nothing scrolled
  EXPECT_EQ(rig.Vt.RowText(24), "ROW 24" + std::string(73, ' ') + "X");
  EXPECT_FALSE(rig.Vt.Contains("ROW 25"));
  // Row 25 was asked for; the cursor stops at the terminal's last row.
  EXPECT_EQ(rig.Vt.CursorRow(), 24);
}

TEST(TerminalPainterTest, SkipsTheLastCellWhereItWouldScroll) {
  TerminalCaps caps = Caps("xterm-256color");
  caps.WrapGlitch = false;  // as on terminals that wrap as soon as the last cell is written
  PaintRig rig(caps, false, 80, 24);
  Screen screen;
  screen.Put(1, 1, "TOP", 7);
  screen.Put(79, 24, "YZ", 7);
  const std::string out = rig.Paint(screen);
  // Y is in column 79 and Z in 80, the last cell. The bytes are searched because the emulator
  // delays its wrap, so its screen would not scroll in either case.
  EXPECT_NE(out.find('Y'), std::string::npos);
  EXPECT_EQ(out.find('Z'), std::string::npos);
}

TEST(TerminalPainterTest, TooSmallNoticeAndRepaintAfterIt) {
  PaintRig rig(Caps("xterm-256color"), false);
  Screen screen;
  screen.Put(1, 3, "Screen", 0x1E);
  rig.Paint(screen);
  std::string out;
  // Passing Shown lets the notice record that the old cells are gone; otherwise the next paint of
  // the same screen would find no difference and send nothing.
  PaintTooSmallNotice(rig.Painter, rig.Shown, 60, 20, out);
  rig.Vt.Feed(out);
  EXPECT_EQ(rig.Vt.RowText(1), "Please enlarge the terminal to 80x24 (now 60x20).");
  EXPECT_FALSE(rig.Vt.Contains("Screen"));
  rig.Paint(screen);  // the same cells: drawn again in full
  EXPECT_EQ(rig.Vt.RowText(1), "");
  EXPECT_EQ(rig.Vt.RowText(3), "Screen");
}

TEST(TerminalPainterTest, LeavingPutsTheCursorBelowWhereItWas) {
  PaintRig rig(Caps("xterm-256color"), false);
  Screen screen;
  screen.Put(1, 1, "Frame", 0x1E);
  rig.Paint(screen, 5, 12);
  rig.Vt.Feed(LeavingSequence(rig.Painter, rig.Shown));
  EXPECT_EQ(rig.Vt.CursorRow(), 13);
  EXPECT_EQ(rig.Vt.CursorColumn(), 1);
  EXPECT_TRUE(rig.Vt.CursorVisible());
  EXPECT_EQ(rig.Vt.Cell(1, 1).Attr(), 0x1E);  // the screen stays as it was
}

TEST(TerminalCapsTest, RefusesUnknownAndDumbTerminals) {
  TerminalCaps caps;
  std::string problem;
  EXPECT_FALSE(LoadTerminalCaps("no-such-terminal-type", caps, problem));
  EXPECT_NE(problem.find("unknown terminal type"), std::string::npos);
  EXPECT_FALSE(LoadTerminalCaps("dumb", caps, problem));
  EXPECT_NE(problem.find("cannot position the cursor"), std::string::npos);
  // The same objects are used again after two refusals, so a failed load must not spoil the next.
  ASSERT_TRUE(LoadTerminalCaps("vt100", caps, problem));
  EXPECT_EQ(caps.Colors, 0);
  // terminfo writes delays as $<...>, which a terminal would print if they were sent.
  EXPECT_EQ(caps.ClearScreen.find("$<"), std::string::npos);  // padding removed
}

}  // namespace
}  // namespace platform
