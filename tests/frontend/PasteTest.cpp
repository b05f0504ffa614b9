// The paste rules both controls share, over a clipboard held in memory: what each source gives in
// each mode, the order the sources are asked in, and the refusals that leave the sheet as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Frontend.Copy.hpp"
#include "Quadrivon.Frontend.Paste.hpp"
#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace PasteTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

namespace {

TCellAddress At(int32_t ACol, int32_t ARow) { return TCellAddress::Create(ACol, ARow); }

// A clipboard in memory that notes which of its sources a paste asked for.
class TMemorySource final : public TPasteSource {
 public:
  const TClipBlock* InternalClip() override {
    Asked += 'c';
    return Clip.Empty() ? nullptr : &Clip;
  }
  bool TryGetHtml(std::u16string& AHtml) override {
    Asked += 'h';
    AHtml = Html;
    return !Html.empty();
  }
  bool TryGetPicture(TPastedPicture& APicture) override {
    Asked += 'p';
    APicture = Picture;
    return !Picture.Png.empty();
  }
  bool TryGetText(std::u16string& AText) override {
    Asked += 't';
    AText = Text;
    return !Text.empty();
  }

  TClipBlock Clip;
  std::u16string Html, Text;
  TPastedPicture Picture;
  std::string Asked;
};

// A PNG of the given size.
std::string PngOf(int32_t AWidth, int32_t AHeight) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, AWidth, AHeight);
  std::string png = EncodePng(surface);
  cairo_surface_destroy(surface);
  return png;
}

// A copied block of two by two numbers, 1 to 4, in one plain format.
TClipBlock NumberBlock() {
  TClipBlock block;
  block.Rows = block.Cols = 2;
  block.Formats.push_back(TCellFormat::Default());
  for (int i = 1; i <= 4; ++i) block.Cells.push_back({TCellValue::FromNumber(i), 0, 0});
  return block;
}

class FrontendPaste : public ::testing::Test {
 protected:
  void SetUp() override { Sheet = Book.AddSheet(u"Data"); }
  TClipboardRefusal PasteAt(int32_t ACol, int32_t ARow, TQuadrivonPasteMode AMode) {
    TGridSelection target;
    target.SetActive(ACol, ARow);
    return PasteToSelection(&Book, Sheet, &target, AMode, Source).Refusal;
  }
  static TCell Number(double AValue) {
    TCell cell;
    cell.Value = TCellValue::FromNumber(AValue);
    return cell;
  }

  TWorkbook Book;
  TWorksheet* Sheet = nullptr;
  TMemorySource Source;
};

}  // namespace

// G10:G13 with a SUM at G13, copied and pasted elsewhere: the formula's relative references move
// with it (all and formulas), absolute ones stay, one pushed off the sheet becomes #REF!, and
// values take the result.
TEST_F(FrontendPaste, CopiedFormulasMoveTheirRelativeReferences) {
  for (int32_t row = 10; row <= 12; ++row) Sheet->SetCellValue(At(7, row), TCellValue::FromNumber(row - 9));
  TCell sum;
  sum.Value = TCellValue::FromFormula(u"=SUM(G10:G12)+$G$10+G$11+F9");
  sum.CachedValue = TCellValue::FromNumber(9);
  sum.HasCachedValue = true;
  Sheet->SetCell(At(7, 13), sum);
  TGridSelection copied;
  copied.SetActiveRange(TCellRange::Create(7, 10, 7, 13), 7, 10);
  TClipboardCopy copy;
  ASSERT_EQ(BuildClipboardCopy(Book, *Sheet, copied, &Book.StyleSheet(), copy), crNone);
  EXPECT_EQ(copy.Block.OriginCol, 7);
  EXPECT_EQ(copy.Block.OriginRow, 10);
  Source.Clip = std::move(copy.Block);
  const auto formulaAt = [&](int32_t ACol, int32_t ARow) {
    return std::u16string(Sheet->GetCell(At(ACol, ARow)).Value.Formula);
  };
  ASSERT_EQ(PasteAt(9, 10, pmAll), crNone);
  EXPECT_EQ(formulaAt(9, 13), u"=SUM(I10:I12)+$G$10+I$11+H9");
  ASSERT_EQ(PasteAt(3, 2, pmFormulas), crNone);  // up and left
  EXPECT_EQ(formulaAt(3, 5), u"=SUM(C2:C4)+$G$10+C$11+B1");
  ASSERT_EQ(PasteAt(7, 10, pmAll), crNone);  // onto itself: unchanged
  EXPECT_EQ(formulaAt(7, 13), u"=SUM(G10:G12)+$G$10+G$11+F9");
  ASSERT_EQ(PasteAt(2, 1, pmAll), crNone);  // F9 moves to row 0: off the sheet
  const std::u16string cut = formulaAt(2, 4);
  EXPECT_NE(cut.find(u"#REF!"), std::u16string::npos) << std::string(cut.begin(), cut.end());
  EXPECT_EQ(cut.find(u"SUM(B1:B3)"), 0u + 1) << std::string(cut.begin(), cut.end());
  ASSERT_EQ(PasteAt(11, 10, pmValues), crNone);
  EXPECT_EQ(Sheet->GetCell(At(11, 13)).Value, TCellValue::FromNumber(9));
}

