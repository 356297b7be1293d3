#include "zipengine/archive_status.h"

namespace zipengine {

namespace {
struct StatusState {
  uint16_t Value = 0;
} Status;
}  // namespace

uint16_t ArchiveStatus() {
  return Status.Value;
}
void SetArchiveStatus(uint16_t status) {
  Status.Value = status;
}

}  // namespace zipengine
