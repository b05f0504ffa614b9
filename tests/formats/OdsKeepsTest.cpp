// What a workbook keeps through our own ODS writer and reader: whole-column and whole-row
// references, array formulas of one cell, a table's totals row, empty texts, spans of time to the
// last digit, manual page breaks, the default row height, column widths and the spreadsheet forms
// of CEILING and FLOOR; and workbooks read from XLSX files come back from an .ods cell for cell.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "OdsTestPackage.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Ods.Common.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "WorkbookDump.hpp"

namespace OdsKeepsTestFile {

using namespace Quadrivon;
using OdsTest::LoadOds;
using OdsTest::SaveOds;
using namespace QdvTest;

namespace {



std::string Package(const std::string& ATables, const std::string& AStyles = "") {
  return OdsTest::PackageOf(
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:automatic-styles>" +
      AStyles + "</office:automatic-styles><office:body><office:spreadsheet>" + ATables +
      "</office:spreadsheet></office:body></office:document-content>");
}

void PutFormula(TWorksheet& ASheet, const char16_t* AAddress, const char16_t* AFormula, double ACached) {
  TCell c;
  c.Value = TCellValue::FromFormula(AFormula);
  c.SetCachedResult(TCellValue::FromNumber(ACached));
  ASheet.SetCell(TCellAddress::FromA1(AAddress), c);
}

TCell CellAt(const TWorkbook& ABook, const char16_t* AAddress, int32_t ASheet = 0) {
  return ABook.GetSheet(ASheet)->GetCell(TCellAddress::FromA1(AAddress));
}

}  // namespace

// OpenFormula as other programs and we write it, and what it reads as.
TEST(OdsKeeps, FormulasReadFromOpenFormula) {
  struct TCase {
    const char* OpenFormula;
    const char* Ours;
  };
  const TCase cases[] = {
      {"of:=SUM([.$D:.$E])", "=SUM($D:$E)"},
      {"of:=SUM([.D:.E])", "=SUM(D:E)"},
      {"of:=SUM([$Data.$D:.$E])", "=SUM(Data!$D:$E)"},
      {"of:=SUM([$Data.D:$Data.E])", "=SUM(Data!D:E)"},
      {"of:=SUM([$'My Data'.$D:.$E])", "=SUM('My Data'!$D:$E)"},
      {"of:=SUM([.$2:.$5])", "=SUM($2:$5)"},
      {"of:=SUM([$Data.2:.5])", "=SUM(Data!2:5)"},
      {"of:=COUNTA([.A:.A])+[.B2]", "=COUNTA(A:A)+B2"},
      {"of:=COM.MICROSOFT.CEILING([.A1];2)", "=CEILING(A1,2)"},
      {"of:=com.microsoft.floor([.A1];-2)", "=FLOOR(A1,-2)"},
      {"of:=CEILING([.A1];2)", "=CEILING(A1,2)"},
      {"of:=\"COM.MICROSOFT.CEILING(\"&[.A1]", "=\"COM.MICROSOFT.CEILING(\"&A1"},
      {"of:=COM.MICROSOFT.TEXTJOIN(\",\";1;[.A1:.A3])&COM.MICROSOFT.IFS([.B1];1)",
       "=TEXTJOIN(\",\",1,A1:A3)&IFS(B1,1)"},
  };
  for (const TCase& c : cases) EXPECT_EQ(U8(OdsFormulaToExcel(U16(c.OpenFormula))), c.Ours) << c.OpenFormula;
}

TEST(OdsKeeps, FormulasWrittenAsOpenFormula) {
  struct TCase {
    const char* Ours;
    const char* OpenFormula;
  };
  const TCase cases[] = {
      {"=SUM($D:$E)", "of:=SUM([.$D:.$E])"},
      {"=SUM(Data!2:5)", "of:=SUM([$Data.2:.5])"},
      // The spreadsheet forms: OpenFormula's own CEILING and FLOOR round negative numbers apart.
      {"=CEILING(A1,2)", "of:=COM.MICROSOFT.CEILING([.A1];2)"},
      {"=floor(A1,2)+CEILING.MATH(A1)", "of:=COM.MICROSOFT.FLOOR([.A1];2)+COM.MICROSOFT.CEILING.MATH([.A1])"},
      // Functions OpenFormula has no name of its own for, named as other programs read them.
      {"=TEXTJOIN(\",\",TRUE,A1:A3)&CONCAT(B1,XLOOKUP(1,C1:C3,D1:D3))",
       "of:=COM.MICROSOFT.TEXTJOIN(\",\";TRUE;[.A1:.A3])&COM.MICROSOFT.CONCAT([.B1];COM.MICROSOFT.XLOOKUP(1;[.C1:.C3];["
       ".D1:.D3]))"},
  };
  for (const TCase& c : cases) EXPECT_EQ(U8(OdsFormulaToOpenFormula(U16(c.Ours))), c.OpenFormula) << c.Ours;
}

// One workbook holding every case, through our writer and reader.
TEST(OdsKeeps, WhatOurWriterWritesOurReaderReads) {
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet& s = *book.GetSheet(0);
  for (int32_t r = 1; r <= 3; ++r) {
    s.SetCellValue(TCellAddress::Create(4, r), TCellValue::FromNumber(r));
    s.SetCellValue(TCellAddress::Create(5, r), TCellValue::FromNumber(10 * r));
  }
  PutFormula(s, u"A1", u"=SUM($D:$E)", 66);
  PutFormula(s, u"A2", u"=SUM(Sheet1!$2:$3)", 55);
  TCell array;
  array.Value = TCellValue::FromFormula(u"=SUM(D1:D3*E1:E3)");
  array.SetCachedResult(TCellValue::FromNumber(140));
  array.ArrayArea = {1, 1};
  s.SetCell(TCellAddress::FromA1(u"A3"), array);
  PutFormula(s, u"A4", u"=CEILING(-2.5,2)", -2);
  s.SetCellValue(TCellAddress::FromA1(u"B1"), TCellValue::FromText(u""));
  // Spans of time shown as such, to the last digit: a third of a second, a day and a bit.
  TCellFormat span = TCellFormat::Default();
  span.NumberFormat = u"[h]:mm:ss.000";
  const double spans[] = {1.0 / 3 / 86400, 1.0 + 1e-9, 2.5 / 86400 / 7, -0.3};
  for (int32_t i = 0; i < 4; ++i) {
    TCell c;
    c.Value = TCellValue::FromNumber(spans[i]);
    c.FormatOverride = span;
    c.HasFormatOverride = true;
    s.SetCell(TCellAddress::Create(3, i + 1), c);
  }
  // Dates with times finer than the millisecond keep them as well.
  TCellFormat stamp = TCellFormat::Default();
  stamp.NumberFormat = u"yyyy-mm-dd hh:mm:ss";
  const double stamps[] = {45352.123456789012, 45352.5, 45352.75 + 0.25 / 86400, 1000.000000123};
  for (int32_t i = 0; i < 4; ++i) {
    TCell c;
    c.Value = TCellValue::FromNumber(stamps[i]);
    c.FormatOverride = stamp;
    c.HasFormatOverride = true;
    s.SetCell(TCellAddress::Create(9, i + 1), c);
  }
  // A table with a totals row.
  s.SetCellValue(TCellAddress::FromA1(u"G1"), TCellValue::FromText(u"Sales"));
  s.SetCellValue(TCellAddress::FromA1(u"G2"), TCellValue::FromNumber(5));
  s.SetCellValue(TCellAddress::FromA1(u"G3"), TCellValue::FromNumber(7));
  PutFormula(s, u"G4", u"=SUBTOTAL(109,Sales[Sales])", 12);
  auto table = std::make_unique<TSheetTable>(u"Sales", TCellRange::FromA1(u"G1:G4"));
  table->SetHasTotalsRow(true);
  s.Tables().Add(std::move(table));
  s.RefreshTableColumnNames();
  // Page breaks, the default row height, a row of its own height, column widths.
  s.PageSetup().AddRowBreak(3);
  s.PageSetup().AddColBreak(5);
  s.Sizing().SetDefaultRowHeight(20);
  s.Sizing().SetRowHeightPt(2, 30);
  s.Sizing().SetColWidthChars(2, 12.5);
  s.Sizing().SetColWidthChars(3, 30);

  TWorkbook back;
  const std::string bytes = SaveOds(book);
  LoadOds(back, bytes);
  const TWorksheet& b = *back.GetSheet(0);
  EXPECT_EQ(U8(CellAt(back, u"A1").Value.Formula), "=SUM($D:$E)");
  EXPECT_EQ(U8(CellAt(back, u"A2").Value.Formula), "=SUM(Sheet1!$2:$3)");
  EXPECT_EQ(U8(CellAt(back, u"A3").Value.Formula), "=SUM(D1:D3*E1:E3)");
  EXPECT_TRUE(CellAt(back, u"A3").ArrayArea.IsSet());
  EXPECT_EQ(CellAt(back, u"A3").ArrayArea.Rows, 1);
  EXPECT_EQ(CellAt(back, u"A3").ArrayArea.Cols, 1);
  EXPECT_EQ(U8(CellAt(back, u"A4").Value.Formula), "=CEILING(-2.5,2)");
  EXPECT_EQ(CellAt(back, u"B1").Value.Kind, cvkText);
  EXPECT_TRUE(CellAt(back, u"B1").Value.Text.View().empty());
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b.GetCell(TCellAddress::Create(3, i + 1)).Value.Number, spans[i]) << i;
    EXPECT_EQ(b.GetCell(TCellAddress::Create(9, i + 1)).Value.Number, stamps[i]) << i;
  }
  ASSERT_EQ(b.Tables().Count(), 1);
  EXPECT_TRUE(b.Tables().GetItem(0)->HasTotalsRow());
  EXPECT_EQ(b.PageSetup().RowBreaks(), std::vector<int32_t>{3});
  EXPECT_EQ(b.PageSetup().ColBreaks(), std::vector<int32_t>{5});
  EXPECT_NEAR(b.Sizing().DefaultRowHeight(), 20, 0.01);
  EXPECT_NEAR(b.Sizing().GetRowHeightPt(2), 30, 0.01);
  // Rows of the default height have none of their own.
  EXPECT_EQ(b.Sizing().RowHeights().size(), 1u);
  // Widths in digits of the default font, as they were.
  EXPECT_NEAR(b.Sizing().GetColWidthChars(2), 12.5, 1e-4);
  EXPECT_NEAR(b.Sizing().GetColWidthChars(3), 30, 1e-4);
  const std::string content = OdsTest::ZipPartOf(bytes, "content.xml");
  EXPECT_NE(content.find("style:column-width=\""), std::string::npos);
  EXPECT_NE(content.find("of:=COM.MICROSOFT.CEILING(-2.5;2)"), std::string::npos);

  // A second trip changes nothing.
  TWorkbook again;
  LoadOds(again, SaveOds(back));
  EXPECT_EQ(DumpWorkbook(again), DumpWorkbook(back));
}

