// The repair search over a compressed member: each set of edits tried is
// decoded, and the member is repaired when its output has the size and
// CRC-32 its header gives. The decoder shows where the data first go wrong
// (where it met a fault in the stream, or where the stream ended before its
// data did): the damage lies before that place, so the places nearest before
// it are tried first, and with more than one edit to find, an edit that lets
// the decoder run past where it went wrong is kept and the search goes on from
// there. Where the decoder tells no place (a method whose every stream
// decodes, such as reduce), the output of the damaged data shows it: one edit
// is looked for first where the output stops looking like what came before
// (extract/output_profile.h); with more, the edits that let the decoder run
// furthest are.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/stored_repair.h"
#include "zipengine/central_header.h"
#include "zipengine/salvage.h"

namespace zipengine {

struct Engine;

// Searches for count of the places whose edits make the data decode by the
// header's method and flags to its UncompressedSize bytes of its Crc32; true
// with the edits, in the order of their places. With a count of 0, whether
// the data decode so as they are.
bool SearchDecodedRepair(Engine& engine, const CentralHeader& header,
                         const std::vector<uint8_t>& data, const EditPlaces& places, uint32_t count,
                         RepairBudget& budget, std::vector<ByteEdit>& edits);

}  // namespace zipengine
