// The copy both controls put on the clipboard: the exact tab-separated text and HTML table, the
// cut to the used extent for whole rows and columns, the rows shown of a filtered list, the size
// cap, and the picture check.

#include <gtest/gtest.h>

#include <cairo.h>

#include "FruitListBook.hpp"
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

// The active cell is the range's top left corner, so Selecting(u"B2:C3") is active at B2.
// Whole-sheet ranges take the same path as small ones.
TGridSelection Selecting(const char16_t* ARange) {
  TGridSelection selection;
  const TCellRange range = TCellRange::FromA1(ARange);
  selection.SetActiveRange(range, range.StartCol, range.StartRow);
  return selection;
}

// The view is built from c_str(), so it ends at the first zero byte of the clipboard data. Only
// the fragment is compared, which keeps the expected strings free of the clipboard's wrapping
// around the table.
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
  // Addresses take the column first: (2, 2) is B2, (3, 2) is C2 and (2, 3) is B3. C3 stays empty
  // on purpose, to show what a gap in the block turns into.
  sheet->SetCell(TCellAddress::Create(2, 2), one);
  TCell x;
  // The "<" must pass unchanged into the plain text but be escaped as "&lt;" in the HTML.
  x.Value = TCellValue::FromText(u"x<");
  x.FormatOverride.Font.Bold = true;
  x.HasFormatOverride = true;
  sheet->SetCell(TCellAddress::Create(3, 2), x);
  TCell formula;
  formula.Value = TCellValue::FromFormula(u"=B2*2");
  sheet->SetCell(TCellAddress::Create(2, 3), formula);
  TClipboardCopy copy;
  ASSERT_EQ(BuildClipboardCopy(book, *sheet, Selecting(u"B2:C3"), &book.StyleSheet(), copy), crNone);
  // Rows are joined by CRLF with none after the last, and the empty C3 still leaves its tab, so
  // the column count can be read from any row. B3 is copied as its formula text, not as a result.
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
  // The same copy object is filled a second time, so this also shows that nothing of the four-cell
  // copy remains.
  EXPECT_EQ(copy.Plain, u"1");
  EXPECT_EQ(Fragment(copy),
            "<table><tr><td style=\"font-family:Calibri;font-size:11pt;color:#000000;\">1</td></tr></table>");
}

// The internal copy alone, as a paste reads it back.
class TInternalSource final : public TPasteSource {
 public:
  // Only a reference is kept, so the block must outlive the source and must not be rebuilt before
  // the paste is done. The other getters report nothing, which leaves the internal block as the
  // one thing a paste can use.
  explicit TInternalSource(const TClipBlock& AClip) : FClip(AClip) {}
  const TClipBlock* InternalClip() override { return &FClip; }
  bool TryGetHtml(std::u16string&) override { return false; }
  bool TryGetPicture(TPastedPicture&) override { return false; }
  bool TryGetText(std::u16string&) override { return false; }

 private:
  const TClipBlock& FClip;
};

TEST(FrontendCopy, AFilteredListIsCopiedAsItsRowsShownAndPastedToConsecutiveRows) {
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet* sheet = book.GetSheet(0);
  QdvTest::FillAppleList(book, *sheet);
  for (int32_t row = 3; row <= 10; ++row) {
    TCell twice;
    // Each formula refers to its own row, so a wrong shift on pasting shows up in the text.
    twice.Value = TCellValue::FromFormula(u"=B" + IntToText(row) + u"*2");
    sheet->SetCell(TCellAddress::Create(3, row), twice);
  }
  TClipboardCopy copy;
  ASSERT_EQ(BuildClipboardCopy(book, *sheet, Selecting(u"A3:C9"), &book.StyleSheet(), copy), crNone);
  EXPECT_EQ(copy.Plain, u"Apple\t20\t=B3*2\r\nApple\t40\t=B5*2\r\nApple\t80\t=B9*2");
  EXPECT_EQ(copy.Block.Rows, 3);
  // A block row no longer tells its sheet row: the second one came from row 5, not 4. The paste
  // needs this list to shift formulas by the true distance.
  EXPECT_EQ(copy.Block.SourceRows, (std::vector<int32_t>{3, 5, 9}));
  EXPECT_EQ(Fragment(copy).find("Cherry"), std::string::npos) << "a hidden row in the HTML";

  TGridSelection target;
  // One active cell, F3, is enough as a target: the pasted range grows to the block's 3 by 3 size.
  target.SetActive(6, 3);
  TInternalSource source(copy.Block);
  const TPasteResult pasted = PasteToSelection(&book, sheet, &target, pmAll, source);
  ASSERT_EQ(pasted.Refusal, crNone);
  EXPECT_EQ(pasted.Range, TCellRange::FromA1(u"F3:H5"));
  // The formulas move by each cell's own distance. C5 lands in H4, five columns right and one row
  // up, so B5 becomes G4; C9 lands in H5, so B9 becomes G5.
  const char16_t* want[][3] = {{u"Apple", u"20", u"=G3*2"}, {u"Apple", u"40", u"=G4*2"}, {u"Apple", u"80", u"=G5*2"}};
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) {
      const TCellValue v = sheet->GetStoredValue(TCellAddress::Create(6 + j, 3 + i));
      EXPECT_EQ(v.Kind == cvkFormula ? v.Formula.Str() : v.ToDisplayString(), want[i][j]) << i << "," << j;
    }
  // Unfiltered, the same block holds every row again.
  sheet->AutoFilter().Disable(sheet);
  ASSERT_EQ(BuildClipboardCopy(book, *sheet, Selecting(u"A3:C9"), &book.StyleSheet(), copy), crNone);
  EXPECT_EQ(copy.Block.Rows, 7);
  // An empty list stands for consecutive rows.
  EXPECT_TRUE(copy.Block.SourceRows.empty());
}

TEST(FrontendCopy, WholeRowsAndColumnsAreCutToTheUsedExtentAndHugeBlocksRefused) {
  TWorkbook book;
  TWorksheet* sheet = book.AddSheet(u"Data");
  TCell cell;
  cell.Value = TCellValue::FromNumber(7);
  // C4 is the only filled cell, so the used extent counted from A1 is 4 rows by 3 columns.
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
  // PNG stores sizes as big-endian 32-bit numbers, and 0x000186A0 is 100000. The width is at byte
  // 16 and the height at byte 20, after the 8-byte signature and the header chunk's length and
  // type.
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
  // The refused picture goes first, so the count of 1 and the name "Picture 1" below also prove
  // that it left nothing behind.
  EXPECT_FALSE(AddPastedPicture(&book, sheet, 3, 5, cases[5].Picture));
  ASSERT_TRUE(AddPastedPicture(&book, sheet, 3, 5, cases[0].Picture));
  ASSERT_EQ(sheet->Drawings().Count(), 1);
  const TSheetDrawing* drawing = sheet->Drawings().GetItem(0);
  EXPECT_EQ(drawing->Name, u"Picture 1");
  EXPECT_EQ(drawing->Anchor.Kind, dakOneCell);
  EXPECT_EQ(drawing->Anchor.FromCol, 3);
  EXPECT_EQ(drawing->Anchor.FromRow, 5);
  // At 96 DPI a pixel is 914400 / 96 = 9525 EMU, so 300 pixels are 2857500.
  EXPECT_EQ(drawing->Anchor.ExtCxEmu, 300 * 9525);
  EXPECT_EQ(drawing->Anchor.ExtCyEmu, 120 * 9525);
}

}  // namespace CopyTestFile
