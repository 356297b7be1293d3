// The open archive: locating its end record and reading its central directory
// into a member list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace zipengine {

// The archive file while it is open (read by member extraction).
platform::DosFile& ArchiveFile();

}  // namespace zipengine
