#pragma once
// Turns the records of a pivot cache into the cells a pivot table shows: row and column items,
// buckets of statistics, subtotals and totals, sorting, and the positions of every label and
// value. Nothing here touches a sheet; the engine writes the result.
//
// Work is linear in the records plus the output: items are interned per field once per distinct
// raw value, keys are tuples of item ids, and subtotals merge bucket statistics up a tree.

#include <cstdint>
#include <string>
#include <vector>

#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

struct TPivotOutputCell {
  TCellAddress Address;
  TCellValue Value;
  int32_t Indent = 0;        // label cells: alignment indent; 0 means no format of its own
  int32_t FormatIndex = -1;  // value cells: index into TPivotOutput::ValueFormats; -1 none
};

struct TPivotOutput {
  std::vector<TPivotOutputCell> Cells;  // labels, then values, then page filters
  TCellRange Body;                      // header rows and grand totals included
  TCellRange FilterArea;                // the page-filter cells; all zero when none are written
  int32_t HeaderRows = 1;
  TTextArray ValueCaptions;
  TTextArray ValueFormats;  // one per value field; empty when the field has none
};

// The output of APivot over the records of ACache (already rebuilt) placed at APivot's
// destination. Without value fields the body is the destination cell and there are no cells.
TPivotOutput BuildPivotOutput(const TPivotTable& APivot, const TPivotCache& ACache);

}  // namespace Quadrivon
