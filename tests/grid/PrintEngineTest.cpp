// The print engine: pagination (bands, titles, scaling, numbering, page ranges, page order),
// header and footer codes, the canvas wrappers, and the state a throwing canvas leaves behind.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "Quadrivon.Grid.RecordingCanvas.hpp"
#include "Quadrivon.IO.Pdf.Writer.hpp"
#include "Quadrivon.IO.Pdf.hpp"
#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace PrintEngineTestFile {

using namespace Quadrivon;

namespace {

void Fill(TWorksheet& ASheet, int32_t ACols, int32_t ARows) {
  for (int32_t r = 1; r <= ARows; ++r)
    for (int32_t c = 1; c <= ACols; ++c)
      ASheet.SetCellText(TCellAddress{c, r}, u"R" + std::u16string(1, static_cast<char16_t>(u'0' + r % 10)));
}

std::unique_ptr<TPrintDocument> Build(TWorkbook& AWorkbook, TPrintJobSettings AJob = {}) {
  return TPrintEngine::BuildDocument(&AWorkbook, AJob, TCellRange{}, 0, 96, u"/tmp/folder/book.xlsx");
}

// A canvas whose text drawing fails, to check what painting leaves when it throws.
class TThrowingCanvas : public TRecordingGridCanvas {
 public:
  void DrawText(std::u16string_view, float, float, float, float, uint32_t, std::u16string_view, float, bool, bool,
                int32_t, int32_t, bool, int32_t, bool, uint8_t) override {
    throw std::runtime_error("canvas failed");
  }
};

}  // namespace

TEST(PrintEngineTest, HeaderFooterCodesAreReplacedInOneScan) {
  struct TCase {
    std::u16string Text, Sheet, File, Path, Expected;
  };
  const TCase cases[] = {
      {u"Page &P of &N", u"S", u"f", u"p/", u"Page 2 of 5"},
      {u"&p/&n", u"S", u"f", u"p/", u"2/5"},
      {u"&A", u"Q&F", u"book.xlsx", u"/x/", u"Q&F"},                 // a sheet name is not read again for codes
      {u"&Z&F", u"S", u"a&P.xlsx", u"/dir&N/", u"/dir&N/a&P.xlsx"},  // nor a path or a file name
      {u"&F|&Z", u"S", u"", u"", u"|"},
      {u"Tom && Jerry", u"S", u"f", u"p", u"Tom & Jerry"},
      {u"&X stays, & stays, trailing &", u"S", u"f", u"p", u"&X stays, & stays, trailing &"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TPrintEngine::SubstituteHeaderFooter(c.Text, 2, 5, c.Sheet, c.File, c.Path), c.Expected);
  EXPECT_FALSE(TPrintEngine::SubstituteHeaderFooter(u"&D &T", 1, 1, u"", u"", u"").empty());
}

// Font codes set the font, size, style and colour of the text after them; text codes still
// substitute; a bad or unclosed code prints nothing of itself.
TEST(PrintEngineTest, HeaderFooterFontCodesMakeStyledRuns) {
  using TRun = TPrintEngine::THeaderFooterRun;
  const auto runs = [](std::u16string_view AText) {
    return TPrintEngine::HeaderFooterRuns(AText, 3, 9, u"Sheet1", u"book.xlsx", u"/x/");
  };
  auto r = runs(u"&\"Arial,Bold Italic\"&14Big &Kff0000Red&K00FF00 &B&UPage &P&U of &N");
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].Text, u"Big ");
  EXPECT_EQ(r[0].FontName, u"Arial");
  EXPECT_EQ(r[0].Size, 14);
  EXPECT_TRUE(r[0].Bold && r[0].Italic);
  EXPECT_EQ(r[1].Text, u"Red");
  EXPECT_EQ(r[1].Color, 0x0000FFu);  // red in the low byte
  EXPECT_EQ(r[2].Text, u" ");
  EXPECT_EQ(r[2].Color, 0x00FF00u);
  EXPECT_EQ(r[3].Text, u"Page 3");  // &B turned bold off again, &U underline on
  EXPECT_FALSE(r[3].Bold);
  EXPECT_TRUE(r[3].Underline && r[3].Italic);
  EXPECT_EQ(r[4].Text, u" of 9");
  EXPECT_FALSE(r[4].Underline);

  r = runs(u"&\"-,Italic\"&8small\nnext line && more");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].FontName, u"Calibri");
  EXPECT_EQ(r[0].Size, 8);
  EXPECT_TRUE(r[0].Italic);
  EXPECT_TRUE(r[1].LineBreak);
  EXPECT_EQ(r[1].Text, u"next line & more");
  EXPECT_EQ(r[1].Size, 8);

  const struct {
    std::u16string_view Text, Printed;
  } bad[] = {
      {u"left &\"Unclosed, Bold", u"left "},  // an unclosed font name swallows the rest
      {u"&Kzz1234x", u"x"},                   // a colour that is not hex prints black
      {u"&K12", u""},                         // cut short
      {u"&999x", u"x"},                       // a size out of range is ignored
      {u"&Xsup&Y &Gpic", u"sup pic"},
      {u"trailing &", u"trailing &"},
  };
  for (const auto& c : bad) {
    std::u16string printed;
    for (const TRun& run : runs(c.Text)) printed += run.Text;
    EXPECT_EQ(printed, c.Printed) << std::string(c.Text.begin(), c.Text.end());
  }
}

