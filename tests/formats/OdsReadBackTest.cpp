// What a workbook saved as ODS keeps as other programs read the format, read back by our reader:
// error values, structured references, row and column formats, heights the contents gave rows,
// column widths in the default font's digits, and equal cells and rows as repeats.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "OdsTestPackage.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using namespace OdsTest;

namespace OdsReadBackTestFile {

// The column comes before the row, as in TCellAddress::Create. Style 0 is the default format, so
// calls without a style store unformatted cells.
void Put(TWorksheet& ASheet, int32_t ACol, int32_t ARow, const TCellValue& AValue, int32_t AStyle = 0) {
  ASheet.StoreValueQuietly(TCellAddress::Create(ACol, ARow), AValue, AStyle);
}

// The new format starts as a copy of format 0 and differs from it in the fill and the number
// format alone. The index returned belongs to the style sheet of ABook and means nothing in
// another workbook.
int32_t FilledStyle(TWorkbook& ABook, uint32_t AArgb, const char16_t* ANumberFormat = u"General") {
  TCellFormat format = ABook.StyleSheet().GetCellXf(0);
  format.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(AArgb));
  format.NumberFormat = ANumberFormat;
  return ABook.StyleSheet().AddCellXf(format);
}

// Build fills an empty workbook, ContentHas is searched for in what the save wrote, and CheckRead
// gets the workbook loaded from that save, not the one Build filled. So a case can fail in the
// writing, in the reading, or in both.
struct TCase {
  const char* Name;
  std::function<void(TWorkbook&)> Build;
  const char* ContentHas;                            // written into content.xml
  std::function<std::string(TWorkbook&)> CheckRead;  // "" when the read-back workbook is right
};

