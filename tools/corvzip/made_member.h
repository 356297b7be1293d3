// One member of corvzip create made from a host file: its method chosen and
// its data compressed. A file of up to HeldMemberLimit bytes is read once
// into memory and its compressed data are held there until they are written;
// a larger one is measured by reading it through, and compressed again
// straight into the archive when its turn comes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "zipengine/archive_writer.h"
#include "zipengine/byte_streams.h"
#include "zipengine/compress.h"

namespace corvzip {

inline constexpr uint64_t HeldMemberLimit = 32u << 20;

// What --method and the implode options ask for.
struct MethodRequest {
  bool Best = true;  // the smallest of the methods; else Options as given
  zipengine::CompressOptions Options;
};

struct MadeMember {
  std::string Error;                   // why the member cannot be made; empty when it can
  zipengine::CompressOptions Options;  // the method chosen
  zipengine::CompressResult Result;    // what it came to (sizes, CRC-32, flags)
  bool Held = false;                   // Data hold the compressed bytes
  std::string Data;
  time_t ModTime = 0;  // the file's modification time, as read
};

// Chooses the method for the file and, when it is small enough, compresses it.
MadeMember MakeMember(const std::string& host, const MethodRequest& request);

// Writes the member's data into the archive: the held bytes, or the file
// compressed again with the chosen method (and checked to be unchanged).
// False with a message in error.
bool WriteMemberData(const std::string& host, const MadeMember& made, zipengine::ArchiveWriter& to,
                     std::string& error);

// "shrunk", "imploded 8K, 3 trees", ...
const char* MethodLabel(uint16_t method, uint16_t flags);

}  // namespace corvzip
