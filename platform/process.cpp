// The program's life: its command line as DOS hands it over and the one way
// it ends early (EndProgram unwinding to RunProgram).
#include "platform/process.h"

#include <string>
#include <vector>

#include "platform/dos_facade.h"

namespace platform {
namespace {

constexpr size_t ShortStringLimit = 255;

struct ProcessState {
  std::vector<std::string> Params;
};
ProcessState State;

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

}  // namespace

void EndProgram(int exitCode) {
  throw ProgramEnd{exitCode};
}

int RunProgram(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end.ExitCode;
  }
  return 0;
}

void SetCommandLine(const std::vector<std::string>& hostArguments) {
  std::string tail;
  for (const std::string& argument : hostArguments) {
    tail += ' ';
    tail += argument;
  }
  State.Params.clear();
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsBlank(tail[i])) ++i;
    size_t start = i;
    while (i < tail.size() && !IsBlank(tail[i])) ++i;
    if (i > start)
      State.Params.push_back(tail.substr(start, std::min(i - start, ShortStringLimit)));
  }
}

int ParamCount() {
  return static_cast<int>(State.Params.size());
}

std::string ParamStr(int index) {
  if (index == 0) return ProgramPath();
  if (index < 0 || index > ParamCount()) return {};
  return State.Params[static_cast<size_t>(index - 1)];
}

}  // namespace platform
