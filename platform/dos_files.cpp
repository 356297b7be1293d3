// Byte files: DOS handles over host descriptors, read and written a byte at a
// time as records, with DOS's result codes. A file opened for reading only is
// read ahead, as DOS's buffers did, so that small reads and moves cost no
// host call each.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform {

using dosinternal::FileSpares;
using dosinternal::Ok;
using dosinternal::TakeFault;

namespace {

// Each held-write buffer; large enough that the host's cost per write call
// vanishes beside the copying.
constexpr uint32_t WriteBehindSize = 256 * 1024;

}  // namespace

namespace dosinternal {

std::vector<char> SpareBuffer::Take(size_t size) {
  std::vector<char> taken;
  if (Bytes.size() == size) taken.swap(Bytes);
  taken.resize(size);
  return taken;
}

void SpareBuffer::GiveBack(std::vector<char>& used) {
  if (!used.empty() && Bytes.empty()) Bytes = std::move(used);
  used = {};
}

}  // namespace dosinternal

namespace dosinternal {
namespace {

// The descriptor must stay a regular file: a directory, pipe or device
// behind a DOS name is refused as DOS refuses to open a directory. The
// file's identity is kept in file.
DosCode KeepRegular(int handle, bool openedWithoutBlocking, DosFile& file) {
  struct stat st {};
  if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(handle);
    return DosCode::AccessDenied;
  }
  file.HostDevice = uint64_t(st.st_dev);
  file.HostInode = uint64_t(st.st_ino);
  // Opened without blocking so that a FIFO cannot hang the open; files
  // themselves never block.
  if (openedWithoutBlocking) {
    int flags = fcntl(handle, F_GETFL);
    if (flags >= 0) fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
  }
  return Ok;
}

}  // namespace

DosCode OpenExisting(DosState& state, std::string_view dosPath, OpenMode mode,
                     bool readOnlyFallback, DosFile& file) {
  if (const DosCode room = RoomForHandle(state.Open); room != Ok) return room;
  ResolvedPath resolved;
  if (const DosCode code = ResolveDosPath(state, dosPath, resolved); code != Ok) return code;
  if (!resolved.Exists) return DosCode::FileNotFound;
  if (!S_ISREG(resolved.Stat.st_mode)) return DosCode::AccessDenied;
  const HostEntry& named = resolved.Named();
  if (mode != OpenMode::Read && HasReadOnlyAttribute(named, resolved.Stat)) {
    return DosCode::AccessDenied;
  }
  // No link is followed: what was looked at is a file, not a link, and one
  // put there since is another process's doing.
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  int access = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  bool writeProtected = false;
  int handle = openat(named.Dir.Get(), named.Name.c_str(), access | common);
  if (handle < 0 && errno == EROFS && mode == OpenMode::ReadWrite && readOnlyFallback) {
    handle = openat(named.Dir.Get(), named.Name.c_str(), O_RDONLY | common);
    writeProtected = true;
  }
  if (handle < 0) return DosCodeOfErrno(errno);
  if (DosCode code = KeepRegular(handle, true, file); code != Ok) return code;
  file.Handle = handle;
  RegisterHandle(state.Open, file);
  file.CanRead = mode != OpenMode::Write;
  file.CanWrite = mode != OpenMode::Read && !writeProtected;
  file.WriteProtected = writeProtected;
  file.StampPending = false;
  return Ok;
}

