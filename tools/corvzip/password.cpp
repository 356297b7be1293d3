#include "tools/corvzip/password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace corvzip {

std::optional<std::string> PromptPassword(const std::string& prompt) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  struct termios saved {};
  const bool isTerminal = tcgetattr(tty, &saved) == 0;
  if (!isTerminal) {
    close(tty);
    return std::nullopt;
  }
  struct termios quiet = saved;
  quiet.c_lflag &= tcflag_t(~(ECHO | ECHONL));
  quiet.c_lflag |= ICANON;
  tcsetattr(tty, TCSAFLUSH, &quiet);
  ssize_t ignored = write(tty, prompt.data(), prompt.size());
  std::string password;
  bool ended = false;
  for (;;) {
    char c = 0;
    const ssize_t n = read(tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = password.empty();
      break;
    }
    if (c == '\n' || c == '\r') break;
    password += c;
  }
  tcsetattr(tty, TCSAFLUSH, &saved);
  ignored = write(tty, "\n", 1);
  (void)ignored;
  close(tty);
  if (ended) return std::nullopt;
  return password;
}

}  // namespace corvzip
