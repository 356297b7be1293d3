// The console model: one 80x25 screen, the current window, cursor and
// attribute, and the keyboard's byte stream. Everything a program sees of the
// console is decided here; the backend only shows it and feeds keystrokes.

#include "platform/console.h"

#include "platform/console_backend.h"
#include "platform/process.h"

namespace platform {
namespace {

// Ctrl-C ends a program whose Ctrl-Break check is on; 130 is the status a
// shell reports for a program stopped by Ctrl-C.
constexpr int CtrlBreakExitCode = 130;
constexpr uint8_t CtrlC = 3;
constexpr uint8_t Esc = 27;
constexpr uint8_t BlinkBit = 0x80;

struct ConsoleState {
  ConsoleBackend* Backend = nullptr;
  ScreenBuffer Cells;
  ScreenRect Window;
  int CursorX = 1;  // window-relative
  int CursorY = 1;
  uint8_t Attr = 7;
  bool CtrlBreakCheck = true;
  // The second byte of an extended key, handed out by the next ReadKey.
  bool ScanPending = false;
  uint8_t PendingScan = 0;
  // Whether the cells changed since the backend was last shown them, and
  // where the cursor stood then: a program that polls the keyboard while it
  // works (the installer after every block) hands the backend nothing new
  // to compare most of the time.
  bool CellsChanged = true;
  int PresentedColumn = 0;
  int PresentedRow = 0;
  bool Presented = false;
  uint64_t PresentedAtMs = 0;  // on the backend's clock
};

// A program that polls the keyboard while it works shows its screen at most
// this often through the polls; every wait shows it at once.
constexpr uint64_t PollPresentIntervalMs = 16;

ConsoleState Console;

int WindowWidth() {
  return Console.Window.Right - Console.Window.Left + 1;
}
int WindowHeight() {
  return Console.Window.Bottom - Console.Window.Top + 1;
}

void FillRow(int screenRow, int fromColumn, int toColumn, uint8_t attr) {
  Console.CellsChanged = true;
  for (int column = fromColumn; column <= toColumn; ++column) {
    Console.Cells[screenRow - 1][column - 1] = ScreenCell{' ', attr};
  }
}

void ScrollWindowUp() {
  Console.CellsChanged = true;
  const ScreenRect& w = Console.Window;
  for (int row = w.Top; row < w.Bottom; ++row) {
    for (int column = w.Left; column <= w.Right; ++column) {
      Console.Cells[row - 1][column - 1] = Console.Cells[row][column - 1];
    }
  }
  FillRow(w.Bottom, w.Left, w.Right, Console.Attr);
}

void LineFeed() {
  if (Console.CursorY < WindowHeight()) {
    ++Console.CursorY;
  } else {
    ScrollWindowUp();
  }
}

void Present() {
  if (Console.Backend == nullptr) return;
  const int column = Console.Window.Left + Console.CursorX - 1;
  const int row = Console.Window.Top + Console.CursorY - 1;
  if (!Console.CellsChanged && column == Console.PresentedColumn && row == Console.PresentedRow)
    return;
  Console.CellsChanged = false;
  Console.PresentedColumn = column;
  Console.PresentedRow = row;
  Console.Presented = true;
  Console.PresentedAtMs = Console.Backend->ClockMs();
  Console.Backend->Present(Console.Cells, column, row);
}

}  // namespace

void InstallConsoleBackend(ConsoleBackend* backend) {
  Console = ConsoleState{};
  Console.Backend = backend;
  if (backend != nullptr) Console.Attr = backend->StartAttr() & ~BlinkBit;
  for (int row = 1; row <= ScreenRows; ++row) FillRow(row, 1, ScreenColumns, Console.Attr);
}

void SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenRows || left > right ||
      top > bottom) {
    return;
  }
  Console.Window = ScreenRect{left, top, right, bottom};
  Console.CursorX = 1;
  Console.CursorY = 1;
}

ScreenRect CurrentWindow() {
  return Console.Window;
}

void ClearWindow() {
  for (int row = Console.Window.Top; row <= Console.Window.Bottom; ++row) {
    FillRow(row, Console.Window.Left, Console.Window.Right, Console.Attr);
  }
  Console.CursorX = 1;
  Console.CursorY = 1;
}

void GotoXY(int column, int row) {
  if (column < 1 || row < 1 || column > WindowWidth() || row > WindowHeight()) return;
  Console.CursorX = column;
  Console.CursorY = row;
}

int CursorColumn() {
  return Console.CursorX;
}
int CursorRow() {
  return Console.CursorY;
}

void SetTextAttr(uint8_t attr) {
  Console.Attr = attr;
}
uint8_t TextAttr() {
  return Console.Attr;
}

void WriteChar(uint8_t c) {
  switch (c) {
    case 7:
      ToneOn(800);
      Delay(100);
      ToneOff();
      return;
    case 8:
      if (Console.CursorX > 1) --Console.CursorX;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      Console.CursorX = 1;
      return;
    default:
      break;
  }
  const int column = Console.Window.Left + Console.CursorX - 1;
  const int row = Console.Window.Top + Console.CursorY - 1;
  Console.Cells[row - 1][column - 1] = ScreenCell{c, Console.Attr};
  Console.CellsChanged = true;
  if (Console.CursorX < WindowWidth()) {
    ++Console.CursorX;
  } else {
    Console.CursorX = 1;
    LineFeed();
  }
}

void WriteText(std::string_view text) {
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void WriteText(std::string_view text, int width) {
  for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) WriteChar(' ');
  WriteText(text);
}

void WriteLineEnd() {
  WriteChar(13);
  WriteChar(10);
}

ScreenCell CellAt(int column, int row) {
  if (column < 1 || row < 1 || column > ScreenColumns || row > ScreenRows) return ScreenCell{};
  return Console.Cells[row - 1][column - 1];
}

bool KeyWaiting() {
  if (Console.ScanPending) return true;
  if (Console.Backend == nullptr) return false;
  if (!Console.Presented ||
      Console.Backend->ClockMs() - Console.PresentedAtMs >= PollPresentIntervalMs)
    Present();
  return Console.Backend->KeyWaiting();
}

uint8_t ReadKey() {
  if (Console.ScanPending) {
    Console.ScanPending = false;
    return Console.PendingScan;
  }
  // Without a keyboard every wait ends as if ESC was pressed, so no loop of
  // a program can wait for ever.
  if (Console.Backend == nullptr) return Esc;
  Present();
  const KeyStroke key = Console.Backend->ReadKeyStroke();
  if (key.Char == CtrlC && Console.CtrlBreakCheck) EndProgram(CtrlBreakExitCode);
  if (key.Char == 0) {
    Console.ScanPending = true;
    Console.PendingScan = key.Scan;
  }
  return key.Char;
}

void SetCtrlBreakCheck(bool on) {
  Console.CtrlBreakCheck = on;
}
bool CtrlBreakCheck() {
  return Console.CtrlBreakCheck;
}

void ToneOn(unsigned hertz) {
  if (Console.Backend != nullptr) Console.Backend->Tone(hertz);
}

void ToneOff() {
  if (Console.Backend != nullptr) Console.Backend->Tone(0);
}

void Delay(unsigned milliseconds) {
  if (Console.Backend == nullptr) return;
  Present();
  Console.Backend->Delay(milliseconds);
}

uint8_t VideoMode() {
  return Console.Backend != nullptr ? Console.Backend->VideoMode() : ColorTextMode;
}

}  // namespace platform
