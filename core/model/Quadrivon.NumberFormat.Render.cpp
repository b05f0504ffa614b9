// A number or a text rendered with one section of a compiled code: digits, fractions, dates and
// times, General and text sections.
#include "Quadrivon.NumberFormat.Internal.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quadrivon::NumberFormatDetail {

namespace {

// What a date or time shows when the serial lies outside 0 to 31 December 9999, as
// mainstream programs fill such a cell.
constexpr std::u16string_view kHashRow = u"########";
// 2^63: the first magnitude that no longer fits a 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Decimal digits of a number, as mainstream programs see it: 15 significant digits.

// Value = 0.D1D2...DCount x 10^Exp; Count 0 is zero.
struct TDecimal {
  char Digits[24] = {};
  int Count = 0;
  int Exp = 0;
};

TDecimal ToDecimal15(double A) {
  TDecimal d;
  if (!(A > 0)) return d;
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof(buf), A, std::chars_format::scientific, 14);
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<std::size_t>(res.ptr - buf)));
  d.Digits[d.Count++] = buf[0];
  for (const char* p = buf + 2; p < e; ++p) d.Digits[d.Count++] = *p;
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exponent);
  d.Exp = exponent + 1;
  while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
  return d;
}

// Keeps AKeep leading digits, rounding the rest half away from zero.
void RoundDecimal(TDecimal& D, int AKeep) {
  if (AKeep >= D.Count) return;
  if (AKeep < 0) {
    D.Count = 0;
    return;
  }
  const bool up = D.Digits[AKeep] >= '5';
  D.Count = AKeep;
  if (up) {
    int k = AKeep - 1;
    while (k >= 0 && D.Digits[k] == '9') --k;
    if (k < 0) {
      D.Digits[0] = '1';
      D.Count = 1;
      ++D.Exp;
    } else {
      ++D.Digits[k];
      D.Count = k + 1;
    }
  }
  while (D.Count > 0 && D.Digits[D.Count - 1] == '0') --D.Count;
}

char DigitAt(const TDecimal& D, int AIndex) { return AIndex >= 0 && AIndex < D.Count ? D.Digits[AIndex] : '0'; }

// The integer part without leading zeros (empty for 0) and AFracDigits fraction digits.
struct TFixedDigits {
  std::string Int;
  std::string Frac;
};

void AppendUnsigned(std::string& AOut, uint64_t AValue, int AMinDigits) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), AValue);
  for (int pad = AMinDigits - static_cast<int>(res.ptr - buf); pad > 0; --pad) AOut.push_back('0');
  AOut.append(buf, res.ptr);
}

const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
const uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Small values whose scaled fraction is clearly not a half round in binary exactly as the
// 15-digit decimal would: saves the decimal conversion on the hot path.
bool TryFastFixed(double A, int AFracDigits, int AScale10, TFixedDigits& AOut) {
  const int shift = AFracDigits + AScale10;
  if (AScale10 < 0 || AFracDigits > 9 || shift > 12) return false;
  const double scaled = A * kPow10[shift];
  if (!(scaled < 1e8)) return false;
  const double whole = std::floor(scaled);
  const double rest = scaled - whole;
  if (std::fabs(rest - 0.5) < 1e-5) return false;
  const uint64_t n = static_cast<uint64_t>(whole) + (rest > 0.5 ? 1 : 0);
  const uint64_t unit = kPow10Int[AFracDigits];
  if (n / unit > 0) AppendUnsigned(AOut.Int, n / unit, 1);
  if (AFracDigits > 0) AppendUnsigned(AOut.Frac, n % unit, AFracDigits);
  return true;
}

