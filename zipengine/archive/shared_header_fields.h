// The fields a local header and a central record share, in the same order
// and at the same distances from each other: from the version needed to the
// extra field's length. Either record's decoder reads them here.
#pragma once

#include <cstdint>

#include "archive/little_endian.h"

namespace zipengine {

// Reads the 26 bytes of the shared fields at b into the record's struct.
template <typename Record>
void DecodeSharedFields(const uint8_t* b, Record& r) {
  r.VersionNeeded = Word(b + 0);
  r.Flags = Word(b + 2);
  r.Method = Word(b + 4);
  r.ModTime = Word(b + 6);
  r.ModDate = Word(b + 8);
  r.Crc32 = Long(b + 10);
  r.CompressedSize = Long(b + 14);
  r.UncompressedSize = Long(b + 18);
  r.NameLength = Word(b + 22);
  r.ExtraLength = Word(b + 24);
}

}  // namespace zipengine
