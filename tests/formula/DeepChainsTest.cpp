// Chains that the dependencies do not order beforehand. Each cell reads the next one through
// INDIRECT or OFFSET: however long the chain, every cell computes (300 cells and 10,000 alike),
// after a full recalculation, an edit of the chain's end, and when the first cell is asked for
// before any recalculation. Each row's spill reads the spill of another row, the rows chained in
// any order: every value settles right.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EvaluatorTestSupport.hpp"
#include "QdvTest.hpp"

namespace DeepChainsTestFile {

using namespace Quadrivon;
using QdvTest::TEvalBook;
using QdvTest::U8;

struct TChainCase {
  const char* Name;
  int32_t Cells;
  // The formula of row ARow of column A; the last row holds the value 1. With Upward the chain runs
  // from the last row up: row 1 holds the value and each row below reads the one above.
  std::function<std::string(int32_t ARow)> Formula;
  bool Upward = false;
};

std::string Row(int32_t ARow) { return std::to_string(ARow); }

const std::vector<TChainCase>& ChainCases() {
  static const std::vector<TChainCase> cases = {
      {"INDIRECT of 300", 300, [](int32_t) { return "=INDIRECT(\"A\"&(ROW()+1))+1"; }},
      {"OFFSET of 300", 300, [](int32_t ARow) { return "=OFFSET(A" + Row(ARow) + ",1,0)+1"; }},
      {"INDIRECT of 10,000", 10000, [](int32_t) { return "=INDIRECT(\"A\"&(ROW()+1))+1"; }},
      {"OFFSET of 10,000", 10000, [](int32_t ARow) { return "=OFFSET(A" + Row(ARow) + ",1,0)+1"; }},
      {"R1C1 INDIRECT of 10,000", 10000, [](int32_t) { return "=INDIRECT(\"R[1]C\",FALSE)+1"; }},
      {"OFFSET over a range of 10,000", 10000,
       [](int32_t ARow) { return "=SUM(OFFSET(A" + Row(ARow) + ",1,0,1,2))+1"; }},
      {"INDIRECT upward of 10,000", 10000, [](int32_t) { return "=INDIRECT(\"A\"&(ROW()-1))+1"; }, true},
  };
  return cases;
}

// Writes the cell and recalculates from it, as the controls do after an edit: the formulas that
// read beyond their precedents are computed each time.
void Change(TEvalBook& ABook, const std::string& ARef, const std::string& AInput) {
  ABook.Put(ARef, AInput);
  TChangedCells change;
  change.Add(0, TCellAddress::FromA1(QdvTest::U16(ARef)));
  ABook.Eval.RecalculateChanged(change);
}

void Fill(TEvalBook& ABook, const TChainCase& ACase) {
  for (int32_t r = 1; r <= ACase.Cells; ++r) {
    const bool end = ACase.Upward ? r == 1 : r == ACase.Cells;
    ABook.Put("A" + Row(r), end ? "1" : ACase.Formula(r));
  }
}

// Every cell of the chain holds its distance from the end, counted from AEnd at the end; the first
// cell found wrong is told.
void ExpectChain(TEvalBook& ABook, const TChainCase& ACase, int32_t AEnd, const std::string& AWhen) {
  for (int32_t r = 1; r <= ACase.Cells; ++r) {
    const int32_t fromEnd = ACase.Upward ? r - 1 : ACase.Cells - r;
    const std::string shown = ABook.Get("A" + Row(r));
    if (shown != std::to_string(AEnd + fromEnd)) {
      ADD_FAILURE() << ACase.Name << ", " << AWhen << ": A" << r << " shows " << shown;
      return;
    }
  }
}

TEST(DeepChains, ChainsFoundWhileComputingComputeAtAnyLength) {
  for (const TChainCase& c : ChainCases()) {
    SCOPED_TRACE(c.Name);
    {
      TEvalBook book;
      Fill(book, c);
      book.Eval.RecalculateAll();
      ExpectChain(book, c, 1, "recalculated");
      // The end changed: the incremental recalculation computes the chain again.
      Change(book, c.Upward ? "A1" : "A" + Row(c.Cells), "5");
      ExpectChain(book, c, 5, "after an edit of its end");
      book.Eval.RecalculateAll();
      ExpectChain(book, c, 5, "recalculated again");
      EXPECT_TRUE(book.Eval.Messages().empty()) << book.Eval.Messages().front();
    }
    {
      // Asked for before any recalculation: computed on demand.
      TEvalBook book;
      Fill(book, c);
      const int32_t first = c.Upward ? c.Cells : 1;
      EXPECT_EQ(U8(book.Eval.EvaluateCell(0, 1, first).ToDisplayString()), std::to_string(c.Cells));
      ExpectChain(book, c, 1, "computed on demand");
    }
  }
}

// A chain that comes back to its start is a cycle however long it is; in a workbook that asks for
// iterations its cells keep what they hold.
TEST(DeepChains, ChainThatClosesIsACycle) {
  for (const int32_t cells : {3, 300, 5000}) {
    SCOPED_TRACE(cells);
    TEvalBook book;
    for (int32_t r = 1; r <= cells; ++r)
      book.Put("A" + Row(r), r == cells ? "=INDIRECT(\"A1\")+1" : "=INDIRECT(\"A\"&(ROW()+1))+1");
    book.Put("B1", "=A1");
    book.Eval.RecalculateAll();
    for (const int32_t r : {1, cells / 2 + 1, cells}) EXPECT_EQ(book.Get("A" + Row(r)), "#CIRC!") << r;
    EXPECT_EQ(book.Get("B1"), "#CIRC!");
    // Broken: it computes.
    Change(book, "A" + Row(cells), "1");
    EXPECT_EQ(book.Get("A1"), std::to_string(cells));
    EXPECT_EQ(book.Get("B1"), std::to_string(cells));
  }
}

// ---- spill chains ----

// The rows of a chain of ACells, in the order each reads the next: "forward" 1, 2, 3...; "backward"
// from the last row up; "interleaved" 1, N, 2, N-1...; "random" shuffled (the same every run).
std::vector<int32_t> ChainRows(const std::string& AOrder, int32_t ACells) {
  std::vector<int32_t> rows(static_cast<std::size_t>(ACells));
  for (int32_t i = 0; i < ACells; ++i) rows[static_cast<std::size_t>(i)] = i + 1;
  if (AOrder == "backward") std::reverse(rows.begin(), rows.end());
  if (AOrder == "interleaved")
    for (int32_t i = 0; i < ACells; ++i) rows[static_cast<std::size_t>(i)] = i % 2 == 0 ? i / 2 + 1 : ACells - i / 2;
  if (AOrder == "random") std::shuffle(rows.begin(), rows.end(), std::mt19937(97));
  return rows;
}

// How a link reads column B of the next row: directly, or through INDIRECT or OFFSET.
std::string ReadB(const std::string& AHow, int32_t ANext) {
  if (AHow == "INDIRECT") return "INDIRECT(\"B\"&" + Row(ANext) + ")";
  if (AHow == "OFFSET") return "OFFSET(C1," + Row(ANext - 1) + ",-1)";  // from beside the blocks
  return "B" + Row(ANext);
}

// Row rows[i] spills two values into A:B from its formula =SEQUENCE(1,2,B<rows[i+1]>+1) (B read as
// AHow says); the last row of the chain starts at AStart. Row rows[i] then shows
// AStart + 2 * (ACells - 1 - i) in A.
void FillSpillChain(TEvalBook& ABook, const std::vector<int32_t>& ARows, int32_t AStart,
                    const std::string& AHow = "directly") {
  for (std::size_t i = 0; i < ARows.size(); ++i)
    ABook.Put("A" + Row(ARows[i]), i + 1 < ARows.size() ? "=SEQUENCE(1,2," + ReadB(AHow, ARows[i + 1]) + "+1)"
                                                       : "=SEQUENCE(1,2," + std::to_string(AStart) + ")");
}

void ExpectSpillChain(TEvalBook& ABook, const std::vector<int32_t>& ARows, int32_t AStart, const std::string& AWhen) {
  const auto cells = static_cast<int32_t>(ARows.size());
  for (int32_t i = 0; i < cells; ++i) {
    const std::string row = Row(ARows[static_cast<std::size_t>(i)]);
    const int32_t first = AStart + 2 * (cells - 1 - i);
    const std::string shown = ABook.Get("A" + row) + "|" + ABook.Get("B" + row);
    if (shown != std::to_string(first) + "|" + std::to_string(first + 1)) {
      ADD_FAILURE() << AWhen << ": row " << row << " (link " << i << ") shows " << shown;
      return;
    }
  }
}

TEST(DeepChains, SpillChainsSettleInAnyOrder) {
  for (const int32_t cells : {500, 3000})
    for (const char* order : {"forward", "backward", "interleaved", "random"}) {
      SCOPED_TRACE(std::string(order) + " of " + std::to_string(cells));
      const std::vector<int32_t> rows = ChainRows(order, cells);
      TEvalBook book;
      FillSpillChain(book, rows, 1);
      book.Eval.RecalculateAll();
      ExpectSpillChain(book, rows, 1, "recalculated");
      // The chain's end starts elsewhere: the edit's recalculation carries it through every link.
      book.Edit("A" + Row(rows.back()), "=SEQUENCE(1,2,101)");
      ExpectSpillChain(book, rows, 101, "after an edit of its end");
      // A link in the middle starts a chain of its own.
      const std::size_t middle = rows.size() / 2;
      book.Edit("A" + Row(rows[middle]), "=SEQUENCE(1,2,7)");
      const std::vector<int32_t> head(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(middle) + 1);
      ExpectSpillChain(book, head, 7, "after an edit in the middle");
      book.Eval.RecalculateAll();
      ExpectSpillChain(book, head, 7, "recalculated again");
      EXPECT_TRUE(book.Eval.Messages().empty()) << book.Eval.Messages().front();
    }
}

// The same chains read through INDIRECT and OFFSET, which the dependencies do not know: a block's
// cell read so asks for its anchor, and a block placed after it was read makes its reader computed
// again after it, so every order settles, with nothing to tell.
TEST(DeepChains, SpillChainsReadThroughIndirectSettleInAnyOrder) {
  for (const char* how : {"INDIRECT", "OFFSET"})
    for (const int32_t cells : {500, 2000})
      for (const char* order : {"forward", "backward", "interleaved", "random"}) {
        if (cells > 500 && std::string(order) != "interleaved") continue;
        SCOPED_TRACE(std::string(how) + ", " + order + " of " + std::to_string(cells));
        const std::vector<int32_t> rows = ChainRows(order, cells);
        TEvalBook book;
        FillSpillChain(book, rows, 1, how);
        const std::string total = "D1";
        book.Put(total, "=SUM(B1:B" + Row(cells) + ")");
        book.Eval.RecalculateAll();
        ExpectSpillChain(book, rows, 1, "recalculated");
        // Each row's B holds 2 + 2k for k = 0 .. cells - 1.
        EXPECT_EQ(book.Get(total), std::to_string(int64_t{cells} * (cells + 1)));
        Change(book, "A" + Row(rows.back()), "=SEQUENCE(1,2,101)");
        ExpectSpillChain(book, rows, 101, "after an edit of its end");
        EXPECT_EQ(book.Get(total), std::to_string(int64_t{cells} * (cells + 1) + int64_t{100} * cells));
        const std::size_t middle = rows.size() / 2;
        Change(book, "A" + Row(rows[middle]), "=SEQUENCE(1,2,7)");
        const std::vector<int32_t> head(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(middle) + 1);
        ExpectSpillChain(book, head, 7, "after an edit in the middle");
        book.Eval.RecalculateAll();
        ExpectSpillChain(book, head, 7, "recalculated again");
        EXPECT_TRUE(book.Eval.Messages().empty()) << book.Eval.Messages().front();
      }
}

// A block read through INDIRECT or OFFSET by a formula computed before its anchor: the reader
// computes again after the block, in every recalculation.
TEST(DeepChains, BlocksReadThroughIndirectBeforeTheirAnchor) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Cells;
    std::vector<std::pair<const char*, const char*>> Shows;
  } const cases[] = {
      {"INDIRECT before the anchor", {{"A1", "=INDIRECT(\"E7\")*2"}, {"E5", "=SEQUENCE(3,1,5)"}}, {{"A1", "14"}}},
      {"OFFSET over a range", {{"A1", "=SUM(OFFSET(E1,5,0,2,1))"}, {"E5", "=SEQUENCE(3,1,5)"}}, {{"A1", "13"}}},
      {"read as a reference by its own anchor", {{"J1", "=ROW(INDIRECT(\"2:3\"))"}, {"J5", "=SUM(OFFSET(J1,0,0,2))"}},
       {{"J1", "2"}, {"J2", "3"}, {"J5", "5"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEvalBook book;
    for (const auto& [ref, input] : c.Cells) book.Put(ref, input);
    for (int round = 1; round <= 2; ++round) {
      book.Eval.RecalculateAll();
      for (const auto& [ref, shows] : c.Shows) EXPECT_EQ(book.Get(ref), shows) << ref << " round " << round;
    }
  }
}

// Spills that feed themselves, directly or through others, are cycles: "#CIRC!", never the
// numbers of some round.
TEST(DeepChains, SpillsFeedingThemselvesAreCycles) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Cells;
    std::vector<std::pair<const char*, const char*>> Shows;
  } const cases[] = {
      {"reads its own area through a range",
       {{"A10", "=SEQUENCE(3)+SUM(A11:A12)"}, {"C1", "=A10"}},
       {{"A10", "#CIRC!"}, {"A11", ""}, {"A12", ""}, {"C1", "#CIRC!"}}},
      {"reads a cell of its own area", {{"A10", "=SEQUENCE(3)+A12"}}, {{"A10", "#CIRC!"}, {"A11", ""}}},
      {"reads its own area in a row", {{"B2", "=SEQUENCE(1,3)*COUNT(C2:D2)"}}, {{"B2", "#CIRC!"}, {"C2", ""}}},
      {"two rows reading each other's spill",
       {{"A1", "=SEQUENCE(1,2,B2+1)"}, {"A2", "=SEQUENCE(1,2,B1+1)"}, {"D1", "=A1+A2"}},
       {{"A1", "#CIRC!"}, {"A2", "#CIRC!"}, {"D1", "#CIRC!"}}},
      {"beside its area: no cycle", {{"A10", "=SEQUENCE(3)+SUM(B10:B12)"}, {"B11", "5"}}, {{"A10", "6"}, {"A12", "8"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const bool typed : {false, true}) {
      TEvalBook book;
      for (const auto& [ref, input] : c.Cells) typed ? book.Edit(ref, input) : book.Put(ref, input);
      if (!typed) book.Eval.RecalculateAll();
      for (const auto& [ref, shows] : c.Shows) EXPECT_EQ(book.Get(ref), shows) << ref << (typed ? " typed" : "");
    }
  }
}

}  // namespace DeepChainsTestFile
