#include <string>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Parser.hpp"
#include "Quadrivon.Formula.TreeCache.hpp"

using namespace Quadrivon;
using QdvTest::U16;

namespace {

// Every node of the shared tree, read from the second cell, must be what parsing the second
// cell's own text gives: same kinds and texts, and references with the same corners.
void ExpectSameAsOwnParse(const TFormulaTreeCache& ACache, uint32_t AId, const std::u16string& AFormula, int32_t ACol,
                          int32_t ARow, const std::string& ACase) {
  const TAstTree own = TFormulaParser::Parse(AFormula);
  const TCompiledFormula& shared = ACache.Get(AId);
  ASSERT_EQ(shared.Tree.NodeCount(), own.NodeCount()) << ACase;
  const TRefShift shift = ACache.ShiftFor(AId, ACol, ARow);
  for (std::size_t i = 0; i < own.NodeCount(); ++i) {
    const TAstNode a(&shared.Tree, static_cast<int32_t>(i)), b(&own, static_cast<int32_t>(i));
    ASSERT_EQ(a.Kind(), b.Kind()) << ACase << " node " << i;
    int32_t c1, r1, c2, r2;
    shift.Corners(a, c1, r1, c2, r2);
    EXPECT_EQ(c1, b.Col()) << ACase << " node " << i;
    EXPECT_EQ(r1, b.Row()) << ACase << " node " << i;
    EXPECT_EQ(c2, b.Col2()) << ACase << " node " << i;
    EXPECT_EQ(r2, b.Row2()) << ACase << " node " << i;
    EXPECT_EQ(a.SheetName(), b.SheetName()) << ACase << " node " << i;
    EXPECT_EQ(a.ColumnName(), b.ColumnName()) << ACase << " node " << i;
    if (a.Kind() != ankCellRef && a.Kind() != ankRange && a.Kind() != ankSheetRef) {
      EXPECT_EQ(a.Text(), b.Text()) << ACase << " node " << i;
    }
  }
}

}  // namespace

// Formulas that are the same relative to their cells share one tree without being parsed again;
// texts that only look alike (a reference inside a string or a table column, a whole column, a
// function name with digits) must not.
TEST(FormulaTreeCache, SharesOnlyFormulasThatAreTheSameRelativeToTheirCells) {
  struct TCase {
    const char* First;
    int32_t FirstCol, FirstRow;
    const char* Second;
    int32_t SecondCol, SecondRow;
    bool Shared;
  };
  const TCase cases[] = {
      {"=A1*2", 2, 1, "=A2*2", 2, 2, true},
      {"=a1*2", 2, 1, "=C7*2", 4, 7, true},
      {"=$A$1*2", 2, 1, "=$A$1*2", 2, 5, true},
      {"=$A$1*2", 2, 1, "=$A$2*2", 2, 2, false},
      {"=A$1+$B2", 3, 1, "=B$1+$B3", 4, 2, true},
      {"=A1", 2, 2, "=A1", 2, 3, false},
      {"=SUM($B$2:B5)", 3, 5, "=SUM($B$2:B6)", 3, 6, true},
      {"=SUM(A:A)", 2, 1, "=SUM(A:A)", 3, 1, false},
      {"=SUM(A:A)", 2, 1, "=SUM(B:B)", 3, 1, true},
      {"=SUM(1:1)", 2, 1, "=SUM(1:1)", 2, 2, false},
      {"=\"A1\"&A1", 2, 1, "=\"A2\"&A2", 2, 2, false},
      {"=T[A1]+A1", 2, 1, "=T[A2]+A2", 2, 2, false},
      {"=LOG10(A1)", 2, 1, "=LOG10(A2)", 2, 2, true},
      {"=1.5E+3+A1", 2, 1, "=1.5E+3+A2", 2, 2, true},
      {"=Sheet1.A1", 2, 1, "=Sheet1.A1", 2, 2, false},
      {"='A1'!B1", 3, 1, "='A1'!B2", 3, 2, true},
      {"=Sheet2!B1+A1", 3, 1, "=Sheet2!B2+A2", 3, 2, true},
      {"=XFD1+A1", 2, 1, "=XFE1+A1", 3, 1, false},
  };
  for (const TCase& c : cases) {
    TFormulaTreeCache cache;
    const std::string name = std::string(c.First) + " / " + c.Second;
    const uint32_t first = cache.Acquire(U16(c.First), c.FirstCol, c.FirstRow);
    const uint32_t second = cache.Acquire(U16(c.Second), c.SecondCol, c.SecondRow);
    EXPECT_EQ(first == second, c.Shared) << name;
    EXPECT_EQ(cache.TreeCount(), c.Shared ? 1u : 2u) << name;
    ExpectSameAsOwnParse(cache, second, U16(c.Second), c.SecondCol, c.SecondRow, name);
    // Released by both users, the tree goes, and the text finds nothing stale afterwards.
    cache.Release(first);
    cache.Release(second);
    EXPECT_EQ(cache.TreeCount(), 0u) << name;
    const uint32_t again = cache.Acquire(U16(c.Second), c.SecondCol, c.SecondRow);
    ExpectSameAsOwnParse(cache, again, U16(c.Second), c.SecondCol, c.SecondRow, name + " again");
  }
}

// A tree parsed in another cache is taken over when this one has none the same relative to its
// cell, and shared otherwise, found by its text or by its shape: every cell counts as a user.
TEST(FormulaTreeCache, TakesOverTreesOfAnotherCache) {
  TFormulaTreeCache kept, other;
  const uint32_t own = kept.Acquire(u"=A1*2", 2, 1);  // B1
  const struct {
    const char16_t* Formula;
    int32_t Col, Row;
    bool Shared;  // with the tree kept, else taken over
  } cases[] = {
      {u"=A5*2", 2, 5, true},          // the same text relative to its cell
      {u"=A5 * 2", 2, 5, true},        // spaced otherwise: the same shape
      {u"=A5*3", 2, 5, false},         // another formula
      {u"=\"\x01\"&A5", 2, 5, false},  // a text the cache cannot key
  };
  for (const auto& c : cases) {
    const std::string name = QdvTest::U8(c.Formula);
    const uint32_t theirs = other.Acquire(c.Formula, c.Col, c.Row);
    const std::size_t before = kept.TreeCount();
    const uint32_t id = kept.AcquireFrom(other, theirs);
    EXPECT_EQ(id == own, c.Shared) << name;
    EXPECT_EQ(kept.TreeCount(), before + (c.Shared ? 0 : 1)) << name;
    EXPECT_EQ(other.TreeCount(), 0u) << name << ": the other cache keeps no tree it gave";
    ExpectSameAsOwnParse(kept, id, c.Formula, c.Col, c.Row, name);
    // Found again, now in this cache.
    EXPECT_EQ(kept.Acquire(c.Formula, c.Col, c.Row), id) << name;
  }
  // B1, the two shared cells and the two acquired again: the tree goes with its fifth release.
  for (int i = 0; i < 4; ++i) kept.Release(own);
  EXPECT_EQ(kept.TreeCount(), 3u);
  kept.Release(own);
  EXPECT_EQ(kept.TreeCount(), 2u);
}
