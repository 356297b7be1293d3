// The installer's spine: start-up, the title screen, the step sequence and
// the closing screen.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace installer {

// The whole run, from start-up to the closing screen. Ends the program
// through FinishInstallation; never returns.
[[noreturn]] void RunInstaller(platform::Console& console);

// Start-up: display kind, run flags, Ctrl-Break off, default settings, the
// title screen and the work area as the current window.
void InitInstaller(platform::Console& console);

// The full-screen title frame with its two separators and three text lines.
void ShowTitleScreen(platform::Console& console);

// True while neither Aborted nor Failed is set; guards every step.
bool CanProceed();

// Unless a run flag is set: clears the current window and writes the text as
// one line followed by an empty line.
void ShowStatus(platform::Console& console, std::string_view text);

// The directory part of a full path, without its trailing '\' unless that
// '\' belongs to a drive's root: A:\INSTALL.EXE gives A:\, C:\TMP\INSTALL.EXE
// gives C:\TMP.
std::string DirectoryOf(std::string_view path);

// How the run ended, as the program's exit status tells a script: 1 and 2 are
// taken by a start that fails (no terminal, a bad argument), so the two
// failures have codes of their own.
enum class ExitStatus : int {
  Installed = 0,  // the files are installed and any change to AUTOEXEC.BAT made
  Failed = 3,     // after an error box that the run did not get past
  Abandoned = 4,  // the user pressed ESC
};

// The exit status the run flags give.
ExitStatus ExitStatusOfRun();

// Shows the closing box the run flags select and ends the program with
// their exit status (by unwinding to main). Never returns.
[[noreturn]] void FinishInstallation(platform::Console& console);

}  // namespace installer
