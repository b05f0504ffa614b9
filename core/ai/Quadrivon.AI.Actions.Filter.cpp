// The assistant's row filter and auto-filter operations. Each change keeps the filters and the
// row sizing before and after as one undo step.

#include <functional>
#include <memory>
#include <vector>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Ops.hpp"
#include "Quadrivon.AI.SheetState.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// Every filter of the sheet (its own and each table's) with the row sizing they act on.
struct TFilterState {
  TSheetAutoFilter Sheet;
  std::vector<TSheetAutoFilter> Tables;
  TRowColSizing Sizing;

  // Takes full copies, so later changes to the sheet don't reach the saved state. Table filters
  // are kept in table order, which is all that Restore has to match them by.
  static TFilterState Capture(const TWorksheet& ASheet) {
    TFilterState state;
    state.Sheet = ASheet.AutoFilter();
    for (const auto& table : ASheet.Tables().Items()) state.Tables.push_back(table->Filter());
    state.Sizing = ASheet.Sizing();
    return state;
  }
  void Restore(TWorksheet& ASheet) const {
    ASheet.AutoFilter() = Sheet;
    // Tables are matched by position, and both limits are checked so that a different number of
    // tables never leads past the end of either list.
    for (std::size_t i = 0; i < Tables.size() && i < ASheet.Tables().Items().size(); ++i)
      ASheet.Tables().Items()[i]->Filter() = Tables[i];
    // The hidden rows are kept in the sizing, so the filters alone would not bring back what was
    // shown.
    ASheet.Sizing() = Sizing;
  }
  // Filters write no cell: only which rows show, and which hidden rows count as filtered.
  static void CollectChanges(TChangedCells& AChange, int32_t) noexcept { AChange.RowsShown = true; }
};

// Runs the change on the sheet and records it as one step.
template <class TChange>
void RecordFilter(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, std::u16string_view ADesc,
                  const TChange& AChange) {
  RecordSheetState<TFilterState>(AWorkbook, ASheetIndex, ASheet, ADesc, AChange);
}

// The filter a column criterion goes to: the first filter that is on (the sheet's, then the
// tables') whose columns hold ACol as a sheet column; else, ACol counting within a filter, the
// sheet's own when it is on, else the first table's. Null when no filter is on.
TSheetAutoFilter* ColumnFilter(TWorksheet& ASheet, int32_t ACol) {
  // With the sheet's filter on D to F and a table's on B to C, column 3 picks the table's filter.
  // Column 1 lies in neither, so the first filter is taken and the caller counts the column within
  // it.
  TSheetAutoFilter *holding = nullptr, *first = nullptr;
  ASheet.ForEachFilter([&](TSheetAutoFilter& AFilter) {
    const TCellRange r = AFilter.Range().Normalize();
    if (!holding && ACol >= r.StartCol && ACol <= r.EndCol) holding = &AFilter;
    if (!first) first = &AFilter;
  });
  return holding ? holding : first;
}

// Only tells whether the text can be parsed; callers then get the range to work on from
// QuadrivonAICellActionRange.
bool UsableRange(std::u16string_view ARangeA1) {
  TCellRange range;
  return QuadrivonAIParseRangeA1(ARangeA1, range);
}

}  // namespace

// With a null workbook or sheet AChange is not run at all.
void QuadrivonAIRecordFilterChange(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                   std::u16string_view ADesc, const std::function<void()>& AChange) {
  if (AWorkbook && ASheet) RecordFilter(AWorkbook, ASheetIndex, ASheet, ADesc, AChange);
}

