// Financial functions beyond the core: loan parts, depreciation, rate conversions, cash flows at
// irregular dates, fractional prices, and the securities and coupon functions.
//
// Dates are serial day numbers of the workbook's date system, truncated to whole days. The
// day-count bases of the securities functions: 0 US 30/360 (with the end-of-February rules),
// 1 actual/actual, 2 actual/360, 3 actual/365, 4 European 30/360. Coupon dates step back from maturity in whole months
// of 12/frequency, keeping the maturity's day of the month (the month's last day when maturity is one). The functions
// that came from the analysis add-in of the mainstream programs refuse logical values where they expect numbers
// ("#VALUE!"); the older ones read TRUE as 1. The iterative solvers answer "#NUM!" when they do not settle.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

namespace {

// ---- calendar ----

using TYmd = TCivilDate;

int64_t MonthDays(int64_t AYear, int64_t AMonth) {
  static constexpr int64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return AMonth == 2 && IsLeapYear(AYear) ? 29 : days[AMonth - 1];
}

bool IsMonthEnd(const TYmd& A) { return A.Day == MonthDays(A.Year, A.Month); }

// Serials and day counts in the date system of the workbook a call evaluates in.
class TCalendar {
 public:
  explicit TCalendar(TDateSystem ASystem) noexcept : FSystem(ASystem) {}

  int64_t LastDate() const noexcept { return LastSerial(FSystem); }
  // The day carries over from the first of the month (29 February 1900 is 60 in the 1900 system).
  int64_t SerialOf(int64_t AYear, int64_t AMonth, int64_t ADay) const {
    return SerialFromDate(AYear, AMonth, ADay, FSystem);
  }
  TYmd YmdOf(int64_t ASerial) const { return DateFromSerial(std::max<int64_t>(ASerial, 0), FSystem); }
  // The date AMonths after ADate (negative: before); the day is kept, or cut to the month's last
  // day, or set to the last day when AEndOfMonth.
  int64_t AddMonths(const TYmd& ADate, int64_t AMonths, bool AEndOfMonth) const;
  // 30/360 day count: US (NASD, with the end-of-February rules) or European.
  int64_t Days360(int64_t AStart, int64_t AEnd, bool AEuropean) const;
  // Days from AStart to AEnd as the basis counts them.
  int64_t DayCount(int64_t AStart, int64_t AEnd, int ABasis) const;
  // The year fraction from AStart to AEnd, as YEARFRAC counts it.
  double YearFraction(int64_t AStart, int64_t AEnd, int ABasis) const;

