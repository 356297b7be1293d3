#include "platform/program_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/dos_facade.h"
#include "platform/process.h"
#include "platform/terminal_console.h"

namespace platform {
namespace {

void StartProcess(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  SetCommandLine(arguments);
  InitDos(DosConfigFromEnvironment());
}

// The console model's screen as the program left it.
void TakeLastScreen(const Console& console, ScreenBuffer& cells, int& cursorColumn,
                    int& cursorRow) {
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      cells[row - 1][column - 1] = console.CellAt(column, row);
    }
  }
  const ScreenRect window = console.CurrentWindow();
  cursorColumn = window.Left + console.CursorColumn() - 1;
  cursorRow = window.Top + console.CursorRow() - 1;
}

}  // namespace

int RunConsoleProgram(int argc, char** argv, void (*body)(Console& console)) {
  StartProcess(argc, argv);
  TerminalConsole terminal;
  std::string problem;
  if (!terminal.Open(problem)) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "program", problem.c_str());
    return 1;
  }
  // The process's one console, on the terminal for the program's run and
  // handed down to everything that draws or reads keys.
  Console console;
  console.Attach(&terminal);
  const int exitCode = RunProgram([&console, body] { body(console); });
  // The model shows its screen only before waits; the closing screen may
  // not have been shown yet.
  ScreenBuffer lastCells;
  int cursorColumn = 1;
  int cursorRow = 1;
  TakeLastScreen(console, lastCells, cursorColumn, cursorRow);
  console.Attach(nullptr);
  terminal.Close(&lastCells, cursorColumn, cursorRow);
  return exitCode;
}

int RunCommandLineProgram(int argc, char** argv, void (*body)()) {
  StartProcess(argc, argv);
  return RunProgram(body);
}

}  // namespace platform
