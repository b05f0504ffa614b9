// The assistant's chart, drawing, filter, sheet-list and clipboard operations through the
// workbook host: exact result texts, one undo step per change, refusals that change nothing.

#include <gtest/gtest.h>

#include "AIHostBook.hpp"

#include <functional>
#include <memory>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Ops.hpp"
#include "Quadrivon.AI.Report.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.RowColSizing.hpp"

namespace AIChartSheetActionsTestFile {

using namespace Quadrivon;

namespace {

using TBook = QdvTest::TAIHostBook;

// Adds straight to the sheet's collection instead of through the host, so pictures and shapes can
// be set up that no tool here creates. Columns and rows count from 1, and the box spans 3 columns
// and 5 rows. The sheet owns the object, and the returned pointer is only borrowed.
TSheetDrawing* AddDrawing(TWorksheet* ASheet, TSheetDrawingKind AKind, std::u16string_view AName, int32_t ACol = 1,
                          int32_t ARow = 1) {
  auto d = std::make_unique<TSheetDrawing>();
  d->Kind = AKind;
  d->Name = AName;
  d->Anchor.FromCol = ACol;
  d->Anchor.FromRow = ARow;
  d->Anchor.ToCol = ACol + 3;
  d->Anchor.ToRow = ARow + 5;
  // Taken before the move, which leaves d empty.
  TSheetDrawing* raw = d.get();
  ASheet->Drawings().Add(std::move(d));
  return raw;
}

// The cell gets the formula without a result, so a test that reads its value or error must call
// Recalculate first.
void PutFormula(TBook& b, std::u16string_view AA1, std::u16string_view AFormula) {
  b.Sheet->SetCellValue(TCellAddress::FromA1(AA1), TCellValue::FromFormula(AFormula));
}

// Fills A1:B4 with a header row and three records. "North" and "north east" differ in case and
// length, so a text filter can show whether it ignores case and matches part of a cell.
void PutSales(TBook& b) {
  b.Put(u"A1", u"Region");
  b.Put(u"B1", u"Sales");
  b.Put(u"A2", u"North");
  b.Put(u"B2", 10);
  b.Put(u"A3", u"South");
  b.Put(u"B3", 20);
  b.Put(u"A4", u"north east");
  b.Put(u"B4", 30);
}

}  // namespace

// The chart's title, type, values, categories, anchor, width, height and 3-D flag go in, and the
// reply tells what was really used. The first call asks for 2 columns by 0 rows and gets 4 by 8.
TEST(AIChartActions, InsertReportsPlacementAndSize) {
  TBook b;
  PutSales(b);
  // Without an anchor: two columns right of the last used column, in row 2.
  EXPECT_EQ(b.Host.InsertChart(u"", sctColumn, u"B1:B3", u"A1:A3", u"", 2, 0, false),
            u"Inserted column chart \"Chart\" at D2 covering 4 cols x 8 rows");
  // The last used column is B, number 2, and two further right is 4, which is D.
  EXPECT_EQ(b.Sheet->Drawings().GetItem(0)->Anchor.FromCol, 4);
  // "zz" is no cell address, so placement is automatic again. It lands on F2, two columns right of
  // the first chart's corner. The data reference may carry a sheet name.
  EXPECT_EQ(b.Host.InsertChart(u"Sales", sctBar, u"Sheet1!B1:B3", u"", u"zz", 6, 12, true),
            u"Inserted bar3d chart \"Sales\" at F2 covering 6 cols x 12 rows");
  // A leading equals sign in the data reference is accepted, and a valid anchor is taken as given.
  EXPECT_EQ(b.Host.InsertChart(u"Pie", sctPie, u"=B1:B3", u"", u"D20", 4, 8, false),
            u"Inserted pie chart \"Pie\" at D20 covering 4 cols x 8 rows");
  ASSERT_EQ(b.Sheet->Drawings().Count(), 3);
  EXPECT_TRUE(b.Sheet->Drawings().GetItem(1)->ChartIs3D);
  EXPECT_EQ(b.UndoDepth(), 3);
  // The 3-D flag comes back with the chart on redo.
  b.Host.UndoEdit();
  // Two undos remove the pie and then the bar chart, so the single redo brings back the bar chart
  // at index 1.
  b.Host.UndoEdit();
  b.Host.RedoEdit();
  EXPECT_TRUE(b.Sheet->Drawings().GetItem(1)->ChartIs3D);
}

// Both the values and the categories reference are checked before anything is written, so a
// refusal leaves the dump and the undo depth as they were.
TEST(AIChartActions, DataNamingMissingSheetsIsRefused) {
  TBook b;
  PutSales(b);
  const std::string before = b.Dump();
  EXPECT_EQ(b.Host.InsertChart(u"x", sctLine, u"Nope!B1:B3", u"", u"", 4, 8, false),
            u"Error: sheet not found in Nope!B1:B3");
  // The message quotes the reference without its leading equals sign.
  EXPECT_EQ(b.Host.InsertChart(u"x", sctLine, u"B1:B3", u"='Gone Sheet'!A1:A3", u"", 4, 8, false),
            u"Error: sheet not found in 'Gone Sheet'!A1:A3");
  EXPECT_EQ(b.Dump(), before);
  b.Host.InsertChart(u"ok", sctLine, u"B1:B3", u"", u"", 4, 8, false);
  const std::string one = b.Dump();
  // The arguments are the index, title, type, values, categories, anchor, width and height, then
  // six flags saying which of them count: title, type, values, categories, anchor and size. Here
  // only the values flag is set, so the empty strings and zeros are ignored.
  EXPECT_EQ(b.Host.UpdateChart(0, u"", u"", u"Nope!A1", u"", u"", 0, 0, false, false, true, false, false, false),
            u"Error: sheet not found in Nope!A1");
  EXPECT_EQ(b.Dump(), one);
  EXPECT_EQ(b.UndoDepth(), 1);
}

// Pictures stand before and between the charts, so deleting by a position that is not adjusted
// after each removal would hit the wrong object.
TEST(AIChartActions, DeleteAllChartsLeavesPicturesAndUndoesOneByOne) {
  TBook b;
  AddDrawing(b.Sheet, sdkPicture, u"Logo");
  b.Host.InsertChart(u"One", sctColumn, u"B1:B3", u"", u"D2", 4, 8, false);
  AddDrawing(b.Sheet, sdkPicture, u"Photo");
  b.Host.InsertChart(u"Two", sctLine, u"B1:B3", u"", u"D12", 4, 8, false);
  b.Host.InsertChart(u"Three", sctPie, u"B1:B3", u"", u"D22", 4, 8, false);
  const std::string full = b.Dump();
  const int32_t depth = b.UndoDepth();
  EXPECT_EQ(b.Host.DeleteAllCharts(), u"Deleted 3 chart(s) from \"Sheet1\".");
  ASSERT_EQ(b.Sheet->Drawings().Count(), 2);
  EXPECT_EQ(b.Sheet->Drawings().GetItem(0)->Name, u"Logo");
  EXPECT_EQ(b.Sheet->Drawings().GetItem(1)->Name, u"Photo");
  // Each chart is a step of its own, unlike a chart update, which is one step however many
  // properties it changes.
  EXPECT_EQ(b.UndoDepth(), depth + 3);
  // The count climbs 3, 4, 5 as each undo returns one chart.
  for (int32_t restored = 1; restored <= 3; ++restored) {
    b.Host.UndoEdit();
    EXPECT_EQ(b.Sheet->Drawings().Count(), 2 + restored);
  }
  // Equal dumps show that the charts came back in their old places among the pictures, not just in
  // the right number.
  EXPECT_EQ(b.Dump(), full);
  EXPECT_EQ(b.Host.DeleteChartAt(7), u"Error: chart_index 7 not found. Use list_charts.");
  // Chart indexes skip pictures: "Two" is the fourth drawing but the second chart, so it has index
  // 1.
  EXPECT_EQ(b.Host.DeleteChartAt(1), u"Deleted chart_index=1 title=\"Two\" type=line");
  TBook empty;
  EXPECT_EQ(empty.Host.DeleteAllCharts(), u"No charts to delete on the active sheet.");
}

// Hidden objects are treated differently by the two lists: the chart list includes them, while the
// drawing list and the summary leave them out of both lines and totals.
TEST(AIChartActions, DescribeListAndSummary) {
  TBook b;
  EXPECT_EQ(b.Host.DescribeCharts(), u"No charts on the active sheet.");
  EXPECT_EQ(b.Host.ListDrawings(), u"No floating drawing objects on the active sheet.");
  EXPECT_EQ(b.Host.DescribeDrawingsSummary(), u"Floating objects: none.");
  b.Host.InsertChart(u"Hidden", sctColumn, u"B1:B3", u"", u"C3", 4, 8, true);
  b.Sheet->Drawings().GetItem(0)->Hidden = true;
  b.Host.InsertChart(u"Shown", sctArea, u"B1:B3", u"", u"H3", 4, 8, false);
  TSheetDrawing* shape = AddDrawing(b.Sheet, sdkShape, u"Note", 2, 4);
  shape->PresetGeom = u"roundRect";
  // The text is 98 letters and a line break, 100 characters in all. The list shows 57 letters and
  // three dots, 60 characters, on one line.
  shape->Text = std::u16string(98, u'x') + u"\r\n";
  // A column and row of 0 lie before the first cell and are reported as A1.
  AddDrawing(b.Sheet, sdkPicture, u"Logo", 0, 0);
  AddDrawing(b.Sheet, sdkUnknown, u"Odd", 5, 5);
  EXPECT_EQ(b.Host.DescribeCharts(),
            u"2 chart(s) on \"Sheet1\":\r\n"
            u"chart_index=0 drawing_index=0 type=column3d title=\"Hidden\" name=\"Hidden\" anchor=C3\r\n"
            u"chart_index=1 drawing_index=1 type=area title=\"Shown\" name=\"Shown\" anchor=H3\r\n");
  // drawing_index is the position in the full collection, so the numbering starts at 1 here
  // because the hidden chart holds 0. A caller can use the index without knowing what was skipped.
  EXPECT_EQ(b.Host.ListDrawings(),
            u"4 floating object(s) on \"Sheet1\" (1 shape(s), 1 chart(s), 1 picture(s), 1 other):\r\n"
            u"drawing_index=1 kind=chart type=area title=\"Shown\" name=\"Shown\" anchor=H3\r\n"
            u"drawing_index=2 kind=shape geom=roundRect name=\"Note\" anchor=B4 text=\"" +
                std::u16string(57, u'x') +
                u"...\"\r\n"
                u"drawing_index=3 kind=picture name=\"Logo\" anchor=A1\r\n"
                u"drawing_index=4 kind=unknown name=\"Odd\" anchor=E5\r\n");
  EXPECT_EQ(b.Host.DescribeDrawingsSummary(),
            u"Floating objects: 4 total (1 shape(s), 1 chart(s), 1 picture(s), 1 other). Call list_drawings for "
            u"details.");
  // Deleting by chart index counts the hidden chart.
  EXPECT_EQ(b.Host.DeleteChartAt(1), u"Deleted chart_index=1 title=\"Shown\" type=area");
  EXPECT_EQ(b.Sheet->Drawings().GetItem(0)->Name, u"Hidden");
}

// First come calls that must leave the chart alone, then size and anchor changes, and last a
// change of everything at once, which one undo and one redo must carry whole.
TEST(AIChartActions, UpdateIsOneStepAndChangesOnlyWhatIsNamed) {
  TBook b;
  PutSales(b);
  b.Host.InsertChart(u"Sales", sctColumn, u"B2:B4", u"A2:A4", u"D2", 4, 8, true);
  const int32_t depth = b.UndoDepth();
  const std::string start = b.Dump();
  // The pointer is read again after updates, undo and redo, so these must change the chart in
  // place and not replace the object.
  const TSheetDrawing* chart = b.Sheet->Drawings().GetItem(0);

  // Already 3-D: reported, but no chart command.
  EXPECT_EQ(b.Host.UpdateChart(0, u"", u"KEEP3D", u"", u"", u"", 0, 0, false, true, false, false, false, false),
            u"Updated chart_index=0 (3d=on)");
  EXPECT_EQ(b.UndoDepth(), depth);
  // With no flag set there is nothing to do, and the call says so without adding a step.
  EXPECT_EQ(b.Host.UpdateChart(0, u"", u"", u"", u"", u"", 0, 0, false, false, false, false, false, false),
            u"No chart changes requested");
  EXPECT_EQ(b.Host.UpdateChart(3, u"t", u"", u"", u"", u"", 0, 0, true, false, false, false, false, false),
            u"Error: chart_index 3 not found");
  EXPECT_EQ(b.Dump(), start);

  // Only the size is given, so the corner stays at column 4, row 2: 4 + 6 gives ToCol 10 and 2 +
  // 10 gives ToRow 12.
  EXPECT_EQ(b.Host.UpdateChart(0, u"", u"", u"", u"", u"", 6, 10, false, false, false, false, false, true),
            u"Updated chart_index=0 (anchor/size)");
  EXPECT_EQ(chart->Anchor.FromCol, 4);
  EXPECT_EQ(chart->Anchor.ToCol, 10);
  EXPECT_EQ(chart->Anchor.ToRow, 12);
  // "Z99x" does not parse as a cell, and then the size given with it is not applied either: ToCol
  // stays 10, where a width of 9 would make it 13. The reply still names anchor/size, as it was
  // asked for.
  EXPECT_EQ(b.Host.UpdateChart(0, u"", u"", u"", u"", u"Z99x", 9, 9, false, false, false, false, true, true),
            u"Updated chart_index=0 (anchor/size)");
  EXPECT_EQ(chart->Anchor.FromCol, 4);
  EXPECT_EQ(chart->Anchor.ToCol, 10);

  const std::string beforeAll = b.Dump();
  const int32_t depthBeforeAll = b.UndoDepth();
  // Values and categories are reported together as "series". The plain type name "line" also turns
  // 3-D off, while "KEEP3D" above left it on. The size flag is off, so F5 moves the chart without
  // resizing it.
  EXPECT_EQ(
      b.Host.UpdateChart(0, u"Revenue", u"line", u"B1:B4", u"A1:A4", u"F5", 0, 0, true, true, true, true, true, false),
      u"Updated chart_index=0 (title,type=line,series,anchor/size)");
  EXPECT_EQ(b.UndoDepth(), depthBeforeAll + 1);
  EXPECT_EQ(chart->Title, u"Revenue");
  EXPECT_EQ(chart->ChartType, sctLine);
  EXPECT_FALSE(chart->ChartIs3D);
  EXPECT_EQ(chart->Series().front().ValuesFormula, u"B1:B4");
  EXPECT_EQ(chart->Anchor.FromCol, 6);
  EXPECT_EQ(chart->Anchor.ToCol, 12);  // the chart's width of 6 columns is kept
  const std::string afterAll = b.Dump();
  b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), beforeAll);
  b.Host.RedoEdit();
  EXPECT_EQ(b.Dump(), afterAll);
}

