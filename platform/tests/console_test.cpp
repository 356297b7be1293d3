#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/console_backend.h"
#include "platform/headless_console.h"
#include "platform/process.h"

namespace platform {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { screen_.Attach(&console_); }
  void TearDown() override { screen_.Attach(nullptr); }
  HeadlessConsole console_;
  Console screen_;
};

TEST_F(ConsoleTest, StartsWithWholeScreenAndStartAttributeWithoutBlink) {
  HeadlessConsole blinking(ColorTextMode, 0x9E);
  screen_.Attach(&blinking);
  EXPECT_EQ(screen_.TextAttr(), 0x1E);
  ScreenRect w = screen_.CurrentWindow();
  EXPECT_EQ(w.Left, 1);
  EXPECT_EQ(w.Top, 1);
  EXPECT_EQ(w.Right, 80);
  EXPECT_EQ(w.Bottom, 25);
  EXPECT_TRUE(screen_.CtrlBreakCheck());
}

// A program that polls the keyboard while it works (the installer after
// every block) shows a changed screen through its polls at most every 16 ms
// of the backend's clock; a wait shows it at once.
TEST_F(ConsoleTest, PollsShowAChangedScreenAtMostEvery16MsAndAWaitAtOnce) {
  screen_.WriteChar('a');
  screen_.KeyWaiting();
  EXPECT_EQ(console_.Presents(), 1) << "the first poll shows the screen";
  screen_.WriteChar('b');
  screen_.KeyWaiting();
  console_.Advance(15);
  screen_.KeyWaiting();
  EXPECT_EQ(console_.Presents(), 1) << "within 16 ms of the last showing";
  console_.Advance(1);
  screen_.KeyWaiting();
  EXPECT_EQ(console_.Presents(), 2) << "16 ms after it";
  console_.Advance(100);
  screen_.KeyWaiting();
  EXPECT_EQ(console_.Presents(), 2) << "nothing changed";
  screen_.WriteChar('c');
  console_.Script("x");
  EXPECT_EQ(screen_.ReadKey(), 'x');
  EXPECT_EQ(console_.Presents(), 3) << "a wait shows the change at once";
}

TEST_F(ConsoleTest, WritesWrapAtTheWindowEdgeAndScrollPastTheBottom) {
  screen_.SetWindow(5, 6, 8, 7);  // 4 columns, 2 rows
  screen_.SetTextAttr(0x1F);
  screen_.WriteText("abcdef");
  EXPECT_EQ(ScreenRowText(screen_, 6, 5, 8), "abcd");
  EXPECT_EQ(ScreenRowText(screen_, 7, 5, 8), "ef  ");
  EXPECT_EQ(screen_.CursorColumn(), 3);
  EXPECT_EQ(screen_.CursorRow(), 2);
  screen_.SetTextAttr(0x70);
  screen_.WriteText("gh");  // fills the last row: the cursor wraps and the window scrolls
  EXPECT_EQ(ScreenRowText(screen_, 6, 5, 8), "efgh");
  EXPECT_EQ(ScreenRowText(screen_, 7, 5, 8), "    ");
  EXPECT_EQ(screen_.CellAt(5, 7).Attr, 0x70);  // the new row is blank in the current attribute
  EXPECT_EQ(screen_.CellAt(5, 6).Attr, 0x1F);
  EXPECT_EQ(screen_.CursorColumn(), 1);
  EXPECT_EQ(screen_.CursorRow(), 2);
  // Nothing outside the window moved.
  EXPECT_EQ(screen_.CellAt(4, 6).Char, ' ');
  EXPECT_EQ(screen_.CellAt(9, 6).Char, ' ');
}

TEST_F(ConsoleTest, LineEndAndBackspace) {
  screen_.SetWindow(10, 10, 20, 11);
  screen_.WriteText("xy");
  screen_.WriteChar(8);
  screen_.WriteChar(8);
  screen_.WriteChar(8);  // stops at column 1
  EXPECT_EQ(screen_.CursorColumn(), 1);
  EXPECT_EQ(ScreenRowText(screen_, 10, 10, 11), "xy");  // nothing erased
  screen_.WriteText("ab");
  screen_.WriteLineEnd();
  EXPECT_EQ(screen_.CursorColumn(), 1);
  EXPECT_EQ(screen_.CursorRow(), 2);
  screen_.WriteText("cd");
  screen_.WriteLineEnd();  // at the bottom row: scrolls
  EXPECT_EQ(ScreenRowText(screen_, 10, 10, 11), "cd");
  EXPECT_EQ(screen_.CursorRow(), 2);
}

TEST_F(ConsoleTest, RightAlignedField) {
  screen_.WriteText("42", 5);
  EXPECT_EQ(ScreenRowText(screen_, 1, 1, 5), "   42");
  screen_.WriteText("toolong", 3);
  EXPECT_EQ(ScreenRowText(screen_, 1, 6, 12), "toolong");
}