TFixedDigits FixedDigits(double A, int AFracDigits, int AScale10) {
  TFixedDigits out;
  if (A == 0) {
    out.Frac.assign(static_cast<std::size_t>(AFracDigits), '0');
    return out;
  }
  if (TryFastFixed(A, AFracDigits, AScale10, out)) return out;
  TDecimal d = ToDecimal15(A);
  d.Exp += AScale10;
  RoundDecimal(d, d.Exp + AFracDigits);
  if (d.Count == 0) {
    out.Frac.assign(static_cast<std::size_t>(AFracDigits), '0');
    return out;
  }
  for (int k = 0; k < d.Exp; ++k) out.Int.push_back(DigitAt(d, k));
  for (int k = 0; k < AFracDigits; ++k) out.Frac.push_back(DigitAt(d, d.Exp + k));
  return out;
}

int FloorDiv(int A, int B) { return A >= 0 ? A / B : -((-A + B - 1) / B); }

// Scientific digits: the exponent is a multiple of the number of integer placeholders, so
// "##0.0E+0" gives engineering notation.
TFixedDigits ScientificDigits(double A, const TSection& S, int& AExponent) {
  TFixedDigits out;
  AExponent = 0;
  const int n = std::max(S.IntDigits, 1);
  TDecimal d = ToDecimal15(A);
  if (d.Count == 0) {
    // A mantissa always shows a digit, "#" placeholders or not: 0 is 0E+0, and each of several
    // integer places ("##0.0E+0", "??0E+0") shows a 0.
    out.Int.assign(static_cast<std::size_t>(n), '0');
    out.Frac.assign(static_cast<std::size_t>(S.FracDigits), '0');
    return out;
  }
  d.Exp += S.Scale10;
  int e = d.Exp - 1;
  TDecimal r = d;
  for (int pass = 0; pass < 2; ++pass) {
    AExponent = FloorDiv(e, n) * n;
    r = d;
    RoundDecimal(r, e - AExponent + 1 + S.FracDigits);
    if (r.Exp - 1 == e || r.Count == 0) break;
    e = r.Exp - 1;
  }
  const int intCount = r.Exp - AExponent;
  for (int k = 0; k < intCount; ++k) out.Int.push_back(DigitAt(r, k));
  while (!out.Int.empty() && out.Int[0] == '0') out.Int.erase(0, 1);
  for (int k = 0; k < S.FracDigits; ++k) out.Frac.push_back(DigitAt(r, intCount + k));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Rendering.

void AppendInt(std::u16string& AOut, int64_t AValue, int AMinDigits) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), AValue < 0 ? -AValue : AValue);
  if (AValue < 0) AOut.push_back(u'-');
  for (int pad = AMinDigits - static_cast<int>(res.ptr - buf); pad > 0; --pad) AOut.push_back(u'0');
  for (const char* p = buf; p < res.ptr; ++p) AOut.push_back(static_cast<char16_t>(*p));
}

void EmitFill(TRender& R) {
  // The repeat fill fills the width a cell leaves: without one it shows nothing, as in
  // TEXT. The fill split marks its place.
  if (R.FillPos < 0) R.FillPos = static_cast<std::ptrdiff_t>(R.Out.size());
}

struct TGroupedDigits {
  std::string_view Digits;
  int Placeholders = 0;
  char16_t Separator = 0;  // 0: no grouping
};

void EmitDigit(TRender& R, char ADigit, int APos, const TGroupedDigits& G) {
  R.Out.push_back(static_cast<char16_t>(ADigit));
  if (G.Separator != 0 && APos > 0 && APos % 3 == 0) R.Out.push_back(G.Separator);
}

// Placeholder AIndex (from the left) of a right-aligned run: digits fill from the right,
// the first placeholder takes every digit that does not fit.
void EmitRightAligned(TRender& R, const TGroupedDigits& G, int AIndex, char16_t APlaceholder) {
  const int count = static_cast<int>(G.Digits.size());
  const int pos = G.Placeholders - 1 - AIndex;
  if (AIndex == 0)
    for (int k = 0; k < count - G.Placeholders; ++k) EmitDigit(R, G.Digits[k], count - 1 - k, G);
  if (pos < 0) return;  // no placeholders at all: every digit went out above
  if (pos < count) EmitDigit(R, G.Digits[count - 1 - pos], pos, G);
  else if (APlaceholder == u'0') EmitDigit(R, '0', pos, G);
  else if (APlaceholder == u'?') {
    // A blank keeps the width of its digit and of the separator that digit would carry.
    R.Out.push_back(u' ');
    if (G.Separator != 0 && pos > 0 && pos % 3 == 0) R.Out.push_back(u' ');
  }
}