// Visibility and position each have a flag telling whether they were given. The flags come last,
// in the order show, position.
TEST(AIChartActions, LegendShowAndPosition) {
  TBook b;
  b.Host.InsertChart(u"c", sctColumn, u"B1:B3", u"", u"", 4, 8, false);
  const TSheetDrawing* chart = b.Sheet->Drawings().GetItem(0);
  // Codes are trimmed and matched without regard to case. Text that is not recognised, such as
  // "top right" with a space, falls back to bottom.
  EXPECT_EQ(QuadrivonAIParseLegendPos(u" TR "), clpTopRight);
  EXPECT_EQ(QuadrivonAIParseLegendPos(u"top right"), clpBottom);
  EXPECT_EQ(QuadrivonAIParseLegendPos(u"l"), clpLeft);
  // The position flag is off, so "top" is echoed in the reply but the legend stays at the bottom.
  EXPECT_EQ(b.Host.SetChartLegend(0, false, u"top", true, false), u"Updated chart_index=0 legend show=False pos=top");
  EXPECT_FALSE(chart->ShowLegend);
  EXPECT_EQ(chart->LegendPos, clpBottom);
  // Here the show flag is off, so the true passed in is ignored and the reply gives the False
  // still in force from the call before.
  EXPECT_EQ(b.Host.SetChartLegend(0, true, u"Right", false, true),
            u"Updated chart_index=0 legend show=False pos=Right");
  EXPECT_EQ(chart->LegendPos, clpRight);
  EXPECT_EQ(b.Host.SetChartLegend(2, true, u"", true, true), u"Error: chart_index 2 not found");
  // The refused call left no step, so the first undo takes back the position and the second the
  // visibility.
  b.Host.UndoEdit();
  EXPECT_EQ(chart->LegendPos, clpBottom);
  b.Host.UndoEdit();
  EXPECT_TRUE(chart->ShowLegend);
}