TEST_F(FrontendPaste, PlainTextPasteParsesNumbersAndFormulasAndDropsFormats) {
  TCell formatted = Number(5);
  formatted.FormatOverride.Font.Bold = true;
  formatted.HasFormatOverride = true;
  Sheet->SetCell(At(1, 5), formatted);
  Source.Text = u"1.5\t=A1+1\r\nabc\r\n";
  TGridSelection target;
  target.SetActive(1, 5);
  const TPasteResult result = PasteToSelection(&Book, Sheet, &target, pmAll, Source);
  ASSERT_EQ(result.Refusal, crNone);
  EXPECT_EQ(result.Range, TCellRange::Create(1, 5, 2, 6));  // the widest line's width
  EXPECT_EQ(Sheet->GetCell(At(1, 5)).Value, TCellValue::FromNumber(1.5));
  EXPECT_FALSE(Sheet->GetCell(At(1, 5)).HasFormatOverride);
  EXPECT_EQ(Sheet->GetCell(At(2, 5)).Value.Kind, cvkFormula);
  EXPECT_EQ(Sheet->GetCell(At(1, 6)).Value, TCellValue::FromText(u"abc"));
  EXPECT_TRUE(Sheet->GetCell(At(1, 7)).IsEmpty());  // the trailing break adds no row
  ASSERT_EQ(PasteAt(1, 8, pmValues), crNone);
  EXPECT_EQ(Sheet->GetCell(At(2, 8)).Value, TCellValue::FromText(u"=A1+1"));
  EXPECT_EQ(PasteAt(1, 20, pmFormats), crNothingToDo);  // formats from plain text: nothing
  EXPECT_TRUE(Sheet->GetCell(At(1, 20)).IsEmpty());
}

// Cells a paste makes in a column with a format of its own: values and plain text take the
// column's format, a paste of everything brings the copied format with it.
TEST_F(FrontendPaste, NewCellsOfAStyledColumnTakeItsFormatUnlessTheFormatIsPasted) {
  TCellFormat currency = TCellFormat::Default();
  currency.NumberFormat = u"\"$\"#,##0.00";
  const int32_t style = Book.StyleSheet().AddCellXf(currency);
  Sheet->Sizing().SetColumnFormat(3, 3, style, false);
  const auto shown = [&](int32_t ACol, int32_t ARow) {
    return Sheet->GetDisplayText(At(ACol, ARow), &Book.StyleSheet());
  };
  Source.Clip = NumberBlock();
  ASSERT_EQ(PasteAt(3, 2, pmValues), crNone);
  EXPECT_EQ(shown(3, 2), u"$1.00");
  EXPECT_EQ(shown(4, 2), u"2");
  ASSERT_EQ(PasteAt(3, 10, pmAll), crNone);
  EXPECT_EQ(shown(3, 10), u"1");
  Source.Clip = TClipBlock();
  Source.Text = u"7\r\n";
  ASSERT_EQ(PasteAt(3, 20, pmAll), crNone);
  EXPECT_EQ(Sheet->GetCell(At(3, 20)).StyleIndex, style);
  EXPECT_EQ(shown(3, 20), u"$7.00");
}

TEST_F(FrontendPaste, PastePastTheSheetEdgeIsRefusedWhole) {
  Source.Clip = NumberBlock();
  EXPECT_EQ(PasteAt(MaxColumns, 1, pmAll), crPastEdge);
  EXPECT_TRUE(Sheet->GetCell(At(MaxColumns, 1)).IsEmpty());
  EXPECT_EQ(PasteAt(1, MaxRows, pmValues), crPastEdge);
  EXPECT_FALSE(Book.UndoManager().CanUndo());
  Source.Clip = {};
  Source.Text = u"a\r\nb\r\nc";
  EXPECT_EQ(PasteAt(1, MaxRows - 1, pmAll), crPastEdge);
  EXPECT_TRUE(Sheet->GetCell(At(1, MaxRows - 1)).IsEmpty());
  EXPECT_EQ(PasteAt(1, MaxRows - 2, pmAll), crNone);  // exactly to the last row
  EXPECT_EQ(Sheet->GetCell(At(1, MaxRows)).Value, TCellValue::FromText(u"c"));
}

