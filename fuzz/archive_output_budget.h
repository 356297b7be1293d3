// The output bound of a fuzz target that reads whole archives. A member's
// declared size is the fuzzer's to choose and a decoder goes on to it past
// the end of its data, so each reading ends once its members have output more
// than MaxArchiveOutput: the progress call unwinds the extraction (throwing
// ArchiveOutputEnded), as a program ended from inside it does.
#pragma once

#include <cstdint>

#include "zipengine/archive_status.h"
#include "zipengine/engine.h"

namespace fuzzsupport {

inline constexpr int64_t MaxArchiveOutput = int64_t{16} * 1024;

// What the progress call throws once the bound is passed.
struct ArchiveOutputEnded {};

// The output of the members before the current one, and of the current one.
struct OutputBudget {
  int64_t Earlier = 0;
  int64_t Current = 0;
};

// Sets the engine's extracted and progress calls to keep budget, going on to
// every member whatever the one before gave.
void SetOutputBudget(zipengine::Engine& engine, OutputBudget& budget);

// An output procedure that only counts the bytes into the uint64_t its
// context points to.
zipengine::Status CountOutput(void* context, const uint8_t* bytes, uint32_t count);

}  // namespace fuzzsupport