// The texts numbers show come back with their padding: blanks the width of a character ("_)")
// and digits shown as blanks ("?").
TEST(OdsKeeps, NumberFormatsKeepTheirPadding) {
  const char16_t* const codes[] = {u"0.00_);[Red](0.00)", u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)",
                                   u"0.0??", u"??0.0", u"#,##0.0?_)", u"# ?\?/??", u"0_x", u"?0.00"};
  const double values[] = {1.5, -1.5, 0, 1234.5, 12.25};
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet& s = *book.GetSheet(0);
  int32_t row = 1;
  for (const char16_t* code : codes) {
    TCellFormat f = TCellFormat::Default();
    f.NumberFormat = code;
    TCell c;
    c.Value = TCellValue::FromNumber(1);
    c.FormatOverride = f;
    c.HasFormatOverride = true;
    s.SetCell(TCellAddress::Create(1, row++), c);
  }
  TWorkbook back;
  LoadOds(back, SaveOds(book));
  row = 1;
  for (const char16_t* code : codes) {
    const std::u16string read =
        back.GetSheet(0)->ResolveFormat(TCellAddress::Create(1, row++), &back.StyleSheet()).NumberFormat;
    for (double v : values) {
      std::u16string want, got;
      ASSERT_TRUE(TryFormatNumber(v, code, want)) << U8(code);
      ASSERT_TRUE(TryFormatNumber(v, read, got)) << U8(read);
      EXPECT_EQ(U8(got), U8(want)) << U8(code) << " read as " << U8(read) << " for " << v;
    }
  }
}

