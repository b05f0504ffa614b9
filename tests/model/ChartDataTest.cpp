// Chart series re-read from the sheets: cell values to numbers and labels, which sheet a source
// reads, what a refresh keeps and cuts, and the ODS forms of source references.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace ChartDataTestFile {

using namespace Quadrivon;
using QdvTest::NumberCell;
using QdvTest::TextCell;
using QdvTest::U8;

namespace {

TCell BoolCell(bool AValue) {
  TCell c;
  c.Value = TCellValue::FromBoolean(AValue);
  return c;
}

// A null ACached leaves the formula without a cached result. The range cases rely on that: A8 has
// none, so it reads as the number 0 and its label is the formula text itself.
TCell FormulaCell(std::u16string_view AFormula, const TCellValue* ACached) {
  TCell c;
  c.Value = TCellValue::FromFormula(AFormula);
  if (ACached) c.SetCachedResult(*ACached);
  return c;
}

void Put(TWorksheet& ASheet, std::u16string_view ARef, const TCell& ACell) {
  ASheet.SetCell(TCellAddress::FromA1(ARef), ACell);
}

// Values and Categories start with marker content that no sheet cell holds, so a refresh that
// skips an array leaves {-1} or "stale" behind. Title and PointColors have no source formula, and
// comparing whole series shows whether a refresh preserved them.
TSheetChartSeries Series(std::u16string_view AValues, std::u16string_view ACategories) {
  TSheetChartSeries s;
  s.Title = u"Kept title";
  s.PointColors = {0x0000FF};
  s.ValuesFormula = std::u16string(AValues);
  s.CategoriesFormula = std::u16string(ACategories);
  s.Values = {-1};
  s.Categories = {u"stale"};
  return s;
}

// The same series go into the drawing itself and into its single subplot, so a test can check that
// a refresh updates both copies. The raw pointer is taken before the move because the unique_ptr
// is empty afterwards. The sheet's drawing list then owns the chart, so callers must not delete
// the result.
TSheetDrawing* AddChart(TWorksheet& ASheet, const std::vector<TSheetChartSeries>& ASeries) {
  auto d = std::make_unique<TSheetDrawing>();
  d->Kind = sdkChart;
  d->SetSeries(ASeries);
  TSheetChartSubplot plot;
  plot.Series = ASeries;
  d->SetSubplots({plot});
  TSheetDrawing* raw = d.get();
  ASheet.Drawings().Add(std::move(d));
  return raw;
}

// "Data" holds a mix of cell kinds, "My Sheet" and "It's" need quotes, "Other" is active and holds
// decoys in the cells the others use, so a read from the wrong sheet shows.
class ChartDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Book.GetSheet(0)->SetName(u"Data");
    TWorksheet& data = *Book.GetSheet(0);
    const TCellValue seven = TCellValue::FromNumber(7);
    Put(data, u"B2", NumberCell(1));
    Put(data, u"C2", TextCell(u"x"));
    Put(data, u"B3", BoolCell(true));
    Put(data, u"A5", TextCell(u"1,234.5"));
    Put(data, u"A6", TextCell(u"12,5"));
    Put(data, u"A7", FormulaCell(u"=3+4", &seven));
    Put(data, u"A8", FormulaCell(u"=SUM(Z1)", nullptr));
    // The error value is attached in a separate step, because FormulaCell takes a pointer and a
    // temporary has no address to pass.
    TCell na = FormulaCell(u"=NA()", nullptr);
    na.SetCachedResult(TCellValue::FromError(ceNA));
    Put(data, u"A9", na);
    Put(data, u"A10", NumberCell(2.5));
    Put(data, u"A11", TextCell(u"nan"));
    TWorksheet& mine = *Book.AddSheet(u"My Sheet");
    // Column 1 gets 10, 20 and 30 in A1 to A3.
    for (int32_t r = 1; r <= 3; ++r) mine.SetCell(TCellAddress::Create(1, r), NumberCell(10 * r));
    Put(*Book.AddSheet(u"It's"), u"A1", NumberCell(42));
    Put(*Book.AddSheet(u"Q1!x"), u"A1", NumberCell(43));
    TWorksheet& other = *Book.AddSheet(u"Other");
    for (const char16_t* ref : {u"A1", u"A2", u"A3", u"B2", u"B3", u"C2", u"C3"}) Put(other, ref, NumberCell(-99));
    // The index is looked up only after the last sheet has been added, so it matches the final
    // sheet order. Tests with unqualified sources depend on this sheet being active.
    Book.SetActiveSheetIndex(Book.IndexOfSheet(&other));
  }

  // The lookup result is dereferenced unchecked, so AName must be a sheet that exists at the time
  // of the call.
  TWorksheet& Sheet(std::u16string_view AName) { return *Book.FindSheet(AName); }

  TWorkbook Book;
};

}  // namespace

