#include "zipengine/reference_matches.h"

namespace zipengine {

ReferenceMatch ReferenceLongestMatch(const uint8_t* data, size_t size, size_t pos,
                                     uint32_t maxLength, uint32_t maxDistance, bool noNearThree) {
  ReferenceMatch best;
  if (size - pos < maxLength) maxLength = uint32_t(size - pos);
  for (uint32_t distance = 1; distance <= maxDistance && distance <= pos; ++distance) {
    uint32_t length = 0;
    while (length < maxLength && data[pos - distance + length] == data[pos + length]) ++length;
    if (length < 3 || (length == 3 && noNearThree && distance <= 256)) continue;
    if (length > best.Length) {
      best.Length = length;
      best.Distance = distance;
    }
  }
  return best;
}

}  // namespace zipengine
