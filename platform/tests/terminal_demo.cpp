// A small full-screen program for the terminal console's tests: it draws a
// frame in yellow on blue, plain text, a few code page 437 glyphs and rows 24
// and 25, then shows every key it reads. Keys with a job:
//   q  ends normally, leaving "GOODBYE" below the frame and the cursor under it
//   x  ends with exit code 3
//   b  sounds a tone
//   s  crashes (writes to an unmapped address)
//   o  crashes (stack overflow)
//   a  aborts
// With the argument "break-off" the Ctrl-Break check is off.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/program_main.h"

namespace {

using namespace platform;

constexpr uint8_t FrameAttr = 0x1E;  // yellow on blue
constexpr uint8_t BlinkingFrameAttr = 0x9E;

void DrawFrame(int left, int top, int right, int bottom) {
  SetTextAttr(FrameAttr);
  for (int row = top; row <= bottom; ++row) {
    GotoXY(left, row);
    for (int column = left; column <= right; ++column) {
      const bool topRow = row == top;
      const bool bottomRow = row == bottom;
      const bool edge = column == left || column == right;
      uint8_t c = ' ';
      if ((topRow || bottomRow) && edge) {
        c = topRow ? (column == left ? 0xC9 : 0xBB) : (column == left ? 0xC8 : 0xBC);
      } else if (topRow || bottomRow) {
        c = 0xCD;
      } else if (edge) {
        c = 0xBA;
      }
      WriteChar(c);
    }
  }
}

void DrawScreen() {
  SetTextAttr(7);
  ClearWindow();
  GotoXY(1, 1);
  WriteText("VIDEO MODE " + std::to_string(VideoMode()));
  DrawFrame(5, 3, 30, 8);
  GotoXY(7, 5);
  WriteText("Inside");
  SetTextAttr(BlinkingFrameAttr);
  GotoXY(7, 6);
  WriteText("Blink");
  SetTextAttr(7);
  GotoXY(1, 10);
  WriteText("Plain text");
  GotoXY(1, 11);
  for (uint8_t c : {0x01, 0x02, 0x7F, 0xB0, 0xE1, 0x82, 0x00}) WriteChar(c);
  GotoXY(1, 24);
  WriteText("ROW 24");
  GotoXY(1, 25);
  WriteText("ROW 25");
}

int Overflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: keeps the recursion from looking endless
  return Overflow(depth + 1) + frame[0];
}

void Body() {
  const std::string mode = ParamStr(1);
  if (mode == "break-off" || mode == "BREAK-OFF") SetCtrlBreakCheck(false);
  DrawScreen();
  int count = 0;
  for (;;) {
    GotoXY(3, 20);
    const uint8_t c = ReadKey();
    std::string shown = std::to_string(c);
    if (c == 0) shown += " " + std::to_string(ReadKey());
    GotoXY(1, 18);
    WriteText("KEY " + std::to_string(++count) + ": " + shown + "        ");
    switch (c) {
      case 'q':
        GotoXY(1, 9);
        WriteText("GOODBYE");
        GotoXY(1, 12);
        return;
      case 'x':
        EndProgram(3);
      case 'b':
        ToneOn(440);
        Delay(20);
        ToneOff();
        GotoXY(1, 19);
        WriteText("BELL DONE");
        break;
      case 's': {
        volatile uintptr_t unmapped = 8;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): a store to an unmapped page is the point
        *reinterpret_cast<volatile int*>(unmapped) = 1;
        break;
      }
      case 'o':
        Overflow(1);
        break;
      case 'a':
        std::abort();
      default:
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  return platform::RunConsoleProgram(argc, argv, Body);
}
