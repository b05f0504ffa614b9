// The assistant's column, row, frozen-pane and table actions through the workbook host.

#include <gtest/gtest.h>

#include "AIHostBook.hpp"

#include <sstream>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

using TLayoutBook = QdvTest::TAIHostBook;

}  // namespace

// Out-of-range sizes are clamped, not refused, and the returned message reports the size applied:
// 0.1 becomes 0.50 and 300 becomes 255.00.
TEST(AILayoutActions, WidthsAndHeights) {
  TLayoutBook b;
  const std::string before = b.Dump();
  EXPECT_EQ(b.Host.SetColumnWidths(2, 4, 0.1), u"Set columns B:D width to 0.50 characters");
  EXPECT_DOUBLE_EQ(b.Sheet->Sizing().GetColWidthChars(3), 0.5);
  EXPECT_EQ(b.Host.SetColumnWidths(1, 1, 300), u"Set columns A:A width to 255.00 characters");
  EXPECT_EQ(b.UndoDepth(), 2);
  // The width a column already has: no step, same text.
  EXPECT_EQ(b.Host.SetColumnWidths(1, 1, 255), u"Set columns A:A width to 255.00 characters");
  EXPECT_EQ(b.UndoDepth(), 2);

  // The bounds come in reversed and are put in order, so 10 and 5 mean rows 5:10; the height of
  // 500 is cut to 409.
  EXPECT_EQ(b.Host.SetRowHeights(10, 5, 500), u"Set rows 5:10 height to 409.0 pt");
  EXPECT_EQ(b.UndoDepth(), 3);  // six rows, one step
  // Row 501 is one past the limit, while 1:500 below just fits. Refused calls leave no undo step,
  // so the depth goes only from 3 to 4.
  EXPECT_EQ(b.Host.SetRowHeights(1, 501, 20), u"Error: row range too large (max 500)");
  EXPECT_EQ(b.Host.SetRowHeights(0, 5, 20), u"Error: invalid row range");
  EXPECT_EQ(b.Host.SetRowHeights(1, 500, 20), u"Set rows 1:500 height to 20.0 pt");
  EXPECT_EQ(b.UndoDepth(), 4);
  // Four undos match the four recorded steps; the dump then has to equal the one taken before the
  // first resize.
  for (int i = 0; i < 4; ++i) b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);
}

TEST(AILayoutActions, AutoFitVisitsStoredCells) {
  TLayoutBook b;
  SheetAPI::TSheetCellRef c = SheetAPI::TSheetCellRef::Create(b.Sheet, u"B3", &b.Book.StyleSheet());
  c.SetValue(std::u16string(30, u'x'));
  c.SetFontBold(true);
  c.SetFontSize(22);
  SheetAPI::TSheetCellRef::Create(b.Sheet, u"XFD1048576").SetValue(1);  // far away: must not be walked to
  const std::string before = b.Dump();
  // All three columns are counted as fitted, but only B has content near enough to change its
  // width, hence "changed 1".
  EXPECT_EQ(b.Host.AutoFitColumns(1, 3), u"Auto-fitted 3 column(s) in A:C (changed 1)");
  // The formula gives 68, so this checks the cap of 48 and not the exact measure.
  EXPECT_DOUBLE_EQ(b.Sheet->Sizing().GetColWidthChars(2), 48.0);  // 30 x 2 x 1.1 + 2, capped
  EXPECT_EQ(b.UndoDepth(), 1);
  b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);
}

TEST(AILayoutActions, FrozenPanesAndTablesAreUndoable) {
  TLayoutBook b;
  // The headers are written before the dump, so they belong to the state that the undo loop must
  // return to.
  SheetAPI::TSheetRangeRef::Create(b.Sheet, u"A1:C1").SetValues({{u"Name", u"Qty", u"Price"}});
  const std::string before = b.Dump();
  // A negative row count is taken as 0 and does not fail the call.
  EXPECT_EQ(b.Host.FreezePanes(-1, 2), u"Froze 0 row(s) and 2 column(s)");
  EXPECT_EQ(b.Sheet->FrozenRows(), 0);
  EXPECT_EQ(b.Sheet->FrozenCols(), 2);
  EXPECT_EQ(b.Host.ListTables(), u"No tables on the active sheet.");
  EXPECT_EQ(b.Host.CreateTable(u"", u"A1:C5", true, true), u"Created table \"Table1\" at A1:C5");
  EXPECT_TRUE(b.Sheet->Tables().FindByName(u"Table1")->Filter().IsEnabled());  // the table's own
  EXPECT_FALSE(b.Sheet->AutoFilter().IsEnabled());
  EXPECT_EQ(b.Host.CreateTable(u"", u"E1:F3", false, true), u"Created table \"Table2\" at E1:F3");
  // Names clash regardless of case, so "table1" collides with the generated "Table1".
  EXPECT_EQ(b.Host.CreateTable(u"table1", u"H1:H2", true, true), u"Error: table name already exists: table1");
  EXPECT_EQ(b.Host.CreateTable(u"T", u"nonsense", true, true), u"Error: invalid range");
  EXPECT_EQ(b.Host.ListTables(),
            u"2 table(s):\r\n[0] name=\"Table1\" ref=A1:C5 header=True filter=True cols=3\r\n"
            u"[1] name=\"Table2\" ref=E1:F3 header=False filter=True cols=2\r\n");
  EXPECT_EQ(b.Host.DeleteTable(u"TABLE2"), u"Deleted table \"TABLE2\"");
  EXPECT_EQ(b.Host.DeleteTable(u"Nope"), u"Error: table not found: Nope");
  const std::string after = b.Dump();
  // The freeze, two creations and one deletion make four steps; the refused creations and the
  // failed deletion add none.
  EXPECT_EQ(b.UndoDepth(), 4);
  while (b.Book.UndoManager().CanUndo()) b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);
  while (b.Book.UndoManager().CanRedo()) b.Host.RedoEdit();
  EXPECT_EQ(b.Dump(), after);
  // This comes after the redo comparison because it changes the panes again.
  EXPECT_EQ(b.Host.FreezePanes(0, 0), u"Unfroze panes");
}

TEST(AILayoutActions, MissingSheetRaisesWithTheActionName) {
  TWorkbook book;
  try {
    QuadrivonAISetColumnWidths(&book, 0, nullptr, 1, 1, 10);
    // Reached only if nothing was thrown, in which case the test fails here.
    FAIL();
  } catch (const EQuadrivonAIError& E) {
    EXPECT_STREQ(E.what(), "SetColumnWidths: missing workbook/sheet");
  }
  // Unlike the width action, these two report the missing sheet as returned text and do not throw.
  EXPECT_EQ(QuadrivonAIFreezePanes(&book, 0, nullptr, 1, 1), u"Error: no active sheet");
  EXPECT_EQ(QuadrivonAIListTables(nullptr), u"Error: no active sheet");
}
