// blanklist and poplist: one source, built with the list file's name.
#include <string>
#include <vector>

#include "namelist/name_list.h"
#include "platform/dos.h"
#include "platform/process.h"

#ifndef NAMELIST_LIST_FILE_NAME
#error "NAMELIST_LIST_FILE_NAME names the build's list file"
#endif

int main(int argc, char** argv) {
  platform::SetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  platform::InitDos(platform::DosConfigFromEnvironment());
  namelist::SetListFileName(NAMELIST_LIST_FILE_NAME);
  platform::RunProgram(namelist::RunNameListTool);
  return 0;  // whatever happened: the tool reports nothing
}
