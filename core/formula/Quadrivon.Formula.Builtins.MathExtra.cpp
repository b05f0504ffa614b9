// Mathematics and trigonometry beyond the core: trigonometry, combinatorics, rounding to multiples, radix and roman
// numerals, sums of squares.
//
// The functions that came to spreadsheets as an add-in (GCD, LCM, QUOTIENT, MROUND, FACTDOUBLE,
// SQRTPI, SERIESSUM, MULTINOMIAL) read their numbers more strictly than the others: a logical
// value is "#VALUE!" and an omitted argument is "#N/A", as the mainstream programs answer.
//
// Loops whose length comes from an argument stop early: a factorial beyond 170 or a count of
// combinations whose smaller side passes a thousand no longer fits a double.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon::Builtins {

namespace {

// Whole numbers up to 2^53 are exact doubles; integer functions refuse larger ones.
constexpr double MaxExactInteger = 9007199254740992.0;
// Trigonometric functions of larger arguments have lost every digit of the angle.
constexpr double MaxTrigArgument = 134217728.0;  // 2^27

// ---- reading arguments ----


// The add-in reading of one value: errors pass on, logical values are "#VALUE!", texts convert as typed.
bool StrictNumber(const TCellValue& AValue, TDateSystem ADates, double& ANumber, TCellValue& AError) {
  switch (AValue.Kind) {
    case cvkError: AError = AValue; return false;
    case cvkBoolean: AError = ErrorValue(ceValue); return false;
    case cvkEmpty: ANumber = 0.0; return true;
    default:
      if (TryValueToNumber(AValue, ANumber, ADates)) return true;
      AError = ErrorValue(ceValue);
      return false;
  }
}

// The add-in reading of argument AIndex: an omitted argument (an empty value that is no cell) is "#N/A".
bool StrictArg(const TFunctionCall& C, int32_t AIndex, double& ANumber, TCellValue& AError) {
  if (!C.Has(AIndex)) {
    AError = ErrorValue(ceNA);
    return false;
  }
  const TFormulaArg& arg = C.Arg(AIndex);
  const TCellValue v = arg.First();
  if (v.Kind == cvkEmpty && !arg.HasOrigin && !arg.IsRange) {
    AError = ErrorValue(ceNA);
    return false;
  }
  return StrictNumber(v, C.DateSystem(), ANumber, AError);
}

// ---- trigonometry ----

double Sin(double A) { return std::sin(A); }
double Cos(double A) { return std::cos(A); }
double Tan(double A) { return std::tan(A); }
double Sinh(double A) { return std::sinh(A); }
double Cosh(double A) { return std::cosh(A); }
double Tanh(double A) { return std::tanh(A); }
double Asinh(double A) { return std::asinh(A); }
double Atan(double A) { return std::atan(A); }

template <double (*F)(double)>
TCellValue Plain(const TFunctionCall& C) {
  return NumberValue(F(C.Number(0)));
}

template <double (*F)(double)>
TCellValue Circular(const TFunctionCall& C) {
  const double x = C.Number(0);
  if (std::fabs(x) >= MaxTrigArgument) return ErrorValue(ceNum);
  return NumberValue(F(x));
}

TCellValue Acos(const TFunctionCall& C) {
  const double x = C.Number(0);
  return x < -1.0 || x > 1.0 ? ErrorValue(ceNum) : NumberValue(std::acos(x));
}

TCellValue Asin(const TFunctionCall& C) {
  const double x = C.Number(0);
  return x < -1.0 || x > 1.0 ? ErrorValue(ceNum) : NumberValue(std::asin(x));
}

TCellValue Acosh(const TFunctionCall& C) {
  const double x = C.Number(0);
  return x < 1.0 ? ErrorValue(ceNum) : NumberValue(std::acosh(x));
}

TCellValue Atanh(const TFunctionCall& C) {
  const double x = C.Number(0);
  return std::fabs(x) >= 1.0 ? ErrorValue(ceNum) : NumberValue(std::atanh(x));
}

// The angle in (0, pi) whose cotangent is x.
TCellValue Acot(const TFunctionCall& C) { return NumberValue(std::numbers::pi / 2.0 - std::atan(C.Number(0))); }

TCellValue Acoth(const TFunctionCall& C) {
  const double x = C.Number(0);
  return std::fabs(x) <= 1.0 ? ErrorValue(ceNum) : NumberValue(0.5 * std::log((x + 1.0) / (x - 1.0)));
}

// ATAN2(x, y): the angle of the point (x, y).
TCellValue Atan2(const TFunctionCall& C) {
  const double x = C.Number(0), y = C.Number(1);
  if (x == 0.0 && y == 0.0) return ErrorValue(ceDiv0);
  return NumberValue(std::atan2(y, x));
}

enum TReciprocal : uint8_t { rcCot, rcCsc, rcSec };

template <TReciprocal Kind>
TCellValue CircularReciprocal(const TFunctionCall& C) {
  const double x = C.Number(0);
  if (std::fabs(x) >= MaxTrigArgument) return ErrorValue(ceNum);
  const double d = Kind == rcSec ? std::cos(x) : std::sin(x);
  if (d == 0.0) return ErrorValue(ceDiv0);
  return NumberValue(Kind == rcCot ? std::cos(x) / d : 1.0 / d);
}

TCellValue Coth(const TFunctionCall& C) {
  const double x = C.Number(0);
  if (x == 0.0) return ErrorValue(ceDiv0);
  return NumberValue(1.0 / std::tanh(x));
}

TCellValue Csch(const TFunctionCall& C) {
  const double x = C.Number(0);
  if (x == 0.0) return ErrorValue(ceDiv0);
  return NumberValue(1.0 / std::sinh(x));
}

TCellValue Sech(const TFunctionCall& C) { return NumberValue(1.0 / std::cosh(C.Number(0))); }

TCellValue Degrees(const TFunctionCall& C) { return NumberValue(C.Number(0) * 180.0 / std::numbers::pi); }
TCellValue Radians(const TFunctionCall& C) { return NumberValue(C.Number(0) * std::numbers::pi / 180.0); }

TCellValue SqrtPi(const TFunctionCall& C) {
  double x = 0.0;
  TCellValue error;
  if (!StrictArg(C, 0, x, error)) return error;
  return x < 0.0 ? ErrorValue(ceNum) : NumberValue(std::sqrt(x * std::numbers::pi));
}

// ---- factorials and counting ----

constexpr double MaxFactorialArgument = 170.0;

// n! for a whole n from 0 to 170.
double Factorial(double AN) {
  double r = 1.0;
  for (double i = 2.0; i <= AN; i += 1.0) r *= i;
  return r;
}

TCellValue Fact(const TFunctionCall& C) {
  const double n = std::trunc(C.Number(0));
  if (!(n >= 0.0 && n <= MaxFactorialArgument)) return ErrorValue(ceNum);
  return NumberValue(Factorial(n));
}

TCellValue FactDouble(const TFunctionCall& C) {
  double x = 0.0;
  TCellValue error;
  if (!StrictArg(C, 0, x, error)) return error;
  if (x < 0.0) return ErrorValue(ceNum);
  const double n = std::trunc(x);
  if (n > 400.0) return ErrorValue(ceNum);  // 301!! is already beyond the double range
  double r = 1.0;
  for (double i = n; i > 1.0; i -= 2.0) r *= i;
  return NumberValue(r);
}

// Beyond this the smaller side of C(n, k) makes the count overflow a double.
constexpr double MaxCombinationSide = 1100.0;

// C(n, k) of whole n >= k >= 0, multiplied and divided step by step; infinite when it overflows.
double Combinations(double AN, double AK) {
  const double j = std::min(AK, AN - AK);
  if (j > MaxCombinationSide) return std::numeric_limits<double>::infinity();
  double r = 1.0;
  for (double i = 1.0; i <= j; i += 1.0) r = r * (AN - j + i) / i;
  return r;
}

TCellValue Combin(const TFunctionCall& C) {
  const double n = std::trunc(C.Number(0)), k = std::trunc(C.Number(1));
  if (n < 0.0 || k < 0.0 || k > n) return ErrorValue(ceNum);
  return NumberValue(Combinations(n, k));
}

// Combinations with repetition: C(n + k - 1, k).
TCellValue CombinA(const TFunctionCall& C) {
  const double n = std::trunc(C.Number(0)), k = std::trunc(C.Number(1));
  if (n < 0.0 || k < 0.0) return ErrorValue(ceNum);
  if (n == 0.0) return k == 0.0 ? NumberValue(1.0) : ErrorValue(ceNum);
  return NumberValue(Combinations(n + k - 1.0, k));
}

TCellValue Permut(const TFunctionCall& C) {
  const double n = std::trunc(C.Number(0)), k = std::trunc(C.Number(1));
  if (n < 0.0 || k < 0.0 || k > n) return ErrorValue(ceNum);
  if (k > MaxFactorialArgument) return ErrorValue(ceNum);  // at least (k)! : beyond the double range
  double r = 1.0;
  for (double i = 0.0; i < k; i += 1.0) r *= n - i;
  return NumberValue(r);
}

TCellValue PermutationA(const TFunctionCall& C) {
  const double n = std::trunc(C.Number(0)), k = std::trunc(C.Number(1));
  if (n < 0.0 || k < 0.0) return ErrorValue(ceNum);
  return NumberValue(std::pow(n, k));
}

// (a1 + a2 + ...)! / (a1! a2! ...) as a product of binomial coefficients.
TCellValue Multinomial(const TFunctionCall& C) {
  double sum = 0.0, result = 1.0;
  std::optional<TCellValue> failure;
  for (int32_t i = 0; i < C.Count() && !failure; ++i) {
    const TFormulaArg& arg = C.Arg(i);
    if (!arg.IsRange && !arg.HasOrigin && arg.Scalar.Kind == cvkEmpty) {
      failure = ErrorValue(ceNA);
      break;
    }
    AsRangeArg(arg).ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
      double x = 0.0;
      TCellValue error;
      if (!StrictNumber(AValue, C.DateSystem(), x, error)) {
        failure = error;
        return false;
      }
      x = std::trunc(x);
      if (x < 0.0 || sum + x > MaxFactorialArgument) {
        failure = ErrorValue(ceNum);
        return false;
      }
      sum += x;
      result *= Combinations(sum, x);
      return true;
    });
  }
  return failure ? *failure : NumberValue(result);
}

