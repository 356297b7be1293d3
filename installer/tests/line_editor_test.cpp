#include "line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "installer_state.h"
#include "platform/console.h"
#include "platform/headless_console.h"
#include "screen_kit.h"
#include "support/screen_test_support.h"

namespace installer {
namespace {

using platform::KeyStroke;
using platform::ScreenRowAttrs;
using platform::ScreenRowText;

// The first number is the character and the second the scan code; an extended key has character 0
// and is told apart by its scan code alone.
constexpr KeyStroke Left{0, 75}, Right{0, 77}, Home{0, 71}, End{0, 79}, Del{0, 83};
constexpr KeyStroke Bs{8, 0}, Enter{13, 0}, Esc{27, 0}, Tab{9, 0}, F1{0, 59};

// A key sequence written as a mix of typed text and single keystrokes.
struct Keys {
  Keys() = default;
  // Text is split into one stroke per character in the case it was written, so upper-casing in an
  // expected result is the editor's own work.
  Keys(std::initializer_list<std::variant<const char*, KeyStroke>> parts) {
    for (const auto& part : parts) {
      if (const KeyStroke* key = std::get_if<KeyStroke>(&part)) {
        Strokes.push_back(*key);
      } else {
        for (const char* c = std::get<const char*>(part); *c != '\0'; ++c) {
          Strokes.push_back(KeyStroke{static_cast<uint8_t>(*c), 0});
        }
      }
    }
  }
  std::vector<KeyStroke> Strokes;
};

// Rows are filled by position, so one that sets TypedAhead must also spell out Accepted, MaxLength
// and Row before it.
struct EditCase {
  const char* What;
  std::string Start;
  Keys Pressed;
  std::string Expected;
  // Counted from 1: after the ten characters of C:\CORVANE the cursor stands in column 11.
  int Cursor;  // column of the work area when EditLine returns
  bool Accepted = true;
  uint8_t MaxLength = 72;
  int Row = 6;
  Keys TypedAhead = {};
};

class LineEditorTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    PrepareWorkArea();
  }
  void PrepareWorkArea() {
    Screen().SetCtrlBreakCheck(false);  // as the installer runs
    Screen().SetTextAttr(HighlightAttr);
    OpenWorkArea(Screen());
  }
};

// As long as the default MaxLength, so there is no room for another character. It must stay above
// EditCases, whose initializers read it.
const std::string Full72(72, 'A');

// In the full-field case x and y are dropped at 72 characters, Delete makes it 71, and z then fits
// at the start, leaving the cursor in column 2. Alt-keypad 199 is 128 + 71, where 71 is the scan
// code of Home. A typed-ahead Home must vanish with both its parts: a leftover 71 would read as
// the letter G and give ABG.
const EditCase EditCases[] = {
    {"Enter keeps the offered text", "C:\\CORVANE", {Enter}, "C:\\CORVANE", 11},
    {"typing at the end appends, upper-cased", "C:\\CORVANE", {"d", Enter}, "C:\\CORVANED", 12},
    {"typing after Home inserts at the start",
     "C:\\CORVANE",
     {Home, "x", Enter},
     "XC:\\CORVANE",
     2},
    {"insert in the middle", "ABCD", {Left, Left, "x", Enter}, "ABXCD", 4},
    {"Delete at the end changes nothing", "ABC", {Del, Enter}, "ABC", 4},
    {"Delete at the start", "ABCD", {Home, Del, Enter}, "BCD", 1},
    {"Delete in the middle", "ABCD", {Left, Left, Del, Enter}, "ABD", 3},
    {"Backspace at the start changes nothing", "ABC", {Home, Bs, Enter}, "ABC", 1},
    {"Backspace at the end", "ABCD", {Bs, Enter}, "ABC", 4},
    {"Backspace in the middle", "ABCD", {Left, Bs, Enter}, "ABD", 3},
    {"Backspace and Delete down to empty", "AB", {Bs, Left, Del, Bs, Del, "q", Enter}, "Q", 2},
    {"Right at the end and Left at 0 stay", "AB", {Right, Home, Left, Enter}, "AB", 1},
    {"End after Home", "AB", {Home, End, "c", Enter}, "ABC", 4},
    {"a full field ignores printable keys, not editing keys",
     Full72,
     {"x", Home, "y", Del, "z", Enter},
     "Z" + Full72.substr(1),
     2},
    {"a short field fills to its length", "", {"abcdefg", Enter}, "ABCDE", 6, true, 5},
    {"Enter on an empty text", "", {Enter}, "", 1},
    {"ESC keeps the text as edited", "C:\\", {"ab", Left, Del, Esc}, "C:\\A", 5, false},
    {"ESC at once", "C:\\CORVANE", {Home, Esc}, "C:\\CORVANE", 1, false},
    {"Tab, F1, 127, 128, 255 and Ctrl-Break are ignored",
     "AB",
     {Tab, F1, KeyStroke{127, 0}, KeyStroke{128, 0}, KeyStroke{255, 0}, KeyStroke{3, 0}, Enter},
     "AB",
     3},
    {"only a to z are upper-cased; ~ is the last accepted", "", {"a~{z", Enter}, "A~{Z", 5},
    {"Alt-keypad 199 acts as Home", "AB", {KeyStroke{199, 0}, "x", Enter}, "XAB", 2},
    {"keys typed ahead are discarded", "", {"q", Enter}, "Q", 2, true, 72, 6, {"zz", Esc}},
    {"a typed-ahead extended key is discarded whole", "AB", {Enter}, "AB", 3, true, 72, 6, {Home}},
    {"field on the last row of the work area", "X", {"y", Enter}, "XY", 3, true, 72, 16},
    {"field on row 8", "X", {Home, Del, Enter}, "", 1, true, 72, 8},
};

