// References across a span of sheets where functions refuse them, and formulas shown in R1C1 style.

#include <gtest/gtest.h>

#include "EvaluatorTestSupport.hpp"
#include "Quadrivon.Formula.Compat.hpp"

namespace SheetSpansAndR1C1TestFile {

using namespace Quadrivon;
using namespace QdvTest;

// Three sheets holding 1..3, 10..30 and 100..300 in A1:A3.
struct TSpanBook : TEvalBook {
  TSpanBook() {
    Book.AddSheet(u"Sheet2");
    Book.AddSheet(u"Sheet3");
    for (int32_t s = 0; s < 3; ++s)
      for (int32_t r = 1; r <= 3; ++r) Put("A" + std::to_string(r), std::to_string(r * (s == 0 ? 1 : s == 1 ? 10 : 100)), s);
  }
};

// SUBTOTAL and AGGREGATE take no span of sheets ("#VALUE!", as the mainstream program documents);
// the other aggregates read every sheet of the span.
TEST(SheetSpans, SubtotalAndAggregateRefuseThem) {
  const struct {
    const char* Formula;
    const char* Shows;
  } cases[] = {
      {"=SUM(Sheet1:Sheet3!A1:A3)", "666"},
      {"=COUNT(Sheet1:Sheet3!A1:A3)", "9"},
      {"=SUBTOTAL(9,Sheet1:Sheet3!A1:A3)", "#VALUE!"},
      {"=SUBTOTAL(109,Sheet1:Sheet3!A1:A3)", "#VALUE!"},
      {"=SUBTOTAL(9,Sheet1!A1:A3,Sheet2:Sheet3!A1)", "#VALUE!"},
      {"=SUBTOTAL(9,Sheet2!A1:A3)", "60"},
      {"=AGGREGATE(9,0,Sheet1:Sheet3!A1:A3)", "#VALUE!"},
      {"=AGGREGATE(14,6,Sheet1:Sheet3!A1:A3,1)", "#VALUE!"},
      {"=AGGREGATE(9,0,Sheet3!A1:A3)", "600"},
  };
  for (const auto& c : cases) {
    TSpanBook book;
    book.Put("C1", c.Formula);
    book.Eval.RecalculateAll();
    EXPECT_EQ(book.Get("C1"), c.Shows) << c.Formula;
  }
}

TEST(R1C1, FormulaTextConversion) {
  const struct {
    const char16_t* Formula;
    int32_t Col, Row;
    const char16_t* Shows;
  } cases[] = {
      {u"=SUM(A1:B2)", 3, 3, u"=SUM(R[-2]C[-2]:R[-1]C[-1])"},
      {u"=$A$1+A$1+$A1", 2, 2, u"=R1C1+R1C[-1]+R[-1]C1"},
      {u"=B2*2", 2, 2, u"=RC*2"},
      {u"=Sheet2!C5+'My Sheet'!$D$4", 1, 1, u"=Sheet2!R[4]C[2]+'My Sheet'!R4C4"},
      {u"=SUM(A:A)+SUM($2:$3)", 2, 1, u"=SUM(C[-1])+SUM(R2:R3)"},
      // One whole column or row is written once; a span of them, or a cell range, in full.
      {u"=SUM(B:B)", 3, 5, u"=SUM(C[-1])"},
      {u"=SUM(1:1)", 3, 2, u"=SUM(R[-1])"},
      {u"=SUM($B:$B)+SUM($4:$4)", 3, 2, u"=SUM(C2)+SUM(R4)"},
      {u"=SUM(C:C)+SUM(2:2)", 3, 2, u"=SUM(C)+SUM(R)"},
      {u"=SUM(A:B)+SUM(1:$1)", 2, 2, u"=SUM(C[-1]:C)+SUM(R[-1]:R1)"},
      {u"=SUM(B2:B2)", 2, 2, u"=SUM(RC:RC)"},
      {u"=\"A1\"&LEN(A1)", 1, 2, u"=\"A1\"&LEN(R[-1]C)"},
      {u"=Table1[Qty]*2", 1, 1, u"=Table1[Qty]*2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormulaToR1C1(c.Formula, c.Col, c.Row), std::u16string(c.Shows)) << U8(c.Formula);
}

// FORMULATEXT answers a formula as the workbook shows it: in R1C1 style where the workbook is set so.
TEST(R1C1, FormulaTextFollowsTheWorkbook) {
  TEvalBook book;
  book.Put("A1", "5");
  book.Put("B3", "=$A$1+A1");
  book.Put("C1", "=FORMULATEXT(B3)");
  book.Put("B4", "=SUM(A:A)+SUM(3:3)");
  book.Put("C2", "=FORMULATEXT(B4)");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("C1"), "=$A$1+A1");
  TCalcSettings settings = book.Book.CalcSettings();
  settings.R1C1 = true;
  book.Book.SetCalcSettings(settings);
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("C1"), "=R1C1+R[-2]C[-1]");
  EXPECT_EQ(book.Get("C2"), "=SUM(C[-1])+SUM(R[-1])");
}

}  // namespace SheetSpansAndR1C1TestFile
