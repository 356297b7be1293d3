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

}  // namespace

struct Console::Model {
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

namespace {

// A program that polls the keyboard while it works shows its screen at most
// this often through the polls; every wait shows it at once.
constexpr uint64_t PollPresentIntervalMs = 16;

int WidthOf(const ScreenRect& window) {
  return window.Right - window.Left + 1;
}
int HeightOf(const ScreenRect& window) {
  return window.Bottom - window.Top + 1;
}

}  // namespace

Console::Console() : model_(std::make_unique<Model>()) {}
Console::~Console() = default;

void Console::FillRow(int screenRow, int fromColumn, int toColumn, uint8_t attr) {
  model_->CellsChanged = true;
  for (int column = fromColumn; column <= toColumn; ++column) {
    model_->Cells[screenRow - 1][column - 1] = ScreenCell{' ', attr};
  }
}

void Console::ScrollWindowUp() {
  model_->CellsChanged = true;
  const ScreenRect& w = model_->Window;
  for (int row = w.Top; row < w.Bottom; ++row) {
    for (int column = w.Left; column <= w.Right; ++column) {
      model_->Cells[row - 1][column - 1] = model_->Cells[row][column - 1];
    }
  }
  FillRow(w.Bottom, w.Left, w.Right, model_->Attr);
}

void Console::LineFeed() {
  if (model_->CursorY < HeightOf(model_->Window)) {
    ++model_->CursorY;
  } else {
    ScrollWindowUp();
  }
}

void Console::Present() {
  if (model_->Backend == nullptr) return;
  const int column = model_->Window.Left + model_->CursorX - 1;
  const int row = model_->Window.Top + model_->CursorY - 1;
  if (!model_->CellsChanged && column == model_->PresentedColumn && row == model_->PresentedRow)
    return;
  model_->CellsChanged = false;
  model_->PresentedColumn = column;
  model_->PresentedRow = row;
  model_->Presented = true;
  model_->PresentedAtMs = model_->Backend->ClockMs();
  model_->Backend->Present(model_->Cells, column, row);
}

void Console::Attach(ConsoleBackend* backend) {
  *model_ = Model{};
  model_->Backend = backend;
  if (backend != nullptr) {
    model_->Attr = backend->StartAttr() & ~BlinkBit;
    backend->BreakCheckChanged(model_->CtrlBreakCheck);
  }
  for (int row = 1; row <= ScreenRows; ++row) FillRow(row, 1, ScreenColumns, model_->Attr);
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenRows || left > right ||
      top > bottom) {
    return;
  }
  model_->Window = ScreenRect{left, top, right, bottom};
  model_->CursorX = 1;
  model_->CursorY = 1;
}

ScreenRect Console::CurrentWindow() const {
  return model_->Window;
}

void Console::ClearWindow() {
  for (int row = model_->Window.Top; row <= model_->Window.Bottom; ++row) {
    FillRow(row, model_->Window.Left, model_->Window.Right, model_->Attr);
  }
  model_->CursorX = 1;
  model_->CursorY = 1;
}

void Console::GotoXY(int column, int row) {
  if (column < 1 || row < 1 || column > WidthOf(model_->Window) || row > HeightOf(model_->Window))
    return;
  model_->CursorX = column;
  model_->CursorY = row;
}

int Console::CursorColumn() const {
  return model_->CursorX;
}
int Console::CursorRow() const {
  return model_->CursorY;
}

void Console::SetTextAttr(uint8_t attr) {
  model_->Attr = attr;
}
uint8_t Console::TextAttr() const {
  return model_->Attr;
}

void Console::WriteChar(uint8_t c) {
  switch (c) {
    case 7:
      ToneOn(800);
      Delay(100);
      ToneOff();
      return;
    case 8:
      if (model_->CursorX > 1) --model_->CursorX;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      model_->CursorX = 1;
      return;
    default:
      break;
  }
  const int column = model_->Window.Left + model_->CursorX - 1;
  const int row = model_->Window.Top + model_->CursorY - 1;
  model_->Cells[row - 1][column - 1] = ScreenCell{c, model_->Attr};
  model_->CellsChanged = true;
  if (model_->CursorX < WidthOf(model_->Window)) {
    ++model_->CursorX;
  } else {
    model_->CursorX = 1;
    LineFeed();
  }
}

void Console::WriteText(std::string_view text) {
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void Console::WriteText(std::string_view text, int width) {
  for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) WriteChar(' ');
  WriteText(text);
}

void Console::WriteLineEnd() {
  WriteChar(13);
  WriteChar(10);
}

ScreenCell Console::CellAt(int column, int row) const {
  if (column < 1 || row < 1 || column > ScreenColumns || row > ScreenRows) return ScreenCell{};
  return model_->Cells[row - 1][column - 1];
}

bool Console::KeyWaiting() {
  if (model_->ScanPending) return true;
  if (model_->Backend == nullptr) return false;
  if (!model_->Presented ||
      model_->Backend->ClockMs() - model_->PresentedAtMs >= PollPresentIntervalMs)
    Present();
  return model_->Backend->KeyWaiting();
}

uint8_t Console::ReadKey() {
  if (model_->ScanPending) {
    model_->ScanPending = false;
    return model_->PendingScan;
  }
  // Without a keyboard every wait ends as if ESC was pressed, so no loop of
  // a program can wait for ever.
  if (model_->Backend == nullptr) return Esc;
  Present();
  const KeyStroke key = model_->Backend->ReadKeyStroke();
  if (key.Char == CtrlC && model_->CtrlBreakCheck) EndProgram(CtrlBreakExitCode);
  if (key.Char == 0) {
    model_->ScanPending = true;
    model_->PendingScan = key.Scan;
  }
  return key.Char;
}

void Console::SetCtrlBreakCheck(bool on) {
  model_->CtrlBreakCheck = on;
  if (model_->Backend != nullptr) model_->Backend->BreakCheckChanged(on);
}
bool Console::CtrlBreakCheck() const {
  return model_->CtrlBreakCheck;
}

void Console::ToneOn(unsigned hertz) {
  if (model_->Backend != nullptr) model_->Backend->Tone(hertz);
}

void Console::ToneOff() {
  if (model_->Backend != nullptr) model_->Backend->Tone(0);
}

void Console::Delay(unsigned milliseconds) {
  if (model_->Backend == nullptr) return;
  Present();
  model_->Backend->Delay(milliseconds);
}

uint8_t Console::VideoMode() {
  return model_->Backend != nullptr ? model_->Backend->VideoMode() : ColorTextMode;
}

}  // namespace platform
