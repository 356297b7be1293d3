#include "archive_output_budget.h"

#include "zipengine/callbacks.h"

namespace fuzzsupport {
namespace {

bool NextMember(void* context, const zipengine::CentralHeader&, std::string_view,
                zipengine::Status) {
  auto& budget = *static_cast<OutputBudget*>(context);
  budget.Earlier += budget.Current;
  budget.Current = 0;
  return true;  // every member, whatever the one before gave
}

bool WithinBudget(void* context, int32_t done, int32_t) {
  auto& budget = *static_cast<OutputBudget*>(context);
  budget.Current = done;
  if (budget.Earlier + budget.Current > MaxArchiveOutput) throw ArchiveOutputEnded{};
  return true;
}

}  // namespace

void SetOutputBudget(zipengine::Engine& engine, OutputBudget& budget) {
  zipengine::SetOnExtracted(engine, NextMember, &budget);
  zipengine::SetOnProgress(engine, WithinBudget, &budget);
}

zipengine::Status CountOutput(void* context, const uint8_t*, uint32_t count) {
  *static_cast<uint64_t*>(context) += count;
  return zipengine::StatusOk;
}

}  // namespace fuzzsupport
