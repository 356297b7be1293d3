// The directory cache behind the case-insensitive name look-up. Creating a
// file whose name is new would otherwise read its whole directory, which
// makes extracting n files cost n^2.
//
// A directory's names are read once and kept true by the services' own
// changes. Other processes may change the directory too, between two runs or
// during one, so before each use the cache is checked against the host:
// - with a host watch on the directory (inotify), every change that any
//   process makes is queued by the host before the changing call returns;
//   the queue is applied before each look-up, so the cache equals the
//   directory at that moment;
// - without one (no watches left, a file system that does not report), the
//   directory's identity and its modification and change times must be
//   those seen when it was read, and those times must lie well before that
//   reading, since a change made within the same tick of the host's clock
//   would leave them as they were. Otherwise it is read again.
// In both cases the directory's identity (device and inode) must still be the
// one read, since a path may come to name another directory.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform::dosinternal {
namespace {

struct CaseBlindHash {
  size_t operator()(const std::string& name) const {
    size_t hash = 14695981039346656037ull;
    for (char c : name)
      hash = (hash ^ static_cast<unsigned char>(UpperAscii(c))) * 1099511628211ull;
    return hash;
  }
};

struct CaseBlindEqual {
  bool operator()(const std::string& a, const std::string& b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return true;
  }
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

// Directories cached at most; a run that walks more starts over.
constexpr size_t CachedDirectoryLimit = 256;
// How far a directory's times must lie before its reading to be trusted
// without a watch: more than any file system's time granularity.
constexpr time_t SettleSeconds = 2;

struct CacheState {
  bool UseWatches = true;
  int Notify = -1;  // the inotify descriptor, once made
  bool NotifyFailed = false;
  std::unordered_map<std::string, CachedDirectory> Directories;
  std::unordered_map<int, std::string> DirectoryOfWatch;
};
CacheState State;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// True when st (0 as its inode when not known) is the status of the very
// directory cached was read from.
bool SameDirectory(const CachedDirectory& cached, const struct stat& st) {
  return st.st_ino != 0 && st.st_dev == cached.Device && st.st_ino == cached.Inode;
}

// Ends cached's host watch, if it has one.
void DropWatch(CachedDirectory& cached) {
  if (cached.Watch < 0) return;
  State.DirectoryOfWatch.erase(cached.Watch);
  if (State.Notify >= 0) inotify_rm_watch(State.Notify, cached.Watch);
  cached.Watch = -1;
}

void Forget(const std::string& dir) {
  auto it = State.Directories.find(dir);
  if (it == State.Directories.end()) return;
  DropWatch(it->second);
  State.Directories.erase(it);
}

void ForgetAll() {
  if (State.Notify >= 0) {
    for (const auto& [watch, dir] : State.DirectoryOfWatch) inotify_rm_watch(State.Notify, watch);
  }
  State.DirectoryOfWatch.clear();
  State.Directories.clear();
}

void AddName(NameSet& names, std::string_view name) {
  auto [first, last] = names.equal_range(std::string(name));
  for (auto it = first; it != last; ++it) {
    if (*it == name) return;
  }
  names.emplace(name);
}

void RemoveName(NameSet& names, std::string_view name) {
  auto [first, last] = names.equal_range(std::string(name));
  for (auto it = first; it != last; ++it) {
    if (*it == name) {
      names.erase(it);
      return;
    }
  }
}

int NotifyDescriptor() {
  if (State.Notify < 0 && !State.NotifyFailed) {
    State.Notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    State.NotifyFailed = State.Notify < 0;
  }
  return State.Notify;
}

// Applies the host's queued changes to the cached directories. An event sets
// a name's presence outright, so applying one to a reading that already
// shows it changes nothing.
void ApplyQueuedChanges() {
  if (State.Notify < 0) return;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(State.Notify, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EAGAIN: nothing queued
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        ForgetAll();  // changes were lost: read everything again
        continue;
      }
      auto owner = State.DirectoryOfWatch.find(event->wd);
      if (owner == State.DirectoryOfWatch.end()) continue;
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        Forget(std::string(owner->second));
        continue;
      }
      auto dir = State.Directories.find(owner->second);
      if (dir == State.Directories.end() || event->len == 0) continue;
      std::string_view name(event->name);
      if (event->mask & (IN_CREATE | IN_MOVED_TO)) AddName(dir->second.Names, name);
      if (event->mask & (IN_DELETE | IN_MOVED_FROM)) RemoveName(dir->second.Names, name);
    }
    // A read that left room for another event of the longest name took
    // everything queued.
    if (static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
  }
}

void Watch(const std::string& dir, CachedDirectory& cached) {
  if (!State.UseWatches || NotifyDescriptor() < 0) return;
  const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                        IN_MOVE_SELF | IN_ONLYDIR;
  int watch = inotify_add_watch(State.Notify, dir.c_str(), mask);
  if (watch < 0) return;
  if (State.DirectoryOfWatch.count(watch) != 0) return;  // the same directory by another path
  cached.Watch = watch;
  State.DirectoryOfWatch[watch] = dir;
}