 private:
  TDateSystem FSystem;
};

int64_t TCalendar::AddMonths(const TYmd& ADate, int64_t AMonths, bool AEndOfMonth) const {
  const int64_t total = ADate.Year * 12 + (ADate.Month - 1) + AMonths;
  const int64_t year = (total >= 0 ? total : total - 11) / 12, month = total - year * 12 + 1;
  const int64_t last = MonthDays(year, month);
  return SerialOf(year, month, AEndOfMonth ? last : std::min(ADate.Day, last));
}

// ---- day counts ----

int64_t TCalendar::Days360(int64_t AStart, int64_t AEnd, bool AEuropean) const {
  const TYmd a = YmdOf(AStart), b = YmdOf(AEnd);
  int64_t d1 = a.Day, d2 = b.Day;
  if (AEuropean) {
    if (d1 == 31) d1 = 30;
    if (d2 == 31) d2 = 30;
  } else {
    const bool febEnd1 = a.Month == 2 && IsMonthEnd(a), febEnd2 = b.Month == 2 && IsMonthEnd(b);
    if (febEnd1 && febEnd2) d2 = 30;
    if (febEnd1) d1 = 30;
    if (d2 == 31 && d1 >= 30) d2 = 30;
    if (d1 == 31) d1 = 30;
  }
  return (b.Year - a.Year) * 360 + (b.Month - a.Month) * 30 + (d2 - d1);
}

int64_t TCalendar::DayCount(int64_t AStart, int64_t AEnd, int ABasis) const {
  if (ABasis == 0) return Days360(AStart, AEnd, false);
  if (ABasis == 4) return Days360(AStart, AEnd, true);
  return AEnd - AStart;
}

double TCalendar::YearFraction(int64_t AStart, int64_t AEnd, int ABasis) const {
  if (AStart > AEnd) return -YearFraction(AEnd, AStart, ABasis);
  switch (ABasis) {
    case 0: return static_cast<double>(Days360(AStart, AEnd, false)) / 360.0;
    case 4: return static_cast<double>(Days360(AStart, AEnd, true)) / 360.0;
    case 2: return static_cast<double>(AEnd - AStart) / 360.0;
    case 3: return static_cast<double>(AEnd - AStart) / 365.0;
    default: break;
  }
  const TYmd a = YmdOf(AStart), b = YmdOf(AEnd);
  const double days = static_cast<double>(AEnd - AStart);
  const bool withinYear =
      a.Year == b.Year || (a.Year + 1 == b.Year && (a.Month > b.Month || (a.Month == b.Month && a.Day >= b.Day)));
  if (withinYear) {
    bool leap;
    if (a.Year == b.Year) {
      leap = IsLeapYear(a.Year);
    } else {
      leap = (IsLeapYear(a.Year) && (a.Month < 3)) ||
             (IsLeapYear(b.Year) && (b.Month > 2 || (b.Month == 2 && b.Day == 29)));
    }
    return days / (leap ? 366.0 : 365.0);
  }
  const double years = static_cast<double>(b.Year - a.Year + 1);
  const double span = static_cast<double>(SerialOf(b.Year + 1, 1, 1) - SerialOf(a.Year, 1, 1));
  return days / (span / years);
}

// ---- arguments ----

// True when one of the first ACount arguments holds a logical value (the add-in functions refuse them).
bool HasLogical(const TFunctionCall& C, int32_t ACount) {
  for (int32_t i = 0; i < ACount && i < C.Count(); ++i)
    if (!C.Arg(i).IsRange && C.Arg(i).Scalar.Kind == cvkBoolean) return true;
  return false;
}

// A date argument: truncated; nothing for dates outside the serial range.
std::optional<int64_t> DateArg(const TFunctionCall& C, int32_t AIndex) {
  const double x = C.Number(AIndex);
  if (!(x >= 0.0 && x <= static_cast<double>(LastSerial(C.DateSystem())))) return std::nullopt;
  return TruncToInt64(x);
}

// The optional basis argument, 0 to 4; nothing when outside.
std::optional<int> BasisArg(const TFunctionCall& C, int32_t AIndex) {
  const double x = C.Number(AIndex, 0.0);
  if (!(x >= 0.0 && x < 5.0)) return std::nullopt;
  return static_cast<int>(TruncToInt64(x));
}

// The coupon frequency, 1, 2 or 4; nothing otherwise.
std::optional<int> FrequencyArg(const TFunctionCall& C, int32_t AIndex) {
  const double x = C.Number(AIndex);
  if (!(x >= 1.0 && x < 5.0)) return std::nullopt;
  const int f = static_cast<int>(TruncToInt64(x));
  if (f != 1 && f != 2 && f != 4) return std::nullopt;
  return f;
}

TCellValue NumError() { return ErrorValue(ceNum); }
TCellValue Val() { return ErrorValue(ceValue); }

// ---- loans ----

double Growth(double ARate, double APeriods) { return std::pow(1.0 + ARate, APeriods); }

double LoanPayment(double r, double n, double pv, double fv, double t) {
  if (r == 0.0) return -(pv + fv) / n;
  const double g = Growth(r, n);
  return -(pv * g + fv) * r / ((1.0 + r * t) * (g - 1.0));
}

double FutureValue(double r, double n, double pmt, double pv, double t) {
  if (r == 0.0) return -(pv + pmt * n);
  const double g = Growth(r, n);
  return -pv * g - pmt * (1.0 + r * t) * (g - 1.0) / r;
}

// The interest part of payment APer (payments at the end of a period, or at its start for t = 1).
double InterestPart(double r, double per, double n, double pv, double fv, double t) {
  const double pmt = LoanPayment(r, n, pv, fv, t);
  if (per == 1.0) return t == 1.0 ? 0.0 : -pv * r;
  if (t == 1.0) return (FutureValue(r, per - 2.0, pmt, pv, 1.0) - pmt) * r;
  return FutureValue(r, per - 1.0, pmt, pv, 0.0) * r;
}

TCellValue LoanPart(const TFunctionCall& C, bool APrincipal) {
  const double r = C.Number(0), per = C.Number(1), n = C.Number(2), pv = C.Number(3), fv = C.Number(4);
  const double t = C.Number(5) != 0.0 ? 1.0 : 0.0;
  // Like PMT, which they split, no payment exists at a rate of -100 % or below.
  if (!(r > -1.0) || n == 0.0 || per < 1.0 || per >= n + 1.0) return NumError();
  const double interest = InterestPart(r, per, n, pv, fv, t);
  const double result = APrincipal ? LoanPayment(r, n, pv, fv, t) - interest : interest;
  return std::isfinite(result) ? NumberValue(result) : NumError();
}

TCellValue Ipmt(const TFunctionCall& C) { return LoanPart(C, false); }
TCellValue Ppmt(const TFunctionCall& C) { return LoanPart(C, true); }

// Cumulative parts from period AStart to AEnd in closed form: the principal paid is the change of
// the balance after the payments, the interest the rest of the payments.
TCellValue Cumulative(const TFunctionCall& C, bool APrincipal) {
  if (HasLogical(C, 6)) return Val();
  const double r = C.Number(0), n = C.Number(1), pv = C.Number(2);
  // The whole periods from the start to the end: a start within a period begins with the next.
  const double start = std::ceil(C.Number(3)), end = std::floor(C.Number(4)), type = C.Number(5);
  if (r <= 0.0 || n <= 0.0 || pv <= 0.0 || start < 1.0 || end < 1.0 || start > end || end > n) return NumError();
  if (type != 0.0 && type != 1.0) return NumError();
  const double pmt = LoanPayment(r, n, pv, 0.0, type);
  // The balance after the payment of period k.
  auto balance = [&](double k) {
    if (type == 0.0) return -FutureValue(r, k, pmt, pv, 0.0);
    return k == 0.0 ? pv : -FutureValue(r, k - 1.0, pmt, pv, 1.0) + pmt;
  };
  const double principal = balance(end) - balance(start - 1.0);
  return NumberValue(APrincipal ? principal : pmt * (end - start + 1.0) - principal);
}

TCellValue CumIpmt(const TFunctionCall& C) { return Cumulative(C, false); }
TCellValue CumPrinc(const TFunctionCall& C) { return Cumulative(C, true); }

TCellValue Ispmt(const TFunctionCall& C) {
  const double r = C.Number(0), per = C.Number(1), n = C.Number(2), pv = C.Number(3);
  if (n == 0.0) return ErrorValue(ceDiv0);
  return NumberValue(pv * r * (per / n - 1.0));
}

// ---- depreciation ----

TCellValue Sln(const TFunctionCall& C) {
  const double life = C.Number(2);
  if (life == 0.0) return ErrorValue(ceDiv0);
  return NumberValue((C.Number(0) - C.Number(1)) / life);
}

TCellValue Syd(const TFunctionCall& C) {
  const double cost = C.Number(0), salvage = C.Number(1), life = C.Number(2), per = C.Number(3);
  if (life <= 0.0 || per <= 0.0 || per > life) return NumError();
  return NumberValue((cost - salvage) * (life - per + 1.0) * 2.0 / (life * (life + 1.0)));
}

// Fixed-declining balance: the rate rounded to three decimals; the first period counts the months of
// the first year, the period after the life the rest of that year.
TCellValue Db(const TFunctionCall& C) {
  const double cost = C.Number(0), salvage = C.Number(1), life = C.Number(2), period = C.Number(3);
  const double month = std::trunc(C.Number(4, 12.0));
  if (cost < 0.0 || salvage < 0.0 || life <= 0.0 || period <= 0.0 || month < 1.0 || month > 12.0) return NumError();
  if (period > life + 1.0 || (month == 12.0 && period > life)) return NumError();
  if (cost == 0.0) return NumberValue(0.0);
  const double rate = std::round((1.0 - std::pow(salvage / cost, 1.0 / life)) * 1000.0) / 1000.0;
  const double first = cost * rate * month / 12.0;
  const double p = std::trunc(period);
  if (p <= 1.0) return NumberValue(first);
  // The value left after period k (k >= 1) while the full rate applies.
  const double before = (cost - first) * std::pow(1.0 - rate, p - 2.0);
  if (p > life) return NumberValue(before * rate * (12.0 - month) / 12.0);
  return NumberValue(before * rate);
}

// Declining balance at AFactor/life per period, in closed form for fractional periods; never below the salvage.
double DecliningPeriod(double cost, double salvage, double life, double period, double factor) {
  double rate = factor / life, oldValue;
  if (rate >= 1.0) {
    rate = 1.0;
    oldValue = period == 1.0 ? cost : 0.0;
  } else {
    oldValue = cost * std::pow(1.0 - rate, period - 1.0);
  }
  const double newValue = cost * std::pow(1.0 - rate, period);
  const double dep = newValue < salvage ? oldValue - salvage : oldValue - newValue;
  return dep < 0.0 ? 0.0 : dep;
}

TCellValue Ddb(const TFunctionCall& C) {
  const double cost = C.Number(0), salvage = C.Number(1), life = C.Number(2), period = C.Number(3);
  const double factor = C.Number(4, 2.0);
  if (cost < 0.0 || salvage < 0.0 || life <= 0.0 || period <= 0.0 || factor <= 0.0 || period > life) return NumError();
  return NumberValue(DecliningPeriod(cost, salvage, life, period, factor));
}

// The last period VDB walks to, period by period.
constexpr double MaxVdbPeriods = 1e6;

// Depreciation from period start to end, parts of a period counted in proportion, on the declining-
// balance schedule that switches to straight line once that gives more (unless no_switch is TRUE).
TCellValue Vdb(const TFunctionCall& C) {
  const double cost = C.Number(0), salvage = C.Number(1), life = C.Number(2), start = C.Number(3), end = C.Number(4);
  const double factor = C.Number(5, 2.0);
  const bool noSwitch = C.Has(6) && IsTruthy(C.Value(6));
  if (cost < 0.0 || salvage < 0.0 || life <= 0.0 || start < 0.0 || end < start || end > life || factor <= 0.0)
    return NumError();
  if (!(end <= MaxVdbPeriods)) return NumError();
  const double rate = factor / life;
  const int64_t last = TruncToInt64(std::ceil(end));
  double book = cost, total = 0.0;
  bool straight = false;
  double slAmount = 0.0;
  for (int64_t i = 1; i <= last; ++i) {
    double dep;
    if (straight) {
      dep = slAmount;
    } else {
      dep = std::min(book * rate, std::max(book - salvage, 0.0));
      if (!noSwitch) {
        const double remaining = life - static_cast<double>(i - 1);
        const double sl = remaining > 0.0 ? (book - salvage) / remaining : 0.0;
        if (sl > dep) {
          straight = true;
          slAmount = sl;
          dep = sl;
        }
      }
    }
    if (dep > book - salvage) dep = std::max(book - salvage, 0.0);
    const double lo = std::max(start, static_cast<double>(i - 1)), hi = std::min(end, static_cast<double>(i));
    if (hi > lo) total += dep * (hi - lo);
    book -= dep;
  }
  return NumberValue(total);
}

// French declining depreciation: the rate raised by a coefficient of the life, amounts rounded to units.
TCellValue AmorDegrc(const TFunctionCall& C) {
  const TCalendar calendar(C.DateSystem());
  if (HasLogical(C, 7)) return Val();
  double cost = C.Number(0);
  const auto purchased = DateArg(C, 1), first = DateArg(C, 2);
  const double salvage = C.Number(3), period = std::trunc(C.Number(4));
  double rate = C.Number(5);
  const auto basis = BasisArg(C, 6);
  if (!purchased || !first || !basis || *basis == 2 || cost < 0.0 || salvage < 0.0 || salvage > cost || period < 0.0 ||
      rate <= 0.0 || *purchased > *first)
    return NumError();
  if (!(period <= 100000.0)) return NumError();
  // The life in years sets the coefficient; lives strictly between 0 and 3 years other than 1 and
  // 2, or between 4 and 5, have none.
  const double usePeriods = 1.0 / rate;
  if ((usePeriods < 3.0 && usePeriods != 1.0 && usePeriods != 2.0) || (usePeriods > 4.0 && usePeriods < 5.0))
    return NumError();
  const double coefficient = usePeriods < 3.0 ? 1.0 : usePeriods < 5.0 ? 1.5 : usePeriods <= 6.0 ? 2.0 : 2.5;
  rate *= coefficient;
  double amount = std::round(calendar.YearFraction(*purchased, *first, *basis) * rate * cost);
  cost -= amount;
  double rest = cost - salvage;
  const int64_t periods = TruncToInt64(period);
  for (int64_t n = 0; n < periods; ++n) {
    amount = std::round(rate * cost);
    rest -= amount;
    if (rest < 0.0) return NumberValue(periods - n <= 1 ? std::round(cost * 0.5) : 0.0);
    cost -= amount;
  }
  return NumberValue(amount);
}

// French linear depreciation: a part period first, full periods, then what is left above the salvage.
TCellValue AmorLinc(const TFunctionCall& C) {
  const TCalendar calendar(C.DateSystem());
  if (HasLogical(C, 7)) return Val();
  const double cost = C.Number(0), salvage = C.Number(3), period = std::trunc(C.Number(4)), rate = C.Number(5);
  const auto purchased = DateArg(C, 1), first = DateArg(C, 2);
  const auto basis = BasisArg(C, 6);
  if (!purchased || !first || !basis || *basis == 2 || cost < 0.0 || salvage < 0.0 || salvage > cost || period < 0.0 ||
      rate <= 0.0 || *purchased > *first)
    return NumError();
  const double full = cost * rate;
  const double firstAmount = calendar.YearFraction(*purchased, *first, *basis) * rate * cost;
  const double fullPeriods = std::trunc((cost - salvage - firstAmount) / full);
  if (period == 0.0) return NumberValue(std::min(firstAmount, cost - salvage));
  if (period <= fullPeriods) return NumberValue(full);
  if (period == fullPeriods + 1.0) return NumberValue(std::max(cost - salvage - full * fullPeriods - firstAmount, 0.0));
  return NumberValue(0.0);
}

// ---- rates ----

TCellValue Effect(const TFunctionCall& C) {
  if (HasLogical(C, 2)) return Val();
  const double nominal = C.Number(0), npery = std::trunc(C.Number(1));
  if (nominal <= 0.0 || npery < 1.0) return NumError();
  return NumberValue(std::pow(1.0 + nominal / npery, npery) - 1.0);
}

TCellValue Nominal(const TFunctionCall& C) {
  if (HasLogical(C, 2)) return Val();
  const double effect = C.Number(0), npery = std::trunc(C.Number(1));
  if (effect <= 0.0 || npery < 1.0) return NumError();
  return NumberValue(npery * (std::pow(1.0 + effect, 1.0 / npery) - 1.0));
}

TCellValue Pduration(const TFunctionCall& C) {
  const double rate = C.Number(0), pv = C.Number(1), fv = C.Number(2);
  if (rate <= 0.0 || pv <= 0.0 || fv <= 0.0) return NumError();
  return NumberValue((std::log(fv) - std::log(pv)) / std::log1p(rate));
}

TCellValue Rri(const TFunctionCall& C) {
  const double n = C.Number(0), pv = C.Number(1), fv = C.Number(2);
  if (n <= 0.0 || pv == 0.0) return NumError();
  return NumberValue(std::pow(fv / pv, 1.0 / n) - 1.0);
}

TCellValue FvSchedule(const TFunctionCall& C) {
  double value = C.Number(0);
  std::optional<TCellValue> error;
  C.Arg(1).ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
    double x = 0.0;
    if (IsError(AValue)) error = AValue;
    else if (AValue.Kind == cvkEmpty) x = 0.0;
    else if (AValue.Kind != cvkNumber &&
             !(AValue.Kind == cvkText && !C.Arg(1).IsRange && TryValueToNumber(AValue, x, C.DateSystem())))
      error = Val();
    else if (AValue.Kind == cvkNumber) x = AValue.Number;
    value *= 1.0 + x;
    return !error;
  });
  if (error) return *error;
  return NumberValue(value);
}