// A left-aligned run (denominators): the last placeholder takes every digit that does not fit.
void EmitLeftAligned(TRender& R, std::string_view ADigits, int APlaceholders, int AIndex, char16_t APlaceholder) {
  const int count = static_cast<int>(ADigits.size());
  if (AIndex == APlaceholders - 1 && count > APlaceholders) {
    for (int k = AIndex; k < count; ++k) R.Out.push_back(static_cast<char16_t>(ADigits[k]));
  } else if (AIndex < count) {
    R.Out.push_back(static_cast<char16_t>(ADigits[AIndex]));
  } else if (APlaceholder == u'0') {
    R.Out.push_back(u'0');
  } else if (APlaceholder == u'?') {
    R.Out.push_back(u' ');
  }
}

// Fraction digits up to the last one that is not zero always show; past it each placeholder
// shows on its own: "0" a zero, "?" a blank, "#" nothing (so 12.3456789 with ".##0##0"
// shows .3456789 and 1 shows .00).
int LastShownFracDigit(std::string_view AFrac) {
  int last = static_cast<int>(AFrac.size()) - 1;
  while (last >= 0 && AFrac[last] == '0') --last;
  return last;
}

void EmitFracDigit(TRender& R, const TSection& S, std::string_view AFrac, int ALastShown, int AIndex) {
  if (AIndex >= static_cast<int>(AFrac.size())) return;
  if (AIndex <= ALastShown) R.Out.push_back(static_cast<char16_t>(AFrac[AIndex]));
  else if (S.FracChars[AIndex] == u'0') R.Out.push_back(u'0');
  else if (S.FracChars[AIndex] == u'?') R.Out.push_back(u' ');
}

bool HasNonZeroDigit(std::string_view ADigits) { return ADigits.find_first_not_of('0') != std::string_view::npos; }

}  // namespace

// True when a digit other than zero shows.
bool RenderNumber(TRender& R, const TSection& S, double A) {
  int exponent = 0;
  const TFixedDigits digits = S.Scientific ? ScientificDigits(A, S, exponent) : FixedDigits(A, S.FracDigits, S.Scale10);
  std::string expDigits;
  if (S.Scientific) AppendUnsigned(expDigits, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), 1);
  const int lastShown = LastShownFracDigit(digits.Frac);
  const TGroupedDigits intDigits{digits.Int, S.ZoneCount[zInt], S.Grouping ? R.Settings.ThousandSeparator : u'\0'};
  const TGroupedDigits expGroup{expDigits, S.ZoneCount[zExp], 0};
  int index[5] = {};
  // The exponent's sign goes with its digits, after any text written between it and them.
  char16_t expSign = 0;
  for (const TItem& item : S.Items) {
    switch (item.Kind) {
      case ikDigit:
        if (item.Zone == zInt) EmitRightAligned(R, intDigits, index[zInt]++, item.Char);
        else if (item.Zone == zFrac) EmitFracDigit(R, S, digits.Frac, lastShown, index[zFrac]++);
        else {
          if (expSign != 0) R.Out.push_back(std::exchange(expSign, u'\0'));
          // "#" and "?" among the exponent's digits pad with nothing or a blank, as elsewhere.
          EmitRightAligned(R, expGroup, index[zExp]++, item.Char);
        }
        break;
      case ikDecimalPoint:
        // Without integer placeholders the integer digits still show, before the point.
        if (S.ZoneCount[zInt] == 0) EmitRightAligned(R, intDigits, 0, u'#');
        R.Out.push_back(R.Settings.DecimalSeparator);
        break;
      case ikExponent:
        R.Out.push_back(static_cast<char16_t>(item.Count));
        R.Out.append(item.Text);  // literal text between the marker and its sign
        if (exponent < 0) expSign = u'-';
        else if (item.Char == u'+') expSign = u'+';
        break;
      case ikFill: EmitFill(R); break;
      default: R.Out.append(item.Text); break;
    }
  }
  return HasNonZeroDigit(digits.Int) || HasNonZeroDigit(digits.Frac);
}

