// Date and time functions beyond the core: day counts, working days, week numbers, year fractions.
//
// Serials count days in the workbook's date system, as the core date functions do (in the 1900
// system 1 is 1 January 1900, 60 the phantom 29 February 1900). Working days are counted by
// whole weeks and a few single days, so a span of a century costs what a span of a week does.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon::Builtins {

namespace {

constexpr double SecondsPerSerialDay = 86400.0;

// 1900 has 366 days in the serials of the 1900 system.
bool IsSerialLeapYear(int64_t AYear, TDateSystem ASystem) {
  return IsLeapYear(AYear) || (AYear == 1900 && ASystem == ds1900);
}

bool IsLastDayOfMonth(const TCivilDate& ADate, TDateSystem ASystem) {
  return ADate.Day == DaysInMonth(ADate.Year, ADate.Month, ASystem);
}

// A whole serial from a number: truncated, or rounded to the second first (a time a few
// milliseconds before midnight is the next day) when ARoundToSecond.
std::optional<int64_t> WholeSerial(double AValue, TDateSystem ASystem, bool ARoundToSecond = false) {
  if (ARoundToSecond) AValue = std::round(AValue * SecondsPerSerialDay) / SecondsPerSerialDay;
  // floor(x) in 0..LastSerial is x in [0, LastSerial + 1), where truncation is the floor.
  if (!(AValue >= 0.0 && AValue < static_cast<double>(LastSerial(ASystem)) + 1.0)) return std::nullopt;
  return static_cast<int64_t>(AValue);
}

// The dates of arguments 0 and 1.
bool ReadTwoDates(const TFunctionCall& C, int64_t& AFirst, int64_t& ASecond, bool ARoundToSecond = false) {
  const TDateSystem system = C.DateSystem();
  const auto a = WholeSerial(C.Number(0), system, ARoundToSecond), b = WholeSerial(C.Number(1), system, ARoundToSecond);
  if (!a || !b) return false;
  AFirst = *a;
  ASecond = *b;
  return true;
}

// ---- day counts ----

TCellValue Days(const TFunctionCall& C) {
  const double end = C.Number(0), start = C.Number(1);
  if (end < 0.0 || start < 0.0) return ErrorValue(ceNum);
  return NumberValue(std::trunc(end) - std::trunc(start));
}

// Days between two dates in a year of twelve 30-day months. The US (NASD) method moves a start
// on the 31st or the last day of February to the 30th, and an end on the 31st to the 30th when
// the start is now on the 30th; the European method moves every 31st to the 30th.
int64_t Days360(const TCivilDate& AStart, const TCivilDate& AEnd, bool AEuropean, TDateSystem ASystem) {
  int64_t d1 = AStart.Day, d2 = AEnd.Day;
  if (AEuropean) {
    d1 = std::min<int64_t>(d1, 30);
    d2 = std::min<int64_t>(d2, 30);
  } else {
    if (d1 == 31 || (AStart.Month == 2 && IsLastDayOfMonth(AStart, ASystem))) d1 = 30;
    if (d2 == 31 && d1 >= 30) d2 = 30;
  }
  return (AEnd.Year - AStart.Year) * 360 + (AEnd.Month - AStart.Month) * 30 + (d2 - d1);
}

TCellValue Days360Fn(const TFunctionCall& C) {
  bool european = false;
  if (C.Has(2)) {
    const TCellValue method = C.Value(2);
    if (IsError(method)) return method;
    if (!TryValueToLogical(method, european)) return ErrorValue(ceValue);
  }
  int64_t start = 0, end = 0;
  if (!ReadTwoDates(C, start, end, true)) return ErrorValue(ceNum);
  const TDateSystem system = C.DateSystem();
  return NumberValue(
      static_cast<double>(Days360(DateFromSerial(start, system), DateFromSerial(end, system), european, system)));
}

// ---- working days ----

// Which days of the week (0 Sunday ... 6 Saturday) are the weekend.
struct TWeekend {
  std::array<bool, 7> Off{};
  int64_t WorkdaysPerWeek = 0;
  TDateSystem System = ds1900;
  int64_t WeekdayOfZero = 0;  // the day of the week of serial 0; the others follow it
  bool IsWorkday(int64_t ASerial) const {
    const int64_t w = (ASerial % 7 + WeekdayOfZero) % 7;
    return !Off[static_cast<std::size_t>(w < 0 ? w + 7 : w)];
  }
};

// A code (1 to 7: two days from Saturday-Sunday on; 11 to 17: one day from Sunday on) or a text
// of seven 0s and 1s from Monday to Sunday, 1 being a day off. False with the error to give.
bool ReadWeekend(const TFunctionCall& C, int32_t AIndex, TWeekend& AWeekend, TCellValue& AError) {
  AWeekend.Off = {};
  AWeekend.System = C.DateSystem();
  AWeekend.WeekdayOfZero = WeekdayOfSerial(0, AWeekend.System);
  const TCellValue v = C.Has(AIndex) ? C.Value(AIndex) : TCellValue();
  if (IsError(v)) {
    AError = v;
    return false;
  }
  if (v.Kind == cvkText) {
    if (v.Text.size() != 7) {
      AError = ErrorValue(ceValue);
      return false;
    }
    for (std::size_t i = 0; i < 7; ++i) {
      if (v.Text[i] != u'0' && v.Text[i] != u'1') {
        AError = ErrorValue(ceValue);
        return false;
      }
      AWeekend.Off[(i + 1) % 7] = v.Text[i] == u'1';
    }
  } else {
    double x = 1.0;
    if (v.Kind != cvkEmpty && !TryValueToNumber(v, x, C.DateSystem())) {
      AError = ErrorValue(ceValue);
      return false;
    }
    const int64_t code = TruncToInt64(x);
    if (code >= 1 && code <= 7) {
      // 1 Saturday-Sunday, 2 Sunday-Monday, ..., 7 Friday-Saturday.
      AWeekend.Off[static_cast<std::size_t>((code + 5) % 7)] = true;
      AWeekend.Off[static_cast<std::size_t>((code + 6) % 7)] = true;
    } else if (code >= 11 && code <= 17) {
      AWeekend.Off[static_cast<std::size_t>((code - 11) % 7)] = true;
    } else {
      AError = ErrorValue(ceNum);
      return false;
    }
  }
  AWeekend.WorkdaysPerWeek = std::count(AWeekend.Off.begin(), AWeekend.Off.end(), false);
  if (AWeekend.WorkdaysPerWeek == 0) {
    AError = ErrorValue(ceValue);
    return false;
  }
  return true;
}

// The holidays that fall on working days, sorted and without repeats.
bool ReadHolidays(const TFunctionCall& C, int32_t AIndex, const TWeekend& AWeekend, std::vector<int64_t>& AHolidays,
                  TCellValue& AError) {
  if (!C.Has(AIndex)) return true;
  bool ok = true;
  // A day repeated (a legacy block's run) is kept once: repeats are dropped below anyway.
  auto take = [&](const TCellValue& AValue) {
    double x = AValue.Kind == cvkNumber ? AValue.Number : 0.0;
    if (IsError(AValue)) AError = AValue;
    else if (AValue.Kind != cvkNumber && (AValue.Kind == cvkBoolean || !TryValueToNumber(AValue, x, C.DateSystem())))
      AError = ErrorValue(ceValue);
    else if (const auto serial = WholeSerial(x, AWeekend.System)) {
      AHolidays.push_back(*serial);
      return true;
    } else {
      AError = ErrorValue(ceNum);
    }
    ok = false;
    return false;
  };
  Builtins::ForEachNonEmptyRun(
      AsRangeArg(C.Arg(AIndex)), [&](int32_t, int32_t, const TCellValue& AValue, int64_t) { return take(AValue); },
      [&](int32_t, int32_t, std::span<const Builtins::TRowRun> ARuns) {
        for (const Builtins::TRowRun& run : ARuns)
          if (!take(run.Value)) return false;
        return true;
      });
  // Lists are mostly in order already; holidays on weekend days are dropped without a branch,
  // as they fall at random.
  if (!std::is_sorted(AHolidays.begin(), AHolidays.end())) std::sort(AHolidays.begin(), AHolidays.end());
  AHolidays.erase(std::unique(AHolidays.begin(), AHolidays.end()), AHolidays.end());
  std::size_t kept = 0;
  for (const int64_t day : AHolidays) {
    AHolidays[kept] = day;
    kept += AWeekend.IsWorkday(day) ? 1 : 0;
  }
  AHolidays.resize(kept);
  return ok;
}

// Working days from AFirst to ALast, both included (AFirst <= ALast), holidays not considered.
int64_t CountWorkdays(int64_t AFirst, int64_t ALast, const TWeekend& AWeekend) {
  const int64_t span = ALast - AFirst + 1;
  int64_t count = span / 7 * AWeekend.WorkdaysPerWeek;
  for (int64_t d = AFirst + span / 7 * 7; d <= ALast; ++d) count += AWeekend.IsWorkday(d) ? 1 : 0;
  return count;
}

int64_t HolidaysBetween(const std::vector<int64_t>& AHolidays, int64_t AFirst, int64_t ALast) {
  return std::upper_bound(AHolidays.begin(), AHolidays.end(), ALast) -
         std::lower_bound(AHolidays.begin(), AHolidays.end(), AFirst);
}

// The ACount-th working day after AStart (before it for a negative step), holidays not considered.
int64_t StepWorkdays(int64_t AStart, int64_t ACount, int64_t AStep, const TWeekend& AWeekend) {
  const int64_t weeks = (ACount - 1) / AWeekend.WorkdaysPerWeek;
  int64_t day = AStart + AStep * weeks * 7;
  int64_t left = ACount - weeks * AWeekend.WorkdaysPerWeek;
  while (left > 0) {
    day += AStep;
    if (AWeekend.IsWorkday(day)) --left;
  }
  return day;
}

template <bool Intl>
TCellValue NetworkDays(const TFunctionCall& C) {
  TWeekend weekend;
  TCellValue error;
  if (!ReadWeekend(C, Intl ? 2 : -1, weekend, error)) return error;
  int64_t start = 0, end = 0;
  if (!ReadTwoDates(C, start, end)) return ErrorValue(ceNum);
  std::vector<int64_t> holidays;
  if (!ReadHolidays(C, Intl ? 3 : 2, weekend, holidays, error)) return error;
  const int64_t first = std::min(start, end), last = std::max(start, end);
  const int64_t count = CountWorkdays(first, last, weekend) - HolidaysBetween(holidays, first, last);
  return NumberValue(static_cast<double>(start <= end ? count : -count));
}

template <bool Intl>
TCellValue Workday(const TFunctionCall& C) {
  TWeekend weekend;
  TCellValue error;
  if (!ReadWeekend(C, Intl ? 2 : -1, weekend, error)) return error;
  const TDateSystem system = weekend.System;
  const auto start = WholeSerial(C.Number(0), system);
  if (!start) return ErrorValue(ceNum);
  const double daysArg = std::trunc(C.Number(1));
  if (!(std::fabs(daysArg) <= static_cast<double>(LastSerial(system)))) return ErrorValue(ceNum);
  std::vector<int64_t> holidays;
  if (!ReadHolidays(C, Intl ? 3 : 2, weekend, holidays, error)) return error;
  int64_t left = static_cast<int64_t>(daysArg);
  if (left == 0) return SerialValue(*start, system);
  const int64_t step = left > 0 ? 1 : -1;
  left = std::llabs(left);
  // Step over the working days, then once more over the holidays met on the way, until none is met.
  int64_t day = *start;
  while (left > 0) {
    const int64_t next = StepWorkdays(day, left, step, weekend);
    if (next < -7 || next > LastSerial(system) + 7) return ErrorValue(ceNum);
    left = step > 0 ? HolidaysBetween(holidays, day + 1, next) : HolidaysBetween(holidays, next, day - 1);
    day = next;
  }
  return SerialValue(day, system);
}

// ---- weeks ----

// The ISO 8601 week: weeks start on Monday, and week 1 holds the year's first Thursday.
int64_t IsoWeekNumber(int64_t ASerial, TDateSystem ASystem) {
  const int64_t mondayBased = (WeekdayOfSerial(ASerial, ASystem) + 6) % 7;  // 0 Monday ... 6 Sunday
  const int64_t thursday = ASerial - mondayBased + 3;
  // The Thursday of the first days of the 1900 system lies before serial 1 (still 1900).
  const int64_t year = DateFromSerial(ASystem == ds1900 ? std::max<int64_t>(thursday, 1) : thursday, ASystem).Year;
  const int64_t jan1 = SerialFromDate(year, 1, 1, ASystem);
  return (thursday - jan1) / 7 + 1;
}

TCellValue IsoWeekNum(const TFunctionCall& C) {
  const auto serial = WholeSerial(C.Number(0), C.DateSystem());
  if (!serial) return ErrorValue(ceNum);
  return NumberValue(static_cast<double>(IsoWeekNumber(*serial, C.DateSystem())));
}

// Week 1 holds 1 January; weeks start on Sunday (types 1 and 17), Monday (2 and 11), Tuesday
// (12) ... Saturday (16); type 21 is the ISO week.
TCellValue WeekNum(const TFunctionCall& C) {
  const TDateSystem system = C.DateSystem();
  const auto serial = WholeSerial(C.Number(0), system);
  if (!serial) return ErrorValue(ceNum);
  const int64_t type = C.Has(1) && C.Value(1).Kind != cvkEmpty ? C.Integer(1, 1) : 1;
  int64_t firstDay = 0;  // 0 Sunday ... 6 Saturday
  if (type == 1 || type == 17) firstDay = 0;
  else if (type == 2 || type == 11) firstDay = 1;
  else if (type >= 12 && type <= 16) firstDay = type - 10;
  else if (type == 21) return NumberValue(static_cast<double>(IsoWeekNumber(*serial, system)));
  else return ErrorValue(ceNum);
  const int64_t year = DateFromSerial(*serial, system).Year;
  const int64_t jan1 = SerialFromDate(year, 1, 1, system);
  const int64_t offset = (WeekdayOfSerial(jan1, system) - firstDay + 7) % 7;  // days of week 1 before 1 January
  return NumberValue(static_cast<double>((*serial - jan1 + offset) / 7 + 1));
}

// ---- fractions of a year ----

// Whether 29 February of a leap year of the span lies in [AStart, AEnd].
bool SpansLeapDay(int64_t AStart, int64_t AEnd, const TCivilDate& A, const TCivilDate& B, TDateSystem ASystem) {
  for (int64_t y = A.Year; y <= B.Year; ++y) {
    if (!IsLeapYear(y)) continue;
    const int64_t leapDay = SerialFromDate(y, 2, 29, ASystem);
    if (leapDay >= AStart && leapDay <= AEnd) return true;
  }
  return false;
}

double ActualActualFraction(int64_t AStart, int64_t AEnd, TDateSystem ASystem) {
  const TCivilDate a = DateFromSerial(AStart, ASystem), b = DateFromSerial(AEnd, ASystem);
  const double days = static_cast<double>(AEnd - AStart);
  const bool withinYear =
      a.Year == b.Year || (b.Year == a.Year + 1 && (a.Month > b.Month || (a.Month == b.Month && a.Day >= b.Day)));
  if (withinYear) {
    const bool leap =
        (a.Year == b.Year && IsSerialLeapYear(a.Year, ASystem)) || SpansLeapDay(AStart, AEnd, a, b, ASystem);
    return days / (leap ? 366.0 : 365.0);
  }
  const double years = static_cast<double>(b.Year - a.Year + 1);
  const double total =
      static_cast<double>(SerialFromDate(b.Year + 1, 1, 1, ASystem) - SerialFromDate(a.Year, 1, 1, ASystem));
  return days / (total / years);
}

// US 30/360 as the year fraction reads it: the last day of February counts as the 30th at the
// start, and at the end too when the start was one.
double Us30360Fraction(const TCivilDate& A, const TCivilDate& B, TDateSystem ASystem) {
  int64_t d1 = A.Day, d2 = B.Day;
  const bool startFebEnd = A.Month == 2 && IsLastDayOfMonth(A, ASystem);
  const bool endFebEnd = B.Month == 2 && IsLastDayOfMonth(B, ASystem);
  if (startFebEnd && endFebEnd) d2 = 30;
  if (startFebEnd || d1 == 31) d1 = 30;
  if (d2 == 31 && d1 >= 30) d2 = 30;
  return static_cast<double>((B.Year - A.Year) * 360 + (B.Month - A.Month) * 30 + (d2 - d1)) / 360.0;
}

TCellValue YearFrac(const TFunctionCall& C) {
  int64_t start = 0, end = 0;
  if (!ReadTwoDates(C, start, end)) return ErrorValue(ceNum);
  const double basisArg = std::trunc(C.Number(2, 0.0));
  if (!(basisArg >= 0.0 && basisArg <= 4.0)) return ErrorValue(ceNum);
  if (start > end) std::swap(start, end);
  const double days = static_cast<double>(end - start);
  const TDateSystem system = C.DateSystem();
  const TCivilDate a = DateFromSerial(start, system), b = DateFromSerial(end, system);
  switch (static_cast<int>(basisArg)) {
    case 0: return NumberValue(Us30360Fraction(a, b, system));
    case 1: return NumberValue(ActualActualFraction(start, end, system));
    case 2: return NumberValue(days / 360.0);
    case 3: return NumberValue(days / 365.0);
    default: return NumberValue(static_cast<double>(Days360(a, b, true, system)) / 360.0);
  }
}

// ---- reading and differences ----

// The time of day of a text typed as a time (or a date and time).
TCellValue TimeValue(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  if (IsError(v)) return v;
  if (v.Kind != cvkText) return ErrorValue(ceValue);
  double x = 0.0;
  const std::u16string_view text = TrimBlanks(v.Text);
  if (text.empty() || !TryTextToNumber(text, x, C.DateSystem()) || x < 0.0) return ErrorValue(ceValue);
  return NumberValue(x - std::floor(x));
}

TCellValue DateDif(const TFunctionCall& C) {
  const TCellValue unitValue = C.Value(2);
  if (IsError(unitValue)) return unitValue;
  int64_t start = 0, end = 0;
  if (!ReadTwoDates(C, start, end)) return ErrorValue(ceNum);
  if (start > end) return ErrorValue(ceNum);
  std::u16string unit = unitValue.ToDisplayString();
  for (char16_t& c : unit)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  const TDateSystem system = C.DateSystem();
  const TCivilDate a = DateFromSerial(start, system), b = DateFromSerial(end, system);
  const bool dayBefore = b.Day < a.Day;
  const int64_t months = (b.Year - a.Year) * 12 + (b.Month - a.Month) - (dayBefore ? 1 : 0);
  int64_t result = 0;
  if (unit == u"Y") {
    result = months / 12;
  } else if (unit == u"M") {
    result = months;
  } else if (unit == u"D") {
    result = end - start;
  } else if (unit == u"YM") {
    result = months % 12;
  } else if (unit == u"MD") {
    if (!dayBefore) {
      result = b.Day - a.Day;
    } else {
      const int64_t prevYear = b.Month == 1 ? b.Year - 1 : b.Year, prevMonth = b.Month == 1 ? 12 : b.Month - 1;
      result = end - SerialFromDate(prevYear, prevMonth, a.Day, system);  // a day past the month carries
    }
  } else if (unit == u"YD") {
    const bool sameYearFits = a.Month < b.Month || (a.Month == b.Month && a.Day <= b.Day);
    result = end - SerialFromDate(sameYearFits ? b.Year : b.Year - 1, a.Month, a.Day, system);
  } else {
    return ErrorValue(ceNum);
  }
  return NumberValue(static_cast<double>(result));
}

constexpr TFunctionSpec ExtraDateTable[] = {
    {u"DAYS", 2, 2, NumArgs(0, 1), fnfNewer, Days},
    {u"DAYS360", 2, 3, NumArgs(0, 1), fnfNone, Days360Fn},
    {u"NETWORKDAYS", 2, 3, NumArgs(0, 1), fnfNone, NetworkDays<false>},
    {u"NETWORKDAYS.INTL", 2, 4, NumArgs(0, 1), fnfNewer, NetworkDays<true>, nullptr, 0, NumArgs(2)},
    {u"WORKDAY", 2, 3, NumArgs(0, 1), fnfNone, Workday<false>},
    {u"WORKDAY.INTL", 2, 4, NumArgs(0, 1), fnfNewer, Workday<true>, nullptr, 0, NumArgs(2)},
    {u"WEEKNUM", 1, 2, NumArgs(0, 1), fnfNone, WeekNum},
    {u"ISOWEEKNUM", 1, 1, NumArgs(0), fnfNewer, IsoWeekNum},
    {u"YEARFRAC", 2, 3, NumArgs(0, 1, 2), fnfNone, YearFrac},
    {u"TIMEVALUE", 1, 1, 0, fnfNone, TimeValue, nullptr, 0, AllArgs},
    {u"DATEDIF", 3, 3, NumArgs(0, 1), fnfNone, DateDif, nullptr, 0, NumArgs(2)},
};

}  // namespace

std::span<const TFunctionSpec> ExtraDateFunctions() noexcept { return ExtraDateTable; }

}  // namespace Quadrivon::Builtins
