#include "platform/process.h"

namespace platform {

void EndProgram(int exitCode) {
  throw ProgramEnd{exitCode};
}

int RunProgram(void (*body)()) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end.ExitCode;
  }
  return 0;
}

}  // namespace platform
