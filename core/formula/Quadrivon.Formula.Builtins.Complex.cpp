// Complex-number functions on texts such as "3+4i".
//
// A complex number travels between cells as text: an optional real part and an optional signed
// imaginary part ending in "i" or "j" ("3", "-2.5i", "1+i", "1e-3-2E+4j"). Nothing else is
// read: no blanks, no upper-case suffix, no sign without digits after a number ("1++2i"), no
// imaginary part first ("i+1"). A number cell is its value; a blank cell is 0.
//
// Results keep the suffix of their arguments ("j" when one of them used it); arguments that mix
// "i" and "j" give "#VALUE!". Parts are written with up to 15 significant digits, small ones in
// plain decimals while that stays short ("0.0000000000000001") and in exponent form beyond
// ("1.22464679914735E-16"). An imaginary part of 1 or -1 is written without its digit ("1-i").

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

namespace {

struct TComplex {
  double Re = 0.0;
  double Im = 0.0;
};

bool IsZero(const TComplex& Z) { return Z.Re == 0.0 && Z.Im == 0.0; }

// ---- text form ----

// An unsigned decimal number at APos (digits, a point, an exponent); APos moves past it.
bool ParseUnsigned(std::u16string_view AText, std::size_t& APos, double& AValue) {
  std::string ascii;
  std::size_t p = APos;
  bool digits = false;
  while (p < AText.size() && IsAsciiDigit(AText[p])) ascii.push_back(static_cast<char>(AText[p++])), digits = true;
  if (p < AText.size() && AText[p] == u'.') {
    ascii.push_back('.');
    ++p;
    while (p < AText.size() && IsAsciiDigit(AText[p])) ascii.push_back(static_cast<char>(AText[p++])), digits = true;
  }
  if (!digits) return false;
  if (p < AText.size() && (AText[p] == u'e' || AText[p] == u'E')) {
    std::size_t q = p + 1;
    std::string exponent = "e";
    if (q < AText.size() && (AText[q] == u'+' || AText[q] == u'-')) exponent.push_back(static_cast<char>(AText[q++]));
    bool expDigits = false;
    while (q < AText.size() && IsAsciiDigit(AText[q])) exponent.push_back(static_cast<char>(AText[q++])), expDigits = true;
    if (!expDigits) return false;
    ascii += exponent;
    p = q;
  }
  const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), AValue);
  if (res.ec == std::errc::result_out_of_range) return false;
  if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size()) return false;
  APos = p;
  return true;
}

bool IsSuffix(char16_t ACh) { return ACh == u'i' || ACh == u'j'; }

// AText as a complex number; ASuffix gets 'i', 'j' or 0 (no imaginary part written).
bool ParseComplex(std::u16string_view AText, TComplex& AValue, char16_t& ASuffix) {
  AValue = {};
  ASuffix = 0;
  if (AText.empty()) return true;
  std::size_t pos = 0;
  double sign = 1.0;
  if (AText[pos] == u'+' || AText[pos] == u'-') sign = AText[pos++] == u'-' ? -1.0 : 1.0;
  // A lone suffix: "i", "-j".
  if (pos + 1 == AText.size() && IsSuffix(AText[pos])) {
    AValue.Im = sign;
    ASuffix = AText[pos];
    return true;
  }
  double first = 0.0;
  if (!ParseUnsigned(AText, pos, first)) return false;
  first *= sign;
  if (pos == AText.size()) {
    AValue.Re = first;
    return true;
  }
  if (pos + 1 == AText.size() && IsSuffix(AText[pos])) {
    AValue.Im = first;
    ASuffix = AText[pos];
    return true;
  }
  if (AText[pos] != u'+' && AText[pos] != u'-') return false;
  const double imSign = AText[pos++] == u'-' ? -1.0 : 1.0;
  double im = 1.0;
  if (pos < AText.size() && !IsSuffix(AText[pos]) && !ParseUnsigned(AText, pos, im)) return false;
  if (pos + 1 != AText.size() || !IsSuffix(AText[pos])) return false;
  AValue = {first, imSign * im};
  ASuffix = AText[pos];
  return true;
}

