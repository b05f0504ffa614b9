/*
 * Keeps a sheet's validation rules in one ordered vector and answers, for a cell, which rule
 * governs it, what prompt it shows and whether a typed text passes. RuleAt takes the first rule
 * covering the cell; ValidateValue trims the text and either looks it up among list items or turns
 * it and the bounds into numbers and compares them. A map from upper-cased names to vector
 * positions sits beside the rules, so whatever erases a rule must rebuild it. A structural edit
 * takes two calls: Shift or Move changes the ranges, AdjustFormulas or AdjustFormulasForMove the
 * references inside the bounds.
 */
#include "Quadrivon.DataValidation.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.RowColSizing.hpp"

namespace Quadrivon {

namespace {

constexpr char16_t DefaultErrorTitle[] = u"Data Validation";
constexpr char16_t DefaultErrorMessage[] = u"This value doesn't match the data validation restrictions for this cell.";

// The length test keeps a lone quote from serving as both the opening and the closing one, and
// lets ParseListItems cut two characters off without underflow.
bool IsQuoted(std::u16string_view AText) { return AText.size() >= 2 && AText.front() == u'"' && AText.back() == u'"'; }

void EraseDollarsInPlace(std::u16string& AText) { std::erase(AText, u'$'); }

// A typed value of a date rule: a date serial number or a date in the short date format.
bool TryReadDateValue(std::u16string_view AText, double& AValue) {
  return TryReadNumber(AText, AValue) || TryReadShortDate(AText, AValue);
}

// A bound that is not a number (or, for date rules, no date) counts as 0.
double ReadBound(std::u16string_view AFormula, TDataValidationType AType) {
  // Returns an explicit 0 on failure, so the result does not depend on what a failed read leaves
  // in value.
  double value = 0;
  const std::u16string_view text = TrimBlanks(AFormula);
  const bool ok = AType == dvtDate ? TryReadDateValue(text, value) : TryReadNumber(text, value);
  return ok ? value : 0.0;
}

// The two range operators take their bounds in either order: 10 and 1 accept 5 just as 1 and 10
// do. The others look at F1 alone, and an operator outside the enumeration restricts nothing.
bool OperatorHolds(TDataValidationOperator AOperator, double V, double F1, double F2) {
  const double lo = std::min(F1, F2), hi = std::max(F1, F2);
  switch (AOperator) {
    case dvoBetween: return CompareWithTolerance(V, lo) >= 0 && CompareWithTolerance(V, hi) <= 0;
    // The exact opposite of between: a value within tolerance of a bound counts as inside and is
    // refused here.
    case dvoNotBetween: return CompareWithTolerance(V, lo) < 0 || CompareWithTolerance(V, hi) > 0;
    case dvoEqual: return CompareWithTolerance(V, F1) == 0;
    case dvoNotEqual: return CompareWithTolerance(V, F1) != 0;
    case dvoGreaterThan: return CompareWithTolerance(V, F1) > 0;
    case dvoLessThan: return CompareWithTolerance(V, F1) < 0;
    case dvoGreaterEqual: return CompareWithTolerance(V, F1) >= 0;
    case dvoLessEqual: return CompareWithTolerance(V, F1) <= 0;
    default: return true;
  }
}

// The value a numeric rule compares; false when the text is not acceptable for the type.
bool TryRuleValue(const TDataValidationRule& ARule, std::u16string_view T, double& V) {
  switch (ARule.ValidationType) {
    // Counts UTF-16 units of the text ValidateValue has trimmed, so blanks around it do not count
    // and a character outside the basic plane counts as two.
    case dvtTextLength: V = static_cast<double>(T.size()); return true;
    case dvtDate: return TryReadDateValue(T, V);
    // This test is exact, without the tolerance used for bounds: 2.5 fails because its truncation
    // is 2.
    case dvtWhole: return TryReadNumber(T, V) && V == std::trunc(V);
    default: return TryReadNumber(T, V);  // dvtDecimal
  }
}

bool ListContains(const std::vector<std::u16string>& AItems, std::u16string_view T) {
  return std::any_of(AItems.begin(), AItems.end(), [&](const std::u16string& item) { return SameTextAscii(item, T); });
}

bool IsValid(const TDataValidationRule& ARule, std::u16string_view T, const std::vector<std::u16string>& AListItems) {
  switch (ARule.ValidationType) {
    case dvtList:
      // Items resolved by the caller win; otherwise the rule's own literal items are used. A range
      // reference parses to no items, so unless the caller resolves it nothing typed matches.
      return ListContains(AListItems.empty() ? TDataValidationList::ParseListItems(ARule.Formula1) : AListItems, T);
    case dvtWhole:
    case dvtDecimal:
    case dvtDate:
    case dvtTime:
    case dvtTextLength: {
      double v = 0;
      // Text that cannot be read as the rule's type fails before the operator is asked, so "abc"
      // fails even a "not equal" rule on decimals.
      if (!TryRuleValue(ARule, T, v)) return false;
      return OperatorHolds(ARule.Operator_, v, ReadBound(ARule.Formula1, ARule.ValidationType),
                           ReadBound(ARule.Formula2, ARule.ValidationType));
    }
    default: return true;  // dvtCustom needs the formula engine; it passes here
  }
}

// True when AText has a comma outside parentheses, as the items of a literal list are separated.
bool HasTopLevelComma(std::u16string_view AText) noexcept {
  // "Yes,No" has such a comma, "OFFSET(A1,0,1)" has not. Depth stops at 0, so a stray closing
  // parenthesis does not hide a comma after it.
  int32_t depth = 0;
  for (const char16_t c : AText) {
    if (c == u'(') ++depth;
    else if (c == u')') depth = std::max(depth - 1, 0);
    else if (c == u',' && depth == 0) return true;
  }
  return false;
}

// Literal bounds (numbers, quoted texts, literal lists) are kept exactly as typed. A list's source
// without a comma between items is a formula (a range, a defined name as the file formats write
// it without "=", a call): rewriting it changes nothing unless a reference or name in it changed.
bool IsFormulaBound(std::u16string_view AFormula, bool AIsList) {
  const std::u16string_view t = TrimBlanks(AFormula);
  if (t.empty() || IsQuoted(t)) return false;
  if (t.front() == u'=') return true;
  // The range test comes first so that a reference which happens to contain a comma is not taken
  // for a literal list.
  if (AIsList) return TDataValidationList::IsListRangeFormula(t) || !HasTopLevelComma(t);
  double number = 0;
  return !TryReadNumber(t, number);
}

}  // namespace

int CompareWithTolerance(double AValue, double ABound) noexcept {
  // Scaling by the smaller magnitude makes the test symmetric: swapping the arguments only flips
  // the sign. Near 1000000 the tolerance is 0.000001; when either number is below 1 in size, the
  // floor of 1e-12 applies.
  const double tolerance = std::max(std::min(std::fabs(AValue), std::fabs(ABound)) * 1e-12, 1e-12);
  if (std::fabs(AValue - ABound) <= tolerance) return 0;
  return AValue < ABound ? -1 : 1;
}

// ---- Rules and names ----

void TDataValidationList::Clear() {
  FRules.clear();
  FNameIndex.clear();
}

void TDataValidationList::AddRule(const TDataValidationRule& ARule) {
  FRules.push_back(ARule);
  // Runs after the append, so Count() - 1 is the new rule's position. An earlier rule of that name
  // stays in the list and still governs its ranges; only the lookup by name moves on.
  if (!ARule.Name.empty()) FNameIndex[AsciiUpperCase(ARule.Name)] = Count() - 1;
}

// Gives -1 for an unknown name and for an empty one, since unnamed rules are not put in the index.
int32_t TDataValidationList::FindNamed(std::u16string_view AName) const {
  auto it = FNameIndex.find(AsciiUpperCase(AName));
  return it == FNameIndex.end() ? -1 : it->second;
}

void TDataValidationList::AddNamedPrompt(std::u16string_view AName, std::u16string_view APrompt,
                                         std::u16string_view ATitle, bool AShow) {
  const int32_t index = FindNamed(AName);
  // An existing rule keeps its type, bounds and ranges; only the prompt fields change.
  if (index >= 0) {
    TDataValidationRule& rule = FRules[static_cast<std::size_t>(index)];
    rule.Prompt = APrompt;
    rule.PromptTitle = ATitle;
    rule.ShowInputMessage = AShow;
    return;
  }
  // The new rule has type dvtNone and no ranges: it governs no cell until BindNameToRange gives it
  // one, and even then it accepts any value.
  TDataValidationRule rule;
  rule.Name = AName;
  rule.Prompt = APrompt;
  rule.PromptTitle = ATitle;
  rule.ShowInputMessage = AShow;
  rule.AllowBlank = true;
  AddRule(rule);
}

void TDataValidationList::BindNameToRange(std::u16string_view AName, const TCellRange& ARange) {
  // An unknown name first gets a rule with an empty prompt, which FindPromptAt does not report.
  // Binding may therefore come before AddNamedPrompt, which later fills in the same rule.
  if (FindNamed(AName) < 0) AddNamedPrompt(AName, u"", u"", true);
  const int32_t index = FindNamed(AName);
  // The index is still -1 here when the name is empty.
  if (index >= 0) FRules[static_cast<std::size_t>(index)].Ranges.push_back(ARange);
}

TDataValidationRule TDataValidationList::GetRule(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) return {};
  return FRules[static_cast<std::size_t>(AIndex)];
}