const TCase Cases[] = {
    {"an error value is the formula of the error alone, and an error again",
     [](TWorkbook& B) { Put(*B.GetSheet(0), 1, 1, TCellValue::FromError(ceNA)); }, "table:formula=\"of:=#N/A\"",
     [](TWorkbook& B) {
       // The kind is checked along with the code, so neither a text reading #N/A nor another error
       // passes.
       const TCellValue v = B.GetSheet(0)->GetStoredValue(1, 1);
       return v.Kind == cvkError && v.ErrorCode == ceNA ? "" : "not #N/A";
     }},
    {"a structured reference is the range it names",
     [](TWorkbook& B) {
       TWorksheet& s = *B.GetSheet(0);
       Put(s, 1, 1, TCellValue::FromText(u"Item"));
       Put(s, 2, 1, TCellValue::FromText(u"Sales"));
       for (int32_t r = 2; r <= 4; ++r) Put(s, 2, r, TCellValue::FromNumber(r));
       // The table needs its headers in row 1 first, and the refresh after adding it takes the
       // column names from them; Table6[Sales] cannot be resolved by a name the table does not
       // have.
       s.Tables().Add(std::make_unique<TSheetTable>(u"Table6", TCellRange::Create(1, 1, 2, 4)));
       s.RefreshTableColumnNames();
       TCell sum = TCell::CreateEmpty();
       sum.Value = TCellValue::FromFormula(u"=SUBTOTAL(109,Table6[Sales])");
       s.SetCell(TCellAddress::Create(4, 1), sum);
       // Computing before the save gives the formula cell a result to be written with it.
       TFormulaEvaluator(&B).RecalculateAll();
     },
     "of:=SUBTOTAL(109;[$Sheet1.$B$2:.$B$4])",
     [](TWorkbook& B) {
       // Recomputing in the loaded workbook makes the 9, from 2 + 3 + 4, come from the formula as
       // it was read and not from the result saved beside it.
       TFormulaEvaluator(&B).RecalculateAll();
       const TCellValue v = B.GetSheet(0)->GetCell(TCellAddress::Create(4, 1)).CachedValue;
       return v.Kind == cvkNumber && v.Number == 9 ? "" : "not 9";
     }},
    {"a formula of one result over a block where a value is wanted is an array formula of one cell",
     [](TWorkbook& B) {
       TWorksheet& s = *B.GetSheet(0);
       // Column A holds 10, 20, 30 and 40 and column B holds 2, 0, 2 and 2, so row 2 divides by
       // zero and IFERROR has to turn that one quotient into 0.
       for (int32_t r = 1; r <= 4; ++r) {
         Put(s, 1, r, TCellValue::FromNumber(r * 10));
         Put(s, 2, r, TCellValue::FromNumber(r == 2 ? 0 : 2));
       }
       TCell sum = TCell::CreateEmpty();
       sum.Value = TCellValue::FromFormula(u"=SUM(IFERROR(A1:A4/B1:B4,0))");
       s.SetCell(TCellAddress::Create(4, 1), sum);
       TFormulaEvaluator(&B).RecalculateAll();
     },
     "table:number-matrix-columns-spanned=\"1\" table:number-matrix-rows-spanned=\"1\"",
     [](TWorkbook& B) {
       TFormulaEvaluator(&B).RecalculateAll();
       const TCellValue v = B.GetSheet(0)->GetCell(TCellAddress::Create(4, 1)).CachedValue;
       // The sum is 5 + 0 + 15 + 20. It reaches 40 if the division runs over all four rows, while
       // the first row alone would give 5.
       return v.Kind == cvkNumber && v.Number == 40 ? "" : "not 5 + 15 + 20";
     }},
    {"formatted rows keep their format where they hold no cells",
     [](TWorkbook& B) {
       TWorksheet& s = *B.GetSheet(0);
       // Rows 2 and 3 get the format. Row 2 also has a cell, row 3 has none, and the cell in A5
       // leaves row 4 as an empty, unformatted row between, which must not pick the format up.
       s.Sizing().SetRowFormat(2, 3, FilledStyle(B, 0xFFDDEEFF));
       Put(s, 1, 2, TCellValue::FromNumber(1));  // a cell of the default format in a formatted row
       Put(s, 1, 5, TCellValue::FromNumber(2));
     },
     "table:default-cell-style-name=\"ce",
     [](TWorkbook& B) {
       const TWorksheet& s = *B.GetSheet(0);
       const TCellFormat row = B.StyleSheet().GetCellXf(s.Sizing().GetRowStyle(3));
       if (!(row.Fill == TCellFillInfo::Solid(TColorRef::FromARGB(0xFFDDEEFF)))) return "row 3 lost its fill";
       if (s.Sizing().GetRowStyle(4) != 0) return "row 4 gained a format";
       if (s.Sizing().GetRowStyle(2) == 0) return "row 2 lost its format";
       // The cell was stored in the default format, so it must not inherit the row's fill on the
       // way through the file, where the row's format is written as a default for cells.
       const TCellFormat cell = B.StyleSheet().GetCellXf(s.GetCell(TCellAddress::Create(1, 2)).StyleIndex);
       return cell.Fill.PatternType == 0 ? "" : "A2 took its row's fill";
     }},
    {"a formatted column keeps its date format for its empty cells",
     [](TWorkbook& B) {
       TWorksheet& s = *B.GetSheet(0);
       // Column B gets the format but no cell, so the format can come back by way of the column
       // alone; columns A and C are checked for having stayed at style 0.
       s.Sizing().SetColumnFormat(2, 2, FilledStyle(B, 0xFFFFEEDD, u"yyyy-mm-dd"), false);
       Put(s, 1, 1, TCellValue::FromNumber(1));
     },
     "table:default-cell-style-name=\"ce",
     [](TWorkbook& B) {
       const TRowColSizing& z = B.GetSheet(0)->Sizing();
       const TCellFormat column = B.StyleSheet().GetCellXf(z.GetColStyle(2));
       if (column.NumberFormat != u"yyyy-mm-dd") return "column B lost its date format";
       return z.GetColStyle(1) == 0 && z.GetColStyle(3) == 0 ? "" : "a neighbour gained the format";
     }},
    {"a row's height from its contents comes back as such",
     [](TWorkbook& B) {
       Put(*B.GetSheet(0), 1, 3, TCellValue::FromText(u"tall"));
       B.GetSheet(0)->Sizing().SetAutoRowHeightPt(3, 30);
     },
     "style:use-optimal-row-height=\"true\"",
     [](TWorkbook& B) {
       const TRowColSizing& z = B.GetSheet(0)->Sizing();
       // The height has to be found among the automatic ones. The margin of 0.05 pt leaves room
       // for rounding in the length written to the file.
       const auto it = z.AutoRowHeights().find(3);
       if (it == z.AutoRowHeights().end() || std::abs(it->second - 30) > 0.05) return "no height of 30 pt";
       // A height that came back as the row's own would no longer count as one given by the
       // contents, so the right number alone is not enough.
       return z.HasCustomRowHeight(3) ? "the height became the row's own" : "";
     }},
    {"a width counts in the digits of the default font, and comes back as it was",
     [](TWorkbook& B) {
       B.GetSheet(0)->Sizing().SetColWidthChars(1, 36.14);
       B.GetSheet(0)->Sizing().SetColWidthChars(2, 18.88);
     },
     "style:column-width=\"",
     [](TWorkbook& B) {
       const TRowColSizing& z = B.GetSheet(0)->Sizing();
       // The widths are compared exactly, without a margin, although the file holds them as
       // lengths: the way to a length and back must end on the same count of digits, 36.14 and
       // 18.88.
       return z.GetColWidthChars(1) == 36.14 && z.GetColWidthChars(2) == 18.88 ? "" : "widths changed";
     }},
    {"equal values and equal rows are one element each",
     [](TWorkbook& B) {
       // All 3,000 cells hold the same zero, so three equal cells fold into one element across and
       // 1,000 equal rows into one element down.
       for (int32_t r = 1; r <= 1000; ++r)
         for (int32_t c = 1; c <= 3; ++c) Put(*B.GetSheet(0), c, r, TCellValue::FromNumber(0));
     },
     "table:number-rows-repeated=\"1000\" table:style-name=\"ro1\"><table:table-cell "
     "table:number-columns-repeated=\"3\"",
     [](TWorkbook& B) {
       const TWorksheet& s = *B.GetSheet(0);
       // The repeat must unfold into stored cells again; the far corner, C1000, is then looked at
       // to see that the copies carry the value.
       if (s.CellCount() != 3000) return "not 3,000 cells";
       const TCellValue v = s.GetStoredValue(3, 1000);
       return v.Kind == cvkNumber && v.Number == 0 ? "" : "C1000 is not 0";
     }},
};

