// Time value of money functions of the core library.
//
// r is the rate per period, n the number of periods, t the payment type (payments at the end of
// a period, or at its start for any type other than 0) and g = (1 + r)^n. A rate within 1e-12 of
// zero is zero. The iterative solvers (IRR, RATE) answer "#NUM!" when Newton's method does not
// settle, never an unconverged estimate.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

namespace {

constexpr double ZeroRate = 1e-12;
constexpr int MaxNewtonSteps = 40;
constexpr double NewtonTolerance = 1e-8;
// IRR's result is accurate to within 0.00001 per cent, as the function is documented to be: a
// cash flow with a double root (1, -2, 1 at 0 %) converges only linearly, and the steps stop
// as soon as one moves the rate by less than that.
constexpr double IrrTolerance = 1e-7;

bool IsZeroRate(double ARate) { return std::fabs(ARate) < ZeroRate; }

double PaymentType(const TFunctionCall& C, int32_t AIndex) { return C.Number(AIndex) != 0.0 ? 1.0 : 0.0; }

// (1 + r)^n; "#DIV/0!" when a zero base meets a negative power.
std::optional<TCellValue> GrowthError(double ARate, double APeriods) {
  if (1.0 + ARate == 0.0 && APeriods < 0.0) return ErrorValue(ceDiv0);
  return std::nullopt;
}

// (1 + r·t)·(g − 1)/r: what one payment per period grows to.
double AnnuityFactor(double ARate, double AGrowth, double AType) {
  return (1.0 + ARate * AType) * (AGrowth - 1.0) / ARate;
}

// Each function has its own domain of rates. A rate of exactly -100 % loses everything in one
// period: (1 + r)^n is 0, which the closed forms divide by. PV and FV still have a value below it
// wherever the power is defined (a whole number of periods; a fractional power of a negative base
// is NaN, and so "#NUM!"); a payment, or a number of periods, has none at or below -100 %.
bool IsLostRate(double ARate) { return ARate == -1.0; }
bool IsRateAtOrBelowLoss(double ARate) { return !(ARate > -1.0); }

TCellValue Pmt(const TFunctionCall& C) {
  const double r = C.Number(0), n = C.Number(1), pv = C.Number(2), fv = C.Number(3), t = PaymentType(C, 4);
  if (IsRateAtOrBelowLoss(r) || n == 0.0) return ErrorValue(ceNum);
  if (IsZeroRate(r)) return NumberValue(-(pv + fv) / n);
  const double g = std::pow(1.0 + r, n);
  return NumberValue(-(pv * g + fv) / AnnuityFactor(r, g, t));
}

TCellValue Fv(const TFunctionCall& C) {
  const double r = C.Number(0), n = C.Number(1), pmt = C.Number(2), pv = C.Number(3), t = PaymentType(C, 4);
  if (IsZeroRate(r)) return NumberValue(-(pv + pmt * n));
  if (auto e = GrowthError(r, n)) return *e;
  const double g = std::pow(1.0 + r, n);
  return NumberValue(-pv * g - pmt * AnnuityFactor(r, g, t));
}

TCellValue Pv(const TFunctionCall& C) {
  const double r = C.Number(0), n = C.Number(1), pmt = C.Number(2), fv = C.Number(3), t = PaymentType(C, 4);
  if (IsLostRate(r)) return ErrorValue(ceNum);
  if (IsZeroRate(r)) return NumberValue(-(fv + pmt * n));
  const double g = std::pow(1.0 + r, n);
  return NumberValue(-(fv + pmt * AnnuityFactor(r, g, t)) / g);
}

TCellValue Nper(const TFunctionCall& C) {
  const double r = C.Number(0), pmt = C.Number(1), pv = C.Number(2), fv = C.Number(3), t = PaymentType(C, 4);
  if (IsZeroRate(r)) return std::fabs(pmt) < ZeroRate ? ErrorValue(ceDiv0) : NumberValue(-(pv + fv) / pmt);
  if (IsRateAtOrBelowLoss(r)) return ErrorValue(ceNum);
  const double z = pmt * (1.0 + r * t);
  return NumberValue(std::log((z - fv * r) / (z + pv * r)) / std::log(1.0 + r));  // NaN: "#NUM!"
}

// ---- discounted cash flows ----

// The cash flows of NPV's and IRR's arguments: in blocks and referenced cells only numbers count
// (text, logical and empty cells are skipped and take no period); a value given directly must read
// as a number. The first error value met is the result.
struct TCashFlows {
  std::vector<double> Values;
  std::optional<TCellValue> Error;