void TDataValidationList::RebuildNameIndex() {
  FNameIndex.clear();
  // Walking upwards lets the last rule of a repeated name win, as in AddRule.
  for (std::size_t i = 0; i < FRules.size(); ++i)
    if (!FRules[i].Name.empty()) FNameIndex[AsciiUpperCase(FRules[i].Name)] = static_cast<int32_t>(i);
}

// ---- Lookups and checks ----

const TDataValidationRule* TDataValidationList::RuleAt(int32_t ACol, int32_t ARow) const noexcept {
  // The first covering rule decides alone, even if it restricts nothing, so list order matters
  // where ranges overlap. The pointer leads into FRules and must not be kept across a change of
  // the list.
  for (const TDataValidationRule& rule : FRules)
    for (const TCellRange& range : rule.Ranges)
      if (range.Contains(ACol, ARow)) return &rule;
  return nullptr;
}

bool TDataValidationList::FindRuleAt(int32_t ACol, int32_t ARow, TDataValidationRule& ARule) const {
  const TDataValidationRule* rule = RuleAt(ACol, ARow);
  ARule = rule ? *rule : TDataValidationRule{};
  return rule != nullptr;
}

bool TDataValidationList::FindPromptAt(int32_t ACol, int32_t ARow, std::u16string& ATitle,
                                       std::u16string& APrompt) const {
  ATitle.clear();
  APrompt.clear();
  const TDataValidationRule* rule = RuleAt(ACol, ARow);
  // A covering rule without a prompt ends the search; later rules are not asked.
  if (!rule || !rule->ShowInputMessage || rule->Prompt.empty()) return false;
  ATitle = rule->PromptTitle;
  APrompt = rule->Prompt;
  return true;
}

