#include "Quadrivon.NumberFormat.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Quadrivon {

std::u16string BuiltInExcelNumberFormat(int32_t AId) {
  switch (AId) {
    case 1: return u"0";
    case 2: return u"0.00";
    case 3: return u"#,##0";
    case 4: return u"#,##0.00";
    case 5: return u"$#,##0_);($#,##0)";
    case 6: return u"$#,##0_);[Red]($#,##0)";
    case 7: return u"$#,##0.00_);($#,##0.00)";
    case 8: return u"$#,##0.00_);[Red]($#,##0.00)";
    case 9: return u"0%";
    case 10: return u"0.00%";
    case 11: return u"0.00E+00";
    case 12: return u"# ?/?";
    case 13: return u"# ?\?/??";
    case 14: return u"m/d/yyyy";
    case 15: return u"d-mmm-yy";
    case 16: return u"d-mmm";
    case 17: return u"mmm-yy";
    case 18: return u"h:mm AM/PM";
    case 19: return u"h:mm:ss AM/PM";
    case 20: return u"h:mm";
    case 21: return u"h:mm:ss";
    case 22: return u"m/d/yyyy h:mm";
    case 37: return u"#,##0 ;(#,##0)";
    case 38: return u"#,##0 ;[Red](#,##0)";
    case 39: return u"#,##0.00;(#,##0.00)";
    case 40: return u"#,##0.00;[Red](#,##0.00)";
    case 41: return u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)";
    case 42: return u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)";
    case 43: return u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)";
    case 44: return u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)";
    case 45: return u"mm:ss";
    case 46: return u"[h]:mm:ss";
    case 47: return u"mmss.0";
    case 48: return u"##0.0E+0";
    case 49: return u"@";
    default: return u"General";
  }
}

