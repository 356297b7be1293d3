#include "platform/terminal_restore.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include <unistd.h>

namespace platform {
namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGHUP,  SIGINT, SIGQUIT, SIGSEGV,
                                  SIGBUS,  SIGABRT, SIGFPE, SIGILL};
constexpr size_t HandledCount = std::size(HandledSignals);

// A crash from a stack overflow needs a stack of its own for the handler.
constexpr size_t HandlerStackSize = size_t{64} * 1024;

struct RestoreState {
  int ModesFd = -1;
  int OutputFd = -1;
  termios Original = {};
  std::atomic<bool> Armed{false};
  // Two buffers, so that a signal arriving while one is being filled finds
  // the other complete.
  char Leaving[2][TerminalLeavingBytesLimit] = {};
  size_t LeavingLength[2] = {};
  std::atomic<int> LeavingIndex{0};
  struct sigaction Previous[HandledCount] = {};
  bool Installed[HandledCount] = {};
  // Suspending.
  termios Running = {};
  int ResumeFd = -1;
  struct sigaction PreviousStop = {};
  bool StopInstalled = false;
  alignas(16) char HandlerStack[HandlerStackSize] = {};
};

RestoreState Restore;

void WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal is gone: nothing more to do
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

void OnFatalSignal(int signal) {
  const int savedErrno = errno;
  RestoreTerminal();
  for (size_t i = 0; i < HandledCount; ++i) {
    if (HandledSignals[i] == signal) sigaction(signal, &Restore.Previous[i], nullptr);
  }
  // Blocked while this handler runs, the signal is delivered again with its
  // former disposition as soon as the handler returns.
  raise(signal);
  errno = savedErrno;
}

void OnStopSignal(int signal);

void InstallStopHandler(struct sigaction* previous) {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, previous);
}

// Gives the terminal back, stops the process as SIGTSTP does by default and,
// once it continues, takes the terminal again and asks for a full redraw.
void OnStopSignal(int signal) {
  const int savedErrno = errno;
  const bool armed = Restore.Armed.load();
  if (armed) {
    const int index = Restore.LeavingIndex.load();
    WriteAll(Restore.OutputFd, Restore.Leaving[index], Restore.LeavingLength[index]);
    tcsetattr(Restore.ModesFd, TCSANOW, &Restore.Original);
  }
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  // Blocked while this handler runs: raised now, it stops the process as
  // soon as it is let through.
  raise(signal);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  // Continued.
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  InstallStopHandler(nullptr);
  if (armed && Restore.Armed.load()) {
    tcsetattr(Restore.ModesFd, TCSANOW, &Restore.Running);
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(Restore.ResumeFd, &byte, 1);
  }
  errno = savedErrno;
}

void UseHandlerStack() {
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t own = {};
  own.ss_sp = Restore.HandlerStack;
  own.ss_size = sizeof Restore.HandlerStack;
  sigaltstack(&own, nullptr);
}

}  // namespace

void ArmTerminalRestore(int modesFd, int outputFd, const termios& original) {
  Restore.ModesFd = modesFd;
  Restore.OutputFd = outputFd;
  Restore.Original = original;
  Restore.LeavingLength[0] = Restore.LeavingLength[1] = 0;
  Restore.Armed = true;
  UseHandlerStack();
  for (size_t i = 0; i < HandledCount; ++i) {
    struct sigaction previous = {};
    if (sigaction(HandledSignals[i], nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    Restore.Installed[i] = sigaction(HandledSignals[i], &action, &Restore.Previous[i]) == 0;
  }
}

void SetTerminalLeavingBytes(std::string_view bytes) {
  const int next = 1 - Restore.LeavingIndex.load();
  const size_t length =
      bytes.size() < TerminalLeavingBytesLimit ? bytes.size() : TerminalLeavingBytesLimit;
  std::memcpy(Restore.Leaving[next], bytes.data(), length);
  Restore.LeavingLength[next] = length;
  Restore.LeavingIndex.store(next);
}

void RestoreTerminal() {
  if (!Restore.Armed.exchange(false)) return;
  const int index = Restore.LeavingIndex.load();
  WriteAll(Restore.OutputFd, Restore.Leaving[index], Restore.LeavingLength[index]);
  // TCSANOW: waiting for the output to drain could block for ever on a
  // terminal nobody reads any more.
  tcsetattr(Restore.ModesFd, TCSANOW, &Restore.Original);
  tcflush(Restore.ModesFd, TCIFLUSH);
}

void ArmTerminalSuspend(const termios& running, int resumeFd) {
  Restore.Running = running;
  Restore.ResumeFd = resumeFd;
  struct sigaction previous = {};
  if (sigaction(SIGTSTP, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  InstallStopHandler(&Restore.PreviousStop);
  Restore.StopInstalled = true;
}

void DisarmTerminalRestore() {
  for (size_t i = 0; i < HandledCount; ++i) {
    if (Restore.Installed[i]) sigaction(HandledSignals[i], &Restore.Previous[i], nullptr);
    Restore.Installed[i] = false;
  }
  if (Restore.StopInstalled) sigaction(SIGTSTP, &Restore.PreviousStop, nullptr);
  Restore.StopInstalled = false;
}

}  // namespace platform
