/*
 * Exercises copy and paste through the static clipboard class, with a headless backend standing in
 * for the desktop. A copy leaves two things behind: text and HTML on the platform clipboard, and
 * an internal clip that carries the cells. A paste uses the internal clip while the platform text
 * still matches it; otherwise it reads the text or picture placed there by someone else. Both
 * stores outlive a single test, so they are cleared before and after each one. Refusals are read
 * back through LastRefusal and the dialog texts that the backend records.
 */
#include <gtest/gtest.h>

#include "PngFixture.hpp"

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"

namespace VclClipboardTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonClipboard;
namespace P = Quadrivon::Platform;

namespace {

TCellAddress At(int32_t ACol, int32_t ARow) { return TCellAddress::Create(ACol, ARow); }

using QdvTest::PngBytes;

// Holds a workbook whose A1:B2 mixes a number, a text and two formulas with stored results, and
// selects that block as the source of the copies.
class VclClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    TQuadrivonClipboard::ClearInternal();
    P::Clipboard().Clear();
    Sheet = Book.AddSheet(u"Data");
    Sheet->SetCell(At(1, 1), Number(1));
    TCell formula;
    formula.Value = TCellValue::FromFormula(u"=A1+1");
    // The stored result differs on purpose from what the formula would give: A1 is 1, so =A1+1
    // would be 2. A 42 in a paste or in the HTML therefore proves that the stored result was used.
    formula.CachedValue = TCellValue::FromNumber(42);
    formula.HasCachedValue = true;
    Sheet->SetCell(At(2, 1), formula);
    Sheet->SetCell(At(1, 2), Text(u"x<y"));
    TCell logical;
    logical.Value = TCellValue::FromFormula(u"=A1>0");
    logical.CachedValue = TCellValue::FromBoolean(true);
    logical.HasCachedValue = true;
    Sheet->SetCell(At(2, 2), logical);
    Selection.SetActiveRange(TCellRange::Create(1, 1, 2, 2), 1, 1);
  }
  void TearDown() override {
    // The internal clip is static, so a copy left here would be seen by the next test. The backend
    // is taken away last, after the clipboard calls.
    TQuadrivonClipboard::ClearInternal();
    P::Clipboard().Clear();
    P::SetUiBackend(nullptr);
  }
  static TCell Number(double AValue) {
    TCell cell;
    cell.Value = TCellValue::FromNumber(AValue);
    return cell;
  }
  static TCell Text(std::u16string_view AText) {
    TCell cell;
    cell.Value = TCellValue::FromText(AText);
    return cell;
  }
  // Uses a selection of its own with one active cell, so the source block in Selection stays as it
  // was and the target's size comes from the clipboard.
  bool PasteAt(int32_t ACol, int32_t ARow, TQuadrivonPasteMode AMode) {
    TGridSelection target;
    target.SetActive(ACol, ARow);
    return TQuadrivonClipboard::PasteToSelection(&Book, Sheet, &target, AMode);
  }
  bool Copy() { return TQuadrivonClipboard::CopySelection(&Book, Sheet, &Selection, &Book.StyleSheet()); }

  std::shared_ptr<P::THeadlessUiBackend> Backend;
  TWorkbook Book;
  TWorksheet* Sheet = nullptr;
  TGridSelection Selection;
};

}  // namespace

// The two forms differ for formulas: the plain text carries the formula itself, while the HTML
// shows the stored result, 42 and TRUE. The HTML also escapes the "<" of the text cell.
TEST_F(VclClipboard, CopyOfA1B2GivesGoldenTextAndHtml) {
  ASSERT_TRUE(Copy());
  EXPECT_EQ(TQuadrivonClipboard::LastPlainText(), u"1\t=A1+1\r\nx<y\t=A1>0");
  const std::u16string style = u"font-family:Calibri;font-size:11pt;color:#000000;";
  EXPECT_EQ(TQuadrivonClipboard::LastHtml(), u"<table><tr><td style=\"" + style + u"\">1</td><td style=\"" + style +
                                                 u"\">42</td></tr><tr><td style=\"" + style +
                                                 u"\">x&lt;y</td><td style=\"" + style + u"\">TRUE</td></tr></table>");
  std::u16string text, html;
  ASSERT_TRUE(P::Clipboard().TryGetText(text));
  EXPECT_EQ(text, TQuadrivonClipboard::LastPlainText());
  ASSERT_TRUE(TQuadrivonClipboard::TryGetHtmlFragment(html));
  EXPECT_NE(html.find(u"<td"), std::u16string::npos);
  EXPECT_TRUE(TQuadrivonClipboard::HasInternalClip());
}