DosCode CreateHostFile(DosState& state, std::string_view dosPath, bool readable, DosFile& file,
                       const DosFile* spared) {
  // A new name is made only where nothing is: should something be there
  // after all (made meanwhile, or a name the directory cache cannot show),
  // the path is resolved again, asking the host, and what is there is checked
  // as any existing file is.
  if (const DosCode room = RoomForHandle(state.Open); room != Ok) return room;
  ResolvedPath resolved;
  int handle = -1;
  int flags = 0;
  for (const LastName lastName : {LastName::NewIfNotCached, LastName::Looked}) {
    if (const DosCode code = ResolveDosPath(state, dosPath, resolved, lastName); code != Ok)
      return code;
    flags = (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    const HostEntry& named = resolved.Named();
    if (resolved.Exists) {
      if (spared != nullptr && IsOpenFile(resolved.Stat, *spared)) return DosCode::AccessDenied;
      if (!S_ISREG(resolved.Stat.st_mode)) return DosCode::AccessDenied;
      if (HasReadOnlyAttribute(named, resolved.Stat)) return DosCode::AccessDenied;
      // Cut only once the file opened is known not to be the spared one.
      flags |= O_NONBLOCK;
    } else {
      // Nothing may link the new name elsewhere, nor stand there, meanwhile.
      flags |= O_EXCL;
    }
    handle = openat(named.Dir.Get(), named.Name.c_str(), flags, 0666);
    if (handle >= 0 || errno != EEXIST || resolved.Exists) break;
  }
  if (handle < 0) return DosCodeOfErrno(errno);
  if (!resolved.Exists) NoteNameMade(state.Cache, resolved.Host);
  if (DosCode code = KeepRegular(handle, (flags & O_NONBLOCK) != 0, file); code != Ok) return code;
  if (resolved.Exists) {
    // The file may have been replaced after it was looked at: the one
    // opened is checked again before anything of it is lost.
    if (spared != nullptr && spared->Handle >= 0 && file.HostDevice == spared->HostDevice &&
        file.HostInode == spared->HostInode) {
      close(handle);
      file.HostDevice = 0;
      file.HostInode = 0;
      return DosCode::AccessDenied;
    }
    if (ftruncate(handle, 0) != 0) {
      const DosCode code = DosCodeOfErrno(errno);
      close(handle);
      return code;
    }
  }
  file.Handle = handle;
  RegisterHandle(state.Open, file);
  file.CanRead = readable;
  file.CanWrite = true;
  file.WriteProtected = false;
  file.StampPending = false;
  return Ok;
}

DosCode FlushHeldWrites(DosFile& file) {
  DosWriteBehind& behind = file.WriteBehind;
  if (behind.Held == 0) return Ok;
  size_t done = 0;
  DosCode code = WriteAll(file.Handle, behind.Bytes.data(), behind.Held, done);
  behind.Held = 0;
  // After a failure the file is written through, so that every later write
  // learns of the trouble itself, as it would without holding.
  if (code != Ok) behind.On = false;
  return code;
}

DosCode ReleaseFile(DosState& state, DosFile& file, bool dropStamp) {
  FileSpares& spares = state.Spares;
  const bool own = HoldsHandle(state.Open, file);
  if (!own) dropStamp = true;  // nothing of a stale copy goes to the host
  DosCode code = dropStamp ? Ok : FlushHeldWrites(file);
  spares.WriteBehind.GiveBack(file.WriteBehind.Bytes);
  file.WriteBehind = DosWriteBehind{};
  if (file.StampPending && !dropStamp) {
    int64_t seconds = HostTimeOfDosStamp(file.StampDate, file.StampTime);
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    if (futimens(file.Handle, times) != 0 && code == Ok) code = DosCodeOfErrno(errno);
  }
  for (const DosFilePart& part : file.Parts) {
    if (part.Handle == file.Handle || !own) continue;
    ReleaseHandle(state.Open, part.Handle);
    close(part.Handle);
  }
  file.Parts.clear();
  if (own) {
    ReleaseHandle(state.Open, file.Handle);
    if (close(file.Handle) != 0 && code == Ok && errno != EINTR) code = DosCodeOfErrno(errno);
  } else {
    code = DosCode::InvalidHandle;
  }
  file.Handle = -1;
  file.Opening = 0;
  file.CanRead = false;
  file.CanWrite = false;
  file.WriteProtected = false;
  file.StampPending = false;
  file.HostDevice = 0;
  file.HostInode = 0;
  spares.Windows.GiveBack(file.ReadAhead.Bytes);
  file.ReadAhead = DosReadAhead{};
  return code;
}

DosCode WriteAll(int handle, const char* bytes, size_t count, size_t& written) {
  written = 0;
  while (written < count) {
    ssize_t n = write(handle, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n == 0 ? DosCode::DiskFull : DosCodeOfErrno(errno);
    }
  }
  return Ok;
}

}  // namespace dosinternal

