// Formulas written before dynamic arrays: a plain formula of a file (no dynamic-array mark) takes
// one value where one is wanted, at the formula's own row or column, and shows the top-left value
// of an array. It is kept with "@" at those places, and saved plain again.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.Formula.Intersection.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Structure.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxLegacyFormulasTestFile {

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

struct TFormCase {
  const char* Plain;  // as the file holds it
  const char* Kept;   // as it is kept and shown here
};

std::string Shown(const TWorkbook& ABook, const std::string& ACell) {
  return U8(ABook.GetSheet(0)->GetEffectiveValue(TCellAddress::FromA1(U16(ACell))).ToDisplayString());
}

// Cell metadata: record 1 marks a dynamic-array formula, 2 says it is none, 3 is of another type,
// 4 points past the properties, 5 marks one as its block's second record.
const char* const MetadataPart =
    "<metadata xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' "
    "xmlns:xda='http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray'>"
    "<metadataTypes count='2'><metadataType name='XLRICHVALUE'/><metadataType name='XLDAPR'/></metadataTypes>"
    "<futureMetadata name='XLDAPR' count='2'>"
    "<bk><extLst><ext uri='{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}'>"
    "<xda:dynamicArrayProperties fDynamic='1' fCollapsed='0'/></ext></extLst></bk>"
    "<bk><extLst><ext uri='{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}'>"
    "<xda:dynamicArrayProperties fDynamic='0' fCollapsed='0'/></ext></extLst></bk></futureMetadata>"
    "<cellMetadata count='5'><bk><rc t='2' v='0'/></bk><bk><rc t='2' v='1'/></bk><bk><rc t='1' v='0'/></bk>"
    "<bk><rc t='2' v='7'/></bk><bk><rc t='1' v='0'/><rc t='2' v='0'/></bk></cellMetadata></metadata>";

// "@" goes where the program that wrote the formula took one value: ranges in operators and in
// arguments of one value, calls that may give several values; never inside the arguments that
// take whole ranges or that it evaluated as arrays.
TEST(XlsxLegacyFormulas, IntersectionFormTable) {
  const std::vector<TFormCase> cases = {
      {"A:A&\"/\"&B:B", "@A:A&\"/\"&@B:B"},
      {"C7+G7:J7", "C7+@G7:J7"},
      {"ROW(L3:Q8)", "@ROW(L3:Q8)"},
      {"ROW(A5)+COLUMN()", "ROW(A5)+COLUMN()"},
      {"SUM(A1:A3*B1:B3)", "SUM(@A1:A3*@B1:B3)"},
      {"SUM(A1:A3)+COUNTIF(B:B,\">1\")", "SUM(A1:A3)+COUNTIF(B:B,\">1\")"},
      {"SUMPRODUCT(A1:A3*B1:B3)", "SUMPRODUCT(A1:A3*B1:B3)"},
      {"LOOKUP(2,1/(A1:A6<>\"\"),A1:A6)", "LOOKUP(2,1/(A1:A6<>\"\"),A1:A6)"},
      {"INDEX(A1:B6,0,1)*10", "@INDEX(A1:B6,0,1)*10"},
      {"INDEX((A:A=1)*(B:B=2),0)", "@INDEX((A:A=1)*(B:B=2),0)"},
      {"IF(A1:A6>2,B1:B6,\"n\")", "IF(@A1:A6>2,@B1:B6,\"n\")"},
      {"SUM(IF(A1>2,B1:B6,0))", "SUM(IF(A1>2,B1:B6,0))"},
      {"ABS(Sheet2!B:B)", "ABS(@Sheet2!B:B)"},
      {"VLOOKUP(A:A,D1:E9,2,FALSE)", "VLOOKUP(@A:A,D1:E9,2,FALSE)"},
      {"MUNIT(2)", "@MUNIT(2)"},
      {"TRANSPOSE({5,6})", "@TRANSPOSE({5,6})"},
      {"SEQUENCE(3)", "@SEQUENCE(3)"},
      {"{1,2,3}+1", "@({1,2,3}+1)"},
      {"({1,2}*A1)", "@({1,2}*A1)"},
      {"SUM({1,2}*3)", "SUM({1,2}*3)"},
      {"@A1:A3", "@A1:A3"},
      {"Table1[Qty]*2", "@Table1[Qty]*2"},
      {"Table1[@Qty]*2", "Table1[@Qty]*2"},
      {"A1:INDEX(A:A,3)*2", "@A1:INDEX(A:A,3)*2"},
      {"SUM(A1:INDEX(A:A,3))", "SUM(A1:INDEX(A:A,3))"},
      {"A1+B1", "A1+B1"},
      {"\"A:A\"&B1", "\"A:A\"&B1"},
      {"MYFUNC(A1:A3*2)", "MYFUNC(A1:A3*2)"},
      {"SUM(_xlfn._xlws.FILTER(A1:A5,A1:A5>2))", "SUM(_xlfn._xlws.FILTER(A1:A5,A1:A5>2))"},
      {"SUM(A1:A3", "SUM(A1:A3"},  // not a formula: left as it stands
  };
  for (const TFormCase& c : cases) EXPECT_EQ(U8(IntersectionForm(U16(c.Plain))), c.Kept) << c.Plain;
  // Texts too deep to look at are left as they stand, without going deep themselves.
  for (const std::u16string& deep : {std::u16string(50000, u'-') + u"A1:A3", u"A1" + std::u16string(50000, u'%'),
                                     std::u16string(50000, u'(') + u"A1:A3" + std::u16string(50000, u')')}) {
    EXPECT_EQ(IntersectionForm(deep), deep);
    std::u16string plain;
    EXPECT_TRUE(PlainFileForm(deep, plain));
  }
}

