// The formula bar's shared rules: the address box's text for a selection, and which cell a commit
// from the bar writes (nothing when the text is what was loaded; typed kinds as in the cell).

#include <gtest/gtest.h>

#include <memory>

#include "Quadrivon.Frontend.FormulaBar.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FormulaBarRulesTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

namespace FormulaBarRulesTestFile {

TCellRange R(const char16_t* AText) { return TCellRange::FromA1(AText); }

}  // namespace FormulaBarRulesTestFile

using namespace FormulaBarRulesTestFile;

TEST(FrontendFormulaBar, AddressTextNamesTheSelection) {
  TWorkbook book;
  TWorksheet* sheet = book.AddSheet(u"Data");
  book.AddSheet(u"Other");
  book.SetNamedFormula(u"_xlnm.Print_Area", u"Data!$A$1:$A$2");
  book.SetNamedFormula(u"Print_Titles", u"Data!$A$1:$A$3");
  book.SetNamedFormula(u"Prices", u"=Data!$B$2:$C$4");
  book.SetNamedFormula(u"Elsewhere", u"Other!$E$1:$E$2");
  book.SetNamedFormula(u"Local", u"F1:F2");
  sheet->Tables().Add(std::make_unique<TSheetTable>(u"Table1", R(u"H1:I5")));
  sheet->MergeRange(R(u"K3:L4"));
  book.SetActiveSheetIndex(book.IndexOfSheet(sheet));
  TGridController controller(&book);
  struct {
    const char16_t* Range;
    const char16_t* Text;
  } cases[] = {
      {u"B2:C4", u"PRICES"},                        // a defined name of exactly the range
      {u"A1:A2", u"A1:A2"},                         // built-in names never show
      {u"A1:A3", u"A1:A3"},  {u"E1:E2", u"E1:E2"},  // another sheet's name
      {u"F1:F2", u"LOCAL"},   // a name without a sheet is the active sheet's (names are kept upper-case)
      {u"H1:I5", u"Table1"},  // a table
      {u"K3:L4", u"K3"},      // a merged area: its top-left cell
      {u"B2:C3", u"B2:C3"},  {u"D1:D1048576", u"D:D"},  // a whole column in its short form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Range, c.Range + std::char_traits<char16_t>::length(c.Range)));
    const TCellRange range = R(c.Range);
    controller.Selection().SetActiveRange(range, range.StartCol, range.StartRow);
    EXPECT_EQ(SelectionIndicatorText(&book, &controller), c.Text);
  }
  // Two ranges: the active cell alone.
  controller.Selection().SetActiveRange(R(u"B2:C4"), 3, 3);
  controller.Selection().AddRange(R(u"E5:E6"));
  controller.Selection().SetActivePosition(3, 3);
  EXPECT_EQ(SelectionIndicatorText(&book, &controller), u"C3");
  EXPECT_EQ(SelectionIndicatorText(&book, nullptr), u"");
}

