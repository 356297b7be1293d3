// pty_screen_check: runs a full-screen program in an 80x25 pseudo-terminal
// and walks it through steps given on the command line, for scripts that
// check installed programs (the package test):
//
//   pty_screen_check [--env NAME=VALUE | --env NAME]... STEP... -- PROGRAM [ARG...]
//
// Steps, in order:
//   --expect TEXT   wait until the screen shows TEXT (UTF-8)
//   --keys BYTES    type BYTES as the terminal would send them
//   --exit CODE     wait for the program to end by itself with CODE
//
// Exit code 0 when every step held, 1 with the screen on standard error when
// one did not, 2 for a wrong command line.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "testsupport/pty_terminal.h"

namespace {

enum class StepKind { Expect, Keys, Exit };

struct Step {
  StepKind Kind;
  std::string Value;
};

constexpr auto StepTimeout = std::chrono::seconds(15);

int Usage(const std::string& problem) {
  std::cerr << "pty_screen_check: " << problem << "\n"
            << "usage: pty_screen_check [--env NAME[=VALUE]]... [--expect TEXT | --keys BYTES |"
               " --exit CODE]... -- PROGRAM [ARG...]\n";
  return 2;
}

bool ParseCode(const std::string& text, int& code) {
  if (text.empty() || text.size() > 3) return false;
  code = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    code = code * 10 + (c - '0');
  }
  return code <= 255;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> environment;
  std::vector<Step> steps;
  std::vector<std::string> program;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      program.assign(argv + i + 1, argv + argc);
      break;
    }
    if (i + 1 >= argc) return Usage(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--env") {
      environment.push_back(value);
    } else if (arg == "--expect") {
      steps.push_back({StepKind::Expect, value});
    } else if (arg == "--keys") {
      steps.push_back({StepKind::Keys, value});
    } else if (arg == "--exit") {
      int code = 0;
      if (!ParseCode(value, code)) return Usage("--exit needs a code from 0 to 255");
      steps.push_back({StepKind::Exit, value});
    } else {
      return Usage("unknown option '" + arg + "'");
    }
  }
  if (program.empty()) return Usage("no program given");

  testsupport::PtyTerminal term(80, 25);
  if (!term.Start(program, environment)) {
    std::cerr << "pty_screen_check: cannot start " << program[0] << "\n";
    return 1;
  }
  for (const Step& step : steps) {
    switch (step.Kind) {
      case StepKind::Expect:
        if (!term.WaitForText(step.Value, StepTimeout)) {
          std::cerr << "pty_screen_check: the screen never showed \"" << step.Value << "\":\n"
                    << term.Dump();
          return 1;
        }
        break;
      case StepKind::Keys:
        term.SendKeys(step.Value);
        break;
      case StepKind::Exit: {
        int code = 0;
        ParseCode(step.Value, code);
        const auto end = term.WaitForExit(StepTimeout);
        if (!end || !end->Exited || end->Code != code) {
          std::cerr << "pty_screen_check: " << program[0] << " did not end with exit code " << code
                    << " ("
                    << (!end          ? std::string("still running")
                        : end->Exited ? "exit code " + std::to_string(end->Code)
                                      : "signal " + std::to_string(end->Signal))
                    << "):\n"
                    << term.Dump();
          return 1;
        }
        break;
      }
    }
  }
  return 0;
}
