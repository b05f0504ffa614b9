#include <gtest/gtest.h>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"

using namespace Quadrivon;

namespace {

struct TTextCase {
  std::u16string_view In;
  std::u16string_view Out;
};

template <class F>
void ExpectConversions(std::initializer_list<TTextCase> ACases, F&& AConvert) {
  for (const TTextCase& c : ACases) EXPECT_EQ(AConvert(c.In), c.Out) << "input: " << QdvTest::U8(c.In);
}

}  // namespace

TEST(FormulaConversionTest, OdsFormulaToExcel) {
  ExpectConversions(
      {
          {u"of:=SUM([.A1:.B3])", u"=SUM(A1:B3)"},
          {u"of:=[Sheet1.A1]+['My Sheet'.$B$2]", u"=Sheet1!A1+'My Sheet'!$B$2"},
          {u"of:=SUM([$Sheet2.A1:.A9];2)", u"=SUM(Sheet2!A1:A9,2)"},
          {u"of:=SUM([Sheet2.A1:Sheet2.$B$2])", u"=SUM(Sheet2!A1:$B$2)"},  // sheet at both ends
          {u"of:=SUM([Sheet2.A1:B2])", u"=SUM(Sheet2!A1:B2)"},
          {u"of:=[.A1 : .B2]", u"=A1:B2"},
          {u"of:=[.$A$1]*2", u"=$A$1*2"},
          // Sheet names come out quoted exactly when A1 syntax needs it.
          {u"of:=['It''s'.A1]", u"='It''s'!A1"},
          {u"of:=[$'My Sheet'.A1:.B2]", u"='My Sheet'!A1:B2"},
          {u"of:=['2024'.A1]", u"='2024'!A1"},
          {u"of:=['Sheet1'.A1]", u"=Sheet1!A1"},
          {u"of:=['My.Sheet'.A1]", u"='My.Sheet'!A1"},
          {u"of:=['Data'.A1:'Data'.B2]", u"=Data!A1:B2"},
          // A span of sheets: the cells of every sheet from the first to the last.
          {u"of:=SUM([$North.A1:$South.A1])", u"=SUM(North:South!A1)"},
          {u"of:=SUM([$North.$A$1:$'Q 4'.B2])", u"=SUM(North:'Q 4'!$A$1:B2)"},
          {u"of:=SUM([$Data.A1:Data.B2])", u"=SUM(Data!A1:B2)"},
          // Unbracketed sheet-qualified references.
          {u"SUM(Sheet1.A1:B2)", u"=SUM(Sheet1!A1:B2)"},
          {u"of:=Sheet1.C3", u"=Sheet1!C3"},
          // Separators: ";" between arguments only.
          {u"of:=IF([.A1]>0;\"a;b\";{1;2})", u"=IF(A1>0,\"a;b\",{1;2})"},
          // String literals are left alone, also with escaped quotes.
          {u"=\"see [.A1]\"", u"=\"see [.A1]\""},
          {u"of:=\"x\"\"[.A1]\"\"\"&[.B2]&\"Sheet1.A1\"", u"=\"x\"\"[.A1]\"\"\"&B2&\"Sheet1.A1\""},
          // Whole columns and rows read as such; names pass unchanged.
          {u"of:=SUM([.A:.A])", u"=SUM(A:A)"},
          {u"of:=SUM([.$3:.$4])", u"=SUM($3:$4)"},
          {u"of:=MyName*2", u"=MyName*2"},
          // Prefix handling.
          {u"  OF:=1  ", u"=1"},
          {u"of:SUM(1;2)", u"=SUM(1,2)"},
          {u"A1+1", u"=A1+1"},
          {u"", u""},
          {u"   ", u""},
          // A wrapped function is unwrapped, and its references converted.
          {u"of:=IFERROR(__xludf.DUMMYFUNCTION(\"SPARKLINE([.A1:.A5];{\"\"charttype\"\";\"\"bar\"\"})\");\"cached\")",
           u"=SPARKLINE(A1:A5,{\"charttype\";\"bar\"})"},
      },
      [](std::u16string_view AText) { return OdsFormulaToExcel(AText); });
}

TEST(FormulaConversionTest, OdsFormulaToExcelSurvivesHostileText) {
  std::u16string brackets(20000, u'[');
  EXPECT_EQ(OdsFormulaToExcel(brackets), u"=" + brackets);
  std::u16string quotes = u"=\"" + std::u16string(5000, u'\'') + u"[.A1]";
  EXPECT_EQ(OdsFormulaToExcel(quotes), quotes);  // an unterminated literal runs to the end
  EXPECT_EQ(OdsFormulaToExcel(u"of:=[\xD800.A1]"), u"='\xD800'!A1");
}