TEST_F(FrontendPaste, MoreThanTwoMillionCellsAreRefused) {
  std::u16string line(16383, u'\t');
  std::u16string text;
  for (int i = 0; i < 123; ++i) text += line + u"\r\n";  // 123 × 16384 cells
  Source.Text = text;
  EXPECT_EQ(PasteAt(1, 1, pmAll), crTooLarge);
  EXPECT_FALSE(Book.UndoManager().CanUndo());
}

TEST_F(FrontendPaste, HtmlTablePastesValuesAndCssFormats) {
  Source.Html =
      u"<table><tr><td style=\"font-weight:bold\">12.5</td><td>=B9*2</td><td>Text</td></tr>"
      u"<tr><td>x</td></tr></table>";
  Source.Text = u"ignored";
  ASSERT_EQ(PasteAt(1, 8, pmAll), crNone);
  EXPECT_EQ(Sheet->GetCell(At(1, 8)).Value, TCellValue::FromNumber(12.5));
  EXPECT_TRUE(Sheet->GetCell(At(1, 8)).HasFormatOverride);
  EXPECT_TRUE(Sheet->GetCell(At(1, 8)).FormatOverride.Font.Bold);
  EXPECT_EQ(Sheet->GetCell(At(2, 8)).Value.Kind, cvkFormula);
  EXPECT_EQ(Sheet->GetCell(At(3, 8)).Value, TCellValue::FromText(u"Text"));
  EXPECT_EQ(Sheet->GetCell(At(1, 9)).Value, TCellValue::FromText(u"x"));
  Book.UndoManager().Undo();
  EXPECT_TRUE(Sheet->GetCell(At(1, 8)).IsEmpty());
  ASSERT_EQ(PasteAt(1, 8, pmValues), crNone);
  EXPECT_EQ(Sheet->GetCell(At(2, 8)).Value, TCellValue::FromText(u"=B9*2"));
  EXPECT_FALSE(Sheet->GetCell(At(1, 8)).HasFormatOverride);
}

