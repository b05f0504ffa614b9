#include "Quadrivon.ValidationSources.hpp"

#include <algorithm>

#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.NameOffset.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

bool ReadValidationSourceRange(std::u16string_view AText, const TWorksheet& AHome, std::u16string& ASheet,
                               TCellRange& ARange) {
  std::u16string_view body = TrimBlanks(AText);
  if (!body.empty() && body.front() == u'=') body = TrimBlanks(body.substr(1));
  if (body.empty() || body.front() == u'"') return false;
  std::u16string text(body);
  if (text.find(u'!') == std::u16string::npos) text = QuoteSheetNameIfNeeded(AHome.Name()) + u"!" + text;
  // A bare sheet name is a plain word: "OFFSET(Lists!A1,0,0,3,1)" is a formula, not a sheet's cells.
  if (text.front() != u'\'') {
    for (const char16_t c : std::u16string_view(text).substr(0, text.find(u'!')))
      if (c < 128 && !IsAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'_' && c != u'.') return false;
  }
  if (!TPageSetupNamedRangeHelper::TryParseSheetRange(text, ASheet, ARange)) return false;
  std::u16string part = text.substr(text.rfind(u'!') + 1);
  std::erase(part, u'$');
  for (const char16_t c : part)
    if (!IsAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u':') return false;
  return part.find(u':') != std::u16string::npos || TCellAddress::FromA1(part).IsValid();
}

