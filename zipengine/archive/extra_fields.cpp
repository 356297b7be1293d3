#include "zipengine/extra_fields.h"

#include "archive/little_endian.h"
#include "crc32/crc32.h"

namespace zipengine {
namespace {

// Signed 32-bit seconds since 1970, as the Unix fields store them.
ExtraTime UnixSeconds(const uint8_t* bytes) {
  return {int64_t{int32_t(Long(bytes))}, 0};
}

// 100 ns units since 1601-01-01 UTC, as Windows keeps file times.
ExtraTime WindowsFileTime(const uint8_t* bytes) {
  constexpr int64_t UnitsPerSecond = 10'000'000;
  constexpr int64_t SecondsFrom1601To1970 = 11'644'473'600;
  const uint64_t units = uint64_t{Long(bytes)} | uint64_t{Long(bytes + 4)} << 32;
  // Unsigned division: a value past 2^63 is no time any writer makes, and
  // stays in range this way.
  const auto seconds = int64_t(units / UnitsPerSecond) - SecondsFrom1601To1970;
  return {seconds, uint32_t(units % UnitsPerSecond) * 100};
}

}  // namespace

std::optional<ExtraBytes> FindExtraField(ExtraBytes block, uint16_t id) {
  size_t at = 0;
  while (block.size() - at >= 4) {
    const uint16_t fieldId = Word(block.data() + at);
    const uint16_t length = Word(block.data() + at + 2);
    at += 4;
    if (length > block.size() - at) break;
    if (fieldId == id) return block.subspan(at, length);
    at += length;
  }
  return std::nullopt;
}

bool HasUnixField(ExtraBytes block) {
  return FindExtraField(block, PkwareUnixId) || FindExtraField(block, OldUnixId) ||
         FindExtraField(block, UnixOwnerId);
}

std::optional<ExtraTime> ExtendedTimestampModified(ExtraBytes data) {
  // A flags byte (bit 0: the modification time is there), then the times the
  // flags name, the modification time first. The central record's copy
  // keeps the local header's flags but only the modification time.
  constexpr uint8_t HasModified = 1;
  if (data.size() < 5 || (data[0] & HasModified) == 0) return std::nullopt;
  return UnixSeconds(data.data() + 1);
}

std::optional<ExtraTime> NtfsModified(ExtraBytes data) {
  // Four reserved bytes, then attributes of a tag and a size each; tag 1
  // holds the modification, access and creation times.
  constexpr uint16_t TimesTag = 1;
  constexpr uint16_t TimesSize = 24;
  size_t at = 4;
  while (data.size() >= at && data.size() - at >= 4) {
    const uint16_t tag = Word(data.data() + at);
    const uint16_t size = Word(data.data() + at + 2);
    at += 4;
    if (size > data.size() - at) break;
    if (tag == TimesTag && size >= TimesSize) return WindowsFileTime(data.data() + at);
    at += size;
  }
  return std::nullopt;
}

std::optional<ExtraTime> OldUnixModified(ExtraBytes data) {
  // The access time, then the modification time (then, in a local header,
  // the user and group ids).
  if (data.size() < 8) return std::nullopt;
  return UnixSeconds(data.data() + 4);
}

std::optional<ExtraTime> PkwareUnixModified(ExtraBytes data) {
  // As the old Unix field: access time, modification time, ids, then the
  // target of a link or the numbers of a device.
  if (data.size() < 8) return std::nullopt;
  return UnixSeconds(data.data() + 4);
}

std::optional<ExtraTime> ExtraModified(ExtraBytes block) {
  using Reader = std::optional<ExtraTime> (*)(ExtraBytes);
  struct TimeField {
    uint16_t Id;
    Reader Read;
  };
  static constexpr TimeField Fields[] = {{NtfsTimesId, NtfsModified},
                                         {ExtendedTimestampId, ExtendedTimestampModified},
                                         {OldUnixId, OldUnixModified},
                                         {PkwareUnixId, PkwareUnixModified}};
  for (const TimeField& field : Fields) {
    if (const std::optional<ExtraBytes> data = FindExtraField(block, field.Id)) {
      if (const std::optional<ExtraTime> time = field.Read(*data)) return time;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> UnicodePath(ExtraBytes data, std::string_view storedName) {
  // A version byte (1), the CRC-32 of the record's own name, then the name.
  constexpr uint8_t Version = 1;
  if (data.size() < 5 || data[0] != Version) return std::nullopt;
  uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, reinterpret_cast<const uint8_t*>(storedName.data()),
              uint32_t(storedName.size()));
  if (~crc != Long(data.data() + 1)) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(data.data() + 5), data.size() - 5);
}

std::optional<WinZipAes> WinZipAesField(ExtraBytes data) {
  // The version (2 bytes), the vendor "AE", the key size (1, 2, 3 for 128,
  // 192, 256 bits), the method.
  if (data.size() < 7 || data[2] != 'A' || data[3] != 'E') return std::nullopt;
  const uint16_t version = Word(data.data());
  const uint8_t strength = data[4];
  if (version < 1 || version > 2 || strength < 1 || strength > 3) return std::nullopt;
  return WinZipAes{version, uint16_t(64 + 64 * strength), Word(data.data() + 5)};
}

}  // namespace zipengine
