// Lookup and reference functions, and FILTER and SEQUENCE, which the evaluator calls directly.

#include <cmath>
#include <optional>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Formula.RangeCache.hpp"

namespace Quadrivon::Builtins {

namespace {

// A lookup value compared with cells: numerically when both convert, else by display text
// ignoring case; with AWildcards a text lookup value is a pattern ("*", "?", "~").
class TLookupKey {
 public:
  TLookupKey(const TCellValue& AValue, bool AWildcards, TDateSystem ADates)
      : FKind(AValue.Kind),
        FDates(ADates),
        FNumeric(TryValueToNumber(AValue, FNumber, ADates)),
        FText(AValue.ToDisplayString()) {
    if (AWildcards && AValue.Kind == cvkText && FText.find_first_of(u"*?~") != std::u16string::npos)
      FPattern.emplace(TCellValue::FromText(u"=" + AValue.Text), ADates);  // "=": no other operator is read
  }
  bool IsNumeric() const noexcept { return FNumeric; }
  double Number() const noexcept { return FNumber; }
  // Both sides convert: AX is the cell's number.
  bool BothNumeric(const TCellValue& ACell, double& AX) const noexcept {
    return FNumeric && TryValueToNumber(ACell, AX, FDates);
  }
  bool EqualsText(const TCellValue& ACell) const {
    if (FPattern) return ACell.Kind != cvkEmpty && FPattern->Matches(ACell);
    return SameTextIgnoringCase(ACell.ToDisplayString(), FText);
  }
  // Exact matching as spreadsheets do it: values of one kind only, so the number 13 never equals
  // the text "13", and an empty cell equals nothing (an empty lookup value is the number 0).
  bool Equals(const TCellValue& ACell) const {
    switch (FKind) {
      case cvkEmpty:
      case cvkNumber: return ACell.Kind == cvkNumber && ACell.Number == FNumber;
      case cvkBoolean: return ACell.Kind == cvkBoolean && ACell.BooleanValue == (FNumber != 0.0);
      case cvkText: return ACell.Kind == cvkText && EqualsText(ACell);
      default: return false;
    }
  }

