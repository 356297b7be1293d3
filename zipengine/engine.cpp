#include "zipengine/engine.h"

#include "zipengine/alloc_block.h"
#include "zipengine/archive.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/extract.h"
#include "zipengine/options.h"

namespace zipengine {

void InitEngine() {
  InstallAllocPolicy();
  ClearCallbacks();
  CloseArchive();
  SetExtractOptions(0);
  SetOutputPrefix("");
  SetDiscardOutput(false);
  SetArchiveStatus(0);
}

}  // namespace zipengine
