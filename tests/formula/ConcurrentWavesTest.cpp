// Large waves of formulas computed on helper threads give the workbook computing them one by one
// gives: every value, spill and error, after a full recalculation and after edits.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EvaluatorTestSupport.hpp"
#include "Quadrivon.Formula.TreeCache.hpp"
#include "Quadrivon.HelperThread.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "WorkbookDump.hpp"

using namespace Quadrivon;
using QdvTest::A1;
using QdvTest::TEvalBook;

namespace {

constexpr int Rows = 600;

// Inputs in A:C and, row by row, formulas that only read beside formulas that do more (INDIRECT,
// OFFSET, ROW), a spilling formula whose area other formulas of its wave read, a cycle with
// readers behind it, errors and texts, and lookups over a column of results.
// Without AMixed, every formula of the large waves only reads: helpers also write the results.
void Fill(TEvalBook& ABook, bool AMixed, int ARows = Rows) {
  for (int r = 1; r <= ARows; ++r) {
    const std::string n = std::to_string(r);
    ABook.Put("A" + n, std::to_string((r * 37) % Rows + 1));
    ABook.Put("B" + n, std::to_string(r % 7) + ".25");
    ABook.Put("C" + n, r % 5 == 0 ? "text" : std::to_string(r % 11));
    ABook.Put("D" + n, r == 1 ? "=A1" : "=D" + std::to_string(r - 1) + "+1");
    ABook.Put("E" + n, "=A" + n + "*B" + n + "+C" + n);
    ABook.Put("F" + n, "=SUM($A$1:A" + n + ")");
    ABook.Put("G" + n, "=VLOOKUP(A" + n + ",$A$1:$C$" + std::to_string(Rows) + ",2,FALSE)");
    ABook.Put("H" + n, "=IF(A" + n + ">B" + n + "*50,\"x\",\"y\")");
    ABook.Put("I" + n, "=SUMIFS($B$1:$B$" + std::to_string(Rows) + ",$C$1:$C$" + std::to_string(Rows) + ",C" + n + ")");
    ABook.Put("J" + n, "=IFERROR(MATCH(A" + n + ",$D$1:$D$" + std::to_string(Rows) + ",1),0)");
    ABook.Put("K" + n, "=CONCATENATE(H" + n + ",\"-\",ROUND(B" + n + ",0),LEN(C" + n + "))");
    ABook.Put("L" + n, r % 3 == 0 && AMixed ? "=INDIRECT(\"A\"&ROW())*2" : "=1/(A" + n + "-A" + n + ")");
    ABook.Put("M" + n,
              r % 4 == 0 && AMixed ? "=OFFSET(A1," + std::to_string(r - 1) + ",1)" : "=VLOOKUP(-1,$A$1:$B$9,2,FALSE)");
    // Reads the area that P1's spill fills: computed before the spill, it is computed again.
    ABook.Put("N" + n, "=P" + std::to_string(1 + r % 5) + "+A" + n);
    ABook.Put("O" + n, "=Z1+A" + n);  // behind a cycle
    // Indexes and running sums over a column of results that one input moves whole, a wave later.
    ABook.Put("R" + n, "=A" + n + "*3+$B$1");
    ABook.Put("S" + n, "=MATCH(R" + n + ",$R$1:$R$" + std::to_string(Rows) + ",0)");
    ABook.Put("T" + n, "=SUM($R$1:R" + n + ")");
  }
  if (!AMixed) return;
  ABook.Put("P1", "=A1:A5*2");
  ABook.Put("Z1", "=Z2+1");
  ABook.Put("Z2", "=Z1+1");
}

struct TPair {
  TEvalBook Serial, Concurrent;
  explicit TPair(bool AMixed = true, int ARows = Rows) {
    Serial.Eval.SetHelperThreads(0);
    Concurrent.Eval.SetHelperThreads(3);
    Fill(Serial, AMixed, ARows);
    Fill(Concurrent, AMixed, ARows);
    Serial.Eval.RecalculateAll();
    Concurrent.Eval.RecalculateAll();
  }
  void Edit(const std::string& ARef, const std::string& AInput) {
    Serial.Edit(ARef, AInput);
    Concurrent.Edit(ARef, AInput);
  }
  void ExpectSame(const std::string& AStep) {
    const std::string serial = QdvTest::DumpWorkbook(Serial.Book), concurrent = QdvTest::DumpWorkbook(Concurrent.Book);
    EXPECT_EQ(QdvTest::FirstDifference(serial, concurrent), "") << AStep;
  }
};

TEST(ConcurrentWaves, FullRecalculationGivesTheOneByOneResults) {
  TPair pair;
  pair.ExpectSame("full recalculation");
  // Spot checks that the comparison compares computed workbooks.
  EXPECT_EQ(pair.Concurrent.Get("D600"), std::to_string(38 + 599));
  EXPECT_EQ(pair.Concurrent.Get("N2"), std::to_string(2 * ((3 * 37) % Rows + 1) + (2 * 37) % Rows + 1));
  EXPECT_EQ(pair.Concurrent.Get("O7"), "#CIRC!");
  EXPECT_EQ(pair.Concurrent.Get("L3"), std::to_string(2 * ((3 * 37) % Rows + 1)));
  EXPECT_EQ(pair.Concurrent.Get("L4"), "#DIV/0!");
  EXPECT_EQ(pair.Concurrent.Get("M5"), "#N/A");
}

TEST(ConcurrentWaves, EditsComputeTheSameDependents) {
  TPair pair;
  const struct {
    const char* Ref;
    const char* Input;
  } edits[] = {
      {"A1", "5000"},    // every row of D and F, the spill and its readers
      {"B300", "9.5"},   // every VLOOKUP and SUMIFS
      {"C17", "4"},      // criteria of every SUMIFS
      {"A3", "=B3*2"},   // an input becomes a formula inside the spill's area
      {"P1", "=A1:A2"},  // the spill shrinks: its readers of the freed cells
      {"Z2", "1"},       // the cycle breaks
  };
  for (const auto& edit : edits) {
    pair.Edit(edit.Ref, edit.Input);
    pair.ExpectSame(std::string(edit.Ref) + " := " + edit.Input);
  }
  EXPECT_EQ(pair.Concurrent.Get("O7"), std::to_string(2 + (7 * 37) % Rows + 1));
}

// From some 16,000 formulas on, a full recalculation builds the dependency graph on a helper
// thread while it collects what the formulas read: later edits must find the same dependents.
TEST(ConcurrentWaves, GraphBuiltOnAHelperKnowsTheSameDependents) {
  TPair pair(true, 1000);
  pair.ExpectSame("full recalculation");
  for (const auto& [ref, input] : {std::pair{"A1", "5000"}, {"C999", "4"}, {"B1000", "=A3*2"}, {"Z2", "1"}}) {
    pair.Edit(ref, input);
    pair.ExpectSame(std::string(ref) + " := " + input);
  }
  EXPECT_EQ(pair.Concurrent.Get("D1000"), std::to_string(5000 + 999));
}

// A system out of threads: the formulas are counted, collected, linked and computed on the
// calling thread, where each would have gone to a helper, with the same results.
TEST(ConcurrentWaves, NoThreadToBeHadLeavesTheWorkToTheCallingThread) {
  const TRefuseHelperThreads refuse;
  TPair pair(true, 1000);
  pair.ExpectSame("full recalculation");
  for (const auto& [ref, input] : {std::pair{"A1", "5000"}, {"Z2", "1"}}) {
    pair.Edit(ref, input);
    pair.ExpectSame(std::string(ref) + " := " + input);
  }
  EXPECT_EQ(pair.Concurrent.Get("D1000"), std::to_string(5000 + 999));
}

// A rebuild of that size also finds what the formulas read on helper threads, stretch by stretch,
// each helper parsing the trees of its stretch on its own. Taken in, the trees, the range nodes
// and the graph's nodes and edges must be those one thread makes, in the same order: formulas of
// two sheets, references to the other sheet (and to one that does not exist), structured
// references by name and to the table around the cell, arguments read for where they are only,
// formulas naming their own cell, texts the tree cache cannot key, the same formula spaced
// otherwise, another workbook's cells and ranges the stretches share.
TEST(ConcurrentWaves, PrecedentsFoundOnHelpersMakeTheOneThreadGraph) {
  constexpr int RowsHere = 1400;
  TEvalBook serial, concurrent;
  serial.Eval.SetHelperThreads(0);
  concurrent.Eval.SetHelperThreads(3);
  for (TEvalBook* book : {&serial, &concurrent}) {
    book->Book.AddSheet(u"Other Sheet");
    const std::u16string first(book->Sheet(0)->Name());
    book->Put("N1", "Qty");
    book->Put("O1", "Triple");
    for (int r = 1; r <= RowsHere; ++r) {
      const std::string n = std::to_string(r);
      book->Put("A" + n, std::to_string((r * 13) % 97));
      book->Put("B" + n, std::to_string(r % 9));
      book->Put("D" + n, "=A" + n + "*2");
      book->Put("E" + n, "='Other Sheet'!B" + n + "+1");
      book->Put("F" + n, "=SUM($A$1:A" + n + ")");
      book->Put("G" + n, r % 2 ? "=SUM(A" + n + ":C" + n + ")" : "=SUM( A" + n + " : C" + n + " )");
      book->Put("H" + n, "=ISREF(A" + n + ")+ROWS(A:A)+COLUMNS(3:3)");
      book->Put("I" + n, "=CELL(\"address\",B" + n + ")");
      book->Put("J" + n, "=CHOOSE(2,J" + n + ",A" + n + ")");
      book->Put("K" + n, std::string("=\"a") + char(1) + "\"&A" + n);
      book->Put("L" + n, "=[1]Sheet1!A" + n + "+A" + n);
      book->Put("M" + n, r % 50 ? "=D" + n + "+F" + n : "='No Sheet'!A1+SUM(Tbl[Qty])+ROWS(Tbl)");
      if (r > 1) {
        book->Put("N" + n, std::to_string(r % 4));
        book->Put("O" + n, "=[@Qty]*3+Tbl[@Qty]");
      }
      book->Put("B" + n, "=" + QdvTest::U8(first) + "!D" + n + "+SUM('Other Sheet'!A1:A" + n + ")", 1);
      book->Put("A" + n, std::to_string(r), 1);
    }
    book->Sheet(0)->Tables().Add(std::make_unique<TSheetTable>(u"Tbl", TCellRange::Create(14, 1, 15, RowsHere)));
    book->Sheet(0)->RefreshTableColumnNames();
    book->Eval.RecalculateAll();
  }
  const TFormulaDependencyGraph& one = serial.Eval.DependencyGraph();
  const TFormulaDependencyGraph& many = concurrent.Eval.DependencyGraph();
  ASSERT_GT(one.NodeCount(), 16384u);
  ASSERT_EQ(many.NodeCount(), one.NodeCount());
  std::vector<TCellKeyId> oneList, manyList;
  std::size_t edges = 0;
  for (uint32_t node = 0; node < one.NodeCount(); ++node) {
    ASSERT_EQ(many.NodeKey(node), one.NodeKey(node)) << "node " << node;
    one.GetPrecedents(one.NodeKey(node), oneList);
    many.GetPrecedents(one.NodeKey(node), manyList);
    ASSERT_EQ(manyList, oneList) << "precedents of " << QdvTest::U8(one.KeyText(one.NodeKey(node)));
    one.GetDependents(one.NodeKey(node), oneList);
    many.GetDependents(one.NodeKey(node), manyList);
    ASSERT_EQ(manyList, oneList) << "dependents of " << QdvTest::U8(one.KeyText(one.NodeKey(node)));
    edges += oneList.size();
  }
  EXPECT_GT(edges, 10u * RowsHere);
  EXPECT_EQ(concurrent.Eval.SharedTreeCount(), serial.Eval.SharedTreeCount());
  EXPECT_EQ(QdvTest::FirstDifference(QdvTest::DumpWorkbook(serial.Book), QdvTest::DumpWorkbook(concurrent.Book)), "");
  EXPECT_EQ(concurrent.Get("O9"), std::to_string(4 * (9 % 4)));
  EXPECT_EQ(concurrent.Get("B5", 1), std::to_string(2 * ((5 * 13) % 97) + 15));
  // Edits after it find the same dependents through the trees and ranges taken in.
  for (const auto& [ref, input] : {std::pair{"A7", "500"}, {"N20", "9"}, {"A1", "=B2*3"}}) {
    serial.Edit(ref, input);
    concurrent.Edit(ref, input);
    EXPECT_EQ(QdvTest::FirstDifference(QdvTest::DumpWorkbook(serial.Book), QdvTest::DumpWorkbook(concurrent.Book)), "")
        << ref << " := " << input;
  }
  EXPECT_EQ(concurrent.Get("O20"), "36");
}

TEST(ConcurrentWaves, ResultsWrittenByHelpersAreSeenByLaterWaves) {
  TPair pair(false);
  pair.ExpectSame("full recalculation");
  for (const char* input : {"7", "-2.5", "=A2*2", "text", ""}) {
    pair.Edit("B1", input);  // all of R moves: the MATCH index and the running sums over R follow
    pair.ExpectSame(std::string("B1 := ") + input);
  }
  pair.Edit("A12", "9000");
  pair.ExpectSame("A12 := 9000");
  EXPECT_EQ(pair.Concurrent.Get("S12"), "12");
}

// Every result written raises the workbook's OnModified, however many a helper put in place at
// once; inside an update block none does until it closes.
TEST(ConcurrentWaves, ResultsPlacedByHelpersRaiseTheWorkbookEventAsOneByOne) {
  TPair pair(false);
  int serialEvents = 0, concurrentEvents = 0;
  pair.Serial.Book.SetOnModified([&](TObject*) { ++serialEvents; });
  pair.Concurrent.Book.SetOnModified([&](TObject*) { ++concurrentEvents; });
  pair.Edit("B1", "7");  // all of R, S and T: waves of a few hundred results each
  EXPECT_GT(serialEvents, 3 * Rows);
  EXPECT_EQ(concurrentEvents, serialEvents);
  for (TEvalBook* book : {&pair.Serial, &pair.Concurrent}) book->Book.BeginUpdate();
  serialEvents = concurrentEvents = 0;
  pair.Edit("B1", "8");
  EXPECT_EQ(concurrentEvents, 0);
  for (TEvalBook* book : {&pair.Serial, &pair.Concurrent}) book->Book.EndUpdate();
  EXPECT_EQ(serialEvents, 1);
  EXPECT_EQ(concurrentEvents, 1);
  pair.ExpectSame("B1 := 8");
}

// A sheet with a results listener hears of one recalculation once, with the range of every result
// and how many there were, and its change event only of the edit itself; helpers still put
// results in place, and the workbook gives what computing one by one gives.
TEST(ConcurrentWaves, AResultsListenerHearsOfARecalculationOnce) {
  TPair pair(false);
  struct THeard {
    int Results = 0, Changes = 0;
    TCellRange Range;
    std::size_t Writes = 0;
  } serial, concurrent;
  for (auto [book, heard] : {std::pair{&pair.Serial, &serial}, std::pair{&pair.Concurrent, &concurrent}}) {
    TWorksheet* sheet = book->Sheet();
    sheet->SetOnChange([h = heard](TObject*, const TCellAddress&, const TCell&, const TCell&) { ++h->Changes; });
    sheet->SetOnResultsChange([h = heard](TObject*, const TCellRange& R, std::size_t N) {
      ++h->Results;
      h->Range = R;
      h->Writes += N;
    });
    EXPECT_FALSE(sheet->RaisesResultChanges());
  }
  pair.Edit("B1", "7");  // all of R, S and T, and more, in waves of hundreds
  pair.ExpectSame("B1 := 7");
  for (const THeard* heard : {&serial, &concurrent}) {
    EXPECT_EQ(heard->Changes, 1);  // B1 itself
    EXPECT_EQ(heard->Results, 1);
    EXPECT_GT(heard->Writes, std::size_t{3 * Rows});
    EXPECT_EQ(heard->Range.StartRow, 1);
    EXPECT_EQ(heard->Range.EndRow, Rows);
    EXPECT_LE(heard->Range.StartCol, 18);  // R
    EXPECT_GE(heard->Range.EndCol, 20);    // T
  }
  EXPECT_EQ(concurrent.Writes, serial.Writes);
  // A full recalculation is one change as well; without a listener results are changes again.
  serial.Results = 0;
  pair.Serial.Eval.RecalculateAll();
  EXPECT_EQ(serial.Results, 1);
  pair.Serial.Sheet()->SetOnResultsChange(nullptr);
  EXPECT_TRUE(pair.Serial.Sheet()->RaisesResultChanges());
  serial.Changes = 0;
  pair.Edit("A3", "5");
  EXPECT_GT(serial.Changes, 3);
  pair.ExpectSame("A3 := 5");
}

// Values a formula spills are results too: the listener hears of the area they fill, and of the
// area a shrinking spill leaves.
TEST(ConcurrentWaves, ASpillReachesTheResultsListenerWithItsArea) {
  TEvalBook book;
  book.Put("A1", "4");
  book.Put("C2", "=SEQUENCE(A1)");
  book.Eval.RecalculateAll();
  std::vector<TCellRange> told;
  book.Sheet()->SetOnResultsChange([&](TObject*, const TCellRange& R, std::size_t) { told.push_back(R); });
  book.Edit("A1", "6");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], TCellRange::FromA1(u"C2:C7"));
  EXPECT_EQ(book.Get("C7"), "6");
  told.clear();
  book.Edit("A1", "2");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], TCellRange::FromA1(u"C2:C7"));  // C4:C7 empty now
  EXPECT_EQ(book.Get("C4"), "");
}

