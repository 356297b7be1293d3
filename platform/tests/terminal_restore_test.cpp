/*
 * Checks that a terminal gets back its modes and receives the leaving bytes, using a
 * pseudo-terminal pair opened in this process: the restore works on the slave side and the test
 * reads the master side. The order is to arm with the modes to bring back, set the bytes, restore
 * and disarm. Signal handlers belong to the whole process, so each test disarms before the next
 * one runs.
 */
#include "platform/terminal_restore.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

// A pseudo-terminal pair opened in this process.
struct PtyPair {
  int Master = -1;
  int Slave = -1;
  PtyPair() {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(Master);
    unlockpt(Master);
    Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
  }
  ~PtyPair() {
    close(Slave);
    close(Master);
  }
  std::string ReadMaster() {
    std::string got;
    pollfd fd = {Master, POLLIN, 0};
    // Collects output until 200 ms pass without any, so it also returns when nothing was sent.
    while (poll(&fd, 1, 200) > 0) {
      char bytes[256];
      const ssize_t n = read(Master, bytes, sizeof bytes);
      if (n <= 0) break;
      got.append(bytes, static_cast<size_t>(n));
    }
    return got;
  }
};

void* HandlerOf(int signal) {
  struct sigaction current = {};
  // A null new action only reads the current one.
  sigaction(signal, nullptr, &current);
  return reinterpret_cast<void*>(current.sa_handler);
}

TEST(TerminalRestoreTest, RestoresOnceAndPutsTheSignalsBack) {
  PtyPair pty;
  ASSERT_GE(pty.Slave, 0);
  termios cooked = {};
  ASSERT_EQ(tcgetattr(pty.Slave, &cooked), 0);
  void* termBefore = HandlerOf(SIGTERM);

  ArmTerminalRestore(pty.Slave, pty.Slave, cooked);
  EXPECT_NE(HandlerOf(SIGTERM), termBefore);
  EXPECT_NE(HandlerOf(SIGSEGV), reinterpret_cast<void*>(SIG_DFL));
  termios raw = cooked;
  raw.c_lflag &= ~(ECHO | ICANON | ISIG);
  ASSERT_EQ(tcsetattr(pty.Slave, TCSANOW, &raw), 0);
  SetTerminalLeavingBytes("first");
  SetTerminalLeavingBytes("bye");  // the latest bytes count

  RestoreTerminal();
  // The second call must send nothing: a repeat would make the master read "byebye".
  RestoreTerminal();
  DisarmTerminalRestore();

  EXPECT_EQ(pty.ReadMaster(), "bye");
  termios now = {};
  ASSERT_EQ(tcgetattr(pty.Slave, &now), 0);
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), cooked.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_EQ(HandlerOf(SIGTERM), termBefore);
}

TEST(TerminalRestoreTest, CutsOverlongLeavingBytes) {
  PtyPair pty;
  termios cooked = {};
  ASSERT_EQ(tcgetattr(pty.Slave, &cooked), 0);
  // Without output processing the bytes reach the master as written.
  cooked.c_oflag &= ~OPOST;
  ASSERT_EQ(tcsetattr(pty.Slave, TCSANOW, &cooked), 0);
  ArmTerminalRestore(pty.Slave, pty.Slave, cooked);
  SetTerminalLeavingBytes(std::string(TerminalLeavingBytesLimit + 10, 'x'));
  RestoreTerminal();
  DisarmTerminalRestore();
  EXPECT_EQ(pty.ReadMaster(), std::string(TerminalLeavingBytesLimit, 'x'));
}

TEST(TerminalRestoreTest, LeavesIgnoredSignalsIgnored) {
  PtyPair pty;
  termios cooked = {};
  ASSERT_EQ(tcgetattr(pty.Slave, &cooked), 0);
  struct sigaction ignore = {};
  struct sigaction before = {};
  // nohup starts a program with SIGHUP ignored like this; arming must not undo it.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &before);
  ArmTerminalRestore(pty.Slave, pty.Slave, cooked);
  EXPECT_EQ(HandlerOf(SIGHUP), reinterpret_cast<void*>(SIG_IGN));
  RestoreTerminal();
  DisarmTerminalRestore();
  // Put back for the tests that follow in this process.
  sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace platform
