// A whole archive: opened from drive C:, its directory read and every member
// decoded and checked through ExtractArchive, with the output going nowhere.
#include <cstdlib>
#include <fstream>

#include "fuzz_support.h"
#include "zipengine/alloc_block.h"
#include "zipengine/alloc_hooks.h"
#include "zipengine/archive.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/engine.h"
#include "zipengine/extract.h"
#include "zipengine/mask_list.h"

namespace {
bool GoOn(void*, const zipengine::CentralHeader&, std::string_view, uint16_t) {
  return true;  // every member, whatever the one before gave
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::PrepareEngine();
  {
    std::ofstream out(fuzzsupport::DriveDirectory() + "/FUZZ.ZIP",
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  {
    zipengine::Engine engine;
    zipengine::SetDiscardOutput(engine, true);
    zipengine::SetOnExtracted(engine, GoOn);
    zipengine::OpenArchive(engine, "C:\\FUZZ.ZIP");
    if (zipengine::ArchiveStatus(engine) == 0) {
      zipengine::MaskList masks;
      zipengine::InitMaskList(masks);
      zipengine::ExtractArchive(engine, masks);
      zipengine::FreeMaskList(masks);
    }
    zipengine::CloseArchive(engine);
  }
  if (zipengine::BlocksInUse() != 0) std::abort();  // a block was not given back
  return 0;
}