// Saving: a kept formula is written plain again; a formula whose plain form would mean other
// values carries the dynamic-array mark (one whose array reaches its cell is left to its spill).
TEST(XlsxLegacyFormulas, PlainFileFormTable) {
  struct TCase {
    const char* Formula;
    const char* Plain;  // nullptr: written with the mark
  };
  const std::vector<TCase> cases = {
      {"@A:A&\"/\"&@B:B", "A:A&\"/\"&B:B"},
      {"SUM(@A1:A3*@B1:B3)", "SUM(A1:A3*B1:B3)"},
      {"@ROW(L3:Q8)", "ROW(L3:Q8)"},
      {"@({1,2,3}+1)", "({1,2,3}+1)"},
      {"@A1", "A1"},
      {"SUM(A1:A3)", "SUM(A1:A3)"},
      {"A1+B1", "A1+B1"},
      {"SUM(A1:A3*B1:B3)", nullptr},
      {"ROW(L3:Q8)", "ROW(L3:Q8)"},  // several values spill, and the spill marks it
      {"XLOOKUP(1,A:A,B:B)", "XLOOKUP(1,A:A,B:B)"},
      {"IF(A1,INDEX(A:B,0,1),0)", "IF(A1,INDEX(A:B,0,1),0)"},
      {"SUM(INDEX(A1:B3,0,1)*2)", nullptr},
      {"SEQUENCE(1)", nullptr},
      {"A1:A3", nullptr},
      {"SEQUENCE(3)", nullptr},
      {"SUM(@A1:A3)", nullptr},
      {"SUMPRODUCT(@A1:A3*B1:B3)", nullptr},
  };
  for (const TCase& c : cases) {
    std::u16string plain;
    const bool isPlain = PlainFileForm(U16(c.Formula), plain);
    EXPECT_EQ(isPlain, c.Plain != nullptr) << c.Formula;
    if (isPlain && c.Plain) {
      EXPECT_EQ(U8(plain), c.Plain) << c.Formula;
    }
  }
}

