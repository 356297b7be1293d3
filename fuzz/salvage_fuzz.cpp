// Salvage over any bytes: the scan, the central records it finds, each local
// header read as it stands and again with bytes put back or taken out, the
// trials, the repair searches, then every member found decoded with the
// options and decoders of a reader of archives of any origin, its output
// handed to a client procedure. The bounds are small, so that each run is
// quick; the output of a run ends at the bound of archive_output_budget.h.
#include <cstdlib>
#include <string>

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
#include "zipengine/salvage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zipengine;
  fuzzsupport::PrepareEngine();
  const std::string path = fuzzsupport::WriteToDrive("FUZZ.ZIP", data, size);
  {
    Engine engine{platform::ProgramDos()};
    SetExtractOptions(engine, AnyOriginOptions | KeepDamaged);
    RegisterClientDecoders(engine);
    SetPassword(engine, "secret");
    uint64_t bytes = 0;
    SetOutput(engine, fuzzsupport::CountOutput, &bytes);
    fuzzsupport::OutputBudget budget;
    fuzzsupport::SetOutputBudget(engine, budget);
    OpenHostArchiveForSalvage(engine, path);
    if (ArchiveStatus(engine) == StatusOk) {
      SalvageReport report;
      report.Limits.TrialBytes = 1 << 20;
      report.Limits.RepairBytes = 1 << 20;
      report.Limits.RepairTries = 4096;
      MemberList list;
      InitMemberList(list);
      MaskList masks;
      InitMaskList(masks);
      SalvageMemberList(engine, list, masks, report);
      try {
        ExtractMemberList(engine, list);
      } catch (const fuzzsupport::ArchiveOutputEnded&) {
      }
      FreeMemberList(list);
      FreeMaskList(masks);
    }
    CloseArchive(engine);
  }
  if (BlocksInUse() != 0) std::abort();  // a block was not given back
  return 0;
}