TEST(OdsReadBack, KeepsWhatOtherProgramsRead) {
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    c.Build(book);
    const std::string package = SaveOds(book);
    const std::string content = ZipPartOf(package, "content.xml");
    // This does not end the case, so the read-back below is still checked; the start of the
    // content is printed to show what was written instead.
    EXPECT_NE(content.find(c.ContentHas), std::string::npos) << content.substr(0, 4000);
    TWorkbook back;
    LoadOds(back, package);
    EXPECT_EQ(c.CheckRead(back), "");
  }
}

// Files written before structured references were saved as ranges hold them as they are
// ("Table6[Sales]", "Table6[[#Totals],[Sales]]", "[@Sales]"): they still read and compute.
TEST(OdsReadBack, StructuredReferencesAsOnceWrittenStillCompute) {
  // Sales holds 2, 3 and 4 in B2 to B4, and Calc is a table column for the formula that refers to
  // its own row.
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  Put(s, 1, 1, TCellValue::FromText(u"Item"));
  Put(s, 2, 1, TCellValue::FromText(u"Sales"));
  Put(s, 3, 1, TCellValue::FromText(u"Calc"));
  for (int32_t r = 2; r <= 4; ++r) Put(s, 2, r, TCellValue::FromNumber(r));
  s.Tables().Add(std::make_unique<TSheetTable>(u"Table6", TCellRange::Create(1, 1, 3, 4)));
  s.RefreshTableColumnNames();
  TCell placeholder = TCell::CreateEmpty();
  // The three cells are saved as of:=1, a text easy to find in the content, and no other cell here
  // has a formula.
  placeholder.Value = TCellValue::FromFormula(u"=1");
  s.SetCell(TCellAddress::Create(4, 1), placeholder);
  s.SetCell(TCellAddress::Create(4, 2), placeholder);
  s.SetCell(TCellAddress::Create(3, 3), placeholder);
  std::string content = ZipPartOf(SaveOds(book), "content.xml");
  const std::pair<const char*, const char*> once[] = {
      {"of:=1", "of:=SUBTOTAL(109;Table6[Sales])"},
      {"of:=1", "of:=SUM(Table6[[#Data];[Sales]])*2"},
      {"of:=1", "of:=[@Sales]*10"},
  };
  for (const auto& [now, before] : once) {
    // Each round changes the first of:=1 still left, and none of the new formulas contains that
    // text. As cells are written row by row, the pairs go to D1, D2 and C3 in that order, so the
    // order of the list matters.
    const size_t at = content.find(now);
    // Without a match the replace below would be called with npos and throw, so the test stops
    // here.
    ASSERT_NE(at, std::string::npos);
    content.replace(at, std::string(now).size(), before);
  }
  TWorkbook back;
  LoadOds(back, PackageOf(content));
  // The formulas name Table6, so the table itself must have come back before computing makes
  // sense.
  ASSERT_EQ(back.GetSheet(0)->Tables().Count(), 1);
  TFormulaEvaluator(&back).RecalculateAll();
  const TWorksheet& b = *back.GetSheet(0);
  EXPECT_EQ(b.GetCell(TCellAddress::Create(4, 1)).CachedValue, TCellValue::FromNumber(9));
  EXPECT_EQ(b.GetCell(TCellAddress::Create(4, 2)).CachedValue, TCellValue::FromNumber(18));
  // C3 lies in row 3 of the table, so [@Sales] is the 3 in B3 and the result is 30; D2 doubles the
  // sum of 9 to 18.
  EXPECT_EQ(b.GetCell(TCellAddress::Create(3, 3)).CachedValue, TCellValue::FromNumber(30));
  // The loaded formula keeps the reference by name, not as a range, and has a comma where the file
  // had a semicolon.
  EXPECT_EQ(QdvTest::U8(b.GetCell(TCellAddress::Create(4, 1)).Value.Formula.View()), "=SUBTOTAL(109,Table6[Sales])");
}