// A formula that reads cells through INDIRECT may read those of its own wave: computed one by
// one, it sees the formulas before it in the order with their new results and those after it
// with their old ones. Helpers must not put any result in place before it is computed.
TEST(ConcurrentWaves, AFormulaReadingItsOwnWaveSeesItAsOneByOne) {
  TEvalBook serial, concurrent;
  serial.Eval.SetHelperThreads(0);
  concurrent.Eval.SetHelperThreads(3);
  for (TEvalBook* book : {&serial, &concurrent}) {
    book->Put("A1", "1");
    // Registered before the wave it reads, so it comes first in the order of A1's readers.
    book->Put("C1", "=$A$1*0+INDIRECT(\"B300\")");
    for (int r = 1; r <= Rows; ++r) book->Put("B" + std::to_string(r), "=$A$1*1000+" + std::to_string(r));
    book->Put("C2", "=$A$1*0+INDIRECT(\"B1\")");
    book->Eval.RecalculateAll();
  }
  for (const char* input : {"2", "3", "-1"}) {
    serial.Edit("A1", input);
    concurrent.Edit("A1", input);
    EXPECT_EQ(QdvTest::FirstDifference(QdvTest::DumpWorkbook(serial.Book), QdvTest::DumpWorkbook(concurrent.Book)), "")
        << "A1 := " << input;
  }
  EXPECT_EQ(concurrent.Get("B300"), "-700");
}

