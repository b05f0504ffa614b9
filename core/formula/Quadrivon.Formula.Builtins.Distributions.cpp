// Probability distributions, their inverses and the statistical tests.
//
// Everything rests on a few special functions computed to full double precision: the error
// function (the C library's erf and erfc), the logarithm of the gamma function, the regularised
// incomplete gamma function (series or continued fraction) and the regularised incomplete beta
// function (continued fraction). Upper tails are computed directly, never as 1 minus a lower tail
// close to 1, so that small right-tail probabilities keep their digits. Inverses start from an
// approximation and polish it with Newton steps kept inside a bracket that shrinks with every
// evaluation (bisection when a step leaves it). Discrete distributions work with logarithms so that
// large counts do not overflow, and their cumulative sums use the incomplete beta and gamma
// functions instead of adding terms.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>
#include <optional>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

namespace {

constexpr double Sqrt2 = 1.41421356237309504880;
constexpr double InvSqrt2Pi = 0.39894228040143267794;
constexpr double LnSqrt2Pi = 0.91893853320467274178;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Tiny = 1e-300;
// Degrees of freedom beyond this are refused, as the mainstream programs do.
constexpr double MaxDegrees = 1e10;
// Bounds on the iterations of the series and continued fractions: they converge in about
// sqrt(parameter) steps, so this covers every parameter the functions accept.
constexpr int MaxTerms = 2000000;

// ---- special functions ----

double NormCdf(double AZ) { return 0.5 * std::erfc(-AZ / Sqrt2); }
double NormPdf(double AZ) { return InvSqrt2Pi * std::exp(-0.5 * AZ * AZ); }

// The lower quantile for 0 < AP <= 0.5: a rational first guess refined by Halley steps on erfc.
double NormInvLower(double AP) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01, -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  double x;
  if (AP < 0.02425) {
    const double q = std::sqrt(-2.0 * std::log(AP));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  } else {
    const double q = AP - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  }
  for (int i = 0; i < 2; ++i) {
    const double e = 0.5 * std::erfc(-x / Sqrt2) - AP;
    const double u = e * std::sqrt(2.0 * std::numbers::pi) * std::exp(0.5 * x * x);
    if (!std::isfinite(u)) break;
    x -= u / (1.0 + 0.5 * x * u);
  }
  return x;
}

// The standard normal quantile; NaN outside 0 < p < 1. Symmetric, so that 1 - p stays exact.
double NormInv(double AP) {
  if (!(AP > 0.0 && AP < 1.0)) return NaN;
  if (AP == 0.5) return 0.0;
  return AP < 0.5 ? NormInvLower(AP) : -NormInvLower(1.0 - AP);
}

double LogGamma(double AX) { return std::lgamma(AX); }

double LogBeta(double A, double B) { return std::lgamma(A) + std::lgamma(B) - std::lgamma(A + B); }

// The error of Stirling's formula, ln Gamma(n + 1) - ((n + 1/2) ln n - n + ln sqrt(2 pi)), for n > 0:
// its asymptotic series for large n, where the difference of logarithms would lose the digits.
double StirlingError(double AN) {
  if (AN <= 15.0) return LogGamma(AN + 1.0) - (AN + 0.5) * std::log(AN) + AN - LnSqrt2Pi;
  constexpr double s0 = 1.0 / 12, s1 = 1.0 / 360, s2 = 1.0 / 1260, s3 = 1.0 / 1680, s4 = 1.0 / 1188;
  const double nn = AN * AN;
  if (AN > 500.0) return (s0 - s1 / nn) / AN;
  if (AN > 80.0) return (s0 - (s1 - s2 / nn) / nn) / AN;
  if (AN > 35.0) return (s0 - (s1 - (s2 - s3 / nn) / nn) / nn) / AN;
  return (s0 - (s1 - (s2 - (s3 - s4 / nn) / nn) / nn) / nn) / AN;
}

// x ln(x / m) + m - x, without cancellation when x is close to m.
double DevianceTerm(double AX, double AM) {
  if (std::fabs(AX - AM) < 0.1 * (AX + AM)) {
    double v = (AX - AM) / (AX + AM), s = (AX - AM) * v, term = 2.0 * AX * v;
    v *= v;
    for (int j = 1; j < 1000; ++j) {
      term *= v;
      const double next = s + term / (2 * j + 1);
      if (next == s) return next;
      s = next;
    }
    return s;
  }
  return AX * std::log(AX / AM) + AM - AX;
}

// m^x e^-m / Gamma(x + 1) for x >= 0, m >= 0 (x need not be whole): the Poisson probability,
// accurate for large x and m.
double PoissonTerm(double AX, double AM) {
  if (AM == 0.0) return AX == 0.0 ? 1.0 : 0.0;
  if (AX == 0.0) return std::exp(-AM);
  if (std::isinf(AM)) return 0.0;
  return std::exp(-StirlingError(AX) - DevianceTerm(AX, AM)) / std::sqrt(2.0 * std::numbers::pi * AX);
}

// C(n, x) p^x q^(n - x) with q = 1 - p, for 0 <= x <= n, accurate for large n.
double BinomialTerm(double AX, double AN, double AP, double AQ) {
  if (AP == 0.0) return AX == 0.0 ? 1.0 : 0.0;
  if (AQ == 0.0) return AX == AN ? 1.0 : 0.0;
  if (AX == 0.0) return AN == 0.0 ? 1.0 : std::exp(AN * (AP < 0.1 ? std::log1p(-AP) : std::log(AQ)));
  if (AX == AN) return std::exp(AN * (AQ < 0.1 ? std::log1p(-AQ) : std::log(AP)));
  const double lc = StirlingError(AN) - StirlingError(AX) - StirlingError(AN - AX) - DevianceTerm(AX, AN * AP) -
                    DevianceTerm(AN - AX, AN * AQ);
  const double lf = std::log(2.0 * std::numbers::pi) + std::log(AX) + std::log1p(-AX / AN);
  return std::exp(lc - 0.5 * lf);
}

// A probability and its complement, each computed without cancellation.
struct TTails {
  double Lower = NaN;
  double Upper = NaN;
};

// The regularised incomplete gamma functions P(a, x) and Q(a, x) for a > 0, x >= 0.
TTails IncompleteGamma(double A, double AX) {
  if (!(A > 0.0) || !(AX >= 0.0)) return {};
  if (AX == 0.0) return {0.0, 1.0};
  if (std::isinf(AX)) return {1.0, 0.0};
  // x^a e^-x / Gamma(a), through the Poisson term so that large a keeps its digits.
  const double front = A * PoissonTerm(A, AX);
  if (AX < A + 1.0) {
    double sum = 1.0 / A, term = sum, ap = A;
    for (int n = 0; n < MaxTerms; ++n) {
      ap += 1.0;
      term *= AX / ap;
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * 1e-17) break;
    }
    const double p = std::min(1.0, sum * front);
    return {p, 1.0 - p};
  }
  // Continued fraction for Q (modified Lentz).
  double b = AX + 1.0 - A, c = 1.0 / Tiny, d = 1.0 / b, h = d;
  for (int i = 1; i < MaxTerms; ++i) {
    const double an = -i * (i - A);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < Tiny) d = Tiny;
    c = b + an / c;
    if (std::fabs(c) < Tiny) c = Tiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < 1e-16) break;
  }
  const double q = std::min(1.0, front * h);
  return {1.0 - q, q};
}

