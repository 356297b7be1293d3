// The files and directories corvzip writes below the output directory.
//
// Nothing the user had is lost, and no member undoes another: a member's
// data go to a temporary file beside its target and take the target's name
// only when the member is kept; a file that was there before is kept unless
// Overwrite (SkipExisting passes over it), and a file that another member of
// the same run wrote is never replaced. Directories are made one level at a
// time, each opened without following a symbolic link, so a name can reach
// nothing outside the output directory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "member_names.h"

namespace corvzip {

struct OutputPolicy {
  bool Overwrite = false;     // replace files that were there before the run
  bool SkipExisting = false;  // pass over members whose file is there already
};

struct OutputTree {
  int RootFd = -1;  // the output directory
  OutputPolicy Policy;
  // The archive's files (every part of a split one): never written, whatever
  // the policy.
  std::set<std::pair<dev_t, ino_t>> Archive;
  // Every file this run wrote, by identity, with the member that wrote it.
  std::map<std::pair<dev_t, ino_t>, std::string> Written;
  // Every directory this run made, by identity: only those take a member's
  // permissions.
  std::set<std::pair<dev_t, ino_t>> MadeDirectories;
  mode_t Umask = 022;  // the process's, read when the tree opens
  unsigned TempCounter = 0;
  // Which of the run's writers this tree's files belong to (0 the run, each
  // job its own), below OutputWriters: each writer's temporary file is
  // known apart, to be removed when a signal ends the run.
  unsigned Writer = 0;
  std::vector<uint8_t> Held;  // the bytes of the file being written not yet handed to the host
};

// Opens the output directory (made when missing, with its parents). False
// with a message when it cannot be used.
bool OpenOutputTree(OutputTree& tree, const std::string& hostDir, std::string& error);
void CloseOutputTree(OutputTree& tree);
// True when the output directory's file system takes names whatever their
// case (FAT, case-folding directories): a probe file is made there and looked
// up by its name in another case, then removed. True also when no probe can be
// made.
bool NamesFoldCase(const OutputTree& tree);

// One member's file while it is written.
struct OutputFile {
  int DirFd = -1;        // the directory that gets the file (may be the tree's own)
  int Fd = -1;           // the temporary file
  std::string Name;      // the file's name in DirFd
  std::string TempName;  // the temporary file's name in DirFd; empty for an unnamed one
  std::string Shown;     // the path below the output directory, for messages
  size_t Held = 0;       // bytes in the tree's Held not yet handed to the host
};

enum class OpenOutcome { Opened, Skipped, Failed };

// Makes the directories of name and opens a temporary file for the member's
// data; Skipped when the file is there and SkipExisting is set.
OpenOutcome OpenOutputFile(OutputTree& tree, const HostName& name, OutputFile& file,
                           std::string& error);
// Writes all of count bytes; false with a message when the host refuses.
bool WriteOutputFile(OutputTree& tree, OutputFile& file, const uint8_t* bytes, size_t count,
                     std::string& error);
// What a member's file takes besides its data.
struct FileStamp {
  struct timespec Modified {};
  mode_t Permissions = 0666;  // rwx bits; the umask applies
};

// Ends the member's file. keep: the file takes its name, its stamp, and
// counts as written by member; otherwise the temporary file is removed.
// False with a message when keeping fails (the temporary file is then
// removed too).
bool CloseOutputFile(OutputTree& tree, OutputFile& file, bool keep, const FileStamp& stamp,
                     const std::string& member, std::string& error);

// Makes the directory a directory entry names, with its parents. False with
// a message when a level cannot be made or is not a directory. When this run
// made it, it takes permissions (under the umask), its owner's always kept
// so that the members inside it can be written.
bool MakeOutputDirectory(OutputTree& tree, const HostName& name, mode_t permissions,
                         std::string& error);

// Makes a symbolic link to target under name (its directories first), when
// target keeps inside the output directory (link_targets.h), under the same
// policy as a file; the link counts as written by member.
OpenOutcome MakeOutputLink(OutputTree& tree, const HostName& name, const std::string& target,
                           const std::string& member, std::string& error);

// The most writers whose temporary files a run keeps track of: the run and
// each of its jobs.
inline constexpr unsigned OutputWriters = 65;

// Removes the temporary files of the members being written, if any; safe
// inside a signal handler.
void RemovePendingOutput();

}  // namespace corvzip