// ---- divisors ----

uint64_t Gcd64(uint64_t A, uint64_t B) {
  while (B != 0) {
    const uint64_t t = A % B;
    A = B;
    B = t;
  }
  return A;
}

// GCD and LCM read every value of every argument: an empty cell referenced alone is skipped,
// one inside a block of cells counts as 0 (so LCM is 0); texts convert, logical values are
// "#VALUE!", negative numbers "#NUM!", and whole numbers beyond 2^53 too.
template <bool Lcm>
TCellValue GcdLcm(const TFunctionCall& C) {
  uint64_t acc = Lcm ? 1 : 0;
  bool any = false;
  std::optional<TCellValue> failure;
  for (int32_t i = 0; i < C.Count() && !failure; ++i) {
    const TFormulaArg& arg = C.Arg(i);
    if (!arg.IsRange && !arg.HasOrigin && arg.Scalar.Kind == cvkEmpty) {
      failure = ErrorValue(ceNA);
      break;
    }
    const bool block = arg.IsRange && arg.CellCount() > 1;
    AsRangeArg(arg).ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
      if (AValue.Kind == cvkEmpty && !block) return true;
      double x = 0.0;
      TCellValue error;
      if (!StrictNumber(AValue, C.DateSystem(), x, error)) {
        failure = error;
        return false;
      }
      if (!(x >= 0.0 && x < MaxExactInteger)) {
        failure = ErrorValue(ceNum);
        return false;
      }
      any = true;
      const uint64_t v = static_cast<uint64_t>(x);
      if (!Lcm) {
        acc = Gcd64(acc, v);
      } else if (acc == 0 || v == 0) {
        acc = 0;
      } else {
        const uint64_t step = v / Gcd64(acc, v);
        if (step != 0 && acc > static_cast<uint64_t>(MaxExactInteger) / step) {
          failure = ErrorValue(ceNum);
          return false;
        }
        acc *= step;
      }
      return true;
    });
  }
  if (failure) return *failure;
  if (!any) return ErrorValue(ceValue);
  return NumberValue(static_cast<double>(acc));
}

