#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "link_targets.h"

namespace corvzip {
namespace {

// The temporary file each writer is writing, for RemovePendingOutput: plain
// data a signal handler may read.
struct PendingOutput {
  volatile sig_atomic_t Active = 0;
  int DirFd = -1;
  char Name[64] = {};
} Pending[OutputWriters];

std::string ErrnoText(int error) {
  return std::strerror(error);
}

std::pair<dev_t, ino_t> Identity(const struct stat& st) {
  return {st.st_dev, st.st_ino};
}

// Opens (making it when missing) the directory part of name, one level at a
// time below the output directory; symbolic links are not followed. Returns
// the descriptor of the last level, or -1 with a message. With no level that
// is the output directory's own descriptor, which the caller must not close.
int OpenDirectories(OutputTree& tree, const HostName& name, size_t levels, std::string& shown,
                    std::string& error) {
  int dir = tree.RootFd;
  const auto closeLevel = [&] {
    if (dir != tree.RootFd) close(dir);
  };
  for (size_t i = 0; i < levels; ++i) {
    const std::string& part = name.Components[i];
    shown += part;
    int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      const bool made = mkdirat(dir, part.c_str(), 0777) == 0;
      if (!made && errno != EEXIST) {
        error = "cannot make the directory " + shown + ": " + ErrnoText(errno);
        closeLevel();
        return -1;
      }
      next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat st {};
      if (made && next >= 0 && fstat(next, &st) == 0) tree.MadeDirectories.insert(Identity(st));
    }
    if (next < 0) {
      struct stat st {};
      if (fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        error = shown + " is a symbolic link, which corvzip does not follow";
      else if (errno == ENOTDIR || errno == ELOOP)
        error = shown + " is there and is not a directory";
      else
        error = "cannot open the directory " + shown + ": " + ErrnoText(errno);
      closeLevel();
      return -1;
    }
    closeLevel();
    dir = next;
    shown += '/';
  }
  return dir;
}

void ForgetPending(const OutputTree& tree) {
  Pending[tree.Writer].Active = 0;
}

// The member's data reach the host in large writes: small ones are gathered
// in the tree's buffer (one file is written at a time), large ones go
// straight from the caller's bytes.
constexpr size_t HeldBytesLimit = size_t{256} * 1024;
constexpr size_t DirectWriteBytes = size_t{64} * 1024;

void ReleaseDirectory(const OutputTree& tree, OutputFile& file) {
  if (file.DirFd >= 0 && file.DirFd != tree.RootFd) close(file.DirFd);
  file.DirFd = -1;
}

bool WriteAllTo(OutputFile& file, const uint8_t* bytes, size_t count, std::string& error) {
  while (count > 0) {
    const ssize_t n = write(file.Fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + file.Shown + ": " + ErrnoText(n < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += n;
    count -= size_t(n);
  }
  return true;
}

bool FlushHeld(OutputTree& tree, OutputFile& file, std::string& error) {
  const size_t count = file.Held;
  file.Held = 0;
  return WriteAllTo(file, tree.Held.data(), count, error);
}

// A file without a name in the member's directory, which takes the member's
// name only when the member is kept (linkat never replaces a name), so that
// no partial file is ever seen under it, nor left after any end of the run.
// -1 where the file system has no unnamed files.
int OpenUnnamed(int dirFd) {
  return openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

int NameUnnamed(const OutputFile& file) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file.Fd);
  return linkat(AT_FDCWD, path, file.DirFd, file.Name.c_str(), AT_SYMLINK_FOLLOW);
}

// Whether the member may take file's name under the tree's policy: Opened
// when it may (exists telling whether something is there to replace),
// Skipped or Failed (with a message) when not.
OpenOutcome LookAtTarget(const OutputTree& tree, const OutputFile& file, bool& exists,
                         std::string& error) {
  struct stat st {};
  exists = fstatat(file.DirFd, file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) {
    error = "cannot look at " + file.Shown + ": " + ErrnoText(errno);
    return OpenOutcome::Failed;
  }
  if (!exists) return OpenOutcome::Opened;
  const auto written = tree.Written.find(Identity(st));
  if (written != tree.Written.end()) {
    error = "would overwrite " + file.Shown + ", which member " + written->second +
            " wrote in this run";
  } else if (tree.Archive.count(Identity(st)) != 0) {
    error = "would overwrite the archive itself";
  } else if (S_ISDIR(st.st_mode)) {
    error = file.Shown + " is a directory";
  } else if (tree.Policy.SkipExisting) {
    return OpenOutcome::Skipped;
  } else if (!tree.Policy.Overwrite) {
    error = file.Shown + " exists (--overwrite replaces it, --skip-existing passes over it)";
  } else {
    return OpenOutcome::Opened;
  }
  return OpenOutcome::Failed;
}

// Opens the directories of name, below the output directory, into file, and
// names the file there.
bool OpenFileDirectory(OutputTree& tree, const HostName& name, OutputFile& file,
                       std::string& error) {
  file = OutputFile{};
  const size_t levels = name.Components.size() - 1;
  file.DirFd = OpenDirectories(tree, name, levels, file.Shown, error);
  if (file.DirFd < 0) return false;
  file.Name = name.Components.back();
  file.Shown += file.Name;
  return true;
}

}  // namespace

bool OpenOutputTree(OutputTree& tree, const std::string& hostDir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(hostDir, ec);
  if (ec) {
    error = "cannot make the directory: " + ec.message();
    return false;
  }
  tree.RootFd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tree.RootFd < 0) {
    error = "cannot open the directory: " + ErrnoText(errno);
    return false;
  }
  // The umask can only be read by setting it; it is put back at once.
  tree.Umask = umask(0);
  umask(tree.Umask);
  return true;
}

bool NamesFoldCase(const OutputTree& tree) {
  char probe[64];
  std::snprintf(probe, sizeof probe, ".corvzip-case-%ld.tmp", long(getpid()));
  const int fd =
      openat(tree.RootFd, probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  close(fd);
  char other[64];
  std::snprintf(other, sizeof other, ".CORVZIP-CASE-%ld.TMP", long(getpid()));
  struct stat st {};
  const bool folds = fstatat(tree.RootFd, other, &st, AT_SYMLINK_NOFOLLOW) == 0;
  unlinkat(tree.RootFd, probe, 0);
  return folds;
}

void CloseOutputTree(OutputTree& tree) {
  if (tree.RootFd >= 0) close(tree.RootFd);
  tree.RootFd = -1;
}

OpenOutcome OpenOutputFile(OutputTree& tree, const HostName& name, OutputFile& file,
                           std::string& error) {
  if (!OpenFileDirectory(tree, name, file, error)) return OpenOutcome::Failed;
  const auto fail = [&](std::string message) {
    error = std::move(message);
    ReleaseDirectory(tree, file);
    return OpenOutcome::Failed;
  };
  bool exists = false;
  switch (LookAtTarget(tree, file, exists, error)) {
    case OpenOutcome::Opened:
      break;
    case OpenOutcome::Skipped:
      ReleaseDirectory(tree, file);
      return OpenOutcome::Skipped;
    case OpenOutcome::Failed:
      ReleaseDirectory(tree, file);
      return OpenOutcome::Failed;
  }

  // The data go to a temporary file beside the target, which takes the
  // target's name only when the member is kept: an unnamed one where nothing
  // is to be replaced (it costs the directory one entry, not two and a
  // rename), else a named one that replaces the target in one rename.
  if (!exists) {
    file.Fd = OpenUnnamed(file.DirFd);
    if (file.Fd >= 0) return OpenOutcome::Opened;
  }
  for (int attempt = 0; attempt < 100 && file.Fd < 0; ++attempt) {
    char temp[64];
    std::snprintf(temp, sizeof temp, ".corvzip-%ld-%u.tmp", long(getpid()), tree.TempCounter++);
    file.Fd = openat(file.DirFd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file.Fd >= 0) {
      file.TempName = temp;
      PendingOutput& pending = Pending[tree.Writer];
      pending.DirFd = file.DirFd;
      std::memcpy(pending.Name, temp, sizeof temp);
      pending.Active = 1;
    } else if (errno != EEXIST) {
      return fail("cannot create a file in the directory of " + file.Shown + ": " +
                  ErrnoText(errno));
    }
  }
  if (file.Fd < 0) return fail("cannot create a temporary file beside " + file.Shown);
  return OpenOutcome::Opened;
}

bool WriteOutputFile(OutputTree& tree, OutputFile& file, const uint8_t* bytes, size_t count,
                     std::string& error) {
  if (file.Held == 0 && count >= DirectWriteBytes) return WriteAllTo(file, bytes, count, error);
  if (count <= HeldBytesLimit - file.Held) {
    if (tree.Held.size() < HeldBytesLimit) tree.Held.resize(HeldBytesLimit);
    std::memcpy(tree.Held.data() + file.Held, bytes, count);
    file.Held += count;
    return true;
  }
  if (!FlushHeld(tree, file, error)) return false;
  return WriteOutputFile(tree, file, bytes, count, error);
}

bool CloseOutputFile(OutputTree& tree, OutputFile& file, bool keep, const FileStamp& stamp,
                     const std::string& member, std::string& error) {
  if (file.Fd < 0) return !keep;
  bool ok = true;
  if (keep && !FlushHeld(tree, file, error)) {
    keep = false;
    ok = false;
  }
  file.Held = 0;
  if (keep) {
    const struct timespec times[2] = {stamp.Modified, stamp.Modified};
    futimens(file.Fd, times);
    // The file's status gives its identity and its mode: most files are
    // created with the mode they keep, and need no change.
    struct stat st {};
    const bool known = fstat(file.Fd, &st) == 0;
    const mode_t mode = stamp.Permissions & 0777 & ~tree.Umask;
    if (!known || (st.st_mode & 07777) != mode) fchmod(file.Fd, mode);
    // An unnamed file is named while it is open (through its descriptor).
    const bool named = file.TempName.empty() && NameUnnamed(file) == 0;
    const int nameError = errno;
    if (close(file.Fd) != 0) {
      error = "cannot write " + file.Shown + ": " + ErrnoText(errno);
      ok = false;
      if (named) unlinkat(file.DirFd, file.Name.c_str(), 0);
    }
    file.Fd = -1;
    if (ok && file.TempName.empty()) {
      if (named) {
        tree.Written.emplace(Identity(st), member);
      } else {
        error = nameError == EEXIST ? file.Shown + " appeared while the member was written; kept"
                                    : "cannot name " + file.Shown + ": " + ErrnoText(nameError);
        ok = false;
      }
    } else if (ok) {
      // Without Overwrite the name is taken only when it is still free.
      const unsigned flags = tree.Policy.Overwrite ? 0 : RENAME_NOREPLACE;
      int renamed =
          renameat2(file.DirFd, file.TempName.c_str(), file.DirFd, file.Name.c_str(), flags);
      if (renamed != 0 && errno == EINVAL && flags != 0) {
        // A file system without RENAME_NOREPLACE: a hard link never replaces.
        renamed = linkat(file.DirFd, file.TempName.c_str(), file.DirFd, file.Name.c_str(), 0);
        if (renamed == 0) {
          unlinkat(file.DirFd, file.TempName.c_str(), 0);
        } else if (errno != EEXIST) {
          // Nor hard links (FAT): the name is looked at once more just before.
          struct stat there {};
          if (fstatat(file.DirFd, file.Name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
          } else {
            renamed = renameat(file.DirFd, file.TempName.c_str(), file.DirFd, file.Name.c_str());
          }
        }
      }
      if (renamed != 0) {
        error = errno == EEXIST ? file.Shown + " appeared while the member was written; kept"
                                : "cannot name " + file.Shown + ": " + ErrnoText(errno);
        ok = false;
      } else {
        tree.Written.emplace(Identity(st), member);
      }
    }
  } else {
    close(file.Fd);
    file.Fd = -1;
    ok = false;
  }
  if ((!ok || !keep) && !file.TempName.empty()) unlinkat(file.DirFd, file.TempName.c_str(), 0);
  ForgetPending(tree);
  ReleaseDirectory(tree, file);
  return keep && ok;
}

bool MakeOutputDirectory(OutputTree& tree, const HostName& name, mode_t permissions,
                         std::string& error) {
  std::string shown;
  const int dir = OpenDirectories(tree, name, name.Components.size(), shown, error);
  if (dir < 0) return false;
  struct stat st {};
  if (dir != tree.RootFd && fstat(dir, &st) == 0 && tree.MadeDirectories.count(Identity(st)) != 0)
    fchmod(dir, (permissions | S_IRWXU) & 0777 & ~tree.Umask);
  if (dir != tree.RootFd) close(dir);
  return true;
}

OpenOutcome MakeOutputLink(OutputTree& tree, const HostName& name, const std::string& target,
                           const std::string& member, std::string& error) {
  OutputFile file;
  if (!OpenFileDirectory(tree, name, file, error)) return OpenOutcome::Failed;
  const auto done = [&](OpenOutcome outcome) {
    ReleaseDirectory(tree, file);
    return outcome;
  };
  bool exists = false;
  if (const OpenOutcome outcome = LookAtTarget(tree, file, exists, error);
      outcome != OpenOutcome::Opened)
    return done(outcome);
  const std::vector<std::string> linkDir(name.Components.begin(), name.Components.end() - 1);
  error = LinkTargetError(tree.RootFd, linkDir, target);
  if (!error.empty()) return done(OpenOutcome::Failed);

  // A link that replaces a file is made beside it and renamed over it, so
  // the name never stands empty; otherwise it is made under its name, which
  // fails should something have appeared there.
  std::string made = file.Name;
  if (exists) {
    char temp[64];
    std::snprintf(temp, sizeof temp, ".corvzip-%ld-%u.lnk", long(getpid()), tree.TempCounter++);
    made = temp;
  }
  if (symlinkat(target.c_str(), file.DirFd, made.c_str()) != 0) {
    error = errno == EEXIST && !exists
                ? file.Shown + " appeared while the member was read; kept"
                : "cannot make the symbolic link " + file.Shown + ": " + ErrnoText(errno);
    return done(OpenOutcome::Failed);
  }
  if (exists && renameat(file.DirFd, made.c_str(), file.DirFd, file.Name.c_str()) != 0) {
    error = "cannot name " + file.Shown + ": " + ErrnoText(errno);
    unlinkat(file.DirFd, made.c_str(), 0);
    return done(OpenOutcome::Failed);
  }
  struct stat st {};
  if (fstatat(file.DirFd, file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    tree.Written.emplace(Identity(st), member);
  return done(OpenOutcome::Opened);
}

void RemovePendingOutput() {
  for (PendingOutput& pending : Pending) {
    if (pending.Active) unlinkat(pending.DirFd, pending.Name, 0);
    pending.Active = 0;
  }
}

}  // namespace corvzip
