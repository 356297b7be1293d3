#include "zipengine/archive_status.h"

#include "zipengine/engine.h"

namespace zipengine {

uint16_t ArchiveStatus(const Engine& engine) {
  return engine.Status;
}
void SetArchiveStatus(Engine& engine, uint16_t status) {
  engine.Status = status;
}

}  // namespace zipengine
