// A member's local header read where it stands, as the salvage reads it:
// its fields, its name and extra field, where its data begin, and whether it
// is plausible at all (a signature inside a member's data reads as nonsense
// far more often than not).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "zipengine/archive_status.h"

namespace zipengine {

// The fixed part of a local header after its signature.
struct LocalFields {
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t ModTime = 0;
  uint16_t ModDate = 0;
  uint32_t Crc32 = 0;
  uint64_t CompressedSize = 0;  // through its ZIP64 block when saturated
  uint64_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
};

inline constexpr uint32_t LocalFieldsLength = 26;

// Decodes the 26 bytes after the signature.
LocalFields DecodeLocalFields(const uint8_t* bytes);

struct LocalReading {
  uint64_t HeaderStart = 0;
  LocalFields Fields;
  std::string Name;  // every byte of it
  std::vector<uint8_t> Extra;
  uint64_t ExtraStart = 0;
  uint64_t DataStart = 0;
  bool Repaired = false;  // read with a byte put back or taken out
  // The bits of the CRC-32 and of the uncompressed size that were read: a
  // byte put back into one of them is not known, and the decoded data give
  // it, the other bits confirming them.
  uint32_t CrcKnown = 0xFFFFFFFFu;
  uint32_t SizeKnown = 0xFFFFFFFFu;
};

// The length of the name at the start of bytes (count of them) as DOS wrote
// names: parts of up to eight characters and an extension of up to three
// after a dot, of the characters DOS allows in them, parted by '/' or '\';
// 0 when the bytes there begin no such name.
size_t DosNameLength(const uint8_t* bytes, size_t count);

// True for fields a writer could have made: a method of the known range, a
// version it names, a name of at least one byte.
bool PlausibleFields(const LocalFields& fields);
// True for a name a writer could have stored: no NUL, no byte below 0x20.
bool PlausibleName(const std::string& name);

// Reads the local header whose signature stands at position in the file of
// size bytes. False when it does not fit the file or is not plausible. With
// anySignature, the four bytes of its signature may hold anything (a central
// record places a header there whose signature was damaged).
bool ReadLocalHeader(platform::DosServices& dos, platform::DosFile& file, uint64_t size,
                     uint64_t position, LocalReading& reading, Status& result,
                     bool anySignature = false);

// Takes the sizes a ZIP64 block of the extra field gives where the fixed
// fields are saturated (both, in the order uncompressed, compressed).
void ApplyLocalZip64(LocalFields& fields, const std::vector<uint8_t>& extra);

}  // namespace zipengine
