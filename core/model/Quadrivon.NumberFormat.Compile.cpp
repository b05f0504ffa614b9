// Number format codes compiled: the raw tokens of each section, then its items and traits.
#include "Quadrivon.NumberFormat.Internal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Quadrivon::NumberFormatDetail {

namespace {

// A written denominator is capped at twelve digits: a double carries no more.
constexpr int64_t kMaxDenominator = 999999999999;
// Denominator placeholders beyond the seventh do not widen the search.
constexpr int kMaxDenominatorDigits = 7;

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Raw tokens of one section: unescaped pattern characters apart from literal text.

enum TRawKind : uint8_t { rkChar, rkLiteral, rkFill, rkElapsed };

struct TRaw {
  TRawKind Kind = rkChar;
  char16_t Char = 0;   // the character; fill character; elapsed unit (h, m or s)
  uint16_t Count = 0;  // elapsed run length
  std::u16string Text;
};

bool IsPlaceholder(char16_t C) { return C == u'0' || C == u'#' || C == u'?'; }
bool IsRawChar(const TRaw& R, char16_t C) { return R.Kind == rkChar && AsciiLower(R.Char) == C; }
bool IsRawPlaceholder(const TRaw& R) { return R.Kind == rkChar && IsPlaceholder(R.Char); }
// Characters that show as themselves without quotes or a backslash.
bool IsSelfLiteral(char16_t C) {
  return std::u16string_view(u" $-+():!^&'~{}<>=|").find(C) != std::u16string_view::npos;
}
// Blanks or literal text: what may stand between the parts of a fraction or of a scientific number.
bool IsRawGap(const TRaw& R) { return R.Kind == rkLiteral || (R.Kind == rkChar && IsSelfLiteral(R.Char)); }
std::u16string_view RawText(const TRaw& R) { return R.Kind == rkChar ? std::u16string_view(&R.Char, 1) : R.Text; }

bool ColorByName(std::u16string_view ALower, uint32_t& AColor) {
  static constexpr struct {
    std::u16string_view Name;
    uint32_t Color;
  } kColors[] = {{u"red", 0xFFFF0000u},   {u"blue", 0xFF0000FFu},   {u"green", 0xFF008000u}, {u"black", 0xFF000000u},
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
  static constexpr struct {
    std::u16string_view Text;
    TConditionOp Op;
  } kOps[] = {{u"<=", coLe}, {u">=", coGe}, {u"<>", coNe}, {u"<", coLt}, {u">", coGt}, {u"=", coEq}};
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
    std::u16string_view symbol = AText.substr(
        1, AText.find(u'-') == std::u16string_view::npos ? std::u16string_view::npos : AText.find(u'-') - 1);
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
  // The next "]" after the bracket being read, looked for again only once passed, so that a run
  // of "[" without a "]" is read in one pass.
  std::size_t nextClose = 0;
  auto closeAfter = [&](std::size_t AFrom) {
    if (nextClose != std::u16string_view::npos && nextClose < AFrom) nextClose = S.find(u']', AFrom);
    return nextClose;
  };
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
    } else if (c == u'[' && closeAfter(i + 1) != std::u16string_view::npos) {
      const std::size_t close = nextClose;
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
  return ALower == u'y' || ALower == u'm' || ALower == u'd' || ALower == u'h' || ALower == u's' || ALower == u'e' ||
         ALower == u'b';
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

// A sign written escaped or quoted ("\+", "\"-\""), which after an exponent marker is its sign.
bool IsLiteralSign(const TRaw& R) { return R.Kind == rkLiteral && (R.Text == u"+" || R.Text == u"-"); }
bool IsExponentSign(const TRaw& R) { return IsRawChar(R, u'+') || IsRawChar(R, u'-') || IsLiteralSign(R); }
char16_t ExponentSignChar(const TRaw& R) { return R.Kind == rkLiteral ? R.Text[0] : R.Char; }

// The exponent marker at I: "E" or "e", its sign and a digit placeholder, with quoted or escaped
// text allowed between the marker and the sign, and any literal text between the sign and the
// digits ("0.0|e-|0"). The sign may be escaped itself ("0.00E\+00", as some programs write the
// code). The index of the sign, or 0 when there is no marker at I.
std::size_t ExponentSignAt(const std::vector<TRaw>& R, std::size_t I) {
  if (I >= R.size() || !IsRawChar(R[I], u'e')) return 0;
  std::size_t k = I + 1;
  while (k < R.size() && R[k].Kind == rkLiteral && !IsLiteralSign(R[k])) ++k;
  if (k >= R.size() || !IsExponentSign(R[k])) return 0;
  std::size_t d = k + 1;
  while (d < R.size() && IsRawGap(R[d])) ++d;
  return d < R.size() && IsRawPlaceholder(R[d]) ? k : 0;
}

// True when the raw tokens from AFrom to ATo hold an exponent marker after a placeholder.
bool HasExponentMarker(const std::vector<TRaw>& R, std::size_t AFrom, std::size_t ATo) {
  bool seenPlaceholder = false;
  for (std::size_t i = AFrom; i < ATo; ++i) {
    if (IsRawPlaceholder(R[i])) seenPlaceholder = true;
    else if (seenPlaceholder && IsRawChar(R[i], u'e') && ExponentSignAt(R, i) != 0) return true;
  }
  return false;
}

void BuildNumberItems(const std::vector<TRaw>& R, std::size_t AFrom, std::size_t ATo, TSection& S) {
  uint8_t zone = zInt;
  bool seenPlaceholder = false;
  // In a scientific code "%" and commas that would scale are plain characters: the mantissa
  // carries the scale already.
  const bool scientific = HasExponentMarker(R, AFrom, ATo);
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
      if (scientific) {
        std::size_t end = i;
        while (end < ATo && IsRawChar(R[end], u',')) ++end;
        if (end >= ATo || !IsRawPlaceholder(R[end])) {
          // Commas right before the exponent marker close the mantissa: they neither show nor
          // scale ("0.0,E+00").
          if (end >= ATo || ExponentSignAt(R, end) == 0) AddLiteral(S.Items, std::u16string(end - i, u','));
          i = end;
          continue;
        }
      }
      i = ReadCommas(R, i, zone, S);
      continue;
    } else if (c == u',' && zone == zExp) {
      // A comma among or after the exponent's digits neither shows nor scales.
    } else if (const std::size_t sign = seenPlaceholder && zone != zExp ? ExponentSignAt(R, i) : 0; sign != 0) {
      AddItem(S.Items, ikExponent, ExponentSignChar(R[sign]), zExp, c);
      for (std::size_t k = i + 1; k < sign; ++k) S.Items.back().Text += R[k].Text;
      S.Scientific = true;
      zone = zExp;
      i = sign + 1;
      continue;
    } else {
      if (c == u'%' && !scientific) S.Scale10 += 2;
      AddLiteral(S.Items, std::u16string_view(&c, 1));
    }
    ++i;
  }
}

// The fraction bar: a "/" whose nearest neighbours past blanks and literal text are a
// placeholder on the left and a placeholder or a digit 1 to 9 on the right. npos when there is none.
std::size_t FindFractionBar(const std::vector<TRaw>& R) {
  for (std::size_t i = 0; i < R.size(); ++i) {
    if (!IsRawChar(R[i], u'/')) continue;
    std::size_t l = i;
    while (l > 0 && IsRawGap(R[l - 1])) --l;
    std::size_t r = i + 1;
    while (r < R.size() && IsRawGap(R[r])) ++r;
    if (l == 0 || !IsRawPlaceholder(R[l - 1]) || r >= R.size()) continue;
    if (IsRawPlaceholder(R[r]) || (R[r].Kind == rkChar && R[r].Char >= u'1' && R[r].Char <= u'9')) return i;
  }
  return std::u16string::npos;
}

void BuildFractionItems(const std::vector<TRaw>& R, std::size_t ABar, TSection& S) {
  std::size_t numEnd = ABar;
  while (numEnd > 0 && IsRawGap(R[numEnd - 1])) --numEnd;
  std::size_t numStart = numEnd;
  while (numStart > 0 && IsRawPlaceholder(R[numStart - 1])) --numStart;
  for (std::size_t k = 0; k < numStart; ++k) S.HasIntPart = S.HasIntPart || IsRawPlaceholder(R[k]);

  BuildNumberItems(R, 0, numStart, S);
  // The text between the whole part and the numerator.
  S.GapFirst = S.Items.size();
  if (S.HasIntPart)
    while (S.GapFirst > 0 && S.Items[S.GapFirst - 1].Kind != ikDigit) --S.GapFirst;
  S.FracFirst = S.Items.size();
  for (std::size_t k = numStart; k < numEnd; ++k) AddItem(S.Items, ikDigit, R[k].Char, zNumerator);
  for (std::size_t k = numEnd; k < ABar; ++k) AddLiteral(S.Items, RawText(R[k]));
  AddLiteral(S.Items, u"/");
  std::size_t k = ABar + 1;
  for (; k < R.size() && IsRawGap(R[k]); ++k) AddLiteral(S.Items, RawText(R[k]));
  int placeholders = 0;
  for (; k < R.size() && IsRawPlaceholder(R[k]); ++k, ++placeholders)
    AddItem(S.Items, ikDigit, R[k].Char, zDenominator);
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

std::size_t RawRunLength(const std::vector<TRaw>& R, std::size_t I, char16_t ALower) {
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
    if (lc == u'b' && RawRunLength(R, i, lc) == 1 && calendar) {
      S.Hijri = IsRawChar(R[i + 1], u'2');
      i += 2;
      continue;
    }
    // A run of one letter is one token, taken whole so that each run is counted once; other
    // characters stand alone.
    const bool letter = lc >= u'a' && lc <= u'z';
    const std::size_t length = letter ? RawRunLength(R, i, lc) : 1;
    TItemKind kind = letter ? DateRunKind(lc, length) : ikLiteral;
    // Once "[h]" or "[s]" has shown, a later h or s counts elapsed time too.
    if (elapsedHours && (kind == ikHour || kind == ikHour2)) kind = ikElapsedHours;
    if (elapsedSeconds && (kind == ikSecond || kind == ikSecond2)) kind = ikElapsedSeconds;
    if (kind != ikLiteral) {
      AddItem(S.Items, kind, 0, zInt, static_cast<uint16_t>(std::min<std::size_t>(length, 255)));
      if (kind == ikMillis || kind == ikMillis3) S.SubSecondDigits = 3;
      i += length;
      continue;
    }
    if (letter) {
      for (std::size_t k = i; k < i + length; ++k) AddLiteral(S.Items, std::u16string_view(&R[k].Char, 1));
      i += length;
      continue;
    }
    if (lc == u'.' && i + 1 < R.size() && IsRawChar(R[i + 1], u'0')) {
      const std::size_t zeros = RawRunLength(R, i + 1, u'0');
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
    // A fraction has no decimal point: not after a whole part with decimals ("0.0 ?/?"), not in
    // its numerator or denominator. Mainstream programs refuse such a code.
    s.Malformed = std::any_of(raws.begin(), raws.end(), [](const TRaw& R) { return IsRawChar(R, u'.'); });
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

}  // namespace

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
      if (s.Malformed) {
        // Refused, and shown as General in cells, as LibreOffice shows it.
        auto general = std::make_unique<TCompiledFormat>();
        general->Kind = ckGeneral;
        general->Refused = true;
        return general;
      }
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

}  // namespace Quadrivon::NumberFormatDetail
