// Database functions: aggregates over the records of a list that match a criteria range.
//
// A database is a block whose first row names the fields; the rows below are the records. The
// criteria range has field names in its first row and one alternative per row below: the
// conditions of one row must all hold (AND), and a record is selected when any row holds (OR).
// An empty criteria cell (or one that shows an empty text) sets no condition, so a row of empty
// cells selects every record.
//
// A condition is read as in the filter dialogs of the mainstream programs: a plain text selects
// the values that begin with it ("East" selects "Eastern" too, "=East" only "East"); "<", ">",
// "<=", ">=" and "<>" compare numbers with numbers and texts with texts (ignoring case); the
// wildcards "*", "?" and "~" work in the equality tests. A number matches numbers only, never a
// logical value. A condition under a header that names no field (a computed criterion) holds
// for every record when its value is TRUE and for none otherwise.

#include <cmath>
#include <optional>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.TextLocale.hpp"

namespace Quadrivon::Builtins {

namespace {

enum TDbAggregate : uint8_t {
  dbSum,
  dbAverage,
  dbCount,
  dbCountA,
  dbGet,
  dbMax,
  dbMin,
  dbProduct,
  dbStdev,
  dbStdevP,
  dbVar,
  dbVarP
};

// The first column whose header shows the name, ignoring case; -1 for none.
int32_t FindField(const TFormulaArg& ADatabase, const TCellValue& AName) {
  if (AName.Kind == cvkEmpty || ADatabase.RowCount < 1) return -1;
  const std::u16string name = AName.ToDisplayString();
  for (int32_t c = 0; c < ADatabase.ColCount; ++c) {
    const TCellValue header = ADatabase.CellAt(0, c);
    if (header.Kind != cvkEmpty && SameTextIgnoringCase(header.ToDisplayString(), name)) return c;
  }
  return -1;
}

// One condition of a criteria row on one field (or on none: a computed criterion).
class TDbCondition {
 public:
  TDbCondition(int32_t AColumn, const TCellValue& ACriterion, TDateSystem ADates)
      : FColumn(AColumn), FCriterion(Prepare(ACriterion, ADates), ADates) {}

  int32_t Column() const noexcept { return FColumn; }

  bool Matches(const TCellValue& AValue) const {
    if (FColumn < 0) return FConstant;
    if (FTextOrder) {
      if (AValue.Kind != cvkText) return false;
      const int order = CompareTextOrder(AValue.Text.View(), FOperand);
      switch (FOrderOp) {
        case u'<': return FOrEqual ? order <= 0 : order < 0;
        default: return FOrEqual ? order >= 0 : order > 0;
      }
    }
    // A logical value is no number here: a numeric condition holds for it only as "<>". A
    // text is compared with a number only for (in)equality.
    if (FNumeric && AValue.Kind == cvkBoolean) return FNotEqual;
    if (FNumeric && FOrdering && AValue.Kind == cvkText) return false;
    return FCriterion.Matches(AValue);
  }

 private:
  // The criterion as the shared matcher reads it; records what the matcher does differently.
  TCellValue Prepare(const TCellValue& ACriterion, TDateSystem ADates) {
    if (FColumn < 0) {
      FConstant = ACriterion.Kind == cvkBoolean && ACriterion.BooleanValue;
      return ACriterion;
    }
    if (ACriterion.Kind == cvkNumber) {
      FNumeric = true;
      return ACriterion;
    }
    if (ACriterion.Kind != cvkText) return ACriterion;
    const std::u16string_view text = ACriterion.Text.View();
    std::u16string_view op, operand = text;
    for (std::u16string_view prefix : {u"<>", u"<=", u">=", u"<", u">", u"="})
      if (text.starts_with(prefix)) {
        op = prefix;
        operand.remove_prefix(prefix.size());
        break;
      }
    double number = 0.0;
    FNumeric = !operand.empty() && TryTextToNumber(operand, number, ADates);
    FNotEqual = op == u"<>";
    FOrdering = !op.empty() && op != u"=" && op != u"<>";
    if (FNumeric || operand.empty()) return ACriterion;
    if (op.empty()) return TCellValue::FromText(std::u16string(operand) + u"*");  // begins with
    if (op != u"=" && op != u"<>") {
      FTextOrder = true;
      FOrderOp = op[0];
      FOrEqual = op.size() == 2;
      FOperand = std::u16string(operand);
    }
    return ACriterion;
  }

