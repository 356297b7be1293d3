// Giving the terminal back: one idempotent routine that every way out of the
// program goes through, and the signal handlers that call it.
//
// The routine writes bytes prepared beforehand (see SetTerminalLeavingBytes)
// and puts back the terminal modes found at start-up; it only makes calls
// that are safe in a signal handler. A termination signal (SIGTERM, SIGHUP,
// SIGINT, SIGQUIT) or a crash signal (SIGSEGV, SIGBUS, SIGABRT, SIGFPE,
// SIGILL) first restores the terminal and is then raised again with the
// disposition it had before, so the parent sees the real cause. Signals
// ignored at start-up stay ignored.
//
// Suspending (SIGTSTP, a job stopped from the shell) gives the terminal back
// the same way and stops the process; when it continues (SIGCONT), the
// program's own modes are set again and a byte is written to the resume
// descriptor, so that the program draws its whole screen anew.
#pragma once

#include <cstddef>
#include <string_view>

#include <termios.h>

namespace platform {

// Remembers where the modes are put back (modesFd) and where the leaving
// bytes go (outputFd), and installs the signal handlers. Restoring is armed
// until RestoreTerminal has run.
void ArmTerminalRestore(int modesFd, int outputFd, const termios& original);

// The bytes RestoreTerminal writes before the modes are put back; longer
// ones are cut to the limit.
inline constexpr size_t TerminalLeavingBytesLimit = 256;
void SetTerminalLeavingBytes(std::string_view bytes);

// Restores the terminal once; later calls do nothing. Also discards keys
// typed but never read, so they do not reach the shell.
void RestoreTerminal();

// Arms suspending: running holds the modes the program works in, resumeFd
// takes one byte each time the process continues after a suspension.
void ArmTerminalSuspend(const termios& running, int resumeFd);

// Puts the signal dispositions back as they were before ArmTerminalRestore
// and ArmTerminalSuspend.
void DisarmTerminalRestore();

}  // namespace platform
