// Whether a file's status is that of a file that is open already: the same
// host file (device and inode), whichever name, case or link led to it.
#include <sys/stat.h>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform::dosinternal {

bool IsOpenFile(const struct stat& st, const DosFile& file) {
  return file.Handle >= 0 && uint64_t(st.st_dev) == file.HostDevice &&
         uint64_t(st.st_ino) == file.HostInode;
}

}  // namespace platform::dosinternal