// picture_index counts pictures alone and drawing_index counts all drawings. With a chart in
// front, the first picture is 0 in one and 1 in the other.
TEST(AIOpsPictures, ListAndDeleteCountPicturesOnly) {
  TBook b;
  b.Host.InsertChart(u"c", sctColumn, u"B1:B3", u"", u"", 4, 8, false);
  AddDrawing(b.Sheet, sdkPicture, u"One", 2, 3);
  AddDrawing(b.Sheet, sdkPicture, u"Two", 0, 0);
  EXPECT_EQ(b.Host.ListPictures(),
            u"2 picture(s):\r\n"
            u"picture_index=0 drawing_index=1 name=\"One\" anchor=B3\r\n"
            u"picture_index=1 drawing_index=2 name=\"Two\" anchor=A1\r\n");
  EXPECT_EQ(b.Host.DeletePicture(2), u"Error: picture_index 2 not found");
  EXPECT_EQ(b.Host.DeletePicture(-1), u"Error: picture_index -1 not found");
  EXPECT_EQ(b.Host.DeletePicture(1), u"Deleted picture_index=1 name=\"Two\"");
  EXPECT_EQ(b.Sheet->Drawings().Count(), 2);
  // Undo puts the picture back at its old drawing index, so the indexes given out earlier are
  // valid again.
  b.Host.UndoEdit();
  ASSERT_EQ(b.Sheet->Drawings().Count(), 3);
  EXPECT_EQ(b.Sheet->Drawings().GetItem(2)->Name, u"Two");
  TBook empty;
  EXPECT_EQ(empty.Host.ListPictures(), u"No pictures on the active sheet.");
}

