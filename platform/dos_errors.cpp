// The translation of host errors into DOS codes.
#include <cerrno>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform::dosinternal {

namespace {

struct ErrnoCode {
  int Err;
  DosCode Code;
};

constexpr ErrnoCode ErrnoCodes[] = {
    {0, DosCode::Ok},
    {ENOENT, DosCode::FileNotFound},
    {ENOTDIR, DosCode::PathNotFound},
    {ENAMETOOLONG, DosCode::PathNotFound},
    {ELOOP, DosCode::PathNotFound},
    {EMFILE, DosCode::TooManyOpenFiles},
    {ENFILE, DosCode::TooManyOpenFiles},
    {EBADF, DosCode::InvalidHandle},
    {EXDEV, DosCode::NotSameDevice},
    {ENOSPC, DosCode::DiskFull},
    {EDQUOT, DosCode::DiskFull},
    {EFBIG, DosCode::DiskFull},
    {EROFS, DosCode::WriteProtected},
    {ENXIO, DosCode::DriveNotReady},
    {ENODEV, DosCode::DriveNotReady},
    {ENOMEDIUM, DosCode::DriveNotReady},
    {ESPIPE, DosCode::SeekError},
    {EOVERFLOW, DosCode::SeekError},
    {EIO, DosCode::GeneralFailure},
};

}  // namespace

DosCode DosCodeOfErrno(int err) {
  for (const ErrnoCode& entry : ErrnoCodes) {
    if (entry.Err == err) return entry.Code;
  }
  // EACCES, EPERM, EISDIR, EEXIST, ENOTEMPTY, EBUSY, EINVAL and the rest:
  // DOS answers what it cannot do with "access denied".
  return DosCode::AccessDenied;
}

}  // namespace platform::dosinternal