// ---- cash flows at dates ----

struct TDatedFlows {
  std::vector<double> Values;
  std::vector<double> Dates;
};

// Reads the values and dates of XNPV and XIRR. An error value is the result; a value that is no
// number gives AOtherValue (empty cells count as 0 when AEmptyIsZero); a date that is no number gives "#VALUE!".
std::optional<TCellValue> ReadDatedFlows(const TFormulaArg& AValues, const TFormulaArg& ADates, bool AEmptyIsZero,
                                         TCellErrorCode AOtherValue, TDateSystem ASystem, TDatedFlows& AOut) {
  std::optional<TCellValue> error;
  auto read = [&](const TFormulaArg& AArg, std::vector<double>& AList, bool AIsDate) {
    AArg.ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
      double x = 0.0;
      if (IsError(AValue)) {
        error = AValue;
      } else if (AValue.Kind == cvkNumber) {
        AList.push_back(AValue.Number);
      } else if (AValue.Kind == cvkEmpty && !AIsDate && AEmptyIsZero) {
        AList.push_back(0.0);
      } else if (AValue.Kind == cvkText && !AArg.IsRange && !AArg.HasOrigin && TryValueToNumber(AValue, x, ASystem)) {
        AList.push_back(x);
      } else {
        error = ErrorValue(AIsDate ? ceValue : AOtherValue);
      }
      return !error;
    });
  };
  read(AValues, AOut.Values, false);
  if (!error) read(ADates, AOut.Dates, true);
  if (error) return error;
  if (AOut.Values.size() != AOut.Dates.size() || AOut.Values.empty()) return NumError();
  for (double& d : AOut.Dates) {
    if (d < 0.0 || d > static_cast<double>(LastSerial(ASystem))) return NumError();
    d = std::trunc(d);
  }
  for (double d : AOut.Dates)
    if (d < AOut.Dates[0]) return NumError();
  return std::nullopt;
}

TCellValue Xnpv(const TFunctionCall& C) {
  if (HasLogical(C, 1)) return Val();
  const double rate = C.Number(0);
  TDatedFlows flows;
  if (auto e = ReadDatedFlows(C.Arg(1), C.Arg(2), false, ceNum, C.DateSystem(), flows)) return *e;
  if (rate < 0.0) return NumError();
  double sum = 0.0;
  for (std::size_t i = 0; i < flows.Values.size(); ++i)
    sum += flows.Values[i] / std::pow(1.0 + rate, (flows.Dates[i] - flows.Dates[0]) / 365.0);
  return NumberValue(sum);
}

// Sum of v/(1+r)^t and its slope over the dated flows.
void XnpvAndSlope(const TDatedFlows& AFlows, double r, double& f, double& slope) {
  f = 0.0;
  slope = 0.0;
  for (std::size_t i = 0; i < AFlows.Values.size(); ++i) {
    const double t = (AFlows.Dates[i] - AFlows.Dates[0]) / 365.0;
    const double d = std::pow(1.0 + r, t);
    f += AFlows.Values[i] / d;
    slope -= t * AFlows.Values[i] / (d * (1.0 + r));
  }
}