TEST_F(FrontendPaste, SourcesAreAskedInOrderAndOnlyAsFarAsNeeded) {
  const TPastedPicture picture{PngOf(40, 20), 40, 20};
  struct {
    bool Clip, Html, Picture, Text;
    TQuadrivonPasteMode Mode;
    const char* Asked;
    TClipboardRefusal Refusal;
    const char16_t* A1;  // the text of A1 afterwards, or null for a number
    TCellRange Range;    // what the paste covers, to be selected
  } cases[] = {
      {true, true, true, true, pmAll, "c", crNone, nullptr, TCellRange::Create(1, 1, 2, 2)},
      {false, true, true, true, pmAll, "ch", crNone, u"html", TCellRange::Create(1, 1, 1, 1)},
      {false, false, true, true, pmAll, "chp", crNone, u"", TCellRange::Create(1, 1, 1, 1)},  // a picture
      {false, false, true, true, pmValues, "cht", crNone, u"text", TCellRange::Create(1, 1, 1, 1)},
      {false, false, true, true, pmFormats, "ch", crNothingToDo, u"", TCellRange{}},
      {false, false, false, false, pmAll, "chpt", crNothingToDo, u"", TCellRange{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Asked);
    TWorkbook book;
    TWorksheet* sheet = book.AddSheet(u"Data");
    TMemorySource source;
    if (c.Clip) source.Clip = NumberBlock();
    if (c.Html) source.Html = u"<table><tr><td>html</td></tr></table>";
    if (c.Picture) source.Picture = picture;
    if (c.Text) source.Text = u"text";
    TGridSelection target;
    target.SetActive(1, 1);
    const TPasteResult result = PasteToSelection(&book, sheet, &target, c.Mode, source);
    EXPECT_EQ(source.Asked, c.Asked);
    EXPECT_EQ(result.Refusal, c.Refusal);
    EXPECT_EQ(result.Range, c.Range);
    EXPECT_EQ(result.PictureAdded, sheet->Drawings().Count() == 1);
    if (c.A1)
      EXPECT_EQ(sheet->GetCell(At(1, 1)).Value.Kind == cvkText ? std::u16string(sheet->GetCell(At(1, 1)).Value.Text)
                                                               : std::u16string(),
                c.A1);
    else EXPECT_EQ(sheet->GetCell(At(2, 2)).Value, TCellValue::FromNumber(4));
    EXPECT_EQ(book.UndoManager().CanUndo(), c.Refusal == crNone);
  }
}

TEST_F(FrontendPaste, RefusalsLeaveTheSheetAndTheHistoryAlone) {
  TWorkbook other;
  TWorksheet* foreign = other.AddSheet(u"Elsewhere");
  TGridSelection target;
  target.SetActive(1, 1);
  Source.Text = u"1\t2";
  EXPECT_EQ(PasteToSelection(nullptr, Sheet, &target, pmAll, Source).Refusal, crNothingToDo);
  EXPECT_EQ(PasteToSelection(&Book, nullptr, &target, pmAll, Source).Refusal, crNothingToDo);
  EXPECT_EQ(PasteToSelection(&Book, Sheet, nullptr, pmAll, Source).Refusal, crNothingToDo);
  EXPECT_EQ(PasteToSelection(&Book, foreign, &target, pmAll, Source).Refusal, crNothingToDo);
  EXPECT_EQ(Source.Asked, "");  // nothing read before the arguments pass

  // What the control allows: formats need Format, values and formulas Content, everything both.
  struct {
    TQuadrivonPasteMode Mode;
    bool Content, Format, Allowed;
  } const allowed[] = {
      {pmAll, true, true, true},      {pmAll, true, false, false},     {pmAll, false, true, false},
      {pmValues, true, false, true},  {pmValues, false, true, false},  {pmFormulas, false, true, false},
      {pmFormats, false, true, true}, {pmFormats, true, false, false},
  };
  for (const auto& c : allowed) {
    const TPasteResult result = PasteToSelection(&Book, Sheet, &target, c.Mode, Source, {c.Content, c.Format});
    if (c.Allowed) {
      EXPECT_NE(result.Refusal, crNotAllowed) << c.Mode;
    } else {
      EXPECT_EQ(result.Refusal, crNotAllowed) << c.Mode;
    }
  }
  Book.UndoManager().Clear();
  Sheet->ClearCells();
  Source.Asked.clear();

  // A protected sheet: one locked target refuses the whole paste; with both unlocked it goes in.
  Sheet->SetProtected(true);
  TCell open;
  open.FormatOverride.Locked = false;
  open.HasFormatOverride = true;
  Sheet->SetCell(At(1, 1), open);
  EXPECT_EQ(PasteAt(1, 1, pmAll), crProtected);
  EXPECT_TRUE(Sheet->GetCell(At(1, 1)).Value.Kind == cvkEmpty);
  EXPECT_FALSE(Book.UndoManager().CanUndo());
  Sheet->SetCell(At(2, 1), open);
  EXPECT_EQ(PasteAt(1, 1, pmAll), crNone);
  EXPECT_EQ(Sheet->GetCell(At(2, 1)).Value, TCellValue::FromNumber(2));
}


// A pasted value is checked as a typed one is, by the model's one check: a whole number between 1
// and 9 refuses "abc" and 50 under Stop (nothing pasted, no step), lets a Warning rule's cell take
// them, and never checks a formula or a paste of formats.
TEST_F(FrontendPaste, PastedValuesMeetTheCellsValidation) {
  TDataValidationRule rule;
  rule.ValidationType = dvtWhole;
  rule.Operator_ = dvoBetween;
  rule.Formula1 = u"1";
  rule.Formula2 = u"9";
  rule.Ranges.push_back(TCellRange::Create(2, 1, 2, 20));
  Sheet->Validations().AddRule(rule);
  const struct {
    const char16_t* Text;
    TDataValidationErrorStyle Style;
    TClipboardRefusal Expected;
  } cases[] = {
      {u"x\tabc", dvesStop, crInvalid},  {u"x\t50", dvesStop, crInvalid}, {u"x\t5", dvesStop, crNone},
      {u"x\t=A1*100", dvesStop, crNone}, {u"x\t50", dvesWarning, crNone}, {u"x\t7\r\ny\t8", dvesStop, crNone},
  };
  int32_t row = 1;
  for (const auto& c : cases) {
    TDataValidationRule changed = Sheet->Validations().GetRule(0);
    changed.ErrorStyle = c.Style;
    Sheet->Validations().Clear();
    Sheet->Validations().AddRule(changed);
    Source.Text = c.Text;
    const IUndoCommand* last = Book.UndoManager().NextUndo();
    EXPECT_EQ(PasteAt(1, row, pmAll), c.Expected) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(Book.UndoManager().NextUndo() != last, c.Expected == crNone) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(Sheet->GetCell(At(1, row)).IsEmpty(), c.Expected != crNone) << Utf16ToUtf8(c.Text);
    row += 2;
  }
  EXPECT_EQ(PasteRefusalNotice(crInvalid).Text, InvalidPasteMessage);
}

}  // namespace PasteTestFile