 private:
  TCellValueKind FKind = cvkEmpty;
  TDateSystem FDates;
  double FNumber = 0.0;
  bool FNumeric;
  std::u16string FText;
  std::optional<TCriterion> FPattern;
};

// The exact scan of VLOOKUP, HLOOKUP and MATCH over one row or column: the position of the first
// match. A legacy block's repeated value is compared once per run.
std::optional<int32_t> ScanKeys(const TFormulaArg& AKeys, const TLookupKey& AKey) {
  std::optional<int32_t> exact;
  ForEachValueRunIn(AKeys, 0, AKeys.CellCount(), [&](int64_t AIndex, int64_t, const TCellValue& AValue) {
    if (AKey.Equals(AValue)) exact = static_cast<int32_t>(AIndex);
    return !exact;
  });
  return exact;
}

// The lookup value of an approximate search: an empty value is the number 0.
TCellValue ApproximateKey(const TCellValue& AValue) { return AValue.Kind == cvkEmpty ? NumberValue(0.0) : AValue; }

TCellValue TableLookup(const TFunctionCall& C, bool AVertical) {
  const TCellValue value = C.Value(0);
  if (value.Kind == cvkError) return value;
  const TFormulaArg& table = C.Arg(1);
  if (!table.IsRange) {
    // A single value stands for a table of one cell that holds no match; a text is no table.
    if (table.Scalar.Kind == cvkError) return table.Scalar;
    return ErrorValue(table.Scalar.Kind == cvkText ? ceValue : ceNA);
  }
  if (table.ColCount == 0 || table.RowCount == 0) return ErrorValue(ceRef);
  if (const TCellValue i = C.Value(2); i.Kind == cvkError) return i;
  double indexNumber = 0.0;
  if (!TryArgNumber(C.Arg(2), indexNumber, C.DateSystem())) return ErrorValue(ceValue);
  const int64_t index = TruncToInt64(indexNumber);
  if (index < 1) return ErrorValue(ceValue);
  if (index > (AVertical ? table.ColCount : table.RowCount)) return ErrorValue(ceRef);
  if (C.Has(3) && C.Value(3).Kind == cvkError) return C.Value(3);
  const bool approximate = !C.Has(3) || IsTruthy(C.Value(3));
  const TFormulaArg keys = AVertical ? table.Slice(0, 0, table.RowCount, 1) : table.Slice(0, 0, 1, table.ColCount);
  std::optional<int32_t> found;
  if (int32_t position = -1;
      !approximate && C.Context().RangeCache && C.Context().RangeCache->TryExactPosition(keys, value, true, position)) {
    if (position >= 0) found = position;
  } else if (approximate) {
    const TCellValue key = ApproximateKey(value);
    if (int32_t position = -1;
        key.Kind == cvkNumber && C.Context().RangeCache &&
        C.Context().RangeCache->TryOrderedPosition(keys, key.Number, true, C.DateSystem(), position)) {
      if (position >= 0) found = position;
    } else if (const int64_t at = ApproximateMatch(keys, key, false); at >= 0) {
      found = static_cast<int32_t>(at);
    }
  } else {
    found = ScanKeys(keys, TLookupKey(value, true, C.DateSystem()));
  }
  if (!found) return ErrorValue(ceNA);
  const int32_t k = static_cast<int32_t>(index - 1);
  return AVertical ? table.CellAt(*found, k) : table.CellAt(k, *found);
}

TCellValue VLookup(const TFunctionCall& C) { return TableLookup(C, true); }
TCellValue HLookup(const TFunctionCall& C) { return TableLookup(C, false); }

// INDEX(array, row, [column]): the cell, or with 0 the whole row or column, as a reference when
// the array is one (so INDEX(...):INDEX(...) and SUM(INDEX(A1:C3,0,2)) work). A one-row array
// takes a lone index as its column.
TFormulaArg Index(const TFunctionCall& C) {
  auto error = [](TCellErrorCode ACode) { return TFormulaArg::FromScalar(ErrorValue(ACode)); };
  const TFormulaArg& array = C.Arg(0);
  for (int32_t i = 0; i < C.Count(); ++i)
    if (!C.Arg(i).IsRange && C.Arg(i).Scalar.Kind == cvkError) return C.Arg(i);
  double rowNumber = 0.0, colNumber = 0.0;
  const bool hasRow = C.Has(1) && C.Value(1).Kind != cvkEmpty, hasCol = C.Has(2) && C.Value(2).Kind != cvkEmpty;
  if ((hasRow && !TryArgNumber(C.Arg(1), rowNumber, C.DateSystem())) ||
      (hasCol && !TryArgNumber(C.Arg(2), colNumber, C.DateSystem())))
    return error(ceValue);
  if (rowNumber < 0 || colNumber < 0) return error(ceValue);
  int64_t row = TruncToInt64(rowNumber), col = TruncToInt64(colNumber);
  // A single reference or array is area 1 (a union's area is chosen before the call).
  if (C.Has(3) && C.Value(3).Kind != cvkEmpty) {
    double area = 0.0;
    if (!TryArgNumber(C.Arg(3), area, C.DateSystem())) return error(ceValue);
    if (std::trunc(area) != 1.0) return error(area < 1 ? ceValue : ceRef);
  }
  const TFormulaArg block = AsRangeArg(array);
  const int32_t rows = block.RowCount, cols = block.ColCount;
  if (!hasCol && rows == 1 && cols > 1) {  // INDEX(A1:D1, 3): the lone index runs along the row
    col = row;
    row = 0;
  }
  if (row > rows || col > cols) return error(ceRef);
  if (row == 0 && col == 0) return array;
  const int32_t r0 = row == 0 ? 0 : static_cast<int32_t>(row - 1), c0 = col == 0 ? 0 : static_cast<int32_t>(col - 1);
  TFormulaArg part = block.Slice(r0, c0, row == 0 ? rows : 1, col == 0 ? cols : 1);
  if (!array.IsRange) return TFormulaArg::FromScalar(array.Scalar);
  return part;
}

// MATCH: exact for type 0 (through the range's index when one is kept), else the approximate
// search of sorted data, ascending for a positive type and descending for a negative one.
TCellValue Match(const TFunctionCall& C) {
  const TCellValue value = C.Value(0);
  if (value.Kind == cvkError) return value;
  if (!C.Arg(1).IsRange && C.Arg(1).Scalar.Kind == cvkError) return C.Arg(1).Scalar;
  const double typeNumber = C.Number(2, 1.0);
  const int64_t type = typeNumber > 0 ? 1 : typeNumber < 0 ? -1 : 0;
  const TFormulaArg array = AsRangeArg(C.Arg(1));
  if (array.RowCount > 1 && array.ColCount > 1) return ErrorValue(ceNA);
  if (type != 0) {
    const TCellValue key = ApproximateKey(value);
    if (int32_t position = -1;
        key.Kind == cvkNumber && C.Context().RangeCache &&
        C.Context().RangeCache->TryOrderedPosition(array, key.Number, type > 0, C.DateSystem(), position))
      return position >= 0 ? NumberValue(position + 1.0) : ErrorValue(ceNA);
    const int64_t at = ApproximateMatch(array, key, type < 0);
    return at >= 0 ? NumberValue(static_cast<double>(at + 1)) : ErrorValue(ceNA);
  }
  const TLookupKey key(value, true, C.DateSystem());
  if (int32_t position = -1;
      C.Context().RangeCache && C.Context().RangeCache->TryExactPosition(array, value, true, position))
    return position >= 0 ? NumberValue(position + 1.0) : ErrorValue(ceNA);
  const std::optional<int32_t> found = ScanKeys(array, key);
  return found ? NumberValue(*found + 1.0) : ErrorValue(ceNA);
}

int32_t AtLeastOne(int32_t AValue) noexcept { return AValue < 1 ? 1 : AValue; }

TCellValue Row(const TFunctionCall& C) {
  if (!C.Has(0)) return NumberValue(AtLeastOne(C.Context().EvalRow));
  return NumberValue(C.Arg(0).HasOrigin ? C.Arg(0).OriginRow : 1);
}

TCellValue Column(const TFunctionCall& C) {
  if (!C.Has(0)) return NumberValue(AtLeastOne(C.Context().EvalCol));
  return NumberValue(C.Arg(0).HasOrigin ? C.Arg(0).OriginCol : 1);
}

TCellValue Rows(const TFunctionCall& C) {
  if (!C.Arg(0).IsRange && C.Arg(0).Scalar.Kind == cvkError) return C.Arg(0).Scalar;
  return NumberValue(C.Arg(0).IsRange ? C.Arg(0).ReferenceRows() : 1);
}
TCellValue Columns(const TFunctionCall& C) {
  if (!C.Arg(0).IsRange && C.Arg(0).Scalar.Kind == cvkError) return C.Arg(0).Scalar;
  return NumberValue(C.Arg(0).IsRange ? C.Arg(0).ReferenceCols() : 1);
}

constexpr TFunctionSpec LookupTable[] = {
    {u"VLOOKUP", 3, 4, 0, fnfNone, VLookup},
    {u"HLOOKUP", 3, 4, 0, fnfNone, HLookup},
    {u"INDEX", 1, 4, 0, fnfNone, nullptr, Index},
    {u"MATCH", 2, 3, NumArgs(2), fnfNone, Match, nullptr, 0, NumArgs(0)},
    {u"ROW", 0, 1, 0, fnfNone, Row},
    {u"COLUMN", 0, 1, 0, fnfNone, Column},
    {u"ROWS", 1, 1, 0, fnfNone, Rows},
    {u"COLUMNS", 1, 1, 0, fnfNone, Columns},
};

TFormulaArg ScalarError(TCellErrorCode ACode) { return TFormulaArg::FromScalar(ErrorValue(ACode)); }

}  // namespace

std::span<const TFunctionSpec> LookupFunctions() noexcept { return LookupTable; }

}  // namespace Quadrivon::Builtins