TCellValue Quotient(const TFunctionCall& C) {
  double a = 0.0, b = 0.0;
  TCellValue error;
  if (!StrictArg(C, 0, a, error) || !StrictArg(C, 1, b, error)) return error;
  if (b == 0.0) return ErrorValue(ceDiv0);
  return NumberValue(std::trunc(a / b));
}

// ---- rounding to multiples ----

// The quotient as the sheet shows it, to 15 significant digits: 2.675 / 0.01 is 267.5, not
// 267.49999999999997, and 7.1 / 0.1 is 71.
double ShownQuotient(double AQuotient) {
  if (AQuotient == 0.0 || !std::isfinite(AQuotient)) return AQuotient;
  const double magnitude = std::floor(std::log10(std::fabs(AQuotient)));
  if (magnitude >= 15.0) return AQuotient;
  const double scale = std::pow(10.0, 14.0 - magnitude);
  const double scaled = std::round(AQuotient * scale);
  return std::isfinite(scaled) ? scaled / scale : AQuotient;
}

TCellValue MRound(const TFunctionCall& C) {
  double n = 0.0, m = 0.0;
  TCellValue error;
  if (!StrictArg(C, 0, n, error) || !StrictArg(C, 1, m, error)) return error;
  if (m == 0.0 || n == 0.0) return NumberValue(0.0);
  if ((n > 0.0) != (m > 0.0)) return ErrorValue(ceNum);
  const double q = ShownQuotient(n / m);
  return NumberValue(std::round(q) * m);  // halves away from zero
}

