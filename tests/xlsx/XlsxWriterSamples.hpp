/*
 * Builds cells from plain values, puts them into sheets by A1 key and assembles a three-sheet
 * workbook, whose first two sheets get contents from the fill functions while the third stays
 * empty and hidden. SaveBytes turns a workbook into a package in memory and DumpWithFormats turns
 * one into text, so a test compares two workbooks by comparing two strings. A cell holds only an
 * index into its own workbook's style sheet, so a format has to be registered there before a cell
 * can use it.
 */
#pragma once
// Workbooks for the XLSX writer's tests: one with something of every kind the writer carries,
// and the helpers that save a workbook, read it back and compare.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "WorkbookDump.hpp"

namespace XlsxWriterTest {

using namespace Quadrivon;

// A literal with every code unit it holds, embedded NULs included.
template <std::size_t N>
std::u16string Lit(const char16_t (&AText)[N]) {
  // N counts the terminating NUL as well, so a literal of three units has N equal to 4 and gives
  // three. Passing the pointer alone would stop at the first embedded NUL.
  return std::u16string(AText, N - 1);
}

inline TCell TextCell(std::u16string_view AText, int32_t AStyle = 0) {
  TCell c;
  c.Value = TCellValue::FromText(AText);
  c.StyleIndex = AStyle;
  return c;
}

inline TCell NumberCell(double AValue, int32_t AStyle = 0) {
  TCell c;
  c.Value = TCellValue::FromNumber(AValue);
  c.StyleIndex = AStyle;
  return c;
}

inline TCell FormulaCell(std::u16string_view AFormula, const TCellValue& AResult) {
  TCell c;
  c.Value = TCellValue::FromFormula(AFormula);
  // An empty result leaves the formula with no cached result at all, which is how =NOW() is stored
  // below.
  if (!AResult.IsEmpty()) c.SetCachedResult(AResult);
  return c;
}

inline void Put(TWorksheet& ASheet, std::u16string_view AKey, const TCell& ACell) {
  ASheet.SetCell(TCellAddress::FromA1(AKey), ACell);
}

// The workbook is not const because saving changes it: format overrides are folded into the style
// sheet and the modified flag is cleared.
inline std::vector<uint8_t> SaveBytes(TWorkbook& ABook) {
  std::ostringstream out(std::ios::binary);
  TXlsxWriter::SaveToStream(ABook, out);
  // Kept in a variable because both iterators must come from one string; two calls to str() would
  // give two temporaries.
  const std::string s = out.str();
  return {s.begin(), s.end()};
}

// The full dump plus every stored cell's resolved format, which the dump leaves to style indexes.
// The workbook-wide print names are left out: the package keeps one per sheet, and the sheets'
// print areas and titles (in the dump's page lines) are what they stand for.
inline std::string DumpWithFormats(const TWorkbook& ABook) {
  std::istringstream lines(QdvTest::DumpWorkbook(ABook));
  std::string out, line;
  // rfind at position 0 matches only at the start of a line, so page lines that mention print
  // areas further in are kept.
  while (std::getline(lines, line))
    if (line.rfind("name \"_XLNM.PRINT_", 0) != 0) out += line + '\n';
  // These lines name the cell but not its sheet, so a comparison relies on both workbooks listing
  // their sheets in the same order.
  for (const auto& sheet : ABook.Sheets())
    sheet->ForEachCell([&](const TCellAddress& A, const TCell& C) {
      out += "format " + Utf16ToUtf8(A.ToA1()) + ' ' +
             QdvTest::DumpDetail::Format(ABook.StyleSheet().ResolveFormat(C.StyleIndex)) + '\n';
    });
  return out;
}

inline int32_t AddFormat(TWorkbook& ABook, const TCellFormat& AFormat) { return ABook.StyleSheet().AddCellXf(AFormat); }

inline void FillStyledSheet(TWorkbook& ABook, TWorksheet& S) {
  TCellFormat bold = TCellFormat::Default();
  bold.Font.Bold = true;
  bold.Font.Color = TColorRef::FromTheme(4, -0.249977111117893);
  bold.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFEB9Cu));
  bold.Border.Bottom = {blsDouble, TColorRef::FromARGB(0xFF1F4E79u)};
  bold.Alignment.Horizontal = haCenter;
  bold.Alignment.WrapText = true;
  TCellFormat money = TCellFormat::Default();
  money.NumberFormat = u"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)";
  money.Locked = false;
  money.Font.Script = spSuperscript;
  TCellFormat hidden = TCellFormat::Default();
  // This code has the built-in number format id 10, so it needs no numFmt entry in the styles
  // part.
  hidden.NumberFormat = u"0.00%";
  hidden.Hidden = true;
  hidden.Font.Script = spSubscript;
  hidden.Font.Underline = usDouble;
  hidden.Alignment.Horizontal = haRight;
  hidden.Alignment.Indent = 2;
  hidden.Alignment.TextRotation = 45;
  hidden.Alignment.ReadingOrder = roRTL;
  const int32_t sBold = AddFormat(ABook, bold), sMoney = AddFormat(ABook, money), sHidden = AddFormat(ABook, hidden);

  Put(S, u"A1", TextCell(u"Item", sBold));
  Put(S, u"B1", TextCell(u"Price", sBold));
  Put(S, u"C1", TextCell(u"Share", sBold));
  Put(S, u"A2", TextCell(u"Tea & <biscuits> \"fresh\" 'daily'"));
  // Sixteen digits, yet below 2^53 and so exact in a double; output rounded to 15 digits would
  // lose the last one.
  Put(S, u"B2", NumberCell(4111111111111111, sMoney));
  Put(S, u"C2", NumberCell(0.1 + 0.2, sHidden));
  Put(S, u"A3", TextCell(u" leading and trailing "));
  Put(S, u"B3", NumberCell(-1e-7, sMoney));
  Put(S, u"C3", NumberCell(1.5e300, sHidden));
  Put(S, u"A4", TextCell(u"Total"));
  // The cached sum equals B2 exactly: doubles of this size are 0.5 apart, so adding B3's -1e-7
  // rounds away.
  Put(S, u"B4", FormulaCell(u"=SUM(B2:B3)", TCellValue::FromNumber(4111111111111111)));
  Put(S, u"C4", FormulaCell(u"=C2/0", TCellValue::FromError(ceDiv0)));
  TCell rich = TextCell(u"E=mc2 H2O");
  TCellFontInfo sup = TCellFontInfo::Default(), sub = TCellFontInfo::Default(), red = TCellFontInfo::Default();
  sup.Script = spSuperscript;
  sub.Script = spSubscript;
  red.Color = TColorRef::FromARGB(0xFFC00000u);
  red.Italic = true;
  red.Size = 10.5f;
  // The runs must join up to the cell's plain text: "E=mc" + "2" + " H" + "2" + "O" is "E=mc2
  // H2O".
  rich.RichText = {{u"E=mc", red}, {u"2", sup}, {u" H", TCellFontInfo::Default()}, {u"2", sub}, {u"O", red}};
  Put(S, u"A6", rich);
  Put(S, u"A7", FormulaCell(u"=A1&\"!\"", TCellValue::FromText(u"Item!")));
  Put(S, u"B7", FormulaCell(u"=B2>0", TCellValue::FromBoolean(true)));
  Put(S, u"C7", FormulaCell(u"=NOW()", {}));
  TCell err;
  err.Value = TCellValue::FromError(ceNA);
  Put(S, u"A8", err);
  TCell boolean;
  boolean.Value = TCellValue::FromBoolean(false);
  Put(S, u"B8", boolean);
  // This cell exists for its style alone, so it is lost if cells without a value are skipped.
  TCell styledEmpty;
  styledEmpty.StyleIndex = sBold;
  Put(S, u"C8", styledEmpty);
  S.Merges().Add(TMergedRange::Create(1, 10, 3, 11));

  // Row 1 of A1:C4 is the header, rows 2 and 3 are data and row 4 is the totals row. The column
  // names repeat the header cells' texts.
  auto table = std::make_unique<TSheetTable>(u"Prices", TCellRange::FromA1(u"A1:C4"));
  table->SetColumnNames({u"Item", u"Price", u"Share"});
  table->SetHasTotalsRow(true);
  table->SetStyleName(u"TableStyleLight9");
  table->SetShowColumnStripes(true);
  table->Filter().SetColumnContains(1, u"Tea", false);  // the table's own filter, over A1:C3
  S.Tables().Add(std::move(table));

  TDataValidationRule list;
  list.Name = u"xlsx0";
  list.Ranges = {TCellRange::FromA1(u"D2:D20"), TCellRange::FromA1(u"F1")};
  list.ValidationType = dvtList;
  list.Formula1 = u"\"Low,High\"";
  list.AllowBlank = true;
  list.ShowErrorMessage = true;
  list.ErrorStyle = dvesWarning;
  list.ErrorTitle = u"Pick one";
  list.Error = u"Low or High & nothing else";
  list.Prompt = u"Choose";
  list.PromptTitle = u"Level";
  list.ShowInputMessage = true;
  S.Validations().AddRule(list);
  TDataValidationRule whole;
  whole.Name = u"xlsx1";
  whole.Ranges = {TCellRange::FromA1(u"E2:E5")};
  whole.ValidationType = dvtWhole;
  // Not-between needs two bounds, so Formula2 is set too, here as an expression rather than a
  // constant.
  whole.Operator_ = dvoNotBetween;
  whole.Formula1 = u"1";
  whole.Formula2 = u"$B$2*2";
  S.Validations().AddRule(whole);

  // The first two targets differ only in letter case and must stay two relationships. With the
  // mail link as the third external target, the table's relationship becomes rId4, which a part
  // test checks; adding an external link here shifts that number.
  S.SetHyperlink(1, 2, u"https://example.com/a?b=1&c=2");
  S.SetHyperlink(2, 2, u"HTTPS://EXAMPLE.COM/A?B=1&C=2");
  S.SetHyperlink(1, 3, u"#'Second sheet'!B2");
  S.SetHyperlink(1, 4, u"mailto:someone@example.com");

  S.Sizing().SetColWidthChars(1, 30.5);
  S.Sizing().SetColWidthChars(4, 12);
  S.Sizing().SetColHidden(4, true);
  S.Sizing().SetColOutlineLevel(4, 1);
  S.Sizing().SetRowHeightPt(1, 24.75);
  S.Sizing().SetRowHeightPt(15, 30);  // a row with a height and no cells
  // Row 12 has no cells, so its hidden flag and outline level must be enough to get it written.
  S.Sizing().SetRowHidden(12, true);
  S.Sizing().SetRowOutlineLevel(12, 2);
  S.SetFrozenRows(1);
  S.SetZoom(85);
  S.SetShowGridLines(false);

  TPageSetup& p = S.PageSetup();
  p.SetOrientation(poLandscape);
  p.SetPaperSize(psA4);
  p.SetFitToPage(true);
  p.SetFitToWidth(1);
  // Zero lets the height run to as many pages as needed. The format's default is 1, so leaving the
  // zero out would change the meaning.
  p.SetFitToHeight(0);
  p.SetMarginLeft(0.5);
  p.SetMarginTop(1.25);
  p.SetCenterHorizontally(true);
  p.SetPrintGridlines(true);
  p.SetHeader({u"Left & co", u"", u"Page &P"});
  p.SetFooter({u"", u"Confidential", u""});
  p.SetPrintArea(TCellRange::FromA1(u"A1:C8"));
  p.SetTitleRows(1, 1);
  p.AddRowBreak(20);
  p.AddColBreak(3);
}

