// A whole archive: opened from drive C:, its directory read and every member
// decoded and checked through ExtractArchive, with the output going nowhere;
// then once more with the options and decoders a reader of archives of any
// origin (corvzip) switches on, its output handed to a client procedure.
// Each reading ends at the output bound of archive_output_budget.h.
#include <cstdlib>

#include "archive_output_budget.h"
#include "fuzz_support.h"
#include "io/alloc_hooks.h"
#include "platform/dos_facade.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/client_decoders.h"
#include "zipengine/engine.h"
#include "zipengine/extract.h"
#include "zipengine/mask_list.h"
#include "zipengine/options.h"

namespace {
void ReadAll(zipengine::Engine& engine) {
  fuzzsupport::OutputBudget budget;
  fuzzsupport::SetOutputBudget(engine, budget);
  zipengine::OpenArchive(engine, "C:\\FUZZ.ZIP");
  if (zipengine::ArchiveStatus(engine) == zipengine::StatusOk) {
    zipengine::MaskList masks;
    zipengine::InitMaskList(masks);
    try {
      zipengine::ExtractArchive(engine, masks);
    } catch (const fuzzsupport::ArchiveOutputEnded&) {
    }
    zipengine::FreeMaskList(masks);
  }
  zipengine::CloseArchive(engine);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::PrepareEngine();
  fuzzsupport::WriteToDrive("FUZZ.ZIP", data, size);
  {
    zipengine::Engine engine{platform::ProgramDos()};
    zipengine::SetDiscardOutput(engine, true);
    ReadAll(engine);
  }
  {
    using namespace zipengine;
    Engine engine{platform::ProgramDos()};
    SetExtractOptions(engine, AnyOriginOptions);
    RegisterClientDecoders(engine);
    engine.PpmdMemoryLimitMiB = 16;  // PPMd members ask for up to 256 MiB: keep runs light
    SetPassword(engine, "secret");
    uint64_t bytes = 0;
    SetOutput(engine, fuzzsupport::CountOutput, &bytes);
    ReadAll(engine);
  }
  if (zipengine::BlocksInUse() != 0) std::abort();  // a block was not given back
  return 0;
}