enum TMultipleDirection : uint8_t { mdCeiling, mdFloor };

// x rounded to a multiple of |significance|: up (ceiling) or down (floor); with AReversedForNegative set,
// negative numbers go the other way (away from zero for the ceiling, toward it for the floor).
double ToMultiple(double AX, double ASignificance, TMultipleDirection ADirection, bool AReversedForNegative) {
  const double s = std::fabs(ASignificance);
  if (s == 0.0 || AX == 0.0) return 0.0;
  const double q = ShownQuotient(AX / s);
  bool up = ADirection == mdCeiling;
  if (AX < 0.0 && AReversedForNegative) up = !up;
  const double r = (up ? std::ceil(q) : std::floor(q)) * s;
  return r == 0.0 ? 0.0 : r;  // no negative zero
}

// CEILING.MATH and FLOOR.MATH: number, [significance 1], [mode 0]; a mode other than 0 turns
// negative numbers toward the other side.
template <TMultipleDirection Direction>
TCellValue MultipleMath(const TFunctionCall& C) {
  if (GivenButNotNumber(C, 1) || GivenButNotNumber(C, 2)) return ErrorValue(ceValue);
  const double s = C.Number(1, 1.0);
  const bool mode = C.Number(2, 0.0) != 0.0;
  return NumberValue(ToMultiple(C.Number(0), s, Direction, mode));
}

// CEILING.PRECISE, ISO.CEILING and FLOOR.PRECISE: the sign of the significance does not matter.
template <TMultipleDirection Direction>
TCellValue MultiplePrecise(const TFunctionCall& C) {
  if (GivenButNotNumber(C, 1)) return ErrorValue(ceValue);
  return NumberValue(ToMultiple(C.Number(0), C.Number(1, 1.0), Direction, false));
}

