#include "platform/terminal_console.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/terminal_restore.h"

namespace platform {
namespace {

// The status a shell reports for a program ended by a hang-up; used when the
// keyboard is gone without the signal (for instance when it is ignored).
constexpr int HangUpExitCode = 129;
constexpr uint8_t CtrlC = 3;

// SIGWINCH only writes a byte into a pipe, which the waits watch; so does a
// return from a suspension.
struct ResizeSignal {
  int ReadFd = -1;
  int WriteFd = -1;
  struct sigaction Previous = {};
};

ResizeSignal Resize;

void OnResizeSignal(int) {
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(Resize.WriteFd, &byte, 1);
  errno = savedErrno;
}

bool StartResizeSignal() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  Resize.ReadFd = fds[0];
  Resize.WriteFd = fds[1];
  struct sigaction action = {};
  action.sa_handler = OnResizeSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, &Resize.Previous);
  return true;
}

void StopResizeSignal() {
  sigaction(SIGWINCH, &Resize.Previous, nullptr);
  close(Resize.ReadFd);
  close(Resize.WriteFd);
  Resize = ResizeSignal{};
}

// True when a resize was signalled since the last call.
bool TakeResize() {
  bool resized = false;
  char bytes[64];
  while (read(Resize.ReadFd, bytes, sizeof bytes) > 0) resized = true;
  return resized;
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Raw input: every key byte as it comes, Ctrl-C and Ctrl-Z as characters,
// CR not turned into LF, no flow control. Output processing stays as it was.
termios RawModes(termios modes) {
  modes.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  modes.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

void CopyCells(const ScreenBuffer& from, ScreenBuffer& to) {
  for (int row = 0; row < ScreenRows; ++row)
    std::copy(std::begin(from[row]), std::end(from[row]), to[row]);
}

}  // namespace

bool TerminalConsole::Open(std::string& problem) {
  if (open_) return true;
  if (isatty(input_) == 0 || isatty(output_) == 0) {
    problem = "standard input and output must be a terminal";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    problem = "the terminal type is not known (TERM is not set)";
    return false;
  }
  TerminalCaps caps;
  if (!LoadTerminalCaps(term, caps, problem)) return false;
  if (caps.Bell.empty()) caps.Bell = "\a";
  const char* noColor = std::getenv("NO_COLOR");
  const bool monochrome = (noColor != nullptr && *noColor != '\0') || caps.Colors < 8 ||
                          caps.Foreground.empty() || caps.Background.empty();
  InitTerminalPainter(painter_, caps, monochrome);

  termios original = {};
  if (tcgetattr(input_, &original) != 0 || !StartResizeSignal()) {
    problem = "the terminal's modes cannot be set";
    return false;
  }
  shown_ = TerminalPicture{};
  ArmTerminalRestore(input_, output_, original);
  SetTerminalLeavingBytes(LeavingSequence(painter_, shown_));
  const termios raw = RawModes(original);
  // Back from a suspension, the screen is drawn anew as after a resize.
  ArmTerminalSuspend(raw, Resize.WriteFd);
  // TCSANOW keeps the keys typed ahead before the program started.
  tcsetattr(input_, TCSANOW, &raw);
  ReadTerminalSize();
  open_ = true;
  return true;
}

void TerminalConsole::Close(const ScreenBuffer* lastCells, int cursorColumn, int cursorRow) {
  if (!open_) return;
  if (lastCells != nullptr) {
    CopyCells(*lastCells, cells_);
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    haveCells_ = true;
    if (TakeResize()) {
      ReadTerminalSize();
      shown_.Known = false;
      noticeShown_ = false;
    }
    Show(false);
  }
  SetTerminalLeavingBytes(LeavingSequence(painter_, shown_));
  RestoreTerminal();
  DisarmTerminalRestore();
  StopResizeSignal();
  open_ = false;
}

uint8_t TerminalConsole::VideoMode() {
  return painter_.Monochrome ? MonochromeTextMode : ColorTextMode;
}

uint8_t TerminalConsole::StartAttr() {
  return 7;  // light grey on black: drawn in the terminal's own colours
}

void TerminalConsole::Present(const ScreenBuffer& cells, int cursorColumn, int cursorRow) {
  CopyCells(cells, cells_);
  cursorColumn_ = cursorColumn;
  cursorRow_ = cursorRow;
  haveCells_ = true;
  Await(0);  // a resize signalled meanwhile
  Show(true);
}

bool TerminalConsole::KeyWaiting() {
  // A program may ask after every block of work (the installer does while it
  // extracts): the terminal is looked at once a millisecond at most, soon
  // enough for any key and no system call for most questions.
  const int64_t now = NowMs();
  if (now != lastLookMs_) {
    lastLookMs_ = now;
    Await(0);
  }
  SettleKeys();
  return !keys_.empty();
}

KeyStroke TerminalConsole::ReadKeyStroke() {
  for (;;) {
    SettleKeys();
    if (!keys_.empty()) {
      const KeyStroke key = keys_.front();
      keys_.pop_front();
      return key;
    }
    const std::optional<int64_t> deadline = KeyBytesDeadline(decoder_);
    Await(deadline ? static_cast<int>(std::max<int64_t>(0, *deadline - NowMs())) : -1);
  }
}

void TerminalConsole::Tone(unsigned hertz) {
  // The bell rings once when a tone starts; its length is the terminal's.
  if (hertz != 0 && !sounding_) Write(painter_.Caps.Bell);
  sounding_ = hertz != 0;
}

void TerminalConsole::Delay(unsigned milliseconds) {
  const int64_t end = NowMs() + milliseconds;
  for (int64_t now = NowMs(); now < end; now = NowMs()) Await(static_cast<int>(end - now));
}

uint64_t TerminalConsole::ClockMs() {
  return static_cast<uint64_t>(NowMs());
}

bool TerminalConsole::TooSmall() const {
  return columns_ < LeastTerminalColumns || rows_ < LeastTerminalRows;
}

void TerminalConsole::Show(bool waitForRoom) {
  if (!haveCells_) return;
  while (TooSmall()) {
    if (!noticeShown_) {
      std::string out;
      PaintTooSmallNotice(painter_, shown_, columns_, rows_, out);
      Write(out);
      SetTerminalLeavingBytes(LeavingSequence(painter_, shown_));
      noticeShown_ = true;
    }
    // Ctrl-C still ends a program that is waiting for room, when it may.
    if (!waitForRoom || BreakQueued()) return;
    Await(-1);
  }
  Paint();
}

void TerminalConsole::Paint() {
  std::string out;
  PaintScreen(painter_, shown_, cells_, cursorColumn_, cursorRow_, columns_, rows_, out);
  noticeShown_ = false;
  if (out.empty()) return;
  Write(out);
  SetTerminalLeavingBytes(LeavingSequence(painter_, shown_));
}

void TerminalConsole::Write(const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(output_, p, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal is gone; the keyboard will tell
    p += written;
    left -= static_cast<size_t>(written);
  }
}

void TerminalConsole::ReadTerminalSize() {
  winsize size = {};
  if (ioctl(output_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  }
}

void TerminalConsole::Await(int timeoutMs) {
  pollfd fds[2] = {{input_, POLLIN, 0}, {Resize.ReadFd, POLLIN, 0}};
  const int ready = poll(fds, 2, timeoutMs);
  if (ready <= 0) return;  // timeout, or a signal: the caller looks again
  if ((fds[1].revents & POLLIN) != 0 && TakeResize()) {
    ReadTerminalSize();
    // Terminals rearrange their contents on a resize, and the shell wrote on
    // it during a suspension: draw everything anew.
    shown_.Known = false;
    noticeShown_ = false;
    Show(false);
  }
  if (fds[0].revents != 0) ReadKeys();
}

void TerminalConsole::ReadKeys() {
  char bytes[256];
  const ssize_t got = read(input_, bytes, sizeof bytes);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) EndProgram(HangUpExitCode);  // end of input or error: the terminal is gone
  std::vector<KeyStroke> decoded;
  DecodeKeyBytes(decoder_, std::string_view(bytes, static_cast<size_t>(got)), NowMs(), decoded);
  keys_.insert(keys_.end(), decoded.begin(), decoded.end());
}

void TerminalConsole::SettleKeys() {
  std::vector<KeyStroke> decoded;
  ExpireKeyBytes(decoder_, NowMs(), decoded);
  keys_.insert(keys_.end(), decoded.begin(), decoded.end());
}

bool TerminalConsole::BreakQueued() const {
  return breakCheck_ &&
         std::any_of(keys_.begin(), keys_.end(), [](KeyStroke k) { return k.Char == CtrlC; });
}

}  // namespace platform