// One part, as any number turns into text in a formula: 15 significant digits.
std::u16string PartText(double AValue) { return AValue == 0.0 ? u"0" : FormulaNumberText(AValue); }

std::u16string FormatComplex(const TComplex& Z, char16_t ASuffix) {
  const char16_t suffix = ASuffix ? ASuffix : u'i';
  if (Z.Im == 0.0) return PartText(Z.Re);
  std::u16string im = PartText(Z.Im);
  if (im == u"1" || im == u"-1") im.pop_back();  // "1+i", "1-i"
  im.push_back(suffix);
  if (Z.Re == 0.0) return im;
  std::u16string text = PartText(Z.Re);
  if (Z.Im > 0.0) text.push_back(u'+');
  text.append(im);
  return text;
}

TCellValue ComplexValue(const TComplex& Z, char16_t ASuffix) {
  if (!std::isfinite(Z.Re) || !std::isfinite(Z.Im)) return ErrorValue(ceNum);
  return TCellValue::FromText(FormatComplex(Z, ASuffix));
}

// ---- reading arguments ----

// The suffix the arguments read so far agree on; false once "i" and "j" are mixed.
bool MergeSuffix(char16_t& ASuffix, char16_t ANext) {
  if (!ANext) return true;
  if (ASuffix && ASuffix != ANext) return false;
  ASuffix = ANext;
  return true;
}

// One value as a complex number: a number is itself, a blank 0, a text is parsed ("#NUM!" when
// it does not read), a logical value gives "#VALUE!", an error is passed on.
bool ValueToComplex(const TCellValue& AValue, TComplex& AResult, char16_t& ASuffix, TCellValue& AError) {
  AResult = {};
  char16_t suffix = 0;
  switch (AValue.Kind) {
    case cvkEmpty: return true;
    case cvkNumber: AResult.Re = AValue.Number; return true;
    case cvkText:
      if (!ParseComplex(AValue.ToDisplayString(), AResult, suffix)) {
        AError = ErrorValue(ceNum);
        return false;
      }
      if (!MergeSuffix(ASuffix, suffix)) {
        AError = ErrorValue(ceValue);
        return false;
      }
      return true;
    case cvkError: AError = AValue; return false;
    default: AError = ErrorValue(ceValue); return false;
  }
}

bool ReadComplex(const TFunctionCall& C, int32_t AIndex, TComplex& AResult, char16_t& ASuffix, TCellValue& AError) {
  return ValueToComplex(C.Value(AIndex), AResult, ASuffix, AError);
}

// A real argument of COMPLEX and IMPOWER: logical values are refused, texts must read as numbers.
bool ReadReal(const TFunctionCall& C, int32_t AIndex, double& AResult, TCellValue& AError) {
  return ReadStrictNumber(C, AIndex, AResult, AError);
}

// ---- arithmetic ----

TComplex Mul(const TComplex& A, const TComplex& B) { return {A.Re * B.Re - A.Im * B.Im, A.Re * B.Im + A.Im * B.Re}; }

// A / B; B must not be 0.
TComplex Div(const TComplex& A, const TComplex& B) {
  const double q = B.Re * B.Re + B.Im * B.Im;
  return {(A.Re * B.Re + A.Im * B.Im) / q, (A.Im * B.Re - A.Re * B.Im) / q};
}

TComplex ComplexSin(const TComplex& Z) { return {std::sin(Z.Re) * std::cosh(Z.Im), std::cos(Z.Re) * std::sinh(Z.Im)}; }
TComplex ComplexCos(const TComplex& Z) { return {std::cos(Z.Re) * std::cosh(Z.Im), -std::sin(Z.Re) * std::sinh(Z.Im)}; }
TComplex ComplexSinh(const TComplex& Z) { return {std::sinh(Z.Re) * std::cos(Z.Im), std::cosh(Z.Re) * std::sin(Z.Im)}; }
TComplex ComplexCosh(const TComplex& Z) { return {std::cosh(Z.Re) * std::cos(Z.Im), std::sinh(Z.Re) * std::sin(Z.Im)}; }

