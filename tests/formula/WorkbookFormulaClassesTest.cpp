// Classes of formulas that workbooks from many programs hold, each case as LibreOffice computes it
// (written by openpyxl, converted to CSV by LibreOffice headless), except where a comment says
// that mainstream programs differ from it and why theirs is kept.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EvaluatorTestSupport.hpp"
#include "Quadrivon.SheetTable.hpp"

namespace WorkbookFormulaClassesTestFile {

using namespace Quadrivon;
using QdvTest::TEvalBook;
using QdvTest::U16;

struct TCase {
  const char* Formula;
  const char* Shows;
};

void ExpectAll(TEvalBook& ABook, const std::vector<TCase>& ACases, int32_t ASheet = 0) {
  for (const TCase& c : ACases) EXPECT_EQ(ABook.Eval1(c.Formula, ASheet), c.Shows) << c.Formula;
}

// A1:A5 1..5, B1:B5 10..50.
void FillNumbers(TEvalBook& ABook) {
  for (int r = 1; r <= 5; ++r) {
    ABook.Put("A" + std::to_string(r), std::to_string(r));
    ABook.Put("B" + std::to_string(r), std::to_string(r * 10));
  }
}

// The bisection of an approximate lookup stops at a first cell or a probe equal to the key, then
// goes on to the last equal value before one after the key. In sorted data that is the last of
// the equal values; in unsorted data it decides which one is found.
TEST(WorkbookFormulaClasses, ApproximateLookupStopsAtAnEqualProbe) {
  TEvalBook book;
  const std::vector<std::vector<const char*>> columns = {{"DOUBLE", "BLANK", "STRING", "REF", "AREA"},
                                                         {"1", "5", "3", "2", "3"},
                                                         {"1", "2", "2", "2", "9"},
                                                         {"3", "1", "5", "9", "2", "8", "7"},
                                                         {"4", "1", "4", "9", "2"},
                                                         {"9", "7", "5", "3", "1"},
                                                         {"9", "7", "5", "3", "1", "5"}};
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (std::size_t r = 0; r < columns[c].size(); ++r)
      book.Put(QdvTest::A1(static_cast<int32_t>(c) + 1, static_cast<int32_t>(r) + 1), columns[c][r]);
  ExpectAll(book, {
                      {"=MATCH(\"DOUBLE\",A1:A5,1)", "1"},
                      {"=MATCH(\"BLANK\",A1:A5,1)", "2"},
                      {"=MATCH(\"REF\",A1:A5,1)", "2"},
                      {"=MATCH(3,B1:B5,1)", "5"},
                      {"=MATCH(2,C1:C5,1)", "4"},
                      {"=MATCH(5,D1:D7,1)", "3"},
                      {"=MATCH(1,D1:D7,1)", "2"},
                      {"=MATCH(9,D1:D7,1)", "4"},
                      {"=MATCH(8,D1:D7,1)", "3"},
                      {"=MATCH(4,E1:E5,1)", "3"},
                      {"=MATCH(7,F1:F5,-1)", "2"},
                      {"=MATCH(5,G1:G6,-1)", "3"},
                      {"=VLOOKUP(\"DOUBLE\",A1:A5,1,TRUE)", "DOUBLE"},
                      {"=LOOKUP(3,B1:B5)", "3"},
                      {"=HLOOKUP(5,{3,1,5,9,2,8,7;10,20,30,40,50,60,70},2)", "30"},
                      // LibreOffice searches an array constant otherwise (2 here); mainstream
                      // programs search it as a range.
                      {"=MATCH(\"DOUBLE\",{\"DOUBLE\",\"BLANK\",\"STRING\",\"REF\",\"AREA\"},1)", "1"},
                  });
}

TEST(WorkbookFormulaClasses, SumRangeTakesTheCriteriaRangesShape) {
  TEvalBook book;
  FillNumbers(book);
  ExpectAll(book, {
                      {"=SUMIF(A1:A3,2,B1)", "20"},
                      {"=SUMIF(A1:A3,\">1\",B1:B2)", "50"},
                      {"=AVERAGEIF(A1:A3,\">1\",B1:B2)", "25"},
                      {"=SUMIF(A1:A3,\">1\",B2:C2)", "70"},
                      {"=SUMIF(A1:A3,\">1\",B1:B3)", "50"},
                      {"=SUMIFS(B1:B5,A1:A5,\">3\")", "90"},
                  });
  // The cells read beyond the written sum range are precedents too.
  book.Put("D1", "=SUMIF(A1:A3,\">1\",B1:B2)");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("D1"), "50");
  book.Edit("B3", "100");
  EXPECT_EQ(book.Get("D1"), "120");
}