// A dynamic-array formula's "@" is written as files hold it, a call of SINGLE.
TEST(XlsxLegacyFormulas, SingleCallFormTable) {
  const std::vector<TFormCase> cases = {
      {"@A1:A3*2", "SINGLE(A1:A3)*2"},
      {"@INDEX(A:B,0,1)+@C:C", "SINGLE(INDEX(A:B,0,1))+SINGLE(C:C)"},
      {"SUM(@(A1:A3),B1:B3)", "SUM(SINGLE((A1:A3)),B1:B3)"},
      {"\"@\"&A1:A3", "\"@\"&A1:A3"},
      {"Table1[@Qty]*B1:B3", "Table1[@Qty]*B1:B3"},
  };
  for (const TFormCase& c : cases) EXPECT_EQ(U8(SingleCallForm(U16(c.Plain))), c.Kept) << c.Plain;
}

// Files hold "@" as a call of _xlfn.SINGLE; it reads back as the operator, bracketing an operand
// that is not one reference, name, call or bracket. Other calls, and texts, stay as written.
TEST(XlsxLegacyFormulas, SingleCallsReadAsAtTable) {
  const std::vector<TFormCase> cases = {
      {"_xlfn.SINGLE(A1:A3)*2", "@A1:A3*2"},
      {"_xlfn.SINGLE(INDEX(A:B,0,1))+_xlfn.SINGLE(C:C)", "@INDEX(A:B,0,1)+@C:C"},
      {"SUM(_xlfn.SINGLE((A1:A3)),B1:B3)", "SUM(@(A1:A3),B1:B3)"},
      {"_xlfn.SINGLE(A1:A3+1)", "@(A1:A3+1)"},
      {"_xlfn.single(Sheet2!A1:A3)&_xlfn.SINGLE(Price)", "@Sheet2!A1:A3&@Price"},
      {"_xlfn.SINGLE(_xlfn.SINGLE(A1:A3))", "@(@A1:A3)"},
      {"\"_xlfn.SINGLE(A1)\"&A1", "\"_xlfn.SINGLE(A1)\"&A1"},
      {"_xlfn.SINGLE(A1,B1)", "_xlfn.SINGLE(A1,B1)"},
      {"_xlfn.SINGLE()", "_xlfn.SINGLE()"},
      {"SINGLE(A1:A3)", "SINGLE(A1:A3)"},
  };
  for (const TFormCase& c : cases) EXPECT_EQ(U8(SingleCallsAsAt(U16(c.Plain))), c.Kept) << c.Plain;
}

// The file prefixes come off in any order and however often written: a web function behind them
// is read as the web function it is, and a newer function computes.
TEST(XlsxLegacyFormulas, StackedPrefixesReadAsTheFunction) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(
      book, XlsxTest::MakeZip(XlsxTest::OneSheet(
                "<row r='1'><c r='A1'><f>_xlws._xlfn.WEBSERVICE(\"http://x.test/_xlfn.a\")</f></c>"
                "<c r='B1'><f>_xlfn._xlfn._xlws.XOR(TRUE,FALSE)</f></c></row>")));
  const TWorksheet& sheet = *book.GetSheet(0);
  EXPECT_EQ(U8(sheet.GetStoredValue(TCellAddress::FromA1(u"A1")).Formula.View()),
            "=WEBSERVICE(\"http://x.test/_xlfn.a\")");
  EXPECT_EQ(U8(sheet.GetStoredValue(TCellAddress::FromA1(u"B1")).Formula.View()), "=XOR(TRUE,FALSE)");
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  EXPECT_EQ(Shown(book, "B1"), "TRUE");
}

