#include "zipengine/archive.h"

namespace zipengine {

namespace {
struct ArchiveState {
  platform::DosFile File;
  bool Open = false;
  int32_t EndRecordPos = -1;
  std::string Name;
} Archive;
}  // namespace

platform::DosFile& ArchiveFile() {
  return Archive.File;
}

}  // namespace zipengine