namespace {

// ---- Fractions.

struct TRational {
  int64_t Num = 0;
  int64_t Den = 1;
};

// Halves away from zero, as ROUND does; A >= 0.
int64_t RoundHalfUp(double A) {
  const double whole = std::floor(A);
  return static_cast<int64_t>(whole) + (A - whole >= 0.5 ? 1 : 0);
}

// The fraction mainstream programs show for F (0 < F < 1) within a denominator limit: the
// last convergent of F's continued fraction (of its exact binary value) whose denominator
// stays within the limit. So 0.3, a little below three tenths, gives 2/7 with one digit and
// 1.3, a little above, gives 1/3. 0/1 or 1/1 when even the first convergent is too large.
TRational LastConvergent(double F, int64_t AMaxDen) {
  int binExp = 0;
  const double mantissa = std::frexp(F, &binExp);
  __int128 n = static_cast<__int128>(static_cast<int64_t>(std::ldexp(mantissa, 53)));
  __int128 d = static_cast<__int128>(1) << (53 - binExp);
  __int128 p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  while (d != 0) {
    const __int128 a = n / d;
    const __int128 q2 = q0 + a * q1;
    if (q2 > AMaxDen) break;
    const __int128 p2 = p0 + a * p1;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    const __int128 rest = n - a * d;
    n = d;
    d = rest;
  }
  return {static_cast<int64_t>(p1), static_cast<int64_t>(q1)};
}

struct TFractionParts {
  int64_t Whole = 0;
  int64_t Num = 0;
  int64_t Den = 1;
};

bool SplitFraction(const TSection& S, double A, TFractionParts& P) {
  if (!(A < kInt64Limit)) return false;
  double whole = std::floor(A);
  double f = A - whole;
  if (f >= 0.9999999999) {
    whole += 1;
    f = 0;
  }
  if (f < 1e-10) f = 0;
  if (!(whole < kInt64Limit)) return false;
  P.Whole = static_cast<int64_t>(whole);
  P.Den = S.FixedDenominator ? S.MaxDenominator : 1;
  if (f > 0) {
    if (S.FixedDenominator) {
      P.Num = RoundHalfUp(f * static_cast<double>(S.MaxDenominator));
    } else {
      const TRational r = LastConvergent(f, S.MaxDenominator);
      P.Num = r.Num;
      P.Den = r.Den;
    }
    if (P.Num >= P.Den) {
      ++P.Whole;
      P.Num = 0;
      if (!S.FixedDenominator) P.Den = 1;
    }
  }
  if (!S.HasIntPart) {
    const __int128 improper = static_cast<__int128>(P.Whole) * P.Den + P.Num;
    if (improper > std::numeric_limits<int64_t>::max()) return false;
    P.Num = static_cast<int64_t>(improper);
    P.Whole = 0;
  }
  return true;
}

}  // namespace

namespace {

bool HasPlaceholderIn(const TSection& S, uint8_t AZone, char16_t APlaceholder) {
  for (const TItem& item : S.Items)
    if (item.Kind == ikDigit && item.Zone == AZone && item.Char == APlaceholder) return true;
  return false;
}

// What the blanked parts of a fraction show: a "?" keeps the width of what it stands for in
// blanks, "#" and "0" alone leave nothing.
void EmitBlanked(TRender& R, const TItem& AItem, bool AKeepWidth) {
  if (AKeepWidth) R.Out.append(AItem.Kind == ikDigit ? 1 : AItem.Text.size(), u' ');
}

}  // namespace