namespace Quadrivon {

TFormulaArg EvalFilter(std::span<const TFormulaArg> AArgs, const TFormulaContext&) {
  using namespace Builtins;
  if (AArgs.size() < 2) return ScalarError(ceValue);
  try {
    const TFormulaArg array = AsRangeArg(AArgs[0]);
    const TFormulaArg include = AsRangeArg(AArgs[1]);
    if (include.RowCount == 1 && array.RowCount != 1 && include.ColCount == array.ColCount && array.ColCount > 1) {
      // A row of conditions keeps columns: filter the transposed array and turn the result back.
      std::vector<TCellValue> flipped, conditions;
      for (int32_t c = 0; c < array.ColCount; ++c)
        for (int32_t r = 0; r < array.RowCount; ++r) flipped.push_back(array.CellAt(r, c));
      include.ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
        conditions.push_back(AValue);
        return true;
      });
      const int32_t n = array.ColCount;
      std::vector<TFormulaArg> args = {TFormulaArg::FromRange(std::move(flipped), n, array.RowCount),
                                       TFormulaArg::FromRange(std::move(conditions), n, 1)};
      if (AArgs.size() > 2) args.push_back(AArgs[2]);
      const TFormulaArg kept = EvalFilter(args, {});
      if (!kept.IsRange) return kept;
      std::vector<TCellValue> back;
      for (int32_t c = 0; c < kept.ColCount; ++c)
        for (int32_t r = 0; r < kept.RowCount; ++r) back.push_back(kept.CellAt(r, c));
      return TFormulaArg::FromRange(std::move(back), kept.ColCount, kept.RowCount);
    }
    if (array.RowCount == 0 || include.RowCount != array.RowCount ||
        (include.ColCount > 1 && include.ColCount != array.ColCount))
      return ScalarError(ceValue);
    std::vector<int32_t> kept;
    std::optional<TCellValue> error;
    include.Slice(0, 0, include.RowCount, 1).ForEachCell([&](int32_t ARow, int32_t, const TCellValue& AValue) {
      bool keep = false;
      if (AValue.Kind == cvkError) error = AValue;
      else if (!TryValueToLogical(AValue, keep)) error = ErrorValue(ceValue);
      if (keep) kept.push_back(ARow);
      return !error;
    });
    if (error) return TFormulaArg::FromScalar(*error);
    // Nothing kept and no value for that case: the empty array, "#CALC!".
    if (kept.empty()) return AArgs.size() > 2 ? AArgs[2] : ScalarError(ceCalc);
    std::vector<TCellValue> cells;
    cells.reserve(kept.size() * static_cast<std::size_t>(array.ColCount));
    for (int32_t r : kept) {
      const TFormulaArg row = array.Slice(r, 0, 1, array.ColCount);
      row.ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
        cells.push_back(AValue);
        return true;
      });
    }
    return TFormulaArg::FromRange(std::move(cells), static_cast<int32_t>(kept.size()), array.ColCount);
  } catch (const ETooManyCells&) {
    return ScalarError(ceNum);
  } catch (const std::bad_alloc&) {
    TFormulaBudget::NoteOutOfMemoryNow();
    return ScalarError(ceNum);
  }
}