namespace {

bool IsOpen(const DosFile& file) {
  return file.Handle >= 0;
}

// Each of the two read-ahead windows.
constexpr uint32_t ReadWindowSize = 64 * 1024;

bool ReadsAhead(const DosFile& file) {
  return !file.ReadAhead.Bytes.empty();
}

// Only a file nothing can write through is read ahead: its windows cannot go
// stale by its own writes.
void StartReadAhead(FileSpares& spares, DosFile& file) {
  if (file.CanWrite) return;
  file.ReadAhead = DosReadAhead{};
  // The windows' old bytes do not matter: both start empty.
  file.ReadAhead.Bytes = spares.Windows.Take(2 * size_t{ReadWindowSize});
}

// The window that holds the byte at position, or -1.
int WindowHolding(const DosReadAhead& ahead, int64_t position) {
  for (int w = 0; w < 2; ++w) {
    if (position >= ahead.Start[w] && position - ahead.Start[w] < ahead.Length[w]) return w;
  }
  return -1;
}

// The window to refill for position: the one that ends there, so that a
// reader going straight on keeps the other, else the one used less recently.
int WindowToRefill(const DosReadAhead& ahead, int64_t position) {
  for (int w = 0; w < 2; ++w) {
    if (ahead.Length[w] > 0 && ahead.Start[w] + ahead.Length[w] == position) return w;
  }
  return 1 - ahead.LastUsed;
}

// Reads up to count bytes at offset; 0 at the end of the file, -1 with errno.
ssize_t ReadAt(int handle, char* bytes, size_t count, int64_t offset) {
  ssize_t n = 0;
  do {
    n = pread(handle, bytes, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

// The same for the file, whose offset may fall in any of its parts: a read
// ends where its part ends, and the next one goes on in the next part.
ssize_t ReadAt(const DosFile& file, char* bytes, size_t count, int64_t offset) {
  if (file.Parts.empty()) return ReadAt(file.Handle, bytes, count, offset);
  for (const DosFilePart& part : file.Parts) {
    if (offset >= part.Start + part.Size) continue;
    const auto left = static_cast<size_t>(part.Start + part.Size - offset);
    return ReadAt(part.Handle, bytes, std::min(count, left), offset - part.Start);
  }
  return 0;
}

// A host file's size; -1 with errno when the host cannot tell.
int HandleSize(int handle, int64_t& size) {
  struct stat st {};
  if (fstat(handle, &st) != 0) return -1;
  size = static_cast<int64_t>(st.st_size);
  return 0;
}

// The file's size on the host: all its parts together.
int HostSize(const DosFile& file, int64_t& size) {
  if (file.Parts.empty()) return HandleSize(file.Handle, size);
  size = file.Parts.back().Start + file.Parts.back().Size;
  return 0;
}

// Reads through the windows from the read-ahead position, refilling one when
// it holds nothing there; a request of a window or more that no window
// serves goes to the host directly. done tells how many bytes arrived, also
// when it fails; returns 0 or the code of the host's failure.
DosCode ReadAhead(DosFile& file, char* bytes, uint32_t count, uint32_t& done) {
  DosReadAhead& ahead = file.ReadAhead;
  done = 0;
  while (done < count) {
    const uint32_t wanted = count - done;
    int w = WindowHolding(ahead, ahead.Position);
    if (w < 0 && wanted >= ReadWindowSize) {
      ssize_t n = ReadAt(file, bytes + done, wanted, ahead.Position);
      if (n < 0) return dosinternal::DosCodeOfErrno(errno);
      if (n == 0) break;
      done += static_cast<uint32_t>(n);
      ahead.Position += n;
      continue;
    }
    if (w < 0) {
      w = WindowToRefill(ahead, ahead.Position);
      ahead.Length[w] = 0;
      ssize_t n = ReadAt(file, ahead.Bytes.data() + size_t{ReadWindowSize} * w, ReadWindowSize,
                         ahead.Position);
      if (n < 0) return dosinternal::DosCodeOfErrno(errno);
      if (n == 0) break;
      ahead.Start[w] = ahead.Position;
      ahead.Length[w] = static_cast<uint32_t>(n);
    }
    const int64_t offset = ahead.Position - ahead.Start[w];
    const uint32_t take = std::min(wanted, ahead.Length[w] - static_cast<uint32_t>(offset));
    std::memcpy(bytes + done, ahead.Bytes.data() + size_t{ReadWindowSize} * w + offset, take);
    done += take;
    ahead.Position += take;
    ahead.LastUsed = static_cast<uint8_t>(w);
  }
  return Ok;
}

// Reads up to count bytes from the host's file position; done as above.
DosCode ReadDirect(DosFile& file, char* bytes, uint32_t count, uint32_t& done) {
  done = 0;
  while (done < count) {
    ssize_t n = read(file.Handle, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n == 0) {
      break;
    } else {
      return dosinternal::DosCodeOfErrno(errno);
    }
  }
  return Ok;
}

// The current position: the read-ahead one, or the host's.
int64_t CurrentPosition(DosFile& file) {
  if (ReadsAhead(file)) return file.ReadAhead.Position;
  off_t here = lseek(file.Handle, 0, SEEK_CUR);
  return here < 0 ? -1 : static_cast<int64_t>(here);
}

// Held bytes go to the host before anything else touches the file: the code
// of their failure, which the other operation then gives instead of its own.
DosCode FlushBeforeOther(DosFile& file) {
  if (file.WriteBehind.Held == 0) return Ok;
  return dosinternal::FlushHeldWrites(file);
}

// Holds count bytes when they fit beside those already held.
bool Hold(FileSpares& spares, DosFile& file, const char* bytes, uint32_t count) {
  DosWriteBehind& behind = file.WriteBehind;
  if (!behind.On || count > WriteBehindSize - behind.Held) return false;
  if (behind.Bytes.empty()) behind.Bytes = spares.WriteBehind.Take(WriteBehindSize);
  std::memcpy(behind.Bytes.data() + behind.Held, bytes, count);
  behind.Held += count;
  return true;
}

// The code a write gets on a file that cannot take writes.
DosCode WriteRefusal(const DosFile& file) {
  return file.WriteProtected ? DosCode::WriteProtected : DosCode::AccessDenied;
}

// Positions run to limit: 2^31 - 1 for the signed moves, 4 GiB - 1 for the
// unsigned one (DOS moves a file pointer by an unsigned 32-bit offset).
DosCode MoveTo(DosFile& file, int64_t position, int64_t limit = INT32_MAX) {
  if (position < 0 || position > limit) return DosCode::SeekError;
  if (ReadsAhead(file)) {
    file.ReadAhead.Position = position;
  } else if (lseek(file.Handle, static_cast<off_t>(position), SEEK_SET) < 0) {
    return dosinternal::DosCodeOfErrno(errno);
  }
  return Ok;
}

// A later failure stands for an earlier one, as DOS keeps the last code.
DosCode Later(DosCode earlier, DosCode later) {
  return later != Ok ? later : earlier;
}

}  // namespace

DosCode DosServices::Assign(DosFile& file, std::string_view path) {
  DosCode code = Ok;
  if (IsOpen(file)) code = dosinternal::ReleaseFile(*state_, file, false);
  file = DosFile{};
  file.Name = std::string(dosinternal::CutDosPath(path));
  return code;
}

DosCode DosServices::Reset(DosFile& file, OpenMode mode) {
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Open); fault != Ok) return fault;
  DosCode code = Ok;
  if (IsOpen(file)) code = dosinternal::ReleaseFile(*state_, file, false);
  const DosCode opened = dosinternal::OpenExisting(*state_, file.Name, mode, true, file);
  if (opened == Ok) StartReadAhead(state_->Spares, file);
  return Later(code, opened);
}

DosCode DosServices::ResetHostFile(DosFile& file, const std::string& hostPath) {
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Open); fault != Ok) return fault;
  DosCode code = Ok;
  if (IsOpen(file)) code = dosinternal::ReleaseFile(*state_, file, false);
  file = DosFile{};
  file.Name = hostPath;
  if (const DosCode room = dosinternal::RoomForHandle(state_->Open); room != Ok) return room;
  const int handle = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (handle < 0) return dosinternal::DosCodeOfErrno(errno);
  if (const DosCode kept = dosinternal::KeepRegular(handle, true, file); kept != Ok) return kept;
  file.Handle = handle;
  dosinternal::RegisterHandle(state_->Open, file);
  file.CanRead = true;
  StartReadAhead(state_->Spares, file);
  return code;
}