// False when the number does not fit the fraction's integers (the caller shows the general text).
// A whole number shows without its fraction ("0/1" only under a "0" numerator), and the text
// between the whole part and the numerator shows only beside a whole part that shows; in their
// place come blanks of their width when a "?" asks for the width to be kept.
bool RenderFraction(TRender& R, const TSection& S, double A, bool& AIsZero) {
  TFractionParts p;
  if (!SplitFraction(S, A, p)) return false;
  const bool fractionQuestion = HasPlaceholderIn(S, zNumerator, u'?') || HasPlaceholderIn(S, zDenominator, u'?');
  const bool gapQuestion = fractionQuestion || HasPlaceholderIn(S, zInt, u'?');
  const bool blank = S.HasIntPart && p.Num == 0 && !HasPlaceholderIn(S, zNumerator, u'0');
  AIsZero = p.Whole == 0 && p.Num == 0;
  std::string whole, num, den;
  if (p.Whole > 0 || (S.HasIntPart && AIsZero)) AppendUnsigned(whole, static_cast<uint64_t>(p.Whole), 1);
  const bool wholeShown = !whole.empty() || HasPlaceholderIn(S, zInt, u'0');
  AppendUnsigned(num, static_cast<uint64_t>(p.Num), 1);
  AppendUnsigned(den, static_cast<uint64_t>(p.Den), 1);
  const TGroupedDigits wholeDigits{whole, S.ZoneCount[zInt], S.Grouping ? R.Settings.ThousandSeparator : u'\0'};
  const TGroupedDigits numDigits{num, S.ZoneCount[zNumerator], 0};
  const TGroupedDigits denDigits{den, S.ZoneCount[zDenominator], 0};
  // A denominator is written from the bar on ("1/3 " under ??) unless it has a 0 placeholder:
  // then zeros pad it on the left like any number ("1/04" under 00), never after its digits.
  bool denZeroPadded = false;
  for (const TItem& item : S.Items) denZeroPadded = denZeroPadded || (item.Zone == zDenominator && item.Char == u'0');
  int index[5] = {};
  for (std::size_t i = 0; i < S.Items.size(); ++i) {
    const TItem& item = S.Items[i];
    if (S.HasIntPart && i >= S.GapFirst && i < S.FracFirst && (blank || !wholeShown)) {
      EmitBlanked(R, item, gapQuestion);
      continue;
    }
    if (blank && i >= S.FracFirst && i < S.FracLast) {
      EmitBlanked(R, item, fractionQuestion);
      continue;
    }
    if (item.Kind == ikDigit && item.Zone == zInt) EmitRightAligned(R, wholeDigits, index[zInt]++, item.Char);
    else if (item.Kind == ikDigit && item.Zone == zNumerator)
      EmitRightAligned(R, numDigits, index[zNumerator]++, item.Char);
    else if (item.Kind == ikDigit && denZeroPadded) EmitRightAligned(R, denDigits, index[zDenominator]++, item.Char);
    else if (item.Kind == ikDigit) EmitLeftAligned(R, den, S.ZoneCount[zDenominator], index[zDenominator]++, item.Char);
    else if (item.Kind == ikFill) EmitFill(R);
    else if (item.Kind == ikDecimalPoint) R.Out.push_back(R.Settings.DecimalSeparator);
    else R.Out.append(item.Text);
  }
  return true;
}
namespace {

// ---- Dates and times.

struct TDateParts {
  int64_t Days = 0;                                  // the serial's whole days after rounding the time
  int Year = 1900, Month = 1, Day = 0, WeekDay = 0;  // WeekDay 0 is Sunday
  int Hour = 0, Minute = 0, Second = 0;
  int64_t Sub = 0;  // fractions of a second, in units of 10^-SubSecondDigits
  bool HasTime = false;
};

// The calendar date and weekday of a whole serial of the render's date system.
void FillDateParts(int64_t ADays, TDateSystem ASystem, TDateParts& P) {
  const TCivilDate d = DateFromSerial(ADays, ASystem);
  P.Year = static_cast<int>(d.Year), P.Month = static_cast<int>(d.Month), P.Day = static_cast<int>(d.Day);
  P.WeekDay = WeekdayOfSerial(ADays, ASystem);
}

bool SplitSerial(double AValue, int ASubDigits, TDateSystem ASystem, TDateParts& P) {
  const double pastRange = static_cast<double>(LastSerial(ASystem) + 1);
  if (!(AValue >= 0) || !(AValue < pastRange)) return false;
  int64_t unit = 1;
  for (int k = 0; k < ASubDigits; ++k) unit *= 10;
  const int64_t perDay = 86400 * unit;
  P.Days = static_cast<int64_t>(std::floor(AValue));
  int64_t t = std::llround((AValue - static_cast<double>(P.Days)) * static_cast<double>(perDay));
  if (t >= perDay) {
    ++P.Days;
    t -= perDay;
  }
  if (P.Days > LastSerial(ASystem)) return false;
  FillDateParts(P.Days, ASystem, P);
  P.HasTime = t != 0;
  P.Sub = t % unit;
  const int64_t seconds = t / unit;
  P.Hour = static_cast<int>(seconds / 3600);
  P.Minute = static_cast<int>(seconds / 60 % 60);
  P.Second = static_cast<int>(seconds % 60);
  return true;
}

// A regional pattern (short date, long time...) rendered with the same value, one level deep.
void RenderPattern(TRender& R, std::u16string_view APattern, double AValue) {
  if (R.Depth > 0) return;
  const TCompiledFormat* f = NestedFormat(APattern);
  if (f == nullptr || f->Sections.empty() || f->Sections[0].Kind != skDateTime) return;
  ++R.Depth;
  RenderDate(R, f->Sections[0], AValue);
  --R.Depth;
}

void EmitSubSecond(TRender& R, const TSection& S, const TDateParts& P, int ADigits) {
  std::u16string digits;
  if (S.SubSecondDigits > 0) AppendInt(digits, P.Sub, S.SubSecondDigits);
  digits.resize(static_cast<std::size_t>(ADigits), u'0');
  R.Out.append(digits);
}

int Hour12(int AHour) { return AHour % 12 == 0 ? 12 : AHour % 12; }

void EmitDateItem(TRender& R, const TSection& S, const TItem& I, const TDateParts& P, double AValue) {
  const TFormatSettings& fs = R.Settings;
  const int hour = S.TwelveHour ? Hour12(P.Hour) : P.Hour;
  switch (I.Kind) {
    case ikYear2: AppendInt(R.Out, P.Year % 100, 2); break;
    case ikYear4: AppendInt(R.Out, P.Year, 4); break;
    case ikBuddhistYear2: AppendInt(R.Out, (P.Year + 543) % 100, 2); break;
    case ikBuddhistYear4: AppendInt(R.Out, P.Year + 543, 4); break;
    case ikMonth: AppendInt(R.Out, P.Month, 1); break;
    case ikMonth2: AppendInt(R.Out, P.Month, 2); break;
    case ikMonthShort: R.Out.append(fs.ShortMonthNames[P.Month - 1]); break;
    case ikMonthLong: R.Out.append(fs.LongMonthNames[P.Month - 1]); break;
    case ikMonthLetter: R.Out.append(fs.LongMonthNames[P.Month - 1].substr(0, 1)); break;
    case ikDay: AppendInt(R.Out, P.Day, 1); break;
    case ikDay2: AppendInt(R.Out, P.Day, 2); break;
    case ikDayShort: R.Out.append(fs.ShortDayNames[P.WeekDay]); break;
    case ikDayLong: R.Out.append(fs.LongDayNames[P.WeekDay]); break;
    case ikHour: AppendInt(R.Out, hour, 1); break;
    case ikHour2: AppendInt(R.Out, hour, 2); break;
    case ikMinute: AppendInt(R.Out, P.Minute, 1); break;
    case ikMinute2: AppendInt(R.Out, P.Minute, 2); break;
    case ikSecond: AppendInt(R.Out, P.Second, 1); break;
    case ikSecond2: AppendInt(R.Out, P.Second, 2); break;
    case ikSubSecond:
      R.Out.push_back(fs.DecimalSeparator);
      EmitSubSecond(R, S, P, I.Count);
      break;
    case ikMillis: AppendInt(R.Out, P.Sub, 1); break;
    case ikMillis3: AppendInt(R.Out, P.Sub, 3); break;
    case ikAmPm: R.Out.append(P.Hour < 12 ? I.Text : I.Text2); break;
    case ikAmPmRegional: R.Out.append(P.Hour < 12 ? fs.TimeAMString : fs.TimePMString); break;
    case ikElapsedHours: AppendInt(R.Out, P.Days * 24 + P.Hour, I.Count); break;
    case ikElapsedMinutes: AppendInt(R.Out, (P.Days * 24 + P.Hour) * 60 + P.Minute, I.Count); break;
    case ikElapsedSeconds: AppendInt(R.Out, ((P.Days * 24 + P.Hour) * 60 + P.Minute) * 60 + P.Second, I.Count); break;
    case ikShortDate: RenderPattern(R, fs.ShortDateFormat, AValue); break;
    case ikLongDate: RenderPattern(R, fs.LongDateFormat, AValue); break;
    case ikShortTime: RenderPattern(R, fs.ShortTimeFormat, AValue); break;
    case ikLongTime: RenderPattern(R, fs.LongTimeFormat, AValue); break;
    case ikDateTimeC:
      RenderPattern(R, fs.ShortDateFormat, AValue);
      if (P.HasTime && R.Depth == 0) {
        R.Out.push_back(u' ');
        RenderPattern(R, fs.LongTimeFormat, AValue);
      }
      break;
    case ikDateSep: R.Out.push_back(fs.DateSeparator); break;
    case ikTimeSep: R.Out.push_back(fs.TimeSeparator); break;
    case ikFill: EmitFill(R); break;
    default: R.Out.append(I.Text); break;
  }
}

// The Hijri date of a serial, by the tabular calendar mainstream programs use: 30-year
// cycles of 10631 days whose years 2, 5, 8, 11, 13, 16, 19, 21, 24, 27 and 30 have 355
// days; months alternate 30 and 29 days, the twelfth has 30 in a long year.
void HijriFromSerial(int64_t ADays, TDateSystem ASystem, TDateParts& P) {
  constexpr int64_t kUnixEpochFixed = 719163, kHijriEpochFixed = 227014;
  static constexpr bool kLongYear[31] = {false, false, true, false, false, true, false, false, true, false, false,
                                         true,  false, true, false, false, true, false, false, true, false, true,
                                         false, false, true, false, false, true, false, false, true};
  const int64_t serial1900 = ASystem == ds1904 ? ADays + kDate1904Offset : ADays;
  int64_t d = serial1900 - kUnixEpochSerial + (serial1900 < 60 ? 1 : 0) + kUnixEpochFixed - kHijriEpochFixed;
  const int64_t cycles = d / 10631;
  d -= cycles * 10631;
  int year = 1;
  while (year < 30 && d >= (kLongYear[year] ? 355 : 354)) d -= kLongYear[year++] ? 355 : 354;
  int month = 1;
  while (month < 12 && d >= (month % 2 == 1 ? 30 : 29)) d -= month++ % 2 == 1 ? 30 : 29;
  P.Year = static_cast<int>(cycles * 30) + year;
  P.Month = month;
  P.Day = static_cast<int>(d) + 1;
}

}  // namespace