// Each formula goes through both the number reader and the label reader, which must agree on the
// cells they visit and their order.
TEST_F(ChartDataTest, RangesReadRowByRowFromTheSheetTheyName) {
  struct TCase {
    std::u16string_view Formula;
    std::vector<double> Numbers;
    std::vector<std::u16string> Labels;
  };
  // Cells come row by row: B2:C3 gives B2, C2, B3, C3, that is 1, "x", TRUE and an empty cell. As
  // numbers, plain text and empty cells become 0 and TRUE becomes 1, so every cell keeps its
  // position. Commas in numeric text are dropped, so "12,5" reads as 125, and "nan" counts as
  // text, giving 0. Formula cells use their cached result, and an error gives 0 with the error
  // code as label.
  const TCase cases[] = {
      {u"=Data!$B$2:$C$3", {1, 0, 1, 0}, {u"1", u"x", u"TRUE", u""}},
      {u"  Data!C3:B2 ", {1, 0, 1, 0}, {u"1", u"x", u"TRUE", u""}},  // reversed corners normalise
      {u"data!B2", {1}, {u"1"}},                                     // sheet names ignore ASCII case
      {u"='My Sheet'!$A$1:$A$3", {10, 20, 30}, {u"10", u"20", u"30"}},
      {u"'It''s'!A1", {42}, {u"42"}},
      {u"'Q1!x'!A1", {43}, {u"43"}},  // a "!" inside the quoted name
      {u"Data!A5:A11",
       {1234.5, 125, 7, 0, 0, 2.5, 0},
       {u"1,234.5", u"12,5", u"7", u"=SUM(Z1)", u"#N/A", u"2.5", u"nan"}},
      {u"B2:B3", {-99, -99}, {u"-99", u"-99"}},  // no sheet name: the active sheet
      {u"Missing!B2:B3", {}, {}},                // a sheet that is gone reads nothing
      {u"", {}, {}},
      {u"=", {}, {}},
      {u"Data!", {}, {}},
      {u"Data!A0", {}, {}},
      {u"Data!B2:ZZZZ9", {}, {}},
      {u"#REF!", {}, {}},
  };
  TFormatSettings comma;
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  SetFormatSettings(comma);  // labels do not follow the regional settings
  for (const TCase& c : cases) {
    // Both outputs start with leftover content, so the cases that expect an empty result also
    // prove that the readers clear what was there.
    std::vector<double> numbers{99};
    std::vector<std::u16string> labels{u"old"};
    ReadChartRangeNumbers(&Book, c.Formula, numbers);
    ReadChartRangeLabels(&Book, c.Formula, labels);
    EXPECT_EQ(numbers, c.Numbers) << U8(c.Formula);
    EXPECT_EQ(labels, c.Labels) << U8(c.Formula);
  }
  // The settings were changed through a free function and not on the fixture, so they are put back
  // before the test ends to keep them from reaching later tests.
  SetFormatSettings(TFormatSettings());
  std::vector<double> numbers{1};
  ReadChartRangeNumbers(nullptr, u"Data!B2", numbers);
  EXPECT_TRUE(numbers.empty());
}

// The first range is the full grid of 16384 columns by 1048576 rows, over 17 billion cells, so the
// reader has to stop early instead of collecting them all. The second is one full column, which
// shows that the limit also applies to a tall, narrow range.
TEST_F(ChartDataTest, HugeRangesStopAtTheCellLimit) {
  std::vector<double> numbers;
  ReadChartRangeNumbers(&Book, u"Data!A1:XFD1048576", numbers);
  EXPECT_EQ(static_cast<int64_t>(numbers.size()), MaxChartRangeCells);
  EXPECT_EQ(numbers[16384 + 1], 1);  // B2: the second row starts after one whole row
  ReadChartRangeNumbers(&Book, u"Data!A1:A1048576", numbers);
  EXPECT_EQ(static_cast<int64_t>(numbers.size()), MaxChartRangeCells);
}

