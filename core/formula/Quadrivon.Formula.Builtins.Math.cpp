// Numbers and rounding functions of the core library.
//
// The rounding family works on the decimal value a user sees, not on the binary double: the
// number is first written with 15 significant digits (what the sheet shows, and what the
// mainstream programs round), and the digits are rounded there. So ROUND(1.005, 2) is 1.01
// although the double below 1.005 is 1.00499999999999989...

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

namespace {

enum TRoundMode : uint8_t { rmHalfAway, rmAwayFromZero, rmTowardZero };

// Significant digits kept of a double before decimal rounding.
constexpr int SignificantDigits = 15;

// The decimal digits of |AValue| rounded to 15 significant digits: AValue = 0.D1D2... x 10^AExponent.
std::string DecimalDigits(double AValue, int& AExponent) {
  std::array<char, 48> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(AValue), std::chars_format::scientific,
                                 SignificantDigits - 1);
  const std::string_view text(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits.push_back(c);
  AExponent = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return digits;
}

// Adds one unit at the last digit; a carry out of the first digit raises the exponent.
void IncrementDigits(std::string& ADigits, int& AExponent) {
  for (std::size_t i = ADigits.size(); i-- > 0;) {
    if (ADigits[i] != '9') {
      ++ADigits[i];
      return;
    }
    ADigits[i] = '0';
  }
  ADigits.insert(ADigits.begin(), '1');
  ++AExponent;
}

bool RoundsUp(std::string_view ADropped, TRoundMode AMode) {
  switch (AMode) {
    case rmHalfAway: return !ADropped.empty() && ADropped[0] >= '5';
    case rmAwayFromZero: return ADropped.find_first_not_of('0') != std::string_view::npos;
    default: return false;
  }
}

// AValue rounded to ADigits decimal places (negative: to tens, hundreds, ...).
double RoundDecimal(double AValue, int64_t ADigits, TRoundMode AMode) {
  if (AValue == 0.0 || !std::isfinite(AValue)) return AValue;
  int exponent = 0;
  std::string digits = DecimalDigits(AValue, exponent);
  // How many of the digits stay: those before the decimal place 10^-ADigits.
  const int64_t keep = static_cast<int64_t>(exponent) + ADigits;
  if (keep >= static_cast<int64_t>(digits.size())) return AValue;
  const bool up = keep < 0 ? AMode == rmAwayFromZero : RoundsUp(std::string_view(digits).substr(keep), AMode);
  if (keep <= 0) {
    if (!up) return 0.0;
    // One unit at the rounding place.
    digits = "1";
    exponent = static_cast<int>(std::clamp<int64_t>(1 - ADigits, -400, 400));
  } else {
    digits.resize(static_cast<std::size_t>(keep));
    if (up) IncrementDigits(digits, exponent);
  }
  const std::string text = "0." + digits + "e" + std::to_string(exponent);
  double result = 0.0;
  if (std::from_chars(text.data(), text.data() + text.size(), result).ec != std::errc())
    result = exponent > 0 ? HUGE_VAL : 0.0;  // beyond the double range: "#NUM!" or nothing left
  return std::signbit(AValue) ? -result : result;
}

// A digit count far beyond the double range rounds nothing away (or everything).
int64_t DigitCount(const TFunctionCall& C) { return std::clamp<int64_t>(C.Integer(1, 0), -400, 400); }

template <TRoundMode Mode>
TCellValue RoundFn(const TFunctionCall& C) {
  if (C.Has(1) && !C.HasNumber(1)) return ErrorValue(ceValue);  // a digit count that is no number
  return NumberValue(RoundDecimal(C.Number(0), DigitCount(C), Mode));
}

// A quotient a few units in the last place from a whole number counts as that number, so that
// FLOOR(7.1, 0.1) is 7.1 and not 7.0 (7.1 / 0.1 = 70.99999999999999).
double SnapQuotient(double AQuotient) {
  const double nearest = std::round(AQuotient);
  return std::fabs(AQuotient - nearest) <= 4.0 * std::numeric_limits<double>::epsilon() * std::fabs(AQuotient)
             ? nearest
             : AQuotient;
}

// A positive number with a negative significance has no multiple in its direction.
bool SignsConflict(double AValue, double ASignificance) { return AValue > 0.0 && ASignificance < 0.0; }

TCellValue Ceiling(const TFunctionCall& C) {
  const double x = C.Number(0), s = C.Number(1);
  if (s == 0.0) return NumberValue(0.0);
  if (SignsConflict(x, s)) return ErrorValue(ceNum);
  return NumberValue(std::ceil(SnapQuotient(x / s)) * s);
}

TCellValue Floor(const TFunctionCall& C) {
  const double x = C.Number(0), s = C.Number(1);
  if (s == 0.0) return x == 0.0 ? NumberValue(0.0) : ErrorValue(ceDiv0);
  if (SignsConflict(x, s)) return ErrorValue(ceNum);
  return NumberValue(std::floor(SnapQuotient(x / s)) * s);
}

TCellValue Abs(const TFunctionCall& C) { return NumberValue(std::fabs(C.Number(0))); }

TCellValue Sign(const TFunctionCall& C) {
  const double x = C.Number(0);
  return NumberValue(x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0));
}