// A dynamic-array formula with a SINGLE call shows "@", computes with it and is saved as it came.
TEST(XlsxLegacyFormulas, SingleCallsRoundTrip) {
  XlsxTest::TParts parts = XlsxTest::OneSheet(
      "<row r='1'><c r='A1'><v>1</v></c><c r='C1' cm='1'><f t='array' ref='C1:C3'>A1:A3*_xlfn.SINGLE(A1:A3)</f>"
      "<v>1</v></c></row><row r='2'><c r='A2'><v>2</v></c>"
      "<c r='B2' cm='1'><f t='array' ref='B2'>_xlfn.SINGLE(A1:A3)*2</f><v>4</v></c></row>"
      "<row r='3'><c r='A3'><v>3</v></c></row>");
  parts.push_back({"xl/metadata.xml", MetadataPart});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, XlsxTest::MakeZip(parts));
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  EXPECT_EQ(U8(book.GetSheet(0)->GetStoredValue(TCellAddress::FromA1(u"B2")).Formula.View()), "=@A1:A3*2");
  EXPECT_EQ(Shown(book, "B2"), "4");
  EXPECT_EQ(Shown(book, "B3"), "");
  EXPECT_EQ(U8(book.GetSheet(0)->GetStoredValue(TCellAddress::FromA1(u"C1")).Formula.View()), "=A1:A3*@A1:A3");
  EXPECT_EQ(Shown(book, "C3"), "3");  // A3 times A1, the row's own value
  // Saved as the file had them: each keeps its dynamic-array mark and its calls of SINGLE.
  const std::string saved = XlsxTest::SavedPart(XlsxTest::SavedXlsx(book), "xl/worksheets/sheet1.xml");
  EXPECT_NE(saved.find("<c r=\"B2\" cm=\"1\"><f t=\"array\" ref=\"B2\">_xlfn.SINGLE(A1:A3)*2</f>"), std::string::npos)
      << saved;
  EXPECT_NE(saved.find("<f t=\"array\" ref=\"C1:C3\">A1:A3*_xlfn.SINGLE(A1:A3)</f>"), std::string::npos) << saved;
}