// The polar power |z|^n (cos n arg z + i sin n arg z); z not 0.
TComplex PolarPower(const TComplex& Z, double AExponent) {
  const double r = std::pow(std::hypot(Z.Re, Z.Im), AExponent), phi = std::atan2(Z.Im, Z.Re) * AExponent;
  return {r * std::cos(phi), r * std::sin(phi)};
}

// ---- the functions ----

TCellValue Complex(const TFunctionCall& C) {
  TComplex z;
  TCellValue error;
  if (!ReadReal(C, 0, z.Re, error) || !ReadReal(C, 1, z.Im, error)) return error;
  char16_t suffix = u'i';
  if (C.Has(2)) {
    const TCellValue s = C.Value(2);
    if (s.Kind == cvkError) return s;
    if (s.Kind != cvkEmpty) {
      if (s.Kind != cvkText) return ErrorValue(ceValue);
      const std::u16string text = s.ToDisplayString();
      if (text == u"j") suffix = u'j';
      else if (!text.empty() && text != u"i") return ErrorValue(ceValue);
    }
  }
  return ComplexValue(z, suffix);
}

enum TPart { cpReal, cpImaginary, cpAbs, cpArgument };

template <TPart Part>
TCellValue ComplexPart(const TFunctionCall& C) {
  TComplex z;
  char16_t suffix = 0;
  TCellValue error;
  if (!ReadComplex(C, 0, z, suffix, error)) return error;
  switch (Part) {
    case cpReal: return NumberValue(z.Re);
    case cpImaginary: return NumberValue(z.Im);
    case cpAbs: return NumberValue(std::hypot(z.Re, z.Im));
    default: return IsZero(z) ? ErrorValue(ceDiv0) : NumberValue(std::atan2(z.Im, z.Re));
  }
}

enum TUnary {
  cuConjugate,
  cuSin,
  cuCos,
  cuTan,
  cuCot,
  cuSec,
  cuCsc,
  cuSinh,
  cuCosh,
  cuSech,
  cuCsch,
  cuExp,
  cuLn,
  cuLog10,
  cuLog2,
  cuSqrt
};

// Whether Z is in the domain; AResult the value.
bool Apply(TUnary AOp, const TComplex& Z, TComplex& AResult) {
  const TComplex one{1.0, 0.0};
  auto reciprocal = [&](const TComplex& AD) {
    if (IsZero(AD)) return false;
    AResult = Div(one, AD);
    return true;
  };
  switch (AOp) {
    case cuConjugate: AResult = {Z.Re, -Z.Im}; return true;
    case cuSin: AResult = ComplexSin(Z); return true;
    case cuCos: AResult = ComplexCos(Z); return true;
    case cuTan: {
      // (sin 2a + i sinh 2b) / (cos 2a + cosh 2b): no overflow of sinh b * cosh b for large b.
      const double d = std::cos(2.0 * Z.Re) + std::cosh(2.0 * Z.Im);
      if (d == 0.0) return false;
      AResult = {std::sin(2.0 * Z.Re) / d, std::sinh(2.0 * Z.Im) / d};
      return true;
    }
    case cuCot: {
      const TComplex d = ComplexSin(Z);
      if (IsZero(d)) return false;
      AResult = Div(ComplexCos(Z), d);
      return true;
    }
    case cuSec: return reciprocal(ComplexCos(Z));
    case cuCsc: return reciprocal(ComplexSin(Z));
    case cuSinh: AResult = ComplexSinh(Z); return true;
    case cuCosh: AResult = ComplexCosh(Z); return true;
    case cuSech: return reciprocal(ComplexCosh(Z));
    case cuCsch: return reciprocal(ComplexSinh(Z));
    case cuExp: {
      const double r = std::exp(Z.Re);
      AResult = {r * std::cos(Z.Im), r * std::sin(Z.Im)};
      return true;
    }
    case cuSqrt: AResult = IsZero(Z) ? TComplex{} : PolarPower(Z, 0.5); return true;
    default: {  // the logarithms
      if (IsZero(Z)) return false;
      const double base = AOp == cuLn ? 1.0 : std::log(AOp == cuLog10 ? 10.0 : 2.0);
      AResult = {std::log(std::hypot(Z.Re, Z.Im)) / base, std::atan2(Z.Im, Z.Re) / base};
      return true;
    }
  }
}