// Whether every tree held only reads follows the trees as they come and go.
TEST(ConcurrentWaves, TreeCacheKnowsWhetherAllItsTreesOnlyRead) {
  TFormulaTreeCache trees;
  EXPECT_TRUE(trees.AllReadOnly());
  const uint32_t sum = trees.Acquire(u"=SUM(A1:A9)", 2, 2);
  const uint32_t indirect = trees.Acquire(u"=INDIRECT(\"A1\")", 2, 2);
  const uint32_t shared = trees.Acquire(u"=INDIRECT(\"A1\")", 3, 3);  // the same tree, one more user
  const uint32_t rand = trees.Acquire(u"=RAND()", 2, 2);
  EXPECT_EQ(shared, indirect);
  EXPECT_FALSE(trees.AllReadOnly());
  trees.Release(indirect);
  trees.Release(rand);
  EXPECT_FALSE(trees.AllReadOnly()) << "the INDIRECT tree still has a user";
  trees.Release(shared);
  EXPECT_TRUE(trees.AllReadOnly());
  trees.Release(shared);  // released once too often: nothing changes
  EXPECT_TRUE(trees.AllReadOnly());
  trees.Acquire(u"=OFFSET(A1,1,1)", 2, 2);
  trees.Clear();
  EXPECT_TRUE(trees.AllReadOnly());
  (void)sum;
}