// A root of AFunction above -1: Newton's method from AGuess, steps that leave the domain going halfway
// to its edge; failing that, bisection over a bracket found by scanning. Nothing when neither settles.
template <class F>
std::optional<double> SolveRate(double AGuess, F AFunction) {
  double r = AGuess;
  for (int step = 0; step < 100; ++step) {
    double f = 0.0, slope = 0.0;
    AFunction(r, f, slope);
    if (!std::isfinite(f) || !std::isfinite(slope) || slope == 0.0) break;
    double next = r - f / slope;
    if (!std::isfinite(next)) break;
    if (next <= -1.0) next = (r - 1.0) / 2.0;
    if (std::fabs(next - r) <= 1e-10 * std::max(1.0, std::fabs(r))) {
      double check = 0.0, unused = 0.0;
      AFunction(next, check, unused);
      if (std::isfinite(check)) return next;
      break;
    }
    r = next;
  }
  // Scan for a sign change, then bisect.
  auto value = [&](double x) {
    double f = 0.0, slope = 0.0;
    AFunction(x, f, slope);
    return f;
  };
  static constexpr double marks[] = {-0.999999, -0.99999, -0.9999, -0.999, -0.99, -0.95, -0.9, -0.8, -0.6,  -0.4,
                                     -0.2,      0.0,      0.2,     0.5,    1.0,   2.0,   5.0,  10.0, 100.0, 1000.0};
  double lo = marks[0], flo = value(lo);
  for (double hi : marks) {
    const double fhi = value(hi);
    if (std::isfinite(flo) && std::isfinite(fhi) && ((flo < 0.0) != (fhi < 0.0)) && hi > lo) {
      for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2.0, fm = value(mid);
        if ((fm < 0.0) == (flo < 0.0)) lo = mid, flo = fm;
        else hi = mid;
        if (hi - lo <= 1e-15 * std::max(1.0, std::fabs(mid))) break;
      }
      return (lo + hi) / 2.0;
    }
    lo = hi;
    flo = fhi;
  }
  return std::nullopt;
}

TCellValue Xirr(const TFunctionCall& C) {
  TDatedFlows flows;
  if (auto e = ReadDatedFlows(C.Arg(0), C.Arg(1), true, ceValue, C.DateSystem(), flows)) return *e;
  if (C.Has(2) && !C.HasNumber(2) && C.Value(2).Kind != cvkEmpty) return Val();
  const double guess = C.Number(2, 0.1);
  if (guess <= -1.0) return NumError();
  const auto& v = flows.Values;
  const bool hasPositive = std::any_of(v.begin(), v.end(), [](double x) { return x > 0.0; });
  const bool hasNegative = std::any_of(v.begin(), v.end(), [](double x) { return x < 0.0; });
  if (!hasPositive || !hasNegative) return NumError();
  const auto root = SolveRate(guess, [&](double r, double& f, double& slope) { XnpvAndSlope(flows, r, f, slope); });
  if (!root) return NumError();
  double f = 0.0, slope = 0.0;
  XnpvAndSlope(flows, *root, f, slope);
  double scale = 0.0;
  for (double x : v) scale = std::max(scale, std::fabs(x));
  if (!std::isfinite(f) || std::fabs(f) > 1e-6 * std::max(1.0, scale)) return NumError();
  return NumberValue(*root);
}

TCellValue Mirr(const TFunctionCall& C) {
  const double financeRate = C.Number(1), reinvestRate = C.Number(2);
  std::vector<double> values;
  std::optional<TCellValue> error;
  C.Arg(0).ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
    if (IsError(AValue)) error = AValue;
    else if (AValue.Kind == cvkNumber) values.push_back(AValue.Number);
    return !error;
  });
  if (error) return *error;
  // The positive flows grow at the reinvestment rate to the last period; the negative ones are
  // discounted at the finance rate to the first. Powers, not NPV's divisions, so that a rate of
  // -100 % only drops what it reaches: reinvested at -100 % only a last positive flow is left,
  // and a result of -1 means nothing was.
  bool anyPositive = false, anyNegative = false;
  double grown = 0.0, discounted = 0.0;
  const std::size_t last = values.size() - (values.empty() ? 0 : 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double x = values[i];
    if (x > 0.0) {
      anyPositive = true;
      grown += x * std::pow(1.0 + reinvestRate, static_cast<double>(last - i));
    } else if (x < 0.0) {
      anyNegative = true;
      if (i > 0 && 1.0 + financeRate == 0.0) return ErrorValue(ceDiv0);
      discounted += x / std::pow(1.0 + financeRate, static_cast<double>(i));
    }
  }
  if (!anyNegative || discounted == 0.0 || last == 0) return ErrorValue(ceDiv0);
  // No positive flow grows to nothing: the whole outlay is lost, -100 %.
  if (!anyPositive) return NumberValue(-1.0);
  return NumberValue(std::pow(-grown / discounted, 1.0 / static_cast<double>(last)) - 1.0);
}

// ---- fractional prices ----

TCellValue DollarConvert(const TFunctionCall& C, bool AToDecimal) {
  if (HasLogical(C, 2)) return Val();
  const double price = C.Number(0), fraction = std::trunc(C.Number(1));
  if (fraction < 0.0) return NumError();
  if (fraction == 0.0) return ErrorValue(ceDiv0);
  const double whole = std::trunc(price), part = price - whole;
  const double scale = std::pow(10.0, std::ceil(std::log10(fraction)));
  return NumberValue(AToDecimal ? whole + part * scale / fraction : whole + part * fraction / scale);
}

TCellValue DollarDe(const TFunctionCall& C) { return DollarConvert(C, true); }
TCellValue DollarFr(const TFunctionCall& C) { return DollarConvert(C, false); }

// ---- discounted securities ----

// Settlement, maturity and basis of a security; false with the error when they are not usable.
struct TSecurityDates {
  int64_t Settlement = 0;
  int64_t Maturity = 0;
  int Basis = 0;
};

std::optional<TCellValue> ReadSecurity(const TFunctionCall& C, int32_t ABasisIndex, TSecurityDates& AOut) {
  const auto s = DateArg(C, 0), m = DateArg(C, 1);
  const auto basis = BasisArg(C, ABasisIndex);
  if (!s || !m || !basis || *s >= *m) return NumError();
  AOut = {*s, *m, *basis};
  return std::nullopt;
}

TCellValue Disc(const TFunctionCall& C) {
  const TCalendar calendar(C.DateSystem());
  if (HasLogical(C, 5)) return Val();
  TSecurityDates d;
  if (auto e = ReadSecurity(C, 4, d)) return *e;
  const double pr = C.Number(2), redemption = C.Number(3);
  if (pr <= 0.0 || redemption <= 0.0) return NumError();
  return NumberValue((redemption - pr) / redemption / calendar.YearFraction(d.Settlement, d.Maturity, d.Basis));
}

TCellValue IntRate(const TFunctionCall& C) {
  const TCalendar calendar(C.DateSystem());
  if (HasLogical(C, 5)) return Val();
  TSecurityDates d;
  if (auto e = ReadSecurity(C, 4, d)) return *e;
  const double investment = C.Number(2), redemption = C.Number(3);
  if (investment <= 0.0 || redemption <= 0.0) return NumError();
  return NumberValue((redemption - investment) / investment / calendar.YearFraction(d.Settlement, d.Maturity, d.Basis));
}

TCellValue Received(const TFunctionCall& C) {
  const TCalendar calendar(C.DateSystem());
  if (HasLogical(C, 5)) return Val();
  TSecurityDates d;
  if (auto e = ReadSecurity(C, 4, d)) return *e;
  const double investment = C.Number(2), discount = C.Number(3);
  if (investment <= 0.0 || discount <= 0.0) return NumError();
  const double denominator = 1.0 - discount * calendar.YearFraction(d.Settlement, d.Maturity, d.Basis);
  if (denominator <= 0.0) return NumError();
  return NumberValue(investment / denominator);
}