// The values a program before dynamic arrays showed (LibreOffice shows the same for all of them):
// A1:A6 hold 1..6, B1:B6 4,-5,6,-7,8,9, C7 100 and G7:J7 1..4.
TEST(XlsxLegacyFormulas, PlainFormulasShowTheirProgramsValues) {
  struct TCase {
    const char* Cell;
    const char* Formula;
    const char* Shows;
  };
  const std::vector<TCase> cases = {
      {"D2", "A:A&amp;B:B", "2-5"},
      {"D8", "A:A&amp;B:B", ""},
      {"E6", "ROW(L3:Q8)", "3"},
      {"K8", "COLUMN(M4:P9)", "13"},
      {"F3", "SUM(A1:A3*B1:B3)", "18"},
      {"F4", "SUM(A1:A3*B1:B3)", "#VALUE!"},
      {"L2", "A1:A6&amp;\"/\"&amp;B1:B6", "2/-5"},
      {"M1", "A2:A4&gt;B2:B4", "#VALUE!"},
      {"M3", "A2:A4&gt;B2:B4", "FALSE"},
      {"N5", "SUMPRODUCT(A1:A3*B1:B3)", "12"},
      {"O3", "INDEX(A1:B6,0,1)*10", "30"},
      {"O7", "INDEX(A1:B6,0,1)*10", "#VALUE!"},
      {"P4", "IF(A1:A6&gt;2,\"big\",\"small\")", "big"},
      {"Q7", "ABS(B:B)", "0"},
      {"R2", "LOOKUP(2,1/(A1:A6&lt;&gt;\"\"),A1:A6)", "6"},
      {"H10", "C7+G7:J7", "102"},
      {"K10", "C7+G7:J7", "#VALUE!"},
      {"S1", "{1,2,3}+1", "2"},
      {"T1", "MUNIT(2)", "1"},
      {"U3", "A1:B6", "#VALUE!"},
      {"U9", "Sheet1!A1:A6*2", "#VALUE!"},
  };
  std::string rows[11];
  const int values[6][2] = {{1, 4}, {2, -5}, {3, 6}, {4, -7}, {5, 8}, {6, 9}};
  for (int r = 0; r < 6; ++r)
    rows[r + 1] = "<c r='A" + std::to_string(r + 1) + "'><v>" + std::to_string(values[r][0]) + "</v></c><c r='B" +
                  std::to_string(r + 1) + "'><v>" + std::to_string(values[r][1]) + "</v></c>";
  rows[7] =
      "<c r='C7'><v>100</v></c><c r='G7'><v>1</v></c><c r='H7'><v>2</v></c><c r='I7'><v>3</v></c>"
      "<c r='J7'><v>4</v></c>";
  // Cells in a row in column order.
  std::vector<TCase> sorted = cases;
  std::stable_sort(sorted.begin(), sorted.end(), [](const TCase& A, const TCase& B) {
    return TCellAddress::FromA1(U16(A.Cell)).Col < TCellAddress::FromA1(U16(B.Cell)).Col;
  });
  for (const TCase& c : sorted) {
    const TCellAddress a = TCellAddress::FromA1(U16(c.Cell));
    rows[a.Row] += std::string("<c r='") + c.Cell + "'><f>" + c.Formula + "</f></c>";
  }
  std::string xml;
  for (int r = 1; r <= 10; ++r)
    if (!rows[r].empty()) xml += "<row r='" + std::to_string(r) + "'>" + rows[r] + "</row>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, XlsxTest::MakeZip(XlsxTest::OneSheet(xml)));
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  for (const TCase& c : cases) EXPECT_EQ(Shown(book, c.Cell), c.Shows) << c.Cell << " =" << c.Formula;
  // Nothing spilled beside them.
  EXPECT_EQ(Shown(book, "E7"), "");
  EXPECT_EQ(Shown(book, "T2"), "");
  EXPECT_EQ(Shown(book, "U1"), "");
  // Filled, edited as its text and saved, the kept form keeps its meaning and goes back plain,
  // without the mark.
  TWorksheet& sheet = *book.GetSheet(0);
  const std::u16string kept = sheet.GetStoredValue(TCellAddress::FromA1(u"F3")).Formula.Str();
  EXPECT_EQ(U8(kept), "=SUM(@A1:A3*@B1:B3)");
  sheet.SetCellValue(TCellAddress::FromA1(u"F2"), TCellValue::FromFormula(OffsetSharedFormula(kept, 0, 1)));
  sheet.SetCellValue(TCellAddress::FromA1(u"W2"), sheet.GetStoredValue(TCellAddress::FromA1(u"D2")));
  sheet.SetCellValue(TCellAddress::FromA1(u"V1"), TCellValue::FromFormula(u"=SUM(A1:A3*B1:B3)"));
  sheet.SetCellValue(TCellAddress::FromA1(u"V2"), TCellValue::FromFormula(u"=SUM(@A1:A3*B1:B3)"));
  evaluator.RecalculateAll();
  // F3's text moved one row down (as filling it from row 1 would) into F2: A2*B2, not the sum
  // over A2:A4*B2:B4.
  EXPECT_EQ(Shown(book, "F2"), "-10") << U8(sheet.GetStoredValue(TCellAddress::FromA1(u"F2")).Formula.View());
  EXPECT_EQ(Shown(book, "W2"), "2-5");
  EXPECT_EQ(Shown(book, "V1"), "12");  // typed: a dynamic-array formula
  EXPECT_EQ(Shown(book, "V2"), "10");  // 2 * (4 - 5 + 6)
  const std::string saved = XlsxTest::SavedPart(XlsxTest::SavedXlsx(book), "xl/worksheets/sheet1.xml");
  EXPECT_NE(saved.find("<c r=\"F3\"><f>SUM(A1:A3*B1:B3)</f>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<f>A:A&amp;B:B</f>"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("<c r=\"D2\" cm="), std::string::npos) << saved;
  EXPECT_NE(saved.find("<c r=\"V1\" cm=\"1\""), std::string::npos) << saved;
  // "@" in a dynamic-array formula is written as files hold it.
  EXPECT_NE(saved.find("<f t=\"array\" ref=\"V2\">SUM(_xlfn.SINGLE(A1:A3)*B1:B3)</f>"), std::string::npos) << saved;
}

// A defined name of several cells is a range like any other: taken at the formula's row where
// one value is wanted, whole in SUMPRODUCT; a name of one cell is left alone.
TEST(XlsxLegacyFormulas, NamesOfBlocksAreIntersectedToo) {
  std::string xml;
  const int values[6][2] = {{1, 4}, {2, -5}, {3, 6}, {4, -7}, {5, 8}, {6, 9}};
  const char* formulas[9] = {"", "", "Price*Qty", "SUM(Price*Qty)", "SUMPRODUCT(Price,Qty)", "One*2", "", "", "Price"};
  for (int r = 1; r <= 8; ++r) {
    xml += "<row r='" + std::to_string(r) + "'>";
    if (r <= 6)
      xml += "<c r='A" + std::to_string(r) + "'><v>" + std::to_string(values[r - 1][0]) + "</v></c><c r='B" +
             std::to_string(r) + "'><v>" + std::to_string(values[r - 1][1]) + "</v></c>";
    if (*formulas[r]) xml += "<c r='C" + std::to_string(r) + "'><f>" + formulas[r] + "</f></c>";
    xml += "</row>";
  }
  XlsxTest::TParts parts = XlsxTest::OneSheet(xml);
  XlsxTest::AddDefinedNames(parts,
                            "<definedName name=\"Price\">Sheet1!$A$1:$A$6</definedName>"
                            "<definedName name=\"Qty\">Sheet1!$B$1:$B$6</definedName>"
                            "<definedName name=\"One\">Sheet1!$A$1</definedName>");
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, XlsxTest::MakeZip(parts));
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  TWorksheet& sheet = *book.GetSheet(0);
  EXPECT_EQ(U8(sheet.GetStoredValue(TCellAddress::FromA1(u"C2")).Formula.View()), "=@Price*@Qty");
  EXPECT_EQ(U8(sheet.GetStoredValue(TCellAddress::FromA1(u"C5")).Formula.View()), "=One*2");
  EXPECT_EQ(Shown(book, "C2"), "-10");
  EXPECT_EQ(Shown(book, "C3"), "18");
  EXPECT_EQ(Shown(book, "C4"), "78");
  EXPECT_EQ(Shown(book, "C5"), "2");
  EXPECT_EQ(Shown(book, "C8"), "#VALUE!");
  EXPECT_EQ(Shown(book, "C9"), "");
  // Saved: the kept ones plain; one typed with the names as arrays carries the mark.
  sheet.SetCellValue(TCellAddress::FromA1(u"D1"), TCellValue::FromFormula(u"=SUM(Price*Qty)"));
  evaluator.RecalculateAll();
  EXPECT_EQ(Shown(book, "D1"), "78");
  const std::string saved = XlsxTest::SavedPart(XlsxTest::SavedXlsx(book), "xl/worksheets/sheet1.xml");
  EXPECT_NE(saved.find("<c r=\"C2\"><f>Price*Qty</f>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<c r=\"D1\" cm=\"1\""), std::string::npos) << saved;
}

