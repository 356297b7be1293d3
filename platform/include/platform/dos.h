// DOS file, path and directory services over the host file system.
//
// Drive letters map to host directories. Paths are DOS paths ('\\'
// separators, at most 79 characters); existing names are found whatever their
// case on the host and keep their host spelling; new ones are created in
// upper case, as DOS stores them (unless the configuration keeps their case).
// "." and ".." never climb above a drive's root, and nothing outside the
// mapped directories can be reached, through symbolic links neither, nor
// through names another process changes meanwhile.
//
// One DosServices object holds all of it: the drive table, the directory
// cache, the table of the open files and their buffers, and the fault seam. Each of its
// operations returns its result code, which the compiler does not let a
// caller drop. Programs that keep DOS's flow of a pending code read through
// IoResult use the thin facade over one such object (dos_facade.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Result codes, DOS's own numbers.
enum class [[nodiscard]] DosCode : uint16_t{
    Ok = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    InvalidDrive = 15,
    NotSameDevice = 17,
    NoMoreFiles = 18,
    ReadPastEnd = 100,
    DiskFull = 101,
    FileNotOpen = 103,
    NotOpenForInput = 104,
    NotOpenForOutput = 105,
    WriteProtected = 150,
    DriveNotReady = 152,
    SeekError = 156,
    GeneralFailure = 162,
};

// The code's DOS number.
constexpr uint16_t CodeNumber(DosCode code) {
  return static_cast<uint16_t>(code);
}
inline std::ostream& operator<<(std::ostream& out, DosCode code) {
  return out << CodeNumber(code);
}

inline constexpr size_t DosPathLimit = 79;

// File attribute bits.
inline constexpr uint8_t AttrReadOnly = 0x01;
inline constexpr uint8_t AttrHidden = 0x02;
inline constexpr uint8_t AttrSystem = 0x04;
inline constexpr uint8_t AttrVolumeLabel = 0x08;
inline constexpr uint8_t AttrDirectory = 0x10;
inline constexpr uint8_t AttrArchive = 0x20;

// --- Set-up -------------------------------------------------------------------

// DOS's largest FILES= (255) less the five handles it keeps for its standard
// devices: the most byte and text files a program may hold open at once.
inline constexpr size_t DefaultOpenFileLimit = 250;

struct DriveMapping {
  char Letter = 'C';
  std::string HostDir;
  // The directory is made when the drive is first used (the default C:);
  // otherwise a missing directory gives 152, as an empty floppy drive does.
  bool MakeOnFirstUse = false;
};

struct DosConfig {
  std::vector<DriveMapping> Drives;
  // The running program's host path; when no drive holds its directory, that
  // directory becomes the first free letter from A.
  std::string ProgramHostPath;
  // The process's working directory; the drive and directory that hold it are
  // current at start, C:\ otherwise.
  std::string WorkingHostDir;
  // New names are created as given instead of in upper case (a tool that
  // writes names as an archive spells them).
  bool KeepNewNameCase = false;
  // Directories whose names are cached are watched through the host's change
  // notifications; false checks them by their times alone (tests).
  bool WatchDirectories = true;
  // A directory beneath a drive's root is opened by the kernel in one call
  // that cannot be led outside (openat2), where the kernel has it; false
  // opens it one name at a time, as on a kernel without it (tests).
  bool OpenBeneathByKernel = true;
  // The most files open at once; one more gives 4 (too many open files).
  // Each host file of a set (ResetHostFileSet) takes a handle of its own.
  size_t OpenFileLimit = DefaultOpenFileLimit;
};

// Builds the configuration from the environment: DOSDRIVES ("A=/dir;C=/dir"),
// drive C: defaulting to $XDG_DATA_HOME/corvane/c (~/.local/share/corvane/c),
// made on first use; the program's own path from /proc/self/exe.
DosConfig DosConfigFromEnvironment();

struct PathParts {
  std::string Dir;   // with its trailing '\' (or drive and ':'), may be empty
  std::string Name;  // without extension
  std::string Ext;   // with its dot, may be empty
};
PathParts SplitPath(std::string_view path);

