#include "platform/key_decoder.h"

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr uint8_t Esc = 27;
constexpr int LargestParam = 10000;  // larger numbers only stay unknown

constexpr KeyStroke Extended(uint8_t scan) {
  return KeyStroke{0, scan};
}

constexpr KeyStroke FunctionKey(int number) {
  return Extended(static_cast<uint8_t>(ScanF1 + number - 1));
}

void Forget(KeyDecoderState& state) {
  state = KeyDecoderState{};
}

// A byte that is a key by itself.
KeyStroke PlainKey(uint8_t byte) {
  switch (byte) {
    case 0:
      return Extended(3);  // Ctrl-@, reported by the BIOS as Ctrl-2
    case 8:
    case 127:
      return KeyStroke{8, ScanBackspace};
    case 9:
      return KeyStroke{9, ScanTab};
    case 13:
      return KeyStroke{13, ScanEnter};
    case Esc:
      return KeyStroke{Esc, ScanEsc};
    default:
      return KeyStroke{byte, 0};
  }
}

// ESC [ n ~ : the VT220 editing keys, also used by rxvt and the Linux console.
std::optional<KeyStroke> TildeKey(int param) {
  switch (param) {
    case 1:
    case 7:
      return Extended(ScanHome);
    case 2:
      return Extended(ScanInsert);
    case 3:
      return Extended(ScanDelete);
    case 4:
    case 8:
      return Extended(ScanEnd);
    case 5:
      return Extended(ScanPgUp);
    case 6:
      return Extended(ScanPgDn);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(param - 10);  // F1 to F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(param - 11);  // F6 to F10
    default:
      return std::nullopt;
  }
}

// Final bytes that mean the same after CSI and after SS3.
std::optional<KeyStroke> CursorOrFunctionKey(uint8_t final) {
  switch (final) {
    case 'A':
      return Extended(ScanUp);
    case 'B':
      return Extended(ScanDown);
    case 'C':
      return Extended(ScanRight);
    case 'D':
      return Extended(ScanLeft);
    case 'H':
      return Extended(ScanHome);
    case 'F':
      return Extended(ScanEnd);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKey(final - 'P' + 1);  // F1 to F4
    default:
      return std::nullopt;
  }
}

std::optional<KeyStroke> CsiKey(const KeyDecoderState& state, uint8_t final) {
  if (state.Unusual) return std::nullopt;  // mouse reports, replies to queries
  if (final == '~') return TildeKey(state.FirstParam);
  if (final == 'Z') return Extended(ScanTab);  // Shift-Tab
  return CursorOrFunctionKey(final);
}

std::optional<KeyStroke> Ss3Key(const KeyDecoderState& state, uint8_t final) {
  if (state.Unusual) return std::nullopt;
  if (final == 'M') return KeyStroke{13, ScanEnter};  // keypad Enter
  // Keypad in application mode: ESC O j to ESC O y are * + , - . / 0 to 9.
  if (final >= 'j' && final <= 'y') return KeyStroke{static_cast<uint8_t>(final - 0x40), 0};
  return CursorOrFunctionKey(final);
}

void CollectParameter(KeyDecoderState& state, uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    if (state.SecondParam) return;  // modifiers and the like are ignored
    const int value = state.FirstParam < 0 ? 0 : state.FirstParam;
    state.FirstParam = value < LargestParam ? value * 10 + (byte - '0') : LargestParam;
  } else if (byte == ';' || byte == ':') {
    state.SecondParam = true;
  } else {
    state.Unusual = true;  // '<', '=', '>', '?': private sequences
  }
}

void FinishUtf8(const KeyDecoderState& state, std::vector<KeyStroke>& keys) {
  const char32_t value = state.Utf8Value;
  const bool valid = state.Utf8Length == 2 || (state.Utf8Length == 3 && value >= 0x800 &&
                                               (value < 0xD800 || value > 0xDFFF));
  if (!valid) return;  // overlong forms and characters beyond U+FFFF
  // Below 128 the glyphs stand for control codes: a typed ♪ must not be Enter.
  const std::optional<uint8_t> code = UnicodeToCp437(value);
  if (code && *code >= 0x80) keys.push_back(KeyStroke{*code, 0});
}

void DecodeGround(KeyDecoderState& state, uint8_t byte, int64_t nowMs,
                  std::vector<KeyStroke>& keys) {
  if (byte == Esc) {
    state.Mode = KeyDecoderMode::Escape;
    state.LastByteMs = nowMs;
  } else if (byte < 0x80) {
    keys.push_back(PlainKey(byte));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    state.Mode = KeyDecoderMode::Utf8;
    state.LastByteMs = nowMs;
    state.Utf8Length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    state.Utf8Missing = state.Utf8Length - 1;
    state.Utf8Value = byte & (0x7F >> state.Utf8Length);
  }
  // Other bytes above 127 cannot start a UTF-8 character: dropped.
}