namespace {

// What a date or time shows when the serial lies outside 0 to 31 December 9999, as
// mainstream programs fill such a cell.
constexpr std::u16string_view kHashRow = u"########";
// 2^63: the first magnitude that no longer fits a 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;
// A written denominator is capped at twelve digits: a double carries no more.
constexpr int64_t kMaxDenominator = 999999999999;
// Denominator placeholders beyond the seventh do not widen the search.
constexpr int kMaxDenominatorDigits = 7;
// Compiled codes kept per thread; a hostile file with endless distinct codes only costs a refill.
constexpr std::size_t kCacheLimit = 4096;

// ---------------------------------------------------------------------------------------------
// Compiled form of a code.

enum TItemKind : uint8_t {
  ikLiteral, ikDigit, ikDecimalPoint, ikExponent, ikFill, ikGeneral, ikText,
  ikYear2, ikYear4, ikBuddhistYear2, ikBuddhistYear4, ikMonthOrMinute, ikMonth, ikMonth2, ikMonthShort,
  ikMonthLong, ikMonthLetter, ikDay, ikDay2, ikDayShort, ikDayLong, ikHour, ikHour2, ikMinute, ikMinute2,
  ikSecond, ikSecond2, ikSubSecond, ikMillis, ikMillis3, ikAmPm, ikAmPmRegional, ikElapsedHours,
  ikElapsedMinutes, ikElapsedSeconds, ikShortDate, ikLongDate, ikShortTime, ikLongTime, ikDateTimeC,
  ikDateSep, ikTimeSep
};

// Where a digit placeholder belongs.
enum TZone : uint8_t { zInt, zFrac, zExp, zNumerator, zDenominator };

struct TItem {
  TItemKind Kind = ikLiteral;
  char16_t Char = 0;    // placeholder, exponent sign or fill character
  uint8_t Zone = zInt;
  uint16_t Count = 0;   // run length: digits of sub-seconds, width of elapsed units
  std::u16string Text;  // literal text; the before-noon text of AM/PM
  std::u16string Text2; // the after-noon text of AM/PM
};

enum TSectionKind : uint8_t { skNumber, skFraction, skDateTime, skGeneral, skText, skEmpty };
enum TConditionOp : uint8_t { coNone, coEq, coNe, coLt, coLe, coGt, coGe };

struct TSection {
  TSectionKind Kind = skEmpty;
  std::vector<TItem> Items;
  bool HasColor = false;
  uint32_t Color = 0xFF000000u;
  TConditionOp Op = coNone;
  double Bound = 0;
  // Numbers.
  int IntDigits = 0;
  int FracDigits = 0;
  int Scale10 = 0;  // percent signs add 2, scaling commas take 3
  bool Grouping = false;
  bool Scientific = false;
  bool HasPlaceholders = false;
  uint16_t ZoneCount[5] = {};  // placeholders per zone
  std::u16string FracChars;    // the fraction placeholders, left to right
  // Fractions: items [FracFirst, FracLast) are the fraction proper, blanked when it is zero.
  bool HasIntPart = false;
  bool FixedDenominator = false;
  int64_t MaxDenominator = 9;
  std::size_t FracFirst = 0;
  std::size_t FracLast = 0;
  // Dates and times.
  int SubSecondDigits = 0;
  bool TwelveHour = false;
  bool Hijri = false;    // "B2": years, months and days of the Hijri calendar
  bool Refused = false;  // a code mainstream programs do not accept
};

enum TCodeKind : uint8_t { ckGeneral, ckAtText, ckSections };

struct TCompiledFormat {
  TCodeKind Kind = ckSections;
  std::vector<TSection> Sections;  // the sections for numbers (at most three)
  bool HasTextSection = false;
  TSection TextSection;
  bool HasConditions = false;
  bool Refused = false;  // a section is one mainstream programs do not accept
};

// ---------------------------------------------------------------------------------------------
// Raw tokens of one section: unescaped pattern characters apart from literal text.

enum TRawKind : uint8_t { rkChar, rkLiteral, rkFill, rkElapsed };

struct TRaw {
  TRawKind Kind = rkChar;
  char16_t Char = 0;  // the character; fill character; elapsed unit (h, m or s)
  uint16_t Count = 0; // elapsed run length
  std::u16string Text;
};

bool IsPlaceholder(char16_t C) { return C == u'0' || C == u'#' || C == u'?'; }
bool IsRawChar(const TRaw& R, char16_t C) { return R.Kind == rkChar && AsciiLower(R.Char) == C; }
bool IsRawPlaceholder(const TRaw& R) { return R.Kind == rkChar && IsPlaceholder(R.Char); }
bool IsRawBlank(const TRaw& R) {
  if (R.Kind == rkChar) return R.Char == u' ';
  return R.Kind == rkLiteral && !R.Text.empty() && R.Text.find_first_not_of(u' ') == std::u16string::npos;
}
std::u16string_view RawText(const TRaw& R) { return R.Kind == rkChar ? std::u16string_view(&R.Char, 1) : R.Text; }

bool ColorByName(std::u16string_view ALower, uint32_t& AColor) {
  static constexpr struct { std::u16string_view Name; uint32_t Color; } kColors[] = {
      {u"red", 0xFFFF0000u},   {u"blue", 0xFF0000FFu},   {u"green", 0xFF008000u}, {u"black", 0xFF000000u},
      {u"white", 0xFFFFFFFFu}, {u"yellow", 0xFFFFFF00u}, {u"cyan", 0xFF00FFFFu},  {u"magenta", 0xFFFF00FFu}};
  for (const auto& c : kColors)
    if (ALower == c.Name) {
      AColor = c.Color;
      return true;
    }
  // Palette colours ([Color10]) have no palette here.
  if (ALower.substr(0, 5) == u"color") {
    AColor = 0xFFFF0000u;
    return true;
  }
  return false;
}

bool ParseCondition(std::u16string_view AText, TSection& ASection) {
  static constexpr struct { std::u16string_view Text; TConditionOp Op; } kOps[] = {
      {u"<=", coLe}, {u">=", coGe}, {u"<>", coNe}, {u"<", coLt}, {u">", coGt}, {u"=", coEq}};
  for (const auto& op : kOps) {
    if (AText.substr(0, op.Text.size()) != op.Text) continue;
    double bound = 0;
    if (!TryParseDouble(TrimBlanks(AText.substr(op.Text.size())), bound)) return false;
    ASection.Op = op.Op;
    ASection.Bound = bound;
    return true;
  }
  return false;
}

bool IsElapsedBracket(std::u16string_view ALower) {
  if (ALower.empty() || (ALower[0] != u'h' && ALower[0] != u'm' && ALower[0] != u's')) return false;
  for (char16_t c : ALower)
    if (c != ALower[0]) return false;
  return true;
}

// A bracket: colour, condition, elapsed time unit, currency or locale tag; anything else
// (calendar and script tags such as [DBNum1]) has no effect.
void ParseBracket(std::u16string_view AText, TSection& ASection, std::vector<TRaw>& ARaws) {
  const std::u16string lower = AsciiLowerCase(AText);
  uint32_t color = 0;
  if (ColorByName(lower, color)) {
    ASection.HasColor = true;
    ASection.Color = color;
  } else if (IsElapsedBracket(lower)) {
    TRaw raw;
    raw.Kind = rkElapsed;
    raw.Char = lower[0];
    raw.Count = static_cast<uint16_t>(std::min<std::size_t>(lower.size(), 255));
    ARaws.push_back(std::move(raw));
  } else if (!lower.empty() && lower[0] == u'$') {
    // [$symbol-locale]: the symbol, nothing for a bare locale tag such as [$-409].
    std::u16string_view symbol = AText.substr(1, AText.find(u'-') == std::u16string_view::npos
                                                      ? std::u16string_view::npos
                                                      : AText.find(u'-') - 1);
    if (!symbol.empty()) {
      TRaw raw;
      raw.Kind = rkLiteral;
      raw.Text = std::u16string(symbol);
      ARaws.push_back(std::move(raw));
    }
  } else if (!lower.empty() && (lower[0] == u'<' || lower[0] == u'>' || lower[0] == u'=')) {
    ParseCondition(lower, ASection);
  }
}

void PushLiteral(std::vector<TRaw>& ARaws, std::u16string_view AText) {
  TRaw raw;
  raw.Kind = rkLiteral;
  raw.Text = std::u16string(AText);
  ARaws.push_back(std::move(raw));
}

std::vector<TRaw> TokenizeSection(std::u16string_view S, TSection& ASection) {
  std::vector<TRaw> raws;
  std::size_t i = 0;
  const std::size_t n = S.size();
  while (i < n) {
    const char16_t c = S[i];
    if (c == u'"') {
      std::size_t close = S.find(u'"', i + 1);
      if (close == std::u16string_view::npos) close = n;
      PushLiteral(raws, S.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if ((c == u'\\' || c == u'_' || c == u'*') && i + 1 < n) {
      if (c == u'\\') PushLiteral(raws, S.substr(i + 1, 1));
      if (c == u'_') PushLiteral(raws, u" ");
      if (c == u'*') {
        TRaw raw;
        raw.Kind = rkFill;
        raw.Char = S[i + 1];
        raws.push_back(std::move(raw));
      }
      i += 2;
    } else if (c == u'[' && S.find(u']', i + 1) != std::u16string_view::npos) {
      const std::size_t close = S.find(u']', i + 1);
      ParseBracket(S.substr(i + 1, close - i - 1), ASection, raws);
      i = close + 1;
    } else if (c == u'\\' || c == u'_' || c == u'*' || c == u'[') {
      PushLiteral(raws, S.substr(i, 1));
      ++i;
    } else {
      TRaw raw;
      raw.Char = c;
      raws.push_back(std::move(raw));
      ++i;
    }
  }
  return raws;
}

// The seven characters "general" in a row, in any letter case, from index I.
bool IsGeneralAt(const std::vector<TRaw>& ARaws, std::size_t I) {
  static constexpr std::u16string_view kWord = u"general";
  if (I + kWord.size() > ARaws.size()) return false;
  for (std::size_t k = 0; k < kWord.size(); ++k)
    if (!IsRawChar(ARaws[I + k], kWord[k])) return false;
  return true;
}

bool MatchesRawText(const std::vector<TRaw>& ARaws, std::size_t I, std::u16string_view ALower) {
  if (I + ALower.size() > ARaws.size()) return false;
  for (std::size_t k = 0; k < ALower.size(); ++k)
    if (!IsRawChar(ARaws[I + k], ALower[k])) return false;
  return true;
}

// Length of the AM/PM marker at I: "am/pm" 5, "ampm" 4, "a/p" 3, none 0.
std::size_t AmPmLength(const std::vector<TRaw>& ARaws, std::size_t I) {
  if (MatchesRawText(ARaws, I, u"am/pm")) return 5;
  if (MatchesRawText(ARaws, I, u"ampm")) return 4;
  if (MatchesRawText(ARaws, I, u"a/p")) return 3;
  return 0;
}

bool IsDateLetter(char16_t ALower) {
  return ALower == u'y' || ALower == u'm' || ALower == u'd' || ALower == u'h' || ALower == u's' ||
         ALower == u'e' || ALower == u'b';
}

struct TSectionTraits {
  bool HasAt = false;
  bool HasGeneral = false;
  bool HasDateToken = false;
  bool HasClockOrCalendar = false;  // y, m, d, h or s, or an elapsed unit
  bool HasNumberPlaceholder = false;
};

TSectionTraits InspectSection(const std::vector<TRaw>& ARaws) {
  TSectionTraits t;
  bool inSubSecond = false;
  for (std::size_t i = 0; i < ARaws.size(); ++i) {
    const TRaw& r = ARaws[i];
    if (r.Kind == rkElapsed) t.HasDateToken = t.HasClockOrCalendar = true;
    if (r.Kind != rkChar) {
      inSubSecond = false;
      continue;
    }
    const char16_t lc = AsciiLower(r.Char);
    if (lc == u'@') t.HasAt = true;
    if (IsGeneralAt(ARaws, i)) t.HasGeneral = true;
    if (IsDateLetter(lc) || AmPmLength(ARaws, i) > 0) t.HasDateToken = true;
    if (lc == u'y' || lc == u'm' || lc == u'd' || lc == u'h' || lc == u's') t.HasClockOrCalendar = true;
    // Zeros right after a full stop are fractions of a second in a time code.
    const bool subSecondZero = lc == u'0' && (inSubSecond || (i > 0 && IsRawChar(ARaws[i - 1], u'.')));
    inSubSecond = subSecondZero;
    if ((IsPlaceholder(lc) && !subSecondZero) || lc == u'%') t.HasNumberPlaceholder = true;
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// Building the items of a section.

void AddLiteral(std::vector<TItem>& AItems, std::u16string_view AText) {
  if (AText.empty()) return;
  if (!AItems.empty() && AItems.back().Kind == ikLiteral) {
    AItems.back().Text.append(AText);
    return;
  }
  TItem item;
  item.Kind = ikLiteral;
  item.Text = std::u16string(AText);
  AItems.push_back(std::move(item));
}

void AddItem(std::vector<TItem>& AItems, TItemKind AKind, char16_t AChar = 0, uint8_t AZone = zInt,
             uint16_t ACount = 0) {
  TItem item;
  item.Kind = AKind;
  item.Char = AChar;
  item.Zone = AZone;
  item.Count = ACount;
  AItems.push_back(std::move(item));
}

// Items every kind of section treats alike; false for a pattern character.
bool AddCommonItem(const TRaw& R, std::vector<TItem>& AItems) {
  switch (R.Kind) {
    case rkLiteral: AddLiteral(AItems, R.Text); return true;
    case rkFill: AddItem(AItems, ikFill, R.Char); return true;
    case rkElapsed: {
      AddLiteral(AItems, u"[");
      AddLiteral(AItems, std::u16string(R.Count, R.Char));
      AddLiteral(AItems, u"]");
      return true;
    }
    default: return false;
  }
}

void CountDigit(TSection& S, uint8_t AZone) {
  S.HasPlaceholders = true;
  if (AZone == zInt) ++S.IntDigits;
  if (AZone == zFrac) ++S.FracDigits;
}

// A run of commas right after a digit placeholder: grouping when another placeholder of the
// integer part follows, otherwise each comma divides by 1000. Returns the index after the run.
std::size_t ReadCommas(const std::vector<TRaw>& R, std::size_t I, uint8_t AZone, TSection& S) {
  std::size_t end = I;
  while (end < R.size() && IsRawChar(R[end], u',')) ++end;
  const bool placeholderFollows = end < R.size() && IsRawPlaceholder(R[end]);
  if (placeholderFollows) {
    if (AZone == zInt) S.Grouping = true;
  } else {
    S.Scale10 -= 3 * static_cast<int>(end - I);
  }
  return end;
}

bool IsExponentAt(const std::vector<TRaw>& R, std::size_t I) {
  return I + 2 < R.size() && IsRawChar(R[I], u'e') && (IsRawChar(R[I + 1], u'+') || IsRawChar(R[I + 1], u'-')) &&
         IsRawPlaceholder(R[I + 2]);
}

void BuildNumberItems(const std::vector<TRaw>& R, std::size_t AFrom, std::size_t ATo, TSection& S) {
  uint8_t zone = zInt;
  bool seenPlaceholder = false;
  std::size_t i = AFrom;
  while (i < ATo) {
    const TRaw& r = R[i];
    if (AddCommonItem(r, S.Items)) {
      ++i;
      continue;
    }
    const char16_t c = r.Char;
    if (IsPlaceholder(c)) {
      AddItem(S.Items, ikDigit, c, zone);
      CountDigit(S, zone);
      seenPlaceholder = true;
    } else if (c == u'.' && zone == zInt) {
      AddItem(S.Items, ikDecimalPoint);
      zone = zFrac;
    } else if (c == u',' && seenPlaceholder && zone != zExp) {
      i = ReadCommas(R, i, zone, S);
      continue;
    } else if (seenPlaceholder && zone != zExp && IsExponentAt(R, i)) {
      AddItem(S.Items, ikExponent, R[i + 1].Char, zExp, c);
      S.Scientific = true;
      zone = zExp;
      i += 2;
      continue;
    } else {
      if (c == u'%') S.Scale10 += 2;
      AddLiteral(S.Items, std::u16string_view(&c, 1));
    }
    ++i;
  }
}

// The fraction bar: a "/" whose nearest non-blank neighbours are a placeholder on the left
// and a placeholder or a digit 1 to 9 on the right. npos when there is none.
std::size_t FindFractionBar(const std::vector<TRaw>& R) {
  for (std::size_t i = 0; i < R.size(); ++i) {
    if (!IsRawChar(R[i], u'/')) continue;
    std::size_t l = i;
    while (l > 0 && IsRawBlank(R[l - 1])) --l;
    std::size_t r = i + 1;
    while (r < R.size() && IsRawBlank(R[r])) ++r;
    if (l == 0 || !IsRawPlaceholder(R[l - 1]) || r >= R.size()) continue;
    if (IsRawPlaceholder(R[r]) || (R[r].Kind == rkChar && R[r].Char >= u'1' && R[r].Char <= u'9')) return i;
  }
  return std::u16string::npos;
}

void BuildFractionItems(const std::vector<TRaw>& R, std::size_t ABar, TSection& S) {
  std::size_t numEnd = ABar;
  while (numEnd > 0 && IsRawBlank(R[numEnd - 1])) --numEnd;
  std::size_t numStart = numEnd;
  while (numStart > 0 && IsRawPlaceholder(R[numStart - 1])) --numStart;
  for (std::size_t k = 0; k < numStart; ++k) S.HasIntPart = S.HasIntPart || IsRawPlaceholder(R[k]);

  BuildNumberItems(R, 0, numStart, S);
  S.FracFirst = S.Items.size();
  for (std::size_t k = numStart; k < numEnd; ++k) AddItem(S.Items, ikDigit, R[k].Char, zNumerator);
  for (std::size_t k = numEnd; k < ABar; ++k) AddLiteral(S.Items, RawText(R[k]));
  AddLiteral(S.Items, u"/");
  std::size_t k = ABar + 1;
  for (; k < R.size() && IsRawBlank(R[k]); ++k) AddLiteral(S.Items, RawText(R[k]));
  int placeholders = 0;
  for (; k < R.size() && IsRawPlaceholder(R[k]); ++k, ++placeholders) AddItem(S.Items, ikDigit, R[k].Char, zDenominator);
  if (placeholders == 0) {
    // A written denominator such as 16 or 100 is used as it stands.
    std::u16string digits;
    for (; k < R.size() && R[k].Kind == rkChar && R[k].Char >= u'0' && R[k].Char <= u'9'; ++k) digits += R[k].Char;
    AddLiteral(S.Items, digits);
    S.FixedDenominator = true;
    int64_t value = 0;
    for (char16_t c : digits) value = std::min<int64_t>(value * 10 + (c - u'0'), kMaxDenominator);
    S.MaxDenominator = std::max<int64_t>(value, 1);
  } else {
    // Mainstream programs look at denominators of at most seven digits.
    int64_t limit = 1;
    for (int p = 0; p < std::min(placeholders, kMaxDenominatorDigits); ++p) limit *= 10;
    S.MaxDenominator = placeholders <= 1 ? 9 : limit - 1;
  }
  // A literal right after the fraction must not merge into it.
  AddItem(S.Items, ikLiteral);
  S.FracLast = S.Items.size() - 1;
  for (; k < R.size(); ++k)
    if (!AddCommonItem(R[k], S.Items)) AddLiteral(S.Items, std::u16string_view(&R[k].Char, 1));
}

std::size_t RunLength(const std::vector<TRaw>& R, std::size_t I, char16_t ALower) {
  std::size_t end = I;
  while (end < R.size() && IsRawChar(R[end], ALower)) ++end;
  return end - I;
}

TItemKind DateRunKind(char16_t ALower, std::size_t ALength) {
  switch (ALower) {
    case u'y': return ALength <= 2 ? ikYear2 : ikYear4;
    case u'e': return ikYear4;
    case u'b': return ALength <= 2 ? ikBuddhistYear2 : ikBuddhistYear4;
    case u'm':
      if (ALength <= 2) return ikMonthOrMinute;
      if (ALength == 3) return ikMonthShort;
      return ALength == 5 ? ikMonthLetter : ikMonthLong;
    case u'd':
      if (ALength <= 2) return ALength == 1 ? ikDay : ikDay2;
      // Four or more: the full day name.
      return ALength == 3 ? ikDayShort : ikDayLong;
    case u'h': return ALength == 1 ? ikHour : ikHour2;
    case u'n': return ALength == 1 ? ikMinute : ikMinute2;
    case u's': return ALength == 1 ? ikSecond : ikSecond2;
    case u'z': return ALength < 3 ? ikMillis : ikMillis3;
    case u't': return ALength == 1 ? ikShortTime : ikLongTime;
    case u'c': return ikDateTimeC;
    default: return ikLiteral;
  }
}

void AddAmPm(const std::vector<TRaw>& R, std::size_t I, std::size_t ALength, TSection& S) {
  TItem item;
  item.Kind = ALength == 4 ? ikAmPmRegional : ikAmPm;
  if (ALength == 3) {
    // A/P shows its own letters, in the case written.
    item.Text = std::u16string(1, R[I].Char);
    item.Text2 = std::u16string(1, R[I + 2].Char);
  } else {
    // AM/PM shows in capitals however it is written.
    item.Text = u"AM";
    item.Text2 = u"PM";
  }
  S.Items.push_back(std::move(item));
  S.TwelveHour = true;
}

bool IsHourKind(TItemKind K) { return K == ikHour || K == ikHour2 || K == ikElapsedHours; }
bool IsSecondKind(TItemKind K) { return K == ikSecond || K == ikSecond2 || K == ikElapsedSeconds; }
bool IsDateTimeKind(TItemKind K) { return K >= ikYear2 && K <= ikDateTimeC; }

// Only time separators or signs stand between items I and J (I < J).
bool OnlySeparatorsBetween(const std::vector<TItem>& AItems, std::size_t I, std::size_t J) {
  for (std::size_t k = I + 1; k < J; ++k) {
    const TItem& item = AItems[k];
    if (item.Kind == ikTimeSep || item.Kind == ikDateSep) continue;
    if (item.Kind != ikLiteral) return false;
    for (char16_t c : item.Text)
      if (AsciiLower(c) >= u'a' && AsciiLower(c) <= u'z') return false;
  }
  return true;
}

// m and mm are minutes after an hour, right after a second ("s:m") or before seconds,
// months otherwise; once "[m]" has shown, a later m is elapsed minutes too.
void ResolveMonthOrMinute(std::vector<TItem>& AItems) {
  bool elapsed = false;
  for (std::size_t i = 0; i < AItems.size(); ++i) {
    if (AItems[i].Kind == ikElapsedMinutes) elapsed = true;
    if (AItems[i].Kind != ikMonthOrMinute) continue;
    if (elapsed) {
      AItems[i].Kind = ikElapsedMinutes;
      continue;
    }
    bool minute = false;
    for (std::size_t p = i; p-- > 0;)
      if (IsDateTimeKind(AItems[p].Kind)) {
        minute = IsHourKind(AItems[p].Kind) || (IsSecondKind(AItems[p].Kind) && OnlySeparatorsBetween(AItems, p, i));
        break;
      }
    for (std::size_t n = i + 1; !minute && n < AItems.size(); ++n)
      if (IsDateTimeKind(AItems[n].Kind)) {
        minute = IsSecondKind(AItems[n].Kind);
        break;
      }
    const bool twoDigits = AItems[i].Count == 2;
    AItems[i].Kind = minute ? (twoDigits ? ikMinute2 : ikMinute) : (twoDigits ? ikMonth2 : ikMonth);
  }
}

void BuildDateItems(const std::vector<TRaw>& R, bool ADashIsDateSeparator, TSection& S) {
  bool elapsedHours = false, elapsedSeconds = false;
  std::size_t i = 0;
  while (i < R.size()) {
    const TRaw& r = R[i];
    if (r.Kind == rkElapsed) {
      const TItemKind kind = r.Char == u'h' ? ikElapsedHours : r.Char == u'm' ? ikElapsedMinutes : ikElapsedSeconds;
      elapsedHours = elapsedHours || kind == ikElapsedHours;
      elapsedSeconds = elapsedSeconds || kind == ikElapsedSeconds;
      AddItem(S.Items, kind, 0, zInt, r.Count);
      ++i;
      continue;
    }
    if (AddCommonItem(r, S.Items)) {
      ++i;
      continue;
    }
    const char16_t lc = AsciiLower(r.Char);
    const std::size_t ampm = lc == u'a' ? AmPmLength(R, i) : 0;
    if (ampm > 0) {
      AddAmPm(R, i, ampm, S);
      i += ampm;
      continue;
    }
    // "B1" and "B2" choose the Gregorian and the Hijri calendar.
    const bool calendar = i + 1 < R.size() && (IsRawChar(R[i + 1], u'1') || IsRawChar(R[i + 1], u'2'));
    if (lc == u'b' && RunLength(R, i, lc) == 1 && calendar) {
      S.Hijri = IsRawChar(R[i + 1], u'2');
      i += 2;
      continue;
    }
    TItemKind kind = DateRunKind(lc, RunLength(R, i, lc));
    // Once "[h]" or "[s]" has shown, a later h or s counts elapsed time too.
    if (elapsedHours && (kind == ikHour || kind == ikHour2)) kind = ikElapsedHours;
    if (elapsedSeconds && (kind == ikSecond || kind == ikSecond2)) kind = ikElapsedSeconds;
    if (kind != ikLiteral) {
      const std::size_t length = RunLength(R, i, lc);
      AddItem(S.Items, kind, 0, zInt, static_cast<uint16_t>(std::min<std::size_t>(length, 255)));
      if (kind == ikMillis || kind == ikMillis3) S.SubSecondDigits = 3;
      i += length;
      continue;
    }
    if (lc == u'.' && i + 1 < R.size() && IsRawChar(R[i + 1], u'0')) {
      const std::size_t zeros = RunLength(R, i + 1, u'0');
      AddItem(S.Items, ikSubSecond, 0, zInt, static_cast<uint16_t>(std::min<std::size_t>(zeros, 255)));
      S.SubSecondDigits = std::max(S.SubSecondDigits, static_cast<int>(std::min<std::size_t>(zeros, 3)));
      i += 1 + zeros;
      continue;
    }
    if (lc == u'/' || (lc == u'-' && ADashIsDateSeparator)) AddItem(S.Items, ikDateSep);
    else if (lc == u':') AddItem(S.Items, ikTimeSep);
    else AddLiteral(S.Items, std::u16string_view(&r.Char, 1));
    ++i;
  }
  ResolveMonthOrMinute(S.Items);
}

void BuildTextItems(const std::vector<TRaw>& R, TSection& S) {
  for (std::size_t i = 0; i < R.size(); ++i) {
    if (AddCommonItem(R[i], S.Items)) continue;
    if (R[i].Char == u'@') {
      AddItem(S.Items, ikText);
    } else if (IsGeneralAt(R, i)) {
      AddItem(S.Items, ikGeneral);
      i += 6;
    } else {
      AddLiteral(S.Items, std::u16string_view(&R[i].Char, 1));
    }
  }
}

void CountZones(TSection& S) {
  for (const TItem& item : S.Items) {
    if (item.Kind != ikDigit) continue;
    ++S.ZoneCount[item.Zone];
    if (item.Zone == zFrac) S.FracChars.push_back(item.Char);
  }
}

TSection CompileTextSection(std::u16string_view AText) {
  TSection s;
  s.Kind = skText;
  BuildTextItems(TokenizeSection(AText, s), s);
  return s;
}

TSection CompileSection(std::u16string_view AText) {
  TSection s;
  const std::vector<TRaw> raws = TokenizeSection(AText, s);
  const TSectionTraits traits = InspectSection(raws);
  // Mainstream programs refuse a section that mixes digit placeholders with dates or times.
  s.Refused = !traits.HasAt && !traits.HasGeneral && traits.HasClockOrCalendar && traits.HasNumberPlaceholder;
  if (traits.HasAt || traits.HasGeneral) {
    s.Kind = traits.HasAt ? skText : skGeneral;
    BuildTextItems(raws, s);
  } else if (traits.HasDateToken && !traits.HasNumberPlaceholder) {
    s.Kind = skDateTime;
    // The old built-in "mm-dd-yy" shows with the regional date separator.
    BuildDateItems(raws, SameTextAscii(AText, u"mm-dd-yy"), s);
  } else if (const std::size_t bar = FindFractionBar(raws); bar != std::u16string::npos) {
    s.Kind = skFraction;
    BuildFractionItems(raws, bar, s);
  } else if (!raws.empty()) {
    s.Kind = skNumber;
    BuildNumberItems(raws, 0, raws.size(), s);
  }
  CountZones(s);
  return s;
}

// Splits at ";" outside double quotes; a trailing ";" gives a last, empty section.
std::vector<std::u16string_view> SplitSections(std::u16string_view ACode) {
  std::vector<std::u16string_view> parts;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < ACode.size(); ++i) {
    if (ACode[i] == u'"') quoted = !quoted;
    if (ACode[i] == u';' && !quoted) {
      parts.push_back(ACode.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(ACode.substr(start));
  return parts;
}

std::unique_ptr<const TCompiledFormat> CompileCode(std::u16string_view ACode) {
  auto f = std::make_unique<TCompiledFormat>();
  if (ACode.empty() || SameTextAscii(ACode, u"General")) {
    f->Kind = ckGeneral;
  } else if (ACode == u"@" || SameTextAscii(ACode, u"Text")) {
    f->Kind = ckAtText;
  } else {
    std::vector<std::u16string_view> parts = SplitSections(ACode);
    for (std::size_t i = 0; i < parts.size() && i < 4; ++i) {
      TSection s = i == 3 ? CompileTextSection(parts[i]) : CompileSection(parts[i]);
      // The fourth section, or a last section holding "@", is for texts.
      const bool textSection = i == 3 || (i + 1 == parts.size() && s.Kind == skText);
      if (textSection) {
        f->HasTextSection = true;
        f->TextSection = std::move(s);
      } else if (i < 3) {
        // Only conditions of the first two sections change the choice.
        if (i < 2) f->HasConditions = f->HasConditions || s.Op != coNone;
        f->Refused = f->Refused || s.Refused;
        f->Sections.push_back(std::move(s));
      }
    }
  }
  return f;
}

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

char DigitAt(const TDecimal& D, int AIndex) {
  return AIndex >= 0 && AIndex < D.Count ? D.Digits[AIndex] : '0';
}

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

struct TRender {
  const TFormatSettings& Settings;
  std::u16string& Out;
  TDateSystem DateSystem = ds1900;
  std::ptrdiff_t FillPos = -1;
  int Depth = 0;  // nesting of the regional patterns (c, t), which may not nest further
  bool DateOutOfRange = false;
};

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
  else if (APlaceholder == u'?') R.Out.push_back(u' ');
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
  for (const TItem& item : S.Items) {
    switch (item.Kind) {
      case ikDigit:
        if (item.Zone == zInt) EmitRightAligned(R, intDigits, index[zInt]++, item.Char);
        else if (item.Zone == zFrac) EmitFracDigit(R, S, digits.Frac, lastShown, index[zFrac]++);
        else EmitRightAligned(R, expGroup, index[zExp]++, u'0');
        break;
      case ikDecimalPoint:
        // Without integer placeholders the integer digits still show, before the point.
        if (S.ZoneCount[zInt] == 0) EmitRightAligned(R, intDigits, 0, u'#');
        R.Out.push_back(R.Settings.DecimalSeparator);
        break;
      case ikExponent:
        R.Out.push_back(static_cast<char16_t>(item.Count));
        if (exponent < 0) R.Out.push_back(u'-');
        else if (item.Char == u'+') R.Out.push_back(u'+');
        break;
      case ikFill: EmitFill(R); break;
      default: R.Out.append(item.Text); break;
    }
  }
  return HasNonZeroDigit(digits.Int) || HasNonZeroDigit(digits.Frac);
}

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

// False when the number does not fit the fraction's integers (the caller shows the general text).
bool RenderFraction(TRender& R, const TSection& S, double A, bool& AIsZero) {
  TFractionParts p;
  if (!SplitFraction(S, A, p)) return false;
  const bool blank = S.HasIntPart && p.Num == 0;
  AIsZero = p.Whole == 0 && p.Num == 0;
  std::string whole, num, den;
  if (p.Whole > 0 || blank) AppendUnsigned(whole, static_cast<uint64_t>(p.Whole), 1);
  AppendUnsigned(num, static_cast<uint64_t>(p.Num), 1);
  AppendUnsigned(den, static_cast<uint64_t>(p.Den), 1);
  const TGroupedDigits wholeDigits{whole, S.ZoneCount[zInt], S.Grouping ? R.Settings.ThousandSeparator : u'\0'};
  const TGroupedDigits numDigits{num, S.ZoneCount[zNumerator], 0};
  int index[5] = {};
  for (std::size_t i = 0; i < S.Items.size(); ++i) {
    const TItem& item = S.Items[i];
    if (blank && i >= S.FracFirst && i < S.FracLast) {
      // A zero fraction beside a whole number shows as blanks of the fraction's width.
      R.Out.append(item.Kind == ikDigit ? 1 : item.Text.size(), u' ');
      continue;
    }
    if (item.Kind == ikDigit && item.Zone == zInt) EmitRightAligned(R, wholeDigits, index[zInt]++, item.Char);
    else if (item.Kind == ikDigit && item.Zone == zNumerator) EmitRightAligned(R, numDigits, index[zNumerator]++, item.Char);
    else if (item.Kind == ikDigit) EmitLeftAligned(R, den, S.ZoneCount[zDenominator], index[zDenominator]++, item.Char);
    else if (item.Kind == ikFill) EmitFill(R);
    else if (item.Kind == ikDecimalPoint) R.Out.push_back(R.Settings.DecimalSeparator);
    else R.Out.append(item.Text);
  }
  return true;
}

// ---- Dates and times.

struct TDateParts {
  int64_t Days = 0;  // the serial's whole days after rounding the time
  int Year = 1900, Month = 1, Day = 0, WeekDay = 0;  // WeekDay 0 is Sunday
  int Hour = 0, Minute = 0, Second = 0;
  int64_t Sub = 0;   // fractions of a second, in units of 10^-SubSecondDigits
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

const TCompiledFormat* NestedFormat(std::u16string_view ACode);
void RenderDate(TRender& R, const TSection& S, double AValue);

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
  static constexpr bool kLongYear[31] = {false, false, true,  false, false, true,  false, false, true,  false, false,
                                         true,  false, true,  false, false, true,  false, false, true,  false, true,
                                         false, false, true,  false, false, true,  false, false, true};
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

// ---- General and text sections.

// The characters a General number may take besides its sign: what a column of the default
// width shows.
constexpr int kGeneralWidth = 11;

void AppendDecimalDigits(std::u16string& AOut, const TDecimal& D, int AFrom, int ATo) {
  for (int k = AFrom; k < ATo; ++k) AOut.push_back(static_cast<char16_t>(DigitAt(D, k)));
}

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

// ---------------------------------------------------------------------------------------------
// Choosing the section.

bool ConditionHolds(const TSection& S, double V) {
  switch (S.Op) {
    case coEq: return V == S.Bound;
    case coNe: return V != S.Bound;
    case coLt: return V < S.Bound;
    case coLe: return V <= S.Bound;
    case coGt: return V > S.Bound;
    case coGe: return V >= S.Bound;
    default: return false;
  }
}

struct TChoice {
  const TSection* Section = nullptr;  // null: no section accepts the value, which shows in General
  bool AutoSign = true;               // a negative value gets a "-" in front
};

TChoice ChooseByCondition(const TCompiledFormat& F, double V) {
  const TSection& first = F.Sections[0];
  const TSection* second = F.Sections.size() >= 2 ? &F.Sections[1] : nullptr;
  if (first.Op != coNone && ConditionHolds(first, V)) return {&first, true};
  if (second != nullptr && second->Op != coNone && ConditionHolds(*second, V)) return {second, true};
  // No condition holds: the section after the conditioned ones; General when none is left.
  if (first.Op != coNone && second != nullptr && second->Op != coNone)
    return {F.Sections.size() >= 3 ? &F.Sections[2] : nullptr, true};
  if (first.Op != coNone) return {second, true};
  return {&first, true};
}

// Without conditions: the first section for everything but negative numbers (second
// section, which writes its own sign) and zero (third section). A section chosen by a
// condition gets the sign like a single section.
TChoice ChooseSection(const TCompiledFormat& F, double V) {
  if (F.HasConditions) return ChooseByCondition(F, V);
  const std::size_t n = F.Sections.size();
  if (n >= 2 && V < 0) return {&F.Sections[1], false};
  if (n >= 3 && V == 0) return {&F.Sections[2], false};
  return {&F.Sections[0], true};
}

void RenderSection(TRender& R, const TSection& S, double V, bool AAutoSign) {
  const double a = std::fabs(V);
  bool showsNumber = false;
  bool isZero = false;
  switch (S.Kind) {
    case skEmpty: return;
    case skDateTime:
      // The 1904 system shows a negative date or time as the positive one after a minus sign
      // ("-12:00" for minus half a day), or in a section for negative numbers without one, as
      // mainstream programs do; the 1900 system has no negative dates.
      if (R.DateSystem == ds1904 && V < 0) {
        if (AAutoSign) R.Out.push_back(u'-');
        RenderDate(R, S, a);
        return;
      }
      RenderDate(R, S, V);
      return;
    case skNumber:
      // A negative number whose shown digits are all zero shows no sign.
      showsNumber = RenderNumber(R, S, a) && S.HasPlaceholders;
      break;
    case skFraction:
      if (!RenderFraction(R, S, a, isZero)) {
        R.Out = GeneralDisplayText(V, R.Settings);
        R.FillPos = -1;
        return;
      }
      showsNumber = !isZero;
      break;
    default:
      // General writes the sign of the number in every section.
      RenderGeneralSection(R, S, a, {}, false);
      showsNumber = true;
      AAutoSign = true;
      break;
  }
  if (V < 0 && AAutoSign && showsNumber) {
    R.Out.insert(R.Out.begin(), u'-');
    if (R.FillPos >= 0) ++R.FillPos;
  }
}

// AOutOfRange, when given, tells whether a date or time lay outside the calendar.
std::u16string FormatCompiled(const TCompiledFormat& F, double V, const TFormatSettings& AFs, TDateSystem ASystem,
                              std::ptrdiff_t* AFillPos, bool* AOutOfRange = nullptr) {
  switch (F.Kind) {
    case ckGeneral: return GeneralDisplayText(V, AFs);
    case ckAtText: return GeneralDisplayText(V, AFs);
    default: break;
  }
  // A code with only a text section shows numbers as they are.
  if (F.Sections.empty()) return GeneralDisplayText(V, AFs);
  const TChoice choice = ChooseSection(F, V);
  if (choice.Section == nullptr) return GeneralDisplayText(V, AFs);
  std::u16string out;
  out.reserve(31);  // one allocation for the usual texts instead of growing past the short-string buffer
  TRender render{AFs, out, ASystem};
  RenderSection(render, *choice.Section, V, choice.AutoSign);
  if (AFillPos != nullptr) *AFillPos = render.FillPos;
  if (AOutOfRange != nullptr) *AOutOfRange = render.DateOutOfRange;
  return out;
}

// ---------------------------------------------------------------------------------------------
// The per-thread cache of compiled codes. A compiled code is a pure function of its text (the
// regional settings are passed to each rendering), so a cache per thread cannot change a result:
// it only spares the helpers a lock.

struct TCodeHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view A) const noexcept { return std::hash<std::u16string_view>()(A); }
};
struct TCodeEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view A, std::u16string_view B) const noexcept { return A == B; }
};
using TCompiledFormatCache =
    std::unordered_map<std::u16string, std::unique_ptr<const TCompiledFormat>, TCodeHash, TCodeEqual>;

struct TThreadCache {
  TCompiledFormatCache Map;
  std::u16string_view LastCode;  // points into the key of LastFormat's entry
  const TCompiledFormat* LastFormat = nullptr;
};

TThreadCache& ThreadCache() {
  thread_local TThreadCache cache;
  return cache;
}

// AMayEvict is false while another compiled code of this thread is being rendered, so that
// its entry stays alive.
const TCompiledFormat* LookupFormat(std::u16string_view ACode, bool AMayEvict) {
  TThreadCache& cache = ThreadCache();
  if (cache.LastFormat != nullptr && cache.LastCode == ACode) return cache.LastFormat;
  auto it = cache.Map.find(ACode);
  if (it == cache.Map.end()) {
    if (AMayEvict && cache.Map.size() >= kCacheLimit) cache.Map.clear();
    auto compiled = CompileCode(ACode);
    it = cache.Map.emplace(std::u16string(ACode), std::move(compiled)).first;
  }
  cache.LastCode = it->first;
  cache.LastFormat = it->second.get();
  return cache.LastFormat;
}

const TCompiledFormat* NestedFormat(std::u16string_view ACode) { return LookupFormat(TrimBlanks(ACode), false); }

const TCompiledFormat& CompiledFormat(std::u16string_view AFormat) { return *LookupFormat(TrimBlanks(AFormat), true); }

}  // namespace

// ---------------------------------------------------------------------------------------------

std::u16string FormatNumber(double AValue, std::u16string_view AFormat) {
  return FormatNumber(AValue, AFormat, FormatSettings());
}

std::u16string FormatNumber(double AValue, std::u16string_view AFormat, const TFormatSettings& ASettings) {
  return FormatNumber(AValue, AFormat, ASettings, ds1900);
}

std::u16string FormatNumber(double AValue, std::u16string_view AFormat, const TFormatSettings& ASettings,
                            TDateSystem ASystem) {
  try {
    if (!std::isfinite(AValue)) return GeneralNumberText(AValue, ASettings.DecimalSeparator);
    return FormatCompiled(CompiledFormat(AFormat), AValue, ASettings, ASystem, nullptr);
  } catch (...) {
    return {};
  }
}

bool TryFormatNumber(double AValue, std::u16string_view AFormat, std::u16string& AText) {
  return TryFormatNumber(AValue, AFormat, AText, ds1900);
}

bool TryFormatNumber(double AValue, std::u16string_view AFormat, std::u16string& AText, TDateSystem ASystem) {
  AText.clear();
  try {
    if (!std::isfinite(AValue)) return false;
    // TEXT with an empty code gives the empty text, where a cell shows General.
    if (TrimBlanks(AFormat).empty()) return true;
    const TCompiledFormat& f = CompiledFormat(AFormat);
    if (f.Refused) return false;
    bool outOfRange = false;
    AText = FormatCompiled(f, AValue, FormatSettings(), ASystem, nullptr, &outOfRange);
    if (!outOfRange) return true;
  } catch (...) {
  }
  AText.clear();
  return false;
}

std::u16string FormatCellValue(const TCellValue& AValue, std::u16string_view AFormat) {
  return FormatCellValue(AValue, AFormat, FormatSettings());
}

std::u16string FormatCellValue(const TCellValue& AValue, std::u16string_view AFormat, const TFormatSettings& ASettings) {
  return FormatCellValue(AValue, AFormat, ASettings, ds1900);
}

std::u16string FormatCellValue(const TCellValue& AValue, std::u16string_view AFormat, const TFormatSettings& ASettings,
                               TDateSystem ASystem) {
  switch (AValue.Kind) {
    case cvkNumber: return FormatNumber(AValue.Number, AFormat, ASettings, ASystem);
    case cvkBoolean: return AValue.BooleanValue ? u"TRUE" : u"FALSE";
    case cvkError: return ErrorCodeToString(AValue.ErrorCode);
    case cvkFormula: return AValue.Formula.Str();
    case cvkText: break;
    default: return {};
  }
  try {
    const TCompiledFormat& f = CompiledFormat(AFormat);
    if (!f.HasTextSection || AValue.Text.empty()) return AValue.Text.Str();
    std::u16string out;
    TRender render{ASettings, out};
    RenderGeneralSection(render, f.TextSection, 0, AValue.Text.View(), true);
    return out;
  } catch (...) {
    return AValue.Text.Str();
  }
}

bool NumberFormatColor(double AValue, std::u16string_view AFormat, uint32_t& AColor) {
  AColor = 0xFF000000u;
  try {
    const TCompiledFormat& f = CompiledFormat(AFormat);
    if (f.Kind != ckSections || f.Sections.empty()) return false;
    const TChoice choice = ChooseSection(f, std::isnan(AValue) ? 0.0 : AValue);
    if (choice.Section == nullptr || !choice.Section->HasColor) return false;
    AColor = choice.Section->Color;
    return true;
  } catch (...) {
    return false;
  }
}

bool TryFormatNumberFillSplit(double AValue, std::u16string_view AFormat, std::u16string& ALeft,
                              std::u16string& ARight) {
  return TryFormatNumberFillSplit(AValue, AFormat, ALeft, ARight, FormatSettings());
}

bool TryFormatNumberFillSplit(double AValue, std::u16string_view AFormat, std::u16string& ALeft,
                              std::u16string& ARight, const TFormatSettings& ASettings) {
  ALeft.clear();
  ARight.clear();
  try {
    if (!std::isfinite(AValue)) return false;
    std::ptrdiff_t fill = -1;
    const std::u16string text = FormatCompiled(CompiledFormat(AFormat), AValue, ASettings, ds1900, &fill);
    if (fill < 0) return false;
    ALeft = text.substr(0, static_cast<std::size_t>(fill));
    ARight = text.substr(static_cast<std::size_t>(fill));
    return true;
  } catch (...) {
    ALeft.clear();
    ARight.clear();
    return false;
  }
}

bool IsTextNumberFormat(std::u16string_view AFormat) {
  const std::u16string_view code = TrimBlanks(AFormat);
  return code == u"@" || SameTextAscii(code, u"Text");
}

bool IsDateTimeNumberFormat(std::u16string_view AFormat) {
  try {
    const TCompiledFormat& f = CompiledFormat(AFormat);
    for (const TSection& s : f.Sections)
      if (s.Kind == skDateTime) return true;
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace Quadrivon
