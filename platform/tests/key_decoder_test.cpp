#include "platform/key_decoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Bytes that reach the decoder together, at one moment.
struct Arrival {
  int64_t AtMs;
  std::string Bytes;
};

struct DecoderCase {
  const char* Name;
  std::vector<Arrival> Arrivals;
  int64_t SettleAtMs;  // when ExpireKeyBytes is called after the last arrival
  std::vector<KeyStroke> Expected;
};

constexpr KeyStroke Key(uint8_t c, uint8_t scan = 0) {
  return KeyStroke{c, scan};
}
constexpr KeyStroke Ext(uint8_t scan) {
  return KeyStroke{0, scan};
}

std::string Describe(const std::vector<KeyStroke>& keys) {
  std::string text;
  for (KeyStroke k : keys)
    text += "{" + std::to_string(k.Char) + "," + std::to_string(k.Scan) + "} ";
  return text;
}

std::vector<KeyStroke> Decode(const DecoderCase& c) {
  KeyDecoderState state;
  std::vector<KeyStroke> keys;
  for (const Arrival& a : c.Arrivals) DecodeKeyBytes(state, a.Bytes, a.AtMs, keys);
  ExpireKeyBytes(state, c.SettleAtMs, keys);
  return keys;
}

const KeyStroke EscKey = Key(27, ScanEsc);
const KeyStroke EnterKey = Key(13, ScanEnter);