// Equal rows repeat no further than a load stores such copies; formulas never repeat, since a
// repeated formula reads as the same formula moved along.
TEST(OdsReadBack, RepeatsStopWhereTheyWouldNotBeRead) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  TCellFormat bold = book.StyleSheet().GetCellXf(0);
  bold.Font.Bold = true;
  const int32_t style = book.StyleSheet().AddCellXf(bold);
  // These cells have a style but no value, and all 3000 rows are alike, so nothing but the cap on
  // repeats can split them.
  for (int32_t r = 1; r <= 3000; ++r) Put(sheet, 1, r, TCellValue::Empty(), style);  // formats alone
  for (int32_t r = 1; r <= 3; ++r) {
    TCell f = TCell::CreateEmpty();
    f.Value = TCellValue::FromFormula(u"=1+1");
    // The formulas go to C4001 to C4003, well below the styled rows, as three equal rows that
    // might be folded together.
    sheet.SetCell(TCellAddress::Create(3, r + 4000), f);
  }
  const std::string package = SaveOds(book);
  const std::string content = ZipPartOf(package, "content.xml");
  EXPECT_NE(content.find("table:number-rows-repeated=\"1024\""), std::string::npos);
  EXPECT_EQ(content.find("table:number-rows-repeated=\"3000\""), std::string::npos);
  // The text looked for is what such a fold would give: three repeats of a row with two blank
  // cells and then a formula.
  EXPECT_EQ(content.find("table:number-rows-repeated=\"3\"><table:table-cell table:number-columns-repeated=\"2\"/>"
                         "<table:table-cell table:formula"),
            std::string::npos);
  TWorkbook back;
  LoadOds(back, package);
  // The 3000 styled cells and 3 formulas must all be back, so neither the split into runs nor the
  // load may drop a copy; row 3000 is then checked for its style, as the end of the last run.
  EXPECT_EQ(back.GetSheet(0)->CellCount(), 3003u);
  EXPECT_TRUE(back.GetSheet(0)->GetCell(TCellAddress::Create(1, 3000)).StyleIndex != 0);
}

}  // namespace OdsReadBackTestFile