DosCode DosServices::ResetHostFileSet(DosFile& file, const std::vector<std::string>& hostPaths) {
  if (hostPaths.empty()) return DosCode::FileNotFound;
  const DosCode opened = ResetHostFile(file, hostPaths.back());
  if (!IsOpen(file) || hostPaths.size() == 1) return opened;
  int64_t start = 0;
  for (size_t i = 0; i + 1 < hostPaths.size(); ++i) {
    DosFile part;
    DosCode code = ResetHostFile(part, hostPaths[i]);
    int64_t size = 0;
    if (IsOpen(part) && HandleSize(part.Handle, size) != 0)
      code = dosinternal::DosCodeOfErrno(errno);
    if (code != Ok) {
      // This part's code is the set's: what closing the others would say
      // adds nothing to it.
      if (IsOpen(part)) {
        [[maybe_unused]] const DosCode released = dosinternal::ReleaseFile(*state_, part, true);
      }
      [[maybe_unused]] const DosCode released = dosinternal::ReleaseFile(*state_, file, true);
      return code;
    }
    file.Parts.push_back({part.Handle, start, size});
    part.Handle = -1;  // the set's now
    state_->Spares.Windows.GiveBack(part.ReadAhead.Bytes);
    start += size;
  }
  int64_t size = 0;
  if (HandleSize(file.Handle, size) != 0) {
    const DosCode code = dosinternal::DosCodeOfErrno(errno);
    [[maybe_unused]] const DosCode released = dosinternal::ReleaseFile(*state_, file, true);
    return code;
  }
  file.Parts.push_back({file.Handle, start, size});
  return opened;
}