// Continued fraction of the incomplete beta function.
double BetaFraction(double A, double B, double AX) {
  const double qab = A + B, qap = A + 1.0, qam = A - 1.0;
  double c = 1.0, d = 1.0 - qab * AX / qap;
  if (std::fabs(d) < Tiny) d = Tiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m < MaxTerms; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (B - m) * AX / ((qam + m2) * (A + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < Tiny) d = Tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < Tiny) c = Tiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(A + m) * (qab + m) * AX / ((A + m2) * (qap + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < Tiny) d = Tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < Tiny) c = Tiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < 1e-16) break;
  }
  return h;
}

// The regularised incomplete beta function I_x(a, b) and its complement; AY is 1 - x, given
// separately so that callers that know it exactly pass it exactly.
TTails IncompleteBeta(double AX, double AY, double A, double B) {
  if (!(A > 0.0) || !(B > 0.0) || !(AX >= 0.0) || !(AY >= 0.0)) return {};
  if (AX == 0.0) return {0.0, 1.0};
  if (AY == 0.0) return {1.0, 0.0};
  // x^a y^b / B(a, b), through the binomial term so that large a and b keep their digits.
  const double front = A * B / (A + B) * BinomialTerm(A, A + B, AX, AY);
  if (AX < (A + 1.0) / (A + B + 2.0)) {
    const double lower = std::min(1.0, front * BetaFraction(A, B, AX) / A);
    return {lower, 1.0 - lower};
  }
  const double upper = std::min(1.0, front * BetaFraction(B, A, AY) / B);
  return {1.0 - upper, upper};
}

// Solves AF(x) = 0 for an increasing AF whose root lies in (ALo, AHi) (AHi may be infinite),
// starting at AX; ADf is the derivative. Newton steps that leave the bracket become bisections.
template <class TF, class TD>
double SolveIncreasing(TF&& AF, TD&& ADf, double ALo, double AHi, double AX) {
  double lo = ALo, hi = AHi, x = AX;
  for (int i = 0; i < 400; ++i) {
    const double v = AF(x);
    if (std::isnan(v)) return NaN;
    if (v == 0.0) return x;
    if (v < 0.0) lo = x;
    else hi = x;
    const double slope = ADf(x);
    double next = slope > 0.0 && std::isfinite(slope) ? x - v / slope : NaN;
    if (!(next > lo && next < hi)) {
      if (std::isinf(hi)) next = lo > 0.0 ? 2.0 * lo : 1.0;
      else if (lo > 0.0 && hi > 16.0 * lo) next = std::sqrt(lo * hi);
      else if (lo == 0.0 && hi > 1e-300) next = hi / 16.0;
      else next = 0.5 * (lo + hi);
    }
    if (std::fabs(next - x) <= 2e-16 * std::fabs(next)) return next;
    if (std::isfinite(hi) && hi - lo <= 2e-16 * std::max(std::fabs(lo), std::fabs(hi))) return 0.5 * (lo + hi);
    x = next;
  }
  return x;
}

// The gamma quantile (scale 1): x with P(a, x) = AP, or with Q(a, x) = AQ when AUpper.
double GammaInv(double A, double AP, bool AUpper) {
  const double lowerP = AUpper ? 1.0 - AP : AP;
  if (lowerP <= 0.0) return 0.0;
  if (lowerP >= 1.0 && !AUpper) return HUGE_VAL;
  if (AUpper && AP <= 0.0) return HUGE_VAL;
  // First guess: Wilson-Hilferty, or the small-x behaviour P ~ x^a / Gamma(a + 1).
  const double z = NormInv(std::clamp(lowerP, 1e-300, 1.0 - 1e-16));
  const double t = 1.0 - 1.0 / (9.0 * A) + z / (3.0 * std::sqrt(A));
  double x = A * t * t * t;
  if (!(x > 0.0) || A < 1.0) {
    const double small = std::exp((std::log(lowerP) + LogGamma(A + 1.0)) / A);
    if (small > 0.0 && (!(x > 0.0) || small < x)) x = small;
  }
  if (!(x > 0.0) || !std::isfinite(x)) x = A;
  const bool useUpper = lowerP > 0.5;
  const double q = AUpper ? AP : 1.0 - AP;
  auto density = [&](double AV) { return std::exp((A - 1.0) * std::log(AV) - AV - LogGamma(A)); };
  if (useUpper)
    return SolveIncreasing([&](double AV) { return q - IncompleteGamma(A, AV).Upper; }, density, 0.0, HUGE_VAL, x);
  return SolveIncreasing([&](double AV) { return IncompleteGamma(A, AV).Lower - lowerP; }, density, 0.0, HUGE_VAL, x);
}

// The beta quantile: x (with 1 - x) such that I_x(a, b) = AP, or such that its complement is AP
// when AUpper. The smaller tail is solved, so both x and 1 - x come out accurate.
TTails BetaInv(double AP, double A, double B, bool AUpper) {
  const double lowerP = AUpper ? 1.0 - AP : AP;
  if (lowerP <= 0.0) return {0.0, 1.0};
  if (lowerP >= 1.0) return {1.0, 0.0};
  // Solve for v = x with the lower probability, or for v = 1 - x with the upper one (the
  // complement of I_x(a, b) is I_(1-x)(b, a)).
  const bool swap = lowerP > 0.5;
  const double p = swap ? (AUpper ? AP : 1.0 - AP) : lowerP;
  const double a = swap ? B : A, b = swap ? A : B;
  double x;
  if (a >= 1.0 && b >= 1.0) {
    const double pp = p < 0.5 ? p : 1.0 - p;
    const double t = std::sqrt(-2.0 * std::log(pp));
    double z = (2.30753 + t * 0.27061) / (1.0 + t * (0.99229 + t * 0.04481)) - t;
    if (p < 0.5) z = -z;
    const double al = (z * z - 3.0) / 6.0;
    const double h = 2.0 / (1.0 / (2.0 * a - 1.0) + 1.0 / (2.0 * b - 1.0));
    const double w = z * std::sqrt(al + h) / h -
                     (1.0 / (2.0 * b - 1.0) - 1.0 / (2.0 * a - 1.0)) * (al + 5.0 / 6.0 - 2.0 / (3.0 * h));
    x = a / (a + b * std::exp(2.0 * w));
  } else {
    const double lna = std::log(a / (a + b)), lnb = std::log(b / (a + b));
    const double t = std::exp(a * lna) / a, u = std::exp(b * lnb) / b, w = t + u;
    x = p < t / w ? std::pow(a * w * p, 1.0 / a) : 1.0 - std::pow(b * w * (1.0 - p), 1.0 / b);
  }
  if (!(x > 0.0 && x < 1.0)) x = 0.5;
  const double logB = LogBeta(a, b);
  auto density = [&](double AV) { return std::exp((a - 1.0) * std::log(AV) + (b - 1.0) * std::log1p(-AV) - logB); };
  const double v =
      SolveIncreasing([&](double AV) { return IncompleteBeta(AV, 1.0 - AV, a, b).Lower - p; }, density, 0.0, 1.0, x);
  return swap ? TTails{1.0 - v, v} : TTails{v, 1.0 - v};
}

