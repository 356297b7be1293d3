// Whether a DOS path names a file that is open already: the same host file
// (device and inode), whichever name, case or link leads to it.
#include <sys/stat.h>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform {

bool IsOpenFile(const DosFile& file, std::string_view path) {
  if (file.Handle < 0) return false;
  struct stat open {};
  if (fstat(file.Handle, &open) != 0) return false;
  dosinternal::ResolvedPath resolved;
  if (dosinternal::ResolveDosPath(path, resolved) != DosOk || !resolved.Exists) return false;
  return resolved.Stat.st_dev == open.st_dev && resolved.Stat.st_ino == open.st_ino;
}

}  // namespace platform
