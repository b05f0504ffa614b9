#pragma once
// The pivot engine: rebuilds caches from their sources, hands slicer selections to caches,
// refreshes pivot tables onto their sheets, gives the output its table look, points pivot charts
// at it, and answers the filter drop-downs and GETPIVOTDATA. Stateless: every operation takes
// the workbook, the sheet and the pivot table; null arguments do nothing.
//
// A refresh writes straight into the sheet's cells, outside the undo history. It only ever
// writes over cells of its own previous output: when the new output or its page filters would
// cover a non-empty cell that is not its own, it reports why and changes nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;

class TPivotEngine {
 public:
  // Refills the cache's fields and records from its source (worksheet range, consolidation ranges
  // or OLAP connection); an OLAP cache without its connection keeps its records.
  static void RebuildCache(const TWorkbook* AWorkbook, TPivotCache* ACache);
  // Sets the slicer filters of every cache that a slicer uses, from the slicers of every sheet
  // (sheets in order, slicers in list order): a cache is often shared by pivot tables and slicers
  // on different sheets. ASheet must not be null; it does not limit which slicers count.
  static void ApplySlicerFilters(const TWorkbook* AWorkbook, const TWorksheet* ASheet);
  // True when the output was written (or there was nothing to write). False when the pivot
  // could not be refreshed; AError then says why and the sheet and the pivot are unchanged.
  static bool Refresh(TWorkbook* AWorkbook, TWorksheet* ASheet, TPivotTable* APivot, std::u16string* AError = nullptr);

  // ---- the look of the output and pivot charts ----
  static void ApplyVisualStyle(const TWorkbook* AWorkbook, TWorksheet* ASheet, const TPivotTable* APivot);
  // Tables read from a file: their output is clamped, and the look is given only to output cells
  // without a format of their own, without number formats: the file's formats stay.
  static void ApplyLoadedPivotStyles(TWorkbook* AWorkbook);
  // The header rows the engine lays out for the table's fields.
  static int32_t LayoutHeaderRows(const TPivotTable& APivot);
  // A table read from a file: its output is kept within what its source's records can lay out
  // and the sheet's edges, and its header rows within what its fields lay out.
  static void ClampLoadedOutput(const TWorkbook& AWorkbook, TPivotTable& APivot);
  static void SyncPivotCharts(const TWorkbook* AWorkbook, TWorksheet* ASheet, const TPivotTable* APivot);

  // ---- filter drop-downs and data lookup ----
  // The grouped captions a filter on that field can offer: once each (first spelling wins among
  // those equal ignoring case), sorted by code unit. Rebuilds the cache.
  static void CollectFieldItems(const TWorkbook* AWorkbook, const TPivotTable* APivot, int32_t AFieldIndex,
                                TTextArray& AItems);
  static bool ResolveFilterTarget(const TWorksheet* ASheet, int32_t ACol, int32_t ARow, TPivotTable*& APivot,
                                  int32_t& AFieldIndex, int32_t& AValueOrdinal);
  static bool IsFilterHeaderCell(const TWorksheet* ASheet, int32_t ACol, int32_t ARow);
  // AFieldItems: field name, item, field name, item ...; errors are "#REF!" and "#N/A" values.
  static TCellValue GetPivotData(const TWorkbook* AWorkbook, const TWorksheet* ASheet, std::u16string_view ADataField,
                                 const TCellAddress& APivotRef, const TTextArray& AFieldItems);
};

}  // namespace Quadrivon