// Student's t: probability of T > |t| (one tail).
double TUpperTail(double AT, double ADf) {
  const double t2 = AT * AT;
  return 0.5 * IncompleteBeta(ADf / (ADf + t2), t2 / (ADf + t2), ADf / 2.0, 0.5).Lower;
}

double TCdf(double AT, double ADf) {
  const double tail = TUpperTail(AT, ADf);
  return AT < 0.0 ? tail : 1.0 - tail;
}

double TPdf(double AT, double ADf) {
  return std::exp(LogGamma((ADf + 1.0) / 2.0) - LogGamma(ADf / 2.0) - 0.5 * std::log(ADf * std::numbers::pi) -
                  (ADf + 1.0) / 2.0 * std::log1p(AT * AT / ADf));
}

// The t value whose two-tailed probability is AP (0 < AP <= 1).
double TInvTwoTailed(double AP, double ADf) {
  // AP = I_(df / (df + t^2))(df/2, 1/2): solve for x = df / (df + t^2) and its complement.
  const TTails x = BetaInv(AP, ADf / 2.0, 0.5, false);
  if (x.Lower <= 0.0) return HUGE_VAL;
  return std::sqrt(ADf * x.Upper / x.Lower);
}

// F distribution with d1, d2 degrees of freedom: lower and upper tails.
TTails FTails(double AX, double AD1, double AD2) {
  if (AX <= 0.0) return {0.0, 1.0};
  const double s = AD1 * AX + AD2;
  return IncompleteBeta(AD1 * AX / s, AD2 / s, AD1 / 2.0, AD2 / 2.0);
}

double FPdf(double AX, double AD1, double AD2) {
  if (AX == 0.0) return AD1 < 2.0 ? HUGE_VAL : AD1 == 2.0 ? 1.0 : 0.0;
  return std::exp(AD1 / 2.0 * std::log(AD1) + AD2 / 2.0 * std::log(AD2) + (AD1 / 2.0 - 1.0) * std::log(AX) -
                  (AD1 + AD2) / 2.0 * std::log(AD2 + AD1 * AX) - LogBeta(AD1 / 2.0, AD2 / 2.0));
}

// x with the given lower (or upper, AUpper) F probability.
double FInv(double AP, double AD1, double AD2, bool AUpper) {
  // Lower tail of F at x is I_y(d1/2, d2/2) with y = d1 x / (d1 x + d2), so x = d2 y / (d1 (1 - y)).
  const TTails y = BetaInv(AP, AD1 / 2.0, AD2 / 2.0, AUpper);
  if (y.Upper <= 0.0) return HUGE_VAL;
  return AD2 * y.Lower / (AD1 * y.Upper);
}

double GammaPdf(double AX, double A, double AScale) {
  if (AX == 0.0) return A < 1.0 ? HUGE_VAL : A == 1.0 ? 1.0 / AScale : 0.0;
  return std::exp((A - 1.0) * std::log(AX) - AX / AScale - LogGamma(A) - A * std::log(AScale));
}

// ---- discrete distributions ----

double BinomPmf(double AK, double AN, double AP) { return BinomialTerm(AK, AN, AP, 1.0 - AP); }

// P(X <= k) of the binomial distribution, 0 <= k.
// P(X <= k) and P(X > k) of the binomial distribution.
TTails BinomTails(double AK, double AN, double AP) {
  if (AK >= AN) return {1.0, 0.0};
  if (AK < 0.0) return {0.0, 1.0};
  if (AP == 0.0) return {1.0, 0.0};
  if (AP == 1.0) return {0.0, 1.0};
  return IncompleteBeta(1.0 - AP, AP, AN - AK, AK + 1.0);
}

double BinomCdf(double AK, double AN, double AP) { return BinomTails(AK, AN, AP).Lower; }

double PoissonPmf(double AK, double AMean) { return PoissonTerm(AK, AMean); }

// ---- arguments ----

// The logical flag of argument AIndex (cumulative): booleans, numbers and the texts TRUE/FALSE.
// An error is passed on; another text gives "#VALUE!".
std::optional<TCellValue> ReadFlag(const TFunctionCall& C, int32_t AIndex, bool& AFlag) {
  const TCellValue v = C.Has(AIndex) ? C.ScalarOf(C.Arg(AIndex)) : TCellValue();
  if (v.Kind == cvkError) return v;
  if (!TryValueToLogical(v, AFlag)) return ErrorValue(ceValue);
  return std::nullopt;
}

// The numbers of one argument: the numbers of a block (other values skipped, an error is the
// result), or a scalar that converts (else "#VALUE!").
std::optional<TCellValue> ReadNumbers(const TFormulaArg& AArg, TDateSystem ADates, std::vector<double>& ANumbers) {
  if (!AArg.IsRange && !AArg.HasOrigin) {
    double x = 0.0;
    if (AArg.Scalar.Kind == cvkError) return AArg.Scalar;
    if (AArg.Scalar.Kind == cvkEmpty) return std::nullopt;
    if (!TryValueToNumber(AArg.Scalar, x, ADates)) return ErrorValue(ceValue);
    ANumbers.push_back(x);
    return std::nullopt;
  }
  std::optional<TCellValue> error;
  Builtins::ForEachNonEmpty(AsRangeArg(AArg), [&](int32_t, int32_t, const TCellValue& AValue) {
    if (AValue.Kind == cvkNumber) ANumbers.push_back(AValue.Number);
    else if (AValue.Kind == cvkError) error = AValue;
    return !error;
  });
  return error;
}

// Every cell of a block (a scalar as one cell), row by row.
std::vector<TCellValue> CellsOf(const TFormulaArg& AArg) {
  std::vector<TCellValue> cells;
  AsRangeArg(AArg).ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
    cells.push_back(AValue);
    return true;
  });
  return cells;
}

struct TMoments {
  double Count = 0.0;
  double Mean = 0.0;
  double Squares = 0.0;  // sum of squared deviations from the mean
  double SampleVariance() const { return Count > 1.0 ? Squares / (Count - 1.0) : NaN; }
};

TMoments MomentsOf(const std::vector<double>& AValues) {
  TMoments m;
  m.Count = static_cast<double>(AValues.size());
  if (AValues.empty()) return m;
  double sum = 0.0;
  for (double x : AValues) sum += x;
  m.Mean = sum / m.Count;
  for (double x : AValues) m.Squares += (x - m.Mean) * (x - m.Mean);
  return m;
}

TCellValue Num(double AValue) { return std::isnan(AValue) ? ErrorValue(ceNum) : NumberValue(AValue); }

bool BadDegrees(double ADf) { return ADf < 1.0 || ADf > MaxDegrees; }

// ---- normal family ----