  int32_t FColumn;
  bool FConstant = false;
  bool FNumeric = false;
  bool FNotEqual = false;
  bool FOrdering = false;  // "<", ">", "<=" or ">="
  bool FTextOrder = false;
  char16_t FOrderOp = u'=';
  bool FOrEqual = false;
  std::u16string FOperand;
  TCriterion FCriterion;
};

struct TCriteriaRow {
  std::vector<TDbCondition> Conditions;
};

// The alternatives of the criteria range; empty when every record is selected.
std::vector<TCriteriaRow> ReadCriteria(const TFormulaArg& ADatabase, const TFormulaArg& ACriteria, TDateSystem ADates) {
  std::vector<TCriteriaRow> rows;
  if (ACriteria.RowCount < 2) return rows;
  std::vector<int32_t> fields(static_cast<std::size_t>(ACriteria.ColCount));
  for (int32_t c = 0; c < ACriteria.ColCount; ++c)
    fields[static_cast<std::size_t>(c)] = FindField(ADatabase, ACriteria.CellAt(0, c));
  for (int32_t r = 1; r < ACriteria.RowCount; ++r) {
    TCriteriaRow row;
    for (int32_t c = 0; c < ACriteria.ColCount; ++c) {
      const TCellValue criterion = ACriteria.CellAt(r, c);
      if (criterion.Kind == cvkEmpty || (criterion.Kind == cvkText && criterion.Text.View().empty())) continue;
      row.Conditions.emplace_back(fields[static_cast<std::size_t>(c)], criterion, ADates);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool RecordMatches(const TFormulaArg& ADatabase, int32_t ARecord, const std::vector<TCriteriaRow>& ACriteria) {
  if (ACriteria.empty()) return true;
  for (const TCriteriaRow& row : ACriteria) {
    bool all = true;
    for (const TDbCondition& condition : row.Conditions) {
      const TCellValue value = condition.Column() >= 0 ? ADatabase.CellAt(ARecord, condition.Column()) : TCellValue();
      if (!condition.Matches(value)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

// The field argument: a column number (1 for the first; a logical value is 1 or 0) or a header
// text. -1 with the error set when it names no column. ANoField is set for a field left out or
// FALSE, which DCOUNT and DCOUNTA read as "count the selected records"; a number that truncates
// to 0 names no column.
int32_t ResolveField(const TFormulaArg& ADatabase, const TFormulaArg& AField, TCellValue& AError, bool& ANoField) {
  AError = ErrorValue(ceValue);
  ANoField = false;
  if (AField.IsRange && AField.CellCount() != 1) return -1;
  const TCellValue field = AField.First();
  if (field.Kind == cvkError) {
    AError = field;
    return -1;
  }
  if (field.Kind == cvkNumber || field.Kind == cvkBoolean || field.Kind == cvkEmpty) {
    const int64_t column = field.Kind == cvkBoolean ? int64_t{field.BooleanValue}
                           : field.Kind == cvkEmpty ? 0
                                                    : TruncToInt64(field.Number);
    ANoField = field.Kind == cvkEmpty || (field.Kind == cvkBoolean && column == 0);
    return column >= 1 && column <= ADatabase.ColCount ? static_cast<int32_t>(column - 1) : -1;
  }
  if (field.Kind != cvkText) return -1;
  return FindField(ADatabase, field);
}

template <TDbAggregate Kind>
TCellValue DatabaseFn(const TFunctionCall& C) {
  for (int32_t i = 0; i < 3; ++i)
    if (!C.Arg(i).IsRange && C.Arg(i).Scalar.Kind == cvkError) return C.Arg(i).Scalar;
  const TFormulaArg database = AsRangeArg(C.Arg(0));
  const TFormulaArg criteria = AsRangeArg(C.Arg(2));
  if (database.RowCount < 2) return ErrorValue(ceValue);
  TCellValue error;
  bool noField = false;
  const int32_t column = ResolveField(database, C.Arg(1), error, noField);
  const std::vector<TCriteriaRow> alternatives = ReadCriteria(database, criteria, C.DateSystem());
  if (noField && (Kind == dbCount || Kind == dbCountA)) {
    int64_t records = 0;
    for (int32_t r = 1; r < database.RowCount; ++r) records += RecordMatches(database, r, alternatives);
    return NumberValue(static_cast<double>(records));
  }
  if (column < 0) return error;

  std::vector<double> numbers;
  int64_t nonEmpty = 0, selected = 0;
  TCellValue single;
  std::optional<TCellValue> firstError;
  for (int32_t r = 1; r < database.RowCount; ++r) {
    if (!RecordMatches(database, r, alternatives)) continue;
    const TCellValue value = database.CellAt(r, column);
    if (selected++ == 0) single = value;
    if (value.Kind != cvkEmpty) ++nonEmpty;
    if (value.Kind == cvkNumber) numbers.push_back(value.Number);
    else if (value.Kind == cvkError && !firstError) firstError = value;
  }
  switch (Kind) {
    case dbCount: return NumberValue(static_cast<double>(numbers.size()));
    case dbCountA: return NumberValue(static_cast<double>(nonEmpty));
    case dbGet:
      if (selected == 0) return ErrorValue(ceValue);
      if (selected > 1) return ErrorValue(ceNum);
      return single;
    default: break;
  }
  if (firstError) return *firstError;
  const double n = static_cast<double>(numbers.size());
  double sum = 0.0;
  for (double x : numbers) sum += x;
  switch (Kind) {
    case dbSum: return NumberValue(sum);
    case dbAverage: return numbers.empty() ? ErrorValue(ceDiv0) : NumberValue(sum / n);
    case dbMax:
    case dbMin: {
      if (numbers.empty()) return NumberValue(0.0);
      double best = numbers[0];
      for (double x : numbers) best = Kind == dbMax ? std::max(best, x) : std::min(best, x);
      return NumberValue(best);
    }
    case dbProduct: {
      if (numbers.empty()) return NumberValue(0.0);
      double product = 1.0;
      for (double x : numbers) product *= x;
      return NumberValue(product);
    }
    default: {
      const bool sample = Kind == dbStdev || Kind == dbVar;
      if (numbers.size() < (sample ? 2u : 1u)) return ErrorValue(ceDiv0);
      const double mean = sum / n;
      double squares = 0.0;
      for (double x : numbers) squares += (x - mean) * (x - mean);
      const double variance = squares / (sample ? n - 1.0 : n);
      return NumberValue(Kind == dbStdev || Kind == dbStdevP ? std::sqrt(variance) : variance);
    }
  }
}

constexpr TFunctionSpec DatabaseTable[] = {
    {u"DSUM", 3, 3, 0, fnfNone, DatabaseFn<dbSum>},     {u"DAVERAGE", 3, 3, 0, fnfNone, DatabaseFn<dbAverage>},
    {u"DCOUNT", 3, 3, 0, fnfNone, DatabaseFn<dbCount>}, {u"DCOUNTA", 3, 3, 0, fnfNone, DatabaseFn<dbCountA>},
    {u"DGET", 3, 3, 0, fnfNone, DatabaseFn<dbGet>},     {u"DMAX", 3, 3, 0, fnfNone, DatabaseFn<dbMax>},
    {u"DMIN", 3, 3, 0, fnfNone, DatabaseFn<dbMin>},     {u"DPRODUCT", 3, 3, 0, fnfNone, DatabaseFn<dbProduct>},
    {u"DSTDEV", 3, 3, 0, fnfNone, DatabaseFn<dbStdev>}, {u"DSTDEVP", 3, 3, 0, fnfNone, DatabaseFn<dbStdevP>},
    {u"DVAR", 3, 3, 0, fnfNone, DatabaseFn<dbVar>},     {u"DVARP", 3, 3, 0, fnfNone, DatabaseFn<dbVarP>},
};

}  // namespace

std::span<const TFunctionSpec> DatabaseFunctions() noexcept { return DatabaseTable; }

}  // namespace Quadrivon::Builtins
