// The FMX clipboard: exact text and HTML, the internal clip reused and then dropped when the
// system text changes, the B2 paste of plain text, pmValues, pictures, and the refusals.

#include <gtest/gtest.h>

#include <cairo.h>

#include "FMX.Platform.hpp"
#include "Quadrivon.Clipboard.Fmx.hpp"
#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FmxClipboardTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Fmx;

class FmxClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    TQuadrivonClipboard::ClearInternal();
    Platform::Clipboard().Clear();
    Sheet = Book.GetSheet(0);
  }
  TGridSelection Selecting(const char16_t* ARange) {
    TGridSelection selection;
    const TCellRange range = TCellRange::FromA1(ARange);
    selection.SetActiveRange(range, range.StartCol, range.StartRow);
    return selection;
  }
  void Put(const char16_t* AA1, const TCellValue& AValue) {
    TCell cell;
    cell.Value = AValue;
    Sheet->SetCell(TCellAddress::FromA1(AA1), cell);
  }
  TCellValue At(const char16_t* AA1) const { return Sheet->GetCell(TCellAddress::FromA1(AA1)).Value; }
  bool Paste(const char16_t* AAt, TQuadrivonPasteMode AMode) {
    const TGridSelection target = Selecting(AAt);
    return TQuadrivonClipboard::PasteToSelection(&Book, Sheet, &target, AMode);
  }

  TWorkbook Book;
  TWorksheet* Sheet = nullptr;
};

}  // namespace FmxClipboardTestFile