bool TDataValidationList::ValidateValue(int32_t ACol, int32_t ARow, std::u16string_view AText,
                                        const std::vector<std::u16string>& AListItems, std::u16string& AErrorTitle,
                                        std::u16string& AErrorMessage, TDataValidationErrorStyle& AErrorStyle) const {
  AErrorTitle.clear();
  AErrorMessage.clear();
  AErrorStyle = dvesStop;
  const TDataValidationRule* rule = RuleAt(ACol, ARow);
  if (!rule || rule->ValidationType == dvtNone) return true;
  const std::u16string_view t = TrimBlanks(AText);
  // A blank that is not allowed still goes through the type's check: a text length rule sees
  // length 0, which "less than 5" accepts.
  if (t.empty() && rule->AllowBlank) return true;
  if (IsValid(*rule, t, AListItems)) return true;
  // The style is reported even when the rule shows no message of its own; the title and message
  // then come from the defaults below.
  AErrorStyle = rule->ErrorStyle;
  if (rule->ShowErrorMessage) {
    AErrorTitle = rule->ErrorTitle;
    AErrorMessage = rule->Error;
  }
  if (AErrorMessage.empty()) AErrorMessage = DefaultErrorMessage;
  if (AErrorTitle.empty()) AErrorTitle = DefaultErrorTitle;
  return false;
}

bool TDataValidationList::IsListRangeFormula(std::u16string_view AFormula1) {
  const std::u16string_view trimmed = TrimBlanks(AFormula1);
  if (trimmed.empty() || IsQuoted(trimmed)) return false;
  // Reduces the text to plain A1 form: "=Data!$A$1:$A$3" ends up as "A1:A3". The sheet name is
  // split off but not checked.
  std::u16string t(trimmed.front() == u'=' ? trimmed.substr(1) : trimmed);
  EraseDollarsInPlace(t);
  std::u16string sheet, first, second;
  if (SplitSheetRefText(t, sheet, first, second)) {
    t = second.empty() ? first : first + u":" + second;
    EraseDollarsInPlace(t);
  }
  const TCellRange r = TCellRange::FromA1(t);
  return r.StartCol >= 1 && r.StartRow >= 1;
}