TEST(PrintEngineTest, HeaderRunsArePaintedSideBySideInTheirFonts) {
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  sheet.SetCellText(TCellAddress{1, 1}, u"x");
  THeaderFooterSection header;
  header.Center = u"&\"Arial,Bold\"A&\"Times New Roman,Italic\"&20B";
  sheet.PageSetup().SetHeader(header);
  const auto doc = Build(wb);
  TRecordingGridCanvas canvas;
  TPrintEngine::RenderPage(doc.get(), 0, &canvas, 96, 1);
  std::vector<std::string> texts;
  for (const std::string& line : canvas.Lines())
    if (line.rfind("DrawTextBaseline", 0) == 0 &&
        (line.find("\"A\"") != std::string::npos || line.find("\"B\"") != std::string::npos))
      texts.push_back(line);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("Arial"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("Times New Roman"), std::string::npos) << texts[1];
  EXPECT_EQ(texts[0].find("&"), std::string::npos);
}

TEST(PrintEngineTest, EmptySheetPrintsOnePageA1) {
  TWorkbook wb;
  const auto doc = Build(wb);
  ASSERT_EQ(doc->Count(), 1);
  const TPrintPageInfo& p = doc->GetPage(0);
  EXPECT_EQ(p.CellRange.StartCol, 1);
  EXPECT_EQ(p.CellRange.EndCol, 1);
  EXPECT_EQ(p.CellRange.StartRow, 1);
  EXPECT_EQ(p.CellRange.EndRow, 1);
  EXPECT_EQ(p.PageNumber, 1);
  EXPECT_EQ(p.TotalPages, 1);
  // Letter portrait at 96 DPI.
  EXPECT_EQ(p.PaperWidthPx, 816);
  EXPECT_EQ(p.PaperHeightPx, 1056);
}

TEST(PrintEngineTest, TitleRowsOnEveryPageAndEveryBandRowOnce) {
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  Fill(sheet, 3, 60);
  sheet.PageSetup().SetTitleRows(1, 2);
  const auto doc = Build(wb);
  ASSERT_GE(doc->Count(), 2);
  std::multiset<int32_t> rows;
  for (int32_t i = 0; i < doc->Count(); ++i) {
    const TPrintPageInfo& p = doc->GetPage(i);
    EXPECT_EQ(p.CellRange.StartRow, 1);
    EXPECT_GE(p.BandRange.StartRow, 3);
    for (int32_t r = p.BandRange.StartRow; r <= p.BandRange.EndRow; ++r) rows.insert(r);
  }
  for (int32_t r = 3; r <= 60; ++r) EXPECT_EQ(rows.count(r), 1u) << r;
  EXPECT_EQ(rows.size(), 58u);
}