namespace FmxClipboardTestFile {

using namespace FmxClipboardTestFile;

TEST_F(FmxClipboard, CopyPutsExactTextAndHtmlAndKeepsTheInternalClip) {
  Put(u"B2", TCellValue::FromNumber(1));
  TCell bold;
  bold.Value = TCellValue::FromText(u"x");
  bold.HasFormatOverride = true;
  bold.FormatOverride.Font.Bold = true;
  Sheet->SetCell(TCellAddress::FromA1(u"C2"), bold);
  const TGridSelection selection = Selecting(u"B2:C2");
  ASSERT_TRUE(TQuadrivonClipboard::CopySelection(&Book, Sheet, &selection, &Book.StyleSheet()));
  std::u16string text;
  ASSERT_TRUE(Platform::Clipboard().TryGetText(text));
  EXPECT_EQ(text, u"1\tx");
  std::u16string html;
  ASSERT_TRUE(TQuadrivonClipboard::TryGetHtmlFragment(html));
  EXPECT_EQ(ExtractHtmlFragment(html),
            u"<table><tr><td style=\"font-family:Calibri;font-size:11pt;color:#000000;\">1</td>"
            u"<td style=\"font-family:Calibri;font-size:11pt;font-weight:bold;color:#000000;\">x</td></tr></table>");
  // The internal clip carries the format: pasted twice, it is still there.
  ASSERT_TRUE(Paste(u"E5", pmAll));
  ASSERT_TRUE(Paste(u"E7", pmAll));
  EXPECT_TRUE(Sheet->GetCell(TCellAddress::FromA1(u"F7")).FormatOverride.Font.Bold);
  EXPECT_TRUE(TQuadrivonClipboard::HasInternalClip());
  // Another program's text replaces it: the next paste uses that text.
  Platform::Clipboard().SetText(u"other");
  ASSERT_TRUE(Paste(u"E9", pmAll));
  EXPECT_FALSE(TQuadrivonClipboard::HasInternalClip());
  EXPECT_EQ(At(u"E9"), TCellValue::FromText(u"other"));
  EXPECT_TRUE(At(u"F9").IsEmpty());
}

TEST_F(FmxClipboard, PlainTextPasteAtB2AndValues) {
  Platform::Clipboard().SetText(u"1\t=A1\r\n\r\nx\r\n");
  ASSERT_TRUE(Paste(u"B2", pmAll));
  EXPECT_EQ(At(u"B2"), TCellValue::FromNumber(1));
  EXPECT_EQ(At(u"C2").Kind, cvkFormula);
  EXPECT_EQ(At(u"B4"), TCellValue::FromText(u"x"));
  EXPECT_TRUE(At(u"B5").IsEmpty());  // the final line break adds no row
  EXPECT_EQ(Book.UndoManager().NextUndo()->Description(), u"Paste");
  ASSERT_TRUE(Paste(u"B7", pmValues));
  EXPECT_EQ(At(u"C7"), TCellValue::FromText(u"=A1"));
  // pmFormats from plain text changes nothing.
  EXPECT_FALSE(Paste(u"B10", pmFormats));
  // A copied formula gives its cached number to pmValues.
  TCell formula;
  formula.Value = TCellValue::FromFormula(u"=2*3");
  formula.CachedValue = TCellValue::FromNumber(6);
  formula.HasCachedValue = true;
  Sheet->SetCell(TCellAddress::FromA1(u"H1"), formula);
  const TGridSelection h1 = Selecting(u"H1");
  ASSERT_TRUE(TQuadrivonClipboard::CopySelection(&Book, Sheet, &h1, &Book.StyleSheet()));
  EXPECT_EQ(TQuadrivonClipboard::LastPlainText(), u"=2*3");
  ASSERT_TRUE(Paste(u"H3", pmValues));
  EXPECT_EQ(At(u"H3"), TCellValue::FromNumber(6));
}

TEST_F(FmxClipboard, PicturesAndRefusals) {
  // A 300 × 120 picture pasted at C5: "Picture 1", one-cell anchored, 300 × 120 pixels in EMU.
  auto bitmap = std::make_shared<::Fmx::TBitmap>(300, 120);
  std::shared_ptr<::Fmx::IFMXClipboardService> service;
  ASSERT_TRUE(::Fmx::TPlatformServices::Current()->SupportsPlatformService(service));
  service->SetClipboard(::Fmx::TValue(bitmap));
  ASSERT_TRUE(Paste(u"C5", pmAll));
  ASSERT_EQ(Sheet->Drawings().Count(), 1);
  const TSheetDrawing* drawing = Sheet->Drawings().GetItem(0);
  EXPECT_EQ(drawing->Name, u"Picture 1");
  EXPECT_EQ(drawing->Anchor.FromCol, 3);
  EXPECT_EQ(drawing->Anchor.FromRow, 5);
  EXPECT_EQ(drawing->Anchor.ExtCxEmu, PixelsToEmu(300, 96));
  EXPECT_EQ(drawing->Anchor.ExtCyEmu, PixelsToEmu(120, 96));
  // pmValues never pastes a picture; a zero-size bitmap pastes nothing.
  EXPECT_FALSE(Paste(u"C9", pmValues));
  service->SetClipboard(::Fmx::TValue(std::make_shared<::Fmx::TBitmap>()));
  EXPECT_FALSE(TQuadrivonClipboard::TryPasteOsImage(&Book, Sheet, 1, 1));
  EXPECT_EQ(Sheet->Drawings().Count(), 1);
  // A paste that would pass the last column is refused whole.
  Platform::Clipboard().SetText(u"a\tb\tc");
  EXPECT_FALSE(Paste(u"XFC1", pmAll));
  EXPECT_EQ(TQuadrivonClipboard::LastRefusal(), Frontend::crPastEdge);
  EXPECT_TRUE(At(u"XFC1").IsEmpty());
  // Permissions: formats need Format, values Content.
  const TGridSelection a1 = Selecting(u"A1");
  EXPECT_FALSE(TQuadrivonClipboard::PasteToSelection(&Book, Sheet, &a1, pmValues, {false, true}));
  EXPECT_EQ(TQuadrivonClipboard::LastRefusal(), Frontend::crNotAllowed);
  // 50 MB of text: refused above the cell cap or pasted, never a crash; a huge block copy is refused.
  Put(u"XFD1048576", TCellValue::FromNumber(1));
  const TGridSelection all = Selecting(u"A1:XFD1048576");
  EXPECT_FALSE(TQuadrivonClipboard::CopySelection(&Book, Sheet, &all, &Book.StyleSheet()));
  EXPECT_EQ(TQuadrivonClipboard::LastRefusal(), Frontend::crTooLarge);
}

// Pasted input built to hurt, all in memory: 50 MB of text, HTML tables of a million cells, spans
// past the sheet's edge and broken markup. Each paste ends refused (nothing written) or clipped to
// the sheet, and quickly.
TEST_F(FmxClipboard, HugeAndBrokenPastesAreRefusedOrClipped) {
  Put(u"A1", TCellValue::FromNumber(7));
  // 50 MB of text as five million short lines: more rows than the sheet has.
  {
    std::u16string text;
    text.reserve(25u * 1024 * 1024);
    while (text.size() < 25u * 1024 * 1024) text += u"123456789\n";
    Platform::Clipboard().SetText(text);
  }
  EXPECT_FALSE(Paste(u"B1", pmAll));
  EXPECT_TRUE(TQuadrivonClipboard::LastRefusal() == Frontend::crPastEdge ||
              TQuadrivonClipboard::LastRefusal() == Frontend::crTooLarge);
  EXPECT_TRUE(At(u"B1").IsEmpty());
  // 50 MB on one line: one cell, its text cut to what a cell holds.
  Platform::Clipboard().SetText(std::u16string(25u * 1024 * 1024, u'x'));
  if (Paste(u"C1", pmAll)) EXPECT_LE(At(u"C1").Text.size(), 32767u);
  else EXPECT_TRUE(At(u"C1").IsEmpty());

  // A table of a million cells (1000 × 1000) put where it would pass the last row: refused whole.
  std::u16string million = u"<table>";
  million.reserve(12u * 1024 * 1024);
  for (int row = 0; row < 1000; ++row) {
    million += u"<tr>";
    for (int col = 0; col < 1000; ++col) million += u"<td>1</td>";
    million += u"</tr>";
  }
  million += u"</table>";
  CopyTextAndHtmlToClipboard(u"1", million);
  EXPECT_FALSE(Paste(u"A1048000", pmAll));
  EXPECT_EQ(TQuadrivonClipboard::LastRefusal(), Frontend::crPastEdge);
  EXPECT_TRUE(At(u"A1048000").IsEmpty());
  EXPECT_TRUE(At(u"A1048576").IsEmpty());

  // Spans past the sheet's edge, and spans absurdly large, from a cell near A1.
  struct {
    const char16_t* Html;
  } spans[] = {
      {u"<table><tr><td colspan=\"20000\">wide</td></tr></table>"},
      {u"<table><tr><td rowspan=\"2000000\">tall</td></tr></table>"},
      {u"<table><tr><td colspan=\"99999999999999999999\" rowspan=\"-5\">odd</td><td>x</td></tr></table>"},
      {u"<table><tr><td>a</td></tr></table>"},  // a plain one, pasted at the very corner
  };
  for (const auto& c : spans) {
    SCOPED_TRACE(std::string(c.Html, c.Html + std::char_traits<char16_t>::length(c.Html)).substr(0, 60));
    CopyTextAndHtmlToClipboard(u"t", c.Html);
    const bool pasted = Paste(u"XFD1048576", pmAll);
    if (!pasted) {
      EXPECT_TRUE(TQuadrivonClipboard::LastRefusal() == Frontend::crPastEdge ||
                  TQuadrivonClipboard::LastRefusal() == Frontend::crTooLarge ||
                  TQuadrivonClipboard::LastRefusal() == Frontend::crNothingToDo);
    }
  }
  // Broken markup: unclosed cells, rows and tags, a table cut off mid-tag.
  for (const char16_t* broken : {u"<table><tr><td>1<td>2<tr><td>3", u"<table><tr><td>1</td><td",
                                 u"<td><td></tr></table>", u"<table<<<tr>>><td>&#x110000;&#99999999999;</td>"}) {
    CopyTextAndHtmlToClipboard(u"t", broken);
    Paste(u"E5", pmAll);
  }
  // A1 is untouched throughout.
  EXPECT_EQ(At(u"A1"), TCellValue::FromNumber(7));
}

}  // namespace FmxClipboardTestFile