template <TUnary Op>
TCellValue ComplexUnary(const TFunctionCall& C) {
  TComplex z, result;
  char16_t suffix = 0;
  TCellValue error;
  if (!ReadComplex(C, 0, z, suffix, error)) return error;
  if (!Apply(Op, z, result)) return ErrorValue(ceNum);
  return ComplexValue(result, suffix);
}

TCellValue ImPower(const TFunctionCall& C) {
  TComplex z;
  char16_t suffix = 0;
  TCellValue error;
  double n = 0.0;
  if (!ReadComplex(C, 0, z, suffix, error) || !ReadReal(C, 1, n, error)) return error;
  if (IsZero(z)) return n > 0.0 ? ComplexValue({}, suffix) : ErrorValue(ceNum);
  return ComplexValue(PolarPower(z, n), suffix);
}

enum TBinary { cbDiv, cbSub };

template <TBinary Op>
TCellValue ComplexBinary(const TFunctionCall& C) {
  TComplex a, b;
  char16_t suffix = 0;
  TCellValue error;
  if (!ReadComplex(C, 0, a, suffix, error) || !ReadComplex(C, 1, b, suffix, error)) return error;
  if (Op == cbSub) return ComplexValue({a.Re - b.Re, a.Im - b.Im}, suffix);
  if (IsZero(b)) return ErrorValue(ceNum);
  return ComplexValue(Div(a, b), suffix);
}

// IMSUM and IMPRODUCT: every value of every argument, blocks row by row. A blank cell inside a
// block of several cells is skipped; a blank argument counts as 0.
template <bool Product>
TCellValue ComplexFold(const TFunctionCall& C) {
  TComplex total = Product ? TComplex{1.0, 0.0} : TComplex{};
  char16_t suffix = 0;
  TCellValue error;
  bool failed = false;
  // ACount cells showing the value: a sum adds a legacy block's run as often as it repeats, to
  // the bits of adding it cell after cell (each part on its own).
  auto take = [&](const TCellValue& AValue, int64_t ACount) {
    TComplex z;
    if (!ValueToComplex(AValue, z, suffix, error)) {
      failed = true;
      return false;
    }
    total = Product ? Mul(total, z) : TComplex{AddRepeated(total.Re, z.Re, ACount), AddRepeated(total.Im, z.Im, ACount)};
    return true;
  };
  std::vector<TRowNumber> re, im;
  for (const TFormulaArg& arg : C.Args()) {
    if (arg.IsRange && arg.CellCount() > 1) {
      if constexpr (Product) {
        ForEachNonEmpty(arg, [&](int32_t, int32_t, const TCellValue& AValue) { return take(AValue, 1); });
      } else {
        ForEachNonEmptyRun(
            arg, [&](int32_t, int32_t, const TCellValue& AValue, int64_t ACount) { return take(AValue, ACount); },
            [&](int32_t, int32_t ARows, std::span<const TRowRun> ARuns) {
              re.clear();
              im.clear();
              for (const TRowRun& run : ARuns) {
                TComplex z;
                if (!ValueToComplex(run.Value, z, suffix, error)) {
                  failed = true;
                  return false;
                }
                re.push_back({z.Re, run.Count});
                im.push_back({z.Im, run.Count});
              }
              total = {AddRowRepeated(total.Re, re, ARows), AddRowRepeated(total.Im, im, ARows)};
              return true;
            });
      }
    } else {
      take(arg.First(), 1);
    }
    if (failed) return error;
  }
  return ComplexValue(total, suffix);
}