TEST(FormulaConversionTest, OdsFormulaToOpenFormula) {
  ExpectConversions(
      {
          {u"=SUM(A1:B3,Sheet2!C3)", u"of:=SUM([.A1:.B3];[$Sheet2.C3])"},
          {u"='My Sheet'!$A$1:B2", u"of:=[$'My Sheet'.$A$1:.B2]"},
          // A span of sheets keeps both ends' sheets.
          {u"=SUM(North:South!A1)", u"of:=SUM([$North.A1:$South.A1])"},
          {u"=SUM(North:'Q 4'!$A$1:B2)*2", u"of:=SUM([$North.$A$1:$'Q 4'.B2])*2"},
          // A name before a range of one sheet is the range operator, not a span.
          {u"=Start:B2", u"of:=Start:[.B2]"},
      },
      [](std::u16string_view AText) { return OdsFormulaToOpenFormula(AText); });
  // What we write reads back as it was.
  for (const char16_t* f : {u"=SUM(North:South!A1)", u"=SUM(North:'Q 4'!$A$1:B2)*2"})
    EXPECT_EQ(OdsFormulaToExcel(OdsFormulaToOpenFormula(f)), f) << QdvTest::U8(f);
}

TEST(FormulaConversionTest, OdsFormulaFromExcel) {
  ExpectConversions({{u"=A1*2", u"of:=A1*2"},
                     {u"A1*2", u"of:=A1*2"},
                     {u" =SUM(1) ", u"of:=SUM(1)"},
                     {u"==1", u"of:==1"},
                     {u"", u"of:="}},
                    OdsFormulaFromExcel);
}

TEST(FormulaConversionTest, UnwrapXlUdfDummyFunction) {
  ExpectConversions(
      {
          {u"=IFERROR(__xludf.DUMMYFUNCTION(\"SPARKLINE(A1:A5)\"),\"cached\")", u"=SPARKLINE(A1:A5)"},
          {u"=__xludf.DUMMYFUNCTION(\"QUERY(A1:B9,\"\"select A\"\")\")", u"=QUERY(A1:B9,\"select A\")"},
          {u" =_xludf.dummyfunction( \" importrange(\"\"k\"\",\"\"r\"\")\")", u"=importrange(\"k\",\"r\")"},
          {u"=__xludf.DUMMYFUNCTION(\"GOOGLEFINANCE(\"\"X\"\")\")", u"=GOOGLEFINANCE(\"X\")"},
          // Left alone: other functions, no literal, unterminated or empty literals, no wrapper.
          {u"=__xludf.DUMMYFUNCTION(\"FILTER(A1:A5,B1:B5)\")", u"=__xludf.DUMMYFUNCTION(\"FILTER(A1:A5,B1:B5)\")"},
          {u"=__xludf.DUMMYFUNCTION(A1)", u"=__xludf.DUMMYFUNCTION(A1)"},
          {u"=__xludf.DUMMYFUNCTION(\"SPARKLINE(A1", u"=__xludf.DUMMYFUNCTION(\"SPARKLINE(A1"},
          {u"=__xludf.DUMMYFUNCTION(\"  \")", u"=__xludf.DUMMYFUNCTION(\"  \")"},
          {u"=__xludf.DUMMYFUNCTION(", u"=__xludf.DUMMYFUNCTION("},
          {u"=SPARKLINE(A1:A5)", u"=SPARKLINE(A1:A5)"},
      },
      UnwrapXlUdfDummyFunction);
}

TEST(FormulaConversionTest, OdsSeparatorsToExcel) {
  ExpectConversions(
      {
          {u"=IF(A1;\"a;b\";{1;2})", u"=IF(A1,\"a;b\",{1;2})"},
          {u"=CONCAT(\"a\"\";b\";C1)", u"=CONCAT(\"a\"\";b\",C1)"},
          {u"={1;{2;3};4};5", u"={1;{2;3};4},5"},
          {u"=}};1", u"=}},1"},    // a stray brace does not go below depth 0
          {u"=\"a;b", u"=\"a;b"},  // unterminated literal
          {u"", u""},
      },
      OdsSeparatorsToExcel);
}

