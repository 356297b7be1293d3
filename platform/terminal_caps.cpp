#include "platform/terminal_caps.h"

#include <term.h>
#include <unistd.h>

namespace platform {
namespace {

// Padding ("$<5>", "$<2*/>") mattered for terminals on slow serial lines;
// today's terminals ignore the time, so it is dropped rather than sent.
std::string WithoutPadding(const std::string& sequence) {
  std::string result;
  for (const char* p = sequence.c_str(); *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while (*end != '\0' && *end != '>') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    result += *p;
  }
  return result;
}

std::string StringCap(const char* name) {
  const char* value = tigetstr(name);
  // Absent capabilities give nullptr, names that are no string ones (char*)-1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): that sentinel is the library's
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return std::string();
  return value;
}

std::string PlainCap(const char* name) {
  return WithoutPadding(StringCap(name));
}

std::string Filled(const std::string& format, int first, int second = 0) {
  if (format.empty()) return std::string();
  const char* result = tiparm(format.c_str(), first, second);
  return result != nullptr ? WithoutPadding(result) : std::string();
}

}  // namespace

bool LoadTerminalCaps(const std::string& name, TerminalCaps& caps, std::string& problem) {
  TERMINAL* previous = cur_term;
  int status = 0;
  // The descriptor only serves setupterm's own size query; nothing is written.
  if (setupterm(name.c_str(), STDOUT_FILENO, &status) != 0) {
    problem = "unknown terminal type \"" + name + "\"";
    return false;
  }
  if (previous != nullptr && previous != cur_term) del_curterm(previous);

  caps = TerminalCaps{};
  const int colors = tigetnum("colors");
  caps.Colors = colors > 0 ? colors : 0;
  caps.AutoMargin = tigetflag("am") > 0;
  caps.WrapGlitch = tigetflag("xenl") > 0;
  caps.ClearScreen = PlainCap("clear");
  caps.ResetAttributes = PlainCap("sgr0");
  caps.Bold = PlainCap("bold");
  caps.Reverse = PlainCap("rev");
  caps.Underline = PlainCap("smul");
  caps.ShowCursor = PlainCap("cnorm");
  caps.HideCursor = PlainCap("civis");
  caps.Bell = PlainCap("bel");
  caps.CursorAddress = StringCap("cup");
  caps.Foreground = StringCap("setaf");
  caps.Background = StringCap("setab");
  if (caps.CursorAddress.empty() || caps.ClearScreen.empty()) {
    problem = "the terminal type \"" + name + "\" cannot position the cursor";
    return false;
  }
  return true;
}

std::string CursorAddressSequence(const TerminalCaps& caps, int row, int column) {
  return Filled(caps.CursorAddress, row, column);
}

std::string ForegroundSequence(const TerminalCaps& caps, int color) {
  return Filled(caps.Foreground, color);
}

std::string BackgroundSequence(const TerminalCaps& caps, int color) {
  return Filled(caps.Background, color);
}

}  // namespace platform
