// The `install` program: the console on the terminal, the extraction engine
// in its start-up state, then the installer's run.

#include "driver.h"
#include "platform/program_main.h"
#include "zipengine/global_engine.h"

namespace {

void Install(platform::Console& console) {
  zipengine::InitEngine();
  installer::RunInstaller(console);
}

}  // namespace

int main(int argc, char** argv) {
  return platform::RunConsoleProgram(argc, argv, Install);
}
