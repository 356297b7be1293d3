// The installer's one-line input field.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

namespace installer {

// Edits text in place in a field of maxLength columns that starts in column 1
// of the given row of the current window; the cursor opens behind the text.
// Printable characters (32 to 126 after a to z are upper-cased) are inserted
// at the cursor while the text is shorter than maxLength; Left, Right, Home,
// End, Delete and Backspace edit; every other key is ignored without a sound.
// Keys typed before the call are discarded. Enter returns true; ESC sets
// Aborted and returns false, leaving text as edited so far.
//
// The field stays on the screen in FieldAttr; on return the attribute is
// HighlightAttr on a colour display and NormalAttr on a monochrome one.
bool EditLine(platform::Console& console, int row, uint8_t maxLength, std::string& text);

}  // namespace installer
