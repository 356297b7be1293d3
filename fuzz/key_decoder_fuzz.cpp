// The key decoder over arbitrary bytes and arrival times. The input is a run
// of arrivals, each a byte of milliseconds since the one before (the clock
// only goes forward), a byte whose low four bits count the key bytes that
// follow, and those bytes. Stops the process when the decoder
//   - gives a key that is neither a character nor an extended key (scan code
//     0 with character 0),
//   - decodes differently when the bytes of one arrival come one at a time,
//   - puts off its deadline beyond EscapeDelayMs after the latest byte, or
//   - still holds something pending once ExpireKeyBytes is called at that
//     deadline: it is never stuck.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"

namespace {

bool SameKeys(const std::vector<platform::KeyStroke>& a,
              const std::vector<platform::KeyStroke>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Char != b[i].Char || a[i].Scan != b[i].Scan) return false;
  }
  return true;
}

void CheckKeys(const std::vector<platform::KeyStroke>& keys) {
  for (const platform::KeyStroke key : keys) {
    if (key.Char == 0 && key.Scan == 0) std::abort();
  }
}

// Settles state at its deadline, which must not lie beyond the delay after
// nowMs; nothing may be pending afterwards.
void CheckSettles(platform::KeyDecoderState state, int64_t nowMs,
                  std::vector<platform::KeyStroke>& keys) {
  const std::optional<int64_t> deadline = platform::KeyBytesDeadline(state);
  if (!deadline) return;
  if (*deadline > nowMs + platform::EscapeDelayMs) std::abort();
  platform::ExpireKeyBytes(state, *deadline, keys);
  if (platform::KeyBytesDeadline(state) || state.Mode != platform::KeyDecoderMode::Ground) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::KeyDecoderState whole;     // fed each arrival at once
  platform::KeyDecoderState oneByOne;  // fed its bytes one at a time
  std::vector<platform::KeyStroke> wholeKeys;
  std::vector<platform::KeyStroke> oneByOneKeys;
  int64_t nowMs = 0;
  size_t at = 0;
  while (at + 2 <= size) {
    nowMs += data[at];
    const size_t count = std::min<size_t>(data[at + 1] & 15, size - at - 2);
    const std::string_view bytes(reinterpret_cast<const char*>(data + at + 2), count);
    at += 2 + count;
    platform::DecodeKeyBytes(whole, bytes, nowMs, wholeKeys);
    for (const char byte : bytes) {
      platform::DecodeKeyBytes(oneByOne, std::string_view(&byte, 1), nowMs, oneByOneKeys);
    }
    if (bytes.empty()) {
      // A wait with no byte: what the console's poll timeout does.
      platform::ExpireKeyBytes(whole, nowMs, wholeKeys);
      platform::ExpireKeyBytes(oneByOne, nowMs, oneByOneKeys);
    }
    if (!SameKeys(wholeKeys, oneByOneKeys)) std::abort();
    std::vector<platform::KeyStroke> settled;
    CheckSettles(whole, nowMs, settled);
    CheckKeys(settled);
  }
  CheckKeys(wholeKeys);
  std::vector<platform::KeyStroke> last;
  CheckSettles(whole, nowMs, last);
  CheckKeys(last);
  return 0;
}
