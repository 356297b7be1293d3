// A member's extra field block: fields of an id and a length each, which
// later tools use for what the fixed records have no room for. Each kind of
// field has a reader of its own; a field whose data are too short for what
// its reader takes gives nothing, as a block cut short ends the walk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zipengine {

using ExtraBytes = std::span<const uint8_t>;

// The field ids read here.
inline constexpr uint16_t NtfsTimesId = 0x000A;          // Windows file times
inline constexpr uint16_t PkwareUnixId = 0x000D;         // times, uid, gid
inline constexpr uint16_t ExtendedTimestampId = 0x5455;  // "UT": Unix times
inline constexpr uint16_t OldUnixId = 0x5855;            // "UX": Unix times (and ids)
inline constexpr uint16_t UnicodePathId = 0x7075;        // "up": the name in UTF-8
inline constexpr uint16_t UnixOwnerId = 0x7875;          // "ux": Unix uid and gid
inline constexpr uint16_t WinZipAesId = 0x9901;          // "AE": WinZip AES encryption

// The data of the first field with the id in the block; none when there is
// no such field.
std::optional<ExtraBytes> FindExtraField(ExtraBytes block, uint16_t id);

// A moment as the extra fields keep it: seconds since 1970-01-01 UTC, and
// nanoseconds within the second.
struct ExtraTime {
  int64_t Seconds = 0;
  uint32_t Nanoseconds = 0;
  bool operator==(const ExtraTime&) const = default;
};

// True when the block holds a field only Unix tools write (PKWARE's, "UX" or
// "ux"): a local header names no host system, these fields do.
bool HasUnixField(ExtraBytes block);

// The modification time each field holds (its data, as FindExtraField gives
// them). The Unix fields keep signed 32-bit seconds; the Windows field 100 ns
// units since 1601.
std::optional<ExtraTime> ExtendedTimestampModified(ExtraBytes data);
std::optional<ExtraTime> NtfsModified(ExtraBytes data);
std::optional<ExtraTime> OldUnixModified(ExtraBytes data);
std::optional<ExtraTime> PkwareUnixModified(ExtraBytes data);

// The modification time of the first field of the block that has one, the
// finest first: NTFS, UT, UX, then PKWARE's Unix field. None when no field
// holds one: the DOS date and time of the record stand.
std::optional<ExtraTime> ExtraModified(ExtraBytes block);

// The UTF-8 name of a Unicode path field (its data), when the field is of the
// version read here and the CRC-32 it keeps is that of storedName, the name
// of the record it stands in: a name changed by a tool that knew nothing of
// the field is not overridden by the stale one. The bytes are not checked as
// UTF-8.
std::optional<std::string_view> UnicodePath(ExtraBytes data, std::string_view storedName);

// What a WinZip AES field (its data) says of its member: the version of the
// scheme (1, AE-1: the CRC-32 is kept; 2, AE-2: it is not, the
// authentication code stands for it), the AES key size and the method the
// data are compressed with inside the encryption. None for a field of
// another version, vendor or key size.
struct WinZipAes {
  uint16_t Version = 0;
  uint16_t KeyBits = 0;  // 128, 192 or 256
  uint16_t Method = 0;
};
std::optional<WinZipAes> WinZipAesField(ExtraBytes data);

}  // namespace zipengine