// Row 1 is the header and is not counted, so visible and hidden add up to 19 rows. "NORTH" finds
// "North" in row 2 and "north east" in row 4, which leaves 17 hidden.
TEST(AIRowFilter, FilterColumnAndClear) {
  TBook b;
  PutSales(b);
  for (int row = 5; row <= 20; ++row) b.Put(TCellAddress::Create(1, row).ToA1(), u"West");
  const std::string before = b.Dump();
  EXPECT_EQ(b.Host.FilterColumn(u"A1:C20", 1, u"NORTH", true, false),
            u"AutoFilter on A1:C20 column A match \"NORTH\": 2 visible, 17 hidden");
  EXPECT_TRUE(b.Sheet->Sizing().IsRowHidden(3));
  EXPECT_FALSE(b.Sheet->Sizing().IsRowHidden(4));
  // A second call filters on its own column only; a number past the range's width means its first column.
  EXPECT_EQ(b.Host.FilterColumn(u"A1:C20", 9, u"South", false, false),
            u"AutoFilter on A1:C20 column A match \"South\": 1 visible, 18 hidden");
  // The number is first read as a sheet column, so 2 means B, not C, the second column of this
  // range. The number 20 in B3 matches by its text.
  EXPECT_EQ(b.Host.FilterColumn(u"B1:C20", 2, u"20", false, false),
            u"AutoFilter on B1:C20 column B match \"20\": 1 visible, 18 hidden");
  EXPECT_EQ(b.Host.FilterColumn(u"bogus", 1, u"x", true, false), u"Error: invalid range");
  EXPECT_EQ(b.Host.ClearRowFilter(), u"Cleared AutoFilter (rows unhidden)");
  EXPECT_FALSE(b.Sheet->Sizing().IsRowHidden(3));
  // These rows are hidden by hand with no AutoFilter on. The clear call then falls back to
  // unhiding rows and reports how many it found.
  b.Host.HideRows(7, 9, true);
  EXPECT_EQ(b.Host.ClearRowFilter(), u"Cleared row filter (3 row(s) unhidden)");
  while (b.Book.UndoManager().CanUndo()) b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);
}