TEST_F(ChartDataTest, RefreshReadsEverySeriesAndKeepsWhatHasNoSource) {
  TWorksheet& data = Sheet(u"Data");
  for (int32_t r = 2; r <= 10; ++r) data.SetCell(TCellAddress::Create(5, r), NumberCell(r));  // E2:E10
  for (int32_t r = 2; r <= 6; ++r) data.SetCell(TCellAddress::Create(4, r), TextCell(u"c" + IntToText(r)));
  TSheetChartSeries cut = Series(u"=E2:E10", u"=Data!$D$2:$D$6");  // nine values, five categories
  TSheetChartSeries longCats = Series(u"E2:E3", u"D2:D6");         // two values, five categories
  // With both main formulas empty, this series must keep its preset Values and Categories while
  // its X values are still read.
  TSheetChartSeries xy = Series(u"", u"");
  xy.XValuesFormula = u"E2:E4";
  xy.SizesFormula = u"Missing!E2:E4";
  xy.Sizes = {5};
  TSheetChartSeries bad = Series(u"nonsense", u"");
  TSheetDrawing* chart = AddChart(data, {cut, longCats, xy, bad});

  RefreshDrawingCharts(chart, &Book);  // unqualified sources read the chart's sheet, not "Other"

  // The expected series are copies of the inputs with only the re-read arrays replaced, so the
  // comparison also covers titles, colours, formulas and the arrays without a source. For example,
  // the last series loses its Values but keeps the "stale" category, because its category formula
  // is empty.
  const std::vector<TSheetChartSeries> expected = [&] {
    TSheetChartSeries a = cut, b = longCats, c = xy, d = bad;
    a.Values = {2, 3, 4, 5, 6};
    a.Categories = {u"c2", u"c3", u"c4", u"c5", u"c6"};
    b.Values = {2, 3};
    b.Categories = {u"c2", u"c3"};
    c.XValues = {2, 3, 4};
    c.Sizes = {};   // named sheet missing: nothing read
    d.Values = {};  // unreadable source empties its array
    return std::vector<TSheetChartSeries>{a, b, c, d};
  }();
  EXPECT_EQ(chart->Series(), expected);
  ASSERT_EQ(chart->Subplots().size(), 1u);
  EXPECT_EQ(chart->Subplots()[0].Series, expected);
}

TEST_F(ChartDataTest, RefreshLeavesOtherDrawingsAndNullsAlone) {
  TWorksheet& data = Sheet(u"Data");
  TSheetDrawing* chart = AddChart(data, {Series(u"B2:C2", u"")});
  // The chart was added with a readable source, so only the changed kind keeps the refresh from
  // replacing its values.
  chart->Kind = sdkShape;
  const std::vector<TSheetChartSeries> before = chart->Series();
  RefreshDrawingCharts(chart, &Book);
  RefreshDrawingCharts(nullptr, &Book);
  RefreshDrawingCharts(chart, nullptr);
  RefreshSheetCharts(nullptr);
  EXPECT_EQ(chart->Series(), before);
  // A chart outside the workbook reads unqualified sources from the active sheet.
  TSheetDrawing loose;
  loose.Kind = sdkChart;
  loose.SetSeries({Series(u"B2", u"")});
  RefreshDrawingCharts(&loose, &Book);
  EXPECT_EQ(loose.Series()[0].Values, std::vector<double>{-99});
}

// Neither source names a sheet, and the active sheet holds -99 in both B2 and A2. Getting 1 and 20
// therefore shows that each chart was read against the sheet that contains it.
TEST_F(ChartDataTest, WorkbookRefreshReadsEachChartFromItsOwnSheet) {
  TSheetDrawing* onData = AddChart(Sheet(u"Data"), {Series(u"B2", u"")});
  TSheetDrawing* onMine = AddChart(Sheet(u"My Sheet"), {Series(u"A2", u"")});
  RefreshSheetCharts(&Book);
  EXPECT_EQ(onData->Series()[0].Values, std::vector<double>{1});
  EXPECT_EQ(onMine->Series()[0].Values, std::vector<double>{20});
}

