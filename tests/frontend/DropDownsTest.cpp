// The cell drop-down menus: validation lists and auto-filter columns, what choosing does, and the
// buttons they drop from.

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Frontend.DropDowns.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace DropDownsTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

TEST(FrontendDropDowns, AValidationListWritesTextInOneStepWhereAllowed) {
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet* s = book.GetSheet(0);
  TDataValidationRule rule;
  rule.ValidationType = dvtList;
  rule.Formula1 = u"\"Yes,No,10\"";
  rule.Ranges.push_back(TCellRange::Create(1, 1, 1, 5));
  s->Validations().AddRule(rule);
  EXPECT_EQ(ValidationDropItems(book, *s, 1, 1), (std::vector<std::u16string>{u"Yes", u"No", u"10"}));
  EXPECT_TRUE(ValidationDropItems(book, *s, 2, 1).empty());
  rule.HideDropDown = true;  // a list the cell checks but does not offer
  rule.Ranges = {TCellRange::Create(3, 1, 3, 1)};
  s->Validations().AddRule(rule);
  EXPECT_TRUE(ValidationDropItems(book, *s, 3, 1).empty());

  EXPECT_TRUE(PickValidationItem(book, 0, {1, 1}, u"10", {}));
  EXPECT_EQ(s->GetStoredValue({1, 1}), TCellValue::FromText(u"10"));  // text, not a number
  book.UndoManager().Undo();
  EXPECT_EQ(s->GetStoredValue({1, 1}).Kind, cvkEmpty);

  TEditPermissions readOnly;
  readOnly.Content = false;
  EXPECT_FALSE(PickValidationItem(book, 0, {1, 2}, u"No", readOnly));
  s->SetProtected(true);  // every cell is locked by default
  EXPECT_FALSE(PickValidationItem(book, 0, {1, 2}, u"No", {}));
  EXPECT_EQ(s->GetStoredValue({1, 2}).Kind, cvkEmpty);
}

TEST(FrontendDropDowns, AutoFilterMenusOfferSortClearAndAtMost41Values) {
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet* s = book.GetSheet(0);
  s->SetCellText({1, 1}, u"Name");
  for (int32_t row = 2; row <= 61; ++row)
    s->SetCellText({1, row},
                   u"v" + std::u16string(1, u'A' + (row - 2) % 26) + std::u16string(1, u'a' + (row - 2) / 26));
  s->SetCellText({1, 63}, u"last");                       // row 62 stays blank
  EXPECT_TRUE(AutoFilterDropItems(book, *s, 1, 1).empty());  // no filter yet
  s->AutoFilter().Enable(TCellRange::Create(1, 1, 1, 63));
  const std::vector<TDropItem> items = AutoFilterDropItems(book, *s, 1, 1);
  ASSERT_EQ(items.size(), 5u + 41u);
  EXPECT_EQ(items[0], (TDropItem{u"Sort A to Z", DropSortAscending}));
  EXPECT_EQ(items[3], (TDropItem{u"Clear Filter", DropClearFilter}));
  EXPECT_EQ(items[5].Tag, 0);
  EXPECT_EQ(items[5].Caption, u"(Blanks)");  // the empty value sorts first

  // Filter to one value, then clear: the hidden rows come back.
  EXPECT_TRUE(ChooseAutoFilterItem(book, 0, 1, 1, 1, {}));
  int32_t hidden = 0;
  for (int32_t row = 2; row <= 63; ++row) hidden += s->Sizing().IsRowHidden(row) ? 1 : 0;
  EXPECT_GT(hidden, 50);
  EXPECT_TRUE(ChooseAutoFilterItem(book, 0, 1, 1, DropClearFilter, {}));
  for (int32_t row = 2; row <= 63; ++row) EXPECT_FALSE(s->Sizing().IsRowHidden(row)) << row;

  // A sort keeps the header and is one undo step; a read-only control changes nothing.
  book.UndoManager().Clear();
  EXPECT_TRUE(ChooseAutoFilterItem(book, 0, 1, 1, DropSortDescending, {}));
  EXPECT_EQ(s->GetStoredValue({1, 1}), TCellValue::FromText(u"Name"));
  EXPECT_EQ(s->GetStoredValue({1, 2}), TCellValue::FromText(u"vZb"));
  book.UndoManager().Undo();
  EXPECT_EQ(s->GetStoredValue({1, 2}), TCellValue::FromText(u"vAa"));
  TEditPermissions readOnly;
  readOnly.Content = false;
  EXPECT_FALSE(ChooseAutoFilterItem(book, 0, 1, 1, DropSortDescending, readOnly));
  EXPECT_EQ(s->GetStoredValue({1, 2}), TCellValue::FromText(u"vAa"));
}

