// Whether a DOS path names a file that is open already: the same host file
// (device and inode), whichever name, case or link leads to it.
#include <sys/stat.h>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform {

bool IsOpenFile(const DosFile& file, std::string_view path) {
  if (file.Handle < 0) return false;
  dosinternal::ResolvedPath resolved;
  if (dosinternal::ResolveDosPath(path, resolved) != DosOk || !resolved.Exists) return false;
  // An open descriptor's identity never changes: the one taken at its opening.
  return uint64_t(resolved.Stat.st_dev) == file.HostDevice &&
         uint64_t(resolved.Stat.st_ino) == file.HostInode;
}

}  // namespace platform
