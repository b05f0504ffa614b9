#pragma once
// Date serials: the numbers cells hold for dates, in the two date systems of spreadsheet files,
// and the one conversion between serials and calendar dates that every part of the program uses
// (date functions, number formats, text read as a date, file readers, validation, pivot tables).
//
// A serial's whole part is the day, its fraction the time of day.
// - The 1900 system (the default) counts days from 30 December 1899 as mainstream programs do:
//   1 is 1 January 1900, 60 the 29 February 1900 that never was, 61 is 1 March 1900, and 0 is
//   "January 0, 1900". From 61 on the serial is the plain day count.
// - The 1904 system counts from 1 January 1904 (serial 0) with no phantom day: a date's 1904
//   serial is its 1900 serial less 1462.
// Both end at 31 December 9999.

#include <cstdint>
#include <string_view>

namespace Quadrivon {

enum TDateSystem : uint8_t { ds1900, ds1904 };

struct TCivilDate {
  int64_t Year = 1900;
  int64_t Month = 1;  // 1 to 12
  int64_t Day = 0;
};

// The 1900 serial of 1 January 1904, the start of the 1904 system.
inline constexpr int64_t kDate1904Offset = 1462;
// The 1900 serial of 1 January 1970.
inline constexpr int64_t kUnixEpochSerial = 25569;

// Days since 1 January 1970 of a proleptic Gregorian date; the day may lie outside its month
// (it carries over), the month must be 1 to 12.
constexpr int64_t DaysFromCivil(int64_t AYear, int64_t AMonth, int64_t ADay) noexcept {
  const int64_t y = AYear - (AMonth <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (AMonth + (AMonth > 2 ? -3 : 9)) + 2) / 5 + ADay - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
// The proleptic Gregorian date of a day count since 1 January 1970.
TCivilDate CivilFromDays(int64_t ADays) noexcept;

// The real calendar's leap years.
constexpr bool IsLeapYear(int64_t AYear) noexcept { return (AYear % 4 == 0 && AYear % 100 != 0) || AYear % 400 == 0; }
// Days of a month as the serials count them: February 1900 has 29 in the 1900 system.
int64_t DaysInMonth(int64_t AYear, int64_t AMonth, TDateSystem ASystem = ds1900) noexcept;

// The serial of a date (month 1 to 12; the day carries over from the first of the month, so
// 29 February 1900 is 60 in the 1900 system). Dates outside the system give serials outside
// 0 to LastSerial: callers check with IsSerialInRange.
int64_t SerialFromDate(int64_t AYear, int64_t AMonth, int64_t ADay, TDateSystem ASystem = ds1900) noexcept;
// The date of a whole serial from 0 to LastSerial (0 is 1900-01-00 in the 1900 system).
TCivilDate DateFromSerial(int64_t ASerial, TDateSystem ASystem = ds1900) noexcept;
// The weekday of a whole serial, 0 Sunday to 6 Saturday (1900 system: serial 1 is a Sunday).
int WeekdayOfSerial(int64_t ASerial, TDateSystem ASystem = ds1900) noexcept;

// The serial of 31 December 9999.
constexpr int64_t LastSerial(TDateSystem ASystem = ds1900) noexcept {
  return ASystem == ds1904 ? 2958465 - kDate1904Offset : 2958465;
}
constexpr bool IsSerialInRange(int64_t ASerial, TDateSystem ASystem = ds1900) noexcept {
  return ASerial >= 0 && ASerial <= LastSerial(ASystem);
}

// A serial of one system as the other counts the same moment (1900 <-> 1904: 1462 days apart).
constexpr double ConvertSerial(double ASerial, TDateSystem AFrom, TDateSystem ATo) noexcept {
  if (AFrom == ATo) return ASerial;
  const double offset = static_cast<double>(kDate1904Offset);
  return AFrom == ds1900 ? ASerial - offset : ASerial + offset;
}

// An ISO 8601 date-time as ODS date values and XLSX cells of type "d" hold it: "yyyy-mm-dd",
// optionally followed by "T" or a blank and "hh:nn[:ss[.fff]]" with an optional "Z". A time that
// does not read (a time-zone offset, say) leaves the date alone. ADateTime: the date's serial in
// ASystem ("1900-01-01" is 1, "1900-02-28" 59, "1900-03-01" 61 in the 1900 system) with the time
// of day as the fraction; 0 when false.
bool OdsParseDateValue(std::u16string_view AText, double& ADateTime, TDateSystem ASystem = ds1900);

}  // namespace Quadrivon