TCellValue NormDist(const TFunctionCall& C) {
  const double x = C.Number(0), mean = C.Number(1), sd = C.Number(2);
  bool cumulative = true;
  if (auto e = ReadFlag(C, 3, cumulative)) return *e;
  if (sd <= 0.0) return ErrorValue(ceNum);
  const double z = (x - mean) / sd;
  return Num(cumulative ? NormCdf(z) : NormPdf(z) / sd);
}

TCellValue NormInvFn(const TFunctionCall& C) {
  const double p = C.Number(0), mean = C.Number(1), sd = C.Number(2);
  if (p <= 0.0 || p >= 1.0 || sd <= 0.0) return ErrorValue(ceNum);
  return Num(mean + sd * NormInv(p));
}

TCellValue NormSDist(const TFunctionCall& C) {
  bool cumulative = true;
  if (C.Has(1))
    if (auto e = ReadFlag(C, 1, cumulative)) return *e;
  return Num(cumulative ? NormCdf(C.Number(0)) : NormPdf(C.Number(0)));
}

TCellValue NormSInv(const TFunctionCall& C) {
  const double p = C.Number(0);
  if (p <= 0.0 || p >= 1.0) return ErrorValue(ceNum);
  return Num(NormInv(p));
}

TCellValue Gauss(const TFunctionCall& C) { return Num(0.5 * std::erf(C.Number(0) / Sqrt2)); }
TCellValue Phi(const TFunctionCall& C) { return Num(NormPdf(C.Number(0))); }

TCellValue Standardize(const TFunctionCall& C) {
  const double sd = C.Number(2);
  if (sd <= 0.0) return ErrorValue(ceNum);
  return Num((C.Number(0) - C.Number(1)) / sd);
}

TCellValue Fisher(const TFunctionCall& C) {
  const double x = C.Number(0);
  if (x <= -1.0 || x >= 1.0) return ErrorValue(ceNum);
  return Num(std::atanh(x));
}

TCellValue FisherInv(const TFunctionCall& C) { return Num(std::tanh(C.Number(0))); }

// LOGNORM.DIST (cumulative flag required) and LOGNORMDIST (always cumulative).
TCellValue LogNormDist(const TFunctionCall& C) {
  const double x = C.Number(0), mean = C.Number(1), sd = C.Number(2);
  bool cumulative = true;
  if (C.Has(3))
    if (auto e = ReadFlag(C, 3, cumulative)) return *e;
  if (x <= 0.0 || sd <= 0.0) return ErrorValue(ceNum);
  const double z = (std::log(x) - mean) / sd;
  return Num(cumulative ? NormCdf(z) : NormPdf(z) / (x * sd));
}

TCellValue LogNormInv(const TFunctionCall& C) {
  const double p = C.Number(0), mean = C.Number(1), sd = C.Number(2);
  if (p <= 0.0 || p >= 1.0 || sd <= 0.0) return ErrorValue(ceNum);
  return Num(std::exp(mean + sd * NormInv(p)));
}

TCellValue ConfidenceNorm(const TFunctionCall& C) {
  const double alpha = C.Number(0), sd = C.Number(1), size = std::trunc(C.Number(2));
  if (alpha <= 0.0 || alpha >= 1.0 || sd <= 0.0 || size < 1.0) return ErrorValue(ceNum);
  return Num(-NormInv(alpha / 2.0) * sd / std::sqrt(size));
}

TCellValue ConfidenceT(const TFunctionCall& C) {
  const double alpha = C.Number(0), sd = C.Number(1), size = std::trunc(C.Number(2));
  if (alpha <= 0.0 || alpha >= 1.0 || sd <= 0.0 || size < 1.0) return ErrorValue(ceNum);
  if (size == 1.0) return ErrorValue(ceDiv0);
  return Num(TInvTwoTailed(alpha, size - 1.0) * sd / std::sqrt(size));
}

// ---- continuous distributions ----

TCellValue ExponDist(const TFunctionCall& C) {
  const double x = C.Number(0), lambda = C.Number(1);
  bool cumulative = true;
  if (auto e = ReadFlag(C, 2, cumulative)) return *e;
  if (x < 0.0 || lambda <= 0.0) return ErrorValue(ceNum);
  return Num(cumulative ? -std::expm1(-lambda * x) : lambda * std::exp(-lambda * x));
}

TCellValue Weibull(const TFunctionCall& C) {
  const double x = C.Number(0), alpha = C.Number(1), beta = C.Number(2);
  bool cumulative = true;
  if (auto e = ReadFlag(C, 3, cumulative)) return *e;
  if (x < 0.0 || alpha <= 0.0 || beta <= 0.0) return ErrorValue(ceNum);
  const double u = std::pow(x / beta, alpha);
  if (cumulative) return Num(-std::expm1(-u));
  return Num(alpha / beta * std::pow(x / beta, alpha - 1.0) * std::exp(-u));
}

TCellValue GammaDist(const TFunctionCall& C) {
  const double x = C.Number(0), alpha = C.Number(1), beta = C.Number(2);
  bool cumulative = true;
  if (auto e = ReadFlag(C, 3, cumulative)) return *e;
  if (x < 0.0 || alpha <= 0.0 || beta <= 0.0) return ErrorValue(ceNum);
  return Num(cumulative ? IncompleteGamma(alpha, x / beta).Lower : GammaPdf(x, alpha, beta));
}

TCellValue GammaInvFn(const TFunctionCall& C) {
  const double p = C.Number(0), alpha = C.Number(1), beta = C.Number(2);
  if (p < 0.0 || p >= 1.0 || alpha <= 0.0 || beta <= 0.0) return ErrorValue(ceNum);
  return Num(GammaInv(alpha, p, false) * beta);
}

TCellValue GammaLn(const TFunctionCall& C) {
  const double x = C.Number(0);
  if (x <= 0.0) return ErrorValue(ceNum);
  return Num(LogGamma(x));
}

TCellValue GammaFn(const TFunctionCall& C) {
  const double x = C.Number(0);
  if (x <= 0.0 && x == std::floor(x)) return ErrorValue(ceNum);  // the poles
  return Num(std::tgamma(x));
}

// The optional bounds A and B of the beta functions, from argument AFrom on.
bool BetaBounds(const TFunctionCall& C, int32_t AFrom, double& ALo, double& AHi, TCellValue& AError) {
  ALo = C.Number(AFrom, 0.0);
  AHi = C.Number(AFrom + 1, 1.0);
  for (int32_t i = AFrom; i <= AFrom + 1; ++i)
    if (C.Has(i) && !C.HasNumber(i) && C.Value(i).Kind != cvkEmpty) {
      AError = ErrorValue(ceValue);
      return false;
    }
  return true;
}

