/*
 * Turns cell values into the items, captions and figures of a pivot table. A source value can pass
 * through grouping and then yield a key for identity or a caption for display, while the filters
 * compare captions of the record's values as they stand. Numbers gather in TPivotStats, one at a
 * time through AddNumber or as whole partial results through Merge, and Aggregate reads the wanted
 * figure at the end; PivotAggregate runs the same path over a plain list. Date and number texts
 * follow the shared FormatSettings, so results can change with the regional settings.
 */
#include "Quadrivon.Pivot.Compute.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.FormatSettings.hpp"

namespace Quadrivon {

namespace {

constexpr double kLastDateSerial = 2958466.0;  // 1 January 10000

struct TPivotDateParts {
  int64_t Year = 0;
  int32_t Month = 0, Day = 0, Hour = 0, Minute = 0;
};

// Whole minutes are what the finest grouping shows; seconds round to the nearest minute's
// second count first so that 23:59:59.9999 does not show as 24:00.
bool DecodeSerial(double ASerial, TPivotDateParts& AOut) {
  // The negated test also turns away NaN, which fails both comparisons, before the cast to an
  // integer.
  if (!(ASerial >= 0.0 && ASerial < kLastDateSerial)) return false;
  int64_t days = static_cast<int64_t>(std::floor(ASerial));
  int64_t secs = static_cast<int64_t>(std::llround((ASerial - static_cast<double>(days)) * 86400.0));
  // Rounding can fill the whole day: a fraction of 0.999999 is 86399.91 seconds, rounds to 86400
  // and becomes 00:00 of the next day.
  if (secs >= 86400) {
    ++days;
    secs = 0;
  }
  const TCivilDate date = DateFromSerial(days);
  AOut.Year = date.Year;
  AOut.Month = static_cast<int32_t>(date.Month);
  AOut.Day = static_cast<int32_t>(date.Day);
  AOut.Hour = static_cast<int32_t>(secs / 3600);
  AOut.Minute = static_cast<int32_t>(secs % 3600 / 60);
  return true;
}

// Reads hours and minutes with optional seconds and an optional trailing day-half marker, giving a
// fraction of a day. "2:30 PM", with those regional marks, gives hour 14 and 52200 / 86400. A lone
// hour is refused, and AFraction is written only on success.
bool ReadClockPart(std::u16string_view AText, double& AFraction) {
  const TFormatSettings& fs = FormatSettings();
  std::u16string_view t = TrimBlanks(AText);
  int32_t shift = 0;
  for (const auto& [marker, hours] : {std::pair{fs.TimePMString, 12}, std::pair{fs.TimeAMString, 0}}) {
    if (!marker.empty() && t.size() > marker.size() && SameTextAscii(t.substr(t.size() - marker.size()), marker)) {
      t = TrimBlanks(t.substr(0, t.size() - marker.size()));
      // 12 stands for the afternoon marker, -1 for the morning one and 0 for none; -1 is only a
      // flag and is not added to the hour.
      shift = hours == 12 ? 12 : -1;
      break;
    }
  }
  int32_t parts[3] = {0, 0, 0};
  int count = 0;
  for (std::size_t start = 0; count < 3;) {
    const std::size_t sep = t.find(fs.TimeSeparator, start);
    const std::u16string_view piece = t.substr(start, sep == std::u16string_view::npos ? sep : sep - start);
    if (!TryParseInt32(piece, parts[count]) || parts[count] < 0) return false;
    ++count;
    if (sep == std::u16string_view::npos) break;
    start = sep + 1;
    // A separator after the third piece means a fourth one follows, so the text is no clock time.
    if (count == 3) return false;
  }
  if (count < 2 || parts[1] > 59 || parts[2] > 59) return false;
  int32_t hour = parts[0];
  if (shift != 0) {
    if (hour < 1 || hour > 12) return false;
    // The remainder maps 12 to 0 first, so 12 with the morning marker is hour 0 and 12 with the
    // afternoon marker stays 12.
    hour = hour % 12 + (shift == 12 ? 12 : 0);
  }
  if (hour > 23) return false;
  AFraction = (hour * 3600.0 + parts[1] * 60.0 + parts[2]) / 86400.0;
  return true;
}

// A regional short date, optionally followed by a blank and a clock time.
bool ReadDateTimeText(std::u16string_view AText, double& ASerial) {
  const std::u16string_view t = TrimBlanks(AText);
  const std::size_t blank = t.find(u' ');
  double day = 0.0, clock = 0.0;
  // Without a blank, the length is npos and the whole text is read as the date.
  if (!TryReadShortDate(t.substr(0, blank), day)) return false;
  if (blank != std::u16string_view::npos && !ReadClockPart(t.substr(blank + 1), clock)) return false;
  ASerial = day + clock;
  return true;
}

std::u16string TwoDigits(int64_t AValue) { return (AValue < 10 ? u"0" : u"") + IntToText(AValue); }

std::u16string DateGroupText(const TPivotDateParts& D, TPivotDateGroup AGroup) {
  const std::u16string year = IntToText(D.Year);
  const std::u16string ym = year + u"-" + TwoDigits(D.Month);
  switch (AGroup) {
    case pdgYears: return year;
    // Integer division puts three months in each quarter: month 8 gives 7 / 3 + 1 = 3, so "Q3".
    case pdgQuarters: return u"Q" + IntToText((D.Month - 1) / 3 + 1) + u" " + year;
    case pdgMonths: return ym;
    case pdgDays: return ym + u"-" + TwoDigits(D.Day);
    case pdgHours: return ym + u"-" + TwoDigits(D.Day) + u" " + TwoDigits(D.Hour);
    default: return ym + u"-" + TwoDigits(D.Day) + u" " + TwoDigits(D.Hour) + u":" + TwoDigits(D.Minute);
  }
}

// Numbers are taken as date serials and texts are parsed. A value of another kind, an unreadable
// text or a serial out of range comes back unchanged and so stays an item of its own beside the
// date groups.
TCellValue DateGrouped(const TCellValue& AValue, TPivotDateGroup AGroup) {
  double serial = 0.0;
  if (AValue.Kind == cvkNumber) serial = AValue.Number;
  else if (AValue.Kind != cvkText || !ReadDateTimeText(AValue.Text.View(), serial)) return AValue;
  TPivotDateParts parts;
  if (!DecodeSerial(serial, parts)) return AValue;
  return TCellValue::FromText(DateGroupText(parts, AGroup));
}

std::u16string BinBoundText(double AValue) { return GeneralNumberText(AValue, FormatSettings().DecimalSeparator); }

// The first group listing the caption wins. Matching on captions lets "(blank)" in a list catch
// values with an empty display text. GroupNames may be shorter than ManualItems: the second group
// without a name becomes "Group2".
bool ManualGrouped(const TPivotGroupDef& G, const TCellValue& AValue, TCellValue& AOut) {
  const std::u16string caption = PivotItemCaption(AValue);
  for (std::size_t i = 0; i < G.ManualItems.size(); ++i) {
    for (const std::u16string& item : G.ManualItems[i]) {
      if (!SameTextAscii(item, caption)) continue;
      const bool named = i < G.GroupNames.size() && !G.GroupNames[i].empty();
      AOut = TCellValue::FromText(named ? G.GroupNames[i] : u"Group" + IntToText(static_cast<int64_t>(i) + 1));
      return true;
    }
  }
  return false;
}

// Calculated-field operands name fields; the left one takes the last field of that name.
int32_t LastFieldNamed(const TTextArray& ANames, std::u16string_view AName) {
  for (std::size_t i = ANames.size(); i-- > 0;)
    if (SameTextAscii(ANames[i], AName)) return static_cast<int32_t>(i);
  return -1;
}

// The static empty value keeps the returned reference valid when the index is -1 or the record is
// shorter than the field list.
const TCellValue& ValueAt(const TPivotRecord& ARecord, int32_t AIndex) {
  static const TCellValue empty;
  return AIndex >= 0 && static_cast<std::size_t>(AIndex) < ARecord.size() ? ARecord[static_cast<std::size_t>(AIndex)]
                                                                          : empty;
}

// Field names come before literals, so a field named "2" hides the number 2. Once a field matches,
// a value that is not numeric fails the operand without trying the text as a literal.
bool CalcOperand(std::u16string_view AText, const TTextArray& ANames, const TPivotRecord& ARecord, bool AAllowLiteral,
                 double& AOut) {
  const int32_t field = LastFieldNamed(ANames, AText);
  if (field >= 0) return PivotValueAsNumber(ValueAt(ARecord, field), AOut);
  return AAllowLiteral && TryReadNumber(AText, AOut);
}

bool InItems(const TTextArray& AItems, std::u16string_view AText) {
  return std::any_of(AItems.begin(), AItems.end(), [&](const std::u16string& I) { return SameTextAscii(I, AText); });
}

}  // namespace

// The leading letter keeps kinds apart: the number 1 is "N1" and the text "1" is "T1". Kinds
// without a case of their own share the "T" form, so equal display texts make them one item.
std::u16string PivotItemKey(const TCellValue& AValue) {
  switch (AValue.Kind) {
    case cvkNumber: return u"N" + GeneralNumberText(AValue.Number);
    case cvkBoolean: return AValue.BooleanValue ? u"BT" : u"BF";
    case cvkError: return u"E" + IntToText(AValue.ErrorCode);
    default: return u"T" + AValue.ToDisplayString();
  }
}

std::u16string PivotItemCaption(const TCellValue& AValue) {
  std::u16string text = AValue.ToDisplayString();
  return text.empty() ? std::u16string(u"(blank)") : text;
}

bool PivotValueAsNumber(const TCellValue& AValue, double& ANumber) {
  switch (AValue.Kind) {
    case cvkNumber: ANumber = AValue.Number; return true;
    case cvkBoolean: ANumber = AValue.BooleanValue ? 1.0 : 0.0; return true;
    case cvkText: return TryReadNumber(TrimBlanks(AValue.Text.View()), ANumber);
    default: return false;
  }
}

// Definitions are tried in order. A date grouping settles the result at once, even when it leaves
// the value unchanged; a number bin that cannot apply falls through to the manual lists, and a
// miss there moves on to the next definition.
TCellValue PivotGroupedValue(const TPivotTable& APivot, int32_t AField, const TCellValue& AValue) {
  for (const TPivotGroupDef& g : APivot.Groups()) {
    if (g.FieldIndex != AField) continue;
    if (g.DateGroup != pdgNone) return DateGrouped(AValue, g.DateGroup);
    double x = 0.0;
    if (g.NumBy > 0 && PivotValueAsNumber(AValue, x)) {
      // Flooring keeps bins even below the start, and the lower bound belongs to the bin. With
      // start 0 and width 10, 25 gives k = 2 and "20-30", 30 gives "30-40", and -5 gives k = -1
      // and "-10-0".
      const double k = std::floor((x - g.NumStart) / g.NumBy);
      return TCellValue::FromText(BinBoundText(g.NumStart + k * g.NumBy) + u"-" +
                                  BinBoundText(g.NumStart + (k + 1) * g.NumBy));
    }
    TCellValue grouped;
    if (ManualGrouped(g, AValue, grouped)) return grouped;
  }
  return AValue;
}

TCellValue EvaluatePivotCalcField(std::u16string_view AFormula, const TTextArray& AFieldNames,
                                  const TPivotRecord& ARecord) {
  const std::u16string_view s = TrimBlanks(AFormula);
  if (s.empty()) return {};
  // The search starts at the second character, so a leading sign is not taken for the operator.
  // The first operator found splits the formula, and everything after it is one operand:
  // "Sales*-2" leaves "-2" on the right.
  const std::size_t op = s.size() > 1 ? s.find_first_of(u"+-*/", 1) : std::u16string_view::npos;
  if (op == std::u16string_view::npos) {
    // A formula that is only a name takes the first field so named, whereas operands take the
    // last. No match gives a default value here, not the ceValue of a failed operand.
    for (std::size_t i = 0; i < AFieldNames.size(); ++i)
      if (SameTextAscii(AFieldNames[i], s)) return ValueAt(ARecord, static_cast<int32_t>(i));
    return {};
  }
  double left = 0.0, right = 0.0;
  if (!CalcOperand(TrimBlanks(s.substr(0, op)), AFieldNames, ARecord, false, left) ||
      !CalcOperand(TrimBlanks(s.substr(op + 1)), AFieldNames, ARecord, true, right))
    return TCellValue::FromError(ceValue);
  switch (s[op]) {
    case u'+': return TCellValue::FromNumber(left + right);
    case u'-': return TCellValue::FromNumber(left - right);
    case u'*': return TCellValue::FromNumber(left * right);
    default: return right == 0.0 ? TCellValue::FromError(ceDiv0) : TCellValue::FromNumber(left / right);
  }
}

// A record must pass the selection of every filtered field, and one matching item is enough within
// a field. An empty selection or a field index outside the record restricts nothing.
bool PivotRowPassesFilters(const TPivotTable& APivot, const TPivotRecord& ARecord) {
  for (const auto& [field, items] : APivot.FilterSelections()) {
    if (field < 0 || static_cast<std::size_t>(field) >= ARecord.size() || items.empty()) continue;
    if (!InItems(items, PivotItemCaption(ARecord[static_cast<std::size_t>(field)]))) return false;
  }
  return true;
}

// ANums holds only the numbers, so the record count comes separately: three records with two
// numbers give 3 for paCount and 2 for paCountNums.
double PivotAggregate(const std::vector<double>& ANums, TPivotAgg AAgg, int32_t ACountAll) {
  TPivotStats stats;
  for (double x : ANums) stats.AddNumber(x);
  stats.CountAll = ACountAll;
  return stats.Aggregate(AAgg);
}

// Shares are fractions, not multiplied by 100, and a zero total gives 0 instead of a division by
// zero. For psaIndex, value 20 with grand total 100, row total 40 and column total 25 gives 2000 /
// 1000 = 2. The rank is passed in ready made.
double PivotShowAsValue(double AValue, double AGrand, double ARowTotal, double AColTotal, TPivotShowAs AShowAs,
                        int32_t ARank) {
  switch (AShowAs) {
    case psaPercentOfGrand: return AGrand == 0 ? 0.0 : AValue / AGrand;
    case psaPercentOfRow: return ARowTotal == 0 ? 0.0 : AValue / ARowTotal;
    case psaPercentOfCol: return AColTotal == 0 ? 0.0 : AValue / AColTotal;
    case psaIndex:
      return AGrand == 0 || ARowTotal == 0 || AColTotal == 0 ? 0.0 : AValue * AGrand / (ARowTotal * AColTotal);
    case psaRank: return ARank;
    default: return AValue;
  }
}

std::u16string PivotValueCaption(const TPivotFieldRef& AField, const TPivotCache& ACache) {
  if (!AField.CustomName.empty()) return AField.CustomName;
  // The numeric value of Agg is the position in this table, so its order must follow TPivotAgg.
  // Values past the end are clamped to the last prefix.
  static const char16_t* const prefixes[] = {u"Sum of ",     u"Count of ", u"Count of ",   u"Average of ",
                                             u"Min of ",     u"Max of ",   u"Product of ", u"StdDev of ",
                                             u"StdDevp of ", u"Var of ",   u"Varp of "};
  const std::size_t agg = std::min<std::size_t>(AField.Agg, std::size(prefixes) - 1);
  const bool cacheField = AField.CacheFieldIndex >= 0 && AField.CacheFieldIndex < ACache.FieldCount();
  return prefixes[agg] +
         (cacheField ? ACache.FieldNames()[static_cast<std::size_t>(AField.CacheFieldIndex)] : u"Value");
}

// ---- TPivotStats ----

void TPivotStats::AddNumber(double AValue) noexcept {
  // The first number replaces the initial 0, which would otherwise pass for a real minimum or
  // maximum. CountAll is not touched here and must be kept by the caller.
  Min = N == 0 ? AValue : std::min(Min, AValue);
  Max = N == 0 ? AValue : std::max(Max, AValue);
  ++N;
  Sum += AValue;
  Product *= AValue;
  // The order matters: N is already raised, and the second factor uses the new mean. Adding 2, 4
  // and 6 moves Mean through 2, 3 and 4 and M2 through 0, 2 and 8.
  const double delta = AValue - Mean;
  Mean += delta / static_cast<double>(N);
  M2 += delta * (AValue - Mean);
}

void TPivotStats::Merge(const TPivotStats& AOther) noexcept {
  // Records are added before the early exits, so a set without numbers still counts for paCount.
  CountAll += AOther.CountAll;
  if (AOther.N == 0) return;
  if (N == 0) {
    // Copying the other set takes over its Min and Max instead of comparing them with the initial
    // zeros; the count summed above is put back afterwards.
    const int64_t count = CountAll;
    *this = AOther;
    CountAll = count;
    return;
  }
  const double n = static_cast<double>(N + AOther.N);
  const double delta = AOther.Mean - Mean;
  // M2 and Mean need the old N, so N is raised only after them. Merging {2, 4} (mean 3, M2 2) with
  // {9} gives delta 6, M2 = 2 + 36 * 2 * 1 / 3 = 26 and mean 5.
  M2 += AOther.M2 + delta * delta * static_cast<double>(N) * static_cast<double>(AOther.N) / n;
  Mean += delta * static_cast<double>(AOther.N) / n;
  N += AOther.N;
  Sum += AOther.Sum;
  Product *= AOther.Product;
  Min = std::min(Min, AOther.Min);
  Max = std::max(Max, AOther.Max);
}

double TPivotStats::Aggregate(TPivotAgg AAgg) const noexcept {
  if (AAgg == paCount) return static_cast<double>(CountAll);
  if (AAgg == paCountNums) return static_cast<double>(N);
  // Both counts are answered above; every other figure of a set without numbers is 0, even the
  // product, whose running value starts at 1.
  if (N == 0) return 0.0;
  const double n = static_cast<double>(N);
  // A negative M2 would turn the square roots below into NaN.
  const double m2 = std::max(M2, 0.0);
  switch (AAgg) {
    case paAverage: return Sum / n;
    case paMin: return Min;
    case paMax: return Max;
    case paProduct: return Product;
    // The sample forms divide by n - 1 and so need two numbers. For {2, 4}, M2 is 2, so paVar
    // gives 2 and paVarp gives 1.
    case paStdDev: return N < 2 ? 0.0 : std::sqrt(m2 / (n - 1));
    case paStdDevp: return std::sqrt(m2 / n);
    case paVar: return N < 2 ? 0.0 : m2 / (n - 1);
    case paVarp: return m2 / n;
    default: return Sum;
  }
}

}  // namespace Quadrivon
