// The client's hooks into an extraction run: five procedure slots, each empty
// at start-up. An empty slot means the call is skipped; a callback that
// answers a boolean answers true to let the engine go on.
#pragma once

#include <cstdint>
#include <string_view>

#include "zipengine/central_header.h"

namespace zipengine {

// Once per selected member, before anything else happens to it: false skips it.
using ConfirmProc = bool (*)(const CentralHeader& header, std::string_view outputName);
// The archive name, its comment (nullptr unless LoadArchiveComment is set;
// valid only during the call) and the comment's stored length.
using CommentProc = void (*)(std::string_view archiveName, const uint8_t* comment, uint16_t length);
// The low 8 bits of the member's method and its output name, just before
// extraction.
using ShowNameProc = void (*)(uint8_t method, std::string_view outputName);
// After each member that OnConfirm let through: true clears the status and
// goes on, false ends the run with the status kept.
using ExtractedProc = bool (*)(const CentralHeader& header, std::string_view outputName,
                               uint16_t status);
// After each block written without error: bytes so far, the member's
// uncompressed size. False stops the member with status 2926.
using ProgressProc = bool (*)(int32_t done, int32_t total);

struct CallbackSlots {
  ConfirmProc OnConfirm = nullptr;
  CommentProc OnComment = nullptr;
  ShowNameProc OnShowName = nullptr;
  ExtractedProc OnExtracted = nullptr;
  ProgressProc OnProgress = nullptr;
};

void SetOnConfirm(ConfirmProc proc);
void SetOnComment(CommentProc proc);
void SetOnShowName(ShowNameProc proc);
void SetOnExtracted(ExtractedProc proc);
void SetOnProgress(ProgressProc proc);
// Empties all five slots.
void ClearCallbacks();

// The slots as they stand (the engine's own use).
const CallbackSlots& Callbacks();

}  // namespace zipengine
