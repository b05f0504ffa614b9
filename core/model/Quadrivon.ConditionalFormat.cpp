#include "Quadrivon.ConditionalFormat.hpp"

#include <algorithm>
#include <array>

#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.TextLocale.hpp"

namespace Quadrivon {

namespace {

struct TCfKeyword {
  std::u16string_view Keyword;
  TCfOperator Operator;
};

constexpr std::array<TCfKeyword, 27> CfKeywords{{
    {u"equal", cfoEqual},
    {u"eq", cfoEqual},
    {u"=", cfoEqual},
    {u"notequal", cfoNotEqual},
    {u"ne", cfoNotEqual},
    {u"<>", cfoNotEqual},
    {u"greaterthan", cfoGreaterThan},
    {u"gt", cfoGreaterThan},
    {u">", cfoGreaterThan},
    {u"lessthan", cfoLessThan},
    {u"lt", cfoLessThan},
    {u"<", cfoLessThan},
    {u"greaterequal", cfoGreaterEqual},
    {u"gte", cfoGreaterEqual},
    {u">=", cfoGreaterEqual},
    {u"lessequal", cfoLessEqual},
    {u"lte", cfoLessEqual},
    {u"<=", cfoLessEqual},
    {u"between", cfoBetween},
    {u"notbetween", cfoNotBetween},
    {u"contains", cfoContainsText},
    {u"containstext", cfoContainsText},
    {u"notcontains", cfoNotContainsText},
    {u"notcontainstext", cfoNotContainsText},
    {u"beginswith", cfoBeginsWith},
    {u"startswith", cfoBeginsWith},
    {u"endswith", cfoEndsWith},
}};

// Orders texts by their code units with a-z folded to A-Z: negative, 0 or positive.
int CompareTextAscii(std::u16string_view A, std::u16string_view B) {
  const std::u16string a = AsciiUpperCase(A), b = AsciiUpperCase(B);
  return a.compare(b);
}

bool TextOperatorMatches(TCfOperator AOperator, std::u16string_view T, std::u16string_view F1, std::u16string_view F2) {
  switch (AOperator) {
    case cfoCellValue:
    case cfoEqual: return SameTextAscii(TrimBlanks(T), TrimBlanks(F1));
    case cfoNotEqual: return !SameTextAscii(TrimBlanks(T), TrimBlanks(F1));
    case cfoGreaterThan: return CompareTextAscii(T, F1) > 0;
    case cfoLessThan: return CompareTextAscii(T, F1) < 0;
    case cfoGreaterEqual: return CompareTextAscii(T, F1) >= 0;
    case cfoLessEqual: return CompareTextAscii(T, F1) <= 0;
    case cfoBetween: return CompareTextAscii(T, F1) >= 0 && CompareTextAscii(T, F2) <= 0;
    case cfoNotBetween: return CompareTextAscii(T, F1) < 0 || CompareTextAscii(T, F2) > 0;
    default: return false;
  }
}

// The numeric test; false in AApplies when the bounds send the rule to the text comparison.
bool NumberOperatorMatches(TCfOperator AOperator, double V, double N1, bool AHasN2, double N2, bool& AApplies) {
  AApplies = true;
  if ((AOperator == cfoBetween || AOperator == cfoNotBetween) && !AHasN2) {
    AApplies = false;
    return false;
  }
  const double lo = std::min(N1, N2), hi = std::max(N1, N2);
  switch (AOperator) {
    case cfoNotEqual: return CompareWithTolerance(V, N1) != 0;
    case cfoGreaterThan: return CompareWithTolerance(V, N1) > 0;
    case cfoLessThan: return CompareWithTolerance(V, N1) < 0;
    case cfoGreaterEqual: return CompareWithTolerance(V, N1) >= 0;
    case cfoLessEqual: return CompareWithTolerance(V, N1) <= 0;
    case cfoBetween: return CompareWithTolerance(V, lo) >= 0 && CompareWithTolerance(V, hi) <= 0;
    case cfoNotBetween: return CompareWithTolerance(V, lo) < 0 || CompareWithTolerance(V, hi) > 0;
    default: return CompareWithTolerance(V, N1) == 0;  // cfoCellValue, cfoEqual
  }
}

bool RuleMatches(const TConditionalFormatRule& ARule, std::u16string_view T, bool AIsNumber, double ANumber) {
  if (!ARule.OtherType.empty()) return false;
  const std::u16string_view f1 = ARule.Formula1, f2 = ARule.Formula2;
  switch (ARule.Operator_) {
    case cfoContainsText: return LocaleContainsText(T, f1);
    case cfoNotContainsText: return !LocaleContainsText(T, f1);
    case cfoBeginsWith: return LocaleStartsWithText(T, f1);
    case cfoEndsWith: return LocaleEndsWithText(T, f1);
    default: break;
  }
  if (ARule.HasBoundValues) {
    // A bound given by its computed value: a number compares as a number, any other value as
    // its text; a bound that is no formula as it is written.
    const TCellValue& v1 = ARule.BoundValue1;
    const TCellValue& v2 = ARule.BoundValue2;
    double n1 = 0, n2 = 0;
    const bool num1 = v1.Kind == cvkNumber ? (n1 = v1.Number, true) : v1.Kind == cvkEmpty && TryReadNumber(f1, n1);
    const bool num2 = v2.Kind == cvkNumber ? (n2 = v2.Number, true) : v2.Kind == cvkEmpty && TryReadNumber(f2, n2);
    if (v1.Kind == cvkError || v2.Kind == cvkError) return false;
    if (AIsNumber && num1) {
      bool applies = false;
      const bool matches = NumberOperatorMatches(ARule.Operator_, ANumber, n1, num2, n2, applies);
      if (applies) return matches;
    }
    const std::u16string t1 = v1.Kind == cvkEmpty ? std::u16string(f1) : v1.ToDisplayString();
    const std::u16string t2 = v2.Kind == cvkEmpty ? std::u16string(f2) : v2.ToDisplayString();
    return TextOperatorMatches(ARule.Operator_, T, t1, t2);
  }
  double n1 = 0, n2 = 0;
  if (AIsNumber && TryReadNumber(f1, n1)) {
    bool applies = false;
    const bool hasN2 = TryReadNumber(f2, n2);
    const bool matches = NumberOperatorMatches(ARule.Operator_, ANumber, n1, hasN2, n2, applies);
    if (applies) return matches;
  }
  return TextOperatorMatches(ARule.Operator_, T, f1, f2);
}

bool CoversCell(const TConditionalFormatRule& ARule, int32_t ACol, int32_t ARow) {
  return std::any_of(ARule.Ranges.begin(), ARule.Ranges.end(),
                     [&](const TCellRange& r) { return r.Contains(ACol, ARow); });
}

void ApplyRule(const TConditionalFormatRule& ARule, TCellFormat& AFmt) {
  if (ARule.HasFill) AFmt.Fill = ARule.Fill;
  if (ARule.HasFontColor) AFmt.Font.Color = ARule.FontColor;
  if (ARule.HasBold) AFmt.Font.Bold = ARule.Bold;
  if (ARule.HasItalic) AFmt.Font.Italic = ARule.Italic;
}


// ---- the formulas a rule holds ----

// Each formula rule ARule holds, through ARewrite: the formula bounds of a value rule and the
// formulas of a rule kept for the file formats.
void RewriteRuleFormulas(TConditionalFormatRule& ARule, const TFormulaRewriter& ARewrite) {
  if (!ARule.OtherType.empty()) {
    bool changed = false;
    const std::string xml = RewriteFormulasInKeptXml(Utf16ToUtf8(ARule.OtherContent), ARewrite, changed);
    if (changed) ARule.OtherContent = Utf8ToUtf16(xml);
    return;
  }
  if (ARule.Operator_ >= cfoContainsText) return;  // the text to look for
  for (std::u16string* bound : {&ARule.Formula1, &ARule.Formula2}) {
    if (bound->empty() || bound->front() != u'=') continue;
    bool changed = false;
    std::u16string adjusted = ARewrite(*bound, changed);
    if (changed) *bound = std::move(adjusted);
  }
}

}  // namespace

TCfOperator ParseCfOperator(std::u16string_view AText) {
  const std::u16string key = AsciiLowerCase(TrimBlanks(AText));
  for (const TCfKeyword& k : CfKeywords)
    if (key == k.Keyword) return k.Operator;
  return cfoCellValue;
}

std::u16string CfOperatorName(TCfOperator AOperator) {
  static constexpr std::array<std::u16string_view, 13> Names{
      u"cellValue", u"equal",      u"notEqual",     u"greaterThan",     u"lessThan",   u"greaterEqual", u"lessEqual",
      u"between",   u"notBetween", u"containsText", u"notContainsText", u"beginsWith", u"endsWith"};
  return std::u16string(AOperator < Names.size() ? Names[AOperator] : Names[0]);
}

// ---- TConditionalFormatList ----

TConditionalFormatRule TConditionalFormatList::GetRule(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) return {};
  return FRules[static_cast<std::size_t>(AIndex)];
}

