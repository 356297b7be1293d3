#include "archive/local_header.h"

#include <algorithm>

#include "archive/little_endian.h"
#include "archive/positioned_read.h"
#include "archive/shared_header_fields.h"
#include "archive/zip64_records.h"
#include "zipengine/central_header.h"

namespace zipengine {

LocalFields DecodeLocalFields(const uint8_t* b) {
  LocalFields f;
  DecodeSharedFields(b, f);
  return f;
}

bool PlausibleFields(const LocalFields& f) {
  const bool method = f.Method <= 20 || (f.Method >= 93 && f.Method <= 99);
  // Versions name 1.0 to 9.9, as ten times the version.
  const bool version = (f.VersionNeeded & 0xFF) <= 99;
  return method && version && f.NameLength > 0;
}

size_t DosNameLength(const uint8_t* bytes, size_t count) {
  const auto allowed = [](uint8_t c) {
    static constexpr char Marks[] = "!#$%&'()-@^_`{}~";
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c >= 0x80 ||
           std::find(Marks, Marks + sizeof Marks - 1, char(c)) != Marks + sizeof Marks - 1;
  };
  size_t length = 0;  // of the whole name so far, up to the end of its last part
  size_t at = 0;
  for (;;) {
    size_t base = 0;
    while (at < count && base < 8 && allowed(bytes[at])) ++at, ++base;
    if (base == 0) return length;
    if (at < count && bytes[at] == '.') {
      size_t extension = 0;
      size_t after = at + 1;
      while (after < count && extension < 3 && allowed(bytes[after])) ++after, ++extension;
      if (extension > 0) at = after;
    }
    length = at;
    if (at < count && (bytes[at] == '/' || bytes[at] == '\\')) {
      ++at;
      continue;
    }
    return length;
  }
}

bool PlausibleName(const std::string& name) {
  for (const char c : name)
    if (uint8_t(c) < 0x20) return false;
  return !name.empty();
}

void ApplyLocalZip64(LocalFields& fields, const std::vector<uint8_t>& extra) {
  if (fields.CompressedSize != Zip64Saturated && fields.UncompressedSize != Zip64Saturated) return;
  CentralHeader sizes;
  sizes.CompressedSize = fields.CompressedSize;
  sizes.UncompressedSize = fields.UncompressedSize;
  ApplyZip64Extra(sizes, extra.data(), uint16_t(extra.size()));
  fields.CompressedSize = sizes.CompressedSize;
  fields.UncompressedSize = sizes.UncompressedSize;
}

bool ReadLocalHeader(platform::DosServices& dos, platform::DosFile& file, uint64_t size,
                     uint64_t position, LocalReading& reading, Status& result, bool anySignature) {
  uint8_t fixed[LocalHeaderSize];
  uint32_t got = 0;
  result = ReadAt(dos, file, position, fixed, LocalHeaderSize, got);
  if (result != StatusOk || got != LocalHeaderSize ||
      (!anySignature && Long(fixed) != LocalHeaderSignature))
    return false;
  reading = LocalReading{};
  reading.HeaderStart = position;
  reading.Fields = DecodeLocalFields(fixed + 4);
  LocalFields& f = reading.Fields;
  if (!PlausibleFields(f)) return false;
  const uint64_t blocks = uint64_t{f.NameLength} + f.ExtraLength;
  reading.ExtraStart = position + LocalHeaderSize + f.NameLength;
  reading.DataStart = position + LocalHeaderSize + blocks;
  if (reading.DataStart > size) return false;
  std::vector<uint8_t> bytes(blocks);
  result = ReadAt(dos, file, position + LocalHeaderSize, bytes.data(), uint32_t(blocks), got);
  if (result != StatusOk || got != blocks) return false;
  reading.Name.assign(bytes.begin(), bytes.begin() + f.NameLength);
  reading.Extra.assign(bytes.begin() + f.NameLength, bytes.end());
  if (!PlausibleName(reading.Name)) return false;
  ApplyLocalZip64(f, reading.Extra);
  return true;
}

}  // namespace zipengine