// BETA.DIST (x, alpha, beta, cumulative, [A], [B]) and BETADIST (x, alpha, beta, [A], [B]).
template <bool HasFlag>
TCellValue BetaDist(const TFunctionCall& C) {
  const double x = C.Number(0), alpha = C.Number(1), beta = C.Number(2);
  bool cumulative = true;
  if (HasFlag)
    if (auto e = ReadFlag(C, 3, cumulative)) return *e;
  double lo = 0.0, hi = 1.0;
  TCellValue error;
  if (!BetaBounds(C, HasFlag ? 4 : 3, lo, hi, error)) return error;
  if (alpha <= 0.0 || beta <= 0.0 || x < lo || x > hi || lo == hi) return ErrorValue(ceNum);
  const double width = hi - lo, u = (x - lo) / width, v = (hi - x) / width;
  if (cumulative) return Num(IncompleteBeta(u, v, alpha, beta).Lower);
  if ((u == 0.0 && alpha < 1.0) || (v == 0.0 && beta < 1.0)) return ErrorValue(ceNum);
  const double logU = u == 0.0 ? (alpha == 1.0 ? 0.0 : -HUGE_VAL) : (alpha - 1.0) * std::log(u);
  const double logV = v == 0.0 ? (beta == 1.0 ? 0.0 : -HUGE_VAL) : (beta - 1.0) * std::log(v);
  return Num(std::exp(logU + logV - LogBeta(alpha, beta)) / width);
}

TCellValue BetaInvFn(const TFunctionCall& C) {
  const double p = C.Number(0), alpha = C.Number(1), beta = C.Number(2);
  double lo = 0.0, hi = 1.0;
  TCellValue error;
  if (!BetaBounds(C, 3, lo, hi, error)) return error;
  if (p <= 0.0 || p >= 1.0 || alpha <= 0.0 || beta <= 0.0 || lo >= hi) return ErrorValue(ceNum);
  return Num(lo + (hi - lo) * BetaInv(p, alpha, beta, false).Lower);
}

// ---- discrete distributions ----

TCellValue PoissonDist(const TFunctionCall& C) {
  const double x = C.Number(0), k = std::trunc(x), mean = C.Number(1);
  bool cumulative = true;
  if (auto e = ReadFlag(C, 2, cumulative)) return *e;
  // A negative count is refused before it is truncated (-0.5 is no count of 0).
  if (x < 0.0 || mean < 0.0) return ErrorValue(ceNum);
  // A mean of zero puts all its weight on a count of 0.
  if (mean == 0.0) return Num(cumulative || k == 0.0 ? 1.0 : 0.0);
  if (!cumulative) return Num(PoissonPmf(k, mean));
  return Num(IncompleteGamma(k + 1.0, mean).Upper);
}

TCellValue BinomDist(const TFunctionCall& C) {
  const double k = std::trunc(C.Number(0)), n = std::trunc(C.Number(1)), p = C.Number(2);
  bool cumulative = true;
  if (auto e = ReadFlag(C, 3, cumulative)) return *e;
  if (k < 0.0 || k > n || p < 0.0 || p > 1.0) return ErrorValue(ceNum);
  return Num(cumulative ? BinomCdf(k, n, p) : BinomPmf(k, n, p));
}

TCellValue BinomDistRange(const TFunctionCall& C) {
  const double n = std::trunc(C.Number(0)), p = C.Number(1), s1 = std::trunc(C.Number(2));
  if (C.Has(3) && !C.HasNumber(3) && C.Value(3).Kind != cvkEmpty) return ErrorValue(ceValue);
  const double s2 = C.HasNumber(3) ? std::trunc(C.Number(3)) : s1;
  if (n < 0.0 || p < 0.0 || p > 1.0 || s1 < 0.0 || s1 > n || s2 < s1 || s2 > n) return ErrorValue(ceNum);
  if (s1 == s2) return Num(BinomPmf(s1, n, p));
  // A difference of two lower tails below the mean, of two upper tails above it, so that
  // neither is a difference of numbers close to 1.
  const TTails below = BinomTails(s1 - 1.0, n, p), upTo = BinomTails(s2, n, p);
  const double difference = s1 > n * p ? below.Upper - upTo.Upper : upTo.Lower - below.Lower;
  return Num(std::max(0.0, difference));
}

TCellValue BinomInv(const TFunctionCall& C) {
  const double n = std::trunc(C.Number(0)), p = C.Number(1), alpha = C.Number(2);
  // No trials, a certain or impossible success, or a tail of 0 or 1 leave nothing to search:
  // outside the domain, as the mainstream programs answer. Beyond 2^53 trials the whole numbers
  // are no longer all doubles.
  if (n < 1.0 || n > 9007199254740992.0 || !(p > 0.0 && p < 1.0) || !(alpha > 0.0 && alpha < 1.0))
    return ErrorValue(ceNum);
  // Smallest k with P(X <= k) >= alpha: bisection over the whole numbers 0..n. The computed
  // tail carries a rounding error of a few units in its last places, so a tail that equals alpha
  // exactly (P(X <= 2) = 1/2 for 5 trials at 1/2) is taken as reaching it.
  const double reach = alpha * (1.0 - 1e-13);
  double lo = 0.0, hi = n;
  for (int i = 0; i < 64 && lo < hi; ++i) {
    const double mid = std::floor(lo + (hi - lo) / 2.0);
    if (BinomCdf(mid, n, p) >= reach) hi = mid;
    else lo = mid + 1.0;
  }
  return Num(lo);
}

// NEGBINOM.DIST (failures, successes, p, cumulative) and NEGBINOMDIST (without the flag).
template <bool HasFlag>
TCellValue NegBinomDist(const TFunctionCall& C) {
  const double f = std::trunc(C.Number(0)), s = std::trunc(C.Number(1)), p = C.Number(2);
  bool cumulative = false;
  if (HasFlag)
    if (auto e = ReadFlag(C, 3, cumulative)) return *e;
  // A success that is certain or impossible leaves no distribution of failures. One success
  // with no failure before it is the first trial's success: p.
  if (f < 0.0 || s < 1.0 || !(p > 0.0 && p < 1.0)) return ErrorValue(ceNum);
  if (cumulative) return Num(IncompleteBeta(p, 1.0 - p, s, f + 1.0).Lower);
  // C(f + s - 1, f) p^s q^f = s / (f + s) C(f + s, s) p^s q^f.
  return Num(s / (f + s) * BinomialTerm(s, f + s, p, 1.0 - p));
}

// HYPGEOM.DIST (s, n, M, N, cumulative) and HYPGEOMDIST (without the flag).
template <bool HasFlag>
TCellValue HypGeomDist(const TFunctionCall& C) {
  const double s = std::trunc(C.Number(0)), n = std::trunc(C.Number(1));
  const double m = std::trunc(C.Number(2)), total = std::trunc(C.Number(3));
  bool cumulative = false;
  if (HasFlag)
    if (auto e = ReadFlag(C, 4, cumulative)) return *e;
  if (s < 0.0 || s > std::min(n, m) || s < std::max(0.0, n - total + m) || n <= 0.0 || n > total || m <= 0.0 ||
      m > total || total <= 0.0)
    return ErrorValue(ceNum);
  // C(M, k) C(N - M, n - k) / C(N, n) as a ratio of binomial terms with p = n / N, where the
  // powers of p cancel.
  const double p = n / total, q = (total - n) / total;
  const double denominator = BinomialTerm(n, total, p, q);
  auto pmf = [&](double AK) { return BinomialTerm(AK, m, p, q) * BinomialTerm(n - AK, total - m, p, q) / denominator; };
  if (!cumulative) return Num(pmf(s));
  // The terms fall away from the mode: sum the tail on the far side of s from the mode, and stop
  // once the terms no longer change the sum.
  const double lowest = std::max(0.0, n - total + m), highest = std::min(n, m);
  const double mode = std::floor((n + 1.0) * (m + 1.0) / (total + 2.0));
  const bool sumBelow = s <= mode;
  double sum = 0.0;
  double k = sumBelow ? s : s + 1.0;
  for (int64_t i = 0; i < MaxTerms && k >= lowest && k <= highest; ++i) {
    const double term = pmf(k);
    sum += term;
    if (term < sum * 1e-17) break;
    k += sumBelow ? -1.0 : 1.0;
  }
  return Num(sumBelow ? std::min(1.0, sum) : std::max(0.0, 1.0 - sum));
}