// Runs the sort and then applies again each filter with criteria that it touched: a row number may
// hold other values afterwards, so the rows to hide may differ.
void QuadrivonAIRecordSort(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, const TCellRange& ARange,
                           const IUndoCommandPtr& ASort) {
  if (!AWorkbook || !ASheet || !ASort) return;
  const TCellRange sorted = ARange.Normalize();
  const auto over = [&sorted](const TSheetAutoFilter& AFilter) {
    const TCellRange r = AFilter.Range().Normalize();
    // The first row of a filter is its header, hence the strict comparison: a sort that ends on
    // that row moves no filtered data. For a filter on A1:C10, sorting rows 2 to 5 of column A
    // counts, sorting row 1 alone does not.
    return AFilter.HasCriteria() && r.StartRow < sorted.EndRow && r.EndRow >= sorted.StartRow &&
           r.StartCol <= sorted.EndCol && r.EndCol >= sorted.StartCol;
  };
  bool refilter = false;
  ASheet->ForEachFilter([&](const TSheetAutoFilter& AFilter) { refilter = refilter || over(AFilter); });
  TUndoManager& undo = AWorkbook->UndoManager();
  if (!refilter) return undo.ExecuteCommand(ASort);
  // The sort and the filter update form one group under the sort's name, so a single undo reverts
  // both.
  undo.BeginGroup(ASort->Description());
  undo.ExecuteCommand(ASort);
  RecordFilter(AWorkbook, ASheetIndex, ASheet, u"Filter", [&] {
    ASheet->ForEachFilter([&](TSheetAutoFilter& AFilter) {
      if (over(AFilter)) AFilter.Apply(ASheet, &AWorkbook->StyleSheet());
    });
  });
  undo.EndGroup();
}

// Sets a filter on the range with one criterion, either a part of the text or the whole value, and
// answers with the number of rows shown and hidden.
std::u16string QuadrivonAIFilterColumn(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                       const TQuadrivonStyleSheet* AStyles, std::u16string_view ARangeA1, int32_t ACol,
                                       std::u16string_view AMatch, bool AContains, bool AMatchCase) {
  if (!AWorkbook || !ASheet) return u"Error: no active sheet";
  if (!UsableRange(ARangeA1)) return u"Error: invalid range";
  const TCellRange r = QuadrivonAICellActionRange(ASheet, ARangeA1);
  const int32_t col = QuadrivonAIKeyColumn(ACol, r);
  int32_t visible = 0, hidden = 0;
  RecordFilter(AWorkbook, ASheetIndex, ASheet, u"AI filter", [&] {
    // The order matters: the filter must exist to take the criterion, and Apply must come last to
    // act on it.
    TSheetAutoFilter& filter = ASheet->EnableFilter(r);
    if (AContains) filter.SetColumnContains(col, AMatch, AMatchCase);
    else filter.SetColumnValues(col, {std::u16string(AMatch)}, AMatchCase);
    filter.Apply(ASheet, AStyles);
  });
  const TRowColSizing& sizing = ASheet->Sizing();
  // Starts below the header, so A1:C10 counts the nine rows 2 to 10. The sizing is read after the
  // change, when the filter has done its work.
  for (int32_t row = r.StartRow + 1; row <= r.EndRow; ++row) (sizing.IsRowHidden(row) ? hidden : visible)++;
  return u"AutoFilter on " + r.ToA1() + u" column " + ColToLetters(col) + u" match \"" + std::u16string(AMatch) +
         u"\": " + IntToText(visible) + u" visible, " + IntToText(hidden) + u" hidden";
}

// With a filter on, the filters are cleared. Otherwise every hidden row in the used area is shown
// again, whatever hid it.
std::u16string QuadrivonAIClearRowFilter(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet) {
  if (!AWorkbook || !ASheet) return u"Error: no active sheet";
  if (ASheet->AutoFilter().Active() || ASheet->HasFilterCriteria()) {
    RecordFilter(AWorkbook, ASheetIndex, ASheet, u"Clear filter", [&] { ASheet->ClearFilters(); });
    return u"Cleared AutoFilter (rows unhidden)";
  }
  // At least row 1 is looked at, even on an empty sheet.
  const int32_t last = std::max(1, ASheet->UsedMaxRow());
  int32_t shown = 0;
  // Counted beforehand, so that no undo step is recorded when no row is hidden.
  for (int32_t row = 1; row <= last; ++row) shown += ASheet->Sizing().IsRowHidden(row) ? 1 : 0;
  if (shown > 0)
    RecordFilter(AWorkbook, ASheetIndex, ASheet, u"Clear filter", [&] {
      for (int32_t row = 1; row <= last; ++row)
        if (ASheet->Sizing().IsRowHidden(row)) ASheet->Sizing().SetRowHidden(row, false);
    });
  return u"Cleared row filter (" + IntToText(shown) + u" row(s) unhidden)";
}