// The byte after ESC: '[' or 'O' opens a sequence.
void DecodeEscape(KeyDecoderState& state, uint8_t byte, int64_t nowMs,
                  std::vector<KeyStroke>& keys) {
  if (byte == '[' || byte == 'O') {
    state.Mode = byte == '[' ? KeyDecoderMode::Csi : KeyDecoderMode::Ss3;
    state.LastByteMs = nowMs;
  } else if (byte >= 0x20 && byte <= 0x7E) {
    Forget(state);  // ESC and a character: an Alt key, which has no code here
  } else {
    // A byte that cannot continue a sequence: the ESC was a key of its own.
    keys.push_back(PlainKey(Esc));
    Forget(state);
    DecodeGround(state, byte, nowMs, keys);
  }
}

// A byte of a CSI or SS3 sequence: parameters and intermediates are
// collected, a final byte completes the key.
void DecodeCsiOrSs3(KeyDecoderState& state, uint8_t byte, int64_t nowMs,
                    std::vector<KeyStroke>& keys) {
  if (byte >= 0x20 && byte <= 0x3F) {
    if (byte >= 0x30) {
      CollectParameter(state, byte);
    } else {
      state.Unusual = true;  // intermediate bytes
    }
    state.LastByteMs = nowMs;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    const bool bare = state.FirstParam < 0 && !state.SecondParam && !state.Unusual;
    if (state.Mode == KeyDecoderMode::Csi && byte == '[' && bare) {
      state.Mode = KeyDecoderMode::LinuxFKey;
      state.LastByteMs = nowMs;
      return;
    }
    const std::optional<KeyStroke> key =
        state.Mode == KeyDecoderMode::Csi ? CsiKey(state, byte) : Ss3Key(state, byte);
    if (key) keys.push_back(*key);
    Forget(state);
  } else {
    // A control byte or ESC breaks the sequence off and counts on its own.
    Forget(state);
    DecodeGround(state, byte, nowMs, keys);
  }
}

// The byte after ESC [ [: A to E are F1 to F5.
void DecodeLinuxFKey(KeyDecoderState& state, uint8_t byte, int64_t nowMs,
                     std::vector<KeyStroke>& keys) {
  if (byte >= 0x40 && byte <= 0x7E) {
    if (byte >= 'A' && byte <= 'E') keys.push_back(FunctionKey(byte - 'A' + 1));
    Forget(state);
  } else {
    Forget(state);
    DecodeGround(state, byte, nowMs, keys);
  }
}

// A continuation byte of a multi-byte UTF-8 character, or what breaks it off.
void DecodeUtf8(KeyDecoderState& state, uint8_t byte, int64_t nowMs, std::vector<KeyStroke>& keys) {
  if ((byte & 0xC0) == 0x80) {
    state.Utf8Value = (state.Utf8Value << 6) | (byte & 0x3F);
    state.LastByteMs = nowMs;
    if (--state.Utf8Missing == 0) {
      FinishUtf8(state, keys);
      Forget(state);
    }
  } else {
    Forget(state);  // a broken character is dropped
    DecodeGround(state, byte, nowMs, keys);
  }
}

void DecodeByte(KeyDecoderState& state, uint8_t byte, int64_t nowMs, std::vector<KeyStroke>& keys) {
  ExpireKeyBytes(state, nowMs, keys);
  switch (state.Mode) {
    case KeyDecoderMode::Ground:
      DecodeGround(state, byte, nowMs, keys);
      return;
    case KeyDecoderMode::Escape:
      DecodeEscape(state, byte, nowMs, keys);
      return;
    case KeyDecoderMode::Csi:
    case KeyDecoderMode::Ss3:
      DecodeCsiOrSs3(state, byte, nowMs, keys);
      return;
    case KeyDecoderMode::LinuxFKey:
      DecodeLinuxFKey(state, byte, nowMs, keys);
      return;
    case KeyDecoderMode::Utf8:
      DecodeUtf8(state, byte, nowMs, keys);
      return;
  }
}

}  // namespace

void DecodeKeyBytes(KeyDecoderState& state, std::string_view bytes, int64_t nowMs,
                    std::vector<KeyStroke>& keys) {
  for (char byte : bytes) DecodeByte(state, static_cast<uint8_t>(byte), nowMs, keys);
}

void ExpireKeyBytes(KeyDecoderState& state, int64_t nowMs, std::vector<KeyStroke>& keys) {
  if (state.Mode == KeyDecoderMode::Ground || nowMs - state.LastByteMs < EscapeDelayMs) return;
  if (state.Mode == KeyDecoderMode::Escape) keys.push_back(PlainKey(Esc));
  Forget(state);
}

std::optional<int64_t> KeyBytesDeadline(const KeyDecoderState& state) {
  if (state.Mode == KeyDecoderMode::Ground) return std::nullopt;
  return state.LastByteMs + EscapeDelayMs;
}

}  // namespace platform
