// What the console model needs from the world around it. The terminal and
// the headless test console implement this; the model in console.cpp does
// everything else.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace platform {

using ScreenBuffer = ScreenCell[ScreenRows][ScreenColumns];

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // The video mode the display is in (7 for monochrome).
  virtual uint8_t VideoMode() = 0;
  // The attribute of the character under the cursor at start-up.
  virtual uint8_t StartAttr() = 0;

  // Shows the screen and the cursor (1-based screen coordinates). The model
  // calls this before every wait, and before key polls at most every 16 ms,
  // when the screen or the cursor changed since the last call, so the backend
  // may draw lazily; it is free to draw only the cells that changed.
  virtual void Present(const ScreenBuffer& cells, int cursorColumn, int cursorRow) = 0;

  // True when a keystroke can be read without waiting.
  virtual bool KeyWaiting() = 0;
  // Waits for one keystroke. Ctrl-C and Ctrl-Break arrive as Char 3.
  virtual KeyStroke ReadKeyStroke() = 0;

  // Tone at the given frequency, 0 for silence.
  virtual void Tone(unsigned hertz) = 0;
  virtual void Delay(unsigned milliseconds) = 0;
  // Milliseconds on a clock that never goes back: the model times its
  // showings through key polls by it.
  virtual uint64_t ClockMs() = 0;

  // Whether Ctrl-C now ends the program (the console's Ctrl-Break check), for
  // a backend that waits on its own: the terminal, waiting for room to show
  // the screen, gives up when such a Ctrl-C is there. On at attachment.
  virtual void BreakCheckChanged(bool /*on*/) {}
};

// Console::Attach makes the backend the console's world and resets the model
// to its start-up state: whole-screen window, cursor at (1, 1), attribute
// from the backend, screen blank in that attribute, Ctrl-Break check on, no
// pending scan code. The backend must outlive its use; nullptr leaves the
// console without one.

}  // namespace platform