inline void FillSecondSheet(TWorksheet& S) {
  Put(S, u"A1", NumberCell(1));
  Put(S, u"A2", NumberCell(2));
  Put(S, u"B2", FormulaCell(u"='Styled'!B4+A1", TCellValue::FromNumber(4111111111111112)));
  Put(S, u"B3", FormulaCell(u"=Rate*A2", TCellValue::FromNumber(0.5)));
  S.PageSetup().SetPrintArea(TCellRange::FromA1(u"A1:B3"));
  S.PageSetup().SetTitleCols(1, 2);
  // A fixed scale here and fit-to-page on the first sheet cover both ways of sizing a printout.
  S.PageSetup().SetScalePercent(80);
  S.PageSetup().SetFirstPageNumber(3);
  S.PageSetup().SetErrorsMode(pemDash);
  S.PageSetup().SetPageOrder(poOverThenDown);
  S.Sizing().SetOutlineSummaryBelow(false);
}

// Two sheets with something of everything the package carries.
inline void BuildFullWorkbook(TWorkbook& ABook) {
  ABook.NewWorkbook();
  TWorksheet& first = *ABook.GetSheet(0);
  // Formulas on the second sheet and the name Prices_All refer to this sheet as Styled, so the
  // texts must change together.
  first.SetName(u"Styled");
  FillStyledSheet(ABook, first);
  FillSecondSheet(*ABook.AddSheet(u"Second sheet"));
  TWorksheet& hidden = *ABook.AddSheet(u"Hidden");
  hidden.SetVisibility(svHidden);
  ABook.SetNamedFormula(u"Rate", u"=0.5");
  ABook.SetNamedFormula(u"Prices_All", u"='Styled'!$A$1:$C$4");
  // Index 1 is neither the default 0 nor the hidden sheet, so a lost active sheet shows up in a
  // comparison.
  ABook.SetActiveSheetIndex(1);
}

}  // namespace XlsxWriterTest
