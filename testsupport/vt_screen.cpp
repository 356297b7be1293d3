#include "testsupport/vt_screen.h"

#include <utility>

#include <vterm.h>

#include "platform/utf8.h"

namespace testsupport {
namespace {

// ANSI colours count red, green, blue; PC colours blue, green, red.
int PcFromAnsi(int ansi) {
  return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2) | (ansi & 8);
}

int PcColor(VTermScreen* screen, VTerm* vt, VTermColor color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return DefaultColor;
  }
  if (VTERM_COLOR_IS_INDEXED(&color)) {
    return color.indexed.idx < 16 ? PcFromAnsi(color.indexed.idx) : OtherColor;
  }
  // An RGB colour: one of the sixteen when it is exactly a palette entry.
  vterm_screen_convert_color_to_rgb(screen, &color);
  for (int index = 0; index < 16; ++index) {
    VTermColor entry;
    vterm_state_get_palette_color(vterm_obtain_state(vt), index, &entry);
    if (entry.rgb.red == color.rgb.red && entry.rgb.green == color.rgb.green &&
        entry.rgb.blue == color.rgb.blue) {
      return PcFromAnsi(index);
    }
  }
  return OtherColor;
}

}  // namespace

struct VtScreenCallbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtScreen*>(user);
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean) self->altScreenUsed_ = true;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<VtScreen*>(user)->bells_;
    return 1;
  }
  static void Output(const char* bytes, size_t length, void* user) {
    static_cast<VtScreen*>(user)->replies_.append(bytes, length);
  }
};

namespace {
const VTermScreenCallbacks ScreenCallbacks = {
    nullptr,                         // damage
    nullptr,                         // moverect
    nullptr,                         // movecursor
    VtScreenCallbacks::SetTermProp,  // settermprop
    VtScreenCallbacks::Bell,         // bell
    nullptr,                         // resize
    nullptr,                         // sb_pushline
    nullptr,                         // sb_popline
};
}  // namespace

uint8_t VtCell::Attr() const {
  int fg = Fg >= 0 ? Fg : 7;
  int bg = Bg >= 0 ? Bg : 0;
  if (Bold && fg < 8) fg += 8;
  if (Reverse) std::swap(fg, bg);
  return static_cast<uint8_t>(((bg & 7) << 4) | (fg & 15));
}

VtScreen::VtScreen(int columns, int rows) : columns_(columns), rows_(rows) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, VtScreenCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &ScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() {
  vterm_free(vt_);
}

void VtScreen::Feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VtScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vt_, rows, columns);
}

VtCell VtScreen::Cell(int column, int row) const {
  VtCell result;
  if (column < 1 || row < 1 || column > columns_ || row > rows_) return result;
  VTermScreenCell cell;
  if (vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell) == 0) return result;
  // After a double-width character comes a cell that only continues it.
  if (cell.chars[0] == static_cast<uint32_t>(-1)) {
    result.Char = 0;
  } else {
    result.Char = cell.chars[0] != 0 ? cell.chars[0] : U' ';
  }
  result.Fg = PcColor(screen_, vt_, cell.fg, true);
  result.Bg = PcColor(screen_, vt_, cell.bg, false);
  result.Bold = cell.attrs.bold != 0;
  result.Underline = cell.attrs.underline != 0;
  result.Reverse = cell.attrs.reverse != 0;
  result.Blink = cell.attrs.blink != 0;
  return result;
}

std::string VtScreen::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    const char32_t c = Cell(column, row).Char;
    if (c != 0) platform::AppendUtf8(text, c);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string VtScreen::Text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) text += '\n';
    text += RowText(row);
  }
  return text;
}

bool VtScreen::Contains(std::string_view utf8) const {
  return Text().find(utf8) != std::string::npos;
}

int VtScreen::CursorColumn() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position.col + 1;
}

int VtScreen::CursorRow() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position.row + 1;
}

std::string VtScreen::TakeReplies() {
  return std::exchange(replies_, std::string());
}

}  // namespace testsupport