constexpr TFunctionSpec ComplexTable[] = {
    {u"COMPLEX", 2, 3, 0, fnfNone, Complex, nullptr, 0, NumArgs(0, 1, 2)},
    {u"IMREAL", 1, 1, 0, fnfNone, ComplexPart<cpReal>, nullptr, 0, NumArgs(0)},
    {u"IMAGINARY", 1, 1, 0, fnfNone, ComplexPart<cpImaginary>, nullptr, 0, NumArgs(0)},
    {u"IMABS", 1, 1, 0, fnfNone, ComplexPart<cpAbs>, nullptr, 0, NumArgs(0)},
    {u"IMARGUMENT", 1, 1, 0, fnfNone, ComplexPart<cpArgument>, nullptr, 0, NumArgs(0)},
    {u"IMCONJUGATE", 1, 1, 0, fnfNone, ComplexUnary<cuConjugate>, nullptr, 0, NumArgs(0)},
    {u"IMCOS", 1, 1, 0, fnfNone, ComplexUnary<cuCos>, nullptr, 0, NumArgs(0)},
    {u"IMSIN", 1, 1, 0, fnfNone, ComplexUnary<cuSin>, nullptr, 0, NumArgs(0)},
    {u"IMTAN", 1, 1, 0, fnfNewer, ComplexUnary<cuTan>, nullptr, 0, NumArgs(0)},
    {u"IMCOSH", 1, 1, 0, fnfNewer, ComplexUnary<cuCosh>, nullptr, 0, NumArgs(0)},
    {u"IMSINH", 1, 1, 0, fnfNewer, ComplexUnary<cuSinh>, nullptr, 0, NumArgs(0)},
    {u"IMCOT", 1, 1, 0, fnfNewer, ComplexUnary<cuCot>, nullptr, 0, NumArgs(0)},
    {u"IMCSC", 1, 1, 0, fnfNewer, ComplexUnary<cuCsc>, nullptr, 0, NumArgs(0)},
    {u"IMCSCH", 1, 1, 0, fnfNewer, ComplexUnary<cuCsch>, nullptr, 0, NumArgs(0)},
    {u"IMSEC", 1, 1, 0, fnfNewer, ComplexUnary<cuSec>, nullptr, 0, NumArgs(0)},
    {u"IMSECH", 1, 1, 0, fnfNewer, ComplexUnary<cuSech>, nullptr, 0, NumArgs(0)},
    {u"IMEXP", 1, 1, 0, fnfNone, ComplexUnary<cuExp>, nullptr, 0, NumArgs(0)},
    {u"IMLN", 1, 1, 0, fnfNone, ComplexUnary<cuLn>, nullptr, 0, NumArgs(0)},
    {u"IMLOG10", 1, 1, 0, fnfNone, ComplexUnary<cuLog10>, nullptr, 0, NumArgs(0)},
    {u"IMLOG2", 1, 1, 0, fnfNone, ComplexUnary<cuLog2>, nullptr, 0, NumArgs(0)},
    {u"IMSQRT", 1, 1, 0, fnfNone, ComplexUnary<cuSqrt>, nullptr, 0, NumArgs(0)},
    {u"IMPOWER", 2, 2, 0, fnfNone, ImPower, nullptr, 0, NumArgs(0, 1)},
    {u"IMDIV", 2, 2, 0, fnfNone, ComplexBinary<cbDiv>, nullptr, 0, NumArgs(0, 1)},
    {u"IMSUB", 2, 2, 0, fnfNone, ComplexBinary<cbSub>, nullptr, 0, NumArgs(0, 1)},
    {u"IMPRODUCT", 1, Unlimited, 0, fnfNone, ComplexFold<true>},
    {u"IMSUM", 1, Unlimited, 0, fnfNone, ComplexFold<false>},
};

}  // namespace

std::span<const TFunctionSpec> ComplexFunctions() noexcept { return ComplexTable; }

}  // namespace Quadrivon::Builtins