// --- Records the programs hold ----------------------------------------------------

// How Reset opens a byte file: 0 read only, 1 write only, 2 read and write.
enum class OpenMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

// A file opened for reading only is read ahead in two windows of the file, so
// that a reader moving between two places (a directory and the data it
// describes) keeps both; its reads and moves then go by Position, not by the
// host's file position. Empty Bytes: the file is read and moved directly.
struct DosReadAhead {
  std::vector<char> Bytes;  // both windows, side by side
  int64_t Position = 0;
  int64_t Start[2] = {0, 0};    // file offset of each window's first byte
  uint32_t Length[2] = {0, 0};  // bytes each window holds
  uint8_t LastUsed = 0;         // the window the last read took bytes from
};

// A file whose writes are held (BufferWrites) hands them to the host in large
// writes. Empty Bytes: nothing is held.
struct DosWriteBehind {
  bool On = false;
  std::vector<char> Bytes;  // the buffer, taken at the first held write
  uint32_t Held = 0;        // bytes of it not yet handed to the host
};

// One host file of a file opened from several (ResetHostFileSet).
struct DosFilePart {
  int Handle = -1;
  int64_t Start = 0;  // where its bytes stand in the whole
  int64_t Size = 0;
};

struct DosFile {
  std::string Name;  // the DOS path given to Assign
  int Handle = -1;   // host descriptor while open
  bool CanRead = false;
  bool CanWrite = false;
  bool WriteProtected = false;  // opened for reading only: the medium is read-only
  bool StampPending = false;    // SetFileTime's values, applied when the file closes
  uint16_t StampDate = 0;
  uint16_t StampTime = 0;
  DosReadAhead ReadAhead;
  DosWriteBehind WriteBehind;
  uint64_t HostDevice = 0;  // the open host file's identity, taken when it opened
  uint64_t HostInode = 0;
  // A file opened from several host files: each one, in order, the last one
  // the Handle's; empty for a file of one.
  std::vector<DosFilePart> Parts;
  // Which opening of the services gave Handle: a copy of the record kept
  // after the file closed cannot close the file that has the descriptor now.
  uint64_t Opening = 0;
};

struct DosText {
  DosFile File;
  bool Output = false;
  std::string Buffer;    // read-ahead or unwritten bytes
  size_t BufferPos = 0;  // next byte of Buffer to read
  bool AtEnd = false;    // met the end of the file or a Ctrl-Z
  // Where AppendText found a Ctrl-Z: the file is cut there when the first
  // bytes are written, so an append that writes nothing changes nothing.
  int32_t AppendCut = -1;
};

enum class SaveMode : uint8_t {
  ReplaceExisting,  // the file must exist (2 otherwise)
  CreateNew,        // the file must not exist (5 otherwise, also when it appears meanwhile)
};
// The host's advisory lock on a directory (LockDirectory).
struct DosLock {
  int Handle = -1;
};

class DosServices;
namespace dosinternal {
struct DosState;
// The services' own state, for their own files.
DosState& StateOf(DosServices& dos);
const DosState& StateOf(const DosServices& dos);
}  // namespace dosinternal

// --- The services -------------------------------------------------------------------

class DosServices {
 public:
  // The services with this drive table.
  explicit DosServices(const DosConfig& config);
  // Starts afresh with this drive table, as if just made, except for the
  // files still open: they stay open and keep their handles.
  void Restart(const DosConfig& config);
  // Closes every file still open; what their records still held to write
  // is lost (a program that must know its bytes arrived checks the close).
  ~DosServices();
  DosServices(const DosServices&) = delete;
  DosServices& operator=(const DosServices&) = delete;

  // --- Drives and paths ---

