// DOS stamps read as local time: the host time of every half hour of whole
// years, in zones with and without daylight saving (north and south, changes
// of an hour and of half an hour, at odd minutes), and of stamps with fields
// out of range, is what mktime makes of the same fields.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "testsupport/time_zone.h"

namespace platform::testing {
namespace {

using testsupport::ScopedTimeZone;

// The fields of a packed stamp, as mktime reads them with the zone deciding
// on daylight saving.
int64_t MktimeOf(uint16_t packedDate, uint16_t packedTime) {
  std::tm local{};
  local.tm_year = 80 + (packedDate >> 9);
  local.tm_mon = ((packedDate >> 5) & 0x0F) - 1;
  local.tm_mday = packedDate & 0x1F;
  local.tm_hour = packedTime >> 11;
  local.tm_min = (packedTime >> 5) & 0x3F;
  local.tm_sec = (packedTime & 0x1F) * 2;
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

uint16_t PackDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
uint16_t PackTime(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// POSIX zone rules, so that no zone file of the host is needed.
constexpr const char* Zones[] = {
    "UTC0",
    "XST5",                                // behind UTC, no daylight saving
    "CET-1CEST,M3.5.0,M10.5.0/3",          // ahead, summer time north
    "EST5EDT,M3.2.0,M11.1.0",              // behind, summer time north
    "AEST-10AEDT,M10.1.0,M4.1.0/3",        // summer time south, across the new year
    "LHST-10:30LHDT-11,M10.1.0,M4.1.0",    // a change of half an hour
    "NST3:30NDT,M3.2.0/0:01,M11.1.0/0:01"  // changes at a minute past midnight
};

TEST(DosFileTime, EveryHalfHourOfWholeYearsIsWhatMktimeMakesOfIt) {
  constexpr int DaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (const char* zoneRule : Zones) {
    SCOPED_TRACE(zoneRule);
    ScopedTimeZone zone(zoneRule);
    // The first year, a leap year, a year that is not, the last year.
    for (const int year : {1980, 1996, 2023, 2107}) {
      int mismatches = 0;
      for (int month = 1; month <= 12; ++month) {
        const int days = month == 2 && year % 4 != 0 ? 28 : DaysInMonth[month - 1];
        for (int day = 1; day <= days; ++day) {
          for (int halfHour = 0; halfHour < 48; ++halfHour) {
            const uint16_t date = PackDate(year, month, day);
            const uint16_t time = PackTime(halfHour / 2, halfHour % 2 * 30 + 1, 58);
            const int64_t expected = MktimeOf(date, time);
            if (HostTimeOfDosStamp(date, time) != expected && ++mismatches <= 3)
              ADD_FAILURE() << year << "-" << month << "-" << day << " half hour " << halfHour
                            << ": " << HostTimeOfDosStamp(date, time) << " against mktime's "
                            << expected;
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << year;
    }
  }
}

TEST(DosFileTime, FieldsOutOfRangeAreCarriedOverAsMktimeCarriesThem) {
  // Raw packed fields: month 0 and 13 to 15, day 0 and past the month's end,
  // hours 24 to 31, minutes 60 to 63, seconds 60 and 62, at either end of
  // the years a stamp holds.
  struct Case {
    const char* What;
    int YearsSince1980, Month, Day, Hour, Minute, HalfSeconds;
  } cases[] = {
      {"month 0", 14, 0, 15, 12, 0, 0},
      {"month 0 of the first year", 0, 0, 1, 0, 0, 0},
      {"month 13", 14, 13, 1, 0, 0, 0},
      {"month 15 of the last year", 127, 15, 31, 23, 59, 29},
      {"day 0", 20, 3, 0, 6, 0, 0},
      {"day 31 of February", 20, 2, 31, 6, 0, 0},
      {"day 0 of month 0", 5, 0, 0, 0, 0, 0},
      {"hour 24", 30, 6, 30, 24, 0, 0},
      {"hour 31", 30, 12, 31, 31, 63, 31},
      {"minute 63", 30, 7, 4, 10, 63, 0},
      {"seconds 60 and 62", 30, 7, 4, 10, 59, 31},
      {"seconds 60", 30, 7, 4, 10, 59, 30},
  };
  for (const char* zoneRule : Zones) {
    SCOPED_TRACE(zoneRule);
    ScopedTimeZone zone(zoneRule);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.What);
      const auto date = static_cast<uint16_t>(c.YearsSince1980 << 9 | c.Month << 5 | c.Day);
      const auto time = static_cast<uint16_t>(c.Hour << 11 | c.Minute << 5 | c.HalfSeconds);
      EXPECT_EQ(HostTimeOfDosStamp(date, time), MktimeOf(date, time));
    }
  }
}

}  // namespace
}  // namespace platform::testing