namespace {

// The non-empty texts of the range's stored cells, row by row; a formula cell gives its result.
std::vector<std::u16string> ValidationRangeItems(const TWorksheet& ASheet, const TCellRange& ARange) {
  std::vector<std::u16string> items;
  ASheet.Cells().VisitRange(ARange.Normalize(), [&items](const TCellStore::TEntry& AEntry) {
    TCellValue value;
    if (AEntry.IsFormula()) {
      const TCellStore::TSideRecord* side = AEntry.Side();
      if (side && side->HasCachedValue) value = side->CachedValue;
    } else {
      value = AEntry.Value();
    }
    if (std::u16string text = value.ToDisplayString(); !text.empty()) items.push_back(std::move(text));
    return items.size() < MaxValidationListItems;
  });
  return items;
}

// The items of a range source; nullopt when AText is no range reference. A missing sheet gives none.
std::optional<std::vector<std::u16string>> ValidationSourceRangeItems(const TWorkbook& AWorkbook,
                                                                      const TWorksheet& AHome,
                                                                      std::u16string_view AText) {
  std::u16string sheetName;
  TCellRange range;
  if (!ReadValidationSourceRange(AText, AHome, sheetName, range)) return std::nullopt;
  const TWorksheet* sheet = AWorkbook.FindSheet(sheetName);
  return sheet ? ValidationRangeItems(*sheet, range) : std::vector<std::u16string>{};
}

// NAME(...) as the whole text: a formula, not a literal list such as "Size(S),Size(L)".
bool ReadsAsOneFunctionCall(std::u16string_view AText) {
  std::size_t i = 0;
  while (i < AText.size() && (IsAsciiLetter(AText[i]) || AText[i] == u'.' || AText[i] == u'_' ||
                              (i > 0 && AText[i] >= u'0' && AText[i] <= u'9')))
    ++i;
  if (i == 0 || i >= AText.size() || AText[i] != u'(') return false;
  int depth = 0;
  bool quoted = false;
  for (; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    if (c == u'"') quoted = !quoted;
    if (quoted) continue;
    if (c == u'(') ++depth;
    if (c == u')' && --depth == 0) return i + 1 == AText.size();
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::u16string>> ValidationListItems(const TWorkbook& AWorkbook, int32_t ASheetIndex,
                                                               std::u16string_view AFormula1, int32_t ACol,
                                                               int32_t ARow) {
  const std::u16string_view text = TrimBlanks(AFormula1);
  const TWorksheet* home = AWorkbook.GetSheet(ASheetIndex);
  if (!home || text.empty() || text.front() == u'"') return TDataValidationList::ParseListItems(text);
  if (auto items = ValidationSourceRangeItems(AWorkbook, *home, text)) return items;
  const bool typedAsFormula = text.front() == u'=';
  const std::u16string_view body = typedAsFormula ? TrimBlanks(text.substr(1)) : text;
  if (IsValidDefinedName(body)) {
    std::u16string formula;
    if (AWorkbook.FindNamedFormulaFor(body, ASheetIndex, formula)) {
      formula = OffsetNameFormula(formula, std::max(ACol, 1) - 1, std::max(ARow, 1) - 1);
      if (auto items = ValidationSourceRangeItems(AWorkbook, *home, formula)) return items;
      return std::nullopt;  // a name computed by a formula
    }
    // An unknown name; without "=" the word is the one literal item, as a list typed in the model.
    if (typedAsFormula) return std::vector<std::u16string>{};
    return TDataValidationList::ParseListItems(text);
  }
  if (typedAsFormula || ReadsAsOneFunctionCall(body)) return std::nullopt;
  return TDataValidationList::ParseListItems(text);
}

namespace {

// A bound given as one cell ("$B$1", "=Lists!$B$1"): that cell's value as a literal bound, an
// empty cell counting as 0. Other bounds stay as typed.
std::u16string ValidationBoundValue(const TWorkbook& AWorkbook, const TWorksheet& AHome, const std::u16string& ABound) {
  std::u16string sheetName;
  TCellRange range;
  if (!ReadValidationSourceRange(ABound, AHome, sheetName, range) || range.StartCol != range.EndCol ||
      range.StartRow != range.EndRow)
    return ABound;
  const TWorksheet* sheet = AWorkbook.FindSheet(sheetName);
  if (!sheet) return ABound;
  const TCellValue value = sheet->GetEffectiveValue(range.StartCol, range.StartRow);
  if (value.Kind == cvkNumber) return GeneralNumberText(value.Number, FormatSettings().DecimalSeparator);
  return value.Kind == cvkEmpty ? u"0" : value.ToDisplayString();
}

// Validates AText against a copy of ARule on the one cell, with AItems as the whole list.
bool ValidationCopyAccepts(TDataValidationRule ARule, int32_t ACol, int32_t ARow, std::u16string_view AText,
                           const std::vector<std::u16string>& AItems, std::u16string& ATitle, std::u16string& AMessage,
                           TDataValidationErrorStyle& AStyle) {
  ARule.Name.clear();
  ARule.Ranges = {TCellRange::Create(ACol, ARow, ACol, ARow)};
  // With no items nothing but an allowed blank passes; never the source's own text.
  if (ARule.ValidationType == dvtList && AItems.empty()) ARule.Formula1 = u"\"\"";
  TDataValidationList single;
  single.AddRule(ARule);
  return single.ValidateValue(ACol, ARow, AText, AItems, ATitle, AMessage, AStyle);
}

}  // namespace

bool ValidationRefuses(const TWorkbook& AWorkbook, const TWorksheet& ASheet, int32_t ACol, int32_t ARow,
                       const std::u16string& AText, TValidationRefusal& ARefusal) {
  TDataValidationRule rule;
  if (!ASheet.Validations().FindRuleAt(ACol, ARow, rule)) return false;
  std::vector<std::u16string> items;
  if (rule.ValidationType == dvtList) {
    auto resolved = ValidationListItems(AWorkbook, AWorkbook.IndexOfSheet(&ASheet), rule.Formula1, ACol, ARow);
    if (!resolved) return false;  // a source worked out by a formula: nothing to check against here
    items = std::move(*resolved);
  }
  TDataValidationRule checked = rule;
  if (rule.ValidationType == dvtWhole || rule.ValidationType == dvtDecimal || rule.ValidationType == dvtDate ||
      rule.ValidationType == dvtTime || rule.ValidationType == dvtTextLength) {
    checked.Formula1 = ValidationBoundValue(AWorkbook, ASheet, rule.Formula1);
    checked.Formula2 = ValidationBoundValue(AWorkbook, ASheet, rule.Formula2);
  }
  std::u16string title, message;
  TDataValidationErrorStyle style = dvesStop;
  if (ValidationCopyAccepts(checked, ACol, ARow, AText, items, title, message, style)) return false;
  ARefusal.Rule = rule;
  ARefusal.Title = title.empty() ? u"Data Validation" : title;
  ARefusal.Message = message.empty() ? u"The value you entered is not valid." : message;
  ARefusal.Style = style;
  return true;
}

}  // namespace Quadrivon
