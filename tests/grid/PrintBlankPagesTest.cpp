// Pagination leaves out pages that print nothing and lets drawings widen the printed range:
// what counts as printing something, page order and numbering over the pages kept, a sheet whose
// only far cell is XFD1048576, and drawings below or beside the cells.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

std::unique_ptr<TPrintDocument> Build(TWorkbook& AWorkbook, TPrintJobSettings AJob = {}) {
  return TPrintEngine::BuildDocument(&AWorkbook, AJob, TCellRange{}, 0, 96, u"/tmp/book.xlsx");
}

void Put(TWorksheet& ASheet, int32_t ACol, int32_t ARow, const TCellValue& AValue,
         const TCellFormat* AFormat = nullptr) {
  TCell cell;
  cell.Value = AValue;
  if (AFormat) {
    cell.FormatOverride = *AFormat;
    cell.HasFormatOverride = true;
  }
  ASheet.SetCell(TCellAddress::Create(ACol, ARow), cell);
}

std::unique_ptr<TSheetDrawing> Picture(int32_t AFromCol, int32_t AFromRow, int32_t AToCol, int32_t AToRow) {
  auto d = std::make_unique<TSheetDrawing>();
  d->Kind = sdkPicture;
  d->Anchor.FromCol = AFromCol;
  d->Anchor.FromRow = AFromRow;
  d->Anchor.ToCol = AToCol;
  d->Anchor.ToRow = AToRow;
  return d;
}

// Whether some page's band holds the cell, and which page.
int32_t PageOf(const TPrintDocument& ADoc, int32_t ACol, int32_t ARow) {
  for (int32_t i = 0; i < ADoc.Count(); ++i)
    if (ADoc.GetPage(i).BandRange.Contains(ACol, ARow)) return i;
  return -1;
}

}  // namespace

TEST(PrintBlankPagesTest, OnlyFarCellPrintsTwoPagesNumberedConsistently) {
  for (const TPageOrder order : {poDownThenOver, poOverThenDown}) {
    TWorkbook wb;
    TWorksheet& sheet = *wb.GetSheet(0);
    Put(sheet, 1, 1, TCellValue::FromText(u"first"));
    Put(sheet, 16384, 1048576, TCellValue::FromText(u"far"));
    sheet.PageSetup().SetPageOrder(order);
    const auto doc = Build(wb);
    ASSERT_EQ(doc->Count(), 2);
    EXPECT_EQ(PageOf(*doc, 1, 1), 0);
    EXPECT_EQ(PageOf(*doc, 16384, 1048576), 1);
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(doc->GetPage(i).PageIndex, i);
      EXPECT_EQ(doc->GetPage(i).PageNumber, i + 1);
      EXPECT_EQ(doc->GetPage(i).TotalPages, 2);
    }
    EXPECT_EQ(doc->GetPage(1).CellRange.EndCol, 16384);
    EXPECT_EQ(doc->GetPage(1).CellRange.EndRow, 1048576);
  }
  // With nothing in the used range at all, one page still stands for the sheet.
  TWorkbook empty;
  empty.GetSheet(0)->ExpandUsedBounds(16384, 1048576);
  EXPECT_EQ(Build(empty)->Count(), 1);
}

TEST(PrintBlankPagesTest, PagesKeptFollowPageOrderAndPageRanges) {
  // Ten columns and 45 rows to a page: bands 1-10/11-20/21-30 across, 1-45/46-90/91-135 down.
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  Put(sheet, 25, 1, TCellValue::FromText(u"top right"));
  Put(sheet, 15, 60, TCellValue::FromNumber(2));
  Put(sheet, 1, 110, TCellValue::FromText(u"bottom left"));
  const auto down = Build(wb);
  ASSERT_EQ(down->Count(), 3);
  EXPECT_EQ(PageOf(*down, 1, 110), 0);
  EXPECT_EQ(PageOf(*down, 15, 60), 1);
  EXPECT_EQ(PageOf(*down, 25, 1), 2);
  sheet.PageSetup().SetPageOrder(poOverThenDown);
  const auto over = Build(wb);
  ASSERT_EQ(over->Count(), 3);
  EXPECT_EQ(PageOf(*over, 25, 1), 0);
  EXPECT_EQ(PageOf(*over, 15, 60), 1);
  EXPECT_EQ(PageOf(*over, 1, 110), 2);
  TPrintJobSettings job;
  job.FromPage = 2;
  job.ToPage = 2;
  const auto second = Build(wb, job);
  ASSERT_EQ(second->Count(), 1);
  EXPECT_EQ(PageOf(*second, 15, 60), 0);
  EXPECT_EQ(second->GetPage(0).PageNumber, 2);
  EXPECT_EQ(second->GetPage(0).TotalPages, 1);
  // Title rows print on every page kept, but a page of nothing but titles is not kept.
  sheet.PageSetup().SetTitleRows(1, 1);
  const auto titled = Build(wb);
  EXPECT_EQ(titled->Count(), 2);
  for (int32_t i = 0; i < titled->Count(); ++i) EXPECT_EQ(titled->GetPage(i).CellRange.StartRow, 1);
}