// The button at a table's header opens the table's own filter: its values, its criterion, its
// sort; the sheet's filter elsewhere keeps its own criterion and rows.
TEST(FrontendDropDowns, TableButtonsWorkOnTheTablesFilter) {
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet* s = book.GetSheet(0);
  const char16_t* sheetValues[] = {u"Name", u"a", u"b", u"a"};
  const char16_t* tableValues[] = {u"K", u"y", u"x", u"y", u"z"};
  for (int32_t i = 0; i < 4; ++i) s->SetCellText({1, i + 1}, sheetValues[i]);
  for (int32_t i = 0; i < 5; ++i) s->SetCellText({1, i + 8}, tableValues[i]);
  s->AutoFilter().Enable(TCellRange::Create(1, 1, 1, 4));
  s->AutoFilter().SetColumnValues(1, {u"a"}, false);
  s->AutoFilter().Apply(s, &book.StyleSheet());
  s->Tables().Add(std::make_unique<TSheetTable>(u"T", TCellRange::Create(1, 8, 1, 12)));
  EXPECT_TRUE(AutoFilterDropItems(book, *s, 1, 9).empty());  // no button there
  const std::vector<TDropItem> items = AutoFilterDropItems(book, *s, 1, 8);
  ASSERT_EQ(items.size(), 5u + 3u);
  EXPECT_EQ(items[5].Caption, u"x");
  EXPECT_EQ(items[7].Caption, u"z");
  EXPECT_TRUE(ChooseAutoFilterItem(book, 0, 1, 8, 1, {}));  // keep "y"
  const TSheetAutoFilter& table = s->Tables().GetItem(0)->Filter();
  EXPECT_EQ(table.Columns().at(1).Values, std::vector<std::u16string>{u"y"});
  for (int32_t row : {9, 11}) EXPECT_FALSE(s->Sizing().IsRowHidden(row)) << row;
  for (int32_t row : {3, 10, 12}) EXPECT_TRUE(s->Sizing().IsRowHidden(row)) << row;
  EXPECT_EQ(s->AutoFilter().Columns().at(1).Values, std::vector<std::u16string>{u"a"});
  EXPECT_TRUE(ChooseAutoFilterItem(book, 0, 1, 8, DropClearFilter, {}));
  EXPECT_FALSE(table.HasCriteria());
  EXPECT_FALSE(s->Sizing().IsRowHidden(10));
  EXPECT_TRUE(s->Sizing().IsRowHidden(3));
}

// A dropped list goes under its control when it fits, else above, else to the roomier side inside
// the area.
TEST(FrontendDropDowns, ADroppedListOpensAboveWhenItDoesNotFitBelow) {
  struct TCase {
    int32_t Top, Bottom, Height, Want;
  };
  // Control Top..Bottom, gap 2, area 0..600.
  const TCase cases[] = {
      {100, 120, 160, 122},  // fits below
      {500, 520, 160, 338},  // not below: above
      {438, 458, 140, 460},  // exactly fits below (460 + 140 = 600)
      {100, 120, 700, 0},    // fits nowhere, more room below: pulled up to the area's top
      {560, 580, 580, 0},    // fits nowhere, more room above: from the area's top
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DropListTop(c.Top, c.Bottom, c.Height, 2, 0, 600), c.Want) << c.Top << " " << c.Height;
}

// The drop button in a cell: 22 pixels wide at 96 DPI and scaled, narrowed with the cell but not
// below 14, as high as the cell less 2 (at least 12), 1 pixel in from the right edge.
TEST(FrontendDropDowns, DropButtonsFitTheirCell) {
  struct TCase {
    float Left, Top, Right, Bottom;
    int32_t Dpi;
    float WantLeft, WantTop, WantRight, WantBottom;
  };
  const TCase cases[] = {
      {0, 0, 64, 20, 96, 41, 1, 63, 19},       // a default cell
      {0, 0, 64, 20, 192, 19, 1, 63, 19},      // twice the pixels
      {10, 0, 30, 20, 96, 11, 1, 29, 19},      // narrowed to the cell less 2
      {10, 0, 16, 20, 96, 1, 1, 15, 19},       // but not below 14
      {0, 100, 64, 106, 96, 41, 97, 63, 109},  // at least 12 high, centred
  };
  for (const TCase& c : cases) {
    const TGridRect r = DropButtonRect(TGridRect::Create(c.Left, c.Top, c.Right, c.Bottom), c.Dpi);
    EXPECT_EQ(std::tuple(r.Left, r.Top, r.Right, r.Bottom),
              std::tuple(c.WantLeft, c.WantTop, c.WantRight, c.WantBottom))
        << c.Left << " " << c.Right << " at " << c.Dpi;
  }
  const TGridRect none = DropButtonRect(TGridRect::Create(5, 5, 5, 20), 96);
  EXPECT_FALSE(none.Right > none.Left);
}

// In a split window a header cell's button stands in the pane that shows the cell, and a press
// there finds it; a cell no pane shows has none.
TEST(FrontendDropDowns, FilterButtonsInASplitWindowGoWithTheirPane) {
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet* s = book.GetSheet(0);
  s->AutoFilter().Enable(TCellRange::Create(1, 1, 40, 5));
  s->SetCellText({60, 200}, u"end");
  s->SavedView().AssignFrom({TCellRange::Create(1, 1, 1, 1)}, 1, 1, 1, 1, true);
  s->SavedView().SetSplit({192 * 15, 100 * 15, 31, 41, u"bottomRight"});
  TGridController controller(&book);
  controller.SetClientSize(800, 500);
  controller.RestoreSheetViewsFromWorkbook();
  const TGridViewport& vp = controller.Viewport();
  // A1 in the top left pane, AE1 (the right panes' first column) in the top right one.
  const TGridRect a1 = CellDropButtonRect(controller, 96, 1, 1), ae1 = CellDropButtonRect(controller, 96, 31, 1);
  ASSERT_TRUE(a1.Right > a1.Left);
  ASSERT_TRUE(ae1.Right > ae1.Left);
  EXPECT_LT(a1.Right, vp.VerticalSplitBar(s).Left);
  EXPECT_GT(ae1.Left, vp.VerticalSplitBar(s).Right);
  EXPECT_LT(ae1.Bottom, vp.HorizontalSplitBar(s).Top);
  int32_t col = 0, row = 0;
  EXPECT_TRUE(AutoFilterButtonAt(controller, 96, ae1.Left + 3, ae1.Top + 3, col, row));
  EXPECT_EQ(std::tuple(col, row), std::tuple(31, 1));
  // E1 lies past the top left pane's three columns and before the right panes' first: hidden.
  const TGridRect e1 = CellDropButtonRect(controller, 96, 5, 1);
  EXPECT_FALSE(e1.Right > e1.Left);
}

}  // namespace DropDownsTestFile