// ---- chi-square, F and t families ----

// CHISQ.DIST (x, df, cumulative).
TCellValue ChiSqDist(const TFunctionCall& C) {
  const double x = C.Number(0), df = std::trunc(C.Number(1));
  bool cumulative = true;
  if (auto e = ReadFlag(C, 2, cumulative)) return *e;
  if (x < 0.0 || BadDegrees(df)) return ErrorValue(ceNum);
  if (cumulative) return Num(IncompleteGamma(df / 2.0, x / 2.0).Lower);
  return Num(GammaPdf(x, df / 2.0, 2.0));
}

// CHISQ.DIST.RT and CHIDIST (x, df): the right tail.
TCellValue ChiSqDistRt(const TFunctionCall& C) {
  const double x = C.Number(0), df = std::trunc(C.Number(1));
  if (x < 0.0 || BadDegrees(df)) return ErrorValue(ceNum);
  return Num(IncompleteGamma(df / 2.0, x / 2.0).Upper);
}

TCellValue ChiSqInv(const TFunctionCall& C) {
  const double p = C.Number(0), df = std::trunc(C.Number(1));
  if (p < 0.0 || p >= 1.0 || BadDegrees(df)) return ErrorValue(ceNum);
  return Num(2.0 * GammaInv(df / 2.0, p, false));
}

TCellValue ChiSqInvRt(const TFunctionCall& C) {
  const double p = C.Number(0), df = std::trunc(C.Number(1));
  if (p <= 0.0 || p > 1.0 || BadDegrees(df)) return ErrorValue(ceNum);
  return Num(2.0 * GammaInv(df / 2.0, p, true));
}

// CHISQ.TEST and CHITEST (observed, expected): blocks of one shape.
TCellValue ChiSqTest(const TFunctionCall& C) {
  const TFormulaArg observed = AsRangeArg(C.Arg(0)), expected = AsRangeArg(C.Arg(1));
  if (observed.RowCount != expected.RowCount || observed.ColCount != expected.ColCount) return ErrorValue(ceNA);
  const std::vector<TCellValue> o = CellsOf(observed), e = CellsOf(expected);
  double chi = 0.0;
  for (std::size_t i = 0; i < o.size(); ++i) {
    if (o[i].Kind == cvkError) return o[i];
    if (e[i].Kind == cvkError) return e[i];
    if (o[i].Kind != cvkNumber || e[i].Kind != cvkNumber) continue;
    if (e[i].Number == 0.0) return ErrorValue(ceDiv0);
    const double d = o[i].Number - e[i].Number;
    chi += d * d / e[i].Number;
  }
  const double rows = observed.RowCount, cols = observed.ColCount;
  const double df = rows > 1.0 && cols > 1.0 ? (rows - 1.0) * (cols - 1.0) : rows * cols - 1.0;
  if (df < 1.0) return ErrorValue(ceNA);
  return Num(IncompleteGamma(df / 2.0, chi / 2.0).Upper);
}

bool ReadFDegrees(const TFunctionCall& C, double& AD1, double& AD2) {
  AD1 = std::trunc(C.Number(1));
  AD2 = std::trunc(C.Number(2));
  return !BadDegrees(AD1) && !BadDegrees(AD2);
}

TCellValue FDist(const TFunctionCall& C) {
  const double x = C.Number(0);
  double d1 = 0.0, d2 = 0.0;
  bool cumulative = true;
  if (auto e = ReadFlag(C, 3, cumulative)) return *e;
  if (x < 0.0 || !ReadFDegrees(C, d1, d2)) return ErrorValue(ceNum);
  return Num(cumulative ? FTails(x, d1, d2).Lower : FPdf(x, d1, d2));
}

// F.DIST.RT and FDIST.
TCellValue FDistRt(const TFunctionCall& C) {
  const double x = C.Number(0);
  double d1 = 0.0, d2 = 0.0;
  if (x < 0.0 || !ReadFDegrees(C, d1, d2)) return ErrorValue(ceNum);
  return Num(FTails(x, d1, d2).Upper);
}

template <bool Upper>
TCellValue FInvFn(const TFunctionCall& C) {
  const double p = C.Number(0);
  double d1 = 0.0, d2 = 0.0;
  if (p < 0.0 || p > 1.0 || !ReadFDegrees(C, d1, d2)) return ErrorValue(ceNum);
  if (Upper ? p == 0.0 : p == 1.0) return ErrorValue(ceNum);
  return Num(FInv(p, d1, d2, Upper));
}

TCellValue TDistFn(const TFunctionCall& C) {
  const double x = C.Number(0), df = std::trunc(C.Number(1));
  bool cumulative = true;
  if (auto e = ReadFlag(C, 2, cumulative)) return *e;
  if (BadDegrees(df)) return ErrorValue(ceNum);
  return Num(cumulative ? TCdf(x, df) : TPdf(x, df));
}

TCellValue TDist2T(const TFunctionCall& C) {
  const double x = C.Number(0), df = std::trunc(C.Number(1));
  if (x < 0.0 || BadDegrees(df)) return ErrorValue(ceNum);
  return Num(std::min(1.0, 2.0 * TUpperTail(x, df)));
}

TCellValue TDistRt(const TFunctionCall& C) {
  const double x = C.Number(0), df = std::trunc(C.Number(1));
  if (BadDegrees(df)) return ErrorValue(ceNum);
  return Num(x >= 0.0 ? TUpperTail(x, df) : 1.0 - TUpperTail(-x, df));
}

// TDIST (x, df, tails): x >= 0, tails 1 or 2.
TCellValue TDistLegacy(const TFunctionCall& C) {
  const double x = C.Number(0), df = std::trunc(C.Number(1)), tails = std::trunc(C.Number(2));
  if (x < 0.0 || BadDegrees(df) || (tails != 1.0 && tails != 2.0)) return ErrorValue(ceNum);
  return Num(std::min(1.0, tails * TUpperTail(x, df)));
}

// T.INV (left-tailed).
TCellValue TInvFn(const TFunctionCall& C) {
  const double p = C.Number(0), df = std::trunc(C.Number(1));
  if (p <= 0.0 || p >= 1.0 || BadDegrees(df)) return ErrorValue(ceNum);
  if (p == 0.5) return NumberValue(0.0);
  const double t = TInvTwoTailed(2.0 * std::min(p, 1.0 - p), df);
  return Num(p < 0.5 ? -t : t);
}