TEST(PrintBlankPagesTest, WhatMakesAPagePrint) {
  // A1 and A200 print on the first and fifth page down; whatever is put at row 100 decides
  // whether the third page prints too.
  struct TCase {
    const char* Name;
    std::function<void(TWorkbook&, TWorksheet&)> Setup;
    int32_t Pages;
  };
  TCellFormat fill;
  fill.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFFF00u));
  TCellFormat border;
  border.Border.Bottom = {blsThin, TColorRef::FromARGB(0xFF000000u)};
  TCellFormat numberOnly;
  numberOnly.NumberFormat = u"0.00";
  TCellFormat diagonalOnly;
  diagonalOnly.Border.Diagonal = {blsThin, TColorRef::FromARGB(0xFF000000u)};
  diagonalOnly.Border.DiagonalDown = true;
  auto cfRule = [](TCfOperator AOperator, const char16_t* AText) {
    TConditionalFormatRule rule;
    rule.Ranges = {TCellRange{1, 100, 2, 101}};
    rule.Operator_ = AOperator;
    rule.Formula1 = AText;
    rule.HasFill = true;
    rule.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFF0000u));
    return rule;
  };
  const TCase cases[] = {
      {"text", [](TWorkbook&, TWorksheet& s) { Put(s, 1, 100, TCellValue::FromText(u"t")); }, 3},
      {"zero number", [](TWorkbook&, TWorksheet& s) { Put(s, 1, 100, TCellValue::FromNumber(0)); }, 3},
      {"zero hidden by the sheet",
       [](TWorkbook&, TWorksheet& s) {
         s.SetShowZeros(false);
         Put(s, 1, 100, TCellValue::FromNumber(0));
       },
       2},
      {"fill only", [&](TWorkbook&, TWorksheet& s) { Put(s, 1, 100, TCellValue{}, &fill); }, 3},
      {"border only", [&](TWorkbook&, TWorksheet& s) { Put(s, 1, 100, TCellValue{}, &border); }, 3},
      {"number format only", [&](TWorkbook&, TWorksheet& s) { Put(s, 1, 100, TCellValue{}, &numberOnly); }, 2},
      {"diagonal only (not printed)", [&](TWorkbook&, TWorksheet& s) { Put(s, 1, 100, TCellValue{}, &diagonalOnly); },
       2},
      {"styled empty cell",
       [&](TWorkbook& b, TWorksheet& s) {
         TCell cell;
         cell.StyleIndex = b.StyleSheet().AddCellXf(fill);
         s.SetCell(TCellAddress::Create(1, 100), cell);
       },
       3},
      {"spilled values",
       [](TWorkbook&, TWorksheet& s) {
         s.Spills().SetSpill(1, 99, 2, 1, {TCellValue::FromNumber(1), TCellValue::FromNumber(2)});
       },
       3},
      {"table",
       [](TWorkbook&, TWorksheet& s) {
         s.Tables().Add(std::make_unique<TSheetTable>(u"T", TCellRange{1, 100, 2, 102}));
       },
       3},
      {"conditional fill that empty cells take",
       [&](TWorkbook&, TWorksheet& s) { s.ConditionalFormats().AddRule(cfRule(cfoNotContainsText, u"zz")); }, 3},
      {"conditional fill that empty cells do not take",
       [&](TWorkbook&, TWorksheet& s) { s.ConditionalFormats().AddRule(cfRule(cfoEqual, u"5")); }, 2},
      {"merged cell reaching down from the second page",
       [](TWorkbook&, TWorksheet& s) {
         Put(s, 1, 80, TCellValue::FromText(u"tall"));
         s.MergeRange(TCellRange{1, 80, 1, 100});
       },
       4},
      {"picture", [](TWorkbook&, TWorksheet& s) { s.Drawings().Add(Picture(1, 100, 2, 102)); }, 3},
      {"hidden picture",
       [](TWorkbook&, TWorksheet& s) {
         auto d = Picture(1, 100, 2, 102);
         d->Hidden = true;
         s.Drawings().Add(std::move(d));
       },
       2},
      {"slicer",
       [](TWorkbook&, TWorksheet& s) {
         s.Slicers().Add(std::make_unique<TSheetSlicer>(u"S", skSlicer, 1, 0, TCellAddress::Create(1, 100)));
       },
       3},
  };
  for (const TCase& c : cases) {
    TWorkbook wb;
    TWorksheet& sheet = *wb.GetSheet(0);
    Put(sheet, 1, 1, TCellValue::FromText(u"a"));
    Put(sheet, 1, 200, TCellValue::FromText(u"b"));
    c.Setup(wb, sheet);
    const auto doc = Build(wb);
    EXPECT_EQ(doc->Count(), c.Pages) << c.Name;
    EXPECT_EQ(doc->GetPage(doc->Count() - 1).TotalPages, c.Pages) << c.Name;
  }
}