TEST(PrintEngineTest, NumberingPageRangesAndOrder) {
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  Fill(sheet, 30, 120);  // more than one page across and down
  const auto all = Build(wb);
  ASSERT_GE(all->Count(), 4);
  // Down, then over: the second page continues the first page's columns.
  EXPECT_EQ(all->GetPage(1).BandRange.StartCol, all->GetPage(0).BandRange.StartCol);
  EXPECT_GT(all->GetPage(1).BandRange.StartRow, all->GetPage(0).BandRange.EndRow);
  sheet.PageSetup().SetPageOrder(poOverThenDown);
  const auto over = Build(wb);
  EXPECT_EQ(over->GetPage(1).BandRange.StartRow, over->GetPage(0).BandRange.StartRow);
  EXPECT_GT(over->GetPage(1).BandRange.StartCol, over->GetPage(0).BandRange.EndCol);

  TPrintJobSettings job;
  job.FromPage = 3;
  job.ToPage = 4;
  const auto range = Build(wb, job);
  ASSERT_EQ(range->Count(), 2);
  EXPECT_EQ(range->GetPage(0).PageNumber, 3);
  EXPECT_EQ(range->GetPage(1).PageNumber, 4);
  EXPECT_EQ(range->GetPage(1).TotalPages, 2);
  EXPECT_EQ(range->GetPage(1).PageIndex, 1);

  job.FromPage = 3;
  job.ToPage = 2;
  EXPECT_EQ(Build(wb, job)->Count(), 0);
  job.FromPage = 1000;
  job.ToPage = 0;
  EXPECT_EQ(Build(wb, job)->Count(), 0);

  sheet.PageSetup().SetFirstPageNumber(5);
  job.FromPage = 2;
  const auto numbered = Build(wb, job);
  EXPECT_EQ(numbered->Count(), all->Count());
  EXPECT_EQ(numbered->GetPage(0).PageNumber, 5);
}

TEST(PrintEngineTest, ShrinksToOneWidthAtEightyButNotSeventyPercent) {
  struct TCase {
    double Fraction;  // content width as a share of the printed columns' width
    bool Shrinks;
  };
  for (const TCase c : {TCase{0.85, true}, TCase{0.70, false}}) {
    TWorkbook wb;
    TWorksheet& sheet = *wb.GetSheet(0);
    Fill(sheet, 10, 5);
    const int64_t total = TPrintEngine::SumColumnWidthsPx(&sheet, 1, 10, 96);
    TPageSetup& ps = sheet.PageSetup();
    ps.SetPaperSize(psCustom);
    ps.SetMarginLeft(0);
    ps.SetMarginRight(0);
    ps.SetPaperWidthInches(static_cast<double>(total) * c.Fraction / 96.0);
    const auto doc = Build(wb);
    ASSERT_GE(doc->Count(), 1);
    if (c.Shrinks) {
      EXPECT_EQ(doc->Count(), 1);
      EXPECT_GE(doc->GetPage(0).ScalePercent, 75);
      EXPECT_LE(doc->GetPage(0).ScalePercent, 85);
      EXPECT_EQ(doc->GetPage(0).CellRange.EndCol, 10);
    } else {
      EXPECT_EQ(doc->GetPage(0).ScalePercent, 100);
      EXPECT_GE(doc->Count(), 2);
    }
  }
}

TEST(PrintEngineTest, FitToPageAndBandEdgeCases) {
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  Fill(sheet, 40, 200);
  TPageSetup& ps = sheet.PageSetup();
  ps.SetFitToPage(true);
  ps.SetFitToWidth(1);
  ps.SetFitToHeight(0);  // automatic: as many pages tall as the width's scale needs
  const auto doc = Build(wb);
  ASSERT_GE(doc->Count(), 2);
  const int32_t widthScale = doc->GetPage(0).ScalePercent;
  EXPECT_LT(widthScale, 100);
  EXPECT_GE(widthScale, 20);  // the width's scale, not the one that would fit all 200 rows
  int32_t nextRow = 1;
  for (int32_t i = 0; i < doc->Count(); ++i) {
    const TPrintPageInfo& page = doc->GetPage(i);
    EXPECT_EQ(page.ScalePercent, widthScale);
    EXPECT_EQ(page.CellRange.StartCol, 1);
    EXPECT_EQ(page.CellRange.EndCol, 40);
    EXPECT_EQ(page.CellRange.StartRow, nextRow);
    nextRow = page.CellRange.EndRow + 1;
  }
  EXPECT_EQ(nextRow, 201);
  // Both counts automatic, or a sheet smaller than one page: fitting never enlarges.
  ps.SetFitToWidth(0);
  EXPECT_EQ(Build(wb)->GetPage(0).ScalePercent, 100);
  ps.SetFitToWidth(1);
  ps.SetFitToHeight(1);
  TWorkbook small;
  small.GetSheet(0)->SetCellText(TCellAddress{1, 1}, u"x");
  small.GetSheet(0)->PageSetup().SetFitToPage(true);
  EXPECT_EQ(Build(small)->GetPage(0).ScalePercent, 100);

  // A manual break at the band's own first column starts no extra band; one inside does.
  const std::vector<int32_t> breaks{2, 4};
  EXPECT_EQ(TPrintEngine::NextColumnBand(&sheet, 2, 40, 1.0e6, 96, &breaks), 3);
  EXPECT_EQ(TPrintEngine::NextColumnBand(&sheet, 4, 40, 1.0e6, 96, &breaks), 40);
  // A band always holds its first column, however narrow the room.
  EXPECT_EQ(TPrintEngine::NextColumnBand(&sheet, 7, 40, 1, 96, nullptr), 7);
  EXPECT_EQ(TPrintEngine::NextRowBand(&sheet, 7, 40, 1, 96, nullptr), 7);
  // Columns may overrun by half a pixel, rows not at all.
  const int32_t w = static_cast<int32_t>(TPrintEngine::SumColumnWidthsPx(&sheet, 1, 2, 96));
  const int32_t h = static_cast<int32_t>(TPrintEngine::SumRowHeightsPx(&sheet, 1, 2, 96));
  EXPECT_EQ(TPrintEngine::NextColumnBand(&sheet, 1, 40, w - 0.4, 96, nullptr), 2);
  EXPECT_EQ(TPrintEngine::NextRowBand(&sheet, 1, 40, h - 0.4, 96, nullptr), 1);
}

