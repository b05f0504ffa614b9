// The totals that follow a filter pick in the controls' drop-down menus: a pick (a value, a sort,
// Clear Filter) is one undo step, and the history's change event recalculates what reads the rows
// shown (SUBTOTAL in a cell and in a table's totals row, and what reads those) without computing
// the formulas that read neither.

#include <gtest/gtest.h>

#include <memory>

#include "CityTotalsBook.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Frontend.ChangeBridge.hpp"
#include "Quadrivon.Frontend.DropDowns.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FilterTotalsTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;
using namespace QdvTest;

// The cities' sheet behind a change bridge with no toolkit, recalculated once in full; D1 then
// holds a result no recalculation gives, so that only a full one would put 1 back.
struct TCityControl {
  TWorkbook Book;
  TFormulaEvaluator Evaluator{&Book};
  std::unique_ptr<TControlChangeBridge> Bridge;

  TCityControl() {
    FillCityTotalsBook(Book);
    Bridge = std::make_unique<TControlChangeBridge>(Book, Evaluator, TChangeBridgeHost());
    Book.UndoManager().SetOnChanged([this](TObject*) { Bridge->HistoryChanged(); });
    Evaluator.RecalculateAll();
    Sheet().SetCachedResult(TCellAddress::FromA1(u"D1"), TCellValue::FromNumber(-1));
  }
  TWorksheet& Sheet() { return *Book.GetSheet(0); }
  double Number(const char16_t* AA1) { return Sheet().GetEffectiveValue(TCellAddress::FromA1(AA1)).Number; }
  double ShownSum() { return ShownPopulation(Sheet()); }
  void ExpectTotals(double AWant, const char* AWhen) {
    EXPECT_EQ(Number(u"B1"), AWant) << AWhen;
    EXPECT_EQ(Number(u"C1"), 2 * AWant) << AWhen;
    EXPECT_EQ(Number(u"B9"), AWant) << AWhen;
    EXPECT_EQ(Number(u"D1"), -1) << AWhen << ": a formula that reads no shown row was computed";
  }
};

TEST(FrontendFilterTotals, APickIsOneUndoStepAndTheTotalsFollowEveryStep) {
  TCityControl c;
  c.ExpectTotals(1500, "opened");
  // An edit before the pick: Ctrl+Z takes back the pick, the next one the edit.
  TCell typed;
  typed.Value = TCellValue::FromText(u"kept");
  c.Book.UndoManager().ExecuteCommand(
      std::make_shared<TCellEditCommand>(&c.Book, 0, TCellAddress::FromA1(u"H1"), TCell(), typed));

  ASSERT_TRUE(ChooseAutoFilterItem(c.Book, 0, 1, 3, cpLima, {}));
  c.ExpectTotals(700, "Lima picked");
  c.Book.UndoManager().Undo();
  c.ExpectTotals(1500, "pick undone");
  for (int32_t row = 4; row <= 8; ++row) EXPECT_FALSE(c.Sheet().Sizing().IsRowHidden(row)) << row;
  EXPECT_FALSE(c.Sheet().Tables().GetItem(0)->Filter().HasCriteria());
  EXPECT_EQ(c.Sheet().GetStoredValue(TCellAddress::FromA1(u"H1")), TCellValue::FromText(u"kept"));
  c.Book.UndoManager().Redo();
  c.ExpectTotals(700, "pick redone");

  // A sort in the drop-down under the filter keeps the totals on the rows that show.
  ASSERT_TRUE(ChooseAutoFilterItem(c.Book, 0, 2, 3, DropSortDescending, {}));
  c.ExpectTotals(c.ShownSum(), "sorted under the filter");
  c.Book.UndoManager().Undo();
  c.ExpectTotals(700, "sort undone");

  // Another value, then Clear Filter: one step each.
  ASSERT_TRUE(ChooseAutoFilterItem(c.Book, 0, 1, 3, cpOslo, {}));
  c.ExpectTotals(400, "Oslo picked");
  ASSERT_TRUE(ChooseAutoFilterItem(c.Book, 0, 1, 3, DropClearFilter, {}));
  c.ExpectTotals(1500, "cleared");
  c.Book.UndoManager().Undo();
  c.ExpectTotals(400, "clear undone");
  c.Book.UndoManager().Undo();
  c.ExpectTotals(700, "second pick undone");
  c.Book.UndoManager().Undo();
  c.ExpectTotals(1500, "first pick undone");
  c.Book.UndoManager().Undo();
  EXPECT_EQ(c.Sheet().GetStoredValue(TCellAddress::FromA1(u"H1")).Kind, cvkEmpty);
}

// The sheet's filter beside the table, over the same rows: its pick is one step too, and the
// totals take both filters' hidden rows.
TEST(FrontendFilterTotals, TheSheetsFilterBesideTheTableMovesTheSameTotals) {
  TCityControl c;
  ASSERT_TRUE(ChooseAutoFilterItem(c.Book, 0, 4, 3, spSmall, {}));
  c.ExpectTotals(c.ShownSum(), "small picked");
  EXPECT_EQ(c.Number(u"B1"), 600);
  c.Book.UndoManager().Undo();
  c.ExpectTotals(1500, "small undone");
}

// Without a history nothing raises a change event: the rows a pick hid are found at the next
// recalculation that starts from changed cells, as any other write of the hidden rows.
TEST(FrontendFilterTotals, WithoutAHistoryTheNextRecalculationFindsTheRowsAPickHid) {
  TCityControl c;
  c.Book.UndoManager().SetEnabled(false);
  ASSERT_TRUE(ChooseAutoFilterItem(c.Book, 0, 1, 3, cpLima, {}));
  EXPECT_EQ(c.Number(u"B1"), 1500);  // nothing recalculated yet
  c.Evaluator.RecalculateChanged(TChangedCells());
  c.ExpectTotals(700, "recalculated");
  EXPECT_FALSE(c.Book.UndoManager().CanUndo());
}

}  // namespace FilterTotalsTestFile