// The forms other programs write the same things in.
TEST(OdsKeeps, ReadFromHandWrittenDocuments) {
  const std::string styles =
      "<style:style style:name=\"co1\" style:family=\"table-column\"><style:table-column-properties "
      "fo:break-before=\"auto\" style:column-width=\"2.258cm\"/></style:style>"
      "<style:style style:name=\"co2\" style:family=\"table-column\"><style:table-column-properties "
      "fo:break-before=\"page\" style:column-width=\"2.258cm\"/></style:style>"
      "<style:style style:name=\"ro1\" style:family=\"table-row\"><style:table-row-properties "
      "style:row-height=\"0.5cm\" fo:break-before=\"auto\" style:use-optimal-row-height=\"false\"/></style:style>"
      "<style:style style:name=\"ro2\" style:family=\"table-row\"><style:table-row-properties "
      "style:row-height=\"0.5cm\" fo:break-before=\"page\" style:use-optimal-row-height=\"false\"/></style:style>";
  const std::string table =
      "<table:table table:name=\"S\"><table:table-column table:style-name=\"co1\" table:number-columns-repeated=\"2\"/>"
      "<table:table-column table:style-name=\"co2\"/><table:table-column table:style-name=\"co1\" "
      "table:number-columns-repeated=\"1021\"/>"
      "<table:table-row table:style-name=\"ro1\"><table:table-cell table:formula=\"of:=SUM([.C:.C])\" "
      "table:number-matrix-columns-spanned=\"1\" table:number-matrix-rows-spanned=\"1\" office:value-type=\"float\" "
      "office:value=\"3\"/><table:table-cell office:value-type=\"string\" office:string-value=\"\"><text:p/>"
      "</table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"3\"/></table:table-row>"
      "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"2\"><table:table-cell "
      "office:value-type=\"string\"><text:p/></table:table-cell></table:table-row>"
      "<table:table-row table:style-name=\"ro2\"><table:table-cell office:value-type=\"float\" "
      "office:value=\"1\"/></table:table-row>"
      "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"1048571\"><table:table-cell/>"
      "</table:table-row><table:table-row table:style-name=\"ro1\"><table:table-cell/></table:table-row>"
      "</table:table><table:database-ranges><table:database-range table:name=\"T\" "
      "table:target-range-address=\"S.A1:S.A4\" table:contains-footer=\"true\"/></table:database-ranges>";
  TWorkbook book;
  LoadOds(book, Package(table, styles));
  const TWorksheet& s = *book.GetSheet(0);
  EXPECT_EQ(U8(CellAt(book, u"A1").Value.Formula), "=SUM(C:C)");
  EXPECT_TRUE(CellAt(book, u"A1").ArrayArea.IsSet());
  EXPECT_EQ(CellAt(book, u"B1").Value.Kind, cvkText);
  // A paragraph alone, without the value given as empty, is no value.
  EXPECT_EQ(CellAt(book, u"A2").Value.Kind, cvkEmpty);
  EXPECT_EQ(s.PageSetup().RowBreaks(), std::vector<int32_t>{4});
  EXPECT_EQ(s.PageSetup().ColBreaks(), std::vector<int32_t>{3});
  // Rows of one height to the sheet's end give its default; rows of that height have none of
  // their own.
  EXPECT_NEAR(s.Sizing().DefaultRowHeight(), 0.5 / 2.54 * 72, 0.01);
  EXPECT_TRUE(s.Sizing().RowHeights().empty());
  ASSERT_EQ(s.Tables().Count(), 1);
  EXPECT_TRUE(s.Tables().GetItem(0)->HasTotalsRow());
}

