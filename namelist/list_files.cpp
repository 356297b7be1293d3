// Where the tool's files live: ProgramDir, the list file's name of this
// build, and the test whether a file exists.
#include "namelist/list_files.h"

#include "namelist/name_list.h"
#include "platform/dos.h"

namespace namelist {
namespace {

struct ListFileState {
  std::string ListFileName = "blank.dat";
};
ListFileState State;

}  // namespace

void SetListFileName(std::string_view name) {
  State.ListFileName = std::string(name);
}

std::string ListFileName() {
  return State.ListFileName;
}

std::string ProgramDir() {
  std::string path = platform::ProgramPath();
  size_t lastBackslash = path.rfind('\\');
  return lastBackslash == std::string::npos ? std::string() : path.substr(0, lastBackslash + 1);
}

std::optional<std::string> FileInProgramDir(std::string_view name) {
  std::string dir = ProgramDir();
  if (dir.empty() || dir.size() + name.size() > platform::DosPathLimit) return std::nullopt;
  return dir + std::string(name);
}

Presence PresenceOf(std::string_view path) {
  uint8_t attributes = platform::GetFileAttributes(path.substr(0, platform::DosPathLimit));
  uint16_t code = platform::IoResult();
  if (code == platform::DosFileNotFound) return Presence::Absent;
  if (code != platform::DosOk) return Presence::Unknown;
  if ((attributes & (platform::AttrDirectory | platform::AttrVolumeLabel)) != 0) {
    return Presence::Unknown;
  }
  return Presence::Present;
}

bool FileExists(std::string_view path) {
  return PresenceOf(path) == Presence::Present;
}

}  // namespace namelist
