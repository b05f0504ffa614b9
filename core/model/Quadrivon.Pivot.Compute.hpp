#pragma once
// The value rules of pivot tables that a refresh and a data lookup share: item keys and
// captions, grouping, calculated fields, record filters, aggregation and display transforms.
// Pure functions of their arguments and the regional settings.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// The identity of an item: "N" + the number to 15 significant digits, "BT"/"BF", "E" + the error
// code, else "T" + the display text. Text items are therefore told apart by case.
std::u16string PivotItemKey(const TCellValue& AValue);
// The display text, or "(blank)" when that is empty.
std::u16string PivotItemCaption(const TCellValue& AValue);
// Numbers are themselves, booleans 1 or 0, texts count when they read as a regional number.
bool PivotValueAsNumber(const TCellValue& AValue, double& ANumber);
// The value after the first group definition of APivot for AField that applies.
TCellValue PivotGroupedValue(const TPivotTable& APivot, int32_t AField, const TCellValue& AValue);
// One field name, or "field op field-or-number" with a single operator; failures are error values.
TCellValue EvaluatePivotCalcField(std::u16string_view AFormula, const TTextArray& AFieldNames,
                                  const TPivotRecord& ARecord);
// The pivot's item filters (on ungrouped captions, ignoring ASCII case).
bool PivotRowPassesFilters(const TPivotTable& APivot, const TPivotRecord& ARecord);
double PivotAggregate(const std::vector<double>& ANums, TPivotAgg AAgg, int32_t ACountAll);
double PivotShowAsValue(double AValue, double AGrand, double ARowTotal, double AColTotal, TPivotShowAs AShowAs,
                        int32_t ARank);
// "Sum of Sales" and its kin, or the custom name; a calculated field is named "Value".
std::u16string PivotValueCaption(const TPivotFieldRef& AField, const TPivotCache& ACache);

// Running statistics of a set of records, mergeable in constant time, so that subtotals and
// grand totals aggregate the underlying numbers rather than the aggregates shown beneath them.
// Variance uses Welford's update and Chan's merge.
struct TPivotStats {
  int64_t CountAll = 0;  // records, numeric or not
  int64_t N = 0;         // numbers
  double Sum = 0.0;
  double Min = 0.0;
  double Max = 0.0;
  double Product = 1.0;
  double Mean = 0.0;
  double M2 = 0.0;  // sum of squared deviations from Mean

  void AddNumber(double AValue) noexcept;
  void Merge(const TPivotStats& AOther) noexcept;
  double Aggregate(TPivotAgg AAgg) const noexcept;
};

}  // namespace Quadrivon