// A column number is tried as a sheet column, then as a position in the range, and otherwise means
// the first column. In C3:F20, 4 is column D, 2 lies outside and so means the second column, again
// D, and 30 means C.
TEST(AIAutoFilter, ColumnTargetsAndValues) {
  TBook b;
  for (int row = 3; row <= 20; ++row) {
    b.Put(TCellAddress::Create(3, row).ToA1(), row % 3 == 0 ? u"a" : row % 3 == 1 ? u"" : u"b");
    b.Put(TCellAddress::Create(4, row).ToA1(), row);
  }
  const std::string before = b.Dump();
  EXPECT_EQ(b.Host.SetAutoFilterColumn(1, u"x", u"", true, false), u"Error: enable AutoFilter first (set_autofilter)");
  EXPECT_EQ(b.Host.SetAutoFilter(u"nonsense"), u"Error: invalid range");
  // The corners are given in reverse and are put in order before the header row is taken from the
  // top.
  EXPECT_EQ(b.Host.SetAutoFilter(u"F20:C3"), u"AutoFilter enabled on C3:F20 (header row 3)");
  // The text matches part of the cell: row 10 holds 10, which contains a 1, and row 9 holds 9,
  // which does not.
  EXPECT_EQ(b.Host.SetAutoFilterColumn(4, u"1", u"", false, false), u"AutoFilter column D updated");
  EXPECT_TRUE(b.Sheet->AutoFilter().ColumnHasFilter(4));
  EXPECT_FALSE(b.Sheet->Sizing().IsRowHidden(10));
  EXPECT_TRUE(b.Sheet->Sizing().IsRowHidden(9));
  // Empty text and an empty value list together remove the column's filter.
  EXPECT_EQ(b.Host.SetAutoFilterColumn(2, u"", u"", false, false), u"AutoFilter column D updated");
  EXPECT_FALSE(b.Sheet->AutoFilter().ColumnHasFilter(4));
  // The empty item between the commas is kept as a value, so blank cells can be chosen along with
  // others.
  EXPECT_EQ(b.Host.SetAutoFilterColumn(30, u"", u"a,,b", false, false), u"AutoFilter column C updated");
  const auto& columns = b.Sheet->AutoFilter().Columns();
  ASSERT_EQ(columns.count(3), 1u);
  EXPECT_EQ(columns.at(3).Values, (std::vector<std::u16string>{u"a", u"", u"b"}));
  EXPECT_EQ(b.Host.ClearAutoFilter(), u"AutoFilter cleared");
  EXPECT_FALSE(b.Sheet->AutoFilter().Active());
  // The steps are enabling, the three column calls and clearing. The two refused calls add none.
  EXPECT_EQ(b.UndoDepth(), 5);
  while (b.Book.UndoManager().CanUndo()) b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);
}

// Over a table's header the filter tools work on the table's own filter and leave the sheet's;
// clearing drops every criterion; each step undoes.
TEST(AIAutoFilter, TablesKeepTheirOwnFilters) {
  TBook b;
  for (int row = 1; row <= 12; ++row) {
    b.Put(TCellAddress::Create(1, row).ToA1(), row == 1 || row == 8 ? u"K" : row % 2 ? u"x" : u"y");
    b.Put(TCellAddress::Create(2, row).ToA1(), row);
  }
  EXPECT_EQ(b.Host.CreateTable(u"T", u"A8:B12", true, true), u"Created table \"T\" at A8:B12");
  const std::string before = b.Dump();
  const int32_t depth = b.UndoDepth();
  // This refers to the table's live filter, so the checks below see each change without another
  // lookup.
  const TSheetAutoFilter& table = b.Sheet->Tables().FindByName(u"T")->Filter();
  EXPECT_EQ(b.Host.SetAutoFilter(u"A1:B6"), u"AutoFilter enabled on A1:B6 (header row 1)");
  EXPECT_EQ(b.Host.SetAutoFilterColumn(1, u"", u"x", false, false), u"AutoFilter column A updated");
  EXPECT_TRUE(b.Sheet->AutoFilter().ColumnHasFilter(1));
  // The range starts at the table's header, so the table's filter is used. Rows 9 to 12 hold x, y,
  // x, y, which gives 2 visible and 2 hidden.
  EXPECT_EQ(b.Host.FilterColumn(u"A8:B12", 1, u"y", false, false),
            u"AutoFilter on A8:B12 column A match \"y\": 2 visible, 2 hidden");
  EXPECT_TRUE(table.ColumnHasFilter(1));
  EXPECT_EQ(b.Sheet->AutoFilter().Range(), TCellRange::FromA1(u"A1:B6"));  // the sheet's stays
  EXPECT_TRUE(b.Sheet->AutoFilter().ColumnHasFilter(1));
  EXPECT_EQ(b.Host.SetAutoFilterColumn(2, u"", u"10", false, false), u"AutoFilter column B updated");
  EXPECT_TRUE(b.Sheet->AutoFilter().ColumnHasFilter(2));  // column 2 lies in the sheet's filter first
  // Row 9 holds x, so the table's filter for y still hides it after the sheet's filter has
  // changed.
  EXPECT_TRUE(b.Sheet->Sizing().IsRowHidden(9));
  EXPECT_EQ(b.Host.ClearRowFilter(), u"Cleared AutoFilter (rows unhidden)");
  EXPECT_FALSE(table.HasCriteria());
  // The table loses its criteria but keeps its filter switched on, whereas the sheet's filter is
  // removed altogether.
  EXPECT_TRUE(table.IsEnabled());
  EXPECT_FALSE(b.Sheet->AutoFilter().Active());
  EXPECT_FALSE(b.Sheet->Sizing().IsRowHidden(9));
  EXPECT_EQ(b.Host.SetAutoFilter(u"A8:B9"), u"AutoFilter enabled on A8:B9 (header row 8)");
  EXPECT_EQ(table.Range(), TCellRange::FromA1(u"A8:B12"));  // the table's own, over the table
  EXPECT_FALSE(b.Sheet->AutoFilter().Active());
  // Stops at the depth noted after the table was created, since undoing further would remove the
  // table that the snapshot contains.
  for (int32_t n = b.UndoDepth(); n > depth; --n) b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);
}

