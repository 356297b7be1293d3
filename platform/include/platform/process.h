// The program's life: its command line, its own path and how it ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Thrown by EndProgram and caught only by RunProgram: ending the program
// unwinds the stack through main, so the terminal is always restored and a
// test can run a whole program in-process.
struct ProgramEnd {
  int ExitCode = 0;
};

[[noreturn]] void EndProgram(int exitCode);

// Runs body and returns the exit code it ended with (0 when it simply
// returned).
int RunProgram(const std::function<void()>& body);

// The command-line arguments as DOS hands them over: the words of the command
// tail, separated by runs of characters with codes up to 32. SetCommandLine
// takes the host's arguments after the program name (argv[1] onwards), joins
// them with blanks into the command tail and splits that again, so one host
// argument holding a blank becomes two words. ParamStr(0) is the running
// program's DOS path (ProgramPath); an index past ParamCount gives "".
void SetCommandLine(const std::vector<std::string>& hostArguments);
int ParamCount();
std::string ParamStr(int index);

}  // namespace platform
