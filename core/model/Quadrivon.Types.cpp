/*
 * Converts cell addresses, ranges, values, error codes and file names to and from text. Ranges are
 * built on addresses, and addresses on the column letter conversions, so the sheet limits are
 * enforced where an address is parsed. Parsers report bad input by a zero or empty result and do
 * not throw errors of their own. Number texts share one routine that rounds to 15 significant
 * digits and then picks fixed or scientific notation; the two public functions differ in where
 * they set that boundary.
 */
#include "Quadrivon.Types.hpp"

#include <charconv>
#include <cmath>

#include "Quadrivon.FormatSettings.hpp"

namespace Quadrivon {

std::u16string ColToLetters(int32_t ACol) {
  // Seven letters are enough for the largest int32_t, so the buffer cannot run out. Zero and
  // negative columns give an empty text.
  char16_t buf[8];
  int pos = 8;
  int64_t n = ACol;
  while (n > 0 && pos > 0) {
    // Letters run from 1 to 26 with no zero digit, so one is taken off before each division. For
    // 28, 27 % 26 = 1 gives B, then the remaining 1 gives A: "AB".
    --n;
    buf[--pos] = static_cast<char16_t>(u'A' + (n % 26));
    n /= 26;
  }
  return std::u16string(buf + pos, buf + 8);
}

int32_t LettersToCol(std::u16string_view ALetters) noexcept {
  if (ALetters.empty() || ALetters.size() > 3) return 0;
  int32_t value = 0;
  for (char16_t c : ALetters) {
    c = AsciiUpper(c);
    if (c < u'A' || c > u'Z') return 0;
    // "XFD" gives 24, then 24 * 26 + 6 = 630, then 630 * 26 + 4 = 16384, the last column allowed.
    value = value * 26 + (c - u'A' + 1);
    if (value > MaxColumns) return 0;
  }
  return value;
}

std::u16string ErrorCodeToString(TCellErrorCode ACode) {
  switch (ACode) {
    case ceDiv0: return u"#DIV/0!";
    case ceNA: return u"#N/A";
    case ceName: return u"#NAME?";
    case ceNull: return u"#NULL!";
    case ceNum: return u"#NUM!";
    case ceRef: return u"#REF!";
    case ceValue: return u"#VALUE!";
    case ceCirc: return u"#CIRC!";
    case ceSpill: return u"#SPILL!";
    case ceCalc: return u"#CALC!";
    case ceGettingData: return u"#GETTING_DATA";
    case ceConnect: return u"#CONNECT!";
    case ceBlocked: return u"#BLOCKED!";
    case ceUnknown: return u"#UNKNOWN!";
    case ceField: return u"#FIELD!";
    // ceNone ends up here too, as does a value outside the enumeration.
    default: return u"#ERROR!";
  }
}

TQuadrivonFileFormat FileFormatFromExtension(std::u16string_view AFileName) {
  std::size_t slash = AFileName.find_last_of(u"/\\");
  // The folder part is cut off first, so a dot in a folder name is not taken for the start of an
  // extension.
  std::u16string_view last = slash == std::u16string_view::npos ? AFileName : AFileName.substr(slash + 1);
  std::size_t dot = last.rfind(u'.');
  if (dot == std::u16string_view::npos) return ffAuto;
  // The extension keeps its dot and is lower-cased, so "Book.XLSM" compares as ".xlsm".
  std::u16string ext = AsciiLowerCase(last.substr(dot));
  if (ext == u".qdv") return ffQdv;
  if (ext == u".xlsx" || ext == u".xlsm") return ffXlsx;
  if (ext == u".ods") return ffOds;
  if (ext == u".csv") return ffCsv;
  return ffAuto;
}

// ---- TCellAddress ----

std::u16string TCellAddress::ToA1() const {
  std::u16string s = ColToLetters(Col);
  s += IntToText(Row);
  return s;
}

TCellAddress TCellAddress::FromA1(std::u16string_view ARef) noexcept {
  char16_t letters[4];
  int nLetters = 0;
  int64_t row = 0;
  bool haveDigit = false;
  bool rowOverflow = false;
  // Letters must come before digits. Characters that are neither are skipped, so "$B$7" reads as
  // column 2, row 7.
  for (char16_t c : ARef) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
      if (haveDigit) return {};
      if (nLetters >= 3) return {};  // more than three letters can never be valid
      letters[nLetters++] = c;
    } else if (c >= u'0' && c <= u'9') {
      haveDigit = true;
      // Once the row passes INT32_MAX no more digits are added, so a long run of digits cannot
      // overflow the 64-bit value.
      if (!rowOverflow) {
        row = row * 10 + (c - u'0');
        if (row > INT32_MAX) rowOverflow = true;
      }
    }
  }
  if (nLetters == 0 || !haveDigit) return {};
  // Zero makes the range test below reject the overflowed row.
  if (rowOverflow) row = 0;
  int32_t col = LettersToCol(std::u16string_view(letters, static_cast<std::size_t>(nLetters)));
  if (col < 1 || col > MaxColumns || row < 1 || row > MaxRows) return {};
  return {col, static_cast<int32_t>(row)};
}