TEST(FrontendFormulaBar, CommitWritesOnlyChangedTextInTheTypedKind) {
  // Clicking in and out of the bar: a Boolean, an error and a number shown as text are not
  // written back (they would come back as whatever their text reads as).
  TWorksheet sheet(u"Sheet1");
  const TCellAddress at = TCellAddress::Create(2, 2);
  TCell cell;
  const TCellValue kept[] = {TCellValue::FromBoolean(true), TCellValue::FromError(ceNA), TCellValue::FromNumber(0.1)};
  for (const TCellValue& value : kept) {
    TCell old;
    old.Value = value;
    const std::u16string shown = value.ToDisplayString();
    EXPECT_FALSE(FormulaBarCommitCell(old, shown, {}, false, shown, {}, sheet, nullptr, at, cell));
  }
  // A changed text is read as the cell editor reads it.
  const char16_t* typed[] = {u"12.5", u"=1+2", u"hello", u"", u"TRUE", u"#N/A", u"1/2/2020"};
  for (const char16_t* text : typed) {
    SCOPED_TRACE(static_cast<int>(std::char_traits<char16_t>::length(text)));
    TCell before;
    before.Value = TCellValue::FromText(u"was");
    before.HasCachedValue = true;
    ASSERT_TRUE(FormulaBarCommitCell(before, text, {}, false, u"was", {}, sheet, nullptr, at, cell));
    EXPECT_EQ(cell.Value, TGridController::ValueFromEditText(text, ds1900));
    EXPECT_FALSE(cell.HasCachedValue);
  }
  EXPECT_EQ(TGridController::ValueFromEditText(u"12.5", ds1900).Kind, cvkNumber);
  EXPECT_EQ(TGridController::ValueFromEditText(u"=1+2", ds1900).Kind, cvkFormula);
  // A text that is still the cell's keeps the cell's runs; a number drops them.
  TCell rich;
  rich.Value = TCellValue::FromText(u"ab");
  TRichTextRun a, b;
  a.Text = u"a";
  b.Text = u"b";
  b.Font.Bold = true;
  rich.RichText = {a, b};
  ASSERT_TRUE(FormulaBarCommitCell(rich, u"ab", {}, false, u"abc", {}, sheet, nullptr, at, cell));
  EXPECT_EQ(cell.RichText.size(), 2u);
  ASSERT_TRUE(FormulaBarCommitCell(rich, u"12", {}, false, u"ab", {}, sheet, nullptr, at, cell));
  EXPECT_TRUE(cell.RichText.empty());
  // Longer than a cell takes: nothing.
  const std::u16string huge(TGridController::MaxCellTextLength + 1, u'x');
  EXPECT_FALSE(FormulaBarCommitCell(rich, huge, {}, false, u"", {}, sheet, nullptr, at, cell));
}

// A number typed with its marks takes the format that shows it as typed, as in the cell editor:
// while the cell shows General, never over a format of its own.
TEST(FrontendFormulaBar, CommitGivesTypedEntriesTheirFormat) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  const TCellAddress at = TCellAddress::Create(2, 2);
  struct TCase {
    const char16_t* Text;
    const char16_t* Shown;
  } const cases[] = {{u"12%", u"12%"}, {u"1 1/2", u"1 1/2"}, {u"12:30", u"12:30"}, {u"2026-03-04", u"3/4/2026"}};
  for (const TCase& c : cases) {
    TCell cell;
    ASSERT_TRUE(FormulaBarCommitCell(TCell(), c.Text, {}, false, u"", {}, sheet, &book.StyleSheet(), at, cell));
    sheet.SetCell(at, cell);
    EXPECT_EQ(cvkNumber, sheet.GetStoredValue(at).Kind) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(c.Shown, sheet.GetDisplayText(at, &book.StyleSheet())) << Utf16ToUtf8(c.Text);
    sheet.ClearCell(at);
  }
  TCell fixed;
  fixed.FormatOverride = TCellFormat::Default();
  fixed.FormatOverride.NumberFormat = u"0.000";
  fixed.HasFormatOverride = true;
  sheet.SetCell(at, fixed);
  TCell cell;
  ASSERT_TRUE(FormulaBarCommitCell(fixed, u"12%", {}, false, u"", {}, sheet, &book.StyleSheet(), at, cell));
  sheet.SetCell(at, cell);
  EXPECT_EQ(u"0.120", sheet.GetDisplayText(at, &book.StyleSheet()));
  // A formula is kept as written.
  ASSERT_TRUE(FormulaBarCommitCell(fixed, u"=1%", {}, false, u"", {}, sheet, &book.StyleSheet(), at, cell));
  EXPECT_EQ(cvkFormula, cell.Value.Kind);
}