// Reads dir into a fresh cache entry. The watch is set and the times taken
// before the names are read, so a change during the reading shows up later.
// A watch set on another directory than the one read (the path came to name
// another meanwhile) is dropped.
uint16_t ReadDirectory(const std::string& dir, CachedDirectory*& entry) {
  Forget(dir);
  if (State.Directories.size() >= CachedDirectoryLimit) ForgetAll();
  CachedDirectory cached;
  struct stat watched {};
  const bool watchedKnown = stat(dir.c_str(), &watched) == 0;
  Watch(dir, cached);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct stat st {};
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr || fstat(dirfd(stream), &st) != 0) {
    uint16_t code = DosCodeOfErrno(errno);
    if (stream != nullptr) closedir(stream);
    DropWatch(cached);
    return code;
  }
  if (!watchedKnown || watched.st_dev != st.st_dev || watched.st_ino != st.st_ino)
    DropWatch(cached);
  cached.Device = st.st_dev;
  cached.Inode = st.st_ino;
  cached.Modified = st.st_mtim;
  cached.Changed = st.st_ctim;
  timespec settledBefore = now;
  settledBefore.tv_sec -= SettleSeconds;
  cached.Settled = Before(st.st_mtim, settledBefore) && Before(st.st_ctim, settledBefore);
  int scanError = 0;
  for (;;) {
    errno = 0;
    const dirent* item = readdir(stream);
    if (item == nullptr) {
      scanError = errno;
      break;
    }
    std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    cached.Names.emplace(name);
  }
  closedir(stream);
  if (scanError != 0) {
    DropWatch(cached);
    return DosCodeOfErrno(scanError);
  }
  entry = &State.Directories.emplace(dir, std::move(cached)).first->second;
  return DosOk;
}

// The cache entry of dir, true to the host now.
uint16_t CurrentDirectoryEntry(const std::string& dir, const struct stat* dirStat,
                               CachedDirectory*& entry) {
  ApplyQueuedChanges();
  auto it = State.Directories.find(dir);
  if (it != State.Directories.end()) {
    CachedDirectory& cached = it->second;
    struct stat st {};
    if (dirStat != nullptr && dirStat->st_ino != 0)
      st = *dirStat;
    else if (stat(dir.c_str(), &st) != 0)
      st = {};
    bool same = SameDirectory(cached, st);
    if (same && cached.Watch < 0) {
      same = cached.Settled && SameTime(st.st_mtim, cached.Modified) &&
             SameTime(st.st_ctim, cached.Changed);
    }
    if (same) {
      entry = &cached;
      return DosOk;
    }
  }
  return ReadDirectory(dir, entry);
}

// The cached directory that holds hostPath's last name, and that name.
CachedDirectory* Holder(const std::string& hostPath, std::string_view& name) {
  const size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return nullptr;
  std::string dir = hostPath.substr(0, slash == 0 ? 1 : slash);
  name = std::string_view(hostPath).substr(slash + 1);
  auto it = State.Directories.find(dir);
  return it == State.Directories.end() ? nullptr : &it->second;
}

// After a change of the services' own: without a watch, the directory's new
// times would look like nobody else's change, so it is read again next time.
void NoteOwnChange(CachedDirectory& cached) {
  if (cached.Watch < 0) cached.Settled = false;
}

}  // namespace

uint16_t FindNameIgnoringCase(const std::string& dir, const std::string& name, std::string& found,
                              const struct stat* dirStat) {
  CachedDirectory* cached = nullptr;
  if (uint16_t code = CurrentDirectoryEntry(dir, dirStat, cached); code != DosOk) return code;
  if (cached == nullptr) return DosPathNotFound;  // a failure whose errno said none
  auto [first, last] = cached->Names.equal_range(name);
  if (first == last) return DosFileNotFound;
  // Of several names that differ only in case, the first in byte order.
  found = *std::min_element(first, last);
  return DosOk;
}

bool KnownAbsent(const std::string& dir, const struct stat& dirStat, const std::string& name) {
  ApplyQueuedChanges();
  auto it = State.Directories.find(dir);
  if (it == State.Directories.end()) return false;
  const CachedDirectory& cached = it->second;
  return cached.Watch >= 0 && SameDirectory(cached, dirStat) && cached.Names.count(name) == 0;
}

void NoteNameMade(const std::string& hostPath) {
  std::string_view name;
  if (CachedDirectory* cached = Holder(hostPath, name)) {
    AddName(cached->Names, name);
    NoteOwnChange(*cached);
  }
}

void NoteNameGone(const std::string& hostPath) {
  std::string_view name;
  if (CachedDirectory* cached = Holder(hostPath, name)) {
    RemoveName(cached->Names, name);
    NoteOwnChange(*cached);
  }
}

void ResetDirectoryCache(bool useWatches) {
  ForgetAll();
  if (State.Notify >= 0) close(State.Notify);
  State = CacheState{};
  State.UseWatches = useWatches;
}

}  // namespace platform::dosinternal