void RenderDate(TRender& R, const TSection& S, double AValue) {
  TDateParts parts;
  // The elapsed units and the milliseconds of the regional patterns need the same rounding.
  if (!SplitSerial(AValue, S.SubSecondDigits, R.DateSystem, parts)) {
    R.DateOutOfRange = true;
    R.Out.append(kHashRow);
    return;
  }
  if (S.Hijri) HijriFromSerial(parts.Days, R.DateSystem, parts);
  for (const TItem& item : S.Items) EmitDateItem(R, S, item, parts, AValue);
}
namespace {

// ---- General and text sections.

// The characters a General number may take besides its sign: what a column of the default
// width shows.
constexpr int kGeneralWidth = 11;

void AppendDecimalDigits(std::u16string& AOut, const TDecimal& D, int AFrom, int ATo) {
  for (int k = AFrom; k < ATo; ++k) AOut.push_back(static_cast<char16_t>(DigitAt(D, k)));
}

}  // namespace

// The General format as mainstream programs show it in a column of the default width: at
// most eleven characters besides the sign. The fixed-point text keeps as many digits as fit;
// a number whose integer part needs more than eleven digits, or whose fixed-point text
// would keep fewer significant digits than the scientific one, is written in scientific
// notation with a signed exponent of at least two digits (1.23457E+11, 1E-16).
std::u16string GeneralDisplayText(double AValue, const TFormatSettings& AFs) {
  if (!std::isfinite(AValue)) return GeneralNumberText(AValue, AFs.DecimalSeparator);
  if (AValue == 0) return u"0";
  std::u16string out;
  if (AValue < 0) out.push_back(u'-');
  const TDecimal d = ToDecimal15(std::fabs(AValue));
  TDecimal fixed = d;
  bool useFixed = false;
  if (d.Exp <= kGeneralWidth) {
    const int intDigits = std::max(d.Exp, 1);
    RoundDecimal(fixed, d.Exp + std::max(kGeneralWidth - 1 - intDigits, 0));
    useFixed = fixed.Count > 0 && fixed.Exp <= kGeneralWidth;
  }
  // The mantissa takes what the point, "E+" and the exponent leave (a carry into a longer
  // exponent leaves the mantissa "1", which fits).
  TDecimal sci = d;
  const int exponent = d.Exp - 1;
  RoundDecimal(sci, kGeneralWidth - 3 - (exponent >= 100 || exponent <= -100 ? 3 : 2));
  if (useFixed && d.Exp < 1 && fixed.Count < sci.Count) useFixed = false;
  if (useFixed) {
    if (fixed.Exp >= 1) {
      AppendDecimalDigits(out, fixed, 0, fixed.Exp);
      if (fixed.Count > fixed.Exp) {
        out.push_back(AFs.DecimalSeparator);
        AppendDecimalDigits(out, fixed, fixed.Exp, fixed.Count);
      }
    } else {
      out.push_back(u'0');
      out.push_back(AFs.DecimalSeparator);
      out.append(static_cast<std::size_t>(-fixed.Exp), u'0');
      AppendDecimalDigits(out, fixed, 0, fixed.Count);
    }
    return out;
  }
  out.push_back(static_cast<char16_t>(DigitAt(sci, 0)));
  if (sci.Count > 1) {
    out.push_back(AFs.DecimalSeparator);
    AppendDecimalDigits(out, sci, 1, sci.Count);
  }
  const int e = sci.Exp - 1;
  out += e < 0 ? u"E-" : u"E+";
  AppendInt(out, e < 0 ? -e : e, 2);
  return out;
}

void RenderGeneralSection(TRender& R, const TSection& S, double A, std::u16string_view AText, bool AIsText) {
  for (const TItem& item : S.Items) {
    if (item.Kind == ikFill) EmitFill(R);
    else if (item.Kind == ikText || item.Kind == ikGeneral) {
      if (AIsText) R.Out.append(AText);
      else R.Out.append(GeneralDisplayText(A, R.Settings));
    } else {
      R.Out.append(item.Text);
    }
  }
}

}  // namespace Quadrivon::NumberFormatDetail
