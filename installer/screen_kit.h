// The installer's text screen kit: its two windows, positioned and centred
// writes, the double-line frame, the error box, the beep, ESC polling and the
// key reader. It keeps no state of its own: every call draws on or reads the
// console it is handed, and the display kind and the start-up attribute come
// from the shared InstallerState.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/console.h"

namespace installer {

// Colour scheme.
inline constexpr uint8_t PanelAttr = 0x1E;      // yellow on blue
inline constexpr uint8_t HighlightAttr = 0x1F;  // bright white on blue
inline constexpr uint8_t ErrorAttr = 0x5F;      // bright white on magenta
inline constexpr uint8_t FieldAttr = 0x70;      // black on light grey

// Key codes returned by ReadKeyCode: a character's own code, or an extended
// key's scan code + 128.
inline constexpr uint8_t KeyBackspace = 8;
inline constexpr uint8_t KeyEnter = 13;
inline constexpr uint8_t KeyEsc = 27;
inline constexpr uint8_t KeyHome = 199;
inline constexpr uint8_t KeyLeft = 203;
inline constexpr uint8_t KeyRight = 205;
inline constexpr uint8_t KeyEnd = 207;
inline constexpr uint8_t KeyDelete = 211;

// The work area inside the title frame, in screen coordinates.
inline constexpr int WorkAreaLeft = 5;
inline constexpr int WorkAreaTop = 6;
inline constexpr int WorkAreaRight = 77;
inline constexpr int WorkAreaBottom = 21;

// The colour rule: on a colour display the attribute becomes attr; on a
// monochrome one nothing changes, so all text keeps NormalAttr.
void UseColor(platform::Console& console, uint8_t attr);

// The work area becomes the current window, cleared in the current attribute,
// cursor at (1, 1).
void OpenWorkArea(platform::Console& console);
// The whole screen becomes the current window, cleared, cursor at (1, 1).
void OpenFullScreen(platform::Console& console);

// Writes text at (column, row) of the current window; the cursor stays behind
// it.
void WriteAt(platform::Console& console, int column, int row, std::string_view text);
// WriteAt(40 - length / 2, row, text): centred on the 80-column screen,
// whatever the current window.
void WriteCentered(platform::Console& console, int row, std::string_view text);

// Writes each text at the cursor followed by a line end.
void WriteLines(platform::Console& console, std::initializer_list<const char*> lines);
// A double-line frame with corners at (left, top) and (right, bottom) of the
// current window, its inside cleared in the current attribute. The cursor is
// left behind the bottom right corner.
void DrawFrame(platform::Console& console, int left, int top, int right, int bottom);

// Two short tones, 310 ms in all.
void Beep(platform::Console& console);
// Consumes every keystroke already waiting; true when ESC was among them.
// Never waits.
bool EscPressed(platform::Console& console);
// Waits until ESC is pressed, discarding every other keystroke.
void WaitForEsc(platform::Console& console);
// Waits for one key: its character code, or its scan code + 128 for an
// extended key.
uint8_t ReadKeyCode(platform::Console& console);
// The key code with a to z upper-cased; every other code as it is.
uint8_t UpperCaseKey(uint8_t key);

// Beeps, draws the error box with the message in the current window and
// waits for ESC. The box stays on the screen.
void ShowError(platform::Console& console, std::string_view message);

}  // namespace installer