// Only a tree whose every part reads may go to a helper.
TEST(ConcurrentWaves, TreesThatOnlyRead) {
  const struct {
    const char16_t* Formula;
    bool ReadsOnly;
  } cases[] = {
      {u"=A1*B1+C1", true},
      {u"=SUM($A$1:A1)+Sheet2!B3", true},
      {u"=IFERROR(MATCH(A1,$D$1:$D$9,1),0)", true},
      {u"=CONCATENATE(H1,\"-\",ROUND(A1,0))", true},
      {u"=IF(A1>1,VLOOKUP(A1,$A$1:$C$9,2,FALSE),{1,2})", true},
      {u"=INDIRECT(\"A1\")", false},
      {u"=OFFSET(A1,1,1)", false},
      {u"=RAND()+A1", false},
      {u"=MyName*2", false},
      {u"=SUM(Table1[Qty])", false},
      {u"=LET(x,A1,x*2)", false},
      {u"=A1:INDEX(B1:B9,2)", false},
      {u"=ROW()+A1", false},
      {u"=NOSUCHFUNCTION(A1)", false},
  };
  for (const auto& c : cases) {
    TFormulaTreeCache trees;
    const uint32_t id = trees.Acquire(c.Formula, 2, 2);
    EXPECT_EQ(trees.Get(id).ReadsOnly, c.ReadsOnly) << QdvTest::U8(c.Formula);
  }
}

}  // namespace
