// Date and time functions of the core library.
//
// Serials count days from 30 December 1899 (day 0), the fraction being the time of day. From
// 1 March 1900 (serial 61) on they are the plain day count. Below that the serials follow the
// mainstream programs and the number-format engine: 1 is 1 January 1900, 60 is the 29 February
// 1900 that never was, and 0 is "January 0, 1900". The last date is 31 December 9999.

#include <algorithm>
#include <cmath>
#include <ctime>

#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

namespace {

constexpr int64_t FirstRealSerial = 61;  // 1 March 1900
constexpr int64_t LastSerial = 2958465;  // 31 December 9999
constexpr int64_t SecondsPerDay = 86400;

struct TCivilDate {
  int64_t Year;
  int64_t Month;  // 1 to 12
  int64_t Day;
};

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr int64_t DaysFromCivil(int64_t AYear, int64_t AMonth, int64_t ADay) {
  const int64_t y = AYear - (AMonth <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (AMonth + (AMonth > 2 ? -3 : 9)) + 2) / 5 + ADay - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

TCivilDate CivilFromDays(int64_t ADays) {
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

constexpr int64_t SerialEpoch = DaysFromCivil(1899, 12, 30);

// The serial of a plain calendar date, with the phantom 29 February 1900 before March 1900.
int64_t SerialFromCivil(int64_t AYear, int64_t AMonth, int64_t ADay) {
  const int64_t days = DaysFromCivil(AYear, AMonth, ADay) - SerialEpoch;
  return days < FirstRealSerial ? days - 1 : days;
}

// The calendar date of a whole serial from 0 to LastSerial.
TCivilDate CivilFromSerial(int64_t ASerial) {
  if (ASerial == 0) return {1900, 1, 0};
  if (ASerial == 60) return {1900, 2, 29};
  return CivilFromDays(SerialEpoch + (ASerial < 60 ? ASerial + 1 : ASerial));
}

int64_t DaysInMonth(int64_t AYear, int64_t AMonth) {
  static constexpr int64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (AYear % 4 == 0 && AYear % 100 != 0) || AYear % 400 == 0 || AYear == 1900;
  return AMonth == 2 && leap ? 29 : days[AMonth - 1];
}

// Year and month after adding AMonths; false when the year leaves 0 to 9999.
bool AddMonths(int64_t AYear, int64_t AMonth, int64_t AMonths, int64_t& AOutYear, int64_t& AOutMonth) {
  if (std::llabs(AMonths) > 200000) return false;
  const int64_t total = AYear * 12 + (AMonth - 1) + AMonths;
  if (total < 0 || total >= 10000 * 12) return false;
  AOutYear = total / 12;
  AOutMonth = total % 12 + 1;
  return true;
}

TCellValue SerialValue(int64_t ASerial) {
  return ASerial < 0 || ASerial > LastSerial ? ErrorValue(ceNum) : NumberValue(static_cast<double>(ASerial));
}

// The whole serial of argument 0; false for a serial outside the calendar.
bool ReadSerial(const TFunctionCall& C, int64_t& ASerial) {
  const double x = std::floor(C.Number(0));
  if (x < 0.0 || x > static_cast<double>(LastSerial)) return false;
  ASerial = static_cast<int64_t>(x);
  return true;
}

// ---- building dates and times ----

// Years 0 to 1899 count from 1900; months and days beyond their range carry over.
TCellValue Date(const TFunctionCall& C) {
  int64_t year = C.Integer(0);
  const int64_t month = std::clamp<int64_t>(C.Integer(1), -1000000, 1000000);
  const int64_t day = std::clamp<int64_t>(C.Integer(2), -100000000, 100000000);
  if (year < 0 || year > 9999) return ErrorValue(ceNum);
  if (year < 1900) year += 1900;
  int64_t y = 0, m = 0;
  if (!AddMonths(year, 1, month - 1, y, m)) return ErrorValue(ceNum);
  return SerialValue(SerialFromCivil(y, m, 1) + day - 1);
}

// Minutes and seconds beyond their range carry over; the total wraps at midnight.
TCellValue Time(const TFunctionCall& C) {
  const int64_t h = C.Integer(0), m = C.Integer(1), s = C.Integer(2);
  constexpr int64_t limit = 32767;
  if (std::llabs(h) > limit || std::llabs(m) > limit || std::llabs(s) > limit) return ErrorValue(ceNum);
  const int64_t total = h * 3600 + m * 60 + s;
  if (total < 0) return ErrorValue(ceNum);
  return NumberValue(static_cast<double>(total % SecondsPerDay) / static_cast<double>(SecondsPerDay));
}

// The local date and time as a serial.
double NowSerial() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int64_t date = SerialFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return static_cast<double>(date) + static_cast<double>(seconds) / static_cast<double>(SecondsPerDay);
}

TCellValue Today(const TFunctionCall&) { return NumberValue(std::floor(NowSerial())); }
TCellValue Now(const TFunctionCall&) { return NumberValue(NowSerial()); }

// ---- taking dates and times apart ----

enum TDatePart : uint8_t { dpYear, dpMonth, dpDay };

template <TDatePart Part>
TCellValue DatePart(const TFunctionCall& C) {
  int64_t serial = 0;
  if (!ReadSerial(C, serial)) return ErrorValue(ceNum);
  const TCivilDate d = CivilFromSerial(serial);
  return NumberValue(static_cast<double>(Part == dpYear ? d.Year : (Part == dpMonth ? d.Month : d.Day)));
}

enum TTimePart : uint8_t { tpHour, tpMinute, tpSecond };

// The time of day is rounded to the whole second, as it is shown.
template <TTimePart Part>
TCellValue TimePart(const TFunctionCall& C) {
  const double x = C.Number(0);
  if (x < 0.0 || x > static_cast<double>(LastSerial + 1)) return ErrorValue(ceNum);
  int64_t seconds = static_cast<int64_t>(std::round((x - std::floor(x)) * static_cast<double>(SecondsPerDay)));
  seconds %= SecondsPerDay;
  const int64_t part = Part == tpHour ? seconds / 3600 : (Part == tpMinute ? seconds / 60 % 60 : seconds % 60);
  return NumberValue(static_cast<double>(part));
}

// Type 1 counts Sunday 1 to Saturday 7, type 2 Monday 1 to Sunday 7, type 3 Monday 0 to Sunday 6,
// types 11 to 17 count from 1 on Monday to Sunday respectively.
TCellValue Weekday(const TFunctionCall& C) {
  int64_t serial = 0;
  if (!ReadSerial(C, serial)) return ErrorValue(ceNum);
  const int64_t type = C.Integer(1, 1);
  const int64_t sunday0 = (serial + 6) % 7;  // 0 Sunday ... 6 Saturday
  int64_t firstDay = 0;                       // the weekday (Sunday 0) numbered first
  int64_t base = 1;
  if (type == 1 || type == 17) firstDay = 0;
  else if (type == 2 || type == 11) firstDay = 1;
  else if (type == 3) firstDay = 1, base = 0;
  else if (type >= 12 && type <= 16) firstDay = type - 10;
  else return ErrorValue(ceNum);
  return NumberValue(static_cast<double>((sunday0 - firstDay + 7) % 7 + base));
}

// The month of argument 0 moved by argument 1; false outside the calendar.
bool ShiftedMonth(const TFunctionCall& C, TCivilDate& ADate) {
  int64_t serial = 0;
  if (!ReadSerial(C, serial)) return false;
  const TCivilDate start = CivilFromSerial(serial);
  ADate.Day = start.Day;
  return AddMonths(start.Year, start.Month, C.Integer(1), ADate.Year, ADate.Month);
}

TCellValue EoMonth(const TFunctionCall& C) {
  TCivilDate d{};
  if (!ShiftedMonth(C, d)) return ErrorValue(ceNum);
  return SerialValue(SerialFromCivil(d.Year, d.Month, 1) + DaysInMonth(d.Year, d.Month) - 1);
}

TCellValue EDate(const TFunctionCall& C) {
  TCivilDate d{};
  if (!ShiftedMonth(C, d)) return ErrorValue(ceNum);
  const int64_t day = std::min(d.Day, DaysInMonth(d.Year, d.Month));
  return SerialValue(SerialFromCivil(d.Year, d.Month, 1) + day - 1);
}

// ---- reading dates ----

bool TryDatePart(std::u16string_view AText, double& ADays) {
  if (TryReadShortDate(AText, ADays)) return true;
  TFormatSettings iso = TFormatSettings::Invariant();
  iso.ShortDateFormat = u"yyyy-mm-dd";
  iso.DateSeparator = u'-';
  return TryReadShortDate(AText, ADays, iso);
}

// A date typed as the settings show dates (or as yyyy-mm-dd), optionally followed by a time of
// day, which is dropped.
TCellValue DateValue(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  if (IsError(v)) return v;
  if (v.Kind != cvkText) return ErrorValue(ceValue);
  const std::u16string_view text = TrimBlanks(v.Text);
  const std::u16string_view datePart = text.substr(0, text.find(u' '));
  double days = 0.0, whole = 0.0;
  if (!TryDatePart(datePart, days) || !TryTextToNumber(text, whole)) return ErrorValue(ceValue);
  const int64_t plain = static_cast<int64_t>(days);  // the reader counts without the phantom leap day
  return SerialValue(plain < FirstRealSerial ? plain - 1 : plain);
}

constexpr TFunctionSpec Table[] = {
    {u"TODAY", 0, 0, 0, fnfVolatile, Today},
    {u"NOW", 0, 0, 0, fnfVolatile, Now},
    {u"DATE", 3, 3, NumArgs(0, 1, 2), fnfNone, Date},
    {u"TIME", 3, 3, NumArgs(0, 1, 2), fnfNone, Time},
    {u"YEAR", 1, 1, NumArgs(0), fnfNone, DatePart<dpYear>},
    {u"MONTH", 1, 1, NumArgs(0), fnfNone, DatePart<dpMonth>},
    {u"DAY", 1, 1, NumArgs(0), fnfNone, DatePart<dpDay>},
    {u"HOUR", 1, 1, NumArgs(0), fnfNone, TimePart<tpHour>},
    {u"MINUTE", 1, 1, NumArgs(0), fnfNone, TimePart<tpMinute>},
    {u"SECOND", 1, 1, NumArgs(0), fnfNone, TimePart<tpSecond>},
    {u"WEEKDAY", 1, 2, NumArgs(0, 1), fnfNone, Weekday},
    {u"EOMONTH", 2, 2, NumArgs(0, 1), fnfNone, EoMonth},
    {u"EDATE", 2, 2, NumArgs(0, 1), fnfNone, EDate},
    {u"DATEVALUE", 1, 1, 0, fnfNone, DateValue},
};

}  // namespace

std::span<const TFunctionSpec> DateFunctions() noexcept { return Table; }

}  // namespace Quadrivon::Builtins