TEST(WorkbookFormulaClasses, ModeRefusesNumbersTypedAsText) {
  TEvalBook book;
  ExpectAll(book, {
                      {"=MODE(1,1,\"2\",\"2\",\"2\")", "#VALUE!"},
                      {"=MODE.SNGL(1,1,\"2\")", "#VALUE!"},
                      {"=ROWS(MODE.MULT(1,1,\"2\"))", "#VALUE!"},
                      {"=MODE(1,1,2,2,2)", "2"},
                      {"=MODE(1,1,TRUE)", "1"},
                  });
}

// RANK's reference and LARGE's, SMALL's, PERCENTILE's... array: a union is one list of values.
TEST(WorkbookFormulaClasses, UnionAsTheListOfRankAndTheLike) {
  TEvalBook book;
  FillNumbers(book);
  book.Put("C1", "text");
  ExpectAll(book, {
                      {"=RANK(A1,(B1,B2,A1),1)", "1"},
                      {"=RANK(A2,(A1,A2,A3),0)", "2"},
                      {"=RANK.EQ(A2,(A1:A2,C1,A3),0)", "2"},
                      {"=LARGE((A1:A2,B1:B2),2)", "10"},
                      {"=SMALL((A1:A2,B1:B2),3)", "10"},
                      {"=PERCENTILE((A1:A2,A4:A5),0.5)", "3"},
                      {"=QUARTILE((A1:A2,A4:A5),1)", "1.75"},
                      {"=ROUND(PERCENTRANK((A1:A2,A4:A5),2),3)", "0.333"},
                      {"=RANK(A1,(B1,B2,A1),(A1,A2))", "#VALUE!"},  // a union where one value is wanted
                  });
}

// LibreOffice writes 1E16 as "1E+016" and 1E15 with all its digits; mainstream programs keep 15
// significant digits and two exponent digits ("1E+15").
TEST(WorkbookFormulaClasses, NumbersTurnedIntoTextInsideFormulas) {
  TEvalBook book;
  ExpectAll(book, {
                      {"=\"\"&0.00001", "0.00001"},
                      {"=LEN(\"\"&0.00001)", "7"},
                      {"=\"\"&-0.00001", "-0.00001"},
                      {"=\"\"&1E-9", "0.000000001"},
                      {"=\"\"&1.5E-14", "0.000000000000015"},
                      {"=\"\"&9.9E-15", "0.0000000000000099"},
                      // All 15 significant digits or none: past 18 decimal places the exponent.
                      {"=\"\"&2^-20", "9.5367431640625E-07"},
                      {"=\"\"&2^-40", "9.09494701772928E-13"},
                      {"=\"\"&1.23456789012345E-10", "1.23456789012345E-10"},
                      {"=\"\"&1.2345678901234E-5", "0.000012345678901234"},
                      {"=\"\"&1/3", "0.333333333333333"},
                      {"=\"\"&0.0123456789012345", "0.0123456789012345"},
                      {"=\"\"&123456789012345", "123456789012345"},
                      {"=\"\"&123456789012345.6", "123456789012346"},
                      {"=\"\"&(0.1+0.2)", "0.3"},
                      {"=\"\"&1E15", "1E+15"},
                      {"=\"\"&1E16", "1E+16"},
                      {"=\"\"&123456789012345678", "1.23456789012346E+17"},
                      {"=CONCATENATE(0.00003,\"|\",TRUE)", "0.00003|TRUE"},
                  });
}

