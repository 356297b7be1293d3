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

void DrawFrame(Console& console, int left, int top, int right, int bottom) {
  console.SetTextAttr(FrameAttr);
  for (int row = top; row <= bottom; ++row) {
    console.GotoXY(left, row);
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
      console.WriteChar(c);
    }
  }
}

void DrawScreen(Console& console) {
  console.SetTextAttr(7);
  console.ClearWindow();
  console.GotoXY(1, 1);
  console.WriteText("VIDEO MODE " + std::to_string(console.VideoMode()));
  DrawFrame(console, 5, 3, 30, 8);
  console.GotoXY(7, 5);
  console.WriteText("Inside");
  console.SetTextAttr(BlinkingFrameAttr);
  console.GotoXY(7, 6);
  console.WriteText("Blink");
  console.SetTextAttr(7);
  console.GotoXY(1, 10);
  console.WriteText("Plain text");
  console.GotoXY(1, 11);
  for (uint8_t c : {0x01, 0x02, 0x7F, 0xB0, 0xE1, 0x82, 0x00}) console.WriteChar(c);
  console.GotoXY(1, 24);
  console.WriteText("ROW 24");
  console.GotoXY(1, 25);
  console.WriteText("ROW 25");
}

int Overflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: keeps the recursion from looking endless
  return Overflow(depth + 1) + frame[0];
}

void Body(Console& console) {
  const std::string mode = ParamStr(1);
  if (mode == "break-off" || mode == "BREAK-OFF") console.SetCtrlBreakCheck(false);
  DrawScreen(console);
  int count = 0;
  for (;;) {
    console.GotoXY(3, 20);
    const uint8_t c = console.ReadKey();
    std::string shown = std::to_string(c);
    if (c == 0) shown += " " + std::to_string(console.ReadKey());
    console.GotoXY(1, 18);
    console.WriteText("KEY " + std::to_string(++count) + ": " + shown + "        ");
    switch (c) {
      case 'q':
        console.GotoXY(1, 9);
        console.WriteText("GOODBYE");
        console.GotoXY(1, 12);
        return;
      case 'x':
        EndProgram(3);
      case 'b':
        console.ToneOn(440);
        console.Delay(20);
        console.ToneOff();
        console.GotoXY(1, 19);
        console.WriteText("BELL DONE");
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