TCellValue PriceDisc(const TFunctionCall& C) {
  const TCalendar calendar(C.DateSystem());
  if (HasLogical(C, 5)) return Val();
  TSecurityDates d;
  if (auto e = ReadSecurity(C, 4, d)) return *e;
  const double discount = C.Number(2), redemption = C.Number(3);
  if (discount <= 0.0 || redemption <= 0.0) return NumError();
  return NumberValue(redemption - discount * redemption * calendar.YearFraction(d.Settlement, d.Maturity, d.Basis));
}

TCellValue YieldDisc(const TFunctionCall& C) {
  const TCalendar calendar(C.DateSystem());
  if (HasLogical(C, 5)) return Val();
  TSecurityDates d;
  if (auto e = ReadSecurity(C, 4, d)) return *e;
  const double pr = C.Number(2), redemption = C.Number(3);
  if (pr <= 0.0 || redemption <= 0.0) return NumError();
  return NumberValue((redemption - pr) / pr / calendar.YearFraction(d.Settlement, d.Maturity, d.Basis));
}

// Fractions of the year for a security paying interest at maturity: issue to maturity, issue to
// settlement, settlement to maturity.
struct TMaturityFractions {
  double IssueToMaturity, IssueToSettlement, SettlementToMaturity;
};

std::optional<TCellValue> ReadAtMaturity(const TFunctionCall& C, TMaturityFractions& AOut) {
  const TCalendar calendar(C.DateSystem());
  TSecurityDates d;
  if (auto e = ReadSecurity(C, 5, d)) return e;
  const auto issue = DateArg(C, 2);
  if (!issue || *issue > d.Settlement) return NumError();
  AOut = {calendar.YearFraction(*issue, d.Maturity, d.Basis), calendar.YearFraction(*issue, d.Settlement, d.Basis),
          calendar.YearFraction(d.Settlement, d.Maturity, d.Basis)};
  return std::nullopt;
}

TCellValue PriceMat(const TFunctionCall& C) {
  if (HasLogical(C, 6)) return Val();
  TMaturityFractions y;
  if (auto e = ReadAtMaturity(C, y)) return *e;
  const double rate = C.Number(3), yld = C.Number(4);
  if (rate < 0.0 || yld < 0.0) return NumError();
  return NumberValue((100.0 + y.IssueToMaturity * rate * 100.0) / (1.0 + y.SettlementToMaturity * yld) -
                     y.IssueToSettlement * rate * 100.0);
}

TCellValue YieldMat(const TFunctionCall& C) {
  if (HasLogical(C, 6)) return Val();
  TMaturityFractions y;
  if (auto e = ReadAtMaturity(C, y)) return *e;
  const double rate = C.Number(3), pr = C.Number(4);
  if (rate < 0.0 || pr <= 0.0) return NumError();
  const double paid = pr / 100.0 + y.IssueToSettlement * rate;
  return NumberValue(((1.0 + y.IssueToMaturity * rate) - paid) / paid / y.SettlementToMaturity);
}

TCellValue AccrIntM(const TFunctionCall& C) {
  const TCalendar calendar(C.DateSystem());
  if (HasLogical(C, 5)) return Val();
  const auto issue = DateArg(C, 0), settlement = DateArg(C, 1);
  const double rate = C.Number(2), par = C.Number(3, 1000.0);
  const auto basis = BasisArg(C, 4);
  if (!issue || !settlement || !basis || *issue >= *settlement || rate <= 0.0 || par <= 0.0) return NumError();
  return NumberValue(par * rate * calendar.YearFraction(*issue, *settlement, *basis));
}

// ---- Treasury bills ----

// Days from settlement to maturity of a bill: at most one year.
std::optional<TCellValue> BillDays(const TFunctionCall& C, double& ADays) {
  const TCalendar calendar(C.DateSystem());
  const auto s = DateArg(C, 0), m = DateArg(C, 1);
  if (!s || !m || *s >= *m) return NumError();
  if (*m > calendar.AddMonths(calendar.YmdOf(*s), 12, false)) return NumError();
  ADays = static_cast<double>(*m - *s);
  return std::nullopt;
}

TCellValue TBillPrice(const TFunctionCall& C) {
  if (HasLogical(C, 3)) return Val();
  double days = 0.0;
  if (auto e = BillDays(C, days)) return *e;
  const double discount = C.Number(2);
  if (discount <= 0.0) return NumError();
  const double price = 100.0 * (1.0 - discount * days / 360.0);
  if (price <= 0.0) return NumError();
  return NumberValue(price);
}

TCellValue TBillYield(const TFunctionCall& C) {
  if (HasLogical(C, 3)) return Val();
  double days = 0.0;
  if (auto e = BillDays(C, days)) return *e;
  const double pr = C.Number(2);
  if (pr <= 0.0) return NumError();
  return NumberValue((100.0 - pr) / pr * 360.0 / days);
}

TCellValue TBillEq(const TFunctionCall& C) {
  if (HasLogical(C, 3)) return Val();
  double days = 0.0;
  if (auto e = BillDays(C, days)) return *e;
  const double discount = C.Number(2);
  if (discount <= 0.0) return NumError();
  const double price = 100.0 * (1.0 - discount * days / 360.0);
  if (price <= 0.0) return NumError();
  if (days <= 182.0) return NumberValue(365.0 * discount / (360.0 - discount * days));
  const double a = days / std::max(365.0, days);
  const double root = std::sqrt(a * a - (2.0 * a - 1.0) * (1.0 - 100.0 / price));
  return NumberValue((-a + root) / (a - 0.5));
}

// ---- coupons ----

struct TCoupons {
  int64_t Previous = 0;  // the coupon date on or before settlement
  int64_t Next = 0;      // the coupon date after settlement
  int64_t Count = 0;     // coupons from settlement (excluded) to maturity (included)
};

// The coupon dates around ASettlement, stepping back from AMaturity by 12/AFrequency months.
TCoupons CouponsAround(const TCalendar& calendar, int64_t ASettlement, int64_t AMaturity, int AFrequency) {
  const TYmd m = calendar.YmdOf(AMaturity), s = calendar.YmdOf(ASettlement);
  const bool endOfMonth = IsMonthEnd(m);
  const int64_t step = 12 / AFrequency;
  auto dateAt = [&](int64_t n) { return calendar.AddMonths(m, -n * step, endOfMonth); };
  const int64_t months = (m.Year - s.Year) * 12 + (m.Month - s.Month);
  int64_t n = std::max<int64_t>(0, months / step - 1);
  while (dateAt(n) > ASettlement) ++n;
  while (n > 0 && dateAt(n - 1) <= ASettlement) --n;
  return {dateAt(n), dateAt(n - 1), n};
}

// Days of the coupon period for the basis.
double CouponPeriodDays(const TCoupons& ACoupons, int AFrequency, int ABasis) {
  if (ABasis == 1) return static_cast<double>(ACoupons.Next - ACoupons.Previous);
  return (ABasis == 3 ? 365.0 : 360.0) / AFrequency;
}

struct TCouponArgs {
  int64_t Settlement = 0, Maturity = 0;
  int Frequency = 1, Basis = 0;
  TCoupons Coupons;
  double PeriodDays = 0.0;  // E
  double DaysBefore = 0.0;  // A: from the previous coupon to settlement
  double DaysToNext = 0.0;  // DSC: from settlement to the next coupon
};