// ---- TCellRange ----

TCellRange TCellRange::FromA1(std::u16string_view ARef) noexcept {
  std::u16string_view text = TrimBlanks(ARef);
  std::size_t colon = text.find(u':');
  TCellAddress a, b;
  if (colon == std::u16string_view::npos) {
    a = b = TCellAddress::FromA1(text);
  } else {
    a = TCellAddress::FromA1(text.substr(0, colon));
    b = TCellAddress::FromA1(text.substr(colon + 1));
  }
  // Corners may be given in any order: "C5:A1" becomes the range A1 to C5.
  return TCellRange{a.Col, a.Row, b.Col, b.Row}.Normalize();
}

bool TCellRange::Intersects(const TCellRange& AOther) const noexcept {
  TCellRange a = Normalize(), b = AOther.Normalize();
  // Both ends belong to the range, so A1:B2 and B2:C3 intersect in their shared corner.
  if (a.StartCol > b.EndCol || a.EndCol < b.StartCol || a.StartRow > b.EndRow) return false;
  return a.EndRow >= b.StartRow;
}

int32_t TCellRange::Width() const noexcept {
  TCellRange r = Normalize();
  return r.EndCol - r.StartCol + 1;
}

int32_t TCellRange::Height() const noexcept {
  TCellRange r = Normalize();
  return r.EndRow - r.StartRow + 1;
}

std::u16string TCellRange::ToA1() const {
  TCellRange r = Normalize();
  TCellAddress s{r.StartCol, r.StartRow}, e{r.EndCol, r.EndRow};
  // A range of one cell is written as "B2", which FromA1 reads back as the same range.
  if (s == e) return s.ToA1();
  return s.ToA1() + u":" + e.ToA1();
}

// ---- TCellValue ----

TCellValue TCellValue::FromText(std::u16string_view S) {
  TCellValue v;
  v.Kind = cvkText;
  v.Text = TSharedText(S);
  return v;
}

TCellValue TCellValue::FromNumber(double N) noexcept {
  TCellValue v;
  v.Kind = cvkNumber;
  v.Number = N;
  return v;
}

TCellValue TCellValue::FromBoolean(bool B) noexcept {
  TCellValue v;
  v.Kind = cvkBoolean;
  v.BooleanValue = B;
  return v;
}

TCellValue TCellValue::FromError(TCellErrorCode ACode) noexcept {
  TCellValue v;
  v.Kind = cvkError;
  v.ErrorCode = ACode;
  return v;
}

TCellValue TCellValue::FromFormula(std::u16string_view F) {
  TCellValue v;
  v.Kind = cvkFormula;
  // An empty formula stays empty and gets no "=", though its kind is still cvkFormula.
  if (F.empty() || F[0] == u'=') {
    v.Formula = TSharedText(F);
  } else {
    std::u16string s(u"=");
    s += F;
    v.Formula = TSharedText(s);
  }
  return v;
}

std::u16string TCellValue::ToDisplayString() const {
  switch (Kind) {
    case cvkText: return Text.Str();
    // As a number turns into text in a formula: "0.00001", "1E+21".
    case cvkNumber: return FormulaNumberText(Number, FormatSettings().DecimalSeparator);
    case cvkBoolean: return BooleanValue ? u"TRUE" : u"FALSE";
    case cvkError: return ErrorCodeToString(ErrorCode);
    case cvkFormula: return Formula.Str();
    default: return {};
  }
}

