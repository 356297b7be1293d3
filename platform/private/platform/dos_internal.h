// Shared inner workings of the DOS services: their state (the drive table,
// the directory cache, the fault seam and the spare buffers of the files),
// host descriptors beneath a drive's root and the resolution of DOS paths to
// host names. Only the platform's own DOS service files include this.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ascii.h"
#include "platform/dos.h"
#include "platform/dos_faults.h"

namespace platform::dosinternal {

// --- Path characters ----------------------------------------------------------------

// DOS upper-cases names by ASCII alone (platform/ascii.h).
using platform::UpperAscii;

// Both slashes separate the names of a DOS path.
inline bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// --- Result codes (dos_errors.cpp) ----------------------------------------------

inline constexpr DosCode Ok = DosCode::Ok;

// The DOS code for a host errno value.
DosCode DosCodeOfErrno(int err);

// --- Host descriptors beneath a drive's root (dos_beneath.cpp) -------------------

// An owned host descriptor, closed when it goes.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : fd_(fd) {}
  HostFd(HostFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HostFd& operator=(HostFd&& other) noexcept;
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  ~HostFd();

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// How a directory beneath a drive's root is opened: by the kernel in one call
// that refuses whatever would lead outside (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_MAGICLINKS), or, where the kernel has no such call, one name
// at a time without following a symbolic link.
enum class BeneathOpening : uint8_t { Kernel, NameByName };

// A name as the host services that act on it take it: the directory that
// holds it, opened beneath the drive's root, and its name there. Whatever
// is done to it goes through the descriptor, so nothing renamed or linked
// after the name was looked up can lead the act outside the drive.
struct HostEntry {
  HostFd Dir;
  std::string Name;  // "." for a drive's root
  std::string Host;  // its host path: the directory cache's key
};

// --- Drive table (dos_drives.cpp) -------------------------------------------------

struct DriveSlot {
  bool Mapped = false;
  std::string HostDir;
  bool MakeOnFirstUse = false;
  std::vector<std::string> CurrentParts;  // host names below the root
  // The canonical root last found and the identities that vouch for it: of
  // HostDir and of the canonical path. Resolving links again for every path
  // would cost a host call per level.
  std::string CanonicalRoot;
  dev_t HostDirDevice = 0;
  ino_t HostDirInode = 0;
  // The root found, opened: every host name on the drive is reached through it.
  HostFd RootFd;
};

struct DriveTable {
  std::array<DriveSlot, 26> Slots;
  char Current = 'C';
  std::string ProgramDosPath;
  bool KeepNewNameCase = false;
  BeneathOpening Opening = BeneathOpening::Kernel;
};

// Fills the table from the configuration.
void InitDriveTable(DriveTable& table, const DosConfig& config);

// The drive letter ('A' to 'Z') and the rest of a DOS path; the current drive
// when the path names none.
struct DrivePath {
  char Drive = 'C';
  std::string_view Rest;
};
DrivePath SplitDrive(const DriveTable& table, std::string_view dosPath);

bool DriveMapped(const DriveTable& table, char drive);
void SelectDrive(DriveTable& table, char drive);
// The drive's current directory as host names below its root.
const std::vector<std::string>& DriveCurrentParts(const DriveTable& table, char drive);
void SetDriveCurrentParts(DriveTable& table, char drive, std::vector<std::string> parts);
// The host spelling of a name about to be created: upper case, unless the
// configuration keeps new names as given.
std::string NewHostName(const DriveTable& table, std::string_view dosName);
// The canonical host directory of a mapped drive (made first when it is made
// on first use); 0 or the code for a drive that is not ready.
// rootStat, when given, gets the root's status as found on the way; rootFd,
// when given, the drive's own descriptor of the root (not to be closed).
DosCode DriveRoot(DriveTable& table, char drive, std::string& root, struct stat* rootStat = nullptr,
                  int* rootFd = nullptr);
// The current directory of a drive ('\0' for the current one) as a full path.
std::string CurrentDirectoryOf(const DriveTable& table, char drive);
// The DOS path (upper case) of a host path inside a mapped drive.
std::optional<std::string> DosPathOfHost(const DriveTable& table, std::string_view hostPath);

// Opens (as O_PATH) the directory that the host names lead to from base,
// which are names found in each directory in turn, never "." or "..": a
// name that has become a symbolic link meanwhile leads nowhere outside base.
// The descriptor, or an invalid one with errno set. No names opens base
// itself again. Where the kernel turns out to lack the call, the table
// opens names one at a time from then on.
HostFd OpenDirectoryBeneath(DriveTable& table, int base, const std::vector<std::string>& names);

// --- Directory cache (dos_dir_cache.cpp) -----------------------------------------

struct CaseBlindHash {
  size_t operator()(const std::string& name) const;
};
struct CaseBlindEqual {
  bool operator()(const std::string& a, const std::string& b) const;
};
// The host names of one directory; names that differ only in case are kept
// side by side.
using NameSet = std::unordered_multiset<std::string, CaseBlindHash, CaseBlindEqual>;

struct CachedDirectory {
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec Modified{};
  timespec Changed{};
  bool Settled = false;  // the times are old enough to show any later change
  int Watch = -1;        // the host watch, or -1
  NameSet Names;
};

struct DirectoryCache {
  DirectoryCache() = default;
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;
  ~DirectoryCache();  // ends the watches

  bool UseWatches = true;
  int Notify = -1;  // the inotify descriptor, once made
  bool NotifyFailed = false;
  std::unordered_map<std::string, CachedDirectory> Directories;
  std::unordered_map<int, std::string> DirectoryOfWatch;
};

// The name in the host directory dir that equals name ignoring case, the first
// in byte order when there are several; 0, 2 when there is none, or the code
// of a failing reading of the directory (too many open files must not pass
// for a missing name).
// dirStat, when given, is dir's status just taken by the caller, so that the
// cache need not ask the host again which directory the path names.
DosCode FindNameIgnoringCase(DirectoryCache& cache, const std::string& dir, const std::string& name,
                             std::string& found, const struct stat* dirStat = nullptr);
// True when dir's names are already cached under a host watch, which keeps
// them equal to the directory, and none of them equals name ignoring case:
// the name is then known to be absent without asking the host. False when
// that cannot be told without reading dir (it is not cached, or is checked
// by its times alone); dirStat as above, required here.
bool KnownAbsent(DirectoryCache& cache, const std::string& dir, const struct stat& dirStat,
                 const std::string& name);
// The services' own changes: the last name of hostPath was made or is gone.
void NoteNameMade(DirectoryCache& cache, const std::string& hostPath);
void NoteNameGone(DirectoryCache& cache, const std::string& hostPath);

// --- Fault seam (dos_faults.cpp) ------------------------------------------------

struct ArmedFault {
  DosOp Op = DosOp::Open;
  int Remaining = 1;  // operations of the kind until it strikes, this one included
  DosCode Code = Ok;
};

struct FaultSeam {
  std::vector<ArmedFault> Armed;
};

// Counts one operation of the kind; the code of an armed fault that strikes
// now, else 0.
DosCode TakeFault(FaultSeam& faults, DosOp op);

// --- Spare buffers of the files (dos_files.cpp) ---------------------------------

// A closed file's buffer, kept for the next file: a run that writes many
// small files takes no memory from the system per file, and opening a file
// for reading costs no fresh, zeroed read-ahead windows.
struct SpareBuffer {
  std::vector<char> Bytes;

  // A buffer of size bytes, the spare one when it has that size; its old
  // bytes do not matter.
  std::vector<char> Take(size_t size);
  void GiveBack(std::vector<char>& used);
};

struct FileSpares {
  SpareBuffer WriteBehind;
  SpareBuffer Windows;
};

// --- The open files (dos_open_files.cpp) ------------------------------------------

// One open DOS handle: its host descriptor and the opening's number, which
// tells this opening from a later one that the host gives the same
// descriptor.
struct OpenHandle {
  int Host = -1;
  uint64_t Opening = 0;
};

// The services' open handles, each registered when it opens and released
// when it closes; no more than Limit at once, as DOS's FILES= allows. The
// descriptors still open are closed when the table ends: the records that
// held them are the programs', and what they still held is lost with them.
struct OpenFileTable {
  OpenFileTable() = default;
  OpenFileTable(const OpenFileTable&) = delete;
  OpenFileTable& operator=(const OpenFileTable&) = delete;
  ~OpenFileTable();

  size_t Limit = DefaultOpenFileLimit;
  uint64_t LastOpening = 0;
  std::vector<OpenHandle> Handles;
};

// 4 (too many open files) when the table has no room for one more.
DosCode RoomForHandle(const OpenFileTable& table);
// Registers the record's host descriptor, just opened, and gives the record
// its opening's number.
void RegisterHandle(OpenFileTable& table, DosFile& file);
// True when the record's handle is the one its opening registered, not a
// copy of a record since closed whose descriptor the host gave again.
bool HoldsHandle(const OpenFileTable& table, const DosFile& file);
// Releases the descriptor's entry; the caller closes it.
void ReleaseHandle(OpenFileTable& table, int host);

// --- The services' state -------------------------------------------------------------

struct DosState {
  DriveTable Drives;
  DirectoryCache Cache;
  FaultSeam Faults;
  FileSpares Spares;
  OpenFileTable Open;
};

// --- Path resolution (dos_resolve.cpp) ----------------------------------------------

struct ResolvedPath {
  char Drive = 'C';
  std::string Root;                // canonical host directory of the drive
  std::vector<std::string> Parts;  // host names below the root, last one the target
  std::string Host;                // the host path of the last name itself
  bool Exists = false;             // the target exists (symbolic links followed)
  struct stat Stat {};             // the target's status when it exists
  // The last name itself, and when it is a symbolic link to a file or
  // directory on the drive, that file or directory.
  HostEntry Entry;
  bool Link = false;
  HostEntry Target;

  // What the path names: the link's target, or the last name itself.
  const HostEntry& Named() const { return Link ? Target : Entry; }
};

// How far a resolution may trust the directory cache for the last name.
enum class LastName : uint8_t {
  Looked,  // the host is asked about it as given
  // A name the watched cache of its directory does not hold is taken to be
  // new without asking the host: only for a caller that then makes it in a
  // way that fails if it exists after all (a file system whose look-up finds
  // names its listing does not show, such as FAT's short names, or whose
  // changes by other machines are not reported), and then asks again.
  NewIfNotCached,
};

// Resolves a DOS path (cut at 79 characters) to the host path it names:
// existing names matched whatever their case, a missing last name kept as
// given, "." and ".." applied within the drive, symbolic links followed only
// where they stay inside the drive. Returns 0 or the DOS code: 15 unmapped
// drive, 152 drive not ready, 3 a directory on the way is missing, 5 a last
// name that links outside the drive.
DosCode ResolveDosPath(DosState& state, std::string_view dosPath, ResolvedPath& resolved,
                       LastName last = LastName::Looked);

// True when path is root itself or lies below it (both canonical).
bool InsideRoot(std::string_view path, std::string_view root);

// Cuts a path string to the DOS limit and at a NUL, as DOS reads it.
std::string_view CutDosPath(std::string_view path);

// The names of a DOS path after its drive, starting from names (the drive's
// current directory) unless the path begins at the root; "." is dropped and
// ".." takes back one name, never more than there are.
std::vector<std::string> NamesOf(std::string_view rest, std::vector<std::string> names);

// The read-only attribute: the owner's write bit is clear (read, not tried,
// because root would be let through), or the process may not write the file.
bool HasReadOnlyAttribute(const HostEntry& entry, const struct stat& st);

// --- Host files (dos_files.cpp) -------------------------------------------------------

// Opens the existing regular file that the DOS path names. With
// readOnlyFallback, ReadWrite on a read-only medium opens for reading and
// marks the file write-protected. Returns 0 or the DOS code.
DosCode OpenExisting(DosState& state, std::string_view dosPath, OpenMode mode,
                     bool readOnlyFallback, DosFile& file);
// Creates (or truncates) the file that the DOS path names.
DosCode CreateHostFile(DosState& state, std::string_view dosPath, bool readable, DosFile& file,
                       const DosFile* spared = nullptr);
// True when st is the status of the very file open in file: an open
// descriptor's identity never changes, it is the one taken at its opening.
bool IsOpenFile(const struct stat& st, const DosFile& file);
// Hands the file's held bytes to the host; the held bytes are given up
// whatever happens. Returns 0 or the DOS code of the failure.
DosCode FlushHeldWrites(DosFile& file);
// Writes the held bytes and applies a pending date and time (unless dropStamp:
// then neither) and closes the handle; the handle is released whatever
// happens, its buffers given back to spares. A record whose handle the
// table does not hold (a copy of one closed since) is only marked closed,
// with 6: its descriptor may be another file's by now. Returns 0 or the DOS
// code.
DosCode ReleaseFile(DosState& state, DosFile& file, bool dropStamp);
// Writes every byte, retrying partial writes. Returns 0, or the code of the
// failure with written telling how many bytes went out (101 when the
// medium is full).
DosCode WriteAll(int handle, const char* bytes, size_t count, size_t& written);

// --- DOS dates and times (dos_file_time.cpp) -----------------------------------------

// DOS packed values of a host time (HostTimeOfDosStamp, in dos.h, goes the
// other way); dates before 1980 or beyond 2107 cannot be packed, so they are
// clamped.
void DosStampOfHostTime(int64_t seconds, uint16_t& packedDate, uint16_t& packedTime);

}  // namespace platform::dosinternal
