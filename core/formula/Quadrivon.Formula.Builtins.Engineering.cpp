// Engineering functions: radix conversions, bits, error function, Bessel functions, CONVERT.
//
// The older engineering functions read their numbers more strictly than the rest of the
// library: a logical value is refused with "#VALUE!" (ERF(TRUE) is an error, not ERF(1)), while
// a text that reads as a number counts. They read their arguments themselves (ReadNumber);
// the bit functions, which accept logical values, go through the dispatcher's coercion.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

namespace {

constexpr double EulerGamma = 0.5772156649015329;

// ---- reading arguments ----

// An argument left out of the call (nothing between the commas), as opposed to a blank cell.
bool IsOmitted(const TFunctionCall& C, int32_t AIndex) {
  if (!C.Has(AIndex)) return true;
  const TFormulaArg& arg = C.Arg(AIndex);
  return !arg.IsRange && !arg.HasOrigin && arg.Scalar.Kind == cvkEmpty;
}

// ---- radix conversions ----

// A radix of the conversions with the range of the ten-digit two's complement it writes.
struct TRadix {
  int Base;
  int BitsPerDigit;  // 0 for decimal
  int64_t Min;       // the smallest and largest value that ten digits hold
  int64_t Max;
};

constexpr TRadix Binary{2, 1, -512, 511};
constexpr TRadix Octal{8, 3, -(int64_t{1} << 29), (int64_t{1} << 29) - 1};
constexpr TRadix Hexadecimal{16, 4, -(int64_t{1} << 39), (int64_t{1} << 39) - 1};
constexpr int MaxDigits = 10;

int DigitValue(char16_t ACh) {
  if (ACh >= u'0' && ACh <= u'9') return ACh - u'0';
  if (ACh >= u'a' && ACh <= u'z') return ACh - u'a' + 10;
  if (ACh >= u'A' && ACh <= u'Z') return ACh - u'A' + 10;
  return 99;
}

// The first argument read as at most ten digits of ARadix, the top bit of ten digits being the
// sign (two's complement). A number cell is read through its text; empty reads as 0.
bool ReadRadixArg(const TFunctionCall& C, const TRadix& ARadix, int64_t& AResult, TCellValue& AError) {
  const TCellValue v = C.Value(0);
  if (v.Kind == cvkError) {
    AError = v;
    return false;
  }
  if (v.Kind == cvkBoolean) {
    AError = ErrorValue(ceValue);
    return false;
  }
  const std::u16string text = v.ToDisplayString();
  AError = ErrorValue(ceNum);
  if (text.size() > MaxDigits) return false;
  int64_t value = 0;
  for (char16_t ch : text) {
    const int d = DigitValue(ch);
    if (d >= ARadix.Base) return false;
    value = value * ARadix.Base + d;
  }
  const int bits = ARadix.BitsPerDigit * MaxDigits;
  if (text.size() == MaxDigits && value >= (int64_t{1} << (bits - 1))) value -= int64_t{1} << bits;
  AResult = value;
  return true;
}

// AValue written in ARadix: a negative value as its ten-digit two's complement, else padded with
// zeros to the places of argument APlacesIndex when it is given. Places must lie in 1 to 10 in
// either case ("#NUM!" otherwise); a negative value only ignores valid ones.
TCellValue RadixText(const TFunctionCall& C, int64_t AValue, const TRadix& ARadix, int32_t APlacesIndex) {
  if (AValue < ARadix.Min || AValue > ARadix.Max) return ErrorValue(ceNum);
  int64_t places = 0;
  if (!IsOmitted(C, APlacesIndex)) {
    double p = 0.0;
    TCellValue error;
    if (!ReadStrictNumber(C, APlacesIndex, p, error)) return error;
    if (!(p >= 1.0 && p < MaxDigits + 1.0)) return ErrorValue(ceNum);
    if (AValue >= 0) places = TruncToInt64(p);
  }
  uint64_t bits = static_cast<uint64_t>(AValue);
  if (AValue < 0) bits += uint64_t{1} << (ARadix.BitsPerDigit * MaxDigits);  // wraps to the ten-digit pattern
  std::u16string digits;
  do {
    digits.push_back(u"0123456789ABCDEF"[bits % static_cast<uint64_t>(ARadix.Base)]);
    bits /= static_cast<uint64_t>(ARadix.Base);
  } while (bits != 0);
  if (places > 0 && static_cast<int64_t>(digits.size()) > places) return ErrorValue(ceNum);
  if (AValue < 0) places = MaxDigits;
  if (static_cast<int64_t>(digits.size()) < places)
    digits.append(static_cast<std::size_t>(places) - digits.size(), u'0');
  std::reverse(digits.begin(), digits.end());
  return TCellValue::FromText(digits);
}

template <const TRadix& From>
TCellValue RadixToDecimal(const TFunctionCall& C) {
  int64_t value = 0;
  TCellValue error;
  if (!ReadRadixArg(C, From, value, error)) return error;
  return NumberValue(static_cast<double>(value));
}

template <const TRadix& From, const TRadix& To>
TCellValue RadixToRadix(const TFunctionCall& C) {
  int64_t value = 0;
  TCellValue error;
  if (!ReadRadixArg(C, From, value, error)) return error;
  return RadixText(C, value, To, 1);
}

template <const TRadix& To>
TCellValue DecimalToRadix(const TFunctionCall& C) {
  double number = 0.0;
  TCellValue error;
  if (!ReadStrictNumber(C, 0, number, error)) return error;
  number = std::trunc(number);
  if (!(number >= static_cast<double>(To.Min) && number <= static_cast<double>(To.Max))) return ErrorValue(ceNum);
  return RadixText(C, static_cast<int64_t>(number), To, 1);
}

// ---- bits ----

// The bit functions work on whole numbers from 0 to 2^48 - 1.
constexpr double BitLimit = 281474976710656.0;  // 2^48
constexpr int64_t MaxShift = 53;

bool ReadBits(const TFunctionCall& C, int32_t AIndex, uint64_t& AResult) {
  const double v = C.Number(AIndex);
  if (v < 0.0 || v >= BitLimit || v != std::floor(v)) return false;
  AResult = static_cast<uint64_t>(v);
  return true;
}

enum TBitOp { boAnd, boOr, boXor };

template <TBitOp Op>
TCellValue BitLogic(const TFunctionCall& C) {
  uint64_t a = 0, b = 0;
  if (!ReadBits(C, 0, a) || !ReadBits(C, 1, b)) return ErrorValue(ceNum);
  const uint64_t r = Op == boAnd ? (a & b) : Op == boOr ? (a | b) : (a ^ b);
  return NumberValue(static_cast<double>(r));
}

// Direction 1 shifts left, -1 right; a negative shift count turns the direction round.
template <int Direction>
TCellValue BitShift(const TFunctionCall& C) {
  uint64_t value = 0;
  if (!ReadBits(C, 0, value)) return ErrorValue(ceNum);
  const int64_t count = C.Integer(1);
  if (count > MaxShift || count < -MaxShift) return ErrorValue(ceNum);
  const int64_t shift = count * Direction;
  if (shift < 0) return NumberValue(static_cast<double>(value >> -shift));
  const double result = std::ldexp(static_cast<double>(value), static_cast<int>(shift));
  return result >= BitLimit ? ErrorValue(ceNum) : NumberValue(result);
}

// ---- tests ----

TCellValue Delta(const TFunctionCall& C) {
  double a = 0.0, b = 0.0;
  TCellValue error;
  if (!ReadStrictNumber(C, 0, a, error) || !ReadStrictNumber(C, 1, b, error)) return error;
  return NumberValue(a == b ? 1.0 : 0.0);
}

TCellValue GeStep(const TFunctionCall& C) {
  double a = 0.0, step = 0.0;
  TCellValue error;
  if (!ReadStrictNumber(C, 0, a, error) || !ReadStrictNumber(C, 1, step, error)) return error;
  return NumberValue(a >= step ? 1.0 : 0.0);
}

// ---- error function ----

// erf(b) - erf(a) without the cancellation of two values near 1 (or -1).
double ErfBetween(double A, double B) {
  if (A > 0.5 && B > 0.5) return std::erfc(A) - std::erfc(B);
  if (A < -0.5 && B < -0.5) return std::erfc(-B) - std::erfc(-A);
  return std::erf(B) - std::erf(A);
}

TCellValue Erf(const TFunctionCall& C) {
  double lower = 0.0, upper = 0.0;
  TCellValue error;
  if (!ReadStrictNumber(C, 0, lower, error)) return error;
  if (IsOmitted(C, 1)) return NumberValue(std::erf(lower));
  if (!ReadStrictNumber(C, 1, upper, error)) return error;
  return NumberValue(ErfBetween(lower, upper));
}

TCellValue ErfOne(const TFunctionCall& C) {
  double x = 0.0;
  TCellValue error;
  if (!ReadStrictNumber(C, 0, x, error)) return error;
  return NumberValue(std::erf(x));
}

TCellValue Erfc(const TFunctionCall& C) {
  double x = 0.0;
  TCellValue error;
  if (!ReadStrictNumber(C, 0, x, error)) return error;
  return NumberValue(std::erfc(x));
}

// ---- Bessel functions ----
//
// J and Y of order 0 and 1 come from a series (small x), the Neumann expansions over a table of
// J_k made by backward recurrence (moderate x) or Hankel's asymptotic expansion (x > 25); other
// orders follow by recurrence in its stable direction. I is a power series of positive terms;
// K of order 0 and 1 is the integral of exp(-x cosh t) cosh(nt) by the trapezoidal rule, which
// converges geometrically for this integrand.

constexpr double AsymptoticFrom = 25.0;
// Recurrences longer than this give "#NUM!" rather than a long wait.
constexpr double MaxRecurrence = 1e6;

// Hankel's expansion of J_n and Y_n for large x: AJ and AY.
void HankelAsymptotic(int AOrder, double AX, double& AJ, double& AY) {
  const double mu = 4.0 * AOrder * AOrder;
  double p = 1.0, q = 0.0, term = 1.0;
  const double eight = 8.0 * AX;
  for (int k = 1; k < 200; ++k) {
    const double odd = 2.0 * k - 1.0;
    const double next = term * (mu - odd * odd) / (k * eight);
    if (std::fabs(next) > std::fabs(term) && k > 2) break;  // the series has begun to diverge
    term = next;
    // Terms alternate between Q (odd k) and P (even k), each with signs +, -, +, ...
    switch (k % 4) {
      case 1: q += term; break;
      case 2: p -= term; break;
      case 3: q -= term; break;
      default: p += term; break;
    }
    if (std::fabs(term) < 1e-17 * std::fabs(p)) break;
  }
  const double phase = (2.0 * AOrder + 1.0) * std::numbers::pi / 4.0;
  const double s = std::sin(AX), c = std::cos(AX), sp = std::sin(phase), cp = std::cos(phase);
  const double cosChi = c * cp + s * sp, sinChi = s * cp - c * sp;  // chi = x - phase
  const double scale = std::sqrt(2.0 / (std::numbers::pi * AX));
  AJ = scale * (p * cosChi - q * sinChi);
  AY = scale * (p * sinChi + q * cosChi);
}

// J_n(x) for x >= 0 by its power series; for small x only (cancellation grows like e^x).
double BesselJSeries(int AOrder, double AX) {
  double term = 1.0;
  for (int k = 1; k <= AOrder; ++k) term *= AX / (2.0 * k);
  double sum = term;
  const double q = -AX * AX / 4.0;
  for (int k = 1; k < 200; ++k) {
    term *= q / (static_cast<double>(k) * (k + AOrder));
    sum += term;
    if (std::fabs(term) < 1e-17 * std::fabs(sum)) break;
  }
  return sum;
}

// J_0 .. J_ATop at x > 0 by Miller's backward recurrence, normalized with
// J_0 + 2 (J_2 + J_4 + ...) = 1. The recurrence starts far enough above both ATop and x.
std::vector<double> BesselJTable(int ATop, double AX) {
  const double start = std::max(static_cast<double>(ATop), AX);
  int m = static_cast<int>(start + std::sqrt(160.0 * (start + 1.0)) + 20.0);
  m += m % 2;
  std::vector<double> j(static_cast<std::size_t>(m) + 2, 0.0);
  j[static_cast<std::size_t>(m) + 1] = 0.0;
  j[static_cast<std::size_t>(m)] = 1e-300;
  for (int k = m; k >= 1; --k) {
    const auto i = static_cast<std::size_t>(k);
    j[i - 1] = 2.0 * k / AX * j[i] - j[i + 1];
    if (std::fabs(j[i - 1]) > 1e250)  // rescale what is kept so far
      for (std::size_t r = i - 1; r < j.size(); ++r) j[r] *= 1e-250;
  }
  double norm = j[0];
  for (std::size_t k = 2; k < j.size(); k += 2) norm += 2.0 * j[k];
  for (double& v : j) v /= norm;
  j.resize(static_cast<std::size_t>(ATop) + 1);
  return j;
}

// J_0 and J_1 at x >= 0.
void BesselJ01(double AX, double& AJ0, double& AJ1) {
  if (AX <= 4.0) {
    AJ0 = BesselJSeries(0, AX);
    AJ1 = BesselJSeries(1, AX);
  } else if (AX <= AsymptoticFrom) {
    const std::vector<double> j = BesselJTable(1, AX);
    AJ0 = j[0];
    AJ1 = j[1];
  } else {
    double y = 0.0;
    HankelAsymptotic(0, AX, AJ0, y);
    HankelAsymptotic(1, AX, AJ1, y);
  }
}

// J_n(x) for n > x > 0 by Miller's backward recurrence, kept in two running values: the
// sequence is normalized with J_0 + 2 (J_2 + J_4 + ...) = 1.
double BesselJMiller(int AOrder, double AX) {
  int m = static_cast<int>(AOrder + std::sqrt(160.0 * AOrder) + 20.0);
  m += m % 2;
  double above = 0.0, current = 1e-300, result = 0.0, norm = 0.0;
  for (int k = m; k >= 1; --k) {
    const double below = 2.0 * k / AX * current - above;
    above = current;
    current = below;
    if ((k - 1) % 2 == 0 && k - 1 > 0) norm += 2.0 * current;
    if (k - 1 == AOrder) result = current;
    if (std::fabs(current) > 1e250) {  // rescale everything so far
      current *= 1e-250;
      above *= 1e-250;
      result *= 1e-250;
      norm *= 1e-250;
    }
  }
  norm += current;  // J_0
  return result / norm;
}

// J_n(x), n >= 0; NaN when the work would be unreasonable.
double BesselJ(int AOrder, double AX) {
  const double ax = std::fabs(AX);
  const double sign = (AX < 0.0 && AOrder % 2 == 1) ? -1.0 : 1.0;
  if (ax == 0.0) return AOrder == 0 ? 1.0 : 0.0;
  // Past 2x + 2000 the value is below (e/4)^2000 of the double range: 0.
  if (AOrder > 2.0 * ax + 2000.0) return 0.0;
  if (AOrder > MaxRecurrence) return NAN;
  double result = 0.0;
  if (AOrder > ax) {
    // Upward recurrence is unstable here; the terms fall off quickly and backward recurrence is exact.
    result = ax <= 4.0 ? BesselJSeries(AOrder, ax) : BesselJMiller(AOrder, ax);
  } else {
    double j0 = 0.0, j1 = 0.0;
    BesselJ01(ax, j0, j1);
    result = AOrder == 0 ? j0 : j1;
    for (int k = 1; k < AOrder; ++k) {
      const double next = 2.0 * k / ax * j1 - j0;
      j0 = j1;
      j1 = next;
      result = next;
    }
  }
  return sign * result;
}

// Y_0 and Y_1 at x > 0.
void BesselY01(double AX, double& AY0, double& AY1) {
  if (AX > AsymptoticFrom) {
    double j = 0.0;
    HankelAsymptotic(0, AX, j, AY0);
    HankelAsymptotic(1, AX, j, AY1);
    return;
  }
  // Neumann's expansions in J_k:
  // Y0 = 2/pi (ln(x/2) + gamma) J0 - 4/pi sum (-1)^k J_2k / k
  // Y1 = -2/(pi x) J0 + 2/pi (ln(x/2) + gamma - 1) J1 - 2/pi sum (-1)^k (2k+1) J_(2k+1) / (k (k+1))
  const int top = static_cast<int>(AX + std::sqrt(160.0 * (AX + 1.0)) + 20.0);
  const std::vector<double> j = BesselJTable(top, AX);
  const double j0 = AX <= 4.0 ? BesselJSeries(0, AX) : j[0];
  const double j1 = AX <= 4.0 ? BesselJSeries(1, AX) : j[1];
  double s0 = 0.0, s1 = 0.0;
  for (int k = 1; 2 * k + 1 <= top; ++k) {
    const double sign = k % 2 == 0 ? 1.0 : -1.0;
    s0 += sign * j[static_cast<std::size_t>(2 * k)] / k;
    s1 += sign * (2.0 * k + 1.0) * j[static_cast<std::size_t>(2 * k + 1)] / (static_cast<double>(k) * (k + 1));
  }
  const double lg = std::log(AX / 2.0) + EulerGamma;
  AY0 = 2.0 / std::numbers::pi * lg * j0 - 4.0 / std::numbers::pi * s0;
  AY1 = -2.0 / (std::numbers::pi * AX) * j0 + 2.0 / std::numbers::pi * (lg - 1.0) * j1 - 2.0 / std::numbers::pi * s1;
}

double BesselY(int AOrder, double AX) {
  if (AOrder > MaxRecurrence) return NAN;
  double y0 = 0.0, y1 = 0.0;
  BesselY01(AX, y0, y1);
  if (AOrder == 0) return y0;
  for (int k = 1; k < AOrder && std::isfinite(y1); ++k) {
    const double next = 2.0 * k / AX * y1 - y0;
    y0 = y1;
    y1 = next;
  }
  return y1;
}

// I_n(x) by its series of positive terms (x >= 0).
double BesselI(int AOrder, double AX) {
  if (AX == 0.0) return AOrder == 0 ? 1.0 : 0.0;
  if (AX > 1000.0) return HUGE_VAL;  // beyond the double range for every order that matters
  const double half = AX / 2.0;
  double term = AOrder <= 1000 ? 1.0 : std::exp(AOrder * std::log(half) - std::lgamma(AOrder + 1.0));
  if (AOrder <= 1000)
    for (int k = 1; k <= AOrder; ++k) term *= half / k;
  double sum = term;
  const double q = half * half;
  for (int k = 1; k < 100000 && term != 0.0; ++k) {
    term *= q / (static_cast<double>(k) * (k + static_cast<double>(AOrder)));
    sum += term;
    if (k > half && term < 1e-17 * sum) break;
  }
  return sum;
}

// K_n(x) for n = 0, 1 and x > 0: the trapezoidal sum of exp(-x (cosh t - 1)) cosh(n t), times e^-x.
double BesselK01(int AOrder, double AX) {
  const double h = std::min(0.2, 0.6 / std::sqrt(AX));
  double sum = 0.5;  // the integrand at t = 0
  for (int k = 1; k < 100000; ++k) {
    const double t = k * h;
    const double g = std::exp(-AX * (std::cosh(t) - 1.0)) * std::cosh(AOrder * t);
    sum += g;
    if (AX * std::sinh(t) > 1.0 && g < 1e-18 * sum) break;
  }
  return h * sum * std::exp(-AX);
}

double BesselK(int AOrder, double AX) {
  if (AOrder > MaxRecurrence) return NAN;
  double k0 = BesselK01(0, AX);
  if (AOrder == 0) return k0;
  double k1 = BesselK01(1, AX);
  for (int k = 1; k < AOrder && std::isfinite(k1); ++k) {
    const double next = k0 + 2.0 * k / AX * k1;
    k0 = k1;
    k1 = next;
  }
  return k1;
}

enum TBesselKind { bkJ, bkY, bkI, bkK };

template <TBesselKind Kind>
TCellValue Bessel(const TFunctionCall& C) {
  double x = 0.0, n = 0.0;
  TCellValue error;
  if (!ReadStrictNumber(C, 0, x, error) || !ReadStrictNumber(C, 1, n, error)) return error;
  n = std::trunc(n);
  if (!(n >= 0.0) || !std::isfinite(x)) return ErrorValue(ceNum);
  if (n > 1e9) return Kind == bkJ ? NumberValue(0.0) : ErrorValue(ceNum);
  const int order = static_cast<int>(n);
  switch (Kind) {
    case bkJ: return NumberValue(BesselJ(order, x));
    case bkY: return x <= 0.0 ? ErrorValue(ceNum) : NumberValue(BesselY(order, x));
    case bkI: {
      const double v = BesselI(order, std::fabs(x));
      return NumberValue(x < 0.0 && order % 2 == 1 ? -v : v);
    }
    default: return x <= 0.0 ? ErrorValue(ceNum) : NumberValue(BesselK(order, x));
  }
}

// ---- CONVERT ----

enum TUnitFamily : uint8_t {
  ufMass,
  ufLength,
  ufTime,
  ufPressure,
  ufForce,
  ufEnergy,
  ufPower,
  ufMagnetism,
  ufTemperature,
  ufVolume,
  ufArea,
  ufInformation,
  ufSpeed
};

struct TUnit {
  std::u16string_view Name;
  TUnitFamily Family;
  double Factor;        // to the family's base unit (g, m, s, Pa, N, J, W, T, m3, m2, bit, m/s)
  uint8_t PrefixPower;  // 0: takes no prefix; else the power the prefix is raised to (m2: 2)
};

constexpr double Inch = 0.0254, Foot = 0.3048, Yard = 0.9144, Mile = 1609.344, NauticalMile = 1852.0;
constexpr double LightYear = 9460730472580800.0, Pica = Inch / 72.0, PoundForce = 4.4482216152605;

constexpr TUnit Units[] = {
    // Mass (gram)
    {u"g", ufMass, 1.0, 1},
    {u"sg", ufMass, 14593.902937206364, 0},
    {u"lbm", ufMass, 453.59237, 0},
    {u"u", ufMass, 1.660538782e-24, 1},
    {u"ozm", ufMass, 28.349523125, 0},
    {u"grain", ufMass, 0.06479891, 0},
    {u"cwt", ufMass, 45359.237, 0},
    {u"shweight", ufMass, 45359.237, 0},
    {u"uk_cwt", ufMass, 50802.34544, 0},
    {u"lcwt", ufMass, 50802.34544, 0},
    {u"hweight", ufMass, 50802.34544, 0},
    {u"stone", ufMass, 6350.29318, 0},
    {u"ton", ufMass, 907184.74, 0},
    {u"uk_ton", ufMass, 1016046.9088, 0},
    {u"LTON", ufMass, 1016046.9088, 0},
    {u"brton", ufMass, 1016046.9088, 0},
    // Length (metre)
    {u"m", ufLength, 1.0, 1},
    {u"mi", ufLength, Mile, 0},
    {u"Nmi", ufLength, NauticalMile, 0},
    {u"in", ufLength, Inch, 0},
    {u"ft", ufLength, Foot, 0},
    {u"yd", ufLength, Yard, 0},
    {u"ang", ufLength, 1e-10, 1},
    {u"ell", ufLength, 1.143, 0},
    {u"ly", ufLength, LightYear, 1},
    {u"parsec", ufLength, 3.0856775812815532e16, 1},
    {u"pc", ufLength, 3.0856775812815532e16, 1},
    {u"Picapt", ufLength, Pica, 0},
    {u"Pica", ufLength, Pica, 0},
    {u"pica", ufLength, Inch / 6.0, 0},
    {u"survey_mi", ufLength, 6336000.0 / 3937.0, 0},
    // Time (second)
    {u"yr", ufTime, 31557600.0, 0},
    {u"day", ufTime, 86400.0, 0},
    {u"d", ufTime, 86400.0, 0},
    {u"hr", ufTime, 3600.0, 0},
    {u"mn", ufTime, 60.0, 0},
    {u"min", ufTime, 60.0, 0},
    {u"sec", ufTime, 1.0, 1},
    {u"s", ufTime, 1.0, 1},
    // Pressure (pascal)
    {u"Pa", ufPressure, 1.0, 1},
    {u"p", ufPressure, 1.0, 1},
    {u"atm", ufPressure, 101325.0, 1},
    {u"at", ufPressure, 101325.0, 1},
    {u"mmHg", ufPressure, 133.322, 1},
    {u"psi", ufPressure, PoundForce / (Inch * Inch), 0},
    {u"Torr", ufPressure, 101325.0 / 760.0, 0},
    // Force (newton)
    {u"N", ufForce, 1.0, 1},
    {u"dyn", ufForce, 1e-5, 1},
    {u"dy", ufForce, 1e-5, 1},
    {u"lbf", ufForce, PoundForce, 0},
    {u"pond", ufForce, 9.80665e-3, 1},
    // Energy (joule)
    {u"J", ufEnergy, 1.0, 1},
    {u"e", ufEnergy, 1e-7, 1},
    {u"c", ufEnergy, 4.184, 1},
    {u"cal", ufEnergy, 4.1868, 1},
    {u"eV", ufEnergy, 1.602176487e-19, 1},
    {u"ev", ufEnergy, 1.602176487e-19, 1},
    {u"HPh", ufEnergy, 2684519.5376961729, 0},
    {u"hh", ufEnergy, 2684519.5376961729, 0},
    {u"Wh", ufEnergy, 3600.0, 1},
    {u"wh", ufEnergy, 3600.0, 1},
    {u"flb", ufEnergy, Foot* PoundForce, 0},
    {u"BTU", ufEnergy, 1055.05585262, 0},
    {u"btu", ufEnergy, 1055.05585262, 0},
    // Power (watt)
    {u"HP", ufPower, 745.69987158227022, 0},
    {u"h", ufPower, 745.69987158227022, 0},
    {u"PS", ufPower, 735.49875, 0},
    {u"W", ufPower, 1.0, 1},
    {u"w", ufPower, 1.0, 1},
    // Magnetism (tesla)
    {u"T", ufMagnetism, 1.0, 1},
    {u"ga", ufMagnetism, 1e-4, 1},
    // Temperature: the factor is to kelvin for the scales that start at absolute zero, else 0.
    {u"C", ufTemperature, 0.0, 0},
    {u"cel", ufTemperature, 0.0, 0},
    {u"F", ufTemperature, 0.0, 0},
    {u"fah", ufTemperature, 0.0, 0},
    {u"K", ufTemperature, 1.0, 1},
    {u"kel", ufTemperature, 1.0, 1},
    {u"Rank", ufTemperature, 5.0 / 9.0, 0},
    {u"Reau", ufTemperature, 0.0, 0},
    // Volume (cubic metre)
    {u"tsp", ufVolume, 4.92892159375e-6, 0},
    {u"tspm", ufVolume, 5e-6, 0},
    {u"tbs", ufVolume, 1.478676478125e-5, 0},
    {u"oz", ufVolume, 2.95735295625e-5, 0},
    {u"cup", ufVolume, 2.365882365e-4, 0},
    {u"pt", ufVolume, 4.73176473e-4, 0},
    {u"us_pt", ufVolume, 4.73176473e-4, 0},
    {u"uk_pt", ufVolume, 5.6826125e-4, 1},
    {u"qt", ufVolume, 9.46352946e-4, 0},
    {u"uk_qt", ufVolume, 1.1365225e-3, 0},
    {u"gal", ufVolume, 3.785411784e-3, 0},
    {u"uk_gal", ufVolume, 4.54609e-3, 0},
    {u"l", ufVolume, 1e-3, 1},
    {u"L", ufVolume, 1e-3, 1},
    {u"lt", ufVolume, 1e-3, 1},
    {u"ang3", ufVolume, 1e-30, 3},
    {u"ang^3", ufVolume, 1e-30, 3},
    {u"barrel", ufVolume, 0.158987294928, 0},
    {u"bushel", ufVolume, 0.03523907016688, 0},
    {u"ft3", ufVolume, Foot* Foot* Foot, 0},
    {u"ft^3", ufVolume, Foot* Foot* Foot, 0},
    {u"in3", ufVolume, Inch* Inch* Inch, 0},
    {u"in^3", ufVolume, Inch* Inch* Inch, 0},
    {u"ly3", ufVolume, LightYear* LightYear* LightYear, 0},
    {u"ly^3", ufVolume, LightYear* LightYear* LightYear, 0},
    {u"m3", ufVolume, 1.0, 3},
    {u"m^3", ufVolume, 1.0, 3},
    {u"mi3", ufVolume, Mile* Mile* Mile, 0},
    {u"mi^3", ufVolume, Mile* Mile* Mile, 0},
    {u"yd3", ufVolume, Yard* Yard* Yard, 0},
    {u"yd^3", ufVolume, Yard* Yard* Yard, 0},
    {u"Nmi3", ufVolume, NauticalMile* NauticalMile* NauticalMile, 0},
    {u"Nmi^3", ufVolume, NauticalMile* NauticalMile* NauticalMile, 0},
    {u"Picapt3", ufVolume, Pica* Pica* Pica, 0},
    {u"Picapt^3", ufVolume, Pica* Pica* Pica, 0},
    {u"Pica3", ufVolume, Pica* Pica* Pica, 0},
    {u"Pica^3", ufVolume, Pica* Pica* Pica, 0},
    {u"GRT", ufVolume, 100.0 * Foot* Foot* Foot, 0},
    {u"regton", ufVolume, 100.0 * Foot* Foot* Foot, 0},
    {u"MTON", ufVolume, 40.0 * Foot* Foot* Foot, 0},
    // Area (square metre)
    {u"uk_acre", ufArea, 4046.8564224, 0},
    {u"us_acre", ufArea, 4046.8726098742522, 0},
    {u"ang2", ufArea, 1e-20, 2},
    {u"ang^2", ufArea, 1e-20, 2},
    {u"ar", ufArea, 100.0, 1},
    {u"ft2", ufArea, Foot* Foot, 0},
    {u"ft^2", ufArea, Foot* Foot, 0},
    {u"ha", ufArea, 10000.0, 0},
    {u"in2", ufArea, Inch* Inch, 0},
    {u"in^2", ufArea, Inch* Inch, 0},
    {u"ly2", ufArea, LightYear* LightYear, 0},
    {u"ly^2", ufArea, LightYear* LightYear, 0},
    {u"m2", ufArea, 1.0, 2},
    {u"m^2", ufArea, 1.0, 2},
    {u"Morgen", ufArea, 2500.0, 0},
    {u"mi2", ufArea, Mile* Mile, 0},
    {u"mi^2", ufArea, Mile* Mile, 0},
    {u"Nmi2", ufArea, NauticalMile* NauticalMile, 0},
    {u"Nmi^2", ufArea, NauticalMile* NauticalMile, 0},
    {u"Picapt2", ufArea, Pica* Pica, 0},
    {u"Picapt^2", ufArea, Pica* Pica, 0},
    {u"Pica2", ufArea, Pica* Pica, 0},
    {u"Pica^2", ufArea, Pica* Pica, 0},
    {u"yd2", ufArea, Yard* Yard, 0},
    {u"yd^2", ufArea, Yard* Yard, 0},
    // Information (bit); these also take the binary prefixes
    {u"bit", ufInformation, 1.0, 1},
    {u"byte", ufInformation, 8.0, 1},
    // Speed (metre per second)
    {u"admkn", ufSpeed, 6080.0 * Foot / 3600.0, 0},
    {u"kn", ufSpeed, NauticalMile / 3600.0, 0},
    {u"m/h", ufSpeed, 1.0 / 3600.0, 1},
    {u"m/hr", ufSpeed, 1.0 / 3600.0, 1},
    {u"m/s", ufSpeed, 1.0, 1},
    {u"m/sec", ufSpeed, 1.0, 1},
    {u"mph", ufSpeed, Mile / 3600.0, 1},
};

struct TPrefix {
  std::u16string_view Name;
  double Factor;
  bool Binary;  // only for information units
};

constexpr TPrefix Prefixes[] = {
    {u"Y", 1e24, false},   {u"Z", 1e21, false},   {u"E", 1e18, false},   {u"P", 1e15, false},   {u"T", 1e12, false},
    {u"G", 1e9, false},    {u"M", 1e6, false},    {u"k", 1e3, false},    {u"h", 1e2, false},    {u"da", 1e1, false},
    {u"e", 1e1, false},    {u"d", 1e-1, false},   {u"c", 1e-2, false},   {u"m", 1e-3, false},   {u"u", 1e-6, false},
    {u"n", 1e-9, false},   {u"p", 1e-12, false},  {u"f", 1e-15, false},  {u"a", 1e-18, false},  {u"z", 1e-21, false},
    {u"y", 1e-24, false},  {u"Yi", 0x1p80, true}, {u"Zi", 0x1p70, true}, {u"Ei", 0x1p60, true}, {u"std::numbers::pi", 0x1p50, true},
    {u"Ti", 0x1p40, true}, {u"Gi", 0x1p30, true}, {u"Mi", 0x1p20, true}, {u"ki", 0x1p10, true},
};

const TUnit* FindUnit(std::u16string_view AName) {
  for (const TUnit& unit : Units)
    if (unit.Name == AName) return &unit;
  return nullptr;
}

// A unit text: a unit name, or a prefix and a unit that takes one. AScale is the prefix's factor
// raised to the unit's power. Unit names are case-sensitive.
const TUnit* ParseUnit(std::u16string_view AText, double& AScale) {
  AScale = 1.0;
  if (const TUnit* unit = FindUnit(AText)) return unit;
  for (const TPrefix& prefix : Prefixes) {
    if (!AText.starts_with(prefix.Name)) continue;
    const TUnit* unit = FindUnit(AText.substr(prefix.Name.size()));
    if (!unit || unit->PrefixPower == 0 || (prefix.Binary && unit->Family != ufInformation)) continue;
    AScale = std::pow(prefix.Factor, unit->PrefixPower);
    return unit;
  }
  return nullptr;
}

// Temperatures on scales with another zero go through Celsius; a prefix (kelvin only) scales the
// kelvin value.
double ToCelsius(const TUnit& AUnit, double AValue) {
  const std::u16string_view n = AUnit.Name;
  if (n == u"F" || n == u"fah") return (AValue - 32.0) * 5.0 / 9.0;
  if (n == u"K" || n == u"kel") return AValue - 273.15;
  if (n == u"Rank") return (AValue - 491.67) * 5.0 / 9.0;
  if (n == u"Reau") return AValue * 1.25;
  return AValue;
}

double FromCelsius(const TUnit& AUnit, double AValue) {
  const std::u16string_view n = AUnit.Name;
  if (n == u"F" || n == u"fah") return AValue * 9.0 / 5.0 + 32.0;
  if (n == u"K" || n == u"kel") return AValue + 273.15;
  if (n == u"Rank") return (AValue + 273.15) * 9.0 / 5.0;
  if (n == u"Reau") return AValue * 0.8;
  return AValue;
}

TCellValue Convert(const TFunctionCall& C) {
  double value = 0.0;
  TCellValue error;
  if (!ReadStrictNumber(C, 0, value, error)) return error;
  const TCellValue fromValue = C.Value(1), toValue = C.Value(2);
  if (fromValue.Kind == cvkError) return fromValue;
  if (toValue.Kind == cvkError) return toValue;
  double fromScale = 1.0, toScale = 1.0;
  const std::u16string fromText = fromValue.ToDisplayString(), toText = toValue.ToDisplayString();
  const TUnit* from = ParseUnit(fromText, fromScale);
  const TUnit* to = ParseUnit(toText, toScale);
  if (!from || !to || from->Family != to->Family) return ErrorValue(ceNA);
  if (from == to && fromScale == toScale) return NumberValue(value);
  if (from->Family == ufTemperature && (from->Factor == 0.0 || to->Factor == 0.0))
    return NumberValue(FromCelsius(*to, ToCelsius(*from, value * fromScale)) / toScale);
  return NumberValue(value * (from->Factor * fromScale) / (to->Factor * toScale));
}

constexpr TFunctionSpec EngineeringTable[] = {
    {u"BIN2DEC", 1, 1, 0, fnfNone, RadixToDecimal<Binary>, nullptr, 0, NumArgs(0, 1)},
    {u"BIN2HEX", 1, 2, 0, fnfNone, RadixToRadix<Binary, Hexadecimal>, nullptr, 0, NumArgs(0, 1)},
    {u"BIN2OCT", 1, 2, 0, fnfNone, RadixToRadix<Binary, Octal>, nullptr, 0, NumArgs(0, 1)},
    {u"DEC2BIN", 1, 2, 0, fnfNone, DecimalToRadix<Binary>, nullptr, 0, NumArgs(0, 1)},
    {u"DEC2HEX", 1, 2, 0, fnfNone, DecimalToRadix<Hexadecimal>, nullptr, 0, NumArgs(0, 1)},
    {u"DEC2OCT", 1, 2, 0, fnfNone, DecimalToRadix<Octal>, nullptr, 0, NumArgs(0, 1)},
    {u"HEX2BIN", 1, 2, 0, fnfNone, RadixToRadix<Hexadecimal, Binary>, nullptr, 0, NumArgs(0, 1)},
    {u"HEX2DEC", 1, 1, 0, fnfNone, RadixToDecimal<Hexadecimal>, nullptr, 0, NumArgs(0, 1)},
    {u"HEX2OCT", 1, 2, 0, fnfNone, RadixToRadix<Hexadecimal, Octal>, nullptr, 0, NumArgs(0, 1)},
    {u"OCT2BIN", 1, 2, 0, fnfNone, RadixToRadix<Octal, Binary>, nullptr, 0, NumArgs(0, 1)},
    {u"OCT2DEC", 1, 1, 0, fnfNone, RadixToDecimal<Octal>, nullptr, 0, NumArgs(0, 1)},
    {u"OCT2HEX", 1, 2, 0, fnfNone, RadixToRadix<Octal, Hexadecimal>, nullptr, 0, NumArgs(0, 1)},
    {u"BITAND", 2, 2, NumArgs(0, 1), fnfNewer, BitLogic<boAnd>},
    {u"BITOR", 2, 2, NumArgs(0, 1), fnfNewer, BitLogic<boOr>},
    {u"BITXOR", 2, 2, NumArgs(0, 1), fnfNewer, BitLogic<boXor>},
    {u"BITLSHIFT", 2, 2, NumArgs(0, 1), fnfNewer, BitShift<1>},
    {u"BITRSHIFT", 2, 2, NumArgs(0, 1), fnfNewer, BitShift<-1>},
    {u"DELTA", 1, 2, 0, fnfNone, Delta, nullptr, 0, NumArgs(0, 1)},
    {u"GESTEP", 1, 2, 0, fnfNone, GeStep, nullptr, 0, NumArgs(0, 1)},
    {u"ERF", 1, 2, 0, fnfNone, Erf, nullptr, 0, NumArgs(0, 1)},
    {u"ERF.PRECISE", 1, 1, 0, fnfNewer, ErfOne, nullptr, 0, NumArgs(0)},
    {u"ERFC", 1, 1, 0, fnfNone, Erfc, nullptr, 0, NumArgs(0)},
    {u"ERFC.PRECISE", 1, 1, 0, fnfNewer, Erfc, nullptr, 0, NumArgs(0)},
    {u"BESSELJ", 2, 2, 0, fnfNone, Bessel<bkJ>, nullptr, 0, NumArgs(0, 1)},
    {u"BESSELY", 2, 2, 0, fnfNone, Bessel<bkY>, nullptr, 0, NumArgs(0, 1)},
    {u"BESSELI", 2, 2, 0, fnfNone, Bessel<bkI>, nullptr, 0, NumArgs(0, 1)},
    {u"BESSELK", 2, 2, 0, fnfNone, Bessel<bkK>, nullptr, 0, NumArgs(0, 1)},
    {u"CONVERT", 3, 3, 0, fnfNone, Convert, nullptr, 0, NumArgs(0, 1, 2)},
};

}  // namespace

std::span<const TFunctionSpec> EngineeringFunctions() noexcept { return EngineeringTable; }

}  // namespace Quadrivon::Builtins