// Names that differ only in their digits are different names: Region1 stands for A1:A5 and
// Region2 for the one cell C1. Whichever of =Region2+1 and =Region1+1 the file holds first, the
// second is decided on its own: =Region1+1 takes the row's cell (31 in row 3, as LibreOffice
// shows) and is saved plain again, while one typed here as a whole block (SUM(Region1+1))
// carries the dynamic-array mark where SUM(Region2+1) does not.
TEST(XlsxLegacyFormulas, NamesDifferingInDigitsAreDecidedApart) {
  for (const bool regionTwoFirst : {true, false}) {
    const std::string first = regionTwoFirst ? "Region2+1" : "Region1+1";
    const std::string second = regionTwoFirst ? "Region1+1" : "Region2+1";
    std::string xml;
    for (int r = 1; r <= 6; ++r) {
      const std::string row = std::to_string(r);
      xml += "<row r='" + row + "'>";
      if (r <= 5) xml += "<c r='A" + row + "'><v>" + std::to_string(10 * r) + "</v></c>";
      xml += "<c r='B" + row + "'><f>" + first + "</f></c>";
      if (r == 1) xml += "<c r='C1'><v>7</v></c>";
      xml += "<c r='D" + row + "'><f>" + second + "</f></c></row>";
    }
    XlsxTest::TParts parts = XlsxTest::OneSheet(xml);
    XlsxTest::AddDefinedNames(parts,
                              "<definedName name=\"Region1\">Sheet1!$A$1:$A$5</definedName>"
                              "<definedName name=\"Region2\">Sheet1!$C$1</definedName>");
    const std::string one = regionTwoFirst ? "D" : "B", two = regionTwoFirst ? "B" : "D";
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, XlsxTest::MakeZip(parts));
    TFormulaEvaluator evaluator(&book);
    evaluator.RecalculateAll();
    TWorksheet& sheet = *book.GetSheet(0);
    auto expectShown = [&](const TWorkbook& ABook, const char* AWhen) {
      for (int r = 1; r <= 5; ++r) {
        EXPECT_EQ(Shown(ABook, one + std::to_string(r)), std::to_string(10 * r + 1)) << AWhen << " " << one << r;
        EXPECT_EQ(Shown(ABook, two + std::to_string(r)), "8") << AWhen << " " << two << r;
      }
      EXPECT_EQ(Shown(ABook, one + "6"), "#VALUE!") << AWhen;
      EXPECT_EQ(Shown(ABook, two + "6"), "8") << AWhen;
    };
    expectShown(book, regionTwoFirst ? "read, Region2 first" : "read, Region1 first");
    EXPECT_EQ(U8(sheet.GetStoredValue(TCellAddress::FromA1(U16(one + "3"))).Formula.View()), "=@Region1+1");
    EXPECT_EQ(U8(sheet.GetStoredValue(TCellAddress::FromA1(U16(two + "3"))).Formula.View()), "=Region2+1");
    // Typed here: the block as a whole inside SUM, in the same order as the file's formulas.
    const std::string sumFirst = regionTwoFirst ? "=SUM(Region2+1)" : "=SUM(Region1+1)";
    const std::string sumSecond = regionTwoFirst ? "=SUM(Region1+1)" : "=SUM(Region2+1)";
    sheet.SetCellValue(TCellAddress::FromA1(u"F1"), TCellValue::FromFormula(U16(sumFirst)));
    sheet.SetCellValue(TCellAddress::FromA1(u"G1"), TCellValue::FromFormula(U16(sumSecond)));
    evaluator.RecalculateAll();
    const std::string blockSum = regionTwoFirst ? "G1" : "F1", cellSum = regionTwoFirst ? "F1" : "G1";
    EXPECT_EQ(Shown(book, blockSum), "155");
    EXPECT_EQ(Shown(book, cellSum), "8");
    const std::vector<uint8_t> saved = XlsxTest::SavedXlsx(book);
    const std::string xmlSaved = XlsxTest::SavedPart(saved, "xl/worksheets/sheet1.xml");
    EXPECT_NE(xmlSaved.find("<c r=\"" + one + "3\"><f>Region1+1</f>"), std::string::npos) << xmlSaved;
    EXPECT_NE(xmlSaved.find("<c r=\"" + two + "3\"><f>Region2+1</f>"), std::string::npos) << xmlSaved;
    EXPECT_NE(xmlSaved.find("<c r=\"" + blockSum + "\" cm=\"1\""), std::string::npos) << xmlSaved;
    EXPECT_NE(xmlSaved.find("<c r=\"" + cellSum + "\"><f>SUM(Region2+1)</f>"), std::string::npos) << xmlSaved;
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    TFormulaEvaluator evaluatorAgain(&again);
    evaluatorAgain.RecalculateAll();
    expectShown(again, regionTwoFirst ? "saved, Region2 first" : "saved, Region1 first");
    EXPECT_EQ(Shown(again, blockSum), "155");
    EXPECT_EQ(Shown(again, cellSum), "8");
  }
}

