#include "testsupport/pty_terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // A test decides the terminal, not the developer's shell.
  variables["TERM"] = "xterm-256color";
  variables.erase("NO_COLOR");
  variables.erase("COLUMNS");
  variables.erase("LINES");
  for (const std::string& change : changes) {
    const size_t equals = change.find('=');
    if (equals == std::string::npos) {
      variables.erase(change);
    } else {
      variables[change.substr(0, equals)] = change.substr(equals + 1);
    }
  }
  std::vector<std::string> result;
  result.reserve(variables.size());
  for (const auto& [name, value] : variables) {
    std::string& entry = result.emplace_back(name);
    entry += '=';
    entry += value;
  }
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PtyTerminal::PtyTerminal(int columns, int rows) : screen_(columns, rows) {}

PtyTerminal::~PtyTerminal() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

bool PtyTerminal::Start(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment) {
  if (pid_ > 0 || argv.empty()) return false;
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
  char slaveName[128];
  if (ptsname_r(master_, slaveName, sizeof slaveName) != 0) return false;
  slave_ = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return false;
  winsize size = {};
  size.ws_col = static_cast<unsigned short>(screen_.Columns());
  size.ws_row = static_cast<unsigned short>(screen_.Rows());
  ioctl(slave_, TIOCSWINSZ, &size);

  // Everything the child needs is made before fork: after it, only calls
  // that are safe in a forked child.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = ChildEnvironment(environment);
  std::vector<char*> argp = Pointers(arguments);
  std::vector<char*> envp = Pointers(variables);

  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    dup2(slave_, STDERR_FILENO);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argp[0], argp.data(), envp.data());
    static const char failed[] = "PtyTerminal: the program cannot be started\r\n";
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, failed, sizeof failed - 1);
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtyTerminal::SendKeys(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EAGAIN) {
      Pump(10);  // the program is busy: keep showing its output meanwhile
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void PtyTerminal::Resize(int columns, int rows) {
  Pump(0);
  screen_.Resize(columns, rows);
  winsize size = {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtyTerminal::SignalForeground(int signal) {
  const pid_t group = master_ >= 0 ? tcgetpgrp(master_) : -1;
  if (group > 0) kill(-group, signal);
}

void PtyTerminal::SendSignal(int signal) {
  if (pid_ > 0 && !status_) kill(pid_, signal);
}

bool PtyTerminal::WaitFor(const std::function<bool(const VtScreen&)>& condition,
                          std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    while (Pump(0)) {
    }
    if (condition(screen_)) return true;
    const int left = RemainingMs(deadline);
    if (left == 0) return false;
    Pump(left < 50 ? left : 50);
  }
}

bool PtyTerminal::WaitForText(std::string_view utf8, std::chrono::milliseconds timeout) {
  return WaitFor([utf8](const VtScreen& screen) { return screen.Contains(utf8); }, timeout);
}

std::optional<ExitStatus> PtyTerminal::WaitForExit(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!status_) {
    Reap(false);
    if (status_) break;
    const int left = RemainingMs(deadline);
    if (left == 0) return std::nullopt;
    Pump(left < 10 ? left : 10);
  }
  // The last bytes may still be on their way through the terminal.
  while (Pump(50)) {
  }
  return status_;
}

termios PtyTerminal::Modes() const {
  termios modes = {};
  tcgetattr(slave_, &modes);
  return modes;
}

std::string PtyTerminal::Dump() const {
  std::string dump;
  for (int row = 1; row <= screen_.Rows(); ++row) {
    const std::string number = std::to_string(row);
    dump += std::string(3 - std::min<size_t>(3, number.size()), ' ') + number + "|" +
            screen_.RowText(row) + "\n";
  }
  dump += "cursor at column " + std::to_string(screen_.CursorColumn()) + ", row " +
          std::to_string(screen_.CursorRow()) + "\n";
  return dump;
}

bool PtyTerminal::Pump(int timeoutMs) {
  if (master_ < 0) return false;
  pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return false;
  bool got = false;
  char bytes[4096];
  for (;;) {
    const ssize_t count = read(master_, bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    got = true;
    output_.append(bytes, static_cast<size_t>(count));
    screen_.Feed(std::string_view(bytes, static_cast<size_t>(count)));
  }
  const std::string replies = screen_.TakeReplies();
  if (!replies.empty()) SendKeys(replies);
  return got;
}

void PtyTerminal::Reap(bool wait) {
  int raw = 0;
  const pid_t reaped = waitpid(pid_, &raw, wait ? 0 : WNOHANG);
  if (reaped != pid_) return;
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.Exited = true;
    status.Code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.Signaled = true;
    status.Signal = WTERMSIG(raw);
  }
  status_ = status;
}

}  // namespace testsupport