  // The host path behind a DOS path (existing names in their host case),
  // when the path lies on a mapped, ready drive and its directories exist.
  std::optional<std::string> HostPathOf(std::string_view dosPath);
  // The DOS path (upper case) of a host path that lies inside a mapped
  // drive; the drive with the deepest directory wins when drives nest.
  std::optional<std::string> DosPathOf(std::string_view hostPath) const;
  // The running program's full DOS path, upper case (for example
  // A:\INSTALL); empty when the configuration named no program.
  std::string ProgramPath() const;
  // The fully qualified upper-case form of a path, against the current
  // drive and that drive's current directory.
  std::string ExpandPath(std::string_view path) const;
  // The current directory of a drive ('\0' for the current drive) as a full
  // path such as C:\CORVANE.
  std::string CurrentDirectory(char drive = '\0') const;
  // Selects the drive first when the path begins with a letter and ':'; a
  // path of only the letter and ':' just selects the drive; 15 for a drive
  // that does not exist.
  DosCode ChangeDirectory(std::string_view path);
  // A path's attributes; 2 or 3 when there is none.
  DosCode GetFileAttributes(std::string_view path, uint8_t& attributes);

  // --- Byte files ---

  // Gives the record its name; an open file is closed first (its code).
  DosCode Assign(DosFile& file, std::string_view path);
  // Opens an existing file (an open one is closed first). ReadWrite on a
  // read-only medium opens it for reading, as DOS does on a write-protected
  // disk; writes then fail with 150. A file with the read-only attribute
  // gives 5 for Write and ReadWrite, a directory 5 in every mode.
  DosCode Reset(DosFile& file, OpenMode mode = OpenMode::ReadWrite);
  // Opens an existing host file for reading only by its host path, not
  // through the drive table (for a tool that is given host paths, whatever
  // their length); then as a file Reset for reading. Name becomes the host
  // path.
  DosCode ResetHostFile(DosFile& file, const std::string& hostPath);
  // Opens existing host files for reading only as one file, their bytes one
  // after the other (the parts of a split archive), by their host paths; its
  // size is theirs together, taken as they open. Name becomes the last path,
  // the file's identity the last file's. Otherwise as ResetHostFile.
  DosCode ResetHostFileSet(DosFile& file, const std::vector<std::string>& hostPaths);
  // Creates the file, truncating an existing one; no attributes.
  DosCode Rewrite(DosFile& file);
  // Rewrite, except that a name leading to the very file open in spared
  // (the same host file, whatever name, case or link leads to it) is not
  // created over: that gives 5 and leaves both files as they are.
  DosCode RewriteSparing(DosFile& file, const DosFile& spared);
  // From now until it closes, the open file's writes are held and handed to
  // the host in large writes: when the held bytes fill the buffer, before
  // any other operation on the file, and when it closes, so its content is
  // complete on the host once Close succeeds. A host failure then reaches
  // the program as the code of a later write or of the close (101 for a
  // full disk); a program that must know its bytes arrived checks the
  // close. A write that asks how much went out is not held, nor is any
  // write after a failed one.
  void BufferWrites(DosFile& file);
  // Reads up to count bytes; got tells how many. With got == nullptr a short
  // read fails with 100.
  DosCode BlockRead(DosFile& file, void* buffer, uint32_t count, uint32_t* got);
  // Writes count bytes; with written == nullptr a short write fails with 101.
  DosCode BlockWrite(DosFile& file, const void* buffer, uint32_t count, uint32_t* written);
  // Positions up to 2^31 - 1.
  DosCode Seek(DosFile& file, int32_t position);
  DosCode SeekForward(DosFile& file, int32_t count);
  // Positions and sizes up to 4 GiB - 1, as the DOS services take them
  // (larger files give that).
  DosCode SeekUnsigned(DosFile& file, uint32_t position);
  DosCode FileSize(DosFile& file, uint32_t& size);
  DosCode FilePos(DosFile& file, uint32_t& position);
  // Wide forms, beyond what DOS takes: 64-bit positions and sizes, for a
  // client that reads archives past 4 GiB.
  DosCode SeekWide(DosFile& file, uint64_t position);
  DosCode FileSizeWide(DosFile& file, uint64_t& size);
  DosCode FilePosWide(DosFile& file, uint64_t& position);
  // Cuts the file at the current position.
  DosCode Truncate(DosFile& file);
  // Sets the open file's date and time from DOS packed values (local time).
  // They are applied when the file closes, so later writes do not change
  // them.
  DosCode SetFileTime(DosFile& file, uint16_t packedDate, uint16_t packedTime);
  // The open file's date and time as DOS packed values (local time).
  DosCode GetFileTime(DosFile& file, uint16_t& packedDate, uint16_t& packedTime);
  // Always releases the handle, also when it fails. 6 for a record whose
  // handle is no longer its own (a copy of one closed since).
  DosCode Close(DosFile& file);

