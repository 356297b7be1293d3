// Stand-ins for the decoders not yet in this folder: a member of their method
// ends with "Unknown compression method". The build compiles a stand-in only
// while its decoder's source file is absent.
#include "zipengine/archive_status.h"
#include "zipengine/decoders.h"

namespace zipengine {

#ifdef ZIPENGINE_PENDING_UNSHRINK
void Unshrink() {
  SetArchiveStatus(StatusUnknownMethod);
}
#endif
#ifdef ZIPENGINE_PENDING_UNREDUCE
void Unreduce() {
  SetArchiveStatus(StatusUnknownMethod);
}
#endif
#ifdef ZIPENGINE_PENDING_EXPLODE
void Explode() {
  SetArchiveStatus(StatusUnknownMethod);
}
#endif

}  // namespace zipengine