// A legacy array formula's block changes only as a whole, from the bar as in the cell: its own
// cell takes a new formula, which keeps the block; a value there, or anything in another cell of
// the block, is refused.
TEST(FrontendFormulaBar, CommitChangesALegacyArrayBlockOnlyAsAWhole) {
  TWorksheet sheet(u"Sheet1");
  TCell array;
  array.Value = TCellValue::FromFormula(u"={1,2}");
  array.ArrayArea = {1, 2};
  const TCellAddress own = TCellAddress::Create(1, 1), other = TCellAddress::Create(2, 1);
  sheet.SetCell(own, array);
  sheet.Spills().SetSpill(1, 1, 1, 2, {TCellValue::FromNumber(1), TCellValue::FromNumber(2)});
  TCell cell;
  EXPECT_FALSE(FormulaBarCommitCell(array, u"5", {}, false, u"={1,2}", {}, sheet, nullptr, own, cell));
  EXPECT_FALSE(FormulaBarCommitCell(TCell(), u"=3", {}, false, u"", {}, sheet, nullptr, other, cell));
  ASSERT_TRUE(FormulaBarCommitCell(array, u"={3,4}", {}, false, u"={1,2}", {}, sheet, nullptr, own, cell));
  EXPECT_EQ(cell.ArrayArea, (TArrayFormulaArea{1, 2}));
  // Outside the block nothing is in the way.
  ASSERT_TRUE(
      FormulaBarCommitCell(TCell(), u"7", {}, false, u"", {}, sheet, nullptr, TCellAddress::Create(3, 1), cell));
}

// A typed formula that leaves parentheses open at its end is stored with them closed, whichever
// way it is committed; parentheses inside text and sheet names do not count, and a formula with
// one closed too many or an open text is not guessed at.
TEST(FrontendFormulaBar, CommitClosesTheParenthesesAFormulaLeavesOpen) {
  TWorksheet sheet(u"Sheet1");
  const TCellAddress at = TCellAddress::Create(3, 5);
  const struct {
    const char16_t* Typed;
    const char16_t* Stored;
  } cases[] = {
      {u"=SUM(B2", u"=SUM(B2)"},
      {u"=IF(A1>0,SUM(B1:B3", u"=IF(A1>0,SUM(B1:B3))"},
      {u"=LEN(\"a)\"", u"=LEN(\"a)\")"},
      {u"=\"(\"&A1", u"=\"(\"&A1"},
      {u"='Q(1'!A1+(2", u"='Q(1'!A1+(2)"},
      {u"=SUM(Table1[(x]", u"=SUM(Table1[(x])"},
      {u"=SUM(B2))", u"=SUM(B2))"},
      {u"=LEN(\"abc", u"=LEN(\"abc"},
      {u"=1+2", u"=1+2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Typed));
    EXPECT_EQ(TGridController::CommittedFormulaText(sheet, at, c.Typed), c.Stored);
    TCell cell;
    ASSERT_TRUE(FormulaBarCommitCell(TCell(), c.Typed, {}, false, u"", {}, sheet, nullptr, at, cell));
    EXPECT_EQ(cell.Value.Formula, c.Stored);
  }
}

// On a sheet that shows R1C1 references the bar shows a formula in R1C1 from its cell, takes one
// typed in R1C1 back in A1 form, and the address box names the selection in R1C1.
TEST(FrontendFormulaBar, R1C1SheetsShowAndTakeR1C1) {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  sheet->SetR1C1(true);
  sheet->MergeRange(R(u"K3:L4"));
  const TCellAddress at = TCellAddress::Create(3, 5);
  sheet->SetCellValue(at, TCellValue::FromFormula(u"=SUM($A$1:B4)*2"));
  const std::u16string shown = FormulaBarCellText(*sheet, at, &book.StyleSheet());
  EXPECT_EQ(shown, u"=SUM(R1C1:R[-1]C[-1])*2");
  TCell cell;
  ASSERT_TRUE(FormulaBarCommitCell(sheet->GetCell(at), u"=SUM(R1C1:R[-1]C[-1])*3", {}, false, shown, {}, *sheet,
                                   &book.StyleSheet(), at, cell));
  EXPECT_EQ(cell.Value.Formula, u"=SUM($A$1:B4)*3");
  TGridController controller(&book);
  const struct {
    const char16_t* Range;
    const char16_t* Text;
  } cases[] = {{u"B2:B2", u"R2C2"},        {u"B2:C4", u"R2C2:R4C3"}, {u"D1:D1048576", u"C4"},
               {u"D1:E1048576", u"C4:C5"}, {u"A2:XFD3", u"R2:R3"},   {u"K3:L4", u"R3C11"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Range));
    const TCellRange range = R(c.Range);
    controller.Selection().SetActiveRange(range, range.StartCol, range.StartRow);
    EXPECT_EQ(SelectionIndicatorText(&book, &controller), c.Text);
  }
}

}  // namespace FormulaBarRulesTestFile
