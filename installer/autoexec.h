// The AUTOEXEC.BAT step: offers to add the utility's start lines to
// C:\AUTOEXEC.BAT and writes them in one of three ways: a new four-line file,
// an automatic placement (before the last menu program's line, or appended at
// the end) or a placement the user picks line by line.
//
// The user's file is never lost or left half written: the new content is
// built in memory from the whole old file and then takes its place in one
// step of the host (see platform::SaveFile), so that C:\AUTOEXEC.BAT holds
// exactly its old content or exactly its new one at every instant, also when
// the installer is ended or killed on the way. It keeps its host name,
// permission bits and a symbolic link; every byte of the old text stays.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace installer {

// Asks whether to add the start lines and where, then writes them. ESC in
// either question sets Aborted; a failing file operation shows "Unable to
// modify AUTOEXEC.BAT!" and leaves the file as it was. Never sets Failed.
void AskAutoexec(platform::Console& console);

// Writes the prompt and waits for Y, N or ESC (a to z upper-cased), beeping
// at every other key byte; echoes the answer (ESC as character 27) and ends
// the line. ESC sets Aborted.
char AskYesNo(platform::Console& console, std::string_view prompt);

// True when DOS reports attributes for the path (cut to 79 characters) and
// they mark neither a directory nor a volume label.
bool FileExists(std::string_view path);

// The three lines added to an existing AUTOEXEC.BAT, naming DestDir without
// its trailing '\' unless DestDir is a drive's root such as D:\.
std::array<std::string, 3> StartLines();

}  // namespace installer
