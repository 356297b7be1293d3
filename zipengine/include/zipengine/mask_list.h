// File-name masks that select members: a member passes a mask list when its
// name matches one of the masks, and every member passes an empty list.
#pragma once

#include <cstdint>
#include <string_view>

#include "zipengine/short_string.h"

namespace zipengine {

struct MaskNode {
  ShortString<8> NameMask;  // compared with the base name; '?' is any character or none
  ShortString<3> ExtMask;   // compared with the extension without its dot
  MaskNode* Next = nullptr;
};

struct MaskList {
  MaskNode* Head = nullptr;
  uint32_t Spare = 0;  // kept for the record's layout; set to 0, read by nothing
};

void InitMaskList(MaskList& masks);
// Gives back every mask.
void FreeMaskList(MaskList& masks);

// Appends the mask for a pattern in the DOS form: base and extension split at
// the first '.', '*' filling the rest of its part with '?', letters in
// capitals, parts cut to 8 and 3 characters; a directory part is ignored.
// False when no block could be had (nothing appended).
bool AddMask(MaskList& masks, std::string_view pattern);

// True when the list is empty or the upper-cased name matches one of its masks.
bool MatchMasks(std::string_view name, const MaskList& masks);
// True when the name (already upper-cased) matches the mask. Masks are
// compared as stored and '*' only matches itself here.
bool MatchMask(std::string_view name, const MaskNode& mask);

}  // namespace zipengine