// One rule wherever a formula turns a number into text. Basis: a mainstream program's stored
// COMPLEX results (the shared corpus) show 1E-16 to 1E-18 in fixed form and 1E-20, 1.2E-45 with
// an exponent, and its documented IMSQRT("-4") is "1.22464679914735E-16+2i": fixed notation
// where all significant digits fit in 18 decimal places. Concatenation, text functions and
// COMPLEX agree with them.
TEST(WorkbookFormulaClasses, OneNumberToTextRuleInFormulas) {
  TEvalBook book;
  struct TCase {
    const char* Number;
    const char* Text;
  };
  const TCase cases[] = {
      {"1E-16", "0.0000000000000001"},   {"1E-17", "0.00000000000000001"}, {"1E-18", "0.000000000000000001"},
      {"1E-20", "1E-20"},                {"1.2E-45", "1.2E-45"},           {"-1E-16", "-0.0000000000000001"},
      {"0.00012", "0.00012"},            {"1E15", "1E+15"},                {"123456789012345", "123456789012345"},
      {"1.22464679914735E-16", "1.22464679914735E-16"},                    {"1.5E-17", "0.000000000000000015"},
  };
  for (const TCase& c : cases) {
    const std::string n = c.Number;
    EXPECT_EQ(book.Eval1("=\"\"&" + n), c.Text) << n;
    EXPECT_EQ(book.Eval1("=CONCATENATE(" + n + ")"), c.Text) << n;
    EXPECT_EQ(book.Eval1("=TEXTJOIN(\",\",TRUE," + n + ")"), c.Text) << n;
    EXPECT_EQ(book.Eval1("=VALUETOTEXT(" + n + ")"), c.Text) << n;
    EXPECT_EQ(book.Eval1("=COMPLEX(" + n + ",0)"), c.Text) << n;
  }
  EXPECT_EQ(book.Eval1("=COMPLEX(1E-16,1E-20)"), "0.0000000000000001+1E-20i");
  // The square root of -1 as mainstream programs write it: the cosine's rounding stays visible.
  EXPECT_EQ(book.Eval1("=IMSQRT(\"-1\")"), "6.12323399573677E-17+i");
}

// SUBTOTAL leaves out the rows its sheet's auto-filter hides for every function code (and every
// hidden row for 101 to 111), and the cells that hold SUBTOTAL themselves.
TEST(WorkbookFormulaClasses, SubtotalLeavesOutFilteredRowsAndSubtotals) {
  TEvalBook book;
  book.Put("A1", "Head");
  const int values[] = {1, 2, 4, 8, 16, 32};
  for (int r = 2; r <= 7; ++r) book.Put("A" + std::to_string(r), std::to_string(values[r - 2]));
  book.Put("A9", "64");
  book.Put("A10", "128");
  book.Put("A11", "=SUBTOTAL(9,A2:A3)");
  TWorksheet& sheet = *book.Sheet();
  sheet.AutoFilter().Enable(TCellRange::Create(1, 1, 1, 7));
  sheet.AutoFilter().SetColumnValues(1, {u"1", u"4", u"16", u"32"}, false);  // the criterion
  sheet.Sizing().SetRowHidden(3, true);   // filtered
  sheet.Sizing().SetRowHidden(5, true);   // filtered
  sheet.Sizing().SetRowHidden(10, true);  // hidden by hand, outside the filter
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("A11"), "1");
  ExpectAll(book, {
                      {"=SUBTOTAL(9,A2:A10)", "245"},
                      {"=SUBTOTAL(109,A2:A10)", "117"},
                      {"=SUBTOTAL(2,A2:A10)", "6"},
                      {"=SUBTOTAL(4,A2:A10)", "128"},
                      {"=SUBTOTAL(1,A2:A7)", "13.25"},
                      {"=SUBTOTAL(9,A2:A11)", "245"},
                      {"=SUBTOTAL(3,A1:A11)", "7"},
                      {"=SUBTOTAL(9,A2:A3,A9:A11)", "193"},
                      // LibreOffice counts a lone reference to a subtotal (1); mainstream programs
                      // leave every subtotal in the references out, as their documentation says.
                      {"=SUBTOTAL(9,A11)", "0"},
                      {"=AGGREGATE(9,0,A2:A11)", "255"},
                  });
  // Without the filter the rows are hidden by hand: counted by 1 to 11.
  sheet.AutoFilter().Disable(&sheet);
  sheet.Sizing().SetRowHidden(3, true);
  EXPECT_EQ(book.Eval1("=SUBTOTAL(9,A2:A10)"), "255");
  EXPECT_EQ(book.Eval1("=SUBTOTAL(109,A2:A10)"), "125");
}

