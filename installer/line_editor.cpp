#include "line_editor.h"

#include <string>
#include <string_view>

#include "installer_state.h"
#include "platform/console.h"
#include "screen_kit.h"

namespace installer {
namespace {

constexpr uint8_t FirstAccepted = 32;
constexpr uint8_t LastAccepted = 126;

// From the cursor: the text from index from to its end, then one blank that
// erases the column the shortened text no longer covers.
void RedrawTailAfterRemoval(platform::Console& console, const std::string& text, size_t from) {
  console.WriteText(std::string_view(text).substr(from));
  console.WriteChar(' ');
}

}  // namespace

bool EditLine(platform::Console& console, int row, uint8_t maxLength, std::string& text) {
  console.SetTextAttr(FieldAttr);
  console.GotoXY(1, row);
  console.WriteText(std::string(maxLength, ' '));
  while (console.KeyWaiting()) console.ReadKey();
  WriteAt(console, 1, row, text);

  size_t position = text.size();
  uint8_t key = 0;
  do {
    console.GotoXY(static_cast<int>(position) + 1, row);
    key = UpperCaseKey(ReadKeyCode(console));
    switch (key) {
      case KeyEsc:
        Installer.Aborted = true;
        break;
      case KeyLeft:
        if (position >= 1) --position;
        break;
      case KeyRight:
        if (position < text.size()) ++position;
        break;
      case KeyHome:
        position = 0;
        break;
      case KeyEnd:
        position = text.size();
        break;
      case KeyDelete:
        if (position < text.size()) {
          text.erase(position, 1);
          RedrawTailAfterRemoval(console, text, position);
        }
        break;
      case KeyBackspace:
        if (position > 0) {
          --position;
          text.erase(position, 1);
          console.WriteChar(KeyBackspace);
          RedrawTailAfterRemoval(console, text, position);
        }
        break;
      default:
        if (key >= FirstAccepted && key <= LastAccepted && text.size() < maxLength) {
          if (position < text.size()) {
            text.insert(position, 1, static_cast<char>(key));
            console.WriteText(std::string_view(text).substr(position));
          } else {
            console.WriteChar(key);
            text.push_back(static_cast<char>(key));
          }
          ++position;
        }
        break;
    }
  } while (!Installer.Aborted && key != KeyEnter);

  const bool accepted = key == KeyEnter;
  console.SetTextAttr(Installer.ColorDisplay ? HighlightAttr : Installer.NormalAttr);
  return accepted;
}

}  // namespace installer