// T.INV.2T and TINV.
TCellValue TInv2T(const TFunctionCall& C) {
  const double p = C.Number(0), df = std::trunc(C.Number(1));
  if (p <= 0.0 || p > 1.0 || BadDegrees(df)) return ErrorValue(ceNum);
  return Num(TInvTwoTailed(p, df));
}

// T.TEST and TTEST (array1, array2, tails, type): 1 paired, 2 equal variances, 3 unequal.
TCellValue TTest(const TFunctionCall& C) {
  const double tails = std::trunc(C.Number(2)), type = std::trunc(C.Number(3));
  if ((tails != 1.0 && tails != 2.0) || type < 1.0 || type > 3.0) return ErrorValue(ceNum);
  double t = 0.0, df = 0.0;
  if (type == 1.0) {
    const TFormulaArg a = AsRangeArg(C.Arg(0)), b = AsRangeArg(C.Arg(1));
    if (a.CellCount() != b.CellCount()) return ErrorValue(ceNA);
    const std::vector<TCellValue> x = CellsOf(a), y = CellsOf(b);
    std::vector<double> d;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i].Kind == cvkError) return x[i];
      if (y[i].Kind == cvkError) return y[i];
      if (x[i].Kind == cvkNumber && y[i].Kind == cvkNumber) d.push_back(x[i].Number - y[i].Number);
    }
    const TMoments m = MomentsOf(d);
    if (m.Count < 2.0) return ErrorValue(ceDiv0);
    const double se = std::sqrt(m.SampleVariance() / m.Count);
    if (se == 0.0) return ErrorValue(ceDiv0);
    t = m.Mean / se;
    df = m.Count - 1.0;
  } else {
    std::vector<double> x, y;
    if (auto e = ReadNumbers(C.Arg(0), C.DateSystem(), x)) return *e;
    if (auto e = ReadNumbers(C.Arg(1), C.DateSystem(), y)) return *e;
    const TMoments a = MomentsOf(x), b = MomentsOf(y);
    if (a.Count < 2.0 || b.Count < 2.0) return ErrorValue(ceDiv0);
    const double va = a.SampleVariance(), vb = b.SampleVariance();
    if (type == 2.0) {
      df = a.Count + b.Count - 2.0;
      const double pooled = (a.Squares + b.Squares) / df;
      const double se = std::sqrt(pooled * (1.0 / a.Count + 1.0 / b.Count));
      if (se == 0.0) return ErrorValue(ceDiv0);
      t = (a.Mean - b.Mean) / se;
    } else {
      const double ua = va / a.Count, ub = vb / b.Count;
      const double se = std::sqrt(ua + ub);
      if (se == 0.0) return ErrorValue(ceDiv0);
      t = (a.Mean - b.Mean) / se;
      df = (ua + ub) * (ua + ub) / (ua * ua / (a.Count - 1.0) + ub * ub / (b.Count - 1.0));
    }
  }
  return Num(std::min(1.0, tails * TUpperTail(std::fabs(t), df)));
}

// F.TEST and FTEST: two-tailed probability that the variances do not differ.
TCellValue FTest(const TFunctionCall& C) {
  std::vector<double> x, y;
  if (auto e = ReadNumbers(C.Arg(0), C.DateSystem(), x)) return *e;
  if (auto e = ReadNumbers(C.Arg(1), C.DateSystem(), y)) return *e;
  const TMoments a = MomentsOf(x), b = MomentsOf(y);
  if (a.Count < 2.0 || b.Count < 2.0) return ErrorValue(ceDiv0);
  const double va = a.SampleVariance(), vb = b.SampleVariance();
  if (va == 0.0 || vb == 0.0) return ErrorValue(ceDiv0);
  const TTails tails = FTails(va / vb, a.Count - 1.0, b.Count - 1.0);
  return Num(std::min(1.0, 2.0 * std::min(tails.Lower, tails.Upper)));
}

// Z.TEST and ZTEST (array, x, [sigma]): one-tailed probability of a larger sample mean.
TCellValue ZTest(const TFunctionCall& C) {
  std::vector<double> values;
  if (auto e = ReadNumbers(C.Arg(0), C.DateSystem(), values)) return *e;
  if (values.empty()) return ErrorValue(ceNA);
  const TMoments m = MomentsOf(values);
  double sigma = 0.0;
  if (C.HasNumber(2)) {
    sigma = C.Number(2);
    if (sigma <= 0.0) return ErrorValue(ceNum);
  } else {
    if (C.Has(2) && C.Value(2).Kind != cvkEmpty) return ErrorValue(ceValue);
    if (m.Count < 2.0) return ErrorValue(ceDiv0);
    sigma = std::sqrt(m.SampleVariance());
    if (sigma == 0.0) return ErrorValue(ceDiv0);
  }
  const double z = (m.Mean - C.Number(1)) / (sigma / std::sqrt(m.Count));
  return Num(NormCdf(-z));
}

// PROB (values, probabilities, lower, [upper]).
TCellValue Prob(const TFunctionCall& C) {
  const TFormulaArg xs = AsRangeArg(C.Arg(0)), ps = AsRangeArg(C.Arg(1));
  if (xs.CellCount() != ps.CellCount()) return ErrorValue(ceNA);
  const double lower = C.Number(2);
  if (C.Has(3) && !C.HasNumber(3) && C.Value(3).Kind != cvkEmpty) return ErrorValue(ceValue);
  const double upper = C.HasNumber(3) ? C.Number(3) : lower;
  const std::vector<TCellValue> x = CellsOf(xs), p = CellsOf(ps);
  double total = 0.0, inside = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].Kind == cvkError) return x[i];
    if (p[i].Kind == cvkError) return p[i];
    if (p[i].Kind != cvkNumber) continue;
    if (p[i].Number < 0.0 || p[i].Number > 1.0) return ErrorValue(ceNum);
    total += p[i].Number;
    if (x[i].Kind == cvkNumber && x[i].Number >= lower && x[i].Number <= upper) inside += p[i].Number;
  }
  // Probabilities that sum to nothing cannot be made to sum to 1.
  if (total == 0.0) return ErrorValue(ceDiv0);
  if (std::fabs(total - 1.0) > 1e-7) return ErrorValue(ceNum);
  return Num(inside);
}

constexpr uint32_t N0 = NumArgs(0), N01 = NumArgs(0, 1), N012 = NumArgs(0, 1, 2), N0123 = NumArgs(0, 1, 2, 3);
constexpr uint32_t N012345 = NumArgs(0, 1, 2, 3, 4, 5);