TCellValue Even(const TFunctionCall& C) {
  const double x = C.Number(0);
  const double r = std::ceil(ShownQuotient(std::fabs(x) / 2.0)) * 2.0;
  return NumberValue(x < 0.0 ? -r : r);
}

TCellValue Odd(const TFunctionCall& C) {
  const double x = C.Number(0);
  double r = std::ceil(ShownQuotient(std::fabs(x)));
  if (std::fmod(r, 2.0) == 0.0) r += 1.0;
  return NumberValue(x < 0.0 ? -r : r);
}

// ---- numerals ----

constexpr char16_t RadixDigits[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr double MaxTextLength = 255.0;

TCellValue Base(const TFunctionCall& C) {
  if (GivenButNotNumber(C, 2)) return ErrorValue(ceValue);
  const double x = std::trunc(C.Number(0)), radix = std::trunc(C.Number(1));
  const double minLength = std::trunc(C.Number(2, 0.0));
  if (!(x >= 0.0 && x < MaxExactInteger && radix >= 2.0 && radix <= 36.0 && minLength >= 0.0 &&
        minLength <= MaxTextLength))
    return ErrorValue(ceNum);
  uint64_t v = static_cast<uint64_t>(x);
  const uint64_t r = static_cast<uint64_t>(radix);
  std::u16string digits;
  do {
    digits.push_back(RadixDigits[v % r]);
    v /= r;
  } while (v > 0);
  while (digits.size() < static_cast<std::size_t>(minLength)) digits.push_back(u'0');
  std::reverse(digits.begin(), digits.end());
  return TCellValue::FromText(digits);
}

// Letters of either case are digits; a text that holds anything else is "#NUM!".
TCellValue Decimal(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  if (IsError(v)) return v;
  const double radix = std::trunc(C.Number(1));
  if (!(radix >= 2.0 && radix <= 36.0)) return ErrorValue(ceNum);
  const std::u16string text = v.ToDisplayString();
  if (static_cast<double>(text.size()) > MaxTextLength) return ErrorValue(ceValue);
  const int r = static_cast<int>(radix);
  double result = 0.0;
  for (char16_t c : text) {
    int d = -1;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'A' && c <= u'Z') d = c - u'A' + 10;
    else if (c >= u'a' && c <= u'z') d = c - u'a' + 10;
    if (d < 0 || d >= r) return ErrorValue(ceNum);
    result = result * r + d;
    if (result >= MaxExactInteger) return ErrorValue(ceNum);
  }
  return NumberValue(result);
}

int RomanLetterValue(char16_t AChar) {
  switch (AChar) {
    case u'I':
    case u'i': return 1;
    case u'V':
    case u'v': return 5;
    case u'X':
    case u'x': return 10;
    case u'L':
    case u'l': return 50;
    case u'C':
    case u'c': return 100;
    case u'D':
    case u'd': return 500;
    case u'M':
    case u'm': return 1000;
    default: return -1;
  }
}

// Blanks around the numeral are dropped and a leading "-" negates; a letter smaller than the
// one to its right is subtracted. The empty text is 0.
TCellValue Arabic(const TFunctionCall& C) {
  const TCellValue v = C.Value(0);
  if (IsError(v)) return v;
  if (v.Kind != cvkText && v.Kind != cvkEmpty) return ErrorValue(ceValue);
  const std::u16string whole = v.ToDisplayString();
  std::u16string_view text = TrimBlanks(whole);
  if (text.size() > MaxTextLength) return ErrorValue(ceValue);
  const bool negative = !text.empty() && text.front() == u'-';
  if (negative) text.remove_prefix(1);
  int64_t total = 0;
  int previous = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    const int value = RomanLetterValue(text[i]);
    if (value < 0) return ErrorValue(ceValue);
    total += value < previous ? -value : value;
    previous = std::max(previous, value);
  }
  return NumberValue(static_cast<double>(negative ? -total : total));
}