TEST(AIOpsSheets, MoveAndDuplicateAreUndoable) {
  TBook b;
  b.Sheet->SetName(u"Data");
  b.Put(u"A1", 5);
  PutFormula(b, u"B1", u"=A1*2");
  b.Sheet->SetFrozenRows(1);
  b.Sheet->Sizing().SetColWidthChars(1, 30);
  b.Book.AddSheet(u"Two");
  b.Book.AddSheet(u"Three");
  const std::string before = b.Dump();
  // A blank name gives the source name with " Copy" added, and the copy goes to the end of the
  // book.
  EXPECT_EQ(b.Host.DuplicateSheet(0, u"  "), u"Duplicated \"Data\" as \"Data Copy\" (index 3)");
  const TWorksheet* copy = b.Book.GetSheet(3);
  EXPECT_EQ(copy->GetCellAt(2, 1).Value.Formula.View(), u"=A1*2");
  EXPECT_EQ(copy->FrozenRows(), 1);
  // Formulas and frozen rows are carried over, but the source's column width of 30 is not.
  EXPECT_EQ(copy->Sizing().ColWidths().count(1), 0u);
  // Sheet names are compared without regard to case.
  EXPECT_EQ(b.Host.DuplicateSheet(0, u"data copy"), u"Error: sheet name exists: \"data copy\"");
  EXPECT_EQ(b.Host.DuplicateSheet(9, u""), u"Error: sheet index out of range");

  b.Host.ActivateSheet(0);
  // The target is the index the sheet has afterwards: the order becomes Two, Three, Data, Data
  // Copy.
  EXPECT_EQ(b.Host.MoveSheet(0, 2), u"Moved sheet to index 2");
  EXPECT_EQ(b.Book.GetSheet(2)->Name(), u"Data");
  EXPECT_EQ(b.Host.GetActiveSheetIndex(), 2);  // the same sheet stays active
  EXPECT_EQ(b.Host.MoveSheet(1, 1), u"Sheet already at target index");
  EXPECT_EQ(b.Host.MoveSheet(0, 4), u"Error: sheet index out of range");
  b.Book.SetStructureProtected(true);
  EXPECT_EQ(b.Host.MoveSheet(0, 1), u"Error: the workbook structure is protected");
  EXPECT_EQ(b.Host.DuplicateSheet(0, u"Other"), u"Error: the workbook structure is protected");
  // Protection is lifted before the snapshot, because it is set on the book directly and the undos
  // below are not what would take it back.
  b.Book.SetStructureProtected(false);
  const std::string after = b.Dump();
  EXPECT_EQ(b.UndoDepth(), 2);
  b.Host.UndoEdit();
  b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);
  b.Host.RedoEdit();
  b.Host.RedoEdit();
  EXPECT_EQ(b.Dump(), after);
}

// Names are listed in alphabetical order, not in the order they were defined, and a reference
// given without an equals sign gets one.
TEST(AIOpsLists, NamedRangesAndFormulaErrors) {
  TBook b;
  EXPECT_EQ(b.Host.ListNamedRanges(), u"No named ranges.");
  b.Host.SetNamedRange(u"Rate", u"=Sheet1!$B$1");
  b.Host.SetNamedRange(u"Area", u"Sheet1!A1:A9");
  EXPECT_EQ(b.Host.ListNamedRanges(), u"2 named range(s):\r\nArea = =Sheet1!A1:A9\r\nRate = =Sheet1!$B$1\r\n");
  EXPECT_EQ(QuadrivonAIListNamedRanges(nullptr), u"Error: no host");

  EXPECT_EQ(b.Host.ListFormulaErrors(u""), u"No formula errors in range");
  // Fills rows 60 down to 1 across columns A to C, so the row by row order of the list cannot come
  // from the order of entry. The last two passes land on C2 and A1.
  for (int i = 1; i <= 60; ++i) PutFormula(b, TCellAddress::Create(1 + i % 3, 61 - i).ToA1(), u"=1/0");
  // An error typed in as a value has no formula, so its parentheses are empty in the list.
  b.Sheet->SetCellValue(TCellAddress::Create(5, 1), TCellValue::FromError(ceNA));
  b.Host.Recalculate();
  // A formula without a cached result is not listed.
  b.Sheet->SetCellValue(TCellAddress::Create(6, 1), TCellValue::FromFormula(u"=NOPE()"));
  const std::u16string all = b.Host.ListFormulaErrors(u"");
  EXPECT_EQ(all.rfind(u"61 error(s):\r\nA1 #DIV/0! (=1/0)\r\nE1 #N/A ()\r\nC2 #DIV/0! (=1/0)\r\n", 0), 0u);
  int lines = 0;
  for (char16_t c : all) lines += c == u'\n';
  // One heading and 50 entries: the list stops at 50, while the heading still gives the full count
  // of 61.
  EXPECT_EQ(lines, 51);
  EXPECT_EQ(b.Host.ListFormulaErrors(u"E1"), u"1 error(s):\r\nE1 #N/A ()\r\n");
  // One far cell: only stored cells are visited.
  TBook far;
  far.Sheet->SetCellValue(TCellAddress::Create(MaxColumns, MaxRows), TCellValue::FromError(ceRef));
  EXPECT_EQ(far.Host.ListFormulaErrors(u""), u"1 error(s):\r\nXFD1048576 #REF! ()\r\n");
}

