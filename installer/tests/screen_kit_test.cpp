#include "screen_kit.h"

#include <gtest/gtest.h>

#include "installer_state.h"
#include "platform/console.h"
#include "platform/headless_console.h"
#include "support/screen_test_support.h"

namespace installer {
namespace {

using platform::KeyStroke;
using platform::ScreenRowAttrs;
using platform::ScreenRowText;

class ScreenKitTest : public ScreenTest {};

// Fills the whole screen with a marker so that cleared cells show.
void FillScreen(platform::Console& console, char marker) {
  console.SetWindow(1, 1, 80, 25);
  for (int i = 0; i < 80 * 25 - 1; ++i) console.WriteChar(marker);
  console.GotoXY(1, 1);
}

TEST_F(ScreenKitTest, FramesOfEveryShape) {
  struct Case {
    int Left, Top, Right, Bottom;
    std::vector<std::string> Rows;  // from row Top, columns Left - 1 to Right + 1
  };
  const Case cases[] = {
      {2,
       2,
       6,
       4,
       {"x" + FrameTop(5) + "x", "x" + FrameMiddle(5) + "x", "x" + FrameBottom(5) + "x"}},
      // Right column left + 1: no horizontal between the corners.
      {2,
       2,
       3,
       4,
       {std::string("x") + Tl + Tr + "x", std::string("x") + Vt + Vt + "x",
        std::string("x") + Bl + Br + "x"}},
      // Bottom row top + 1: no middle rows.
      {2, 2, 6, 3, {"x" + FrameTop(5) + "x", "x" + FrameBottom(5) + "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "DrawFrame(" << c.Left << ", " << c.Top << ", " << c.Right
                                    << ", " << c.Bottom << ")");
    UseDisplay(platform::ColorTextMode);
    FillScreen(Screen(), 'x');
    Screen().SetTextAttr(0x1E);
    DrawFrame(Screen(), c.Left, c.Top, c.Right, c.Bottom);
    for (size_t i = 0; i < c.Rows.size(); ++i) {
      const int row = c.Top + static_cast<int>(i);
      EXPECT_EQ(ScreenRowText(Screen(), row, c.Left - 1, c.Right + 1), c.Rows[i]) << "row " << row;
      EXPECT_EQ(ScreenRowAttrs(Screen(), row, c.Left, c.Right), Attrs(0x1E, c.Right - c.Left + 1));
    }
    EXPECT_EQ(ScreenRowText(Screen(), c.Top - 1, c.Left - 1, c.Right + 1),
              Repeat("x", c.Right - c.Left + 3));
    EXPECT_EQ(ScreenRowText(Screen(), c.Bottom + 1, c.Left - 1, c.Right + 1),
              Repeat("x", c.Right - c.Left + 3));
    // The cursor rests behind the bottom right corner.
    EXPECT_EQ(Screen().CursorColumn(), c.Right + 1);
    EXPECT_EQ(Screen().CursorRow(), c.Bottom);
  }
}

TEST_F(ScreenKitTest, FrameAgainstTheWindowsRightEdgeWrapsTheCursorWithoutScrolling) {
  OpenWorkArea(Screen());
  DrawFrame(Screen(), 1, 14, 73, 15);  // the work area's last column, one row above its bottom
  EXPECT_EQ(ScreenRowText(Screen(), 19, 5, 77), FrameTop(73));
  EXPECT_EQ(ScreenRowText(Screen(), 20, 5, 77), FrameBottom(73));
  EXPECT_EQ(Screen().CursorColumn(), 1);
  EXPECT_EQ(Screen().CursorRow(), 16);
}

TEST_F(ScreenKitTest, WriteCenteredReckonsOnTheWholeScreen) {
  struct Case {
    int Length;
    int Column;  // of the current window
  };
  for (bool inWorkArea : {false, true}) {
    for (Case c : {Case{25, 28}, Case{1, 40}, Case{79, 1}, Case{2, 39}}) {
      if (inWorkArea && c.Length > 73 - c.Column + 1) continue;
      SCOPED_TRACE(testing::Message()
                   << "length " << c.Length << (inWorkArea ? " in work area" : ""));
      UseDisplay(platform::ColorTextMode);
      if (inWorkArea) OpenWorkArea(Screen());
      const int left = inWorkArea ? WorkAreaLeft : 1;
      const int top = inWorkArea ? WorkAreaTop : 1;
      const std::string text = Repeat("#", c.Length);
      WriteCentered(Screen(), 3, text);
      const int screenColumn = left + c.Column - 1;
      EXPECT_EQ(ScreenRowText(Screen(), top + 2, 1, 80),
                Padded(std::string(screenColumn - 1, ' ') + text, 80));
    }
  }
}

TEST_F(ScreenKitTest, WritesWrapAndScrollInsideTheWorkAreaOnly) {
  Screen().SetTextAttr(PanelAttr);
  FillScreen(Screen(), 'x');
  OpenWorkArea(Screen());
  Screen().SetTextAttr(HighlightAttr);
  WriteAt(Screen(), 70, 15, "above");
  WriteAt(Screen(), 70, 16, "ABCDEFG");  // 4 fit; the rest wraps past the bottom, which scrolls
  EXPECT_EQ(ScreenRowText(Screen(), 19, 74, 77), "abov");  // "above" wrapped too, then moved up
  EXPECT_EQ(ScreenRowText(Screen(), 20, 4, 78), "x" + Padded("e", 69) + "ABCDx");
  EXPECT_EQ(ScreenRowText(Screen(), 21, 4, 78), "x" + Padded("EFG", 73) + "x");
  EXPECT_EQ(ScreenRowAttrs(Screen(), 21, 5, 77), Attrs(HighlightAttr, 73));
  EXPECT_EQ(ScreenRowText(Screen(), 22, 1, 80), Repeat("x", 80));
  EXPECT_EQ(ScreenRowText(Screen(), 5, 1, 80), Repeat("x", 80));
  EXPECT_EQ(Screen().CursorColumn(), 4);
  EXPECT_EQ(Screen().CursorRow(), 16);
}

TEST_F(ScreenKitTest, WindowsOpenClearedInTheCurrentAttribute) {
  FillScreen(Screen(), 'x');
  Screen().SetTextAttr(PanelAttr);
  OpenWorkArea(Screen());
  EXPECT_EQ(Screen().CurrentWindow().Left, 5);
  EXPECT_EQ(Screen().CurrentWindow().Top, 6);
  EXPECT_EQ(Screen().CurrentWindow().Right, 77);
  EXPECT_EQ(Screen().CurrentWindow().Bottom, 21);
  EXPECT_EQ(ScreenRowText(Screen(), 6, 4, 78), "x" + Repeat(" ", 73) + "x");
  EXPECT_EQ(ScreenRowAttrs(Screen(), 21, 5, 77), Attrs(PanelAttr, 73));
  EXPECT_EQ(ScreenRowText(Screen(), 22, 5, 77), Repeat("x", 73));
  WriteAt(Screen(), 3, 3, "z");
  Screen().SetTextAttr(0x07);
  OpenFullScreen(Screen());
  for (int row : {1, 6, 25}) {
    EXPECT_EQ(ScreenRowText(Screen(), row), Repeat(" ", 80));
    EXPECT_EQ(ScreenRowAttrs(Screen(), row), Attrs(0x07, 80));
  }
  EXPECT_EQ(Screen().CursorColumn(), 1);
  EXPECT_EQ(Screen().CursorRow(), 1);
}

TEST_F(ScreenKitTest, BeepIsTwoTonesOf150HertzIn310Milliseconds) {
  Beep(Screen());
  EXPECT_TRUE(IsBeepAt(Console().Events(), 0));
  EXPECT_EQ(Console().Events().size(), 7u);
  EXPECT_EQ(Console().NowMs(), 310u);
}

TEST_F(ScreenKitTest, EscPressedConsumesWhatIsWaitingAndNeverWaits) {
  struct Case {
    std::vector<KeyStroke> Waiting;
    bool Expected;
  };
  const KeyStroke a{'a', 0}, b{'b', 0}, esc{27, 0};
  const Case cases[] = {
      {{a, esc, b}, true},
      {{a, b}, false},
      {{}, false},
      {{a, KeyStroke{0, 72}, b}, false},  // Up arrow: 0 and 72
      {{KeyStroke{0, 27}}, true},         // an extended key whose scan code is 27
      {{esc, esc}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Waiting.size() << " keys waiting");
    UseDisplay(platform::ColorTextMode);
    for (KeyStroke key : c.Waiting) Console().TypeAheadKey(key);
    Console().Script("z");  // pressed later: not waiting yet
    EXPECT_EQ(EscPressed(Screen()), c.Expected);
    EXPECT_FALSE(Screen().KeyWaiting());
    EXPECT_EQ(Console().WaitingReads(), 0);
    EXPECT_EQ(Screen().ReadKey(), 'z');
  }
}

TEST_F(ScreenKitTest, WaitForEscSkipsOtherKeysAndStopsAtAScanCodeOf27) {
  Console().TypeAhead("ab");
  Console().ScriptExtended(72);
  Console().Script("\r\x1bq");
  WaitForEsc(Screen());
  EXPECT_EQ(Screen().ReadKey(), 'q');

  Console().ScriptExtended(27);
  Console().Script("q");
  WaitForEsc(Screen());
  EXPECT_EQ(Screen().ReadKey(), 'q');
  EXPECT_EQ(Console().StarvedReads(), 0);
}

TEST_F(ScreenKitTest, ReadKeyCodeFoldsExtendedKeysIntoOneByte) {
  struct Case {
    std::vector<KeyStroke> Keys;
    uint8_t Expected;
    const char* What;
  };
  const Case cases[] = {
      {{{'a', 0}}, 'a', "a character"},
      {{{8, 0}}, KeyBackspace, "Backspace"},
      {{{0, 71}}, KeyHome, "Home"},
      {{{0, 75}}, KeyLeft, "Left"},
      {{{0, 77}}, KeyRight, "Right"},
      {{{0, 79}}, KeyEnd, "End"},
      {{{0, 83}}, KeyDelete, "Delete"},
      {{{0, 59}}, 187, "F1"},
      {{{199, 0}}, KeyHome, "Alt-keypad character 199 cannot be told from Home"},
      {{{0, 200}, {'G', 0}},
       'G' + 128,
       "a scan code above 127 is dropped; the next byte is a scan code"},
      {{{0, 255}, {0, 77}}, 128, "after a dropped key the 0 of the next one is a scan code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    UseDisplay(platform::ColorTextMode);
    for (KeyStroke key : c.Keys) Console().ScriptKey(key);
    EXPECT_EQ(ReadKeyCode(Screen()), c.Expected);
    EXPECT_EQ(Console().StarvedReads(), 0);
  }
}

// The error box as the work area shows it, screen columns 5 to 76, rows 9 to 15.
std::vector<std::string> ErrorBoxRows(const std::string& message) {
  // The title line adds up to the box's 72 columns: two corners, one horizontal, the 11 characters
  // of the title and 58 more horizontals.
  return {Tl + Hz + std::string("[ WHOOPS! ]") + Repeat(Hz, 58) + Tr,
          FrameMiddle(72),
          FrameMiddle(72, " " + message),
          FrameMiddle(72),
          FrameMiddle(72, " Press ESC to continue..."),
          FrameMiddle(72),
          FrameBottom(72)};
}

TEST_F(ScreenKitTest, ErrorBoxInColourAndInMonochrome) {
  struct Case {
    uint8_t VideoMode;
    uint8_t AttrBefore;
    uint8_t BoxAttr;
  };
  for (Case c : {Case{platform::ColorTextMode, HighlightAttr, ErrorAttr},
                 Case{platform::MonochromeTextMode, 0x07, 0x07},
                 Case{platform::MonochromeTextMode, 0x0F, 0x0F}}) {
    SCOPED_TRACE(testing::Message()
                 << "video mode " << int(c.VideoMode) << ", attribute " << int(c.AttrBefore));
    UseDisplay(c.VideoMode);
    OpenWorkArea(Screen());
    Screen().SetTextAttr(c.AttrBefore);
    std::vector<std::string> seenRows, seenAttrs;
    size_t eventsAtWait = 0;
    Console().SetWaitHook([&] {
      if (!seenRows.empty()) return;
      for (int row = 9; row <= 15; ++row) {
        seenRows.push_back(ScreenRowText(Screen(), row, 5, 76));
        seenAttrs.push_back(ScreenRowAttrs(Screen(), row, 5, 76));
      }
      eventsAtWait = Console().Events().size();
    });
    Console().Script("x\r");
    Console().ScriptExtended(83);
    Console().Script("\x1b");
    ShowError(Screen(), "Cannot access directory.");

    EXPECT_EQ(seenRows, ErrorBoxRows("Cannot access directory."));
    EXPECT_EQ(seenAttrs, std::vector<std::string>(7, Attrs(c.BoxAttr, 72)));
    EXPECT_TRUE(IsBeepAt(Console().Events(), 0));  // the beep comes before the wait
    EXPECT_EQ(eventsAtWait, 7u);
    EXPECT_EQ(Screen().TextAttr(), c.AttrBefore);
    EXPECT_FALSE(Console().KeysLeft());  // the keys before ESC were all consumed
    EXPECT_EQ(Console().StarvedReads(), 0);
    // The box stays after ESC; the work area's last column is untouched.
    EXPECT_EQ(ScreenRowText(Screen(), 15, 5, 76), FrameBottom(72));
    EXPECT_EQ(Screen().CellAt(77, 12).Char, ' ');
  }
}

}  // namespace
}  // namespace installer
