// Turns the bytes a terminal sends for keys into BIOS keystrokes.
//
// The decoder is a pure function of the bytes, the time they arrived and an
// explicit state, so the difference between a lone ESC and the start of a key
// sequence is decided by the timestamps alone:
//   - ESC followed within EscapeDelayMs by '[' or 'O' starts a sequence; each
//     further byte must also follow its predecessor within the delay;
//   - ESC with nothing after it for EscapeDelayMs is the ESC key (27);
//   - a pending sequence whose next byte comes too late is given up: a lone
//     ESC becomes the ESC key and the late byte is a key of its own (so ESC
//     and a slow '[' give 27 and then '['); a partial sequence is dropped.
//
// Recognised: Enter (13), ESC (27), Backspace (127 or 8, both give 8), Tab
// (9), Shift-Tab, the arrows, Home, End, Insert, Delete, PgUp, PgDn and F1 to
// F10 in their xterm forms (CSI and SS3, modifier parameters ignored), their
// rxvt and Linux console forms, and UTF-8 characters that code page 437 has
// above 127 (typing é gives 130). Any other escape sequence and any other
// character are swallowed whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace platform {

// How long the decoder waits for the next byte of a key sequence.
inline constexpr int64_t EscapeDelayMs = 50;

// BIOS scan codes of the keys the decoder knows.
inline constexpr uint8_t ScanEsc = 1;
inline constexpr uint8_t ScanBackspace = 14;
inline constexpr uint8_t ScanTab = 15;
inline constexpr uint8_t ScanEnter = 28;
inline constexpr uint8_t ScanF1 = 59;  // F2 to F10 follow: 60 to 68
inline constexpr uint8_t ScanHome = 71;
inline constexpr uint8_t ScanUp = 72;
inline constexpr uint8_t ScanPgUp = 73;
inline constexpr uint8_t ScanLeft = 75;
inline constexpr uint8_t ScanRight = 77;
inline constexpr uint8_t ScanEnd = 79;
inline constexpr uint8_t ScanDown = 80;
inline constexpr uint8_t ScanPgDn = 81;
inline constexpr uint8_t ScanInsert = 82;
inline constexpr uint8_t ScanDelete = 83;

enum class KeyDecoderMode : uint8_t {
  Ground,     // nothing pending
  Escape,     // ESC seen
  Csi,        // ESC [ and parameters
  LinuxFKey,  // ESC [ [ (Linux console F1 to F5)
  Ss3,        // ESC O and parameters
  Utf8,       // inside a multi-byte UTF-8 character
};

struct KeyDecoderState {
  KeyDecoderMode Mode = KeyDecoderMode::Ground;
  int64_t LastByteMs = 0;    // arrival of the latest pending byte
  int FirstParam = -1;       // first numeric parameter of a CSI, -1 when none
  bool SecondParam = false;  // a ';' ended the first parameter
  bool Unusual = false;      // private marker or intermediate: never a key
  char32_t Utf8Value = 0;
  int Utf8Missing = 0;  // continuation bytes still to come
  int Utf8Length = 0;   // bytes of the whole character
};

// Decodes bytes that arrived together at nowMs (milliseconds on any monotonic
// clock), appending the completed keystrokes to keys.
void DecodeKeyBytes(KeyDecoderState& state, std::string_view bytes, int64_t nowMs,
                    std::vector<KeyStroke>& keys);

// Settles what is pending when no byte has come by nowMs: a lone ESC whose
// delay has passed becomes the ESC key, a partial sequence is dropped.
void ExpireKeyBytes(KeyDecoderState& state, int64_t nowMs, std::vector<KeyStroke>& keys);

// When ExpireKeyBytes will settle the pending bytes; nothing when there are
// none.
std::optional<int64_t> KeyBytesDeadline(const KeyDecoderState& state);

}  // namespace platform
