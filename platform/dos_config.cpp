// The drive table as the environment gives it: DOSDRIVES ("A=/dir;C=/dir"),
// drive C: in the user's data directory unless DOSDRIVES maps it, the
// program's own path and the working directory.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform {
namespace {

using dosinternal::UpperAscii;

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// $XDG_DATA_HOME/corvane/c, or ~/.local/share/corvane/c when the variable is
// unset (or, as the XDG rules say, not an absolute path).
std::string DefaultDriveC() {
  std::string dataHome = EnvironmentValue("XDG_DATA_HOME");
  if (dataHome.empty() || dataHome.front() != '/') {
    std::string home = EnvironmentValue("HOME");
    if (home.empty()) {
      if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        home = entry->pw_dir;
      }
    }
    dataHome = home + "/.local/share";
  }
  return dataHome + "/corvane/c";
}

// Entries are "L=DIR", separated by ';'; malformed ones are skipped and the
// first entry for a letter counts.
void AddDrivesFrom(const std::string& table, DosConfig& config) {
  size_t start = 0;
  while (start <= table.size()) {
    size_t end = table.find(';', start);
    if (end == std::string::npos) end = table.size();
    std::string entry = table.substr(start, end - start);
    start = end + 1;
    if (entry.size() < 3 || entry[1] != '=') continue;
    char letter = UpperAscii(entry[0]);
    if (letter < 'A' || letter > 'Z') continue;
    bool known = false;
    for (const DriveMapping& mapping : config.Drives) known = known || mapping.Letter == letter;
    if (!known) config.Drives.push_back({letter, entry.substr(2), false});
  }
}

}  // namespace

DosConfig DosConfigFromEnvironment() {
  DosConfig config;
  AddDrivesFrom(EnvironmentValue("DOSDRIVES"), config);
  bool haveC = false;
  for (const DriveMapping& mapping : config.Drives) haveC = haveC || mapping.Letter == 'C';
  if (!haveC) config.Drives.push_back({'C', DefaultDriveC(), true});

  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) config.ProgramHostPath = self.string();
  std::filesystem::path working = std::filesystem::current_path(error);
  if (!error) config.WorkingHostDir = working.string();
  return config;
}

}  // namespace platform
