// Date and time functions of the core library.
//
// Serials count days in the workbook's date system (Quadrivon.DateSerial.hpp), the fraction being
// the time of day. In the 1900 system 1 is 1 January 1900, 60 the 29 February 1900 that never was
// and 0 "January 0, 1900"; in the 1904 system 0 is 1 January 1904. The last date is
// 31 December 9999.

#include <algorithm>
#include <cmath>
#include <ctime>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon::Builtins {

namespace {

constexpr int64_t WholeSecondsPerDay = 86400;

// Year and month after adding AMonths; false when the year leaves 0 to 9999.
bool AddMonths(int64_t AYear, int64_t AMonth, int64_t AMonths, int64_t& AOutYear, int64_t& AOutMonth) {
  if (std::llabs(AMonths) > 200000) return false;
  const int64_t total = AYear * 12 + (AMonth - 1) + AMonths;
  if (total < 0 || total >= 10000 * 12) return false;
  AOutYear = total / 12;
  AOutMonth = total % 12 + 1;
  return true;
}

// The whole serial of argument 0; false for a serial outside the calendar.
bool ReadSerial(const TFunctionCall& C, int64_t& ASerial) {
  const double x = std::floor(C.Number(0));
  if (x < 0.0 || x > static_cast<double>(LastSerial(C.DateSystem()))) return false;
  ASerial = static_cast<int64_t>(x);
  return true;
}

// ---- building dates and times ----

// Years 0 to 1899 count from 1900; months and days beyond their range carry over.
TCellValue Date(const TFunctionCall& C) {
  const TDateSystem system = C.DateSystem();
  int64_t year = C.Integer(0);
  const int64_t month = std::clamp<int64_t>(C.Integer(1), -1000000, 1000000);
  const int64_t day = std::clamp<int64_t>(C.Integer(2), -100000000, 100000000);
  if (year < 0 || year > 9999) return ErrorValue(ceNum);
  if (year < 1900) year += 1900;
  int64_t y = 0, m = 0;
  if (!AddMonths(year, 1, month - 1, y, m)) return ErrorValue(ceNum);
  return SerialValue(SerialFromDate(y, m, day, system), system);
}

// Minutes and seconds beyond their range carry over; the total wraps at midnight.
TCellValue Time(const TFunctionCall& C) {
  const int64_t h = C.Integer(0), m = C.Integer(1), s = C.Integer(2);
  constexpr int64_t limit = 32767;
  if (std::llabs(h) > limit || std::llabs(m) > limit || std::llabs(s) > limit) return ErrorValue(ceNum);
  const int64_t total = h * 3600 + m * 60 + s;
  if (total < 0) return ErrorValue(ceNum);
  return NumberValue(static_cast<double>(total % WholeSecondsPerDay) / static_cast<double>(WholeSecondsPerDay));
}

// The local date and time as a serial.
double NowSerial(TDateSystem ASystem) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int64_t date = SerialFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, ASystem);
  const int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return static_cast<double>(date) + static_cast<double>(seconds) / static_cast<double>(WholeSecondsPerDay);
}

TCellValue Today(const TFunctionCall& C) { return NumberValue(std::floor(NowSerial(C.DateSystem()))); }
TCellValue Now(const TFunctionCall& C) { return NumberValue(NowSerial(C.DateSystem())); }

// ---- taking dates and times apart ----

enum TDatePart : uint8_t { dpYear, dpMonth, dpDay };

template <TDatePart Part>
TCellValue DatePart(const TFunctionCall& C) {
  int64_t serial = 0;
  if (!ReadSerial(C, serial)) return ErrorValue(ceNum);
  const TCivilDate d = DateFromSerial(serial, C.DateSystem());
  return NumberValue(static_cast<double>(Part == dpYear ? d.Year : (Part == dpMonth ? d.Month : d.Day)));
}

enum TTimePart : uint8_t { tpHour, tpMinute, tpSecond };

