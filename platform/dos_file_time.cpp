// DOS packed dates and times against host time stamps. A packed date holds
// the year since 1980 in bits 9-15, the month in bits 5-8 and the day in bits
// 0-4; a packed time the hour in bits 11-15, the minute in bits 5-10 and the
// seconds halved in bits 0-4. Both are local time.
#include <ctime>

#include "platform/dos_internal.h"

namespace platform {

namespace {

constexpr int64_t SecondsPerDay = 86400;
// No change of a zone's offset after 1980 moves the clock by this much, so
// where the offset is the same this long before and after an instant, the
// local time there names that instant alone.
constexpr int64_t SteadyOffsetSpan = int64_t{3} * 3600;

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar
// (month 1 to 12).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The zone's offset from UTC at an instant, in seconds east; false where the
// host cannot say.
bool OffsetAt(int64_t seconds, int64_t& offset) {
  const std::time_t host = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&host, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  return true;
}

int64_t MktimeOfFields(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

}  // namespace

// What mktime gives for the stamp's fields, found without it where the
// zone's offset stays the same around the instant: mktime looks at the zone
// file's status at every call, which a file per member pays for, while the
// zone read once (by the first localtime_r) gives the same offsets.
int64_t HostTimeOfDosStamp(uint16_t packedDate, uint16_t packedTime) {
  const int year = 1980 + (packedDate >> 9);
  const int month = (packedDate >> 5) & 0x0F;
  const int day = packedDate & 0x1F;
  const int hour = packedTime >> 11;
  const int minute = (packedTime >> 5) & 0x3F;
  const int second = (packedTime & 0x1F) * 2;
  // Out-of-range fields (month 0, hour 25, as a damaged archive may hold)
  // are carried over into a real date as mktime carries them: months into
  // years, the other fields as a count of days and seconds from the month's
  // first day.
  const int monthsFromJanuary = month - 1;
  const int carriedYears = monthsFromJanuary < 0 ? -1 : monthsFromJanuary / 12;
  const int carriedMonth = monthsFromJanuary - carriedYears * 12;
  const int64_t wall =
      (DaysFromCivil(year + carriedYears, carriedMonth + 1, 1) + day - 1) * SecondsPerDay +
      int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
  int64_t guessed = 0;
  int64_t offset = 0;
  int64_t at = 0;
  int64_t before = 0;
  int64_t after = 0;
  if (OffsetAt(wall, guessed) && OffsetAt(wall - guessed, offset) && OffsetAt(wall - offset, at) &&
      at == offset && OffsetAt(wall - offset - SteadyOffsetSpan, before) && before == offset &&
      OffsetAt(wall - offset + SteadyOffsetSpan, after) && after == offset)
    return wall - offset;
  // Near a change of offset a local time may name two instants or none:
  // mktime chooses.
  return MktimeOfFields(year, month, day, hour, minute, second);
}

namespace dosinternal {

void DosStampOfHostTime(int64_t seconds, uint16_t& packedDate, uint16_t& packedTime) {
  std::time_t host = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&host, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) {
    packedDate = (1 << 5) | 1;  // 1980-01-01
    packedTime = 0;
    return;
  }
  if (year > 2107) {
    packedDate = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    packedTime = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  packedDate =
      static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  packedTime =
      static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

}  // namespace dosinternal

}  // namespace platform
