// A console backend for tests: scripted keystrokes, a virtual clock and a
// record of every tone and delay. Nothing waits for real time.
//
// Keys come in three kinds, because programs treat keys typed ahead
// differently from keys pressed while they wait:
//   - TypeAhead: already in the keyboard buffer now (KeyWaiting sees them);
//   - Script: pressed while the program waits; each one arrives only when
//     the program makes a waiting read with the buffer empty;
//   - At: pressed when the virtual clock reaches a given time.
// A waiting read with nothing left to deliver gets ESC and is counted as
// starved, so a test that scripts too few keys ends instead of hanging.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_backend.h"

namespace platform {

class HeadlessConsole : public ConsoleBackend {
 public:
  enum class EventKind : uint8_t { Tone, Delay };
  struct Event {
    EventKind Kind;
    unsigned Value;  // hertz (0 for silence) or milliseconds
    uint64_t AtMs;   // virtual time when it began
  };

  explicit HeadlessConsole(uint8_t videoMode = ColorTextMode, uint8_t startAttr = 7)
      : videoMode_(videoMode), startAttr_(startAttr) {}

  // Keys already waiting in the buffer.
  void TypeAhead(std::string_view chars);
  void TypeAheadKey(KeyStroke key);
  // Keys pressed one at a time while the program waits. Each char of chars
  // is one key; ScriptExtended adds an extended key (Char 0 and a scan code).
  void Script(std::string_view chars);
  void ScriptKey(KeyStroke key);
  void ScriptExtended(uint8_t scan) { ScriptKey(KeyStroke{0, scan}); }
  // A key pressed when the virtual clock reaches atMs.
  void At(uint64_t atMs, KeyStroke key);

  // Called at every waiting read, before the key is taken: a test can look
  // at the screen as the user saw it at that moment.
  void SetWaitHook(std::function<void()> hook) { waitHook_ = std::move(hook); }

  uint64_t NowMs() const { return nowMs_; }
  // Moves the virtual clock on, as work that takes time without waiting.
  void Advance(uint64_t ms) { nowMs_ += ms; }
  // How often the model has shown the screen.
  int Presents() const { return presents_; }
  const std::vector<Event>& Events() const { return events_; }
  int StarvedReads() const { return starvedReads_; }
  int WaitingReads() const { return waitingReads_; }
  bool KeysLeft() const { return !buffer_.empty() || !script_.empty() || !timed_.empty(); }

  // ConsoleBackend
  uint8_t VideoMode() override { return videoMode_; }
  uint8_t StartAttr() override { return startAttr_; }
  void Present(const ScreenBuffer&, int, int) override { ++presents_; }
  bool KeyWaiting() override;
  KeyStroke ReadKeyStroke() override;
  void Tone(unsigned hertz) override;
  void Delay(unsigned milliseconds) override;
  uint64_t ClockMs() override { return nowMs_; }

 private:
  struct TimedKey {
    uint64_t AtMs;
    KeyStroke Key;
  };
  void ReleaseTimedKeys();

  uint8_t videoMode_;
  uint8_t startAttr_;
  uint64_t nowMs_ = 0;
  int presents_ = 0;
  std::deque<KeyStroke> buffer_;
  std::deque<KeyStroke> script_;
  std::vector<TimedKey> timed_;  // kept sorted by time
  std::vector<Event> events_;
  std::function<void()> waitHook_;
  int starvedReads_ = 0;
  int waitingReads_ = 0;
};

// Screen text for test expectations: the code page 437 bytes of a row of the
// console's screen between two columns (inclusive), and the attributes as a
// byte string.
std::string ScreenRowText(const Console& console, int row, int fromColumn = 1,
                          int toColumn = ScreenColumns);
std::string ScreenRowAttrs(const Console& console, int row, int fromColumn = 1,
                           int toColumn = ScreenColumns);

}  // namespace platform