void TConditionalFormatList::DeleteRule(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  FRules.erase(FRules.begin() + AIndex);
}

bool TConditionalFormatList::SetBoundValues(int32_t AIndex, const TCellValue& AValue1, const TCellValue& AValue2) {
  if (AIndex < 0 || AIndex >= Count()) return false;
  TConditionalFormatRule& rule = FRules[static_cast<std::size_t>(AIndex)];
  if (rule.HasBoundValues && rule.BoundValue1 == AValue1 && rule.BoundValue2 == AValue2) return false;
  rule.HasBoundValues = true;
  rule.BoundValue1 = AValue1;
  rule.BoundValue2 = AValue2;
  return true;
}

void TConditionalFormatList::ClearOverlapping(const TCellRange& ARange) {
  for (std::size_t i = FRules.size(); i-- > 0;) {
    std::vector<TCellRange>& ranges = FRules[i].Ranges;
    std::erase_if(ranges, [&](const TCellRange& r) { return r.Intersects(ARange); });
    if (ranges.empty()) FRules.erase(FRules.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool TConditionalFormatList::Evaluate(int32_t ACol, int32_t ARow, std::u16string_view ADisplayText, bool AIsNumber,
                                      double ANumber, TCellFormat& AFmt) const {
  bool matched = false;
  for (const TConditionalFormatRule& rule : FRules) {
    if (!CoversCell(rule, ACol, ARow) || !RuleMatches(rule, ADisplayText, AIsNumber, ANumber)) continue;
    ApplyRule(rule, AFmt);
    matched = true;
    if (rule.StopIfTrue) break;
  }
  return matched;
}

void TConditionalFormatList::Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  if (ADelta == 0) return;
  for (std::size_t i = FRules.size(); i-- > 0;) {
    TConditionalFormatRule& rule = FRules[i];
    int32_t dCol = 0, dRow = 0;
    if (!ShiftAnchoredRanges(rule.Ranges, AAxis, AAt, ADelta, dCol, dRow)) {
      FRules.erase(FRules.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (dCol != 0 || dRow != 0)
      RewriteRuleFormulas(rule, [&](std::u16string_view AFormula, bool& AChanged) {
        return OffsetSharedFormula(AFormula, dCol, dRow, AChanged);
      });
  }
}

void TConditionalFormatList::Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  for (TConditionalFormatRule& rule : FRules)
    for (TCellRange& range : rule.Ranges) range = MoveRangeRule(range, AAxis, AStart, ACount, AFinalStart);
}

void TConditionalFormatList::AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows,
                                            int32_t AStart, int32_t ADelta) {
  if (ADelta == 0) return;
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  for (TConditionalFormatRule& rule : FRules)
    RewriteRuleFormulas(rule, [&](std::u16string_view AFormula, bool& AChanged) {
      return AdjustFormula(AFormula, ATargetSheet, AOnTargetSheet, axis, AStart, ADelta, AChanged);
    });
}

void TConditionalFormatList::AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows,
                                                   int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (ACount < 1 || AFinalStart == AStart) return;
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  for (TConditionalFormatRule& rule : FRules)
    RewriteRuleFormulas(rule, [&](std::u16string_view AFormula, bool& AChanged) {
      return AdjustFormulaForMove(AFormula, ATargetSheet, AOnTargetSheet, axis, AStart, ACount, AFinalStart, AChanged);
    });
}

void TConditionalFormatList::ShiftRows(int32_t AStartRow, int32_t ADelta) { Shift(saRows, AStartRow, ADelta); }
void TConditionalFormatList::ShiftColumns(int32_t AStartCol, int32_t ADelta) { Shift(saColumns, AStartCol, ADelta); }
void TConditionalFormatList::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  Move(saRows, AStartRow, ACount, AFinalStart);
}
void TConditionalFormatList::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  Move(saColumns, AStartCol, ACount, AFinalStart);
}

bool TConditionalFormatList::RewriteFormulas(const TFormulaRewriter& ARewrite) {
  bool any = false;
  for (TConditionalFormatRule& rule : FRules)
    RewriteRuleFormulas(rule, [&](std::u16string_view AFormula, bool& AChanged) {
      std::u16string rewritten = ARewrite(AFormula, AChanged);
      any = any || AChanged;
      return rewritten;
    });
  return any;
}

}  // namespace Quadrivon