TEST_F(ConsoleTest, RejectedWindowsAndPositionsAreIgnored) {
  screen_.SetWindow(5, 6, 77, 21);
  screen_.GotoXY(3, 4);
  struct Case {
    int Left, Top, Right, Bottom;
  };
  for (Case c : {Case{0, 1, 10, 10}, Case{1, 1, 81, 10}, Case{10, 1, 9, 10}, Case{1, 5, 10, 4},
                 Case{1, 1, 10, 26}}) {
    screen_.SetWindow(c.Left, c.Top, c.Right, c.Bottom);
    EXPECT_EQ(screen_.CurrentWindow().Left, 5);
    EXPECT_EQ(screen_.CurrentWindow().Bottom, 21);
  }
  EXPECT_EQ(screen_.CursorColumn(), 3);
  for (auto [column, row] : {std::pair{0, 1}, {74, 1}, {1, 0}, {1, 17}}) {
    screen_.GotoXY(column, row);
    EXPECT_EQ(screen_.CursorColumn(), 3);
    EXPECT_EQ(screen_.CursorRow(), 4);
  }
  screen_.GotoXY(73, 16);
  EXPECT_EQ(screen_.CursorColumn(), 73);
}

TEST_F(ConsoleTest, ClearWindowFillsOnlyTheWindow) {
  screen_.WriteText("outside");
  screen_.SetWindow(2, 2, 4, 3);
  screen_.SetTextAttr(0x44);
  screen_.WriteText("zz");
  screen_.ClearWindow();
  EXPECT_EQ(ScreenRowText(screen_, 1, 1, 7), "outside");
  EXPECT_EQ(ScreenRowAttrs(screen_, 2, 2, 4), "\x44\x44\x44");
  EXPECT_EQ(screen_.CellAt(1, 2).Attr, 7);
  EXPECT_EQ(screen_.CursorColumn(), 1);
}

TEST_F(ConsoleTest, ExtendedKeysArriveAsZeroThenScanCode) {
  console_.TypeAheadKey(KeyStroke{0, 75});
  console_.Script("a");
  EXPECT_TRUE(screen_.KeyWaiting());
  EXPECT_EQ(screen_.ReadKey(), 0);
  EXPECT_TRUE(screen_.KeyWaiting());  // the scan code is still to come
  EXPECT_EQ(screen_.ReadKey(), 75);
  EXPECT_FALSE(screen_.KeyWaiting());  // scripted keys are not typed ahead
  EXPECT_EQ(screen_.ReadKey(), 'a');
  EXPECT_EQ(console_.StarvedReads(), 0);
  EXPECT_EQ(screen_.ReadKey(), 27);  // nothing left: ESC, counted
  EXPECT_EQ(console_.StarvedReads(), 1);
}

TEST_F(ConsoleTest, CtrlBreakEndsTheProgramOnlyWhileTheCheckIsOn) {
  console_.Script("\x03");
  EXPECT_EQ(RunProgram([this] { screen_.ReadKey(); }), 130);
  screen_.SetCtrlBreakCheck(false);
  console_.Script("\x03");
  EXPECT_EQ(screen_.ReadKey(), 3);
}

TEST_F(ConsoleTest, DelaysAndTonesRunOnTheVirtualClock) {
  console_.At(250, KeyStroke{'x', 0});
  screen_.ToneOn(150);
  screen_.Delay(200);
  screen_.ToneOff();
  EXPECT_FALSE(screen_.KeyWaiting());
  screen_.Delay(50);
  EXPECT_TRUE(screen_.KeyWaiting());
  EXPECT_EQ(console_.NowMs(), 250u);
  ASSERT_EQ(console_.Events().size(), 4u);
  EXPECT_EQ(console_.Events()[0].Kind, HeadlessConsole::EventKind::Tone);
  EXPECT_EQ(console_.Events()[0].Value, 150u);
  EXPECT_EQ(console_.Events()[2].AtMs, 200u);
}

// Each console object holds a screen of its own: what one shows, the other
// does not.
TEST(ConsoleObjects, EachHoldsItsOwnScreenWindowAndAttribute) {
  HeadlessConsole firstBackend;
  HeadlessConsole secondBackend(ColorTextMode, 0x1E);
  Console first;
  Console second;
  first.Attach(&firstBackend);
  second.Attach(&secondBackend);
  first.SetWindow(10, 5, 20, 6);
  first.SetTextAttr(0x4F);
  first.WriteText("one");
  second.WriteText("two");
  EXPECT_EQ(first.CellAt(10, 5).Char, 'o');
  EXPECT_EQ(first.CellAt(10, 5).Attr, 0x4F);
  EXPECT_EQ(first.CellAt(1, 1).Char, ' ');
  EXPECT_EQ(second.CellAt(1, 1).Char, 't');
  EXPECT_EQ(second.CellAt(1, 1).Attr, 0x1E);
  EXPECT_EQ(second.CellAt(10, 5).Char, ' ');
  EXPECT_EQ(first.CursorColumn(), 4);
  EXPECT_EQ(second.CurrentWindow().Left, 1);
}

}  // namespace
}  // namespace platform
