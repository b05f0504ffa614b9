// The chart edit command applies and undoes the further plot groups of a combined chart with its
// main series, re-reading their values both ways; without subplots given it leaves them alone.

#include <gtest/gtest.h>

#include "Quadrivon.UndoCommands.hpp"
#include "UndoTestBook.hpp"

using namespace Quadrivon;

namespace {

TEST(ChartCommandSubplots, AppliedAndUndoneWithTheMainSeries) {
  SetChartRefreshHook(nullptr);
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  for (int32_t row = 1; row <= 3; ++row)
    sheet.SetCellValue(TCellAddress::Create(2, row), TCellValue::FromNumber(row * 10));
  sheet.Drawings().Add(UndoTestBook::Chart(UndoTestBook::TwoCell(4, 1, 8, 10), u"=Sheet1!B1:B3"));
  TSheetDrawing& chart = *sheet.Drawings().GetItem(0);
  const std::vector<TSheetChartSubplot> oldSubplots = chart.Subplots();

  TSheetChartSubplot line;
  line.ChartType = sctLine;
  line.Series = chart.Series();
  line.Series[0].ValuesFormula = u"=Sheet1!B2:B3";
  std::vector<TSheetChartSubplot> newSubplots = oldSubplots;
  newSubplots.push_back(line);
  book.UndoManager().ExecuteCommand(std::make_shared<TDrawingChartCommand>(&book, 0, 0, sctColumn, sctColumn, false,
                                                                           false, false, true, chart.Series(),
                                                                           chart.Series(), oldSubplots, newSubplots));
  ASSERT_EQ(chart.Subplots().size(), 2u);
  EXPECT_EQ(chart.Subplots()[1].ChartType, sctLine);
  EXPECT_EQ(chart.Subplots()[1].Series[0].Values, (std::vector<double>{20, 30}));
  EXPECT_TRUE(chart.Stacked);

  book.UndoManager().Undo();
  ASSERT_EQ(chart.Subplots().size(), 1u);
  EXPECT_EQ(chart.Subplots()[0].ChartType, sctColumn);
  EXPECT_FALSE(chart.Stacked);
  book.UndoManager().Redo();
  EXPECT_EQ(chart.Subplots().size(), 2u);

  // An edit of the main plot alone keeps the subplots as they are.
  book.UndoManager().ExecuteCommand(std::make_shared<TDrawingChartCommand>(&book, 0, 0, sctColumn, sctBar, false, false,
                                                                           true, true, chart.Series(), chart.Series()));
  EXPECT_EQ(chart.ChartType, sctBar);
  EXPECT_EQ(chart.Subplots().size(), 2u);
  book.UndoManager().Undo();
  EXPECT_EQ(chart.ChartType, sctColumn);
  EXPECT_EQ(chart.Subplots().size(), 2u);
}

}  // namespace
