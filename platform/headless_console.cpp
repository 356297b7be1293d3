#include "platform/headless_console.h"

#include <algorithm>

namespace platform {

namespace {
constexpr KeyStroke EscKey{27, 0};
}

void HeadlessConsole::TypeAhead(std::string_view chars) {
  for (char c : chars) TypeAheadKey(KeyStroke{static_cast<uint8_t>(c), 0});
}

void HeadlessConsole::TypeAheadKey(KeyStroke key) {
  buffer_.push_back(key);
}

void HeadlessConsole::Script(std::string_view chars) {
  for (char c : chars) ScriptKey(KeyStroke{static_cast<uint8_t>(c), 0});
}

void HeadlessConsole::ScriptKey(KeyStroke key) {
  script_.push_back(key);
}

void HeadlessConsole::At(uint64_t atMs, KeyStroke key) {
  auto later = std::upper_bound(timed_.begin(), timed_.end(), atMs,
                                [](uint64_t t, const TimedKey& k) { return t < k.AtMs; });
  timed_.insert(later, TimedKey{atMs, key});
}

void HeadlessConsole::ReleaseTimedKeys() {
  auto due = timed_.begin();
  while (due != timed_.end() && due->AtMs <= nowMs_) {
    buffer_.push_back(due->Key);
    ++due;
  }
  timed_.erase(timed_.begin(), due);
}

bool HeadlessConsole::KeyWaiting() {
  ReleaseTimedKeys();
  return !buffer_.empty();
}

KeyStroke HeadlessConsole::ReadKeyStroke() {
  ReleaseTimedKeys();
  if (!buffer_.empty()) {
    KeyStroke key = buffer_.front();
    buffer_.pop_front();
    return key;
  }
  ++waitingReads_;
  if (waitHook_) waitHook_();
  if (!script_.empty()) {
    KeyStroke key = script_.front();
    script_.pop_front();
    return key;
  }
  if (!timed_.empty()) {
    // Waiting lets time pass until the next key is pressed.
    nowMs_ = std::max(nowMs_, timed_.front().AtMs);
    ReleaseTimedKeys();
    KeyStroke key = buffer_.front();
    buffer_.pop_front();
    return key;
  }
  ++starvedReads_;
  return EscKey;
}

void HeadlessConsole::Tone(unsigned hertz) {
  events_.push_back(Event{EventKind::Tone, hertz, nowMs_});
}

void HeadlessConsole::Delay(unsigned milliseconds) {
  events_.push_back(Event{EventKind::Delay, milliseconds, nowMs_});
  nowMs_ += milliseconds;
}

std::string ScreenRowText(const Console& console, int row, int fromColumn, int toColumn) {
  std::string text;
  for (int column = fromColumn; column <= toColumn; ++column) {
    text.push_back(static_cast<char>(console.CellAt(column, row).Char));
  }
  return text;
}

std::string ScreenRowAttrs(const Console& console, int row, int fromColumn, int toColumn) {
  std::string attrs;
  for (int column = fromColumn; column <= toColumn; ++column) {
    attrs.push_back(static_cast<char>(console.CellAt(column, row).Attr));
  }
  return attrs;
}

}  // namespace platform