// The time of day is rounded to the whole second, as it is shown.
template <TTimePart Part>
TCellValue TimePart(const TFunctionCall& C) {
  const double x = C.Number(0);
  if (x < 0.0 || x > static_cast<double>(LastSerial(C.DateSystem()) + 1)) return ErrorValue(ceNum);
  int64_t seconds = static_cast<int64_t>(std::round((x - std::floor(x)) * static_cast<double>(WholeSecondsPerDay)));
  seconds %= WholeSecondsPerDay;
  const int64_t part = Part == tpHour ? seconds / 3600 : (Part == tpMinute ? seconds / 60 % 60 : seconds % 60);
  return NumberValue(static_cast<double>(part));
}

// Type 1 counts Sunday 1 to Saturday 7, type 2 Monday 1 to Sunday 7, type 3 Monday 0 to Sunday 6,
// types 11 to 17 count from 1 on Monday to Sunday respectively.
TCellValue Weekday(const TFunctionCall& C) {
  int64_t serial = 0;
  if (!ReadSerial(C, serial)) return ErrorValue(ceNum);
  const int64_t type = C.Integer(1, 1);
  const int64_t sunday0 = WeekdayOfSerial(serial, C.DateSystem());  // 0 Sunday ... 6 Saturday
  int64_t firstDay = 0;                                             // the weekday (Sunday 0) numbered first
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
  const TCivilDate start = DateFromSerial(serial, C.DateSystem());
  ADate.Day = start.Day;
  return AddMonths(start.Year, start.Month, C.Integer(1), ADate.Year, ADate.Month);
}

// EOMONTH and EDATE came from the analysis add-in of the mainstream programs, which takes no
// logical value for a date or a number of months.
bool HasLogicalDateArg(const TFunctionCall& C) {
  return C.Value(0).Kind == cvkBoolean || C.Value(1).Kind == cvkBoolean;
}

TCellValue EoMonth(const TFunctionCall& C) {
  if (HasLogicalDateArg(C)) return ErrorValue(ceValue);
  const TDateSystem system = C.DateSystem();
  TCivilDate d{};
  if (!ShiftedMonth(C, d)) return ErrorValue(ceNum);
  return SerialValue(SerialFromDate(d.Year, d.Month, DaysInMonth(d.Year, d.Month, system), system), system);
}

TCellValue EDate(const TFunctionCall& C) {
  if (HasLogicalDateArg(C)) return ErrorValue(ceValue);
  const TDateSystem system = C.DateSystem();
  TCivilDate d{};
  if (!ShiftedMonth(C, d)) return ErrorValue(ceNum);
  // Day 0 (serial 0 of the 1900 system) stays the day before the first.
  const int64_t day = std::min(d.Day, DaysInMonth(d.Year, d.Month, system));
  return SerialValue(SerialFromDate(d.Year, d.Month, day, system), system);
}

// ---- reading dates ----

bool TryDatePart(std::u16string_view AText, TDateSystem ASystem, double& ASerial) {
  if (TryReadShortDate(AText, ASerial, FormatSettings(), ASystem)) return true;
  TFormatSettings iso = TFormatSettings::Invariant();
  iso.ShortDateFormat = u"yyyy-mm-dd";
  iso.DateSeparator = u'-';
  return TryReadShortDate(AText, ASerial, iso, ASystem);
}

// A date typed as the settings show dates (or as yyyy-mm-dd), optionally followed by a time of
// day, which is dropped.
TCellValue DateValue(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  if (IsError(v)) return v;
  if (v.Kind != cvkText) return ErrorValue(ceValue);
  const std::u16string_view text = TrimBlanks(v.Text);
  double serial = 0.0, whole = 0.0;
  if (!TryTextToNumber(text, whole, C.DateSystem())) return ErrorValue(ceValue);
  // The date is the whole text, or the text before the time of day.
  for (std::size_t end = text.size(); end != std::u16string_view::npos && end > 0; end = text.rfind(u' ', end - 1)) {
    if (TryDatePart(TrimBlanks(text.substr(0, end)), C.DateSystem(), serial)) return NumberValue(serial);
  }
  return ErrorValue(ceValue);
}

constexpr TFunctionSpec DateTable[] = {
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
    {u"DATEVALUE", 1, 1, 0, fnfNone, DateValue, nullptr, 0, AllArgs},
};

}  // namespace

std::span<const TFunctionSpec> DateFunctions() noexcept { return DateTable; }

}  // namespace Quadrivon::Builtins