TEST(PrintEngineTest, BadInputGivesDefinedResults) {
  EXPECT_EQ(TPrintEngine::BuildDocument(nullptr, {}, TCellRange{}, 0, 96, u"")->Count(), 0);
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  sheet.SetCellText(TCellAddress{1, 1}, u"x");
  TPageSetup& ps = sheet.PageSetup();
  ps.SetMarginLeft(-5);
  ps.SetMarginTop(std::numeric_limits<double>::quiet_NaN());
  ps.SetScalePercent(-20);
  ps.SetPaperWidthInches(1.0e300);
  const auto doc = TPrintEngine::BuildDocument(&wb, {}, TCellRange{}, 99, 0, u"");
  ASSERT_EQ(doc->Count(), 1);
  EXPECT_EQ(doc->GetPage(0).ScalePercent, 1);
  EXPECT_GE(doc->GetPage(0).ContentRect.Right - doc->GetPage(0).ContentRect.Left, 1);
  // A whole sheet to print on the smallest paper, its margins leaving a pixel or two, is cut off at
  // the page limit, not billions of pages.
  TWorkbook big;
  TWorksheet& full = *big.GetSheet(0);
  full.SetCellText(TCellAddress{1, 1}, u"everywhere");
  full.MergeRange(TCellRange{1, 1, 16384, 1048576});  // one cell as large as the sheet
  full.ExpandUsedBounds(16384, 1048576);
  TPageSetup& tiny = full.PageSetup();
  tiny.SetPaperSize(psCustom);
  tiny.SetPaperWidthInches(TPrintEngine::kMinPaperInches);
  tiny.SetPaperHeightInches(TPrintEngine::kMinPaperInches);
  for (auto set : {&TPageSetup::SetMarginLeft, &TPageSetup::SetMarginRight, &TPageSetup::SetMarginTop,
                   &TPageSetup::SetMarginBottom})
    (tiny.*set)(0.49);
  EXPECT_EQ(Build(big)->Count(), 100000);
  EXPECT_EQ(TPrintEngine::InchesToPixels(std::numeric_limits<double>::infinity(), 96), 0);
  EXPECT_EQ(TPrintEngine::InchesToPixels(-1, 96), 0);
  EXPECT_EQ(TPrintEngine::InchesToPixels(1, 96), 96);
}