TEST_F(ChartDataTest, DeletedSourceSheetEmptiesTheSeries) {
  TWorksheet& source = *Book.AddSheet(u"Source Data");
  Put(source, u"A1", NumberCell(5));
  TSheetDrawing* chart = AddChart(Sheet(u"Data"), {Series(u"='Source Data'!A1", u"'Source Data'!A1")});
  // This first refresh fills the arrays from the live sheet, so finding them empty later can only
  // come from the removal.
  RefreshDrawingCharts(chart, &Book);
  EXPECT_EQ(chart->Series()[0].Values, std::vector<double>{5});
  ASSERT_TRUE(Book.RemoveSheet(Book.IndexOfSheet(&source)));
  RefreshDrawingCharts(chart, &Book);
  EXPECT_TRUE(chart->Series()[0].Values.empty());
  EXPECT_TRUE(chart->Series()[0].Categories.empty());
  EXPECT_EQ(chart->Series()[0].Title, u"Kept title");
}

TEST_F(ChartDataTest, ChartEditCommandRereadsTheSeriesBothWays) {
  SetChartRefreshHook(nullptr);
  TSheetDrawing* chart = AddChart(Sheet(u"Data"), {Series(u"B2", u"")});
  // No refresh has run yet, so these old series still carry the preset value -1. Finding 1 after
  // the undo shows that the command re-reads B2 and does not just restore the stored array.
  const std::vector<TSheetChartSeries> oldSeries = chart->Series();
  Book.UndoManager().ExecuteCommand(
      std::make_shared<TDrawingChartCommand>(&Book, 0, 0, sctColumn, sctLine, false, false, false, false, oldSeries,
                                             std::vector<TSheetChartSeries>{Series(u"B2:B3", u"")}));
  // B2 holds 1 and B3 holds TRUE, which also counts as 1.
  EXPECT_EQ(chart->Series()[0].Values, (std::vector<double>{1, 1}));
  Book.UndoManager().Undo();
  EXPECT_EQ(chart->Series()[0].Values, std::vector<double>{1});
}

TEST(ChartDataOdsTest, AddressesConvertBothWays) {
  struct TCase {
    std::u16string_view From;
    std::u16string_view To;
  };
  // Every reference comes out absolute, whether or not the input had dollar signs. The second
  // corner of a range gets its own leading dot without repeating the sheet, and a source without a
  // sheet starts with a bare dot. Quotes around sheet names are carried over, and unreadable input
  // gives an empty string.
  const TCase toOds[] = {
      {u"Data!A1", u"Data.$A$1"},
      {u"A1:B2", u".$A$1:.$B$2"},
      {u"=Sheet1!$B$2:$B$5", u"Sheet1.$B$2:.$B$5"},
      {u"B2", u".$B$2"},
      {u"='My Sheet'!$A$1:$A$3", u"'My Sheet'.$A$1:.$A$3"},
      {u"'It''s'!C3", u"'It''s'.$C$3"},
      {u"'2024'!A1", u"'2024'.$A$1"},
      {u"nonsense", u""},
      {u"", u""},
  };
  for (const TCase& c : toOds) EXPECT_EQ(ChartRangeOdsAddressFromFormula(c.From), c.To) << U8(c.From);
  // The way back drops brackets and dollar signs, so absolute references return as relative ones.
  // That is why the round trip below uses formulas without dollar signs.
  const TCase fromOds[] = {
      {u"Data.A2:.A7", u"Data!A2:A7"},
      {u"[$'My Sheet'.$A$1:.$B$2]", u"'My Sheet'!A1:B2"},
      {u"'It''s'.$C$3", u"'It''s'!C3"},
      {u".C7", u"C7"},
      {u"  ", u""},
  };
  for (const TCase& c : fromOds) EXPECT_EQ(ChartRangeFormulaFromOdsAddress(c.From), c.To) << U8(c.From);
  // What the writer produces, the reader reads back to the same reference.
  for (const char16_t* formula : {u"'My Sheet'!A1:B2", u"'It''s'!C3", u"Data!A2:A7", u"'Q1 2024'!B3"})
    EXPECT_EQ(ChartRangeFormulaFromOdsAddress(ChartRangeOdsAddressFromFormula(formula)), formula) << U8(formula);
}

}  // namespace ChartDataTestFile
