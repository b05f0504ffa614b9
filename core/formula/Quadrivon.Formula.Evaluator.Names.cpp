// Resolution of sheet names, structured references and defined names; INDIRECT and OFFSET.

#include <cmath>

#include "Quadrivon.Formula.Evaluator.Internal.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

using namespace EvaluatorDetail;

namespace {

// "[1]Data" -> "Data", "$Data" -> "Data", "'It''s'" -> "It's".
std::u16string CleanSheetName(std::u16string_view AName) {
  std::u16string_view s = AName;
  if (s.size() >= 3 && s[0] == u'[') {
    std::size_t i = 1;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') ++i;
    if (i > 1 && i < s.size() && s[i] == u']' && i + 1 < s.size()) s = s.substr(i + 1);
  }
  if (!s.empty() && s[0] == u'$') s = s.substr(1);
  if (s.size() >= 2 && s.front() == u'\'' && s.back() == u'\'') {
    std::u16string out;
    const std::u16string_view inner = s.substr(1, s.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == u'\'' && i + 1 < inner.size() && inner[i + 1] == u'\'') ++i;
    }
    return out;
  }
  return std::u16string(s);
}

bool ToNumber(const TFormulaArg& AArg, double& AValue) {
  const TCellValue v = AArg.First();
  AValue = 0.0;
  switch (v.Kind) {
    case cvkEmpty: return true;
    case cvkNumber: AValue = v.Number; return std::isfinite(v.Number);
    case cvkBoolean: AValue = v.BooleanValue ? 1 : 0; return true;
    case cvkText: return TryParseDouble(TrimBlanks(v.Text.View()), AValue) && std::isfinite(AValue);
    default: return false;
  }
}

}  // namespace

TWorksheet* TFormulaEvaluator::ResolveSheet(int32_t ASheetIndex, std::u16string_view ASheetName) const {
  if (!FWorkbook) return nullptr;
  if (ASheetName.empty())
    return (ASheetIndex >= 0 && ASheetIndex < FWorkbook->SheetCount()) ? FWorkbook->GetSheet(ASheetIndex)
                                                                          : FWorkbook->ActiveSheet();
  const int32_t index = ResolveSheetIndex(ASheetIndex, ASheetName);
  return index >= 0 ? FWorkbook->GetSheet(index) : nullptr;
}

int32_t TFormulaEvaluator::ResolveSheetIndex(int32_t ASheetIndex, std::u16string_view ASheetName) const {
  if (ASheetName.empty()) return ASheetIndex >= 0 ? ASheetIndex : (FWorkbook ? FWorkbook->ActiveSheetIndex() : -1);
  if (!FWorkbook) return -1;
  const std::u16string cleaned = CleanSheetName(ASheetName);
  for (int32_t i = 0; i < FWorkbook->SheetCount(); ++i)
    if (SameTextAscii(FWorkbook->GetSheet(i)->Name(), cleaned)) return i;
  if (!SameTextAscii(cleaned, ASheetName))
    for (int32_t i = 0; i < FWorkbook->SheetCount(); ++i)
      if (SameTextAscii(FWorkbook->GetSheet(i)->Name(), ASheetName)) return i;
  return -1;
}

bool TFormulaEvaluator::ResolveTableColumn(int32_t ASheetIndex, std::u16string_view ATableName,
                                           std::u16string_view AColumnName, int32_t& AOutSheet,
                                           TCellRange& AOutRange) const {
  AOutSheet = -1;
  AOutRange = TCellRange::Create(0, 0, -1, -1);
  if (!FWorkbook) return false;
  const std::u16string_view column = TrimBlanks(AColumnName);
  auto rangeOf = [&](const TSheetTable& ATable, int32_t ASheet) {
    const TCellRange range = column.empty() ? ATable.DataRange() : ATable.ColumnDataRange(column);
    if (range.EndRow < range.StartRow) return false;
    AOutSheet = ASheet;
    AOutRange = range;
    return true;
  };
  const bool validSheet = ASheetIndex >= 0 && ASheetIndex < FWorkbook->SheetCount();
  if (!TrimBlanks(ATableName).empty()) {
    if (validSheet)
      if (const TSheetTable* t = FWorkbook->GetSheet(ASheetIndex)->Tables().FindByName(ATableName))
        return rangeOf(*t, ASheetIndex);
    for (int32_t i = 0; i < FWorkbook->SheetCount(); ++i) {
      if (i == ASheetIndex) continue;
      if (const TSheetTable* t = FWorkbook->GetSheet(i)->Tables().FindByName(ATableName)) return rangeOf(*t, i);
    }
    return false;
  }
  if (!validSheet || FEvalCol < 1 || FEvalRow < 1) return false;
  const TSheetTable* t = FWorkbook->GetSheet(ASheetIndex)->Tables().FindContaining(FEvalCol, FEvalRow);
  return t && rangeOf(*t, ASheetIndex);
}

// A defined name as a function argument: its formula on the array path, so a name that stands
// for a range hands over the whole range.
TFormulaArg TFormulaEvaluator::EvalNamedFormulaArg(std::u16string_view AName, int32_t ASheetIndex) {
  const std::u16string key = TWorkbook::NormalizeName(AName);
  std::u16string formula;
  if (key.empty() || !FWorkbook || !FWorkbook->FindNamedFormulaFor(key, ASheetIndex, formula))
    return TFormulaArg::FromScalar(TCellValue::FromError(ceName));
  if (FVisitingNames.count(key)) return TFormulaArg::FromScalar(TCellValue::FromError(ceCirc));
  TSetMemberGuard<std::unordered_set<std::u16string>, std::u16string> visiting(FVisitingNames, key);
  TCounterGuard inName(FNameDepth);
  const TAstTree tree = TFormulaParser::Parse(formula);
  return EvalArg(tree.Root(), TEvalScope{ASheetIndex, TRefShift{}});
}