// Form 0 is the classic numeral; forms 1 to 4 are ever more concise (499: CDXCIX, LDVLIV,
// XDIX, VDIV, ID): a smaller letter may stand before a larger one further apart.
std::u16string RomanNumeral(int AValue, int AForm) {
  static constexpr int values[] = {1000, 500, 100, 50, 10, 5, 1};
  static constexpr char16_t letters[] = u"MDCLXVI";
  constexpr int lastIndex = 6;
  std::u16string out;
  int rest = AValue;
  for (int i = 0; i <= lastIndex / 2; ++i) {
    int index = 2 * i;
    const int digit = rest / values[index];
    if (digit % 5 == 4) {
      const int larger = digit == 4 ? index - 1 : index - 2;
      for (int steps = 0; steps < AForm && index < lastIndex; ++steps) {
        if (values[larger] - values[index + 1] > rest) break;
        ++index;
      }
      out.push_back(letters[index]);
      out.push_back(letters[larger]);
      rest += values[index];
      rest -= values[larger];
    } else {
      if (digit > 4) out.push_back(letters[index - 1]);
      out.append(static_cast<std::size_t>(digit % 5), letters[index]);
      rest %= values[index];
    }
  }
  return out;
}

TCellValue Roman(const TFunctionCall& C) {
  const double n = std::trunc(C.Number(0));
  int form = 0;
  if (C.Has(1)) {
    const TCellValue f = C.Value(1);
    if (f.Kind == cvkBoolean) {
      form = f.BooleanValue ? 0 : 4;
    } else {
      if (!C.HasNumber(1)) return ErrorValue(ceValue);
      const double x = std::trunc(C.Number(1));
      if (!(x >= 0.0 && x <= 4.0)) return ErrorValue(ceValue);
      form = static_cast<int>(x);
    }
  }
  if (!(n >= 0.0 && n <= 3999.0)) return ErrorValue(ceValue);
  return TCellValue::FromText(RomanNumeral(static_cast<int>(n), form));
}

// ---- sums ----

// Numbers of blocks and cells count; a value typed into the call counts when it reads as a
// number; errors pass on.
TCellValue SumSq(const TFunctionCall& C) {
  double sum = 0.0;
  std::optional<TCellValue> failure;
  for (int32_t i = 0; i < C.Count() && !failure; ++i) {
    const TFormulaArg& arg = C.Arg(i);
    if (!arg.IsRange && !arg.HasOrigin) {
      double x = 0.0;
      if (IsError(arg.Scalar)) failure = arg.Scalar;
      else if (TryValueToNumber(arg.Scalar, x, C.DateSystem())) sum += x * x;
      else failure = ErrorValue(ceValue);
      continue;
    }
    // A legacy block's runs add their square as often as they repeat, to the bits of adding it
    // cell after cell.
    std::vector<TRowNumber> row;
    ForEachNonEmptyRun(
        arg,
        [&](int32_t, int32_t, const TCellValue& AValue, int64_t ACount) {
          if (IsError(AValue)) failure = AValue;
          else if (AValue.Kind == cvkNumber) sum = AddRepeated(sum, AValue.Number * AValue.Number, ACount);
          return !failure;
        },
        [&](int32_t, int32_t ARows, std::span<const TRowRun> ARuns) {
          row.clear();
          for (const TRowRun& run : ARuns) {
            if (IsError(run.Value)) {
              failure = run.Value;
              return false;
            }
            if (run.Value.Kind == cvkNumber) row.push_back({run.Value.Number * run.Value.Number, run.Count});
          }
          sum = AddRowRepeated(sum, row, ARows);
          return true;
        });
  }
  return failure ? *failure : NumberValue(sum);
}

enum TPairSum : uint8_t { psX2MinusY2, psX2PlusY2, psXMinusY2 };