TEST_F(LineEditorTest, KeyTable) {
  for (const EditCase& c : EditCases) {
    SCOPED_TRACE(c.What);
    UseDisplay(platform::ColorTextMode);
    PrepareWorkArea();
    for (KeyStroke key : c.TypedAhead.Strokes) Console().TypeAheadKey(key);
    for (KeyStroke key : c.Pressed.Strokes) Console().ScriptKey(key);

    std::string text = c.Start;
    const bool accepted = EditLine(Screen(), c.Row, c.MaxLength, text);

    EXPECT_EQ(accepted, c.Accepted);
    EXPECT_EQ(Installer.Aborted, !c.Accepted);
    EXPECT_EQ(text, c.Expected);
    EXPECT_EQ(Screen().CursorColumn(), c.Cursor);
    EXPECT_EQ(Screen().CursorRow(), c.Row);
    const int screenRow = WorkAreaTop + c.Row - 1;
    EXPECT_EQ(ScreenRowText(Screen(), screenRow, 5, 77), Padded(c.Expected, 73));
    EXPECT_EQ(ScreenRowAttrs(Screen(), screenRow, 5, 77),
              Attrs(FieldAttr, c.MaxLength) + Attrs(HighlightAttr, 73 - c.MaxLength));
    EXPECT_EQ(ScreenRowText(Screen(), screenRow - 1, 5, 77), Repeat(" ", 73));
    EXPECT_EQ(Screen().TextAttr(), HighlightAttr);
    EXPECT_TRUE(Console().Events().empty()) << "the editor never sounds";
    EXPECT_EQ(Console().StarvedReads(), 0);
    EXPECT_FALSE(Console().KeysLeft());
  }
}

TEST_F(LineEditorTest, OpensAsAFieldOfBlanksWithTheTextAtItsStart) {
  Screen().SetTextAttr(PanelAttr);
  std::string seenRow, seenAttrs;
  int seenColumn = 0;
  Console().SetWaitHook([&] {
    seenRow = ScreenRowText(Screen(), 11, 5, 77);
    seenAttrs = ScreenRowAttrs(Screen(), 11, 5, 77);
    seenColumn = Screen().CursorColumn();
  });
  Console().Script("\r");
  std::string text = "C:\\CORVANE";
  EXPECT_TRUE(EditLine(Screen(), 6, 72, text));
  EXPECT_EQ(seenRow, Padded("C:\\CORVANE", 73));
  EXPECT_EQ(seenAttrs, Attrs(FieldAttr, 72) + Attrs(HighlightAttr, 1));
  EXPECT_EQ(seenColumn, 11);
  EXPECT_EQ(Screen().TextAttr(), HighlightAttr);  // whatever it was before
}

TEST_F(LineEditorTest, RedrawsOnlyFromTheCursor) {
  // Marks put on the screen while the editor waits for its first key, in
  // column 1 and in columns 6 to 8 behind the text ABCDE, show which cells
  // the edit writes: only from the cursor, and after a removal one blank.
  struct Case {
    const char* What;
    Keys Pressed;
    std::string Expected;  // work-area columns 1 to 8 afterwards
  };
  const Case cases[] = {
      {"insert", {Left, Left, Left, "x", Enter}, "#BXCDE##"},
      {"append", {"x", Enter}, "#BCDEX##"},
      {"Delete", {Left, Left, Left, Del, Enter}, "#BDE ###"},
      {"Backspace", {Left, Left, Bs, Enter}, "#BDE ###"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    UseDisplay(platform::ColorTextMode);
    PrepareWorkArea();
    bool marked = false;
    Console().SetWaitHook([&] {
      if (marked) return;
      marked = true;
      const int column = Screen().CursorColumn();
      WriteAt(Screen(), 1, 6, "#");
      WriteAt(Screen(), 6, 6, "###");
      Screen().GotoXY(column, 6);
    });
    for (KeyStroke key : c.Pressed.Strokes) Console().ScriptKey(key);
    std::string text = "ABCDE";
    EditLine(Screen(), 6, 72, text);
    EXPECT_EQ(ScreenRowText(Screen(), 11, 5, 12), c.Expected);
  }
}

TEST_F(LineEditorTest, MonochromeFieldIsInFieldAttrAndReturnsNormalAttr) {
  UseDisplay(platform::MonochromeTextMode, 0x0F);
  PrepareWorkArea();  // HighlightAttr set by hand: the editor must not keep it
  Console().Script("ab\r");
  std::string text;
  EXPECT_TRUE(EditLine(Screen(), 6, 72, text));
  EXPECT_EQ(text, "AB");
  EXPECT_EQ(ScreenRowAttrs(Screen(), 11, 5, 76), Attrs(FieldAttr, 72));
  EXPECT_EQ(Screen().TextAttr(), 0x0F);
}

}  // namespace
}  // namespace installer