namespace {

// The text of a number rounded to 15 significant digits, and to AMaxDecimals places in fixed
// notation: fixed for decimal exponents AFixedFrom to 14, otherwise scientific.
std::u16string RoundedNumberText(double AValue, char16_t ADecimalSeparator, int AMinExponentDigits, bool AExponentPlus,
                                 int AFixedFrom, int AMaxDecimals) {
  // NaN and the infinities must leave before the digit parsing below, which expects a mantissa and
  // an exponent. The zero test also catches negative zero, so "-0" is not written.
  if (std::isnan(AValue)) return u"NAN";
  if (std::isinf(AValue)) return AValue < 0 ? u"-INF" : u"INF";
  if (AValue == 0) return u"0";
  std::u16string out;
  if (AValue < 0) {
    out.push_back(u'-');
    AValue = -AValue;
  }
  // Correctly rounded to APrecision significant digits: "d.dddddddddddddde[+-]XX".
  char buf[40];
  std::string digits;
  int exponent = 0;
  auto round = [&](int APrecision) {
    // to_chars counts the digits after the point, hence one less than the significant digits
    // wanted.
    auto res = std::to_chars(buf, buf + sizeof(buf), AValue, std::chars_format::scientific, APrecision - 1);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t ePos = sci.find('e');
    digits.clear();
    digits.push_back(sci[0]);
    // With a single digit there is no point in the text ("5e-07"), so there is nothing to copy
    // from position 2.
    if (APrecision > 1) digits.append(sci.substr(2, ePos - 2));
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  };
  round(15);
  // Fixed notation keeps AMaxDecimals places: fewer significant digits the smaller the number.
  // (Rounding up to the next power of ten only shortens the places.)
  if (exponent >= AFixedFrom && exponent < 0 && AMaxDecimals + 1 + exponent < 15) round(AMaxDecimals + 1 + exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int nd = static_cast<int>(digits.size());
  if (exponent >= AFixedFrom && exponent <= 14) {
    if (exponent < 0) {
      out += u"0";
      out.push_back(ADecimalSeparator);
      // For 0.00025 the digits are "25" and the exponent is -4, so three zeros follow the
      // separator before the digits.
      out.append(static_cast<std::size_t>(-exponent - 1), u'0');
      for (char c : digits) out.push_back(static_cast<char16_t>(c));
    } else {
      // Places beyond the stored digits are filled with zeros: 1500 has digits "15" and exponent
      // 3, so two zeros are added.
      for (int i = 0; i <= exponent; ++i) out.push_back(i < nd ? static_cast<char16_t>(digits[i]) : u'0');
      if (nd > exponent + 1) {
        out.push_back(ADecimalSeparator);
        for (int i = exponent + 1; i < nd; ++i) out.push_back(static_cast<char16_t>(digits[i]));
      }
    }
    return out;
  }
  out.push_back(static_cast<char16_t>(digits[0]));
  if (nd > 1) {
    out.push_back(ADecimalSeparator);
    for (int i = 1; i < nd; ++i) out.push_back(static_cast<char16_t>(digits[i]));
  }
  out.push_back(u'E');
  if (exponent < 0) out.push_back(u'-');
  else if (AExponentPlus) out.push_back(u'+');
  // The sign is already written, so only the size of the exponent is padded: with a minimum of two
  // digits, 7 becomes "07".
  std::u16string e = IntToText(exponent < 0 ? -exponent : exponent);
  if (static_cast<int>(e.size()) < AMinExponentDigits)
    out.append(static_cast<std::size_t>(AMinExponentDigits) - e.size(), u'0');
  out += e;
  return out;
}

}  // namespace

// Fixed notation as far as it takes at most 18 decimal places for all 15 significant digits, as
// mainstream programs write numbers in formulas' texts: their COMPLEX results show 1E-18 as
// "0.000000000000000001", 1E-20 as "1E-20", and IMSQRT("-4") as "1.22464679914735E-16+2i".
std::u16string FormulaNumberText(double AValue, char16_t ADecimalSeparator) {
  constexpr int MaxPlainDecimals = 18;
  // The first attempt allows fixed notation down to exponent -18, and the decimals it produced are
  // then counted. 1E-16 needs 16 places and stays fixed, while 1.22464679914735E-16 would need 30
  // and is written again in scientific notation.
  std::u16string fixed = RoundedNumberText(AValue, ADecimalSeparator, 2, true, -MaxPlainDecimals, 99);
  const std::size_t point = fixed.find(ADecimalSeparator);
  // "NAN", "INF" and whole numbers contain no separator and return here.
  if (fixed.find(u'E') != std::u16string::npos || point == std::u16string::npos ||
      fixed.size() - point - 1 <= static_cast<std::size_t>(MaxPlainDecimals))
    return fixed;
  // Only numbers below 1 have so many decimals: scientific notation for them.
  return RoundedNumberText(AValue, ADecimalSeparator, 2, true, 1, 99);
}

std::u16string GeneralNumberText(double AValue, char16_t ADecimalSeparator, int AMinExponentDigits,
                                 bool AExponentPlus) {
  // The lower bound of -4 keeps 0.0001 fixed and sends 0.00001 to scientific notation.
  return RoundedNumberText(AValue, ADecimalSeparator, AMinExponentDigits, AExponentPlus, -4, 99);
}

}  // namespace Quadrivon