// The positions where both blocks hold numbers; blocks of different sizes are "#N/A".
template <TPairSum Kind>
TCellValue SumPairs(const TFunctionCall& C) {
  const TFormulaArg x = AsRangeArg(C.Arg(0)), y = AsRangeArg(C.Arg(1));
  if (x.CellCount() != y.CellCount()) return ErrorValue(ceNA);
  double sum = 0.0;
  for (int64_t i = 0; i < x.CellCount(); ++i) {
    const TCellValue a = x.CellAtIndex(i), b = y.CellAtIndex(i);
    if (IsError(a)) return a;
    if (IsError(b)) return b;
    if (a.Kind != cvkNumber || b.Kind != cvkNumber) continue;
    switch (Kind) {
      case psX2MinusY2: sum += a.Number * a.Number - b.Number * b.Number; break;
      case psX2PlusY2: sum += a.Number * a.Number + b.Number * b.Number; break;
      default: sum += (a.Number - b.Number) * (a.Number - b.Number); break;
    }
  }
  return NumberValue(sum);
}

// SERIESSUM(x, n, m, coefficients): the sum of c_i x^(n + i m); every coefficient must be a number.
TCellValue SeriesSum(const TFunctionCall& C) {
  double x = 0.0, n = 0.0, m = 0.0;
  TCellValue error;
  if (!StrictArg(C, 0, x, error) || !StrictArg(C, 1, n, error) || !StrictArg(C, 2, m, error)) return error;
  const TFormulaArg coefficients = AsRangeArg(C.Arg(3));
  double sum = 0.0;
  std::optional<TCellValue> failure;
  int64_t i = 0;
  coefficients.ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
    double c = 0.0;
    if (IsError(AValue)) failure = AValue;
    else if (AValue.Kind == cvkNumber) c = AValue.Number;
    else if (AValue.Kind != cvkText || !TryValueToNumber(AValue, c, C.DateSystem())) failure = ErrorValue(ceValue);
    if (failure) return false;
    const double power = n + static_cast<double>(i++) * m;
    if (x == 0.0 && power <= 0.0) {
      failure = ErrorValue(ceNum);
      return false;
    }
    sum += c * std::pow(x, power);
    return true;
  });
  return failure ? *failure : NumberValue(sum);
}