// Decided per shape, a formula never takes another's answer: names that differ only in digits,
// thousands of names in one formula, and thousands of shapes in one file each keep their own form.
TEST(XlsxLegacyFormulas, EveryShapeKeepsItsOwnForm) {
  TRangeNames blocks;
  for (int i = 0; i < 3000; i += 2) blocks.insert(U16("PART" + std::to_string(i)));  // as the workbook keys them
  TIntersectionForms forms;
  forms.SetRangeNames(&blocks);
  TPlainFileForms plain;
  plain.SetRangeNames(&blocks);
  for (int i = 0; i < 3000; ++i) {
    const std::u16string name = U16("Part" + std::to_string(i));
    std::u16string formula = u"=" + name + u"*2";
    forms.Apply(formula);
    const bool block = i % 2 == 0;
    EXPECT_EQ(U8(formula), U8((block ? u"=@" : u"=") + name + u"*2")) << i;
    std::u16string written;
    EXPECT_EQ(plain.Apply(name + u"*2", written), !block) << i;
  }
  // One formula naming 2000 names: the blocks among them get "@", the cells do not.
  std::u16string many = u"=", expected = u"=";
  for (int i = 0; i < 2000; ++i) {
    const std::u16string name = U16("Part" + std::to_string(i));
    many += (i ? u"+" : u"") + name;
    expected += (i ? u"+" : u"") + std::u16string(i % 2 == 0 ? u"@" : u"") + name;
  }
  std::u16string applied = many;
  forms.Apply(applied);
  EXPECT_EQ(applied, expected);
  // The same text with the names' digits changed is another formula.
  std::u16string shifted = u"=Part1+Part3";
  forms.Apply(shifted);
  EXPECT_EQ(U8(shifted), "=Part1+Part3");
  shifted = u"=Part2+Part3";
  forms.Apply(shifted);
  EXPECT_EQ(U8(shifted), "=@Part2+Part3");
}

