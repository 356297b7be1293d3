// DOS packed dates and times against host time stamps. A packed date holds
// the year since 1980 in bits 9-15, the month in bits 5-8 and the day in bits
// 0-4; a packed time the hour in bits 11-15, the minute in bits 5-10 and the
// seconds halved in bits 0-4. Both are local time.
#include <ctime>

#include "platform/dos_internal.h"

namespace platform {

int64_t HostTimeOfDosStamp(uint16_t packedDate, uint16_t packedTime) {
  std::tm local{};
  local.tm_year = 80 + (packedDate >> 9);
  local.tm_mon = ((packedDate >> 5) & 0x0F) - 1;
  local.tm_mday = packedDate & 0x1F;
  local.tm_hour = packedTime >> 11;
  local.tm_min = (packedTime >> 5) & 0x3F;
  local.tm_sec = (packedTime & 0x1F) * 2;
  local.tm_isdst = -1;
  // Out-of-range fields (month 0, hour 25, as a damaged archive may hold)
  // are carried over by mktime into a real date rather than refused.
  return static_cast<int64_t>(std::mktime(&local));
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