// The four values come first, for grid, headers, formulas and zeros, followed by four flags saying
// which were given. The first call sets no flag, so its values are ignored and the reply shows the
// current state.
TEST(AIHostView, ViewFlagsReportWhatIsInForce) {
  TBook b;
  EXPECT_EQ(b.Host.SetViewFlags(false, false, true, false, false, false, false, false),
            u"View flags grid=True headers=True formulas=False zeros=True");
  EXPECT_EQ(b.Host.SetViewFlags(false, true, true, false, true, false, true, true),
            u"View flags grid=False headers=True formulas=True zeros=False");
  EXPECT_FALSE(b.Sheet->ShowGridLines());
  EXPECT_TRUE(b.Sheet->ShowFormulas());
}

// The formula is trimmed and gets an equals sign if it has none. A formula that yields an error is
// still an evaluation, so #DIV/0! appears as the result, and text results are quoted.
TEST(AIHostEvaluate, FormulasAreEvaluatedWithoutWritingCells) {
  TBook b;
  b.Put(u"A1", 4);
  b.Put(u"A2", 6);
  const std::string before = b.Dump();
  EXPECT_EQ(b.Host.EvaluateFormula(u"  SUM(A1:A2)*2 "), u"Evaluated =SUM(A1:A2)*2 => 20");
  EXPECT_EQ(b.Host.EvaluateFormula(u"=1/0"), u"Evaluated =1/0 => #DIV/0!");
  EXPECT_EQ(b.Host.EvaluateFormula(u"=\"a\"&\"b\""), u"Evaluated =\"a\"&\"b\" => \"ab\"");
  EXPECT_EQ(b.Host.EvaluateFormula(u"   "), u"Error: formula required");
  EXPECT_EQ(b.Dump(), before);
}

TEST(AIHostClipboard, CopyCutAndPasteModes) {
  TBook b;
  b.Put(u"A1", 2);
  PutFormula(b, u"A2", u"=A1*3");
  SheetAPI::TSheetCellRef::Create(b.Sheet, u"A1").SetFontBold(true);
  b.Put(u"C5", u"old");
  // Gives A2 its result of 6, which the values paste below needs.
  b.Host.Recalculate();
  EXPECT_EQ(b.Host.Paste(u""), u"Error: nothing to paste");
  EXPECT_EQ(b.Host.CopyRange(u"A1:A2"), u"Copied A1:A2");
  EXPECT_EQ(b.Host.CopyRange(u"A1:XFD1048576"), u"Error: range too large to copy");
  // Copied again so that the pastes below do not depend on what the refused copy left on the
  // clipboard.
  EXPECT_EQ(b.Host.CopyRange(u"A1:A2"), u"Copied A1:A2");
  b.Host.SelectRangeA1(u"C4");
  EXPECT_EQ(b.Host.Paste(u" Values "), u"Pasted (values)");
  EXPECT_EQ(b.Value(u"C4"), TCellValue::FromNumber(2));
  EXPECT_EQ(b.Value(u"C5"), TCellValue::FromNumber(6));
  EXPECT_FALSE(b.Format(u"C4").Font.Bold);
  b.Host.SelectRangeA1(u"D4");
  EXPECT_EQ(b.Host.Paste(u"formulas"), u"Pasted (formulas)");
  // The formula moved from A2 to D5, so its reference to the cell above moves from A1 to D4.
  EXPECT_EQ(b.Value(u"D5").Formula.View(), u"=D4*3");
  b.Host.SelectRangeA1(u"C4");
  EXPECT_EQ(b.Host.Paste(u"FORMAT"), u"Pasted (format)");
  EXPECT_TRUE(b.Format(u"C4").Font.Bold);
  EXPECT_EQ(b.Value(u"C4"), TCellValue::FromNumber(2));
  b.Host.SelectRangeA1(u"E1");
  // An unknown mode pastes everything, formats included, and the reply repeats the word it was
  // given.
  EXPECT_EQ(b.Host.Paste(u"whatever"), u"Pasted (whatever)");
  EXPECT_TRUE(b.Format(u"E1").Font.Bold);
  EXPECT_EQ(b.Value(u"E2").Formula.View(), u"=E1*3");
  // The copied range is two rows high and this is the last row of the sheet, so the second row
  // would not fit.
  b.Host.SelectRangeA1(u"A1048576");
  EXPECT_EQ(b.Host.Paste(u""), u"Error: paste area outside the sheet");
  // Only the four pastes that succeeded count. Copying, selecting and refusals leave no step.
  EXPECT_EQ(b.UndoDepth(), 4);

  // Cut moves: the source empties, the clipboard is used up, all as one step.
  const std::string beforeCut = b.Dump();
  EXPECT_EQ(b.Host.CutRange(u"E1:E2"), u"Cut E1:E2");
  b.Host.SelectRangeA1(u"G7");
  EXPECT_EQ(b.Host.Paste(u""), u"Pasted (all)");
  EXPECT_EQ(b.Value(u"E1").Kind, cvkEmpty);
  EXPECT_EQ(b.Value(u"G8").Formula.View(), u"=G7*3");
  EXPECT_EQ(b.Host.Paste(u""), u"Error: nothing to paste");
  b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), beforeCut);
  // A locked target on a protected sheet is refused.
  b.Host.CopyRange(u"A1");
  b.Host.ProtectSheet(true);
  const std::string locked = b.Dump();
  EXPECT_EQ(b.Host.Paste(u"values").rfind(u"Error: ", 0), 0u);
  EXPECT_EQ(b.Dump(), locked);
}