const std::vector<DecoderCase> Cases = {
    // Plain keys.
    {"letters", {{0, "aZ5 "}}, 0, {Key('a'), Key('Z'), Key('5'), Key(' ')}},
    {"Enter", {{0, "\r"}}, 0, {EnterKey}},
    {"Backspace as DEL and as BS", {{0, "\x7f\b"}}, 0, {Key(8, 14), Key(8, 14)}},
    {"Tab", {{0, "\t"}}, 0, {Key(9, 15)}},
    {"Ctrl-C is a character", {{0, "\x03"}}, 0, {Key(3)}},

    // ESC and its delay.
    {"lone ESC once the delay has passed", {{0, "\x1b"}}, EscapeDelayMs, {EscKey}},
    {"lone ESC still pending before the delay", {{0, "\x1b"}}, EscapeDelayMs - 1, {}},
    {"ESC then a slow '[' is ESC and '['",
     {{0, "\x1b"}, {EscapeDelayMs, "["}},
     200,
     {EscKey, Key('[')}},
    {"ESC then a slow letter", {{0, "\x1b"}, {80, "x"}}, 200, {EscKey, Key('x')}},
    {"two ESC keys", {{0, "\x1b"}, {100, "\x1b"}}, 200, {EscKey, EscKey}},
    {"ESC ESC in one read", {{0, "\x1b\x1b"}}, 100, {EscKey, EscKey}},
    {"ESC followed by Enter", {{0, "\x1b\r"}}, 100, {EscKey, EnterKey}},
    {"ESC after a key sequence", {{0, "\x1b[D\x1b"}}, 100, {Ext(ScanLeft), EscKey}},

    // Sequences, whole and in pieces.
    {"Left in one read", {{0, "\x1b[D"}}, 0, {Ext(ScanLeft)}},
    {"Left in pieces within the delay", {{0, "\x1b"}, {30, "["}, {60, "D"}}, 60, {Ext(ScanLeft)}},
    {"a sequence broken off by a late byte is dropped",
     {{0, "\x1b["}, {100, "D"}},
     200,
     {Key('D')}},
    {"a partial sequence expires silently", {{0, "\x1b[1;"}}, 500, {}},
    {"arrows, CSI form",
     {{0, "\x1b[A\x1b[B\x1b[C\x1b[D"}},
     0,
     {Ext(ScanUp), Ext(ScanDown), Ext(ScanRight), Ext(ScanLeft)}},
    {"arrows, SS3 form",
     {{0, "\x1bOA\x1bOB\x1bOC\x1bOD"}},
     0,
     {Ext(ScanUp), Ext(ScanDown), Ext(ScanRight), Ext(ScanLeft)}},
    {"modifiers ignored",
     {{0, "\x1b[1;5D\x1b[1;2A\x1b[3;5~"}},
     0,
     {Ext(ScanLeft), Ext(ScanUp), Ext(ScanDelete)}},
    {"Home and End, xterm",
     {{0, "\x1b[H\x1b[F\x1bOH\x1bOF"}},
     0,
     {Ext(ScanHome), Ext(ScanEnd), Ext(ScanHome), Ext(ScanEnd)}},
    {"Home and End, Linux console and rxvt",
     {{0, "\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}},
     0,
     {Ext(ScanHome), Ext(ScanEnd), Ext(ScanHome), Ext(ScanEnd)}},
    {"editing keys",
     {{0, "\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}},
     0,
     {Ext(ScanInsert), Ext(ScanDelete), Ext(ScanPgUp), Ext(ScanPgDn)}},
    {"F1-F4, xterm", {{0, "\x1bOP\x1bOQ\x1bOR\x1bOS"}}, 0, {Ext(59), Ext(60), Ext(61), Ext(62)}},
    {"F1-F4 with a modifier", {{0, "\x1b[1;2P\x1bO5S"}}, 0, {Ext(59), Ext(62)}},
    {"F1-F5, Linux console",
     {{0, "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}},
     0,
     {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
    {"F1-F5, rxvt",
     {{0, "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}},
     0,
     {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
    {"F6-F10",
     {{0, "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}},
     0,
     {Ext(64), Ext(65), Ext(66), Ext(67), Ext(68)}},
    {"Shift-Tab", {{0, "\x1b[Z"}}, 0, {Ext(ScanTab)}},
    {"keypad in application mode", {{0, "\x1bOM\x1bOq\x1bOk"}}, 0, {EnterKey, Key('1'), Key('+')}},

    // Unknown sequences vanish whole, the keys around them stay.
    {"F11 and F12 are unknown", {{0, "a\x1b[23~\x1b[24~b"}}, 0, {Key('a'), Key('b')}},
    {"unknown CSI final", {{0, "\x1b[5qx"}}, 0, {Key('x')}},
    {"mouse report", {{0, "\x1b[<0;12;5M"}}, 0, {}},
    {"private reply", {{0, "\x1b[?1;2c!"}}, 0, {Key('!')}},
    {"unknown SS3 final", {{0, "\x1bOz1"}}, 0, {Key('1')}},
    {"unknown Linux console key", {{0, "\x1b[[Z2"}}, 0, {Key('2')}},
    {"Alt and a letter", {{0, "\x1bx"}}, 100, {}},
    {"intermediate bytes", {{0, "\x1b[1 q3"}}, 0, {Key('3')}},
    {"huge parameter", {{0, "\x1b[99999999999999999999~z"}}, 0, {Key('z')}},
    {"a control byte breaks a sequence off", {{0, "\x1b[1\r"}}, 0, {EnterKey}},

    // UTF-8 back to code page 437.
    {"é", {{0, "\xc3\xa9"}}, 0, {Key(130)}},
    {"box drawing and Greek", {{0, "\xe2\x95\x94\xce\xb1"}}, 0, {Key(0xC9), Key(0xE0)}},
    {"no-break space", {{0, "\xc2\xa0"}}, 0, {Key(0xFF)}},
    {"split across reads", {{0, "\xc3"}, {10, "\xa9"}}, 10, {Key(130)}},
    {"not in code page 437",
     {{0,
       "\xe2\x82\xac"
       "a"}},
     0,
     {Key('a')}},
    {"glyphs of control codes are not typed",
     {{0,
       "\xe2\x99\xaa"
       "\xe2\x98\xba"}},
     0,
     {}},
    {"four-byte character",
     {{0,
       "\xf0\x9f\x98\x80"
       "b"}},
     0,
     {Key('b')}},
    {"overlong form",
     {{0,
       "\xe0\x83\xa9"
       "c"}},
     0,
     {Key('c')}},
    {"stray continuation and bad lead",
     {{0,
       "\x80\xff"
       "d"}},
     0,
     {Key('d')}},
    {"truncated character",
     {{0,
       "\xc3"
       "e"}},
     0,
     {Key('e')}},
    {"late continuation", {{0, "\xc3"}, {100, "\xa9"}}, 200, {}},
};

TEST(KeyDecoderTest, DecodesTable) {
  for (const DecoderCase& c : Cases) {
    const std::vector<KeyStroke> keys = Decode(c);
    EXPECT_EQ(Describe(keys), Describe(c.Expected)) << c.Name;
  }
}

TEST(KeyDecoderTest, DeadlineFollowsTheLastPendingByte) {
  KeyDecoderState state;
  std::vector<KeyStroke> keys;
  EXPECT_FALSE(KeyBytesDeadline(state));
  DecodeKeyBytes(state, "\x1b", 1000, keys);
  EXPECT_EQ(KeyBytesDeadline(state), 1000 + EscapeDelayMs);
  DecodeKeyBytes(state, "[1", 1030, keys);
  EXPECT_EQ(KeyBytesDeadline(state), 1030 + EscapeDelayMs);
  DecodeKeyBytes(state, "~", 1060, keys);
  EXPECT_FALSE(KeyBytesDeadline(state));
  EXPECT_EQ(Describe(keys), Describe({Ext(ScanHome)}));
}

}  // namespace
}  // namespace platform