TEST(PrintEngineTest, LayoutsPastThePageCapAreReportedAndTheExportRefused) {
  // One cell as large as the sheet prints on every page the layout cuts.
  struct TCase {
    const char* Name;
    std::function<void(TPageSetup&)> Setup;
  };
  const TCase cases[] = {
      {"the smallest paper, its margins leaving a pixel or two",
       [](TPageSetup& APs) {
         APs.SetPaperSize(psCustom);
         APs.SetPaperWidthInches(TPrintEngine::kMinPaperInches);
         APs.SetPaperHeightInches(TPrintEngine::kMinPaperInches);
         for (auto set : {&TPageSetup::SetMarginLeft, &TPageSetup::SetMarginRight, &TPageSetup::SetMarginTop,
                          &TPageSetup::SetMarginBottom})
           (APs.*set)(0.49);
       }},
      {"margins that leave one pixel",
       [](TPageSetup& APs) {
         APs.SetMarginLeft(4.24);
         APs.SetMarginRight(4.25);
         APs.SetMarginTop(5.49);
         APs.SetMarginBottom(5.5);
       }},
      {"print titles taller than the page", [](TPageSetup& APs) { APs.SetTitleRows(1, 200); }},
      {"scale 400 % on a print area of the whole sheet",
       [](TPageSetup& APs) {
         APs.SetScalePercent(400);
         APs.SetPrintArea(TCellRange{1, 1, 16384, 1048576});
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook wb;
    TWorksheet& sheet = *wb.GetSheet(0);
    sheet.SetCellText(TCellAddress{1, 1}, u"everywhere");
    sheet.MergeRange(TCellRange{1, 1, 16384, 1048576});
    sheet.ExpandUsedBounds(16384, 1048576);
    c.Setup(sheet.PageSetup());
    const auto doc = Build(wb);
    EXPECT_EQ(doc->Count(), TPrintEngine::kMaxPages);
    EXPECT_TRUE(doc->PagesLeftOut());
    std::ostringstream out;
    try {
      TPdfIO::SaveToStream(&wb, out, {}, TCellRange{}, 0, u"big.xlsx", 96);
      ADD_FAILURE() << "the export went through";
    } catch (const EPdfError& e) {
      EXPECT_NE(std::string(e.what()).find("more than 100,000 pages"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(out.str().empty());
    // A page range inside the cap loses nothing and prints.
    TPrintJobSettings firstPages;
    firstPages.FromPage = 2;
    firstPages.ToPage = 3;
    const auto part = Build(wb, firstPages);
    EXPECT_EQ(part->Count(), 2);
    EXPECT_FALSE(part->PagesLeftOut());
  }
  // A whole workbook: the sheets after the cap add nothing and are reported.
  TWorkbook wb;
  for (int32_t i = 0; i < 3; ++i) {
    if (i > 0) wb.AddSheet(u"S" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    TWorksheet& sheet = *wb.GetSheet(i);
    sheet.SetCellText(TCellAddress{1, 1}, u"x");
    sheet.MergeRange(TCellRange{1, 1, 4000, 4000});
    sheet.ExpandUsedBounds(4000, 4000);
    sheet.PageSetup().SetTitleRows(1, 200);
  }
  TPrintJobSettings all;
  all.What = pwEntireWorkbook;
  const auto doc = Build(wb, all);
  EXPECT_EQ(doc->Count(), TPrintEngine::kMaxPages);
  EXPECT_TRUE(doc->PagesLeftOut());
  // Under the cap nothing is reported.
  TWorkbook small;
  Fill(*small.GetSheet(0), 30, 300);
  EXPECT_FALSE(Build(small)->PagesLeftOut());
}

TEST(PrintEngineTest, RenderPagePaintsHeaderPaperAndNothingForBadIndex) {
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  sheet.SetName(u"Q&F");
  sheet.SetCellText(TCellAddress{1, 1}, u"hello");
  THeaderFooterSection header;
  header.Center = u"&A p&P";
  sheet.PageSetup().SetHeader(header);
  const auto doc = Build(wb);
  TRecordingGridCanvas none;
  TPrintEngine::RenderPage(doc.get(), 5, &none, 96, 1);
  TPrintEngine::RenderPage(doc.get(), -1, &none, 96, 1);
  EXPECT_TRUE(none.Lines().empty());
  TRecordingGridCanvas canvas;
  TPrintEngine::RenderPage(doc.get(), 0, &canvas, 96, 1);
  const std::string log = canvas.Log();
  EXPECT_NE(log.find("\"Q&F p1\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"hello\""), std::string::npos);
  EXPECT_EQ(canvas.ClipDepth(), 0);
}

// A sheet's first page, its even pages and the others print their own headers and footers; a
// second sheet's first page is a first page again.
TEST(PrintEngineTest, FirstAndEvenPagesPrintTheirOwnHeadersAndFooters) {
  TWorkbook wb;
  wb.AddSheet(u"Second");
  for (int32_t s = 0; s < 2; ++s) {
    TWorksheet& sheet = *wb.GetSheet(s);
    Fill(sheet, 3, 200);  // a few pages tall
    TPageSetup& page = sheet.PageSetup();
    page.SetHeader({u"", u"odd-head", u""});
    page.SetFooter({u"", u"odd-foot", u""});
    page.SetEvenHeader({u"", u"even-head", u""});
    page.SetEvenFooter({u"", u"even-foot", u""});
    page.SetFirstHeader({u"", u"first-head", u""});
    page.SetFirstFooter({u"", u"first-foot", u""});
    page.SetDifferentOddEven(true);
    page.SetDifferentFirst(true);
  }
  wb.GetSheet(1)->PageSetup().SetDifferentFirst(false);
  TPrintJobSettings job;
  job.What = pwEntireWorkbook;
  const auto doc = Build(wb, job);
  ASSERT_GE(doc->Count(), 6);
  auto printed = [&](int32_t AIndex) {
    TRecordingGridCanvas canvas;
    TPrintEngine::RenderPage(doc.get(), AIndex, &canvas, 96, 1);
    const std::string log = canvas.Log();
    std::string found;
    for (const char* word : {"first-head", "odd-head", "even-head", "first-foot", "odd-foot", "even-foot"})
      if (log.find(std::string("\"") + word + "\"") != std::string::npos) found += std::string(word) + ' ';
    return found;
  };
  int32_t secondStart = 0;
  while (secondStart < doc->Count() && doc->GetPage(secondStart).SheetIndex == 0) ++secondStart;
  ASSERT_GT(secondStart, 2);
  ASSERT_LT(secondStart + 1, doc->Count());
  EXPECT_EQ(printed(0), "first-head first-foot ");
  EXPECT_EQ(printed(1), "even-head even-foot ");  // page 2
  EXPECT_EQ(printed(2), "odd-head odd-foot ");
  // The second sheet has no first-page texts: its first page goes by its number.
  const int32_t number = doc->GetPage(secondStart).PageNumber;
  EXPECT_EQ(printed(secondStart), number % 2 == 0 ? "even-head even-foot " : "odd-head odd-foot ");
}

TEST(PrintEngineTest, ThrowingCanvasLeavesActiveSheetAndFrozenPanes) {
  TWorkbook wb;
  wb.AddSheet(u"Second");
  TWorksheet& second = *wb.GetSheet(1);
  second.SetCellText(TCellAddress{1, 1}, u"x");
  second.SetFrozenRows(3);
  second.SetFrozenCols(2);
  wb.SetActiveSheetIndex(0);
  TPrintJobSettings job;
  job.What = pwEntireWorkbook;
  const auto doc = Build(wb, job);
  ASSERT_EQ(doc->Count(), 2);
  TThrowingCanvas canvas;
  EXPECT_THROW(TPrintEngine::RenderPage(doc.get(), 1, &canvas, 96, 1), std::runtime_error);
  EXPECT_EQ(wb.ActiveSheetIndex(), 0);
  EXPECT_EQ(second.FrozenRows(), 3);
  EXPECT_EQ(second.FrozenCols(), 2);
}

TEST(PrintEngineTest, ScaleAndOffsetWrappers) {
  TRecordingGridCanvas inner;
  TScaleGridCanvas half(&inner, 0.5f);
  half.FillRect(10, 20, 30, 40, 0xFF);
  half.DrawText(u"t", 0, 0, 100, 50, 0, u"Calibri", 10, false, false, 0, 0, false, 0, false, 255);
  TOffsetGridCanvas moved(&inner, 5, 7);
  moved.DrawLine(1, 1, 2, 2, 0, 1);
  TFontScaleGridCanvas text(&inner, 0.75f);
  text.DrawText(u"u", 0, 0, 100, 50, 0, u"Calibri", 8.25f, false, false, 0, 0, false, 0, false, 255);
  ASSERT_EQ(inner.Lines().size(), 4u);
  EXPECT_NE(inner.Lines()[0].find("5.00 10.00 15.00 20.00"), std::string::npos) << inner.Lines()[0];
  EXPECT_NE(inner.Lines()[1].find("50.00 25.00"), std::string::npos) << inner.Lines()[1];
  EXPECT_NE(inner.Lines()[2].find("6.00 8.00 7.00 9.00"), std::string::npos) << inner.Lines()[2];
  // Text keeps its exact size through the font wrapper: 8.25 x 0.75.
  EXPECT_FLOAT_EQ(text.TextHeight(u"Calibri", 8.25f, false), inner.TextHeight(u"Calibri", 8.25f * 0.75f, false));
  EXPECT_FLOAT_EQ(TScaleGridCanvas(&inner, 0).TextHeight(u"Calibri", 10, false),
                  inner.TextHeight(u"Calibri", 10, false));
}

}  // namespace PrintEngineTestFile