TCellValue Int(const TFunctionCall& C) { return NumberValue(std::floor(C.Number(0))); }

TCellValue Mod(const TFunctionCall& C) {
  const double a = C.Number(0), b = C.Number(1);
  if (b == 0.0) return ErrorValue(ceDiv0);
  return NumberValue(a - b * std::floor(a / b));
}

TCellValue Power(const TFunctionCall& C) {
  const double x = C.Number(0), y = C.Number(1);
  if (x == 0.0 && y < 0.0) return ErrorValue(ceDiv0);
  if (x == 0.0 && y == 0.0) return ErrorValue(ceNum);
  return NumberValue(std::pow(x, y));  // a negative base to a fractional power is NaN: "#NUM!"
}

TCellValue Sqrt(const TFunctionCall& C) {
  const double x = C.Number(0);
  return x < 0.0 ? ErrorValue(ceNum) : NumberValue(std::sqrt(x));
}

TCellValue Exp(const TFunctionCall& C) { return NumberValue(std::exp(C.Number(0))); }

TCellValue Ln(const TFunctionCall& C) {
  const double x = C.Number(0);
  return x <= 0.0 ? ErrorValue(ceNum) : NumberValue(std::log(x));
}

TCellValue Log(const TFunctionCall& C) {
  const double x = C.Number(0), base = C.Number(1, 10.0);
  if (x <= 0.0 || base <= 0.0) return ErrorValue(ceNum);
  // The logarithm of base 1 divides by ln 1 = 0.
  if (base == 1.0) return ErrorValue(ceDiv0);
  return NumberValue(base == 10.0 ? std::log10(x) : std::log(x) / std::log(base));
}

TCellValue Log10(const TFunctionCall& C) {
  const double x = C.Number(0);
  return x <= 0.0 ? ErrorValue(ceNum) : NumberValue(std::log10(x));
}

TCellValue Pi(const TFunctionCall&) { return NumberValue(3.141592653589793); }

TCellValue Rand(const TFunctionCall& C) {
  return NumberValue(std::uniform_real_distribution<double>(0.0, 1.0)(C.Eval().Random()));
}

TCellValue RandBetween(const TFunctionCall& C) {
  const int64_t a = C.Integer(0), b = C.Integer(1);
  if (a > b) return ErrorValue(ceNum);
  return NumberValue(static_cast<double>(std::uniform_int_distribution<int64_t>(a, b)(C.Eval().Random())));
}

constexpr TFunctionSpec MathTable[] = {
    {u"ABS", 1, 1, NumArgs(0), fnfNone, Abs},
    {u"SIGN", 1, 1, NumArgs(0), fnfNone, Sign},
    {u"INT", 1, 1, NumArgs(0), fnfNone, Int},
    {u"TRUNC", 1, 2, NumArgs(0, 1), fnfNone, RoundFn<rmTowardZero>},
    {u"ROUND", 1, 2, NumArgs(0, 1), fnfNone, RoundFn<rmHalfAway>},
    {u"ROUNDUP", 1, 2, NumArgs(0, 1), fnfNone, RoundFn<rmAwayFromZero>},
    {u"ROUNDDOWN", 1, 2, NumArgs(0, 1), fnfNone, RoundFn<rmTowardZero>},
    {u"CEILING", 2, 2, NumArgs(0, 1), fnfNone, Ceiling},
    {u"FLOOR", 2, 2, NumArgs(0, 1), fnfNone, Floor},
    {u"MOD", 2, 2, NumArgs(0, 1), fnfNone, Mod},
    {u"POWER", 2, 2, NumArgs(0, 1), fnfNone, Power},
    {u"SQRT", 1, 1, NumArgs(0), fnfNone, Sqrt},
    {u"EXP", 1, 1, NumArgs(0), fnfNone, Exp},
    {u"LN", 1, 1, NumArgs(0), fnfNone, Ln},
    {u"LOG", 1, 2, NumArgs(0, 1), fnfNone, Log},
    {u"LOG10", 1, 1, NumArgs(0), fnfNone, Log10},
    {u"PI", 0, 0, 0, fnfNone, Pi},
    {u"RAND", 0, 0, 0, fnfVolatile, Rand},
    {u"RANDBETWEEN", 2, 2, NumArgs(0, 1), fnfVolatile, RandBetween},
};

}  // namespace

std::span<const TFunctionSpec> MathFunctions() noexcept { return MathTable; }

}  // namespace Quadrivon::Builtins
