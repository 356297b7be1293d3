#include "zipengine/central_header.h"

#include "archive/little_endian.h"
#include "archive/shared_header_fields.h"

namespace zipengine {

CentralHeader DecodeCentralHeader(const uint8_t (&b)[CentralHeaderSize]) {
  // Offsets count from the byte after the signature.
  CentralHeader h;
  h.VersionMadeBy = Word(b + 0);
  DecodeSharedFields(b + 2, h);
  h.CommentLength = Word(b + 28);
  h.DiskNumberStart = Word(b + 30);
  h.InternalAttributes = Word(b + 32);
  h.ExternalAttributes = Long(b + 34);
  h.LocalHeaderOffset = Long(b + 38);
  return h;
}

}  // namespace zipengine
