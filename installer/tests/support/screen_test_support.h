// Shared set-up of the installer's screen tests: a headless console of either
// display kind with the installer's state at its start values, and helpers to
// write expected screen rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/headless_console.h"

namespace installer {

// Code page 437 characters used in expected rows.
inline const std::string Tl = "\xC9";  // top left corner
inline const std::string Tr = "\xBB";  // top right corner
inline const std::string Bl = "\xC8";  // bottom left corner
inline const std::string Br = "\xBC";  // bottom right corner
inline const std::string Hz = "\xCD";  // horizontal
inline const std::string Vt = "\xBA";  // vertical

// count copies of s.
std::string Repeat(std::string_view s, int count);
// text padded with blanks to width.
std::string Padded(std::string_view text, int width);
// width copies of one attribute byte.
std::string Attrs(uint8_t attr, int width);

// A frame row: left corner, width - 2 fillers (or blanks with text at the
// start), right corner.
std::string FrameTop(int width);
std::string FrameMiddle(int width, std::string_view text = "");
std::string FrameBottom(int width);

// The work area as the user saw it at one moment, for instance when the
// installer waited for a key.
struct Shot {
  std::vector<std::string> Rows;   // work-area rows 1 to 16
  std::vector<std::string> Attrs;  // their attributes
  int CursorColumn = 0;
  int CursorRow = 0;

  // The error box that ShowError draws, with message in it.
  bool ShowsErrorBox(const std::string& message) const;
};

// The console's work area and cursor now.
Shot TakeShot(const platform::Console& console);

// The tones and delays of one Beep.
bool IsBeepAt(const std::vector<platform::HeadlessConsole::Event>& events, size_t index);

// The headless console with a hook that sees the screen when a delay begins
// (as the user sees it for that long), and one that sees it at every key poll
// before the poll is answered (a test may type ahead keys there, as if they
// were pressed while the program worked).
class TestConsole : public platform::HeadlessConsole {
 public:
  using HeadlessConsole::HeadlessConsole;
  void SetDelayHook(std::function<void(unsigned milliseconds)> hook) {
    delayHook_ = std::move(hook);
  }
  void SetPollHook(std::function<void()> hook) { pollHook_ = std::move(hook); }
  void Delay(unsigned milliseconds) override {
    if (delayHook_) delayHook_(milliseconds);
    HeadlessConsole::Delay(milliseconds);
  }
  bool KeyWaiting() override {
    if (pollHook_) pollHook_();
    return HeadlessConsole::KeyWaiting();
  }

 private:
  std::function<void(unsigned)> delayHook_;
  std::function<void()> pollHook_;
};

// A console on a headless backend (colour unless the test picks monochrome),
// handed to the screens under test, and the installer's state reset as
// InitInstaller would leave it before drawing.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { UseDisplay(platform::ColorTextMode); }
  void TearDown() override;

  // Starts afresh with a console in the given video mode and start attribute.
  void UseDisplay(uint8_t videoMode, uint8_t startAttr = 0x07);

  // The backend, for scripting keys and reading tones and delays.
  TestConsole& Console() { return *console_; }
  // The console the screens draw on and read keys from.
  platform::Console& Screen() { return screen_; }

 private:
  std::unique_ptr<TestConsole> console_;
  platform::Console screen_;
};

}  // namespace installer