  void AddArg(const TFormulaArg& AArg, TDateSystem ADates) {
    if (AArg.IsLambda) {
      Error = ErrorValue(ceValue);
    } else if (AArg.IsRange) {
      AArg.ForEachNonEmpty([this](int32_t, int32_t, const TCellValue& AValue) {
        if (IsError(AValue)) Error = AValue;
        else if (AValue.Kind == cvkNumber) Values.push_back(AValue.Number);
        return !Error;
      });
    } else if (AArg.HasOrigin) {
      if (IsError(AArg.Scalar)) Error = AArg.Scalar;
      else if (AArg.Scalar.Kind == cvkNumber) Values.push_back(AArg.Scalar.Number);
    } else {
      double x = 0.0;
      if (IsError(AArg.Scalar)) Error = AArg.Scalar;
      else if (TryValueToNumber(AArg.Scalar, x, ADates)) Values.push_back(x);
      else Error = ErrorValue(ceValue);
    }
  }
};

TCellValue Npv(const TFunctionCall& C) {
  const double rate = C.Number(0);
  TCashFlows flows;
  for (int32_t i = 1; i < C.Count() && !flows.Error; ++i) flows.AddArg(C.Arg(i), C.DateSystem());
  if (flows.Error) return *flows.Error;
  if (1.0 + rate == 0.0) return ErrorValue(ceDiv0);
  double sum = 0.0, discount = 1.0;
  for (double v : flows.Values) {
    discount *= 1.0 + rate;
    sum += v / discount;
  }
  return NumberValue(sum);
}

// Newton's method from AGuess: the root, or nothing when a step meets a flat or non-finite point
// or the steps run out. A step that would leave the domain (rates of -100% and below) goes
// halfway to its edge instead.
template <class F>
std::optional<double> SolveNewton(double AGuess, F AValueAndSlope, double ATolerance = NewtonTolerance) {
  double r = AGuess;
  for (int step = 0; step < MaxNewtonSteps; ++step) {
    double f = 0.0, slope = 0.0;
    AValueAndSlope(r, f, slope);
    if (!std::isfinite(f) || !std::isfinite(slope) || std::fabs(slope) < 1e-14) return std::nullopt;
    double next = r - f / slope;
    if (!std::isfinite(next)) return std::nullopt;
    if (next <= -1.0) next = (r - 1.0) / 2.0;
    // Near -100% both equations flatten towards zero without a root there.
    if (std::fabs(next - r) < ATolerance) return 1.0 + next < 1e-6 ? std::nullopt : std::optional<double>(next);
    r = next;
  }
  return std::nullopt;
}

TCellValue Irr(const TFunctionCall& C) {
  TCashFlows flows;
  flows.AddArg(C.Arg(0), C.DateSystem());
  if (flows.Error) return *flows.Error;
  if (C.Has(1) && !C.HasNumber(1) && C.Value(1).Kind != cvkEmpty) return ErrorValue(ceValue);
  const double guess = C.Number(1, 0.1);
  if (guess <= -1.0) return ErrorValue(ceValue);
  const auto& v = flows.Values;
  const bool hasPositive = std::any_of(v.begin(), v.end(), [](double x) { return x > 0.0; });
  const bool hasNegative = std::any_of(v.begin(), v.end(), [](double x) { return x < 0.0; });
  if (!hasPositive || !hasNegative) return ErrorValue(ceNum);
  const auto root = SolveNewton(
      guess,
      [&](double r, double& npv, double& slope) {
        npv = 0.0;
        slope = 0.0;
        double discount = 1.0;  // (1 + r)^i
        for (std::size_t i = 0; i < v.size(); ++i) {
          npv += v[i] / discount;
          discount *= 1.0 + r;
          slope -= static_cast<double>(i) * v[i] / discount;
        }
      },
      IrrTolerance);
  return root ? NumberValue(*root) : ErrorValue(ceNum);
}

// f(r) = pv·g + pmt·(1 + r·t)·(g − 1)/r + fv and its slope; near r = 0 their limits.
void RateEquation(double r, double n, double pmt, double pv, double fv, double t, double& f, double& slope) {
  if (IsZeroRate(r)) {
    f = pv + pmt * n + fv;
    slope = pv * n + pmt * (n * (n - 1.0) / 2.0 + t * n);
    return;
  }
  const double g = std::pow(1.0 + r, n), g1 = std::pow(1.0 + r, n - 1.0);
  f = pv * g + pmt * AnnuityFactor(r, g, t) + fv;
  slope = n * pv * g1 + pmt * (1.0 + r * t) * (n * r * g1 - (g - 1.0)) / (r * r) + pmt * t * (g - 1.0) / r;
}

TCellValue Rate(const TFunctionCall& C) {
  const double n = C.Number(0), pmt = C.Number(1), pv = C.Number(2), fv = C.Number(3), t = PaymentType(C, 4);
  const double guess = C.Number(5, 0.1);
  const auto root =
      SolveNewton(guess, [&](double r, double& f, double& slope) { RateEquation(r, n, pmt, pv, fv, t, f, slope); });
  return root ? NumberValue(*root) : ErrorValue(ceNum);
}

constexpr TFunctionSpec FinanceTable[] = {
    {u"PMT", 3, 5, NumArgs(0, 1, 2, 3, 4), fnfNone, Pmt},      {u"FV", 3, 5, NumArgs(0, 1, 2, 3, 4), fnfNone, Fv},
    {u"PV", 3, 5, NumArgs(0, 1, 2, 3, 4), fnfNone, Pv},        {u"NPER", 3, 5, NumArgs(0, 1, 2, 3, 4), fnfNone, Nper},
    {u"NPV", 2, Unlimited, NumArgs(0), fnfNone, Npv},          {u"IRR", 1, 2, NumArgs(1), fnfNone, Irr},
    {u"RATE", 3, 6, NumArgs(0, 1, 2, 3, 4, 5), fnfNone, Rate},
};

}  // namespace

std::span<const TFunctionSpec> FinanceFunctions() noexcept { return FinanceTable; }

}  // namespace Quadrivon::Builtins
