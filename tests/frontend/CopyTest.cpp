// The copy both controls put on the clipboard: the exact tab-separated text and HTML table, the
// cut to the used extent for whole rows and columns, the size cap, and the picture check.

#include <gtest/gtest.h>

#include <cairo.h>

#include "Quadrivon.Frontend.Copy.hpp"
#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace CopyTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

namespace CopyTestFile {

TGridSelection Selecting(const char16_t* ARange) {
  TGridSelection selection;
  const TCellRange range = TCellRange::FromA1(ARange);
  selection.SetActiveRange(range, range.StartCol, range.StartRow);
  return selection;
}

std::string Fragment(const TClipboardCopy& ACopy) {
  return ExtractHtmlFragment(std::string_view(ACopy.HtmlData.c_str()));
}

}  // namespace CopyTestFile

using namespace CopyTestFile;

TEST(FrontendCopy, TextAndHtmlAreExact) {
  TWorkbook book;
  TWorksheet* sheet = book.AddSheet(u"Data");
  TCell one;
  one.Value = TCellValue::FromNumber(1);
  sheet->SetCell(TCellAddress::Create(2, 2), one);
  TCell x;
  x.Value = TCellValue::FromText(u"x<");
  x.FormatOverride.Font.Bold = true;
  x.HasFormatOverride = true;
  sheet->SetCell(TCellAddress::Create(3, 2), x);
  TCell formula;
  formula.Value = TCellValue::FromFormula(u"=B2*2");
  sheet->SetCell(TCellAddress::Create(2, 3), formula);
  TClipboardCopy copy;
  ASSERT_EQ(BuildClipboardCopy(book, *sheet, Selecting(u"B2:C3"), &book.StyleSheet(), copy), crNone);
  EXPECT_EQ(copy.Plain, u"1\tx<\r\n=B2*2\t");
  EXPECT_EQ(Fragment(copy),
            "<table><tr>"
            "<td style=\"font-family:Calibri;font-size:11pt;color:#000000;\">1</td>"
            "<td style=\"font-family:Calibri;font-size:11pt;font-weight:bold;color:#000000;\">x&lt;</td></tr>"
            "<tr><td style=\"font-family:Calibri;font-size:11pt;color:#000000;\">=B2*2</td>"
            "<td style=\"font-family:Calibri;font-size:11pt;color:#000000;\"></td></tr></table>");
  EXPECT_EQ(copy.Block.Rows, 2);
  EXPECT_EQ(copy.Block.Cols, 2);
  // One cell: no separators, one row of one cell.
  ASSERT_EQ(BuildClipboardCopy(book, *sheet, Selecting(u"B2"), &book.StyleSheet(), copy), crNone);
  EXPECT_EQ(copy.Plain, u"1");
  EXPECT_EQ(Fragment(copy),
            "<table><tr><td style=\"font-family:Calibri;font-size:11pt;color:#000000;\">1</td></tr></table>");
}

TEST(FrontendCopy, WholeRowsAndColumnsAreCutToTheUsedExtentAndHugeBlocksRefused) {
  TWorkbook book;
  TWorksheet* sheet = book.AddSheet(u"Data");
  TCell cell;
  cell.Value = TCellValue::FromNumber(7);
  sheet->SetCell(TCellAddress::Create(3, 4), cell);
  struct {
    const char16_t* Range;
    int32_t Rows, Cols;
  } cases[] = {{u"A1:XFD1048576", 4, 3}, {u"B1:B1048576", 4, 1}, {u"A2:XFD3", 2, 3}};
  for (const auto& c : cases) {
    TClipboardCopy copy;
    ASSERT_EQ(BuildClipboardCopy(book, *sheet, Selecting(c.Range), &book.StyleSheet(), copy), crNone);
    EXPECT_EQ(copy.Block.Rows, c.Rows);
    EXPECT_EQ(copy.Block.Cols, c.Cols);
  }
  // A block above the cap is refused whole: nothing is built.
  sheet->SetCell(TCellAddress::Create(3000, 1000), cell);
  TClipboardCopy copy;
  EXPECT_EQ(BuildClipboardCopy(book, *sheet, Selecting(u"A1:XFD1048576"), &book.StyleSheet(), copy), crTooLarge);
  EXPECT_TRUE(copy.Plain.empty());
  EXPECT_TRUE(copy.HtmlData.empty());
  EXPECT_TRUE(copy.Block.Empty());
}

TEST(FrontendCopy, OnlyDecodablePicturesUnderTheCapArePasted) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 120);
  const std::string png = EncodePng(surface);
  cairo_surface_destroy(surface);
  // A PNG header that declares 100000 × 100000 pixels.
  std::string huge = png;
  const unsigned char side[4] = {0x00, 0x01, 0x86, 0xA0};
  huge.replace(16, 4, reinterpret_cast<const char*>(side), 4);
  huge.replace(20, 4, reinterpret_cast<const char*>(side), 4);
  struct {
    TPastedPicture Picture;
    bool Accepted;
  } cases[] = {
      {{png, 300, 120}, true},
      {{png, 0, 120}, false},
      {{"", 300, 120}, false},
      {{"not a picture", 300, 120}, false},
      {{png.substr(0, png.size() / 2), 300, 120}, false},
      {{huge, 100000, 100000}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PastedPictureAcceptable(cases[i].Picture), cases[i].Accepted);
  }
  // The accepted one becomes a drawing with its EMU extent; a refused one adds nothing.
  TWorkbook book;
  TWorksheet* sheet = book.AddSheet(u"Data");
  EXPECT_FALSE(AddPastedPicture(&book, sheet, 3, 5, cases[5].Picture));
  ASSERT_TRUE(AddPastedPicture(&book, sheet, 3, 5, cases[0].Picture));
  ASSERT_EQ(sheet->Drawings().Count(), 1);
  const TSheetDrawing* drawing = sheet->Drawings().GetItem(0);
  EXPECT_EQ(drawing->Name, u"Picture 1");
  EXPECT_EQ(drawing->Anchor.Kind, dakOneCell);
  EXPECT_EQ(drawing->Anchor.FromCol, 3);
  EXPECT_EQ(drawing->Anchor.FromRow, 5);
  EXPECT_EQ(drawing->Anchor.ExtCxEmu, 300 * 9525);
  EXPECT_EQ(drawing->Anchor.ExtCyEmu, 120 * 9525);
}

}  // namespace CopyTestFile