// Reads settlement, maturity, frequency (at AFrequencyIndex) and basis (after it).
std::optional<TCellValue> ReadCoupons(const TFunctionCall& C, int32_t AFrequencyIndex, TCouponArgs& AOut) {
  const TCalendar calendar(C.DateSystem());
  const auto s = DateArg(C, 0), m = DateArg(C, 1);
  const auto frequency = FrequencyArg(C, AFrequencyIndex);
  const auto basis = BasisArg(C, AFrequencyIndex + 1);
  if (!s || !m || !frequency || !basis || *s >= *m) return NumError();
  AOut.Settlement = *s;
  AOut.Maturity = *m;
  AOut.Frequency = *frequency;
  AOut.Basis = *basis;
  AOut.Coupons = CouponsAround(calendar, *s, *m, *frequency);
  AOut.PeriodDays = CouponPeriodDays(AOut.Coupons, *frequency, *basis);
  AOut.DaysBefore = static_cast<double>(calendar.DayCount(AOut.Coupons.Previous, *s, *basis));
  // The 30/360 bases count the days to the next coupon as the period less the days before it.
  AOut.DaysToNext = *basis == 0 || *basis == 4 ? AOut.PeriodDays - AOut.DaysBefore
                                               : static_cast<double>(calendar.DayCount(*s, AOut.Coupons.Next, *basis));
  return std::nullopt;
}

// The part of the coupon period from settlement to the next coupon as the bond prices count it: the
// period's days less the days before settlement, for every basis.
double PeriodPartToNext(const TCouponArgs& a) { return (a.PeriodDays - a.DaysBefore) / a.PeriodDays; }

enum TCouponResult : uint8_t { crDaysBefore, crPeriodDays, crDaysToNext, crNextDate, crCount, crPreviousDate };

template <TCouponResult R>
TCellValue Coupon(const TFunctionCall& C) {
  if (HasLogical(C, 4)) return Val();
  TCouponArgs a;
  if (auto e = ReadCoupons(C, 2, a)) return *e;
  switch (R) {
    case crDaysBefore: return NumberValue(a.DaysBefore);
    case crPeriodDays: return NumberValue(a.PeriodDays);
    case crDaysToNext: return NumberValue(a.DaysToNext);
    case crNextDate: return NumberValue(static_cast<double>(a.Coupons.Next));
    case crCount: return NumberValue(static_cast<double>(a.Coupons.Count));
    default: return NumberValue(static_cast<double>(a.Coupons.Previous));
  }
}

// The price per 100 face value of a bond with regular coupons.
double BondPrice(const TCouponArgs& a, double rate, double yld, double redemption) {
  const double f = a.Frequency, e = a.PeriodDays, coupon = 100.0 * rate / f;
  const double n = static_cast<double>(a.Coupons.Count);
  const double accrued = coupon * a.DaysBefore / e;
  const double first = PeriodPartToNext(a);
  if (a.Coupons.Count == 1) return (coupon + redemption) / (1.0 + yld / f * first) - accrued;
  const double base = 1.0 + yld / f;
  double price = redemption / std::pow(base, n - 1.0 + first);
  for (int64_t k = 1; k <= a.Coupons.Count; ++k) price += coupon / std::pow(base, static_cast<double>(k) - 1.0 + first);
  return price - accrued;
}

// Coupons longer than this are refused by the securities functions that sum them.
constexpr int64_t MaxCoupons = 100000;

TCellValue Price(const TFunctionCall& C) {
  if (HasLogical(C, 7)) return Val();
  TCouponArgs a;
  if (auto e = ReadCoupons(C, 5, a)) return *e;
  const double rate = C.Number(2), yld = C.Number(3), redemption = C.Number(4);
  if (rate < 0.0 || yld < 0.0 || redemption <= 0.0 || a.Coupons.Count > MaxCoupons) return NumError();
  return NumberValue(BondPrice(a, rate, yld, redemption));
}

TCellValue Yield(const TFunctionCall& C) {
  if (HasLogical(C, 7)) return Val();
  TCouponArgs a;
  if (auto e = ReadCoupons(C, 5, a)) return *e;
  const double rate = C.Number(2), pr = C.Number(3), redemption = C.Number(4);
  if (rate < 0.0 || pr <= 0.0 || redemption <= 0.0 || a.Coupons.Count > MaxCoupons) return NumError();
  const double f = a.Frequency, e = a.PeriodDays;
  if (a.Coupons.Count == 1) {
    const double paid = pr / 100.0 + a.DaysBefore / e * rate / f;
    return NumberValue((redemption / 100.0 + rate / f - paid) / paid * f * e / (e - a.DaysBefore));
  }
  const auto root = SolveRate(rate > 0.0 ? rate : 0.1, [&](double y, double& value, double& slope) {
    const double h = 1e-7 * std::max(1.0, std::fabs(y));
    value = BondPrice(a, rate, y, redemption) - pr;
    slope = (BondPrice(a, rate, y + h, redemption) - BondPrice(a, rate, y - h, redemption)) / (2.0 * h);
  });
  if (!root) return NumError();
  return NumberValue(*root);
}

// Macaulay duration in years, or the modified duration.
TCellValue DurationOf(const TFunctionCall& C, bool AModified) {
  if (HasLogical(C, 6)) return Val();
  TCouponArgs a;
  if (auto e = ReadCoupons(C, 4, a)) return *e;
  const double coupon = C.Number(2), yld = C.Number(3);
  if (coupon < 0.0 || yld < 0.0 || a.Coupons.Count > MaxCoupons) return NumError();
  const double f = a.Frequency, base = 1.0 + yld / f, first = PeriodPartToNext(a);
  double weighted = 0.0, total = 0.0;
  for (int64_t k = 1; k <= a.Coupons.Count; ++k) {
    const double t = static_cast<double>(k) - 1.0 + first;
    const double flow = 100.0 * coupon / f + (k == a.Coupons.Count ? 100.0 : 0.0);
    const double pv = flow / std::pow(base, t);
    weighted += t * pv;
    total += pv;
  }
  const double duration = weighted / total / f;
  return NumberValue(AModified ? duration / base : duration);
}

TCellValue Duration(const TFunctionCall& C) { return DurationOf(C, false); }
TCellValue MDuration(const TFunctionCall& C) { return DurationOf(C, true); }

// ---- accrued interest ----

// Accrued interest of a security with an odd first period, in coupons. The quasi-coupon dates step
// back from the first interest date; E is the length of the quasi-coupon period that ends there.
// From issue, the periods before that one count as whole coupons, or the issue's part of the
// period; then the days from the start of the last period (or the issue) to settlement over E,
// negative when settlement falls earlier. A settlement after the first interest date adds whole
// coupons up to the last quasi-coupon date before it and the days since over E. Counted from the
// first interest date (calc_method FALSE), the whole coupons before the last period are left out.
TCellValue AccrInt(const TFunctionCall& C) {
  const TCalendar calendar(C.DateSystem());
  if (HasLogical(C, 7)) return Val();
  const auto issue = DateArg(C, 0), firstInterest = DateArg(C, 1), settlement = DateArg(C, 2);
  const double rate = C.Number(3), par = C.Number(4, 1000.0);
  const auto frequency = FrequencyArg(C, 5);
  const auto basis = BasisArg(C, 6);
  const bool fromIssue = !C.Has(7) || C.Value(7).Kind == cvkEmpty || IsTruthy(C.Value(7));
  if (!issue || !firstInterest || !settlement || !frequency || !basis || rate <= 0.0 || par <= 0.0 ||
      *issue >= *settlement)
    return NumError();
  const int f = *frequency, b = *basis;
  const int64_t step = 12 / f;
  const TYmd first = calendar.YmdOf(*firstInterest);
  const bool endOfMonth = IsMonthEnd(first);
  auto quasi = [&](int64_t k) { return calendar.AddMonths(first, -k * step, endOfMonth); };
  auto periodDays = [&](int64_t AFrom, int64_t ATo) {
    return b == 1 ? static_cast<double>(ATo - AFrom) : (b == 3 ? 365.0 : 360.0) / f;
  };
  // Quasi-coupon steps back from the first interest date to the last date on or before ADate (negative:
  // steps forward to the last date strictly before it).
  auto stepsTo = [&](int64_t ADate, bool AStrict) {
    const TYmd d = calendar.YmdOf(ADate);
    int64_t k = ((first.Year - d.Year) * 12 + (first.Month - d.Month)) / step;
    auto before = [&](int64_t AStep) { return AStrict ? quasi(AStep) < ADate : quasi(AStep) <= ADate; };
    while (!before(k)) ++k;
    while (before(k - 1)) --k;
    return k;
  };
  const double e = periodDays(quasi(1), *firstInterest);
  double whole = 0.0, partial = 0.0;
  const int64_t k = std::max<int64_t>(1, stepsTo(*issue, false));
  if (k >= 2) {
    const bool onDate = quasi(k) == *issue;
    whole = static_cast<double>(k - 2) + (onDate ? 1.0 : 0.0);
    if (!onDate)
      partial = static_cast<double>(calendar.DayCount(*issue, quasi(k - 1), b)) / periodDays(quasi(k), quasi(k - 1));
  }
  const int64_t lastStart = std::max(*issue, quasi(1));
  double coupons;
  if (!fromIssue) {
    coupons = partial + static_cast<double>(calendar.DayCount(lastStart, *settlement, b)) / e;
  } else if (*settlement <= *firstInterest) {
    coupons = partial + whole + static_cast<double>(calendar.DayCount(lastStart, *settlement, b)) / e;
  } else {
    const double last = *issue <= quasi(1) ? 1.0
                                           : static_cast<double>(calendar.DayCount(*issue, *firstInterest, b)) /
                                                 periodDays(quasi(1), *firstInterest);
    const int64_t m = stepsTo(*settlement, true);  // not above 0
    coupons = partial + whole + last + static_cast<double>(-m) +
              static_cast<double>(calendar.DayCount(quasi(m), *settlement, b)) / e;
  }
  return NumberValue(par * rate / f * coupons);
}

