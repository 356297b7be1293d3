#include "screen_test_support.h"

#include "installer_state.h"
#include "platform/console.h"
#include "screen_kit.h"

namespace installer {

std::string Repeat(std::string_view s, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += s;
  return out;
}

std::string Padded(std::string_view text, int width) {
  std::string out(text);
  if (static_cast<int>(out.size()) < width) out.append(width - out.size(), ' ');
  return out;
}

std::string Attrs(uint8_t attr, int width) {
  return std::string(width, static_cast<char>(attr));
}

std::string FrameTop(int width) {
  return Tl + Repeat(Hz, width - 2) + Tr;
}

std::string FrameMiddle(int width, std::string_view text) {
  return Vt + Padded(text, width - 2) + Vt;
}

std::string FrameBottom(int width) {
  return Bl + Repeat(Hz, width - 2) + Br;
}

bool Shot::ShowsErrorBox(const std::string& message) const {
  return Rows[3].substr(0, 14) == Tl + Hz + "[ WHOOPS! ]" + Hz &&
         Rows[5].substr(0, 72) == FrameMiddle(72, " " + message);
}

Shot TakeShot(const platform::Console& console) {
  Shot shot;
  for (int row = WorkAreaTop; row <= WorkAreaBottom; ++row) {
    shot.Rows.push_back(platform::ScreenRowText(console, row, WorkAreaLeft, WorkAreaRight));
    shot.Attrs.push_back(platform::ScreenRowAttrs(console, row, WorkAreaLeft, WorkAreaRight));
  }
  shot.CursorColumn = console.CursorColumn();
  shot.CursorRow = console.CursorRow();
  return shot;
}

bool IsBeepAt(const std::vector<platform::HeadlessConsole::Event>& events, size_t index) {
  using Kind = platform::HeadlessConsole::EventKind;
  const std::vector<std::pair<Kind, unsigned>> beep = {
      {Kind::Tone, 150}, {Kind::Delay, 130}, {Kind::Tone, 0}, {Kind::Delay, 50},
      {Kind::Tone, 150}, {Kind::Delay, 130}, {Kind::Tone, 0}};
  if (index + beep.size() > events.size()) return false;
  for (size_t i = 0; i < beep.size(); ++i) {
    if (events[index + i].Kind != beep[i].first || events[index + i].Value != beep[i].second) {
      return false;
    }
  }
  return true;
}

void ScreenTest::UseDisplay(uint8_t videoMode, uint8_t startAttr) {
  console_ = std::make_unique<TestConsole>(videoMode, startAttr);
  screen_.Attach(console_.get());
  Installer = InstallerState{};
  Installer.ColorDisplay = videoMode != platform::MonochromeTextMode;
  Installer.NormalAttr = screen_.TextAttr();
}

void ScreenTest::TearDown() {
  screen_.Attach(nullptr);
  Installer = InstallerState{};
}

}  // namespace installer