// Rows of values repeated past what a load copies: what was left out is said.
TEST(OdsKeeps, RepeatedValuesPastTheBudgetAreReported) {
  TWorkbook book;
  std::vector<std::string> messages;
  LoadOds(book,
          Package("<table:table table:name=\"Wide\"><table:table-row table:number-rows-repeated=\"3000\">"
                  "<table:table-cell table:number-columns-repeated=\"1000\" office:value-type=\"float\" "
                  "office:value=\"1\"/></table:table-row></table:table>"),
          &messages);
  EXPECT_LE(book.GetSheet(0)->CellCount(), 2'001'000);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Sheet \"Wide\""), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("left out"), std::string::npos) << messages[0];
  // Within the budget nothing is said.
  messages.clear();
  LoadOds(book,
          Package("<table:table table:name=\"Small\"><table:table-row table:number-rows-repeated=\"30\">"
                  "<table:table-cell table:number-columns-repeated=\"10\" office:value-type=\"float\" "
                  "office:value=\"1\"/></table:table-row></table:table>"),
          &messages);
  EXPECT_EQ(book.GetSheet(0)->CellCount(), 300);
  EXPECT_TRUE(messages.empty());
}

// Workbooks read from XLSX files, saved as ODS and read back: every cell as read from the XLSX.
TEST(OdsKeeps, XlsxFixturesComeBackCellForCell) {
  const std::filesystem::path dir = std::filesystem::path(QDV_TEST_DATA_DIR) / "corpus" / "excel-calc";
  const char* const files[] = {"FINANCIAL/NPV.xlsx",     "DATE_AND_TIME/DATE_TIME.xlsx",
                               "TEXT/TEXT.xlsx",         "MATH_AND_TRIGONOMETRY/FLOOR_CEILING.xlsx",
                               "range_operator.xlsx",    "STATISTICAL/AVERAGE.xlsx",
                               "LOOKUP_AND_REFERENCE/HVLOOKUP.xlsx", "INFORMATION/TYPE.xlsx",
                               "MATH_AND_TRIGONOMETRY/SUMIF_AVERAGE_IF.xlsx", "FINANCIAL/XIRR.xlsx"};
  for (const char* name : files) {
    const std::filesystem::path file = dir / name;
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(file));
    TWorkbook xlsx;
    TXlsxReader::LoadFromFile(xlsx, file.string());
    TWorkbook ods;
    OdsTest::ThroughOds(xlsx, ods);
    ASSERT_EQ(ods.SheetCount(), xlsx.SheetCount());
    for (int32_t i = 0; i < xlsx.SheetCount(); ++i) {
      const TWorksheet& from = *xlsx.GetSheet(i);
      const TWorksheet& to = *ods.GetSheet(i);
      EXPECT_EQ(U8(to.Name()), U8(from.Name()));
      int64_t cells = 0;
      for (const TCellStore::TEntry& e : from.Cells()) {
        const TCellAddress a = e.Address();
        const TCell c = from.GetCell(a);
        if (c.Value.Kind == cvkEmpty) continue;
        ++cells;
        const TCell d = to.GetCell(a);
        const std::string at = U8(a.ToA1());
        EXPECT_EQ(DumpDetail::Value(d.Value), DumpDetail::Value(c.Value)) << at;
        if (c.HasCachedValue) {
          EXPECT_EQ(DumpDetail::Value(d.CachedValue), DumpDetail::Value(c.CachedValue)) << at;
        }
        EXPECT_EQ(d.ArrayArea.IsSet(), c.ArrayArea.IsSet()) << at;
      }
      // And nothing more.
      int64_t back = 0;
      for (const TCellStore::TEntry& e : to.Cells())
        if (to.GetCell(e.Address()).Value.Kind != cvkEmpty) ++back;
      EXPECT_EQ(back, cells) << U8(from.Name());
      EXPECT_GT(cells, 0);
    }
  }
}

}  // namespace OdsKeepsTestFile