namespace {

DosCode RewriteUnless(dosinternal::DosState& state, DosFile& file, const DosFile* spared) {
  if (const DosCode fault = TakeFault(state.Faults, DosOp::Create); fault != Ok) return fault;
  DosCode code = Ok;
  if (IsOpen(file)) code = dosinternal::ReleaseFile(state, file, false);
  return Later(code, dosinternal::CreateHostFile(state, file.Name, true, file, spared));
}

}  // namespace

DosCode DosServices::Rewrite(DosFile& file) {
  return RewriteUnless(*state_, file, nullptr);
}

DosCode DosServices::RewriteSparing(DosFile& file, const DosFile& spared) {
  return RewriteUnless(*state_, file, &spared);
}

DosCode DosServices::BlockRead(DosFile& file, void* buffer, uint32_t count, uint32_t* got) {
  if (got != nullptr) *got = 0;
  if (!IsOpen(file)) return DosCode::FileNotOpen;
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Read); fault != Ok) return fault;
  if (!file.CanRead) return DosCode::AccessDenied;
  if (const DosCode flushed = FlushBeforeOther(file); flushed != Ok) return flushed;
  auto* bytes = static_cast<char*>(buffer);
  uint32_t done = 0;
  const DosCode code =
      ReadsAhead(file) ? ReadAhead(file, bytes, count, done) : ReadDirect(file, bytes, count, done);
  if (got != nullptr) *got = done;
  if (code != Ok) return code;
  if (got == nullptr && done < count) return DosCode::ReadPastEnd;
  return Ok;
}

void DosServices::BufferWrites(DosFile& file) {
  if (IsOpen(file) && file.CanWrite) file.WriteBehind.On = true;
}

DosCode DosServices::BlockWrite(DosFile& file, const void* buffer, uint32_t count,
                                uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (!IsOpen(file)) return DosCode::FileNotOpen;
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Write); fault != Ok) return fault;
  if (!file.CanWrite) return WriteRefusal(file);
  const auto* bytes = static_cast<const char*>(buffer);
  if (written == nullptr && Hold(state_->Spares, file, bytes, count)) return Ok;
  size_t done = 0;
  DosCode code = dosinternal::FlushHeldWrites(file);
  if (code == Ok && (written != nullptr || !Hold(state_->Spares, file, bytes, count))) {
    code = dosinternal::WriteAll(file.Handle, bytes, count, done);
  }
  if (written != nullptr) {
    *written = static_cast<uint32_t>(done);
    // A caller that asks how much went out is told a full disk that way.
    if (code == DosCode::DiskFull) return Ok;
  }
  return code;
}

DosCode DosServices::Seek(DosFile& file, int32_t position) {
  if (!IsOpen(file)) return DosCode::FileNotOpen;
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Seek); fault != Ok) return fault;
  if (const DosCode flushed = FlushBeforeOther(file); flushed != Ok) return flushed;
  return MoveTo(file, position);
}

DosCode DosServices::SeekForward(DosFile& file, int32_t count) {
  if (!IsOpen(file)) return DosCode::FileNotOpen;
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Seek); fault != Ok) return fault;
  if (const DosCode flushed = FlushBeforeOther(file); flushed != Ok) return flushed;
  const int64_t here = CurrentPosition(file);
  if (here < 0) return dosinternal::DosCodeOfErrno(errno);
  return MoveTo(file, here + count);
}