TCellValue TFormulaEvaluator::EvalNamedFormula(std::u16string_view AName, int32_t ASheetIndex) {
  const std::u16string key = TWorkbook::NormalizeName(AName);
  std::u16string formula;
  if (key.empty() || !FWorkbook || !FWorkbook->FindNamedFormulaFor(key, ASheetIndex, formula)) return TCellValue::FromError(ceName);
  if (FVisitingNames.count(key)) return TCellValue::FromError(ceCirc);
  TSetMemberGuard<std::unordered_set<std::u16string>, std::u16string> visiting(FVisitingNames, key);
  TCounterGuard inName(FNameDepth);
  return Evaluate(formula, ASheetIndex);
}

TCellValue TFormulaEvaluator::EvalIndirectRef(std::u16string_view AText, int32_t ASheetIndex) {
  std::u16string s;
  for (char16_t ch : TrimBlanks(AText))
    if (ch != u'$') s += ch;
  if (s.empty()) return TCellValue::FromError(ceRef);
  std::u16string_view sheetName, ref = s;
  const std::size_t bang = s.find(u'!');
  if (bang != std::u16string::npos) {
    sheetName = std::u16string_view(s).substr(0, bang);
    if (sheetName.size() >= 2 && sheetName.front() == u'\'' && sheetName.back() == u'\'')
      sheetName = sheetName.substr(1, sheetName.size() - 2);
    ref = std::u16string_view(s).substr(bang + 1);
  }
  // The quotes are gone already; a name cleaned again would lose a doubled quote.
  int32_t sheet = -1;
  if (sheetName.empty()) {
    sheet = ResolveSheetIndex(ASheetIndex, u"");
  } else if (FWorkbook) {
    for (int32_t i = 0; i < FWorkbook->SheetCount() && sheet < 0; ++i)
      if (SameTextAscii(FWorkbook->GetSheet(i)->Name(), sheetName)) sheet = i;
    if (sheet < 0) sheet = ResolveSheetIndex(ASheetIndex, sheetName);
  }
  if (sheet < 0) return TCellValue::FromError(ceRef);
  if (ref.find(u':') == std::u16string_view::npos) {
    const TCellAddress a = TCellAddress::FromA1(ref);
    if (a.Col < 1 || a.Row < 1) return TCellValue::FromError(ceRef);
    return GetRawCellValue(sheet, a.Col, a.Row);
  }
  const TCellRange r = TCellRange::FromA1(ref).Normalize();
  if (r.StartCol < 1 || r.StartRow < 1) return TCellValue::FromError(ceRef);
  if (r.StartCol == r.EndCol && FEvalRow >= r.StartRow && FEvalRow <= r.EndRow)
    return GetRawCellValue(sheet, r.StartCol, FEvalRow);
  if (r.StartRow == r.EndRow && FEvalCol >= r.StartCol && FEvalCol <= r.EndCol)
    return GetRawCellValue(sheet, FEvalCol, r.StartRow);
  return GetRawCellValue(sheet, r.StartCol, r.StartRow);
}

TFormulaArg TFormulaEvaluator::EvalOffsetRef(std::span<const TFormulaArg> AArgs, int32_t ASheetIndex) {
  auto error = [](TCellErrorCode ACode) { return TFormulaArg::FromScalar(TCellValue::FromError(ACode)); };
  if (AArgs.size() < 3 || !AArgs[0].HasOrigin) return error(ceValue);
  double rows, cols;
  if (!ToNumber(AArgs[1], rows) || !ToNumber(AArgs[2], cols)) return error(ceValue);
  const TFormulaArg& base = AArgs[0];
  double height = std::max(base.IsRange ? base.RowCount : 1, 1), width = std::max(base.IsRange ? base.ColCount : 1, 1);
  double v;
  if (AArgs.size() >= 4 && ToNumber(AArgs[3], v)) height = std::trunc(v);
  if (AArgs.size() >= 5 && ToNumber(AArgs[4], v)) width = std::trunc(v);
  if (height < 1 || width < 1) return error(ceRef);
  const double col = base.OriginCol + std::trunc(cols), row = base.OriginRow + std::trunc(rows);
  if (col < 1 || row < 1 || col + width - 1 > MaxColumns || row + height - 1 > MaxRows) return error(ceRef);
  const int32_t sheet = base.OriginSheetIndex >= 0 ? base.OriginSheetIndex : ASheetIndex;
  const TCellRange area = TCellRange::Create(static_cast<int32_t>(col), static_cast<int32_t>(row),
                                             static_cast<int32_t>(col + width - 1), static_cast<int32_t>(row + height - 1));
  if (area.StartCol == area.EndCol && area.StartRow == area.EndRow) {
    TFormulaArg one = TFormulaArg::FromRange({GetRawCellValue(sheet, area.StartCol, area.StartRow)}, 1, 1);
    one.OriginCol = area.StartCol;
    one.OriginRow = area.StartRow;
    one.OriginSheetIndex = sheet;
    one.HasOrigin = true;
    return one;
  }
  // Read in place: OFFSET over the whole sheet builds no array.
  TCounterGuard untrusted(FNameDepth);  // not a recorded precedent: uncomputed formulas are computed first
  return ReadRange(sheet, area);
}

}  // namespace Quadrivon