  // --- Text files ---

  // Text files are buffered: a write may be held in Buffer until the buffer
  // fills or the file closes, so a short write (disk full) or a host failure
  // can surface at a later WriteText or WriteLineEnd, and at the latest at
  // CloseText. A program that must know its text arrived checks CloseText.
  DosCode AssignText(DosText& text, std::string_view path);
  DosCode ResetText(DosText& text);    // open for reading
  DosCode RewriteText(DosText& text);  // create
  // Open for appending: writing starts at the first Ctrl-Z within the last
  // 128 bytes, if there is one, else at the end.
  DosCode AppendText(DosText& text);
  // Reads one line into line, at most capacity characters; the rest of a
  // longer line is skipped. A line ends at CR; CR LF counts once; a lone LF
  // is a character; Ctrl-Z ends the text. line is empty when nothing could
  // be read.
  DosCode ReadLine(DosText& text, std::string& line, size_t capacity = 255);
  DosCode WriteText(DosText& text, std::string_view chars);
  DosCode WriteLineEnd(DosText& text);
  // atEnd: at the end of the file or at a Ctrl-Z, and after a failure.
  DosCode EndOfText(DosText& text, bool& atEnd);
  // Writes the held bytes (an output file) and always releases the handle.
  DosCode CloseText(DosText& text);

  // --- Names and directories ---

  // 5 for a directory or a file with the read-only attribute.
  DosCode EraseFile(std::string_view path);
  // A new name in another directory of the same drive moves the file there;
  // 5 when the new name exists, 17 for another drive.
  DosCode RenameFile(std::string_view from, std::string_view to);
  // 5 when the name already exists.
  DosCode MakeDirectory(std::string_view path);

  // --- Whole files and locks (beyond DOS) ---

  // Moves from onto to in one step of the host, replacing to when it
  // exists: whoever looks finds the old or the new file under to, never
  // none. from's data reaches the disk before the move and the directory
  // after it. An existing to keeps its host name, permission bits and owner;
  // when it is a symbolic link to a file on the same drive, the link stays
  // and its target is replaced. 2 when from is missing, 5 when to is a
  // directory or read-only, 17 for another drive.
  DosCode ReplaceFile(std::string_view from, std::string_view to);
  // Gives the file exactly these bytes in one step: they are written under
  // a hidden temporary name beside the file (beside a linked file's target),
  // flushed to the disk and then take the file's name as ReplaceFile does,
  // so that at every instant the file holds its old content or all of the
  // new. SIGINT, SIGTERM, SIGHUP and SIGQUIT are held back meanwhile; one
  // that arrives abandons the save (162) before the name changes, and takes
  // effect when the save returns. A temporary file left by a killed program
  // is cleared first. 5 for a read-only file or a directory.
  DosCode SaveFile(std::string_view path, std::string_view bytes, SaveMode mode);
  // Removes what a save of that path killed half way left behind, if it
  // can: what it cannot remove, the next save clears.
  void DiscardUnfinishedSave(std::string_view path);
  // The host's advisory lock on a directory, so that programs sharing its
  // files take turns. Held until Unlock, or until the process ends however
  // it ends. Waits while another process holds the lock; 3 for a missing
  // directory.
  DosCode LockDirectory(DosLock& lock, std::string_view path);
  void Unlock(DosLock& lock);

 private:
  friend dosinternal::DosState& dosinternal::StateOf(DosServices& dos);
  friend const dosinternal::DosState& dosinternal::StateOf(const DosServices& dos);
  std::unique_ptr<dosinternal::DosState> state_;
};

// Seconds since the epoch of a DOS packed date and time read as local time
// (out-of-range fields carried over into a real date).
int64_t HostTimeOfDosStamp(uint16_t packedDate, uint16_t packedTime);

}  // namespace platform