// Runs twice, once with a protected sheet and once with a read-only host. Everything is set up
// before the lock, so that each call is refused for the lock and not for a missing chart, picture
// or clipboard.
TEST(AIHostPermissions, ProtectedOrReadOnlyRefuseEveryNewChange) {
  for (const bool readOnly : {false, true}) {
    TBook b;
    PutSales(b);
    b.Host.InsertChart(u"c", sctColumn, u"B2:B4", u"", u"E2", 4, 8, false);
    AddDrawing(b.Sheet, sdkPicture, u"Logo");
    b.Book.AddSheet(u"Two");
    b.Host.CopyRange(u"A1:B2");
    b.Host.SelectRangeA1(u"A3");
    if (readOnly) b.Host.Options().ReadOnly = true;
    else b.Host.ProtectSheet(true);
    const std::string before = b.Dump();
    const int32_t depth = b.UndoDepth();
    // The calls are stored as functions so that none runs before the snapshot is taken. They hold
    // b by reference and are used up within the same pass.
    const std::vector<std::pair<const char*, std::function<std::u16string()>>> calls = {
        {"InsertChart", [&] { return b.Host.InsertChart(u"x", sctLine, u"B2:B4", u"", u"", 4, 8, false); }},
        {"UpdateChart",
         [&] {
           return b.Host.UpdateChart(0, u"t", u"", u"", u"", u"", 0, 0, true, false, false, false, false, false);
         }},
        {"DeleteChartAt", [&] { return b.Host.DeleteChartAt(0); }},
        {"DeleteAllCharts", [&] { return b.Host.DeleteAllCharts(); }},
        {"SetChartLegend", [&] { return b.Host.SetChartLegend(0, false, u"", true, false); }},
        {"DeletePicture", [&] { return b.Host.DeletePicture(0); }},
        {"FilterColumn", [&] { return b.Host.FilterColumn(u"A1:B4", 1, u"x", true, false); }},
        {"SetAutoFilter", [&] { return b.Host.SetAutoFilter(u"A1:B4"); }},
        {"Paste", [&] { return b.Host.Paste(u""); }},
        {"CreatePivot",
         [&] {
           // This function takes the book and sheet but not the host, so the host's read-only
           // option does not reach it. That pass uses a ready-made error text in its place.
           return readOnly ? std::u16string(u"Error: skipped")
                           : QuadrivonAICreatePivot(&b.Book, b.Sheet, u"", u"A1:B4", u"", u"Region", u"", u"Sales", u"",
                                                    true);
         }},
    };
    for (const auto& [name, call] : calls) {
      const std::u16string result = call();
      EXPECT_EQ(result.rfind(u"Error: ", 0), 0u)
          << name << (readOnly ? " read-only: " : " protected: ") << Utf16ToUtf8(result);
      EXPECT_EQ(b.Dump(), before) << name;
    }
    // Protecting a sheet does not protect the list of sheets, so moving and duplicating are tried
    // only in the read-only pass.
    if (readOnly) {
      EXPECT_EQ(b.Host.MoveSheet(0, 1).rfind(u"Error: ", 0), 0u);
      EXPECT_EQ(b.Host.DuplicateSheet(0, u"").rfind(u"Error: ", 0), 0u);
      EXPECT_EQ(b.Dump(), before);
    }
    EXPECT_EQ(b.UndoDepth(), depth);
  }
}

// The cut must remember the sheet itself and not its index: after the move, index 0 is "Two", and
// clearing A1 there would leave the source untouched.
TEST(AIHostClipboard, CutFollowsItsSheetWhenSheetsMove) {
  TBook b;
  b.Put(u"A1", u"moved");
  b.Book.AddSheet(u"Two");
  EXPECT_EQ(b.Host.CutRange(u"A1"), u"Cut A1");
  EXPECT_EQ(b.Host.MoveSheet(0, 1), u"Moved sheet to index 1");
  b.Host.ActivateSheet(0);  // "Two"
  b.Host.SelectRangeA1(u"C3");
  EXPECT_EQ(b.Host.Paste(u""), u"Pasted (all)");
  EXPECT_EQ(b.Book.GetSheet(0)->GetCellAt(3, 3).Value, TCellValue::FromText(u"moved"));
  EXPECT_EQ(b.Sheet->GetCellAt(1, 1).Value.Kind, cvkEmpty);
  // One undo restores both sheets, the source cell and the target cell.
  b.Host.UndoEdit();
  EXPECT_EQ(b.Sheet->GetCellAt(1, 1).Value, TCellValue::FromText(u"moved"));
  EXPECT_EQ(b.Book.GetSheet(0)->GetCellAt(3, 3).Value.Kind, cvkEmpty);
}

}  // namespace AIChartSheetActionsTestFile
