/*
 * Checks the formula evaluator end to end: cells are written into a small workbook, computed, and
 * compared as display text. Each test builds its own TEvalBook, so no state passes between tests.
 * Put enters content without computing it, RecalculateAll computes the whole book, Edit enters a
 * change whose readers are then expected to be current, and Eval1 evaluates a formula text that
 * belongs to no stored cell. Within a test the order of these calls matters, because later
 * expectations build on earlier edits. The randomized tests have no fixed expectations: they use a
 * full recalculation of a second book as the reference for incremental results.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "EvaluatorTestSupport.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.SheetTable.hpp"

using namespace Quadrivon;
using QdvTest::TEvalBook;
using QdvTest::U16;
using QdvTest::U8;

namespace {

// Holds bare pointers, so the strings must outlive the case. The literals used in this file do;
// the c_str() of a temporary string would not.
struct TCellCase {
  const char* Ref;
  const char* Input;
};
// Shows is compared with the displayed text, so numbers, booleans and errors are all spelled as a
// cell would show them, such as "2", "TRUE" or "#CIRC!".
struct TExpect {
  const char* Ref;
  const char* Shows;
};

// Each script: cells written, a full recalculation, then what cells show.
struct TScript {
  const char* Title;
  std::vector<TCellCase> Cells;
  std::vector<TExpect> Expect;
};

// Every script gets a new book, so cells, cycles and dependencies of one script cannot affect the
// next. The title and cell reference are added to a failure because all scripts share one
// assertion.
void RunScripts(const std::vector<TScript>& AScripts) {
  for (const TScript& s : AScripts) {
    TEvalBook book;
    for (const TCellCase& c : s.Cells) book.Put(c.Ref, c.Input);
    book.Eval.RecalculateAll();
    for (const TExpect& e : s.Expect) EXPECT_EQ(book.Get(e.Ref), e.Shows) << s.Title << ": " << e.Ref;
  }
}

}  // namespace

TEST(FormulaEvaluator, OperatorsComparisonsAndConversions) {
  TEvalBook book;
  struct TCase {
    const char* Formula;
    const char* Value;
  };
  // Rules worth knowing when a row fails: numbers sort before text and text before booleans, so
  // 10<"abc" and TRUE>"z" hold, while TRUE=1 is FALSE because no conversion takes place. Text
  // compares character by character, hence "10">"9" is FALSE. An empty cell equals 0, "" and FALSE
  // alike. Percent and unary minus bind tighter than the power operator: -5%^2 is (-0.05)^2 =
  // 0.0025. Z99 stands for an empty cell, which holds because this test writes none.
  const TCase cases[] = {
      {"=1/0", "#DIV/0!"},
      {"=1/\"a\"", "#VALUE!"},
      {"=\"a\"&1/0", "#DIV/0!"},
      {"=\"x\"&10", "x10"},
      {"=1=\"1\"", "FALSE"},
      {"=\"b\">\"A\"", "TRUE"},
      {"=\"10\">\"9\"", "FALSE"},
      {"=\"b10\">\"b9\"", "FALSE"},
      {"=TRUE=1", "FALSE"},
      {"=TRUE>\"z\"", "TRUE"},
      {"=Z99=0", "TRUE"},
      {"=Z99=\"\"", "TRUE"},
      {"=Z99=FALSE", "TRUE"},
      {"=50%", "0.5"},
      {"=-5%^2", "0.0025"},
      {"=#REF!", "#REF!"},
      {"=IFERROR(1/0,#N/A)", "#N/A"},
      {"=IF(TRUE,1,)", "1"},
      {"=IF(FALSE,1,)+1", "1"},
      {"=SUM(1,,2)", "3"},
      {"=Z99+0", "0"},
      {"=10<\"abc\"", "TRUE"},
      {"=-\"3\"", "-3"},
      {"=+\"abc\"", "abc"},
      {"=-\"abc\"", "#VALUE!"},
      {"=2^10", "1024"},
      {"=1+1", "2"},
      {"=10^400", "#NUM!"},
      {"=(-8)^0.5", "#NUM!"},
      {"=1E308*10", "#NUM!"},
      {"=IF(TRUE,1,1/0)", "1"},
      {"=IF(\"FALSE\",1,2)", "1"},
      {"=IF(0,1)", "FALSE"},
      {"=CHOOSE(2,\"a\",\"b\",\"c\")", "b"},
      {"=CHOOSE(4,\"a\",\"b\",\"c\")", "#VALUE!"},
      {"=CHOOSE(2.9,\"a\",\"b\")", "b"},
      {"=IFNA(NA(),0)", "0"},
      {"=IFNA(1/0,0)", "#DIV/0!"},
      {"=IFERROR(1/0,7)", "7"},
      {"=SUM({1,2;3,4})", "10"},
      {"=", "#VALUE!"},
      {"=1+", "#VALUE!"},
      {"=NOSUCHFUNCTION(1)", "#NAME?"},
      {"=nosuchname", "#NAME?"},
  };
  for (const TCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula), c.Value) << c.Formula;
  // Runs after all the cases, so it covers failing formulas as well as successful ones.
  EXPECT_EQ(book.Sheet()->CellCount(), 0) << "Evaluate changes no cell";
}

TEST(FormulaEvaluator, CyclesGiveCirc) {
  // A cycle marks its members and also whoever reads them, as C1 does in the pair script.
  // Membership counts by reference, not by value: A1 summing A1:A3 is a cycle, while B1, which
  // reads just A2, still computes 1+1 = 2. Branches count when they are taken, so C4 naming itself
  // in the unused branch of IF stays 1 and its reader D4 becomes 2.
  RunScripts({
      {"self", {{"A1", "=A1+1"}}, {{"A1", "#CIRC!"}}},
      {"pair and its reader",
       {{"A1", "=B1"}, {"B1", "=A1"}, {"C1", "=A1*2"}},
       {{"A1", "#CIRC!"}, {"B1", "#CIRC!"}, {"C1", "#CIRC!"}}},
      {"through a range", {{"A1", "=SUM(A1:A3)"}, {"A2", "1"}, {"B1", "=A2+1"}}, {{"A1", "#CIRC!"}, {"B1", "2"}}},
      {"through a whole column", {{"B5", "=SUM(B:B)"}}, {{"B5", "#CIRC!"}}},
      {"own cell in a branch not taken",
       {{"B4", "=CHOOSE(2,B4,\"x\")"}, {"C4", "=IF(TRUE,1,C4)"}, {"D4", "=C4+1"}},
       {{"B4", "x"}, {"C4", "1"}, {"D4", "2"}}},
      {"own cell in the branch taken", {{"B4", "=IF(FALSE,1,B4)"}}, {{"B4", "#CIRC!"}}},
  });
}

TEST(FormulaEvaluator, IncrementalRecalculationFollowsDependencies) {
  TEvalBook book;
  book.Put("A1", "1");
  book.Put("B1", "=A1*2");
  book.Put("C1", "=B1+A1");
  book.Put("D1", "=SUM(A:A)");
  book.Put("E1", "=SUM(B1:C1)");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("C1"), "3");
  // The change must travel in dependency order: B1 = 5*2 = 10 first, then C1 = 10+5 = 15, then E1
  // = 10+15 = 25. Computing C1 before B1 would give 2+5 = 7.
  book.Edit("A1", "5");
  EXPECT_EQ(book.Get("B1"), "10");
  EXPECT_EQ(book.Get("C1"), "15");
  EXPECT_EQ(book.Get("E1"), "25");
  // Far below the used range: the whole column is one precedent.
  book.Edit("A500000", "100");
  // 5 from A1 plus 100 from A500000.
  EXPECT_EQ(book.Get("D1"), "105");
  // A formula replaced by a value stops being computed; a new formula starts.
  book.Edit("B1", "7");
  // 7+5: C1 must follow B1 although B1 is no longer a formula.
  EXPECT_EQ(book.Get("C1"), "12");
  book.Edit("B1", "=A1+A500000");
  // B1 is 5+100 = 105, so C1 is 105+5 = 110 and E1 is 105+110 = 215. This also needs the new
  // precedent A500000 to be picked up from the edited formula.
  EXPECT_EQ(book.Get("C1"), "110");
  EXPECT_EQ(book.Get("E1"), "215");
}

TEST(FormulaEvaluator, EntryPointsOnOddInput) {
  TEvalBook book;
  book.Book.AddSheet(u"Sheet2");
  book.Book.AddSheet(u"Sheet3");
  book.Put("A1", "hello");
  // The arguments are the sheet index from 0, then column and row from 1. The call (0, 1, 5)
  // further down is therefore A5, not E1.
  EXPECT_EQ(U8(book.Eval.EvaluateCell(0, 1, 1).ToDisplayString()), "hello");
  EXPECT_EQ(U8(book.Eval.EvaluateCell(99, 1, 1).ToDisplayString()), "#REF!");
  // A sheet index of -1 is accepted for a formula that refers to no cell.
  EXPECT_EQ(book.Eval1("=1+1", -1), "2");
  TWorkbook other;
  book.Put("B1", "=A1");
  // Neither a sheet of another workbook nor a null pointer may start a computation, so B1 must
  // still show nothing afterwards.
  book.Eval.RecalculateSheet(other.GetSheet(0));
  book.Eval.RecalculateSheet(nullptr);
  EXPECT_EQ(book.Get("B1"), "") << "nothing computed for a foreign sheet";
  // The sheet passed is the second one, yet B1 on the first sheet gets its result: a sheet of this
  // book is enough to have the formulas of other sheets computed too.
  book.Eval.RecalculateSheet(book.Sheet(1));
  EXPECT_EQ(book.Get("B1"), "hello");
  // The precedent key of a cross-sheet reference.
  book.Put("A1", "='Sheet1'!A1", 1);
  // Registers the formula's precedents without computing it. The key starts with the sheet index
  // from 0, so Sheet1 appears as "0!" although the formula names it by title.
  book.Eval.RegisterCellFormula(1, 1, 1);
  std::vector<std::u16string> precedents;
  book.Eval.DependencyGraph().GetPrecedents(u"1!1,1", precedents);
  EXPECT_EQ(precedents, std::vector<std::u16string>{u"0!1,1"});
  // On-demand computation of a formula that has no result yet.
  book.Put("B1", "7");
  // A5 is entered before B2, and neither is computed when A5 is requested. The request must first
  // obtain B2 = 7*2 = 14, then add row 5, which gives 19.
  book.Put("A5", "=B2+ROW()");
  book.Put("B2", "=B1*2");
  EXPECT_EQ(U8(book.Eval.EvaluateCell(0, 1, 5).ToDisplayString()), "19");
}

// References spanning sheets, also when the sheets' names read as columns (Jan, Feb, Mar) or
// need quotes; a span naming a sheet that does not exist is #REF!.
TEST(FormulaEvaluator, SheetSpans) {
  TEvalBook book;
  book.Sheet(0)->SetName(u"Jan");
  book.Book.AddSheet(u"Feb");
  book.Book.AddSheet(u"Mar");
  book.Book.AddSheet(u"Q 2");
  book.Book.AddSheet(u"Total");
  // The four sheets hold 1, 2, 4 and 8 in B2, so each sum tells exactly which sheets were
  // included: 6 can only be Feb and Mar, and 14 is Feb, Mar and "Q 2".
  for (int32_t s = 0; s < 4; ++s) book.Put("B2", std::to_string(1 << s), s);
  struct TCase {
    const char* Formula;
    const char* Expected;
  };
  // A span covers the sheets by position between its two ends, and the ends may come in either
  // order: Mar:Jan gives 1+2+4 = 7 just like Jan:Mar.
  const TCase cases[] = {
      {"=SUM(Jan:Mar!B2)", "7"},
      {"=SUM(Feb:Mar!B2)", "6"},
      {"=SUM(Mar:Jan!B2)", "7"},
      {"=SUM(Jan:'Q 2'!B2)", "15"},
      {"=SUM('Feb:Q 2'!B1:B2)", "14"},
      {"=COUNT(Jan:Feb!A1:B2)", "2"},
      {"=SUM(North:South!B2)", "#REF!"},
  };
  // Evaluated from sheet 4, Total, which lies outside the spans, so the formula's own sheet adds
  // nothing.
  for (const TCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula, 4), c.Expected) << c.Formula;
  // Cells that read a span follow an edit of a sheet inside it.
  book.Put("A1", "=SUM(Jan:Mar!B2)", 4);
  book.Put("A2", "=SUM('Feb:Q 2'!B2)", 4);
  book.Eval.RecalculateAll();
  // Feb goes from 2 to 100 and lies inside both spans: 1+100+4 = 105 and 100+4+8 = 112.
  book.Edit("B2", "100", 1);
  EXPECT_EQ(book.Get("A1", 4), "105");
  EXPECT_EQ(book.Get("A2", 4), "112");
}

TEST(FormulaEvaluator, IndirectIsNotTrackedUntilFullRecalculation) {
  TEvalBook book;
  book.Put("A1", "1");
  book.Put("B1", "=INDIRECT(\"A1\")");
  book.Eval.RecalculateAll();
  // The reference exists only as text that INDIRECT reads at evaluation time, so no dependency on
  // A1 is recorded and B1 keeps its old value. The full recalculation below computes B1 regardless
  // of dependencies.
  book.Edit("A1", "2");
  EXPECT_EQ(book.Get("B1"), "1");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("B1"), "2");
}

TEST(FormulaEvaluator, ImplicitIntersectionAndRangesOnTheArrayPath) {
  TEvalBook book;
  for (int r = 1; r <= 10; ++r) book.Put("A" + std::to_string(r), std::to_string(r));
  // With "@" the range yields the cell in the formula's own row: B5 takes A5 = 5, while row 12
  // lies outside rows 1 to 10 and gives #VALUE!.
  book.Put("B5", "=@A1:A10");
  book.Put("B12", "=@A1:A10");
  // Starts in row 2, so the three results 2, 4 and 6 land in C2:C4. The formula's row plays no
  // part in which element comes first.
  book.Put("C2", "=A1:A3*2");
  book.Put("D1", "=AND(A1:A3>0)");
  book.Put("D3", "=AND(A1:A3>1)");
  // The third element has no partner and becomes #N/A, which SUM passes on instead of counting the
  // two matches.
  book.Put("D2", "=SUM(A1:A3=A1:A2)");
  // First row of B3:D9 plus the column number of E: 3+5 = 8.
  book.Put("E1", "=ROW(B3:D9)+COLUMN(Sheet1!E9)");
  book.Put("F3", "=ROW()");
  book.Put("G1", "=A1:A3");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("B5"), "5");
  EXPECT_EQ(book.Get("B12"), "#VALUE!");
  EXPECT_EQ(book.Get("C2"), "2");
  EXPECT_EQ(book.Get("C4"), "6") << "an operator over a range gives an array that spills";
  EXPECT_EQ(book.Get("D1"), "TRUE");
  EXPECT_EQ(book.Get("D3"), "FALSE");
  EXPECT_EQ(book.Get("D2"), "#N/A") << "the shorter array has no third element";
  EXPECT_EQ(book.Get("E1"), "8");
  EXPECT_EQ(book.Get("F3"), "3");
  EXPECT_EQ(book.Get("G3"), "3") << "a range as the whole formula spills";
}

TEST(FormulaEvaluator, SharedTreesShiftRelativeReferences) {
  TEvalBook book;
  for (int r = 1; r <= 50; ++r) {
    const std::string n = std::to_string(r);
    book.Put("A" + n, n);
    // Mixes a shifting reference, a fixed one and a range with one fixed end, so a shared tree
    // evaluated at the wrong offset would change at least one of the three terms.
    book.Put("B" + n, "=A" + n + "*$A$2+SUM($A$1:A" + n + ")+ROW(A" + n + ")");
  }
  book.Eval.RecalculateAll();
  // All 50 formulas differ in relative references alone, so they must resolve to one tree that is
  // shifted for each cell.
  EXPECT_EQ(book.Eval.SharedTreeCount(), 1u);
  EXPECT_EQ(book.Get("B1"), "4");      // 1*2 + 1 + 1
  EXPECT_EQ(book.Get("B50"), "1425");  // 100 + 1275 + 50
  // A2 enters every formula through $A$2, and from row 2 on also through the sum. B50 becomes 50*3
  // + 1276 + 50, while B1 changes through the fixed reference alone.
  book.Edit("A2", "3");
  EXPECT_EQ(book.Get("B50"), "1476");  // 150 + 1276 + 50
  EXPECT_EQ(book.Get("B1"), "5");      // 1*3 + 1 + 1
}

TEST(FormulaEvaluator, SheetTablesAndNames) {
  TEvalBook book;
  book.Book.AddSheet(u"My Sheet");
  book.Book.AddSheet(u"It's");
  book.Book.AddSheet(u"Data");
  book.Put("B2", "22", 1);
  book.Put("A1", "33", 2);
  book.Put("A2", "44", 3);
  // Table Sales on Data: header row 1, Amount in column B, rows 2 to 4.
  book.Put("A1", "Region", 3);
  book.Put("B1", "Amount", 3);
  book.Put("C1", "Double", 3);
  for (int r = 2; r <= 4; ++r) {
    book.Put("B" + std::to_string(r), std::to_string(r * 10), 3);
    book.Put("C" + std::to_string(r), "=[Amount]*2", 3);  // inside the table: the same row's amount
  }
  // The table is given just a name and a range of columns 1 to 3 and rows 1 to 4. Its column names
  // come from the header cells, so those must be written, and the refresh must run, before
  // [Amount] can be resolved.
  book.Sheet(3)->Tables().Add(std::make_unique<TSheetTable>(u"Sales", TCellRange::Create(1, 1, 3, 4)));
  book.Sheet(3)->RefreshTableColumnNames();
  book.Book.SetNamedFormula(u"MyRange", u"=Data!$B$2:$B$4");
  // A name that refers to itself must end in #CIRC! and not in endless recursion.
  book.Book.SetNamedFormula(u"Loop", u"=Loop+1");
  // A defined name wins over the built-in function of the same name, so TODAY() below gives 123.
  book.Book.SetNamedFormula(u"TODAY", u"=123");
  struct TCase {
    const char* Formula;
    const char* Value;
  };
  // SUM(Sales) takes the data rows without the header: 44 from A2, 20+30+40 = 90 from Amount and
  // 180 from Double, together 314. The last case spans the whole first sheet, which is still empty
  // here, and must give 0.
  const TCase cases[] = {
      {"='My Sheet'!B2", "22"},
      {"='It''s'!A1", "33"},
      {"=$Data!A2", "44"},
      {"=INDIRECT(\"[1]Data!A2\")", "44"},
      {"=SUM(Sales[Amount])", "90"},
      {"=SUM(Sales)", "314"},
      {"=Sales[NoSuch]", "#REF!"},
      {"=Sales", "#NAME?"},
      {"=SUM(MyRange)", "90"},
      {"=Loop", "#CIRC!"},
      {"=Nobody", "#NAME?"},
      {"=TODAY()", "123"},
      {"=INDIRECT(\"'My Sheet'!B2\")", "22"},
      {"=INDIRECT(\"\")", "#REF!"},
      {"=INDIRECT(\"R1C1\")", "#REF!"},
      {"=INDIRECT(\"garbage!!\")", "#REF!"},
      {"=OFFSET(Data!A1,1,0)", "44"},
      {"=SUM(OFFSET(Data!B1,1,0,3,1))", "90"},
      {"=OFFSET(5,1,1)", "#VALUE!"},
      {"=OFFSET(A1,-1,0)", "#REF!"},
      {"=SUM(OFFSET(A1,0,0,1048576,16384))", "0"},
  };
  for (const TCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula, 0), c.Value) << c.Formula;
  book.Put("D9", "=[Amount]", 3);  // outside any table
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("C3", 3), "60");
  EXPECT_EQ(book.Get("D9", 3), "#REF!");
  // INDIRECT gives a reference: it spills, intersects with "@", and takes part in ranges.
  book.Put("A4", "=@INDIRECT(\"Data!B1:B10\")", 0);
  book.Put("A20", "=@INDIRECT(\"Data!B1:B10\")", 0);
  // Spills 20, 30 and 40 down to C3.
  book.Put("C1", "=INDIRECT(\"Data!B2:B4\")", 0);
  book.Put("D1", "=SUM(INDIRECT(\"Data!B2\"):INDIRECT(\"Data!B4\"))", 0);
  // INDEX returns the cell B3 as a reference, not its value, so it can end a range: B2:B3 sums to
  // 20+30 = 50. CHOOSE below keeps its reference in the same way, which lets ROWS count 4.
  book.Put("D2", "=SUM(Data!B2:INDEX(Data!B2:B4,2))", 0);
  book.Put("D3", "=ROWS(CHOOSE(2,Data!A1,Data!A1:A4))", 0);
  book.Put("D4", "=SUM(Data:Data!B2)", 0);
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("A4"), "40");
  EXPECT_EQ(book.Get("A20"), "#VALUE!");
  EXPECT_EQ(book.Get("C3"), "40");
  EXPECT_EQ(book.Get("D1"), "90");
  EXPECT_EQ(book.Get("D2"), "50");
  EXPECT_EQ(book.Get("D3"), "4");
  EXPECT_EQ(book.Get("D4"), "20");
}

TEST(FormulaEvaluator, LetAndLambda) {
  TEvalBook book;
  book.Put("A1", "1");
  book.Put("A2", "2");
  book.Put("A3", "3");
  book.Put("B1", "4");
  book.Put("B2", "5");
  book.Put("C1", "6");
  book.Put("C2", "7");
  struct TCase {
    const char* Formula;
    const char* Anchor;  // the formula's cell, F1 when empty
    std::vector<TExpect> Shows;
  };
  // A few rules behind the values: an inner LET hides the outer x and gives it back afterwards
  // (2+1 = 3); an error bound to a name ends LET even when the name is not used; REDUCE without a
  // start value begins with the first element. An error for one element of MAP replaces the whole
  // array, so F1 shows #DIV/0! instead of 1. A lambda with more parameters than arrays sees the
  // extra one as omitted. MAKEARRAY refuses a zero size and a whole-sheet size with #NUM!.
  const std::vector<TCase> cases = {
      {"=LET(x,2,y,x*3,x+y)", "", {{"F1", "8"}}},
      {"=LET(x,2,y,x)", "", {{"F1", "#VALUE!"}}},
      {"=LET(2,3,4)", "", {{"F1", "#VALUE!"}}},
      {"=LET(x,1/0,5)", "", {{"F1", "#DIV/0!"}}},
      {"=LET(x,1,LET(x,2,x)+x)", "", {{"F1", "3"}}},
      {"=LET(r,A1:A3,SUM(r))", "", {{"F1", "6"}}},
      {"=LET(x,5,MAP(A1:A2,LAMBDA(v,v+x)))", "", {{"F1", "6"}, {"F2", "7"}}},
      {"=MAP(A1:B2,LAMBDA(v,v*10))", "", {{"F1", "10"}, {"G1", "40"}, {"F2", "20"}, {"G2", "50"}}},
      {"=MAP(A1:A3,5)", "", {{"F1", "#VALUE!"}}},
      {"=MAP(A1:A3,B1:B3,LAMBDA(a,b,a+b))", "", {{"F1", "5"}, {"F3", "3"}}},
      {"=LAMBDA(x,y,IF(ISOMITTED(y),x,x+y))(1,)", "", {{"F1", "1"}}},
      {"=LAMBDA(x,y,IF(ISOMITTED(y),x,x+y))(1,2)", "", {{"F1", "3"}}},
      {"=LET(f,LAMBDA(x,x*10),f(2)+f(3))", "", {{"F1", "50"}}},
      {"=LAMBDA(x,x)(1,2)", "", {{"F1", "#VALUE!"}}},
      {"=MAP(A1:A3,LAMBDA(v,IF(v>1,1/0,v)))", "", {{"F1", "#DIV/0!"}}},
      {"=BYROW(A1:C2,LAMBDA(r,SUM(r)))", "", {{"F1", "11"}, {"F2", "14"}}},
      {"=BYCOL(A1:C2,LAMBDA(c,SUM(c)))", "", {{"F1", "3"}, {"G1", "9"}, {"H1", "13"}}},
      {"=REDUCE(10,A1:A3,LAMBDA(a,b,a+b))", "", {{"F1", "16"}}},
      {"=REDUCE(A1:A3,LAMBDA(a,b,a+b))", "", {{"F1", "6"}}},
      {"=REDUCE(,A1:A3,LAMBDA(a,b,a+b))", "", {{"F1", "6"}}},
      {"=REDUCE(A1:A3,LAMBDA(a,b,a+b),0)", "", {{"F1", "#VALUE!"}}},
      {"=SCAN(0,A1:A3,LAMBDA(a,b,a+b))", "", {{"F1", "1"}, {"F2", "3"}, {"F3", "6"}}},
      {"=MAKEARRAY(2,3,LAMBDA(r,c,r*10+c))", "", {{"F1", "11"}, {"H1", "13"}, {"F2", "21"}, {"H2", "23"}}},
      {"=MAKEARRAY(0,3,LAMBDA(r,c,1))", "", {{"F1", "#NUM!"}}},
      {"=MAKEARRAY(1048576,16384,LAMBDA(r,c,1))", "", {{"F1", "#NUM!"}}},
      {"=MAP(A1:A2,LAMBDA(a,b,ISOMITTED(b)))", "", {{"F1", "TRUE"}}},
      {"=LAMBDA(x,x)", "", {{"F1", "#VALUE!"}}},
      {"=LAMBDA(x)", "", {{"F1", "#VALUE!"}}},
      {"=ISOMITTED(1)", "", {{"F1", "#VALUE!"}}},
  };
  for (const TCase& c : cases) {
    // All cases reuse F1 in the same book, so each edit must also clear the spill of the case
    // before. Otherwise leftover cells would block the next array or show stale values.
    book.Edit("F1", c.Formula);
    for (const TExpect& e : c.Shows) EXPECT_EQ(book.Get(e.Ref), e.Shows) << c.Formula << " at " << e.Ref;
  }
}

TEST(FormulaEvaluator, SpillsGrowShrinkAndCollide) {
  TEvalBook book;
  book.Put("A1", "=SEQUENCE(3)");
  book.Put("C1", "=A2");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("A1"), "1");
  EXPECT_EQ(book.Get("A3"), "3");
  EXPECT_EQ(book.Get("C1"), "2");
  // A value in the area blocks; the old spill goes and its readers see the change.
  book.Edit("A2", "x");
  EXPECT_EQ(book.Get("A1"), "#SPILL!");
  EXPECT_EQ(book.Get("A2"), "x");
  EXPECT_EQ(book.Get("A3"), "");
  // Emptying the blocking cell must bring the spill back, although A2 is not an input that the
  // text of A1 names.
  book.Edit("A2", "");
  EXPECT_EQ(book.Get("A1"), "1");
  EXPECT_EQ(book.Get("C1"), "2");
  // Shrinking from 5 to 3 rows empties the tail and recomputes its readers.
  book.Edit("E1", "5");
  book.Edit("A1", "=SEQUENCE(E1)");
  book.Edit("C5", "=A5");
  EXPECT_EQ(book.Get("C5"), "5");
  // E1 changes the size of the spill, not just its values. C5 reads A5, which drops out of the
  // area, and must be recomputed from 5 to 0.
  book.Edit("E1", "3");
  EXPECT_EQ(book.Get("A5"), "");
  EXPECT_EQ(book.Get("C5"), "0");
  // Another formula's spill in the way; an area past the sheet's edge.
  book.Edit("B2", "=SEQUENCE(1,3)");
  book.Edit("A7", "=SEQUENCE(2,2)");
  // B6 needs B6:B7, but the 2 by 2 spill from A7 already covers B7.
  book.Edit("B6", "=SEQUENCE(2)");
  EXPECT_EQ(book.Get("B6"), "#SPILL!");
  // Five rows from row 1048575 would pass the last row, 1048576.
  book.Edit("A1048575", "=SEQUENCE(5)");
  EXPECT_EQ(book.Get("A1048575"), "#SPILL!");
  // A 1 by 1 array is a plain value; a formula replaced by a value loses its spill.
  book.Edit("G1", "=SEQUENCE(1)");
  EXPECT_EQ(book.Sheet()->Spills().FindSpill(7, 1), nullptr);
  // B8 is the last element of the 2 by 2 spill from A7, so it shows 4.
  book.Edit("C9", "=B8");
  EXPECT_EQ(book.Get("C9"), "4");
  // Overwriting the anchor removes the whole spill, B8 included, and its reader C9 must follow.
  book.Edit("A7", "9");
  EXPECT_EQ(book.Get("B8"), "");
  EXPECT_EQ(book.Get("C9"), "0") << "an empty cell read by a formula shows 0";
  // A number format alone does not block; rich-text runs do.
  TCell formatted;
  formatted.StyleIndex = 0;
  formatted.HasFormatOverride = true;
  book.Sheet()->SetCell(TCellAddress::FromA1(u"K2"), formatted);
  book.Edit("K1", "=SEQUENCE(2)");
  EXPECT_EQ(book.Get("K2"), "2");
}

TEST(FormulaEvaluator, BadInputGivesErrorValues) {
  TEvalBook book;
  book.Book.SetNamedFormula(u"Ping", u"=Pong");
  book.Book.SetNamedFormula(u"Pong", u"=Ping");
  book.Put("A1", "=Ping");
  // A 10,000-deep chain computed on demand before any recalculation.
  book.Put("B1", "1");
  for (int r = 2; r <= 10000; ++r) book.Put("B" + std::to_string(r), "=B" + std::to_string(r - 1) + "+1");
  // Requests the bottom of the chain while none of its 9,999 formulas has a result. Each one needs
  // the cell above it, so an evaluator that took a deep native call per link could run out of
  // stack.
  EXPECT_EQ(U8(book.Eval.EvaluateCell(0, 2, 10000).ToDisplayString()), "10000");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("A1"), "#CIRC!");
  EXPECT_EQ(book.Get("B10000"), "10000");
  // A long operator chain is still computed, or an error value: never a crash.
  std::string chain = "=1";
  for (int i = 0; i < 4000; ++i) chain += "+1";
  const std::string value = book.Eval1(chain);
  // 1 plus 4000 ones is 4001. An error value is accepted as well, because a limit on nesting may
  // apply before the sum is complete.
  EXPECT_TRUE(value == "4001" || value == "#NUM!" || value == "#VALUE!") << value;
}

TEST(FormulaEvaluator, ExceptionLeavesTheEvaluatorClean) {
  TEvalBook book;
  book.Put("A1", "1");
  book.Put("B1", "=LET(x,A1,x+1)");
  book.Book.SetNamedFormula(u"N", u"=$A$1");
  book.Put("C1", "=N+B1");
  book.Eval.RecalculateAll();
  int calls = 0;
  // Throws from inside the recalculation when the first computed result for column C is about to
  // be reported. By then B1 and the name N are involved in the evaluation.
  book.Sheet()->SetOnChange([&](TObject*, const TCellAddress& AAddress, const TCell&, const TCell& ANew) {
    if (AAddress.Col == 3 && ANew.HasCachedValue && ++calls == 1) throw std::runtime_error("host failure");
  });
  // Put does not compute, so the exception can come only from the explicit notification, where the
  // test expects it.
  book.Put("A1", "5");
  EXPECT_THROW(book.Eval.NotifyCellChanged(0, 1, 1), std::runtime_error);
  book.Sheet()->SetOnChange(nullptr);
  // Any cell or name still marked as being evaluated would now look like a cycle. Clean results
  // are B1 = 5+1 = 6 and C1 = 5+6 = 11.
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("B1"), "6");
  EXPECT_EQ(book.Get("C1"), "11") << "no name or cell left in a visiting set";
  EXPECT_EQ(book.Eval1("=LET(y,2,y)"), "2");
}

TEST(FormulaEvaluator, RealTimeDataUpdatesRecomputeSubscribedCells) {
  TEvalBook book;
  book.Put("A1", "1");
  book.Put("B1", "=A1*2");
  book.Eval.RecalculateAll();
  // Put leaves B1 at its old result 2, so the 8 below can come only from the update notification.
  book.Put("A1", "4");
  const std::u16string topics[] = {u"X"};
  book.Eval.RtdHub()->Subscribe(u"srv.prog", u"", topics, 0, 1, 1);
  // The server name is subscribed in lower case and notified in upper case; the two must match.
  // The subscribed cell is A1, and B1 is recomputed as its reader: 4*2 = 8.
  book.Eval.NotifyRtdUpdate(u"SRV.PROG", u"", topics);
  EXPECT_EQ(book.Get("B1"), "8");
  book.Put("A1", "5");
  book.Eval.NotifyRtdUpdateAll();
  EXPECT_EQ(book.Get("B1"), "10");
  // A reset drops the subscriptions along with the rest of the evaluator's state.
  book.Eval.Reset();
  EXPECT_EQ(book.Eval.RtdHub()->SubscriptionCount(), 0u);
}

// Fills A1:E6 from AInput, recalculates, applies 25 edits at ACell() incrementally to one book and
// as plain entries to another, recalculates the other in full, and compares A1:E8 cell by cell;
// 150 rounds.
template <typename TInput, typename TCellPick>
void ExpectIncrementalAgreesWithFull(TInput& AInput, TCellPick&& ACell) {
  for (int round = 0; round < 150; ++round) {
    TEvalBook incremental, full;
    for (int r = 1; r <= 6; ++r)
      for (char c = 'A'; c <= 'E'; ++c) {
        // Both books must get the same string, so each input is drawn once and stored. Calling
        // AInput again for the second book would advance the generator and make the books differ.
        const std::string input = AInput(), cell = std::string(1, c) + std::to_string(r);
        incremental.Put(cell, input);
        full.Put(cell, input);
      }
    incremental.Eval.RecalculateAll();
    for (int edit = 0; edit < 25; ++edit) {
      // The cell is drawn before the input, and both are fixed before either book is touched.
      const std::string cell = ACell(), input = AInput();
      incremental.Edit(cell, input);
      full.Put(cell, input);
    }
    full.Eval.RecalculateAll();
    // Inputs go into rows 1 to 6, but a SEQUENCE of up to 3 rows entered in row 6 reaches row 8.
    // The two extra rows catch spill cells left behind.
    for (int r = 1; r <= 8; ++r)
      for (char c = 'A'; c <= 'E'; ++c) {
        const std::string cell = std::string(1, c) + std::to_string(r);
        // Ends the whole function at the first difference, since later cells and rounds would
        // mostly repeat the same failure.
        ASSERT_EQ(incremental.Get(cell), full.Get(cell)) << "round " << round << " cell " << cell;
      }
  }
}

// An input changed again has its readers ordered as the time before, unless formulas came, went
// or changed meanwhile: after each edit the sheet must show what a full recalculation shows.
TEST(FormulaEvaluator, RepeatedEditsOfOneCellFollowChangedFormulas) {
  // Steps on A1 frame each formula change: the edits before it let an order of readers be kept,
  // and the ones after it show whether that order was renewed. Two edits in a row also cover using
  // the kept order again.
  const TCellCase steps[] = {
      {"A1", "2"},
      {"A1", "3"},  // the same readers twice
      {"C1", "=A1+100"},
      {"A1", "4"},  // a new reader
      {"D1", "=MAX(A1:A2)*2"},
      {"A1", "5"},  // a new range holding the cell
      {"B1", "7"},
      {"A1", "6"},  // a reader gone
      {"A2", "=A1*10"},
      {"A1", "7"},
      {"A1", "8"},  // a reader inside a range that reads the cell
      {"E1", "=E2+A1"},
      {"E2", "=E1"},
      {"A1", "9"},
      {"A1", "10"},  // a cycle behind the cell
      {"E2", "1"},
      {"A1", "11"},
      {"A1", "12"},
  };
  TEvalBook incremental;
  std::vector<TCellCase> written = {{"A1", "1"}, {"B1", "=A1*2"}, {"B2", "=SUM(A1:A3)"}};
  for (const TCellCase& c : written) incremental.Put(c.Ref, c.Input);
  incremental.Eval.RecalculateAll();
  for (const TCellCase& step : steps) {
    incremental.Edit(step.Ref, step.Input);
    written.push_back(step);
    // The reference is a new book that replays every entry so far in order, with later entries
    // overwriting earlier ones. As it has seen no incremental change, no kept order can influence
    // it.
    TEvalBook full;
    for (const TCellCase& c : written) full.Put(c.Ref, c.Input);
    full.Eval.RecalculateAll();
    for (const char* ref : {"A1", "A2", "A3", "B1", "B2", "C1", "D1", "E1", "E2"})
      EXPECT_EQ(incremental.Get(ref), full.Get(ref)) << step.Ref << " := " << step.Input << ", " << ref;
  }
}

// A host that answers a result by writing a formula of its own changes the graph while a change
// is computed: the order of that change does not hold for the next change of the same cell.
TEST(FormulaEvaluator, AnOrderOutdatedWhileItIsComputedIsNotReused) {
  TEvalBook book;
  book.Put("A1", "1");
  book.Put("B1", "=A1*2");
  book.Eval.RecalculateAll();
  bool added = false;
  // Acts on the first computed result in column B, which arrives while the change of A1 is still
  // being worked through.
  book.Sheet()->SetOnChange([&](TObject*, const TCellAddress& AAddress, const TCell&, const TCell& ANew) {
    if (added || AAddress.Col != 2 || !ANew.HasCachedValue) return;
    // Set before the nested edit, because that edit can report changes through this same handler
    // and would otherwise write C1 again.
    added = true;
    book.Edit("C1", "=A1*10");  // a new reader of A1, while A1's change is being computed
  });
  book.Edit("A1", "2");
  book.Sheet()->SetOnChange(nullptr);
  ASSERT_TRUE(added);
  EXPECT_EQ(book.Get("C1"), "20");
  // If the order from the previous change were used again, it would hold B1 but not C1, and C1
  // would stay at 20.
  book.Edit("A1", "3");
  EXPECT_EQ(book.Get("B1"), "6");
  EXPECT_EQ(book.Get("C1"), "30") << "the new reader belongs to the order of the next change";
}

// Random workbooks over a small grid: a full recalculation and a series of incremental ones
// after random edits must agree cell by cell.
TEST(FormulaEvaluator, IncrementalAgreesWithFullRecalculation) {
  // A fixed seed lets a failing round be repeated with the same build.
  std::mt19937 rng(20261213);
  auto pick = [&](int AMax) { return static_cast<int>(rng() % static_cast<unsigned>(AMax)); };
  // Gives one of the 30 cells A1 to E6. With so few cells, cycles, blocked spills and formulas
  // overwritten by values come up often without being built on purpose.
  auto ref = [&] { return std::string(1, static_cast<char>('A' + pick(5))) + std::to_string(1 + pick(6)); };
  auto randomInput = [&]() -> std::string {
    switch (pick(9)) {
      case 0: return std::to_string(pick(20));
      case 1: return "";
      case 2: return "=" + ref() + "+" + ref();
      case 3: return "=SUM(" + ref() + ":" + ref() + ")";
      case 4: return "=IF(" + ref() + ">5," + ref() + ",-1)";
      case 5: return "=SEQUENCE(" + std::to_string(1 + pick(3)) + ")";
      case 6:
        // A whole-column range can include the formula's own column, so this case also produces
        // cycles through columns. The two letters may come in either order.
        return "=COUNT(" + std::string(1, static_cast<char>('A' + pick(5))) + ":" +
               std::string(1, static_cast<char>('A' + pick(5))) + ")";
      case 7: return "=" + ref() + "*2";
      default: return "t" + std::to_string(pick(3));
    }
  };
  ExpectIncrementalAgreesWithFull(randomInput, ref);
}

// The same check for lookups, criteria and running sums, whose range indexes must follow edits
// of the looked-up column and the criteria range, and formulas recomputed inside those ranges
// during one recalculation.
TEST(FormulaEvaluator, IncrementalAgreesWithFullRecalculationForIndexedRanges) {
  std::mt19937 rng(8);
  auto pick = [&](int AMax) { return static_cast<int>(rng() % static_cast<unsigned>(AMax)); };
  auto ref = [&] { return std::string(1, static_cast<char>('A' + pick(5))) + std::to_string(1 + pick(6)); };
  auto randomInput = [&]() -> std::string {
    switch (pick(12)) {
      // Just four numbers, 0 to 3, so that lookups and criteria often find a match and often find
      // several.
      case 0: return std::to_string(pick(4));
      case 1: return "";
      case 2: return "=MATCH(" + ref() + ",A1:A6,0)";
      // Column B is not sorted, so the approximate modes have no fixed expected answer here. What
      // counts is that both ways of recalculating give the same one.
      case 3: return "=MATCH(" + ref() + ",B1:B6," + (pick(2) ? "1" : "-1") + ")";
      case 4: return "=IFERROR(VLOOKUP(" + ref() + ",A1:C6,2,FALSE),-1)";
      case 5: return "=SUMIFS(C1:C6,A1:A6," + ref() + ")";
      case 6: return "=COUNTIFS(B1:B6," + ref() + ")";
      // Sums that start at $C$1 and end in different rows can share work, which must be redone
      // when a cell of column C changes.
      case 7: return "=SUM($C$1:C" + std::to_string(1 + pick(6)) + ")";
      case 8: return "=" + ref() + "+1";
      case 9: return "=SEQUENCE(" + std::to_string(1 + pick(3)) + ")";
      case 10: return "=XLOOKUP(" + ref() + ",B1:B6,A1:A6,0)";
      default: return std::to_string(pick(4)) + "x";
    }
  };
  // Edits go mostly to the indexed columns A to C.
  ExpectIncrementalAgreesWithFull(randomInput, [&] {
    // Three draws in four choose among A to C and the fourth among all five columns, so about 90%
    // of the edits (3/4 + 1/4 * 3/5) hit an indexed column.
    return std::string(1, static_cast<char>('A' + pick(pick(4) ? 3 : 5))) + std::to_string(1 + pick(6));
  });
}

// Inputs of a lookup column computed in the same recalculation as the lookups that read them.
TEST(FormulaEvaluator, LookupsFollowColumnsComputedInTheSamePass) {
  TEvalBook book;
  // Columns A and B are formulas on E1, so an index built over them must hold the results of the
  // current pass. With E1 = 1, A is 10, 20, 30 and B is 1, 2, 3.
  for (const auto& [ref, input] :
       std::vector<std::pair<std::string, std::string>>{{"E1", "1"},
                                                        {"A1", "=E1*10"},
                                                        {"A2", "=E1*20"},
                                                        {"A3", "=E1*30"},
                                                        {"B1", "=E1"},
                                                        {"B2", "=E1+1"},
                                                        {"B3", "=E1+2"},
                                                        {"C1", "=MATCH(20,A1:A3,0)"},
                                                        {"C2", "=SUMIFS(B1:B3,A1:A3,30)"},
                                                        {"C3", "=SUM($B$1:B3)"},
                                                        {"D1", "=IFERROR(VLOOKUP(60,A1:B3,2,FALSE),-1)"},
                                                        {"D2", "=MATCH(25,A1:A3,1)"}})
    book.Put(ref, input);
  book.Eval.RecalculateAll();
  const std::vector<std::pair<std::string, std::string>> before{
      {"C1", "2"}, {"C2", "3"}, {"C3", "6"}, {"D1", "-1"}, {"D2", "2"}};
  for (const auto& [ref, shows] : before) EXPECT_EQ(book.Get(ref), shows) << ref;
  // An index left from the earlier pass would still find 20 in the second row and 30 in the third.
  // The new column has 20 in the first row, no 30, and 60 in the third, where VLOOKUP reads B3 =
  // 4.
  book.Edit("E1", "2");  // A becomes 20, 40, 60; B 2, 3, 4
  const std::vector<std::pair<std::string, std::string>> after{
      {"C1", "1"}, {"C2", "0"}, {"C3", "9"}, {"D1", "4"}, {"D2", "1"}};
  for (const auto& [ref, shows] : after) EXPECT_EQ(book.Get(ref), shows) << ref;
  book.Edit("A2", "30");  // a criteria range edited by hand
  // A2 is now the only 30, so the sum takes B2 = 3.
  EXPECT_EQ(book.Get("C2"), "3");
  // B2 becomes 2+5 = 7 while C2 and C3 wait for it: C2 takes B2 = 7, and C3 is 2+7+4 = 13.
  book.Edit("B2", "=SUMIFS(B1:B1,A1:A1,20)+5");  // a summed target computed from another index
  EXPECT_EQ(book.Get("C2"), "7");
  EXPECT_EQ(book.Get("C3"), "13");
}

// Functions that look at a reference, spill references and names with points.
TEST(FormulaEvaluator, CellSpillReferencesAndDottedNames) {
  TEvalBook book;
  book.Put("A1", "3.5");
  book.Put("A2", "hola");
  book.Put("A3", "=1/0");
  book.Put("B1", "=SEQUENCE(3)");
  book.Book.SetNamedFormula(u"NC.4", u"=Sheet1!$A$1");
  struct TCase {
    const char* Formula;
    const char* Value;
  };
  // B1 spills 1, 2, 3, so its spill reference sums to 6, while A1 anchors no spill and gives
  // #REF!. CELL with "type" tells text, other content and empty apart, and an error value counts
  // as other content. The dot in NC.4 belongs to the name: 3.5*2 = 7.
  const TCase cases[] = {
      {"=CELL(\"address\",A3)", "$A$3"},
      {"=CELL(\"row\",A2:A9)", "2"},
      {"=CELL(\"col\",C7)", "3"},
      {"=CELL(\"contents\",A1)", "3.5"},
      {"=CELL(\"type\",A2)", "l"},
      {"=CELL(\"type\",A3)", "v"},
      {"=CELL(\"type\",Z9)", "b"},
      {"=CELL(\"hello\",A1)", "#VALUE!"},
      {"=CELL(2,A1)", "#VALUE!"},
      {"=SUM(ANCHORARRAY(B1))", "6"},
      {"=ROWS(B1#)", "3"},
      {"=SUM(ANCHORARRAY(A1))", "#REF!"},
      {"=NC.4*2", "7"},
      {"=ISREF(A1:INDEX(A1:A3,2))", "TRUE"},
      {"=ISREF(INDIRECT(\"A1\"))", "TRUE"},
  };
  book.Eval.RecalculateAll();
  for (const TCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula), c.Value) << c.Formula;
  // A formula that reads its own text, or a cell that reads it back, is no cycle.
  book.Put("D1", "=FORMULATEXT(D1)");
  book.Put("D2", "=E2");
  book.Put("E2", "=FORMULATEXT(D2)");
  book.Put("D3", "=CELL(\"row\",D3)");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("D1"), "=FORMULATEXT(D1)");
  EXPECT_EQ(book.Get("D2"), "=E2");
  EXPECT_EQ(book.Get("D3"), "3");
}

// AGGREGATE leaves out what its options ask; TRIMRANGE cuts empty outer rows and columns.
TEST(FormulaEvaluator, AggregateAndTrimRange) {
  TEvalBook book;
  book.Put("A1", "4");
  book.Put("A2", "=1/0");
  book.Put("A3", "10");
  book.Put("A4", "=SUBTOTAL(9,A1:A3)");
  book.Put("A5", "2");
  // The hidden row holds the 2 in A5, which separates the options that skip hidden rows from those
  // that do not.
  book.Sheet()->Sizing().SetRowHidden(5, true);
  struct TCase {
    const char* Formula;
    const char* Value;
  };
  // Option 6 skips errors and sums 4+10+2 = 16; option 7 skips the hidden row as well and gives
  // 14. Option 4 leaves nothing out, so the error in A2 comes through. TRIMRANGE has nothing to
  // keep in an empty column and gives #REF!.
  const TCase cases[] = {
      {"=AGGREGATE(9,6,A1:A5)", "16"},        {"=AGGREGATE(9,4,A1:A5)", "#DIV/0!"},
      {"=AGGREGATE(9,7,A1:A5)", "14"},        {"=AGGREGATE(4,6,A1:A5)", "10"},
      {"=AGGREGATE(14,6,A1:A5,2)", "4"},      {"=AGGREGATE(2,6,A1:A5)", "3"},
      {"=AGGREGATE(20,6,A1:A5)", "#VALUE!"},  {"=AGGREGATE(9,5,A1,A3)", "14"},
      {"=ROWS(TRIMRANGE(C1:C100))", "#REF!"},
  };
  book.Eval.RecalculateAll();
  for (const TCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula), c.Value) << c.Formula;
  book.Put("C3", "x");
  book.Put("C7", "y");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Eval1("=ROWS(TRIMRANGE(C1:C100))"), "5");
  // With 2 only the trailing empty rows go, leaving C1:C7. By default both ends are trimmed, which
  // leaves the five rows C3:C7.
  EXPECT_EQ(book.Eval1("=ROWS(TRIMRANGE(C1:C100,2))"), "7");
  EXPECT_EQ(book.Eval1("=ROWS(TRIMRANGE(C:C))"), "5");
}

// Structured references as files write them.
TEST(FormulaEvaluator, StructuredReferenceSpecifiers) {
  TEvalBook book;
  book.Put("A1", "Item");
  book.Put("B1", "Qty");
  book.Put("C1", "Price");
  for (int r = 2; r <= 4; ++r) {
    book.Put("A" + std::to_string(r), "x" + std::to_string(r));
    book.Put("B" + std::to_string(r), std::to_string(r));
    book.Put("C" + std::to_string(r), std::to_string(r * 10));
  }
  // Sits in the totals row of the column it names. This is no cycle, because [Qty] covers the data
  // rows 2 to 4: 2+3+4 = 9.
  book.Put("B5", "=SUBTOTAL(109,[Qty])");
  auto table = std::make_unique<TSheetTable>(u"T", TCellRange::Create(1, 1, 3, 5));
  // Without this flag row 5 would count as data, and the subtotal in B5 would lie inside its own
  // range.
  table->SetHasTotalsRow(true);
  book.Sheet()->Tables().Add(std::move(table));
  book.Sheet()->RefreshTableColumnNames();
  // D3 and E3 lie right of the table but in one of its data rows, so "this row" means row 3: 3*2 =
  // 6, and a price of 30.
  book.Put("D3", "=T[@Qty]*2");
  book.Put("E3", "=T[[#This Row],[Price]]");
  struct TCase {
    const char* Formula;
    const char* Value;
  };
  // The table covers rows 1 to 5: all of them for #All, three for #Data. Qty through Price sums
  // 9+90 = 99. Adding #Headers brings in the text "Qty", which SUM ignores, so the result stays 9.
  const TCase cases[] = {
      {"=ROWS(T[#All])", "5"},
      {"=ROWS(T[#Data])", "3"},
      {"=INDEX(T[#Headers],1)", "Item"},
      {"=SUM(T[[Qty]:[Price]])", "99"},
      {"=COLUMNS(T[[Qty]:[Price]])", "2"},
      {"=SUM(T[Qty])", "9"},
      {"=INDEX(T[#Totals],2)", "9"},
      {"=SUM(T[[#Headers],[#Data],[Qty]])", "9"},
      {"=T[#Nothing]", "#REF!"},
  };
  book.Eval.RecalculateAll();
  for (const TCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula), c.Value) << c.Formula;
  EXPECT_EQ(book.Get("D3"), "6");
  EXPECT_EQ(book.Get("E3"), "30");
}

// Prefixes and references in the wrong places give error values, never a crash.
TEST(FormulaEvaluator, BadPrefixesAndReferences) {
  TEvalBook book;
  book.Put("A1", "1");
  struct TCase {
    const char* Formula;
    const char* Value;
  };
  // The right side of a range must be a reference: an error there is passed on, so NA() gives
  // #N/A, and a plain number gives #VALUE!. A position outside its range or sheet, such as row
  // 1048577, gives #REF!.
  const TCase cases[] = {
      {"=_xlpm.x+1", "#NAME?"},  // a name with a point, defined nowhere
      {"=_xlfn.NOSUCHTHING(1)", "#NAME?"},
      {"=SUM(A1:NA())", "#N/A"},
      {"=SUM(A1:5)", "#VALUE!"},
      {"=SUM(A1:INDEX(A1:A3,9))", "#REF!"},
      {"=SUM(OFFSET(A1,-5,0):A1)", "#REF!"},
      {"=ROWS(INDEX(A:A,1048577))", "#REF!"},
      {"=SUM(Nowhere:Sheet1!A1)", "#REF!"},
      {"=LAMBDA(x,x)()", "1"},
  };
  book.Eval.RecalculateAll();
  // A separate pass over all the formulas, including the one whose value is not compared below.
  for (const TCase& c : cases) EXPECT_NO_THROW(book.Eval1(c.Formula)) << c.Formula;
  for (const TCase& c : cases) {
    if (std::string(c.Formula) == "=LAMBDA(x,x)()") continue;  // a call without its argument: any value
    EXPECT_EQ(book.Eval1(c.Formula), c.Value) << c.Formula;
  }
}

// A chart saved without cached values (as some generators write them) shows its cells after a
// full recalculation, formula results included; a series whose sheet is gone reads nothing.
TEST(FormulaEvaluator, FullRecalculationRereadsChartSeries) {
  TEvalBook book;
  book.Put("A1", "North");
  book.Put("A2", "South");
  book.Put("B1", "4");
  book.Put("B2", "=B1*10");
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  TSheetChartSeries series, lost;
  series.ValuesFormula = u"Sheet1!$B$1:$B$2";
  series.CategoriesFormula = u"Sheet1!$A$1:$A$2";
  lost.ValuesFormula = u"'Gone'!$B$1:$B$2";
  // Stale values on a series whose sheet does not exist, to show that the recalculation empties
  // them instead of keeping them.
  lost.Values = {1, 2};
  chart->SetSeries({series, lost});
  // Taken before the move, since chart is null afterwards. The sheet's drawings own the object
  // from then on.
  TSheetDrawing* drawing = chart.get();
  book.Sheet()->Drawings().Add(std::move(chart));
  book.Eval.RecalculateAll();
  // Stops the test if the count is wrong, because the next lines index into the series.
  ASSERT_EQ(drawing->Series().size(), 2u);
  // 40 is the result of B2 = B1*10, so the series must be read after the formulas are computed.
  EXPECT_EQ(drawing->Series()[0].Values, (std::vector<double>{4, 40}));
  EXPECT_EQ(drawing->Series()[0].Categories, (std::vector<std::u16string>{u"North", u"South"}));
  EXPECT_TRUE(drawing->Series()[1].Values.empty());
  book.Edit("B1", "5");
  book.Eval.RecalculateAll();
  EXPECT_EQ(drawing->Series()[0].Values, (std::vector<double>{5, 50}));
}
