// Where a program meets the host: main() of each program is one call here.
#pragma once

namespace platform {

class Console;

// Runs a full-screen program on the terminal: sets the command line from
// argv, configures the DOS services from the environment, shows the console
// on the terminal, runs body with that console (see RunProgram) and gives
// the terminal back with the program's last screen left visible. Returns the
// exit code, or 1 with a message on standard error when there is no terminal
// to run on.
int RunConsoleProgram(int argc, char** argv, void (*body)(Console& console));

// Runs a DOS program that shows no screen (the name-list tools): command line,
// DOS services and body as above, the terminal left alone.
int RunCommandLineProgram(int argc, char** argv, void (*body)());

}  // namespace platform
