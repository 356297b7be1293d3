// The engine's option word: 0 at start-up.
#pragma once

#include <cstdint>

namespace zipengine {

struct Engine;

// Keep the directory part of member names and create missing directories.
inline constexpr uint16_t KeepPaths = 1;
// Read the archive comment into memory before OnComment is called.
inline constexpr uint16_t LoadArchiveComment = 2;
// Read each member's file comment into its MemberNode.
inline constexpr uint16_t LoadMemberComments = 4;

uint16_t ExtractOptions(const Engine& engine);
void SetExtractOptions(Engine& engine, uint16_t options);
// True when every bit of mask is set in the engine's ExtractOptions.
bool OptionSet(const Engine& engine, uint16_t mask);

}  // namespace zipengine