// A row counts as filtered only where a filter of its range has a criterion (documented: codes
// 1-11 leave out only the rows a filter hides and count rows hidden by hand; 101-111 leave out
// both). A table's or a sheet's filter range without any criterion hides nothing itself: a
// mainstream program stores the full total for SUBTOTAL(9,T[Sales]) with a row hidden by hand.
TEST(WorkbookFormulaClasses, SubtotalFilteredRowsNeedACriterion) {
  TEvalBook book;
  book.Put("A1", "Region");
  book.Put("B1", "Sales");
  const char* regions[] = {"N", "S", "N", "S"};
  for (int r = 2; r <= 5; ++r) {
    book.Put("A" + std::to_string(r), regions[r - 2]);
    book.Put("B" + std::to_string(r), std::to_string(r * 10));  // 20, 30, 40, 50
  }
  TWorksheet& sheet = *book.Sheet();
  sheet.Tables().Add(std::make_unique<TSheetTable>(u"Sales", TCellRange::Create(1, 1, 2, 5)));
  sheet.RefreshTableColumnNames();
  sheet.AutoFilter().Enable(TCellRange::Create(1, 1, 2, 5));  // the table's buttons, no criterion
  sheet.Sizing().SetRowHidden(3, true);                        // hidden by hand
  book.Eval.RecalculateAll();
  struct TCase {
    const char* Formula;
    const char* NoCriterion;    // row 3 hidden by hand inside the filter's range
    const char* WithCriterion;  // rows 3 and 5 hidden by a criterion on column A
  };
  const TCase cases[] = {
      {"=SUBTOTAL(9,Sales[Sales])", "140", "60"},
      {"=SUBTOTAL(109,Sales[Sales])", "110", "60"},
      {"=SUBTOTAL(2,B2:B5)", "4", "2"},
      {"=SUBTOTAL(102,B2:B5)", "3", "2"},
      {"=SUBTOTAL(1,B2:B5)", "35", "30"},
      {"=AGGREGATE(9,5,B2:B5)", "110", "60"},
  };
  for (const TCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula), c.NoCriterion) << c.Formula;
  sheet.AutoFilter().SetColumnValues(1, {u"N"}, false);
  sheet.Sizing().SetRowHidden(5, true);
  book.Eval.RecalculateAll();
  for (const TCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula), c.WithCriterion) << c.Formula;
  // A criterion on a column outside the filter's range is none.
  sheet.AutoFilter().ClearColumn(1);
  sheet.AutoFilter().SetColumnValues(4, {u"x"}, false);
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Eval1("=SUBTOTAL(9,B2:B5)"), "140");
}