// ---- odd coupon periods ----

// The share of the quasi-coupon period [AFrom, ATo] (of ADays days) that [ALo, AHi] covers: a whole
// period is one, whatever the basis counts in it.
double PeriodShare(const TCalendar& calendar, int64_t AFrom, int64_t ATo, int64_t ALo, int64_t AHi, double ADays,
                   int ABasis) {
  if (ALo <= AFrom && AHi >= ATo) return 1.0;
  return static_cast<double>(calendar.DayCount(ALo, AHi, ABasis)) / ADays;
}

// Price of a bond whose first period is odd: short (one quasi-coupon period at most) or long.
double OddFirstPrice(const TCalendar& calendar, int64_t settlement, int64_t maturity, int64_t issue,
                     int64_t firstCoupon, double rate, double yld, double redemption, int frequency, int basis) {
  const double f = frequency, coupon = 100.0 * rate / f, base = 1.0 + yld / f;
  // Regular coupons from the first coupon to maturity.
  const TCoupons regular = CouponsAround(calendar, firstCoupon, maturity, frequency);
  const double n = static_cast<double>(regular.Count) + 1.0;  // first coupon included
  // The quasi-coupon periods of the odd first period, stepping back from the first coupon.
  const TYmd first = calendar.YmdOf(firstCoupon);
  const bool endOfMonth = IsMonthEnd(calendar.YmdOf(maturity));
  const int64_t step = 12 / frequency;
  auto quasi = [&](int64_t k) { return calendar.AddMonths(first, -k * step, endOfMonth); };
  auto periodDays = [&](int64_t from, int64_t to) {
    return basis == 1 ? static_cast<double>(to - from) : (basis == 3 ? 365.0 : 360.0) / f;
  };
  const double e = periodDays(quasi(1), quasi(0));
  const double dfc = static_cast<double>(calendar.DayCount(issue, firstCoupon, basis));
  if (issue >= quasi(1)) {  // short first period
    const double dsc = static_cast<double>(calendar.DayCount(settlement, firstCoupon, basis));
    const double a = static_cast<double>(calendar.DayCount(issue, settlement, basis));
    double price = redemption / std::pow(base, n - 1.0 + dsc / e);
    price += coupon * dfc / e / std::pow(base, dsc / e);
    for (double k = 2.0; k <= n; k += 1.0) price += coupon / std::pow(base, k - 1.0 + dsc / e);
    return price - coupon * a / e;
  }
  // Long first period: the quasi-coupon periods from the issue to the first coupon.
  int64_t nc = 1;
  while (quasi(nc) > issue && nc < 100000) ++nc;
  double accruedPart = 0.0, oddPart = 0.0;
  int64_t nq = 0;  // whole quasi-coupon periods from settlement to the first coupon
  double dscPart = 0.0;
  for (int64_t k = nc; k >= 1; --k) {
    const int64_t from = quasi(k), to = quasi(k - 1);
    const double nl = periodDays(from, to);
    const int64_t lo = std::max(from, issue);
    oddPart += PeriodShare(calendar, from, to, lo, to, nl, basis);
    if (settlement > lo)
      accruedPart += static_cast<double>(calendar.DayCount(lo, std::min(settlement, to), basis)) / nl;
    if (settlement >= to) continue;
    if (settlement >= from) dscPart = static_cast<double>(calendar.DayCount(settlement, to, basis)) / nl;
    else ++nq;
  }
  double price = redemption / std::pow(base, n - 1.0 + static_cast<double>(nq) + dscPart);
  price += coupon * oddPart / std::pow(base, static_cast<double>(nq) + dscPart);
  for (double k = 1.0; k <= n - 1.0; k += 1.0) price += coupon / std::pow(base, k + static_cast<double>(nq) + dscPart);
  return price - coupon * accruedPart;
}

struct TOddFirstArgs {
  int64_t Settlement = 0, Maturity = 0, Issue = 0, FirstCoupon = 0;
  int Frequency = 0, Basis = 0;
};

std::optional<TCellValue> ReadOddFirst(const TFunctionCall& C, TOddFirstArgs& AOut) {
  const auto s = DateArg(C, 0), m = DateArg(C, 1), issue = DateArg(C, 2), first = DateArg(C, 3);
  const auto frequency = FrequencyArg(C, 7);
  const auto basis = BasisArg(C, 8);
  if (!s || !m || !issue || !first || !frequency || !basis) return NumError();
  if (!(*issue < *s && *s < *first && *first < *m)) return NumError();
  if ((*m - *issue) / 28 > MaxCoupons) return NumError();
  AOut = {*s, *m, *issue, *first, *frequency, *basis};
  return std::nullopt;
}

TCellValue OddFPrice(const TFunctionCall& C) {
  if (HasLogical(C, 9)) return Val();
  TOddFirstArgs a;
  if (auto e = ReadOddFirst(C, a)) return *e;
  const double rate = C.Number(4), yld = C.Number(5), redemption = C.Number(6);
  if (rate < 0.0 || yld < 0.0 || redemption <= 0.0) return NumError();
  return NumberValue(OddFirstPrice(TCalendar(C.DateSystem()), a.Settlement, a.Maturity, a.Issue, a.FirstCoupon, rate,
                                   yld, redemption, a.Frequency, a.Basis));
}

TCellValue OddFYield(const TFunctionCall& C) {
  if (HasLogical(C, 9)) return Val();
  TOddFirstArgs a;
  if (auto e = ReadOddFirst(C, a)) return *e;
  const double rate = C.Number(4), pr = C.Number(5), redemption = C.Number(6);
  if (rate < 0.0 || pr <= 0.0 || redemption <= 0.0) return NumError();
  auto price = [&](double y) {
    return OddFirstPrice(TCalendar(C.DateSystem()), a.Settlement, a.Maturity, a.Issue, a.FirstCoupon, rate, y,
                         redemption, a.Frequency, a.Basis);
  };
  const auto root = SolveRate(rate > 0.0 ? rate : 0.1, [&](double y, double& value, double& slope) {
    const double h = 1e-7 * std::max(1.0, std::fabs(y));
    value = price(y) - pr;
    slope = (price(y + h) - price(y - h)) / (2.0 * h);
  });
  if (!root) return NumError();
  return NumberValue(*root);
}