// Only a cell-metadata record that points at dynamic-array properties saying fDynamic makes a
// dynamic-array formula; a record of another type, one whose properties say otherwise, one the
// part does not have and one that is no number leave a plain formula, intersected like one
// without a mark. A1:A3 hold 1..3; every formula is A1:A3*2 in row 2.
TEST(XlsxLegacyFormulas, OnlyTheDynamicArrayRecordMarksAFormula) {
  struct TCase {
    const char* Column;
    const char* Mark;  // "cm" as written
    bool Dynamic;
  };
  const std::vector<TCase> cases = {
      {"B", "1", true},   // XLDAPR, fDynamic="1"
      {"C", "2", false},  // XLDAPR, fDynamic="0"
      {"D", "3", false},  // a record of another type
      {"E", "4", false},  // XLDAPR, but a block the future metadata does not have
      {"F", "9", false},  // no such record
      {"G", "x", false},  // no number
      {"H", "5", true},   // the mark as the second record of its block
  };
  std::string row2 = "<c r='A2'><v>2</v></c>";
  for (const TCase& c : cases) row2 += std::string("<c r='") + c.Column + "2' cm='" + c.Mark + "'><f>A1:A3*2</f></c>";
  XlsxTest::TParts parts = XlsxTest::OneSheet("<row r='1'><c r='A1'><v>1</v></c></row><row r='2'>" + row2 +
                                              "</row><row r='3'><c r='A3'><v>3</v></c></row>");
  parts.push_back({"xl/metadata.xml", MetadataPart});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, XlsxTest::MakeZip(parts));
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const TWorksheet& sheet = *book.GetSheet(0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Column) + " cm=" + c.Mark);
    const std::string at = std::string(c.Column) + "2", below = std::string(c.Column) + "3";
    EXPECT_EQ(U8(sheet.GetStoredValue(TCellAddress::FromA1(U16(at))).Formula.View()),
              c.Dynamic ? "=A1:A3*2" : "=@A1:A3*2");
    EXPECT_EQ(Shown(book, at), c.Dynamic ? "2" : "4");    // the spill's first value, or A2*2
    EXPECT_EQ(Shown(book, below), c.Dynamic ? "4" : "");  // spilled, or nothing
  }
}

}  // namespace XlsxLegacyFormulasTestFile