TEST_F(VclClipboard, WholeColumnsCopyOnlyTheUsedRows) {
  // C10 becomes the last used cell, so the three whole columns are cut down to rows 1 to 10.
  Sheet->SetCell(At(3, 10), Number(7));
  Selection.SetActiveRange(TGridSelection::EntireColumnRange(1, 3), 1, 1);
  ASSERT_TRUE(Copy());
  const std::u16string& text = TQuadrivonClipboard::LastPlainText();
  // Line breaks stand between rows with none after the last, so ten rows give nine. The text then
  // ends with the two tabs of row 10 and its 7.
  EXPECT_EQ(std::count(text.begin(), text.end(), u'\n'), 9);  // ten rows
  EXPECT_EQ(text.substr(text.size() - 3), u"\t\t7");
}

TEST_F(VclClipboard, EachModeFromTheInternalCopyIsOneUndoStep) {
  ASSERT_TRUE(Copy());
  struct {
    TQuadrivonPasteMode Mode;
    // The kind expected where the copied B1 lands. The block is pasted at D1, so that is E1: a
    // formula for the modes that carry formulas, the number 42 for values, and nothing for formats
    // alone.
    TCellValueKind B1Kind;
  } table[] = {{pmAll, cvkFormula}, {pmValues, cvkNumber}, {pmFormulas, cvkFormula}, {pmFormats, cvkEmpty}};
  for (const auto& row : table) {
    ASSERT_TRUE(PasteAt(4, 1, row.Mode)) << row.Mode;
    EXPECT_EQ(Sheet->GetCell(At(5, 1)).Value.Kind, row.B1Kind) << row.Mode;
    Book.UndoManager().Undo();
    EXPECT_TRUE(Sheet->GetCell(At(4, 1)).IsEmpty()) << row.Mode;
    EXPECT_TRUE(Sheet->GetCell(At(5, 2)).IsEmpty()) << row.Mode;
    // One Undo must use up the whole paste. The cells written directly in SetUp left no undo
    // steps, so any step still here would come from the paste.
    EXPECT_FALSE(Book.UndoManager().CanUndo());
  }
}

TEST_F(VclClipboard, ValuesKeepNumbersAndBooleansFormulasKeepTheirText) {
  ASSERT_TRUE(Copy());
  ASSERT_TRUE(PasteAt(4, 1, pmValues));
  EXPECT_EQ(Sheet->GetCell(At(5, 1)).Value, TCellValue::FromNumber(42));
  // The kind has to survive a values paste as well: the result of =A1>0 arrives as a boolean.
  EXPECT_EQ(Sheet->GetCell(At(5, 2)).Value, TCellValue::FromBoolean(true));  // not the number 1
  EXPECT_EQ(Sheet->GetCell(At(4, 2)).Value, TCellValue::FromText(u"x<y"));
  ASSERT_TRUE(PasteAt(7, 5, pmFormulas));
  // Copied from A1:B2 to G5: the relative reference moves six columns right and four rows down.
  EXPECT_EQ(std::u16string(Sheet->GetCell(At(8, 5)).Value.Formula), u"=G5+1");
}

TEST_F(VclClipboard, AnotherProgramsTextReplacesTheInternalCopy) {
  ASSERT_TRUE(Copy());
  // Setting the clipboard anew is not enough to drop the internal clip; what counts is whether the
  // text still equals the copied one. The formula in E1 shows that the cells came from the clip,
  // not from the text.
  P::Clipboard().SetText(TQuadrivonClipboard::LastPlainText());  // the same text again: kept
  ASSERT_TRUE(PasteAt(4, 1, pmAll));
  EXPECT_EQ(Sheet->GetCell(At(5, 1)).Value.Kind, cvkFormula);
  EXPECT_TRUE(TQuadrivonClipboard::HasInternalClip());
  P::Clipboard().SetText(u"other");
  ASSERT_TRUE(PasteAt(4, 4, pmAll));
  // The clip is dropped by the paste that finds different text, so this check has to follow
  // PasteAt.
  EXPECT_FALSE(TQuadrivonClipboard::HasInternalClip());
  EXPECT_EQ(Sheet->GetCell(At(4, 4)).Value, TCellValue::FromText(u"other"));
}

