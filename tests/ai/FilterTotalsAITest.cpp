// The totals that follow the rows shown when the assistant's tools filter, sort under a filter,
// hide or show rows, and when the script API hides rows or clears a filter: SUBTOTAL in a cell
// and in a table's totals row, AGGREGATE that skips hidden rows, and what reads them, computed
// again by a recalculation that starts from changed cells and leaves the other formulas alone.

#include <gtest/gtest.h>

#include <functional>

#include "CityTotalsBook.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FilterTotalsAITestFile {

using namespace Quadrivon;
using namespace QdvTest;

struct TCityBook {
  TWorkbook Book;
  TCityBook() {
    FillCityTotalsBook(Book);
    TCell aggregate;
    aggregate.Value = TCellValue::FromFormula(u"=AGGREGATE(9,5,B4:B8)");  // a sum that skips hidden rows
    Sheet().SetCell(TCellAddress::FromA1(u"H1"), aggregate);
  }
  TWorksheet& Sheet() { return *Book.GetSheet(0); }
  double Number(const char16_t* AA1) { return Sheet().GetEffectiveValue(TCellAddress::FromA1(AA1)).Number; }
  double ShownSum() { return ShownPopulation(Sheet()); }
  // D1 reads no row a filter hides: a result no recalculation gives stays while none is full.
  void MarkUnread() { Sheet().SetCachedResult(TCellAddress::FromA1(u"D1"), TCellValue::FromNumber(-1)); }
};

// Each tool's step, and the totals after it: B1 (SUBTOTAL 9: rows a filter hides), B9 (109:
// every hidden row), H1 (AGGREGATE 9, option 5: every hidden row).
TEST(AIFilterTotals, TheAssistantsFilterSortAndHideToolsMoveTheTotals) {
  TCityBook b;
  TWorkbookAIHost host(&b.Book);
  host.Recalculate();
  b.MarkUnread();
  struct TStep {
    const char* What;
    std::function<TText()> Run;
    double B1, B9, H1;
  };
  const TStep steps[] = {
      {"table column to Lima", [&] { return host.SetAutoFilterColumn(1, u"", u"Lima", false, false); }, 700, 700, 700},
      {"row 8 hidden by hand", [&] { return host.HideRows(8, 8, true); }, 200, 200, 200},
      {"row 8 shown", [&] { return host.HideRows(8, 8, false); }, 700, 700, 700},
      {"sorted under the filter",
       [&] { return host.SortRangeKeys(u"A3:B8", u"[{\"col\":2,\"ascending\":false}]", true); }, -1, -1, -1},
      {"filters cleared", [&] { return host.ClearAutoFilter(); }, 1500, 1500, 1500},
      {"rows 4 to 5 hidden by hand", [&] { return host.HideRows(4, 5, true); }, 1500, -1, -1},
      {"rows 4 to 5 shown", [&] { return host.HideRows(4, 5, false); }, 1500, 1500, 1500},
      {"match on Rome", [&] { return host.FilterColumn(u"A3:B8", 1, u"Rome", false, false); }, 400, 400, 400},
      {"row filter cleared", [&] { return host.ClearRowFilter(); }, 1500, 1500, 1500},
  };
  for (const TStep& step : steps) {
    const TText result = step.Run();
    ASSERT_FALSE(result.starts_with(u"Error")) << step.What << ": " << Utf16ToUtf8(result);
    // After the sort the values stand in other rows: -1 stands for the total of the rows shown.
    const double shown = b.ShownSum();
    EXPECT_EQ(b.Number(u"B1"), step.B1 < 0 ? shown : step.B1) << step.What;
    EXPECT_EQ(b.Number(u"C1"), 2 * b.Number(u"B1")) << step.What;
    EXPECT_EQ(b.Number(u"B9"), step.B9 < 0 ? shown : step.B9) << step.What;
    EXPECT_EQ(b.Number(u"H1"), step.H1 < 0 ? shown : step.H1) << step.What;
  }
  // The sort wrote cells and recalculated in full; from then on every step started from changes.
  b.MarkUnread();
  ASSERT_FALSE(host.HideRows(6, 6, true).starts_with(u"Error"));
  EXPECT_EQ(b.Number(u"B9"), b.ShownSum());
  EXPECT_LT(b.Number(u"B9"), 1500);
  EXPECT_EQ(b.Number(u"D1"), -1) << "a formula that reads no shown row was computed";
}

// The script API never recalculates; the next recalculation that starts from changed cells finds
// the rows it hid or showed, however it was told of the change.
TEST(AIFilterTotals, RowsTheScriptApiHidesOrAFilterItClearsShowInTheNextRecalculation) {
  TCityBook b;
  TFormulaEvaluator evaluator(&b.Book);
  evaluator.RecalculateAll();
  b.MarkUnread();
  const SheetAPI::TAuthoringSheet sheet = SheetAPI::TAuthoringSheet::Create(&b.Book, &b.Sheet());
  sheet.HideRows(4, 6, true);
  evaluator.RecalculateChanged(TChangedCells());
  EXPECT_EQ(b.Number(u"B1"), 1500);  // no filter criterion: rows hidden by hand count in SUBTOTAL 9
  EXPECT_EQ(b.Number(u"B9"), 900);
  EXPECT_EQ(b.Number(u"H1"), 900);
  sheet.HideRows(4, 6, false);
  evaluator.RecalculateChanged(TChangedCells());
  EXPECT_EQ(b.Number(u"B9"), 1500);

  // A criterion the table had (as read from a file), cleared by the script.
  TSheetAutoFilter& filter = b.Sheet().Tables().GetItem(0)->Filter();
  filter.SetColumnValues(1, {u"Lima"}, false);
  filter.Apply(&b.Sheet(), &b.Book.StyleSheet());
  evaluator.RecalculateChanged(TChangedCells());
  EXPECT_EQ(b.Number(u"B1"), 700);
  sheet.ClearAutoFilter();
  evaluator.RecalculateChanged(TChangedCells());
  EXPECT_EQ(b.Number(u"B1"), 1500);
  EXPECT_EQ(b.Number(u"C1"), 3000);
  EXPECT_EQ(b.Number(u"B9"), 1500);
  EXPECT_EQ(b.Number(u"D1"), -1) << "a formula that reads no shown row was computed";
}

}  // namespace FilterTotalsAITestFile
