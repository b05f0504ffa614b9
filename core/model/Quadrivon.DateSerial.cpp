#include "Quadrivon.DateSerial.hpp"

namespace Quadrivon {

namespace {

constexpr int64_t kEpoch1900 = DaysFromCivil(1899, 12, 30);
constexpr int64_t kEpoch1904 = DaysFromCivil(1904, 1, 1);
constexpr int64_t kFirstRealSerial = 61;  // 1 March 1900

}  // namespace

TCivilDate CivilFromDays(int64_t ADays) noexcept {
  const int64_t z = ADays + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int64_t DaysInMonth(int64_t AYear, int64_t AMonth, TDateSystem ASystem) noexcept {
  static constexpr int64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (AMonth < 1 || AMonth > 12) return 0;
  const bool leap = IsLeapYear(AYear) || (AYear == 1900 && ASystem == ds1900);
  return AMonth == 2 && leap ? 29 : days[AMonth - 1];
}

int64_t SerialFromDate(int64_t AYear, int64_t AMonth, int64_t ADay, TDateSystem ASystem) noexcept {
  if (ASystem == ds1904) return DaysFromCivil(AYear, AMonth, ADay) - kEpoch1904;
  // Counted from the first of the month, so that the phantom 29 February 1900 has its serial.
  int64_t first = DaysFromCivil(AYear, AMonth, 1) - kEpoch1900;
  if (first < kFirstRealSerial) --first;
  return first + ADay - 1;
}

TCivilDate DateFromSerial(int64_t ASerial, TDateSystem ASystem) noexcept {
  if (ASystem == ds1904) return CivilFromDays(kEpoch1904 + ASerial);
  if (ASerial == 0) return {1900, 1, 0};
  if (ASerial == 60) return {1900, 2, 29};
  return CivilFromDays(kEpoch1900 + (ASerial < 60 ? ASerial + 1 : ASerial));
}

int WeekdayOfSerial(int64_t ASerial, TDateSystem ASystem) noexcept {
  // 1900 serials count one day too many before March 1900, so serial 1 is a Sunday as
  // mainstream programs show it; 1 January 1904 was a Friday.
  const int64_t w = (ASerial + (ASystem == ds1904 ? 5 : 6)) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

}  // namespace Quadrivon
