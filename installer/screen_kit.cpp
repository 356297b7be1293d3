#include "screen_kit.h"

#include <string>

#include "installer_state.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace installer {
namespace {

// The double-line frame.
constexpr uint8_t FrameTopLeft = platform::BoxDoubleDownAndRight;
constexpr uint8_t FrameTopRight = platform::BoxDoubleDownAndLeft;
constexpr uint8_t FrameBottomLeft = platform::BoxDoubleUpAndRight;
constexpr uint8_t FrameBottomRight = platform::BoxDoubleUpAndLeft;
constexpr uint8_t FrameHorizontal = platform::BoxDoubleHorizontal;
constexpr uint8_t FrameVertical = platform::BoxDoubleVertical;

constexpr unsigned BeepHertz = 150;
constexpr unsigned BeepToneMs = 130;
constexpr unsigned BeepGapMs = 50;

void DrawFrameLine(platform::Console& console, int left, int right, int row, uint8_t leftCorner,
                   uint8_t rightCorner) {
  console.GotoXY(left, row);
  console.WriteChar(leftCorner);
  for (int column = left + 1; column <= right - 1; ++column) console.WriteChar(FrameHorizontal);
  console.WriteChar(rightCorner);
}

}  // namespace

void UseColor(platform::Console& console, uint8_t attr) {
  if (Installer.ColorDisplay) console.SetTextAttr(attr);
}

void OpenWorkArea(platform::Console& console) {
  console.SetWindow(WorkAreaLeft, WorkAreaTop, WorkAreaRight, WorkAreaBottom);
  console.ClearWindow();
}

void OpenFullScreen(platform::Console& console) {
  console.SetWindow(1, 1, platform::ScreenColumns, platform::ScreenRows);
  console.ClearWindow();
}

void WriteAt(platform::Console& console, int column, int row, std::string_view text) {
  console.GotoXY(column, row);
  console.WriteText(text);
}

void WriteCentered(platform::Console& console, int row, std::string_view text) {
  WriteAt(console, 40 - static_cast<int>(text.size() / 2), row, text);
}

void WriteLines(platform::Console& console, std::initializer_list<const char*> lines) {
  for (const char* line : lines) {
    console.WriteText(line);
    console.WriteLineEnd();
  }
}

void DrawFrame(platform::Console& console, int left, int top, int right, int bottom) {
  DrawFrameLine(console, left, right, top, FrameTopLeft, FrameTopRight);
  const std::string inside(right - left > 1 ? right - left - 1 : 0, ' ');
  for (int row = top + 1; row <= bottom - 1; ++row) {
    console.GotoXY(left, row);
    console.WriteChar(FrameVertical);
    console.WriteText(inside);
    console.WriteChar(FrameVertical);
  }
  DrawFrameLine(console, left, right, bottom, FrameBottomLeft, FrameBottomRight);
}

void Beep(platform::Console& console) {
  console.ToneOn(BeepHertz);
  console.Delay(BeepToneMs);
  console.ToneOff();
  console.Delay(BeepGapMs);
  console.ToneOn(BeepHertz);
  console.Delay(BeepToneMs);
  console.ToneOff();
}

bool EscPressed(platform::Console& console) {
  bool pressed = false;
  while (console.KeyWaiting()) {
    if (console.ReadKey() == KeyEsc) {
      while (console.KeyWaiting()) console.ReadKey();
      pressed = true;
    }
  }
  return pressed;
}

void WaitForEsc(platform::Console& console) {
  // Bytes are compared one by one, so an extended key whose scan code is 27
  // ends the wait as ESC does.
  while (console.ReadKey() != KeyEsc) {
  }
}

uint8_t ReadKeyCode(platform::Console& console) {
  const uint8_t c = console.ReadKey();
  if (c != 0) return c;
  for (;;) {
    const uint8_t scan = console.ReadKey();
    if (scan <= 127) return static_cast<uint8_t>(scan + 128);
    // A scan code above 127 has no code of its own: the key is dropped and
    // the next byte is taken as a scan code again.
  }
}

uint8_t UpperCaseKey(uint8_t key) {
  return static_cast<uint8_t>(platform::UpperAscii(static_cast<char>(key)));
}

void ShowError(platform::Console& console, std::string_view message) {
  Beep(console);
  const uint8_t remembered = console.TextAttr();
  UseColor(console, ErrorAttr);
  DrawFrame(console, 1, 4, 72, 10);
  WriteAt(console, 3, 4, "[ WHOOPS! ]");
  WriteAt(console, 3, 6, message);
  WriteAt(console, 3, 8, "Press ESC to continue...");
  console.SetTextAttr(remembered);
  WaitForEsc(console);
}

}  // namespace installer
