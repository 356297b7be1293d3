// The tool's two files in the program's own directory, and how sure the
// tool can be that a file is there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace namelist {

// The DOS path of a file in the program's own directory; none when there is
// no program directory or the path would pass DOS's 79 characters (a cut path
// would name another file).
std::optional<std::string> FileInProgramDir(std::string_view name);

enum class Presence {
  Present,  // DOS reports a file (not a directory or volume label)
  Absent,   // DOS reports that no such file exists
  Unknown,  // the attributes could not be read, or name a directory
};
Presence PresenceOf(std::string_view path);

}  // namespace namelist