std::u16string QuadrivonAISetAutoFilter(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                        const TQuadrivonStyleSheet* AStyles, std::u16string_view ARangeA1) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  if (!UsableRange(ARangeA1)) return u"Error: invalid range";
  const TCellRange r = QuadrivonAICellActionRange(ASheet, ARangeA1);
  // Apply follows at once, so the rows shown agree with the filter's state on its new range.
  RecordFilter(AWorkbook, ASheetIndex, ASheet, u"AutoFilter", [&] { ASheet->EnableFilter(r).Apply(ASheet, AStyles); });
  return u"AutoFilter enabled on " + r.ToA1() + u" (header row " + IntToText(r.StartRow) + u")";
}

std::u16string QuadrivonAIClearAutoFilter(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  // Without a filter or criteria no undo step is recorded, though the answer is the same.
  if (ASheet->AutoFilter().Active() || ASheet->HasFilterCriteria())
    RecordFilter(AWorkbook, ASheetIndex, ASheet, u"Clear AutoFilter", [&] { ASheet->ClearFilters(); });
  return u"AutoFilter cleared";
}

std::u16string QuadrivonAISetAutoFilterColumn(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                              const TQuadrivonStyleSheet* AStyles, int32_t ACol,
                                              std::u16string_view AMatch, std::u16string_view AValuesCsv,
                                              bool AContains, bool AMatchCase) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  TSheetAutoFilter* target = ColumnFilter(*ASheet, ACol);
  if (!target) return u"Error: enable AutoFilter first (set_autofilter)";
  TSheetAutoFilter& filter = *target;
  const TCellRange r = filter.Range();
  // A sheet column inside the filter wins, then a number counted within it, then the first column.
  // For a filter on D to F, both 5 and 2 mean E, while 9 falls back to D.
  int32_t col = r.StartCol;
  if (ACol >= r.StartCol && ACol <= r.EndCol) col = ACol;
  else if (ACol >= 1 && ACol <= r.EndCol - r.StartCol + 1) col = r.StartCol + ACol - 1;
  RecordFilter(AWorkbook, ASheetIndex, ASheet, u"AutoFilter column", [&] {
    // A list of values goes before the match text. With neither a list, a match text nor
    // AContains, the column's criterion is removed.
    if (!TrimBlanks(AValuesCsv).empty()) {
      std::vector<std::u16string> values;
      std::size_t at = 0;
      for (;;) {
        const std::size_t comma = AValuesCsv.find(u',', at);
        // Each piece is trimmed, so "a, b" gives "a" and "b", while "a,,b" has an empty value in
        // the middle. The last piece runs to the end of the text. Quotes have no meaning here, so
        // a value can't contain a comma.
        values.emplace_back(TrimBlanks(AValuesCsv.substr(at, comma == std::u16string_view::npos ? comma : comma - at)));
        if (comma == std::u16string_view::npos) break;
        at = comma + 1;
      }
      filter.SetColumnValues(col, values, AMatchCase);
    } else if (AContains || !AMatch.empty()) {
      filter.SetColumnContains(col, AMatch, AMatchCase);
    } else {
      filter.ClearColumn(col);
    }
    // Needed in all three cases, as removing a criterion also changes which rows match.
    filter.Apply(ASheet, AStyles);
  });
  return u"AutoFilter column " + ColToLetters(col) + u" updated";
}

}  // namespace Quadrivon