// A paste refused for its size or place says so; nothing on the clipboard is no message.
TEST_F(VclClipboard, APasteTooLargeOrPastTheEdgeIsRefusedWithAMessage) {
  // Messages are counted from here, so the test can tell that the first two refusals add one each
  // and the last adds none.
  const size_t before = Backend->DialogTexts().size();
  ASSERT_TRUE(Copy());
  // The copied block is two columns wide, so starting in the last column would need one column
  // more than the sheet has.
  EXPECT_FALSE(PasteAt(MaxColumns, 1, pmAll));
  EXPECT_EQ(TQuadrivonClipboard::LastRefusal(), Frontend::crPastEdge);
  ASSERT_EQ(Backend->DialogTexts().size(), before + 1);
  EXPECT_EQ(Backend->DialogTexts().back(), Frontend::PasteRefusalMessage(Frontend::crPastEdge));
  std::u16string rows;  // 1,100,000 rows of two cells
  // A row is four characters: a digit, a tab, a digit and a line feed. Reserving 4,400,000 up
  // front avoids repeated growth of the string.
  rows.reserve(1100000 * 4);
  for (int i = 0; i < 1100000; ++i) rows += u"1\t2\n";
  P::Clipboard().SetText(rows);
  EXPECT_FALSE(PasteAt(1, 1, pmAll));
  // The rows can be refused for their number or for running past the bottom of the sheet; the test
  // leaves open which check comes first.
  EXPECT_TRUE(TQuadrivonClipboard::LastRefusal() == Frontend::crTooLarge ||
              TQuadrivonClipboard::LastRefusal() == Frontend::crPastEdge);
  ASSERT_EQ(Backend->DialogTexts().size(), before + 2);
  // A3 lies below the sample block and would have received the third row, so it shows that nothing
  // was written before the refusal.
  EXPECT_TRUE(Sheet->GetCell(At(1, 3)).IsEmpty());
  P::Clipboard().Clear();
  EXPECT_FALSE(PasteAt(1, 1, pmAll));
  EXPECT_EQ(TQuadrivonClipboard::LastRefusal(), Frontend::crNothingToDo);
  EXPECT_EQ(Backend->DialogTexts().size(), before + 2);
}

TEST_F(VclClipboard, ProtectedSheetRefusesLockedTargetsWithAMessage) {
  ASSERT_TRUE(Copy());
  Sheet->SetProtected(true);
  // The new cells in D1:E2 are locked by default, so protection alone is enough to refuse the
  // paste.
  EXPECT_FALSE(PasteAt(4, 1, pmAll));
  EXPECT_EQ(TQuadrivonClipboard::LastRefusal(), Frontend::crProtected);
  ASSERT_FALSE(Backend->DialogTexts().empty());
  EXPECT_EQ(Backend->DialogTexts().back(), TQuadrivonClipboard::ProtectedMessage);
  EXPECT_TRUE(Sheet->GetCell(At(4, 1)).IsEmpty());
  // Unlocks D1:E2, the full two by two target. SetCell writes straight to the sheet and is not
  // held back by the protection, which the paste command does respect.
  for (int32_t r = 1; r <= 2; ++r)
    for (int32_t c = 4; c <= 5; ++c) {
      TCell open;
      open.FormatOverride.Locked = false;
      open.HasFormatOverride = true;
      Sheet->SetCell(At(c, r), open);
    }
  EXPECT_TRUE(PasteAt(4, 1, pmValues));  // every target unlocked
  EXPECT_EQ(Sheet->GetCell(At(4, 1)).Value, TCellValue::FromNumber(1));
}