std::vector<std::u16string> TDataValidationList::ParseListItems(std::u16string_view AFormula1) {
  std::u16string_view t = TrimBlanks(AFormula1);
  std::vector<std::u16string> items;
  // Quoted text is always literal, even a single item that reads like a cell ("Q1").
  if (IsQuoted(t)) t = t.substr(1, t.size() - 2);
  else if (IsListRangeFormula(t)) return items;
  // The loop runs one step past the last character, so the end of the text closes the last item
  // like a separator. Empty pieces are dropped: "Yes, No;;Maybe" gives Yes, No and Maybe.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] != u',' && t[i] != u';') continue;
    const std::u16string_view piece = TrimBlanks(t.substr(start, i - start));
    if (!piece.empty()) items.emplace_back(piece);
    start = i + 1;
  }
  return items;
}

// ---- Structural changes ----

void TDataValidationList::Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  if (ADelta == 0) return;
  // Goes backwards so that erasing a rule does not move those still to be visited.
  for (std::size_t i = FRules.size(); i-- > 0;) {
    TDataValidationRule& rule = FRules[i];
    std::vector<TCellRange> kept;
    for (TCellRange range : rule.Ranges) {
      if (!ShiftRangeRule(range, AAxis, AAt, ADelta)) continue;
      // A range pushed over the sheet's edge ends there (one over a whole column stays so); one
      // pushed wholly past it is gone.
      const int32_t limit = AAxis == saRows ? MaxRows : MaxColumns;
      int32_t& start = AAxis == saRows ? range.StartRow : range.StartCol;
      int32_t& end = AAxis == saRows ? range.EndRow : range.EndCol;
      if (ADelta > 0 && start > limit) continue;
      if (ADelta > 0 && end > limit) end = limit;
      kept.push_back(range);
    }
    rule.Ranges = std::move(kept);
    // A named rule outlives its ranges, so its prompt can be bound to cells again.
    if (rule.Ranges.empty() && rule.Name.empty()) FRules.erase(FRules.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Erasing changes the positions of later rules, which the name index holds.
  RebuildNameIndex();
}

void TDataValidationList::Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  // Ranges are replaced one for one and no rule goes, so the name index stays valid.
  for (TDataValidationRule& rule : FRules)
    for (TCellRange& range : rule.Ranges) range = MoveRangeRule(range, AAxis, AStart, ACount, AFinalStart);
}

void TDataValidationList::ShiftRows(int32_t AStartRow, int32_t ADelta) { Shift(saRows, AStartRow, ADelta); }
void TDataValidationList::ShiftColumns(int32_t AStartCol, int32_t ADelta) { Shift(saColumns, AStartCol, ADelta); }
void TDataValidationList::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  Move(saRows, AStartRow, ACount, AFinalStart);
}
void TDataValidationList::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  Move(saColumns, AStartCol, ACount, AFinalStart);
}

bool TDataValidationList::RewriteBounds(const TBoundRewriter& AAdjust) {
  // A bound whose references all stayed is not stored again: it keeps its text exactly.
  bool any = false;
  auto rewrite = [&](std::u16string& AFormula, bool AIsList) {
    if (!IsFormulaBound(AFormula, AIsList)) return;
    bool changed = false;
    // The returned text counts only when the callback sets changed, which starts false for each
    // bound.
    std::u16string adjusted = AAdjust(AFormula, changed);
    if (changed) AFormula = std::move(adjusted);
    any = any || changed;
  };
  for (TDataValidationRule& rule : FRules) {
    rewrite(rule.Formula1, rule.ValidationType == dvtList);
    rewrite(rule.Formula2, false);
  }
  return any;
}

// Also meant for the lists of other sheets, with AOnTargetSheet false, as their bounds can refer
// to the target sheet. The rules' ranges are left to ShiftRows and ShiftColumns.
void TDataValidationList::AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows,
                                         int32_t AStart, int32_t ADelta) {
  if (ADelta == 0) return;
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  RewriteBounds([&](std::u16string_view AFormula, bool& AChanged) {
    return AdjustFormula(AFormula, ATargetSheet, AOnTargetSheet, axis, AStart, ADelta, AChanged);
  });
}

void TDataValidationList::AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows,
                                                int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (ACount < 1 || AFinalStart == AStart) return;
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  RewriteBounds([&](std::u16string_view AFormula, bool& AChanged) {
    return AdjustFormulaForMove(AFormula, ATargetSheet, AOnTargetSheet, axis, AStart, ACount, AFinalStart, AChanged);
  });
}

}  // namespace Quadrivon