constexpr TFunctionSpec ExtraMathTable[] = {
    {u"ACOS", 1, 1, NumArgs(0), fnfNone, Acos},
    {u"ACOSH", 1, 1, NumArgs(0), fnfNone, Acosh},
    {u"ACOT", 1, 1, NumArgs(0), fnfNewer, Acot},
    {u"ACOTH", 1, 1, NumArgs(0), fnfNewer, Acoth},
    {u"ASIN", 1, 1, NumArgs(0), fnfNone, Asin},
    {u"ASINH", 1, 1, NumArgs(0), fnfNone, Plain<Asinh>},
    {u"ATAN", 1, 1, NumArgs(0), fnfNone, Plain<Atan>},
    {u"ATAN2", 2, 2, NumArgs(0, 1), fnfNone, Atan2},
    {u"ATANH", 1, 1, NumArgs(0), fnfNone, Atanh},
    {u"COS", 1, 1, NumArgs(0), fnfNone, Circular<Cos>},
    {u"COSH", 1, 1, NumArgs(0), fnfNone, Plain<Cosh>},
    {u"COT", 1, 1, NumArgs(0), fnfNewer, CircularReciprocal<rcCot>},
    {u"COTH", 1, 1, NumArgs(0), fnfNewer, Coth},
    {u"CSC", 1, 1, NumArgs(0), fnfNewer, CircularReciprocal<rcCsc>},
    {u"CSCH", 1, 1, NumArgs(0), fnfNewer, Csch},
    {u"SEC", 1, 1, NumArgs(0), fnfNewer, CircularReciprocal<rcSec>},
    {u"SECH", 1, 1, NumArgs(0), fnfNewer, Sech},
    {u"SIN", 1, 1, NumArgs(0), fnfNone, Circular<Sin>},
    {u"SINH", 1, 1, NumArgs(0), fnfNone, Plain<Sinh>},
    {u"TAN", 1, 1, NumArgs(0), fnfNone, Circular<Tan>},
    {u"TANH", 1, 1, NumArgs(0), fnfNone, Plain<Tanh>},
    {u"DEGREES", 1, 1, NumArgs(0), fnfNone, Degrees},
    {u"RADIANS", 1, 1, NumArgs(0), fnfNone, Radians},
    {u"SQRTPI", 1, 1, 0, fnfNone, SqrtPi, nullptr, 0, NumArgs(0)},
    {u"FACT", 1, 1, NumArgs(0), fnfNone, Fact},
    {u"FACTDOUBLE", 1, 1, 0, fnfNone, FactDouble, nullptr, 0, NumArgs(0)},
    {u"COMBIN", 2, 2, NumArgs(0, 1), fnfNone, Combin},
    {u"COMBINA", 2, 2, NumArgs(0, 1), fnfNewer, CombinA},
    {u"PERMUT", 2, 2, NumArgs(0, 1), fnfNone, Permut},
    {u"PERMUTATIONA", 2, 2, NumArgs(0, 1), fnfNewer, PermutationA},
    {u"GCD", 1, Unlimited, 0, fnfNone, GcdLcm<false>},
    {u"LCM", 1, Unlimited, 0, fnfNone, GcdLcm<true>},
    {u"QUOTIENT", 2, 2, 0, fnfNone, Quotient, nullptr, 0, NumArgs(0, 1)},
    {u"MROUND", 2, 2, 0, fnfNone, MRound, nullptr, 0, NumArgs(0, 1)},
    {u"CEILING.MATH", 1, 3, NumArgs(0, 1, 2), fnfNewer, MultipleMath<mdCeiling>},
    {u"CEILING.PRECISE", 1, 2, NumArgs(0, 1), fnfNewer, MultiplePrecise<mdCeiling>},
    {u"ISO.CEILING", 1, 2, NumArgs(0, 1), fnfNone, MultiplePrecise<mdCeiling>},
    {u"FLOOR.MATH", 1, 3, NumArgs(0, 1, 2), fnfNewer, MultipleMath<mdFloor>},
    {u"FLOOR.PRECISE", 1, 2, NumArgs(0, 1), fnfNewer, MultiplePrecise<mdFloor>},
    {u"EVEN", 1, 1, NumArgs(0), fnfNone, Even},
    {u"ODD", 1, 1, NumArgs(0), fnfNone, Odd},
    {u"BASE", 2, 3, NumArgs(0, 1, 2), fnfNewer, Base},
    {u"DECIMAL", 2, 2, NumArgs(1), fnfNewer, Decimal, nullptr, 0, NumArgs(0, 1)},
    {u"ARABIC", 1, 1, 0, fnfNewer, Arabic, nullptr, 0, NumArgs(0)},
    {u"ROMAN", 1, 2, NumArgs(0, 1), fnfNone, Roman},
    {u"SUMSQ", 1, Unlimited, 0, fnfNone, SumSq},
    {u"SUMX2MY2", 2, 2, 0, fnfNone, SumPairs<psX2MinusY2>},
    {u"SUMX2PY2", 2, 2, 0, fnfNone, SumPairs<psX2PlusY2>},
    {u"SUMXMY2", 2, 2, 0, fnfNone, SumPairs<psXMinusY2>},
    {u"SERIESSUM", 4, 4, 0, fnfNone, SeriesSum, nullptr, 0, NumArgs(0, 1, 2)},
    {u"MULTINOMIAL", 1, Unlimited, 0, fnfNone, Multinomial},
};

}  // namespace

std::span<const TFunctionSpec> ExtraMathFunctions() noexcept { return ExtraMathTable; }

}  // namespace Quadrivon::Builtins