// A sum range given as one cell takes the criteria range's shape from that cell; cut at the
// sheet's last column, each criteria cell pairs with the sum cell at its own row and column offset
// and the criteria cells whose partner lies past the sheet add nothing (documented fitting; a
// mainstream program's stored result for SUMIF(S!A1:XFD100000,1,S!B2)).
TEST(WorkbookFormulaClasses, SumIfFittedSumRangePastTheLastColumn) {
  TEvalBook book;
  book.Put("A1", "1");
  book.Put("B2", "10");  // A1's partner
  book.Put("A2", "1");
  book.Put("B3", "100");  // A2's partner
  book.Put("XFC3", "1");
  book.Put("XFD4", "1000");  // XFC3's partner
  book.Put("XFD1", "1");     // its partner would lie past the last column
  book.Put("A5", "1");
  book.Put("XFD5", "7");     // beside a criteria cell, no partner of one
  book.Put("B1", "5");       // above the fitted sum range
  book.Put("C6", "1");
  book.Put("D7", "20000");  // C6's partner
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Eval1("=SUMIF(A1:XFD100000,1,B2)"), "21110");
  EXPECT_EQ(book.Eval1("=AVERAGEIF(A1:XFD100000,1,B2)"), "5277.5");
  EXPECT_EQ(book.Eval1("=SUMIF(A1:XFD7,1,B2:XFD8)"), "21110");
  // The same pairing over a block that ends before the last column.
  EXPECT_EQ(book.Eval1("=SUMIF(A1:C6,1,B2)"), "20110");
}

// Names as files from many programs write them: letters outside ASCII, points, backslashes and
// question marks, a sheet's own name with its sheet, a deleted reference, a table's data.
TEST(WorkbookFormulaClasses, NamesOfEveryShape) {
  TEvalBook book;
  book.Book.AddSheet(u"Defines");
  TWorksheet* data = book.Book.AddSheet(u"Data");
  for (int r = 1; r <= 5; ++r) {
    book.Put("A" + std::to_string(r), std::to_string(r), 1);
    book.Put("B" + std::to_string(r), std::to_string(r * 10), 1);
  }
  const char* table[4][2] = {{"Key", "Val"}, {"1", "a"}, {"2", "b"}, {"3", "c"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c) book.Put(QdvTest::A1(c + 1, r + 1), table[r][c], 2);
  data->Tables().Add(std::make_unique<TSheetTable>(u"Lookup", TCellRange::Create(1, 1, 2, 4)));
  data->RefreshTableColumnNames();
  book.Book.SetNamedFormula(u"Ums\u00e4tze", u"=Defines!$B$2");
  book.Book.SetNamedFormula(u"Tax.Rate", u"=Defines!$B$3");
  book.Book.SetNamedFormula(u"a\\b", u"=Defines!$B$4");
  book.Book.SetNamedFormula(u"Rate?", u"=Defines!$B$5");
  book.Book.SetNamedFormula(u"NC.4", u"=7");
  book.Book.SetNamedFormula(u"NC.41", u"=8");
  book.Book.SetLocalName(1, u"NR_To_A1", u"=Defines!$A$1");
  ExpectAll(book, {
                      {"=Ums\u00e4tze", "20"},
                      {"=Tax.Rate", "30"},
                      {"=Nope.Rate", "#NAME?"},
                      {"=Defines!NR_To_A1", "1"},
                      {"=Defines!NR_To_A1*2", "2"},
                      {"=Sheet1!NR_To_A1", "#NAME?"},  // the name is Defines' own
                      {"=ROWS(Lookup[])", "3"},
                      {"=SUM(Lookup[])", "6"},
                      // LibreOffice reads no "\" or "?" inside a name (Err:509) and no error after a
                      // sheet (#NAME?); mainstream programs read both.
                      {"=a\\b", "40"},
                      {"=Rate?", "50"},
                      {"=Sheet1!#REF!", "#REF!"},
                      // Names that differ only in their digits keep their own values.
                      {"=NC.4&NC.41", "78"},
                  });
}

}  // namespace WorkbookFormulaClassesTestFile