// A title centred across a run of empty cells that reaches over the next page across: that page
// prints, since the text may lie on it alone.
TEST(PrintBlankPagesTest, APageHoldingOnlyEmptyCellsOfACentredTitlePrints) {
  TCellFormat across;
  across.Alignment.Horizontal = haCenterContinuous;
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  Put(sheet, 1, 1, TCellValue::FromText(u"Title"), &across);
  for (int32_t col = 2; col <= 30; ++col) Put(sheet, col, 1, TCellValue{}, &across);
  Put(sheet, 1, 2, TCellValue::FromText(u"body"));
  const auto doc = Build(wb);
  ASSERT_GE(doc->Count(), 2);
  EXPECT_GE(PageOf(*doc, 30, 1), 0);
  EXPECT_NE(PageOf(*doc, 30, 1), PageOf(*doc, 1, 1));
}

TEST(PrintBlankPagesTest, DrawingsWidenTheUsedRangeButNotAPrintArea) {
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  for (int32_t r = 1; r <= 5; ++r)
    for (int32_t c = 1; c <= 3; ++c) Put(sheet, c, r, TCellValue::FromNumber(r * c));
  // Anchors end at the top left corner of their last cell: rows 100 to 109, columns 25 and 26.
  sheet.Drawings().Add(Picture(1, 100, 3, 110));  // a chart below the data
  sheet.Drawings().Add(Picture(25, 1, 27, 3));    // a picture beside it
  const auto doc = Build(wb);
  ASSERT_EQ(doc->Count(), 3);  // the data, the picture to the right, the chart below
  EXPECT_EQ(PageOf(*doc, 1, 1), 0);
  EXPECT_GE(PageOf(*doc, 2, 105), 0);
  EXPECT_GE(PageOf(*doc, 26, 2), 0);
  int32_t lastRow = 0, lastCol = 0;
  for (int32_t i = 0; i < doc->Count(); ++i) {
    lastRow = std::max(lastRow, doc->GetPage(i).BandRange.EndRow);
    lastCol = std::max(lastCol, doc->GetPage(i).BandRange.EndCol);
  }
  EXPECT_GE(lastRow, 109);
  EXPECT_GE(lastCol, 26);

  // A right-to-left sheet places the same drawings in the same cells.
  sheet.SetRightToLeft(true);
  const auto mirrored = Build(wb);
  ASSERT_EQ(mirrored->Count(), 3);
  EXPECT_GE(PageOf(*mirrored, 2, 105), 0);
  EXPECT_GE(PageOf(*mirrored, 26, 2), 0);
  sheet.SetRightToLeft(false);

  // One page fitted: the drawings are inside the scaled page.
  sheet.PageSetup().SetFitToPage(true);
  sheet.PageSetup().SetFitToWidth(1);
  sheet.PageSetup().SetFitToHeight(1);
  const auto fitted = Build(wb);
  ASSERT_EQ(fitted->Count(), 1);
  EXPECT_EQ(fitted->GetPage(0).CellRange.EndRow, 109);
  EXPECT_EQ(fitted->GetPage(0).CellRange.EndCol, 26);
  EXPECT_LT(fitted->GetPage(0).ScalePercent, 100);
  sheet.PageSetup().SetFitToPage(false);

  // A print area is the bound: drawings outside it are not printed.
  sheet.PageSetup().SetPrintArea(TCellRange{1, 1, 3, 5});
  const auto area = Build(wb);
  ASSERT_EQ(area->Count(), 1);
  EXPECT_EQ(area->GetPage(0).CellRange, (TCellRange{1, 1, 3, 5}));
  // Printing the whole used range again when the print area is ignored.
  TPrintJobSettings job;
  job.IgnorePrintArea = true;
  EXPECT_EQ(Build(wb, job)->Count(), 3);
}
