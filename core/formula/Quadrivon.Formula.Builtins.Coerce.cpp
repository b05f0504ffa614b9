// Value coercions and the criteria matcher of the core functions.

#include <cmath>
#include <string>

#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.TextLocale.hpp"

namespace Quadrivon {

namespace {


// Surrogate units lie above 0x80 too, so a text with any character outside ASCII takes the locale
// path in FoldCase.
bool IsAscii(std::u16string_view AText) noexcept {
  for (char16_t c : AText)
    if (c >= 0x80) return false;
  return true;
}

// Case folding for comparisons: all letters, not only A to Z.
std::u16string FoldCase(std::u16string_view AText) {
  return IsAscii(AText) ? AsciiLowerCase(AText) : LocaleLowerCase(AText);
}

// Reads the digits of an integer part with optional thousands separators (groups of three after
// the first) into AOut; advances APos.
bool ReadIntegerPart(std::u16string_view AText, std::size_t& APos, char16_t AThousands, std::string& AOut) {
  // group counts the digits since the last separator. In "12,345" it is 2 at the comma, which the
  // first group allows, and 3 at the end. "1234,567" fails at the comma and "1,23" fails at the
  // final check.
  std::size_t group = 0;
  bool sawSeparator = false;
  const std::size_t start = APos;
  for (; APos < AText.size(); ++APos) {
    const char16_t c = AText[APos];
    if (IsAsciiDigit(c)) {
      AOut.push_back(static_cast<char>(c));
      ++group;
    } else if (c == AThousands && APos > start && APos + 1 < AText.size() && IsAsciiDigit(AText[APos + 1])) {
      if (sawSeparator ? group != 3 : group > 3) return false;
      sawSeparator = true;
      group = 0;
    } else {
      // A separator without a digit after it also ends the loop here. It stays unread, and the
      // caller then refuses the text because characters are left over.
      break;
    }
  }
  return !sawSeparator || group == 3;
}

// Sign, currency, thousands, decimals, exponent and percent, as users type numbers.
bool TryTypedNumber(std::u16string_view AText, double& AResult) {
  // The steps below run in a fixed order over one position, pos, and build in clean a plain number
  // with "." as decimal point, whatever separators the user's settings have.
  const TFormatSettings& fs = FormatSettings();
  std::u16string_view s = AText;
  auto isCurrency = [](char16_t C) { return C == u'$' || C == u'\u20AC' || C == u'\u00A3' || C == u'\u00A5'; };
  // A trailing sign is dropped only when no currency sign leads, so "$5$" keeps its last character
  // and fails at the check for leftovers.
  if (s.size() >= 2 && isCurrency(s.back()) && !isCurrency(s.front()))
    s = TrimBlanks(s.substr(0, s.size() - 1));  // "100€"
  bool negative = false;
  if (s.size() >= 2 && s.front() == u'(' && s.back() == u')') {  // accounting negative
    negative = true;
    s = TrimBlanks(s.substr(1, s.size() - 2));
  }
  std::size_t pos = 0;
  // The dollar and the other common currency signs before the digits, as programs set to those
  // currencies read them.
  auto skipCurrency = [&] {
    if (pos < s.size() && isCurrency(s[pos])) ++pos;
  };
  skipCurrency();
  if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) {
    // Parentheses already mean minus, so "(-5)" is refused instead of turning positive, while
    // "(+5)" reads as -5.
    if (negative && s[pos] == u'-') return false;
    negative = negative || s[pos] == u'-';
    ++pos;
  }
  // Called again after the sign so that both "$-5" and "-$5" are read.
  skipCurrency();
  std::string clean;
  // When both separators are the same character, it must count as the decimal one. Passing u'\0'
  // turns grouping off, so the integer part stops there and leaves it to the next step.
  if (!ReadIntegerPart(s, pos, fs.ThousandSeparator == fs.DecimalSeparator ? u'\0' : fs.ThousandSeparator, clean))
    return false;
  if (pos < s.size() && s[pos] == fs.DecimalSeparator) {
    clean.push_back('.');
    for (++pos; pos < s.size() && IsAsciiDigit(s[pos]); ++pos) clean.push_back(static_cast<char>(s[pos]));
  }
  // No digits were found: a sign or currency alone leaves clean empty, and a lone decimal
  // separator leaves ".".
  if (clean.empty() || clean == ".") return false;
  if (pos < s.size() && (s[pos] == u'e' || s[pos] == u'E')) {
    std::size_t p = pos + 1;
    std::string exponent = "e";
    if (p < s.size() && (s[p] == u'+' || s[p] == u'-')) exponent.push_back(static_cast<char>(s[p++]));
    const std::size_t digits = p;
    for (; p < s.size() && IsAsciiDigit(s[p]); ++p) exponent.push_back(static_cast<char>(s[p]));
    // An "e" needs at least one digit after its optional sign, so "1e" and "1e+" are not numbers.
    if (p == digits) return false;
    clean += exponent;
    pos = p;
  }
  bool percent = false;
  if (pos < s.size() && s[pos] == u'%') {
    percent = true;
    ++pos;
  }
  // The whole text must be used up. This is what rejects "12 apples", and what lets dates and
  // mixed fractions fall through to the later readers.
  if (pos != s.size()) return false;
  double value = 0.0;
  if (!TryParseDouble(clean, value)) return false;
  if (percent) value /= 100.0;
  AResult = negative ? -value : value;
  // A value too large for a double must not pass as infinity. AResult may already be written when
  // this returns false, so callers may use it only on true.
  return std::isfinite(AResult);
}

// A whole number, blanks and a proper fraction ("1 1/2", "-2 3/4", "0 3/16"), as users type
// mixed numbers.
bool TryMixedFraction(std::u16string_view AText, double& AResult) {
  std::u16string_view s = AText;
  // The sign is kept apart from the whole part because an integer 0 can't carry it: "-0 3/16" has
  // to give -0.1875.
  bool negative = false;
  if (!s.empty() && (s[0] == u'-' || s[0] == u'+')) {
    negative = s[0] == u'-';
    s.remove_prefix(1);
  }
  const std::size_t blank = s.find(u' ');
  if (blank == std::u16string_view::npos) return false;
  const std::u16string_view fraction = TrimBlanks(s.substr(blank));
  const std::size_t bar = fraction.find(u'/');
  if (bar == std::u16string_view::npos) return false;
  // Each part must be digits only, so no inner sign gets through. The length limits keep the
  // values far from int64_t overflow, and a whole of 15 digits is still exact as a double.
  auto digits = [](std::u16string_view ADigits, std::size_t AMax, int64_t& AValue) {
    if (ADigits.empty() || ADigits.size() > AMax) return false;
    for (char16_t c : ADigits)
      if (!IsAsciiDigit(c)) return false;
    return TryParseInt64(ADigits, AValue);
  };
  int64_t whole = 0, num = 0, den = 0;
  // Only a proper fraction counts. "1 3/2" and "1 1/0" are refused, while "-2 3/4" gives 2 + 0.75
  // and is then negated to -2.75.
  if (!digits(s.substr(0, blank), 15, whole) || !digits(fraction.substr(0, bar), 9, num) ||
      !digits(fraction.substr(bar + 1), 9, den) || den == 0 || num >= den)
    return false;
  AResult = static_cast<double>(whole) + static_cast<double>(num) / static_cast<double>(den);
  if (negative) AResult = -AResult;
  return true;
}

// Reads one to four plain digits, so the result is never negative. AMax is inclusive.
bool ReadSmallInt(std::u16string_view AText, int64_t AMax, int64_t& AValue) {
  if (AText.empty() || AText.size() > 4) return false;
  for (char16_t c : AText)
    if (!IsAsciiDigit(c)) return false;
  return TryParseInt64(AText, AValue) && AValue <= AMax;
}

// "h:mm", "h:mm:ss" with optional fraction of seconds, and an optional "AM"/"PM".
bool TryTimeOfDay(std::u16string_view AText, double& AResult) {
  std::u16string_view s = AText;
  int meridiem = 0;  // 1 AM, 2 PM
  // The suffix is cut off before the colons are looked for, and blanks before it go too, so
  // "1:30PM" and "1:30 PM" read alike.
  if (s.size() > 2) {
    const std::u16string_view tail = s.substr(s.size() - 2);
    if (SameTextAscii(tail, u"AM") || SameTextAscii(tail, u"PM")) {
      meridiem = SameTextAscii(tail, u"AM") ? 1 : 2;
      s = TrimBlanks(s.substr(0, s.size() - 2));
    }
  }
  const std::size_t c1 = s.find(u':');
  if (c1 == std::u16string_view::npos) return false;
  const std::size_t c2 = s.find(u':', c1 + 1);
  int64_t h = 0, m = 0;
  // Hours are not limited to a day: "36:00" gives 1.5, that is, one day and a half. Only an AM or
  // PM suffix narrows them, further down.
  if (!ReadSmallInt(s.substr(0, c1), 9999, h)) return false;
  const std::u16string_view minutes =
      s.substr(c1 + 1, c2 == std::u16string_view::npos ? std::u16string_view::npos : c2 - c1 - 1);
  // Minutes need exactly two digits, so "1:5" is not a time.
  if (minutes.size() != 2 || !ReadSmallInt(minutes, 59, m)) return false;
  double sec = 0.0;
  if (c2 != std::u16string_view::npos) {
    const std::u16string_view seconds = s.substr(c2 + 1);
    // Two leading digits are required before the general number parser sees the text, which then
    // takes a fraction such as "05.25". A colon with nothing after it fails on the size check.
    if (seconds.size() < 2 || !IsAsciiDigit(seconds[0]) || !IsAsciiDigit(seconds[1]) || !TryParseDouble(seconds, sec) ||
        sec >= 60.0 || sec < 0.0)
      return false;
  }
  if (meridiem != 0) {
    if (h < 1 || h > 12) return false;
    // The remainder turns 12 into 0 first: 12 AM becomes 0, 12 PM becomes 12 and 1 PM becomes 13.
    h = h % 12 + (meridiem == 2 ? 12 : 0);
  }
  // The result is a fraction of a day, so "18:00" gives 64800 / 86400 = 0.75, ready to be added to
  // a date serial.
  AResult = (static_cast<double>(h) * 3600.0 + static_cast<double>(m) * 60.0 + sec) / 86400.0;
  return true;
}

// yyyy-mm-dd, which users type whatever their date order is.
bool TryIsoDate(std::u16string_view AText, TDateSystem ADates, double& AResult) {
  // The length is tested first because AText[4] is read right after it.
  if (AText.size() < 8 || AText[4] != u'-' || !IsAsciiDigit(AText[0])) return false;
  // Works on a local copy of the invariant settings, so the user's own date format is neither used
  // nor changed.
  TFormatSettings iso = TFormatSettings::Invariant();
  iso.ShortDateFormat = u"yyyy-mm-dd";
  iso.DateSeparator = u'-';
  return TryReadShortDate(AText, AResult, iso, ADates);
}

// A date as a serial of ADates.
bool TryDate(std::u16string_view AText, TDateSystem ADates, double& AResult) {
  // The ISO form goes first, so the order of day and month in the user's settings has no say in
  // such a text.
  return TryIsoDate(AText, ADates, AResult) || TryReadShortDate(AText, AResult, FormatSettings(), ADates);
}

// Tries a date alone, then a time alone, then splits the text at each blank in turn until the left
// side is a date and the right side a time.
bool TryDateTime(std::u16string_view AText, TDateSystem ADates, double& AResult) {
  if (TryDate(AText, ADates, AResult) || TryTimeOfDay(AText, AResult)) return true;
  // A date and a time of day: the date may hold blanks itself ("Feb 29, 2024 10:00").
  for (std::size_t space = AText.find(u' '); space != std::u16string_view::npos; space = AText.find(u' ', space + 1)) {
    double date = 0.0, time = 0.0;
    if (TryDate(TrimBlanks(AText.substr(0, space)), ADates, date) &&
        TryTimeOfDay(TrimBlanks(AText.substr(space + 1)), time)) {
      // The date gives the whole days and the time the fraction, so noon adds 0.5 to the serial.
      AResult = date + time;
      return true;
    }
  }
  return false;
}

// Wildcard match of folded texts: "*" any run, "?" one character, "~" makes the next literal.
bool WildcardMatch(std::u16string_view APattern, std::u16string_view AText) {
  // starP is the pattern position just after the latest "*", or npos before any. starT is the text
  // position up to which that star has swallowed characters.
  std::size_t p = 0, t = 0, starP = std::u16string_view::npos, starT = 0;
  while (t < AText.size()) {
    if (p < APattern.size() && APattern[p] == u'*') {
      starP = ++p;
      starT = t;
      continue;
    }
    if (p < APattern.size()) {
      // "~" escapes only when "*", "?" or "~" follows; before any other character, or at the end,
      // it stands for itself.
      const bool escaped = APattern[p] == u'~' && p + 1 < APattern.size() &&
                           std::u16string_view(u"*?~").find(APattern[p + 1]) != std::u16string_view::npos;
      const char16_t pc = escaped ? APattern[p + 1] : APattern[p];
      if ((!escaped && pc == u'?') || pc == AText[t]) {
        p += escaped ? 2 : 1;
        ++t;
        continue;
      }
    }
    // On a mismatch the latest star takes one more character and matching resumes after it. For
    // "a*c" on "abcc" the star first takes "b", then "bc", and the last "c" completes the match.
    // Without a star there is nothing to retry.
    if (starP == std::u16string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < APattern.size() && APattern[p] == u'*') ++p;
  // With the text used up, only stars may be left, since they match an empty run: "ab*" matches
  // "ab" but "ab?" does not.
  return p == APattern.size();
}

}  // namespace

// A text is true unless it is empty or "FALSE" in any case, so even "0" is true. TryValueToLogical
// is stricter and accepts only the two logical words.
bool IsTruthy(const TCellValue& AValue) noexcept {
  switch (AValue.Kind) {
    case cvkText: return !AValue.Text.empty() && !SameTextAscii(AValue.Text, u"FALSE");
    case cvkNumber: return AValue.Number != 0.0;
    case cvkBoolean: return AValue.BooleanValue;
    default: return false;
  }
}

// The return value tells whether the value can be read as a logical, and AResult holds the
// logical. An empty value succeeds as false; a text such as "1" fails and leaves AResult false.
bool TryValueToLogical(const TCellValue& AValue, bool& AResult) noexcept {
  AResult = false;
  switch (AValue.Kind) {
    case cvkEmpty: return true;
    case cvkNumber: AResult = AValue.Number != 0.0; return true;
    case cvkBoolean: AResult = AValue.BooleanValue; return true;
    case cvkText: AResult = SameTextAscii(AValue.Text, u"TRUE"); return AResult || SameTextAscii(AValue.Text, u"FALSE");
    default: return false;
  }
}

bool TryTextToNumber(std::u16string_view AText, double& AResult, TDateSystem ADates) noexcept {
  AResult = 0.0;
  // The method is noexcept, so an exception from the string work inside would end the program. It
  // is turned into a plain failure instead.
  try {
    const std::u16string_view text = TrimBlanks(AText);
    if (text.empty()) return false;
    double value = 0.0;
    // Blanks may surround a number, not a date or a time: " 2024-01-10 " stays a text.
    if (!TryTypedNumber(text, value) && !TryMixedFraction(text, value) &&
        !(text.size() == AText.size() && TryDateTime(text, ADates, value)))
      return false;
    // The readers write into a local, so AResult stays 0 on every failure even if one of them
    // stored a partial value.
    AResult = value;
    return true;
  } catch (...) {
    return false;
  }
}

// Empty counts as 0 and logicals as 1 or 0, and these succeed; kinds not listed, such as errors,
// fail with AResult at 0.
bool TryValueToNumber(const TCellValue& AValue, double& AResult, TDateSystem ADates) noexcept {
  AResult = 0.0;
  switch (AValue.Kind) {
    case cvkEmpty: return true;
    case cvkNumber: AResult = AValue.Number; return true;
    case cvkBoolean: AResult = AValue.BooleanValue ? 1.0 : 0.0; return true;
    case cvkText: return TryTextToNumber(AValue.Text, AResult, ADates);
    default: return false;
  }
}

bool SameTextIgnoringCase(std::u16string_view A, std::u16string_view B) {
  if (IsAscii(A) && IsAscii(B)) return SameTextAscii(A, B);
  return LocaleLowerCase(A) == LocaleLowerCase(B);
}

// ---- criteria ----

bool CriterionNumberOf(const TCellValue& AValue, double& AResult, TDateSystem ADates) noexcept {
  AResult = 0.0;
  // Narrower than TryValueToNumber: empty values and logicals are no numbers here, so the
  // criterion 0 does not match an empty cell and 1 does not match TRUE.
  if (AValue.Kind == cvkNumber) {
    AResult = AValue.Number;
    return true;
  }
  return AValue.Kind == cvkText && TryTextToNumber(AValue.Text, AResult, ADates);
}

namespace {

// The error code a text names ("#N/A", "#div/0!"...); ceNone for any other text.
TCellErrorCode ErrorCodeOfText(std::u16string_view AText) {
  if (AText.empty() || AText[0] != u'#') return ceNone;
  // The loop relies on the error codes being consecutive from ceDiv0 to ceLastError.
  for (uint8_t c = ceDiv0; c <= ceLastError; ++c)
    if (SameTextAscii(AText, ErrorCodeToString(static_cast<TCellErrorCode>(c)))) return static_cast<TCellErrorCode>(c);
  return ceNone;
}

}  // namespace

// Parses the criterion once into operator, operand kind and operand, so that Matches can test many
// values without reading the text again.
TCriterion::TCriterion(const TCellValue& ACriterion, TDateSystem ADates) : FDates(ADates) {
  switch (ACriterion.Kind) {
    case cvkEmpty:
    case cvkNumber:
      FOperand = okNumber;
      // An empty criterion stands for the number 0, unlike an empty text, which ends as okNothing
      // below.
      FNumber = ACriterion.Kind == cvkNumber ? ACriterion.Number : 0.0;
      break;
    case cvkBoolean:
      FOperand = okLogical;
      FNumber = ACriterion.BooleanValue ? 1.0 : 0.0;
      break;
    case cvkError:
      FOperand = okError;
      FError = ACriterion.ErrorCode;
      break;
    default: {
      // operand is a view into this string, so the string must live until the operand is parsed.
      const std::u16string text = ACriterion.ToDisplayString();
      std::u16string_view operand = text;
      static constexpr struct {
        std::u16string_view Text;
        // The two-character operators must come before "<" and ">", or "<=5" would be read as "<"
        // with the operand "=5".
        TOp Op;
      } ops[] = {{u"<>", opNe}, {u"<=", opLe}, {u">=", opGe}, {u"<", opLt}, {u"=", opEq}, {u">", opGt}};
      FBare = true;
      for (const auto& op : ops)
        if (operand.starts_with(op.Text)) {
          FOp = op.Op;
          FBare = false;
          operand.remove_prefix(op.Text.size());
          break;
        }
      // The kinds are tried from the narrowest to plain text. ">10%" becomes the number 0.1,
      // "=true" a logical and "#n/a" an error; what none of them reads is text.
      if (operand.empty()) FOperand = okNothing;
      else if (TryTextToNumber(operand, FNumber, FDates)) FOperand = okNumber;
      else if (SameTextAscii(operand, u"TRUE") || SameTextAscii(operand, u"FALSE")) {
        FOperand = okLogical;
        FNumber = SameTextAscii(operand, u"TRUE") ? 1.0 : 0.0;
      } else if ((FError = ErrorCodeOfText(operand)) != ceNone) {
        FOperand = okError;
      } else {
        FOperand = okText;
        // Wildcards work only for equality; in "<a*" the star is an ordinary character. "~" alone
        // also needs the matcher, which resolves the escapes.
        FWildcards = (FOp == opEq || FOp == opNe) && operand.find_first_of(u"*?~") != std::u16string_view::npos;
        FFolded = FoldCase(operand);
      }
    }
  }
  // Must stay last, since Matches reads the fields set above. It stores the answer for an empty
  // value once.
  FMatchesEmpty = Matches(TCellValue());
}

bool TCriterion::MatchesEqual(const TCellValue& AValue) const {
  double x = 0.0;
  switch (FOperand) {
    case okNumber:
      // "=5" also matches the text "5", but under "<>" only real numbers count as equal. Matches
      // negates that result, so "<>5" matches the text "5" too.
      return FOp == opEq ? CriterionNumberOf(AValue, x, FDates) && x == FNumber
                         : AValue.Kind == cvkNumber && AValue.Number == FNumber;
    case okLogical: return AValue.Kind == cvkBoolean && AValue.BooleanValue == (FNumber != 0.0);
    case okError: return AValue.Kind == cvkError && AValue.ErrorCode == FError;
    case okNothing:
      // "=" and "<>" with no operand look at truly empty values, so "<>" matches an empty text. A
      // criterion of just an empty text accepts both.
      if (FOp == opNe || !FBare) return AValue.Kind == cvkEmpty;
      return AValue.Kind == cvkEmpty || (AValue.Kind == cvkText && AValue.Text.empty());
    default:
      // Other kinds are unequal to a text, so "<>abc" matches numbers and empty values through the
      // negation.
      if (AValue.Kind != cvkText) return false;
      return FWildcards ? WildcardMatch(FFolded, FoldCase(AValue.Text)) : FoldCase(AValue.Text) == FFolded;
  }
}

template <class T>
bool TCriterion::Compare(const T& A, const T& B) const {
  // All four orders are built from "<" alone. The default branch is opGe, because Matches handles
  // opEq and opNe before it gets here.
  switch (FOp) {
    case opLt: return A < B;
    case opGt: return B < A;
    case opLe: return !(B < A);
    default: return !(A < B);
  }
}

bool TCriterion::Matches(const TCellValue& AValue) const {
  switch (FOp) {
    case opEq: return MatchesEqual(AValue);
    case opNe: return !MatchesEqual(AValue);
    default: break;
  }
  switch (FOperand) {
    // An order needs a value of the operand's own kind, without conversion: ">5" matches the
    // number 7 but not the text "7".
    case okNumber: return AValue.Kind == cvkNumber && Compare(AValue.Number, FNumber);
    case okLogical: return AValue.Kind == cvkBoolean && Compare(AValue.BooleanValue ? 1.0 : 0.0, FNumber);
    // The text comparison yields a number below, at or above 0, so comparing it with 0 applies the
    // operator.
    case okText: return AValue.Kind == cvkText && Compare(CompareTextOrder(FoldCase(AValue.Text), FFolded), 0);
    default: return false;  // errors have no order; "<" alone matches nothing
  }
}

// Gives callers the same folding as FFolded, which texts need before they can be compared with it.
std::u16string TCriterion::FoldText(std::u16string_view AText) { return FoldCase(AText); }

bool operator<(const TCriterion::TOrderedText& A, const TCriterion::TOrderedText& B) {
  return CompareTextOrder(A.Text, B.Text) < 0;
}
// The mixed overloads compare a plain view with a stored text in the same order, without building
// a TOrderedText.
bool operator<(const TCriterion::TOrderedText& A, std::u16string_view B) { return CompareTextOrder(A.Text, B) < 0; }
bool operator<(std::u16string_view A, const TCriterion::TOrderedText& B) { return CompareTextOrder(A, B.Text) < 0; }

// Describes an order criterion as a bound for callers that search ordered values; false means the
// criterion is "=" or "<>" and has no bound. "<=5" sets Below and Equal, ">5" sets neither.
bool TCriterion::OrderComparison(TOrder& AOut) const {
  if (FOp == opEq || FOp == opNe) return false;
  AOut = TOrder();
  AOut.Below = FOp == opLt || FOp == opLe;
  AOut.Equal = FOp == opLe || FOp == opGe;
  switch (FOperand) {
    case okNumber: AOut.Kind = cvkNumber; break;
    case okLogical: AOut.Kind = cvkBoolean; break;
    case okText: AOut.Kind = cvkText; break;
    default: return true;  // matches nothing
  }
  AOut.Number = FNumber;
  AOut.Folded = FFolded;
  return true;
}

namespace Builtins {

// Ranks the kinds for sorting: numbers, then texts, then logicals. Rank 3 marks values that take
// no part in a lookup, such as empty ones and errors.
int LookupKindRank(const TCellValue& AValue) noexcept {
  switch (AValue.Kind) {
    case cvkNumber: return 0;
    case cvkText: return 1;
    case cvkBoolean: return 2;
    default: return 3;
  }
}

int CompareLookupValues(const TCellValue& A, const TCellValue& B) {
  const int ra = LookupKindRank(A), rb = LookupKindRank(B);
  // The kind decides before the value, so any number sorts before any text, and any text before
  // FALSE.
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (A.Kind) {
    case cvkNumber: return A.Number < B.Number ? -1 : (A.Number > B.Number ? 1 : 0);
    case cvkBoolean: return static_cast<int>(A.BooleanValue) - static_cast<int>(B.BooleanValue);
    case cvkText: return CompareTextOrder(A.Text.View(), B.Text.View());
    default: return 0;
  }
}

// Returns the zero-based index of the last cell not after the key, or -1 if there is none. With 1,
// 3, 5, 7 and the key 4, the probes hit 5, then 3, and the result is 1.
int64_t ApproximateMatch(const TFormulaArg& AVector, const TCellValue& AKey, bool ADescending) {
  const int64_t n = AVector.CellCount();
  const int sign = ADescending ? -1 : 1;
  // Where the cell stands to the key: below 0 before it (or no value), 0 equal, above 0 after it.
  auto orderOf = [&](const TCellValue& ACell) {
    // Cells without a usable value count as before the key, so the search moves right past them.
    // The sign lets descending data share the same search.
    return LookupKindRank(ACell) == 3 ? -1 : sign * CompareLookupValues(ACell, AKey);
  };
  auto order = [&](int64_t AIndex) { return orderOf(AVector.CellAtIndex(AIndex)); };
  // The first cell, then each probe, may hit the key; there the search stops. In unsorted data
  // this decides the answer, and mainstream programs stop so.
  int64_t lo = 0, hi = n;  // the first position after the key
  int64_t hit = n > 0 && order(0) == 0 ? 0 : -1;
  while (hit < 0 && lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const int c = order(mid);
    if (c == 0) hit = mid;
    else if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  if (hit >= 0) {
    // On over the cells not after the key, to the last one equal to it: the last of equal
    // values in sorted data.
    ForEachValueRunIn(AVector, hit + 1, n - hit - 1, [&](int64_t AIndex, int64_t ACount, const TCellValue& AValue) {
      const int c = orderOf(AValue);
      // A run is a block of cells with one value, so its last index is taken at once. In 1, 4, 4,
      // 4, 9 with key 4, the probe hits index 2, the walk moves to 3, and 9 stops it.
      if (c == 0) hit = AIndex + ACount - 1;
      return c <= 0;
    });
    return hit;
  }
  const int rank = LookupKindRank(AKey);
  const int64_t at = lo - 1;
  // at is the last position before the key. It is the answer if its kind fits, or -1 if every
  // probed cell came after the key.
  if (at < 0 || LookupKindRank(AVector.CellAtIndex(at)) == rank) return at;
  // The nearest value of the key's kind before it: the cells up to it read in runs, so that a
  // legacy block of other values costs a step per run.
  int64_t last = -1;
  ForEachValueRunIn(AVector, 0, at, [&](int64_t AIndex, int64_t ACount, const TCellValue& AValue) {
    // Later runs overwrite earlier ones, so the nearest fitting cell wins; last stays -1 if none
    // has the key's kind.
    if (LookupKindRank(AValue) == rank) last = AIndex + ACount - 1;
    return true;
  });
  return last;
}

}  // namespace Builtins

// Parses the criterion on each call; a loop over many values is cheaper with one TCriterion kept
// outside it.
bool MatchesCriterion(const TCellValue& AValue, const TCellValue& ACriterion, TDateSystem ADates) {
  return TCriterion(ACriterion, ADates).Matches(AValue);
}

}  // namespace Quadrivon