TEST(FormulaConversionTest, SheetNameQuoting) {
  ExpectConversions({{u"Sheet1", u"Sheet1"},
                     {u"My Sheet", u"'My Sheet'"},
                     {u"2024", u"'2024'"},
                     {u"O'Brien", u"'O''Brien'"},
                     {u"'My Sheet'", u"'My Sheet'"},
                     {u"$Sheet1", u"Sheet1"},
                     {u"_x1", u"_x1"},
                     {u"a.b", u"'a.b'"},
                     {u"\u00DCber", u"'\u00DCber'"},
                     {u"", u""},
                     {u"  ", u""}},
                    OdsExcelQuoteSheetName);
  ExpectConversions({{u" $ 'It''s' ", u"It's"}, {u"'", u"'"}, {u"''", u""}, {u"Plain", u"Plain"}, {u"'a", u"'a"}},
                    OdsUnquoteSheetName);
}

TEST(FormulaConversionTest, OdsParseSheetRangeAddress) {
  struct TCase {
    std::u16string_view Address;
    bool Ok;
    std::u16string_view Sheet;
    TCellRange Range;
  };
  const TCase cases[] = {
      {u"'My Sheet'.A1:.B5", true, u"My Sheet", TCellRange::Create(1, 1, 2, 5)},
      {u"[$Sheet1.$A$1:.$C$3]", true, u"Sheet1", TCellRange::Create(1, 1, 3, 3)},
      {u"Sheet1!B2:A1", true, u"Sheet1", TCellRange::Create(1, 1, 2, 2)},
      {u".C7", true, u"", TCellRange::Create(3, 7, 3, 7)},
      {u"Sheet1.XYZ", false, u"Sheet1", TCellRange::Create(1, 1, 1, 1)},
      {u"'O''Brien'!$A$1", true, u"O'Brien", TCellRange::Create(1, 1, 1, 1)},
      {u".A1:Sheet3.B2", true, u"Sheet3", TCellRange::Create(1, 1, 2, 2)},
      {u"A1:B2", true, u"", TCellRange::Create(1, 1, 2, 2)},
      {u"'My.Sheet'.D4", true, u"My.Sheet", TCellRange::Create(4, 4, 4, 4)},
      {u"Sheet1.A1:.ZZZZ1", false, u"Sheet1", TCellRange::Create(1, 1, 1, 1)},
      {u"  ", false, u"", TCellRange::Create(1, 1, 1, 1)},
  };
  for (const TCase& c : cases) {
    std::u16string sheet = u"stale";
    TCellRange range;
    EXPECT_EQ(OdsParseSheetRangeAddress(c.Address, sheet, range), c.Ok) << QdvTest::U8(c.Address);
    EXPECT_EQ(sheet, c.Sheet) << QdvTest::U8(c.Address);
    EXPECT_EQ(range, c.Range) << QdvTest::U8(c.Address);
  }
}

// A formula typed in R1C1, read from the cell it is typed into (C5 here), stored in A1 form; and
// the formulas the views show in R1C1 come back as they were.
TEST(FormulaConversionTest, R1C1TypedFormulaToA1) {
  constexpr int32_t col = 3, row = 5;
  ExpectConversions(
      {
          {u"=R[-1]C[-1]*2", u"=B4*2"},
          {u"=RC+R1C1", u"=C5+$A$1"},
          {u"=r[1]c", u"=C6"},  // either case
          {u"=SUM(R1C1:R[2]C[1])", u"=SUM($A$1:D7)"},
          {u"=SUM(R[-1])", u"=SUM(4:4)"},    // a row alone: the whole row
          {u"=SUM(C[-2]:C)", u"=SUM(A:C)"},  // whole columns
          {u"=SUM(R2:R3)", u"=SUM($2:$3)"},
          {u"=SUM(C2)", u"=SUM($B:$B)"},
          {u"=Data!R2C2+'My Sheet'!RC[1]", u"=Data!$B$2+'My Sheet'!D5"},
          {u"=ROUND(RC[-1],2)+RC(1)", u"=ROUND(B5,2)+RC(1)"},  // a call is no reference
          {u"=Rate*C2D+R2D2", u"=Rate*C2D+R2D2"},              // nor a name
          {u"=\"R1C1\"&B2&$R1", u"=\"R1C1\"&B2&$R1"},          // text and A1 references stay
          {u"=Table1[R1]+Table1[[#This Row],[C2]]", u"=Table1[R1]+Table1[[#This Row],[C2]]"},
          {u"=R[-5]C", u"=#REF!"},   // above the first row
          {u"=R1C1:C2", u"=#REF!"},  // corners of two kinds
      },
      [&](std::u16string_view AIn) { return FormulaFromR1C1(AIn, col, row); });
  for (const char16_t* a1 : {u"=SUM(A1:B2)*$C$3", u"=B4+Sheet2!$A$1:A9", u"=INDEX(D1:D9,2)"})
    EXPECT_EQ(FormulaFromR1C1(FormulaToR1C1(a1, col, row), col, row), a1) << QdvTest::U8(a1);
}