TFormulaArg EvalSequence(std::span<const TFormulaArg> AArgs, const TFormulaContext& AContext) {
  using namespace Builtins;
  if (AArgs.empty()) return ScalarError(ceValue);
  // Every argument: an error is passed on; rows must convert, the others keep their defaults,
  // as does any argument left out between commas ("SEQUENCE(,12,,2.5)" is one row).
  double numbers[4] = {1.0, 1.0, 1.0, 1.0};
  for (std::size_t i = 0; i < AArgs.size() && i < 4; ++i) {
    const TFormulaArg& arg = AArgs[i];
    if (!arg.IsRange && !arg.IsLambda && !arg.HasOrigin && arg.Scalar.Kind == cvkEmpty) continue;
    const TCellValue v = arg.First();
    if (v.Kind == cvkError) return TFormulaArg::FromScalar(v);
    double x = 0.0;
    if (TryValueToNumber(v, x, AContext.DateSystem())) numbers[i] = x;
    else if (i == 0) return ScalarError(ceValue);
  }
  const double rows = std::trunc(numbers[0]), cols = std::trunc(numbers[1]);
  // A negative size is no size ("#VALUE!"); a zero one asks for the empty array ("#CALC!", as
  // FILTER keeping nothing).
  if (rows < 0 || cols < 0) return ScalarError(ceValue);
  if (rows == 0 || cols == 0) return ScalarError(ceCalc);
  // As large as an array the formula may build (a whole column and more): past that "#NUM!", and
  // the evaluator tells it.
  const int64_t count = rows * cols < 0x1p62 ? static_cast<int64_t>(rows * cols) : INT64_MAX;
  if (TFormulaBudget::TooManyToBuildNow(count)) return ScalarError(ceNum);
  std::vector<TCellValue> cells(static_cast<std::size_t>(rows * cols));
  double value = numbers[2];
  for (std::size_t i = 0; i < cells.size(); ++i, value += numbers[3]) cells[i] = FiniteOrNum(value);
  return TFormulaArg::FromRange(std::move(cells), static_cast<int32_t>(rows), static_cast<int32_t>(cols));
}

}  // namespace Quadrivon