constexpr TFunctionSpec DistributionTable[] = {
    {u"FISHER", 1, 1, N0, fnfNone, Fisher},
    {u"FISHERINV", 1, 1, N0, fnfNone, FisherInv},
    {u"STANDARDIZE", 3, 3, N012, fnfNone, Standardize},
    {u"NORMDIST", 4, 4, N012, fnfNone, NormDist, nullptr, 0, NumArgs(3)},
    {u"NORM.DIST", 4, 4, N012, fnfNewer, NormDist, nullptr, 0, NumArgs(3)},
    {u"NORMINV", 3, 3, N012, fnfNone, NormInvFn},
    {u"NORM.INV", 3, 3, N012, fnfNewer, NormInvFn},
    {u"NORMSDIST", 1, 1, N0, fnfNone, NormSDist},
    {u"NORM.S.DIST", 2, 2, N0, fnfNewer, NormSDist, nullptr, 0, NumArgs(1)},
    {u"NORMSINV", 1, 1, N0, fnfNone, NormSInv},
    {u"NORM.S.INV", 1, 1, N0, fnfNewer, NormSInv},
    {u"GAUSS", 1, 1, N0, fnfNewer, Gauss},
    {u"PHI", 1, 1, N0, fnfNewer, Phi},
    {u"LOGNORMDIST", 3, 3, N012, fnfNone, LogNormDist},
    {u"LOGNORM.DIST", 4, 4, N012, fnfNewer, LogNormDist, nullptr, 0, NumArgs(3)},
    {u"LOGNORM.INV", 3, 3, N012, fnfNewer, LogNormInv},
    {u"LOGINV", 3, 3, N012, fnfNone, LogNormInv},
    {u"EXPONDIST", 3, 3, N01, fnfNone, ExponDist, nullptr, 0, NumArgs(2)},
    {u"EXPON.DIST", 3, 3, N01, fnfNewer, ExponDist, nullptr, 0, NumArgs(2)},
    {u"POISSON", 3, 3, N01, fnfNone, PoissonDist, nullptr, 0, NumArgs(2)},
    {u"POISSON.DIST", 3, 3, N01, fnfNewer, PoissonDist, nullptr, 0, NumArgs(2)},
    {u"BINOMDIST", 4, 4, N012, fnfNone, BinomDist, nullptr, 0, NumArgs(3)},
    {u"BINOM.DIST", 4, 4, N012, fnfNewer, BinomDist, nullptr, 0, NumArgs(3)},
    {u"BINOM.INV", 3, 3, N012, fnfNewer, BinomInv},
    {u"CRITBINOM", 3, 3, N012, fnfNone, BinomInv},
    {u"BINOM.DIST.RANGE", 3, 4, N0123, fnfNewer, BinomDistRange},
    {u"NEGBINOMDIST", 3, 3, N012, fnfNone, NegBinomDist<false>},
    {u"NEGBINOM.DIST", 4, 4, N012, fnfNewer, NegBinomDist<true>, nullptr, 0, NumArgs(3)},
    {u"HYPGEOMDIST", 4, 4, N0123, fnfNone, HypGeomDist<false>},
    {u"HYPGEOM.DIST", 5, 5, N0123, fnfNewer, HypGeomDist<true>, nullptr, 0, NumArgs(4)},
    {u"WEIBULL", 4, 4, N012, fnfNone, Weibull, nullptr, 0, NumArgs(3)},
    {u"WEIBULL.DIST", 4, 4, N012, fnfNewer, Weibull, nullptr, 0, NumArgs(3)},
    {u"CONFIDENCE", 3, 3, N012, fnfNone, ConfidenceNorm},
    {u"CONFIDENCE.NORM", 3, 3, N012, fnfNewer, ConfidenceNorm},
    {u"CONFIDENCE.T", 3, 3, N012, fnfNewer, ConfidenceT},
    {u"ZTEST", 2, 3, NumArgs(1, 2), fnfNone, ZTest},
    {u"Z.TEST", 2, 3, NumArgs(1, 2), fnfNewer, ZTest},
    {u"CHIDIST", 2, 2, N01, fnfNone, ChiSqDistRt},
    {u"CHISQ.DIST.RT", 2, 2, N01, fnfNewer, ChiSqDistRt},
    {u"CHIINV", 2, 2, N01, fnfNone, ChiSqInvRt},
    {u"CHISQ.INV.RT", 2, 2, N01, fnfNewer, ChiSqInvRt},
    {u"CHISQ.DIST", 3, 3, N01, fnfNewer, ChiSqDist, nullptr, 0, NumArgs(2)},
    {u"CHISQ.INV", 2, 2, N01, fnfNewer, ChiSqInv},
    {u"CHITEST", 2, 2, 0, fnfNone, ChiSqTest},
    {u"CHISQ.TEST", 2, 2, 0, fnfNewer, ChiSqTest},
    {u"FDIST", 3, 3, N012, fnfNone, FDistRt},
    {u"F.DIST.RT", 3, 3, N012, fnfNewer, FDistRt},
    {u"F.DIST", 4, 4, N012, fnfNewer, FDist, nullptr, 0, NumArgs(3)},
    {u"FINV", 3, 3, N012, fnfNone, FInvFn<true>},
    {u"F.INV.RT", 3, 3, N012, fnfNewer, FInvFn<true>},
    {u"F.INV", 3, 3, N012, fnfNewer, FInvFn<false>},
    {u"FTEST", 2, 2, 0, fnfNone, FTest},
    {u"F.TEST", 2, 2, 0, fnfNewer, FTest},
    {u"TDIST", 3, 3, N012, fnfNone, TDistLegacy},
    {u"T.DIST", 3, 3, N01, fnfNewer, TDistFn, nullptr, 0, NumArgs(2)},
    {u"T.DIST.2T", 2, 2, N01, fnfNewer, TDist2T},
    {u"T.DIST.RT", 2, 2, N01, fnfNewer, TDistRt},
    {u"TINV", 2, 2, N01, fnfNone, TInv2T},
    {u"T.INV", 2, 2, N01, fnfNewer, TInvFn},
    {u"T.INV.2T", 2, 2, N01, fnfNewer, TInv2T},
    {u"TTEST", 4, 4, NumArgs(2, 3), fnfNone, TTest},
    {u"T.TEST", 4, 4, NumArgs(2, 3), fnfNewer, TTest},
    {u"GAMMADIST", 4, 4, N012, fnfNone, GammaDist, nullptr, 0, NumArgs(3)},
    {u"GAMMA.DIST", 4, 4, N012, fnfNewer, GammaDist, nullptr, 0, NumArgs(3)},
    {u"GAMMAINV", 3, 3, N012, fnfNone, GammaInvFn},
    {u"GAMMA.INV", 3, 3, N012, fnfNewer, GammaInvFn},
    {u"GAMMALN", 1, 1, N0, fnfNone, GammaLn},
    {u"GAMMALN.PRECISE", 1, 1, N0, fnfNewer, GammaLn},
    {u"GAMMA", 1, 1, N0, fnfNewer, GammaFn},
    {u"BETA.DIST", 4, 6, N012345 & ~NumArgs(3), fnfNewer, BetaDist<true>, nullptr, 0, NumArgs(3)},
    {u"BETADIST", 3, 5, NumArgs(0, 1, 2, 3, 4), fnfNone, BetaDist<false>},
    {u"BETA.INV", 3, 5, NumArgs(0, 1, 2, 3, 4), fnfNewer, BetaInvFn},
    {u"BETAINV", 3, 5, NumArgs(0, 1, 2, 3, 4), fnfNone, BetaInvFn},
    {u"PROB", 3, 4, NumArgs(2, 3), fnfNone, Prob},
};

}  // namespace

std::span<const TFunctionSpec> DistributionFunctions() noexcept { return DistributionTable; }

}  // namespace Quadrivon::Builtins