TEST_F(VclClipboard, PictureOnTheClipboardPastesAsANumberedPicture) {
  ASSERT_TRUE(Copy());
  // Replaces the whole clipboard content, so the text of the copy is gone and the internal clip no
  // longer matches.
  P::Clipboard().SetContent({{std::string(P::ClipboardFormatPng), PngBytes(40, 20)}});
  EXPECT_FALSE(PasteAt(3, 3, pmValues));  // a picture alone: nothing for values
  EXPECT_EQ(Sheet->Drawings().Count(), 0);
  ASSERT_TRUE(PasteAt(3, 3, pmAll));
  ASSERT_EQ(Sheet->Drawings().Count(), 1);
  const TSheetDrawing* picture = Sheet->Drawings().GetItem(0);
  EXPECT_EQ(picture->Name, u"Picture 1");
  EXPECT_EQ(picture->Kind, sdkPicture);
  EXPECT_EQ(picture->Anchor.Kind, dakOneCell);
  EXPECT_EQ(picture->Anchor.FromCol, 3);
  // Drawing sizes are kept in EMU, with 9525 to a pixel at 96 DPI: 40 pixels become 381,000 and 20
  // become 190,500.
  EXPECT_EQ(picture->Anchor.ExtCxEmu, 40 * 9525);
  EXPECT_EQ(picture->Anchor.ExtCyEmu, 20 * 9525);
  EXPECT_FALSE(TQuadrivonClipboard::HasInternalClip());
  Book.UndoManager().Undo();
  EXPECT_EQ(Sheet->Drawings().Count(), 0);
}

TEST_F(VclClipboard, BadPicturesAndBrokenHtmlAreRefusedCleanly) {
  // A PNG header declaring 100,000 × 100,000 pixels: refused from its header alone.
  std::string huge = PngBytes(1, 1);
  // Writes a 32-bit number with its high byte first, as PNG stores them. For 100,000 (0x000186A0)
  // the bytes are 00, 01, 86, A0.
  const auto put32 = [&](size_t AAt, uint32_t AValue) {
    for (int i = 0; i < 4; ++i) huge[AAt + i] = static_cast<char>((AValue >> (24 - 8 * i)) & 0xFF);
  };
  // In a PNG the signature takes 8 bytes and the length and type of the first chunk another 8, so
  // the width starts at byte 16 and the height at byte 20.
  put32(16, 100000);
  put32(20, 100000);
  P::Clipboard().SetContent({{std::string(P::ClipboardFormatPng), huge}});
  EXPECT_FALSE(Quadrivon::Vcl::TryPasteClipboardImage(&Book, Sheet, 1, 1));
  P::Clipboard().SetContent({{std::string(P::ClipboardFormatPng), std::string()}});
  EXPECT_FALSE(Quadrivon::Vcl::TryPasteClipboardImage(&Book, Sheet, 1, 1));
  // Twenty bytes end right after the width, so the header has no height. The workbook is null here
  // too, and the call must return false all the same.
  P::Clipboard().SetContent({{std::string(P::ClipboardFormatPng), PngBytes(4, 4).substr(0, 20)}});
  EXPECT_FALSE(Quadrivon::Vcl::TryPasteClipboardImage(nullptr, Sheet, 1, 1));
  EXPECT_EQ(Sheet->Drawings().Count(), 0);
  // An HTML Format block whose offsets run past its end, and text with a NUL and a lone surrogate.
  std::vector<P::TClipboardItem> items;
  items.push_back({std::string(P::ClipboardFormatHtml),
                   "Version:0.9\r\nStartHTML:0000099999\r\nEndHTML:0000999999\r\nStartFragment:0000099999\r\n"
                   "EndFragment:0000999999\r\n"});
  P::TClipboardItem text = P::MakeClipboardTextItem(u"a\xD800\tb");
  // Byte 4 comes after two 16-bit units, the "a" and the lone surrogate, so the two zero bytes
  // form one NUL unit in front of the tab.
  text.Data.insert(4, std::string(2, '\0'));  // cut at the NUL unit
  items.push_back(text);
  P::Clipboard().SetContent(items);
  // The return value is left unchecked; what matters is that the bad HTML does not stop the text
  // from reaching the cell.
  PasteAt(10, 10, pmAll);
  EXPECT_EQ(Sheet->GetCell(At(10, 10)).Value.Kind, cvkText);
  EXPECT_FALSE(TQuadrivonClipboard::PasteToSelection(&Book, nullptr, &Selection, pmAll));
  EXPECT_FALSE(TQuadrivonClipboard::CopySelection(nullptr, Sheet, &Selection, nullptr));
}

}  // namespace VclClipboardTestFile