DosCode DosServices::SeekUnsigned(DosFile& file, uint32_t position) {
  return SeekWide(file, position);
}

DosCode DosServices::FileSize(DosFile& file, uint32_t& size) {
  uint64_t wide = 0;
  const DosCode code = FileSizeWide(file, wide);
  size = wide > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(wide);
  return code;
}

DosCode DosServices::FilePos(DosFile& file, uint32_t& position) {
  uint64_t wide = 0;
  const DosCode code = FilePosWide(file, wide);
  position = wide > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(wide);
  return code;
}

DosCode DosServices::SeekWide(DosFile& file, uint64_t position) {
  if (!IsOpen(file)) return DosCode::FileNotOpen;
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Seek); fault != Ok) return fault;
  if (const DosCode flushed = FlushBeforeOther(file); flushed != Ok) return flushed;
  if (position > uint64_t{INT64_MAX}) return DosCode::SeekError;
  return MoveTo(file, static_cast<int64_t>(position), INT64_MAX);
}

DosCode DosServices::FileSizeWide(DosFile& file, uint64_t& size) {
  size = 0;
  if (!IsOpen(file)) return DosCode::FileNotOpen;
  if (const DosCode flushed = FlushBeforeOther(file); flushed != Ok) return flushed;
  int64_t hostSize = 0;
  if (HostSize(file, hostSize) != 0) return dosinternal::DosCodeOfErrno(errno);
  size = static_cast<uint64_t>(hostSize);
  return Ok;
}

DosCode DosServices::FilePosWide(DosFile& file, uint64_t& position) {
  position = 0;
  if (!IsOpen(file)) return DosCode::FileNotOpen;
  if (const DosCode flushed = FlushBeforeOther(file); flushed != Ok) return flushed;
  const int64_t here = CurrentPosition(file);
  if (here < 0) return dosinternal::DosCodeOfErrno(errno);
  position = static_cast<uint64_t>(here);
  return Ok;
}

DosCode DosServices::Truncate(DosFile& file) {
  if (!IsOpen(file)) return DosCode::FileNotOpen;
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Write); fault != Ok) return fault;
  if (!file.CanWrite) return WriteRefusal(file);
  if (const DosCode flushed = FlushBeforeOther(file); flushed != Ok) return flushed;
  const off_t here = lseek(file.Handle, 0, SEEK_CUR);
  if (here < 0 || ftruncate(file.Handle, here) != 0) return dosinternal::DosCodeOfErrno(errno);
  return Ok;
}

DosCode DosServices::SetFileTime(DosFile& file, uint16_t packedDate, uint16_t packedTime) {
  if (!IsOpen(file)) return DosCode::FileNotOpen;
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::SetTime); fault != Ok) return fault;
  if (file.WriteProtected) return DosCode::WriteProtected;
  file.StampPending = true;
  file.StampDate = packedDate;
  file.StampTime = packedTime;
  return Ok;
}

DosCode DosServices::GetFileTime(DosFile& file, uint16_t& packedDate, uint16_t& packedTime) {
  packedDate = 0;
  packedTime = 0;
  if (!IsOpen(file)) return DosCode::FileNotOpen;
  if (file.StampPending) {
    packedDate = file.StampDate;
    packedTime = file.StampTime;
    return Ok;
  }
  if (const DosCode flushed = FlushBeforeOther(file); flushed != Ok) return flushed;
  struct stat st {};
  if (fstat(file.Handle, &st) != 0) return dosinternal::DosCodeOfErrno(errno);
  dosinternal::DosStampOfHostTime(static_cast<int64_t>(st.st_mtime), packedDate, packedTime);
  return Ok;
}

DosCode DosServices::Close(DosFile& file) {
  if (!IsOpen(file)) return DosCode::FileNotOpen;
  if (const DosCode fault = TakeFault(state_->Faults, DosOp::Close); fault != Ok) {
    // The fault's code stands for whatever the release would say: the
    // handle is given back all the same.
    [[maybe_unused]] const DosCode released = dosinternal::ReleaseFile(*state_, file, true);
    return fault;
  }
  return dosinternal::ReleaseFile(*state_, file, false);
}

}  // namespace platform
