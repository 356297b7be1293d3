// The table of the open DOS handles: what the services have open, so that
// the handle limit holds, a stale record cannot close another file, and
// nothing stays open once the services end.
#include <unistd.h>

#include <algorithm>

#include "platform/dos_internal.h"

namespace platform::dosinternal {

namespace {

std::vector<OpenHandle>::const_iterator EntryOf(const OpenFileTable& table, int host) {
  return std::find_if(table.Handles.begin(), table.Handles.end(),
                      [host](const OpenHandle& entry) { return entry.Host == host; });
}

}  // namespace

OpenFileTable::~OpenFileTable() {
  for (const OpenHandle& entry : Handles) close(entry.Host);
}

DosCode RoomForHandle(const OpenFileTable& table) {
  return table.Handles.size() < table.Limit ? Ok : DosCode::TooManyOpenFiles;
}

void RegisterHandle(OpenFileTable& table, DosFile& file) {
  file.Opening = ++table.LastOpening;
  table.Handles.push_back({file.Handle, file.Opening});
}

bool HoldsHandle(const OpenFileTable& table, const DosFile& file) {
  const auto entry = EntryOf(table, file.Handle);
  return entry != table.Handles.end() && entry->Opening == file.Opening;
}

void ReleaseHandle(OpenFileTable& table, int host) {
  const auto entry = EntryOf(table, host);
  if (entry != table.Handles.end()) table.Handles.erase(entry);
}

}  // namespace platform::dosinternal