// A bond whose last period is odd, from the last regular coupon to maturity, in quasi-coupon
// periods: the whole odd period, the part before settlement and the part after it. Each
// quasi-coupon period counts its own days as the basis counts them.
struct TOddLastParts {
  double Period = 0.0, Accrued = 0.0, ToMaturity = 0.0;
};

TOddLastParts OddLastParts(const TCalendar& calendar, int64_t settlement, int64_t maturity, int64_t lastInterest,
                           int frequency, int basis) {
  const TYmd last = calendar.YmdOf(lastInterest);
  const bool endOfMonth = IsMonthEnd(last);
  const int64_t step = 12 / frequency;
  TOddLastParts parts;
  for (int64_t k = 0; k < MaxCoupons; ++k) {
    const int64_t from = calendar.AddMonths(last, k * step, endOfMonth),
                  to = calendar.AddMonths(last, (k + 1) * step, endOfMonth);
    if (from >= maturity) break;
    const double nl = static_cast<double>(calendar.DayCount(from, to, basis));
    const int64_t end = std::min(to, maturity);
    parts.Period += static_cast<double>(calendar.DayCount(from, end, basis)) / nl;
    if (settlement > from)
      parts.Accrued += static_cast<double>(calendar.DayCount(from, std::min(settlement, end), basis)) / nl;
    if (settlement < end)
      parts.ToMaturity += static_cast<double>(calendar.DayCount(std::max(settlement, from), end, basis)) / nl;
  }
  return parts;
}

struct TOddLastArgs {
  int64_t Settlement = 0, Maturity = 0, LastInterest = 0;
  int Frequency = 0, Basis = 0;
};

std::optional<TCellValue> ReadOddLast(const TFunctionCall& C, TOddLastArgs& AOut) {
  const auto s = DateArg(C, 0), m = DateArg(C, 1), last = DateArg(C, 2);
  const auto frequency = FrequencyArg(C, 6);
  const auto basis = BasisArg(C, 7);
  if (!s || !m || !last || !frequency || !basis) return NumError();
  if (!(*last < *s && *s < *m)) return NumError();
  AOut = {*s, *m, *last, *frequency, *basis};
  return std::nullopt;
}

// The price is (redemption + DC·c)/(1 + DSC·y/f) − A·c, c the coupon per period: solved for either.
TCellValue OddLast(const TFunctionCall& C, bool AYield) {
  if (HasLogical(C, 8)) return Val();
  TOddLastArgs a;
  if (auto e = ReadOddLast(C, a)) return *e;
  const double rate = C.Number(3), given = C.Number(4), redemption = C.Number(5);
  if (rate < 0.0 || redemption <= 0.0 || (AYield ? given <= 0.0 : given < 0.0)) return NumError();
  const TOddLastParts p =
      OddLastParts(TCalendar(C.DateSystem()), a.Settlement, a.Maturity, a.LastInterest, a.Frequency, a.Basis);
  const double f = a.Frequency, coupon = 100.0 * rate / f;
  if (!AYield)
    return NumberValue((redemption + p.Period * coupon) / (1.0 + p.ToMaturity * given / f) - p.Accrued * coupon);
  if (p.ToMaturity <= 0.0) return NumError();
  return NumberValue(((redemption + p.Period * coupon) / (given + p.Accrued * coupon) - 1.0) * f / p.ToMaturity);
}

TCellValue OddLPrice(const TFunctionCall& C) { return OddLast(C, false); }
TCellValue OddLYield(const TFunctionCall& C) { return OddLast(C, true); }

constexpr uint32_t All = 0xFFFFFFFFu;

constexpr TFunctionSpec FinancialTable[] = {
    {u"IPMT", 4, 6, All, fnfNone, Ipmt},
    {u"PPMT", 4, 6, All, fnfNone, Ppmt},
    {u"CUMIPMT", 6, 6, All, fnfNone, CumIpmt},
    {u"CUMPRINC", 6, 6, All, fnfNone, CumPrinc},
    {u"ISPMT", 4, 4, All, fnfNone, Ispmt},
    {u"DB", 4, 5, All, fnfNone, Db},
    {u"DDB", 4, 5, All, fnfNone, Ddb},
    {u"VDB", 5, 7, NumArgs(0, 1, 2, 3, 4, 5), fnfNone, Vdb},
    {u"SLN", 3, 3, All, fnfNone, Sln},
    {u"SYD", 4, 4, All, fnfNone, Syd},
    {u"EFFECT", 2, 2, All, fnfNone, Effect},
    {u"NOMINAL", 2, 2, All, fnfNone, Nominal},
    {u"FVSCHEDULE", 2, 2, NumArgs(0), fnfNone, FvSchedule},
    {u"PDURATION", 3, 3, All, fnfNewer, Pduration},
    {u"RRI", 3, 3, All, fnfNewer, Rri},
    {u"XNPV", 3, 3, NumArgs(0), fnfNone, Xnpv},
    {u"XIRR", 2, 3, NumArgs(2), fnfNone, Xirr},
    {u"MIRR", 3, 3, NumArgs(1, 2), fnfNone, Mirr},
    {u"DOLLARDE", 2, 2, All, fnfNone, DollarDe},
    {u"DOLLARFR", 2, 2, All, fnfNone, DollarFr},
    {u"ACCRINT", 6, 8, NumArgs(0, 1, 2, 3, 4, 5, 6), fnfNone, AccrInt},
    {u"ACCRINTM", 3, 5, All, fnfNone, AccrIntM},
    {u"DISC", 4, 5, All, fnfNone, Disc},
    {u"INTRATE", 4, 5, All, fnfNone, IntRate},
    {u"RECEIVED", 4, 5, All, fnfNone, Received},
    {u"PRICEDISC", 4, 5, All, fnfNone, PriceDisc},
    {u"PRICEMAT", 5, 6, All, fnfNone, PriceMat},
    {u"YIELDDISC", 4, 5, All, fnfNone, YieldDisc},
    {u"YIELDMAT", 5, 6, All, fnfNone, YieldMat},
    {u"TBILLEQ", 3, 3, All, fnfNone, TBillEq},
    {u"TBILLPRICE", 3, 3, All, fnfNone, TBillPrice},
    {u"TBILLYIELD", 3, 3, All, fnfNone, TBillYield},
    {u"YIELD", 6, 7, All, fnfNone, Yield},
    {u"PRICE", 6, 7, All, fnfNone, Price},
    {u"DURATION", 5, 6, All, fnfNone, Duration},
    {u"MDURATION", 5, 6, All, fnfNone, MDuration},
    {u"ODDFPRICE", 8, 9, All, fnfNone, OddFPrice},
    {u"ODDFYIELD", 8, 9, All, fnfNone, OddFYield},
    {u"ODDLPRICE", 7, 8, All, fnfNone, OddLPrice},
    {u"ODDLYIELD", 7, 8, All, fnfNone, OddLYield},
    {u"AMORDEGRC", 6, 7, All, fnfNone, AmorDegrc},
    {u"AMORLINC", 6, 7, All, fnfNone, AmorLinc},
    {u"COUPDAYBS", 3, 4, All, fnfNone, Coupon<crDaysBefore>},
    {u"COUPDAYS", 3, 4, All, fnfNone, Coupon<crPeriodDays>},
    {u"COUPDAYSNC", 3, 4, All, fnfNone, Coupon<crDaysToNext>},
    {u"COUPNCD", 3, 4, All, fnfNone, Coupon<crNextDate>},
    {u"COUPNUM", 3, 4, All, fnfNone, Coupon<crCount>},
    {u"COUPPCD", 3, 4, All, fnfNone, Coupon<crPreviousDate>},
};

}  // namespace

std::span<const TFunctionSpec> FinancialFunctions() noexcept { return FinancialTable; }

}  // namespace Quadrivon::Builtins
