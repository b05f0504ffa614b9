// The range indexes behind lookups, criteria and running sums: every answer must equal the scan
// that the functions run without them, also after cells of the indexed ranges change.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "FormulaArgs.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Formula.Budget.hpp"
#include "Quadrivon.Formula.RangeCache.hpp"

namespace RangeCacheTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

bool SameBits(const TCellValue& A, const TCellValue& B) {
  if (A.Kind != B.Kind) return false;
  switch (A.Kind) {
    case cvkNumber: return std::memcmp(&A.Number, &B.Number, sizeof(double)) == 0;
    case cvkText: return A.Text.View() == B.Text.View();
    case cvkBoolean: return A.BooleanValue == B.BooleanValue;
    case cvkError: return A.ErrorCode == B.ErrorCode;
    default: return true;
  }
}

// Values chosen so that indexes meet their hard cases: repeated keys, 0 beside -0 and empty
// cells, texts differing in case only, texts that fold outside ASCII, numbers typed as text,
// booleans and errors.
TCellValue RandomValue(std::mt19937& ARng) {
  static const TCellValue pool[] = {V(1),
                                    V(2),
                                    V(2),
                                    V(3.5),
                                    V(0),
                                    V(-0.0),
                                    V(-4),
                                    V(7),
                                    V("kiwi"),
                                    V("KIWI"),
                                    V("\xC3\x84pfel"),
                                    V("\xC3\xA4PFEL"),
                                    V("2"),
                                    V("k*"),
                                    V(true),
                                    V(false),
                                    Err(ceNA),
                                    Blank(),
                                    Blank(),
                                    Blank()};
  return pool[ARng() % std::size(pool)];
}

class RangeCacheTest : public ::testing::Test {
 protected:
  // The same call with and without the cache: the answers must be identical.
  void ExpectSame(const char* AName, std::vector<TFormulaArg> AArgs, const std::string& AWhat) {
    S.Context().RangeCache = nullptr;
    const TCellValue scanned = S.Call(AName, AArgs);
    S.Context().RangeCache = &Cache;
    const TCellValue indexed = S.Call(AName, AArgs);
    S.Context().RangeCache = nullptr;
    EXPECT_TRUE(SameBits(scanned, indexed)) << AName << " " << AWhat << ": scan " << U8(scanned.ToDisplayString())
                                            << ", index " << U8(indexed.ToDisplayString());
  }
  // Writes a cell as the evaluator does (the store, then the note to the cache), or, when
  // AQuietly, as a host would, behind the cache's back.
  void Write(int32_t ACol, int32_t ARow, const TCellValue& AValue, bool AQuietly = false) {
    TCell cell;
    cell.Value = AValue;
    const uint64_t before = S.Sheet().Cells().ColumnVersion(ACol);
    S.Sheet().SetCell(TCellAddress::Create(ACol, ARow), cell);
    if (!AQuietly) Cache.NoteCellWritten(&S.Sheet(), ACol, ARow, before);
  }

  TFnSheet S;
  TRangeQueryCache Cache;
};

}  // namespace

// Random columns A (keys) and B (targets) and a key row 20, queried by every function that uses
// an index, with random edits in between, so stale indexes would show.
TEST_F(RangeCacheTest, AnswersEqualTheScansAcrossEdits) {
  std::mt19937 rng(8);
  for (int32_t r = 1; r <= 12; ++r) {
    Write(1, r, RandomValue(rng));
    Write(2, r, RandomValue(rng));
  }
  for (int32_t c = 1; c <= 8; ++c) Write(c, 20, RandomValue(rng));
  for (int round = 0; round < 60; ++round) {
    const std::string at = "round " + std::to_string(round);
    for (int k = 0; k < 6; ++k) {
      const TFormulaArg key = Arg(RandomValue(rng));
      const TFormulaArg keys = S.Range("A1:A12"), targets = S.Range("B1:B12"), table = S.Range("A1:B12");
      for (double type : {0.0, 1.0, -1.0, 2.0}) ExpectSame("MATCH", {key, keys, Num(type)}, at);
      ExpectSame("MATCH", {key, S.Range("A20:H20"), Num(0)}, at);
      ExpectSame("MATCH", {key, S.Range("A20:H20"), Num(1)}, at);
      ExpectSame("VLOOKUP", {key, table, Num(2), Bool(false)}, at);
      ExpectSame("HLOOKUP", {key, S.Range("A20:H20"), Num(1), Bool(false)}, at);
      ExpectSame("XLOOKUP", {key, keys, targets, Str("none")}, at);
      ExpectSame("SUMIFS", {targets, keys, key}, at);
      ExpectSame("COUNTIFS", {keys, key}, at);
      ExpectSame("COUNTIF", {keys, key}, at);
      ExpectSame("SUMIF", {keys, key, targets}, at);
      ExpectSame("AVERAGEIF", {keys, key}, at);
    }
    for (int32_t last = 1; last <= 12; ++last) ExpectSame("SUM", {S.Range("B2:B" + std::to_string(last + 1))}, at);
    // Edits in the middle of indexed ranges, at their ends, and outside them.
    // Some of them behind the cache's back, as a host edits between recalculations.
    for (int e = 0; e < 3; ++e)
      Write(1 + static_cast<int32_t>(rng() % 3), 1 + static_cast<int32_t>(rng() % 14), RandomValue(rng),
            rng() % 3 == 0);
    if (round % 4 == 0) Write(1 + static_cast<int32_t>(rng() % 8), 20, RandomValue(rng), round % 8 == 0);
  }
}

// The cache is kept between recalculations: whatever changed the cells since an index was built
// (a write nobody reported, a spill, a structural edit, clearing the sheet) makes it stale.
TEST_F(RangeCacheTest, ChangesNobodyReportedAreSeen) {
  for (int32_t r = 1; r <= 4; ++r) Write(1, r, V(r));
  S.Context().RangeCache = &Cache;
  auto sum = [&](const char* ARange) { return S.Call("SUM", {S.Range(ARange)}); };
  auto match = [&](double AKey) { return S.Call("MATCH", {Num(AKey), S.Range("A1:A4"), Num(0)}); };
  EXPECT_TRUE(SameBits(sum("A1:A4"), V(10)));
  EXPECT_TRUE(SameBits(match(3), V(3)));
  Write(1, 2, V(100), true);
  Write(1, 1, V(3), true);
  EXPECT_TRUE(SameBits(sum("A1:A4"), V(110)));
  EXPECT_TRUE(SameBits(match(3), V(1)));
  // A reported write after an unreported one in the same column: the sums still start over.
  Write(1, 3, V(5), true);
  Write(1, 4, V(6));
  EXPECT_TRUE(SameBits(sum("A1:A4"), V(114)));
  // A spill fills cells the store does not hold.
  S.Sheet().Spills().SetSpill(1, 5, 2, 1, {V(0), V(50)});
  EXPECT_TRUE(SameBits(sum("A1:A6"), V(164)));
  S.Sheet().Spills().ClearAnchor(1, 5);
  EXPECT_TRUE(SameBits(sum("A1:A6"), V(114)));
  // Rows inserted above move every value down.
  S.Sheet().InsertRows(1, 1);
  EXPECT_TRUE(SameBits(sum("A1:A4"), V(108)));
  EXPECT_TRUE(SameBits(match(3), V(2)));
  S.Sheet().ClearCells();
  EXPECT_TRUE(SameBits(sum("A1:A4"), V(0)));
  EXPECT_TRUE(SameBits(match(3), Err(ceNA)));
  Cache.Clear();
  EXPECT_TRUE(SameBits(sum("A1:A3"), V(0)));
}

// A sheet that replaces a deleted one may live at the same address: its cells are its own.
TEST_F(RangeCacheTest, ANewSheetAtAnOldAddressIsNotMistakenForIt) {
  TRangeQueryCache cache;
  TCellValue first, second;
  {
    TFnSheet a;
    TCell cell;
    cell.Value = V(7);
    a.Sheet().SetCell(TCellAddress::Create(1, 1), cell);
    a.Context().RangeCache = &cache;
    first = a.Call("SUM", {a.Range("A1:A3")});
    EXPECT_TRUE(SameBits(a.Call("MATCH", {Num(7), a.Range("A1:A3"), Num(0)}), V(1)));
  }
  TFnSheet b;
  TCell cell;
  cell.Value = V(9);
  b.Sheet().SetCell(TCellAddress::Create(1, 2), cell);
  b.Context().RangeCache = &cache;
  EXPECT_TRUE(SameBits(first, V(7)));
  EXPECT_TRUE(SameBits(b.Call("SUM", {b.Range("A1:A3")}), V(9)));
  EXPECT_TRUE(SameBits(b.Call("MATCH", {Num(7), b.Range("A1:A3"), Num(0)}), Err(ceNA)));
}

// Texts typed as numbers read under the regional settings: indexes built under one set are not
// used under another.
TEST_F(RangeCacheTest, NewRegionalSettingsStartTheIndexesOver) {
  Write(1, 1, V("2.5"));
  Write(1, 2, V(2.5));
  Write(2, 1, V(10));
  Write(2, 2, V(20));
  const TFormatSettings saved = FormatSettings();
  auto check = [&](const std::string& AWhat) {
    ExpectSame("SUMIFS", {S.Range("B1:B2"), S.Range("A1:A2"), Num(2.5)}, AWhat);
    ExpectSame("MATCH", {Num(2.5), S.Range("A1:A2"), Num(1)}, AWhat);
    // The cached answer, asked again with the cache in place.
    S.Context().RangeCache = &Cache;
    const TCellValue again = S.Call("SUMIFS", {S.Range("B1:B2"), S.Range("A1:A2"), Num(2.5)});
    S.Context().RangeCache = nullptr;
    EXPECT_TRUE(SameBits(again, S.Call("SUMIFS", {S.Range("B1:B2"), S.Range("A1:A2"), Num(2.5)}))) << AWhat;
  };
  check("full stop");
  TFormatSettings comma = saved;
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  SetFormatSettings(comma);
  check("comma");
  SetFormatSettings(saved);
  check("full stop again");
}

// Criteria ranges of numbers only, so their indexes stay in use: a few edits between queries are
// brought in cell by cell (criteria cells moving between groups, targets changing, cells emptied
// or turned into text), many at once make the index be built again. Every answer equals the scan.
TEST_F(RangeCacheTest, CriteriaIndexesFollowEditsCellByCell) {
  std::mt19937 rng(31);
  static const TCellValue criteria[] = {V(1), V(2), V(2), V(3), V(-0.0), V(0), Blank()};
  static const TCellValue targets[] = {V(1.5), V(2), V(-7), V(1e16), V(1), Err(ceNA), V("t"), Blank()};
  auto pick = [&](const auto& APool) { return APool[rng() % std::size(APool)]; };
  for (int32_t r = 1; r <= 10; ++r) {
    Write(1, r, pick(criteria));
    Write(2, r, pick(targets));
    Write(3, r, pick(criteria));  // a second criteria column: a two-column block
  }
  for (int round = 0; round < 300; ++round) {
    const std::string at = "round " + std::to_string(round);
    for (double key : {0.0, 1.0, 2.0, 3.0, 4.0}) {
      ExpectSame("SUMIFS", {S.Range("B1:B10"), S.Range("A1:A10"), Num(key)}, at);
      ExpectSame("SUMIF", {S.Range("A1:A10"), Num(key), S.Range("B1:B10")}, at);
      ExpectSame("COUNTIFS", {S.Range("A1:A10"), Num(key)}, at);
      ExpectSame("COUNTIF", {S.Range("A1:C10"), Num(key)}, at);
      ExpectSame("AVERAGEIF", {S.Range("A1:A10"), Num(key), S.Range("B1:B10")}, at);
    }
    // Mostly one to three cells, sometimes many; reported or behind the cache's back. A text in
    // a criteria column now and then, which the scan answers until it goes again.
    const int edits = round % 9 == 0 ? 7 : 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const int32_t col = 1 + static_cast<int32_t>(rng() % 3), row = 1 + static_cast<int32_t>(rng() % 11);
      TCellValue value = col == 2 ? pick(targets) : pick(criteria);
      if (col != 2 && rng() % 40 == 0) value = V("x");
      Write(col, row, value, rng() % 2 == 0);
    }
  }
}

// Lookup columns of numbers and running sums are brought up to date cell by cell too: keys that
// repeat, move, vanish and come back (the first of equal keys must win, as the scan finds it),
// 0 beside -0, errors and empty cells; now and then a text or a boolean, which makes the index be
// built again, or more edits than are worth patching. Every answer equals the scan.
TEST_F(RangeCacheTest, ExactIndexesAndRunningSumsFollowEditsCellByCell) {
  std::mt19937 rng(57);
  static const TCellValue numbers[] = {V(1), V(2), V(2), V(3), V(-0.0), V(0), V(5), Err(ceDiv0), Blank()};
  auto pick = [&]() { return numbers[rng() % std::size(numbers)]; };
  constexpr int32_t Rows = 40;
  for (int32_t r = 1; r <= Rows; ++r) Write(1, r, pick());
  for (int32_t c = 1; c <= 12; ++c) Write(c, 50, pick());
  const std::string rows = std::to_string(Rows);
  for (int round = 0; round < 400; ++round) {
    const std::string at = "round " + std::to_string(round);
    for (double key : {-0.0, 1.0, 2.0, 3.0, 5.0, 6.0}) {
      ExpectSame("MATCH", {Num(key), S.Range("A1:A" + rows), Num(0)}, at);
      ExpectSame("MATCH", {Num(key), S.Range("A3:A" + rows), Num(0)}, at);
      ExpectSame("VLOOKUP", {Num(key), S.Range("A1:A" + rows), Num(1), Bool(false)}, at);
      ExpectSame("HLOOKUP", {Num(key), S.Range("A50:L50"), Num(1), Bool(false)}, at);
    }
    for (int32_t last : {1, 7, 19, 33, Rows}) ExpectSame("SUM", {S.Range("A1:A" + std::to_string(last))}, at);
    ExpectSame("SUM", {S.Range("A5:A30")}, at);
    const int edits = round % 13 == 0 ? 9 : 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      TCellValue value = pick();
      if (rng() % 60 == 0) value = rng() % 2 ? V("2") : V(true);
      if (rng() % 5 == 0) Write(1 + static_cast<int32_t>(rng() % 12), 50, value, rng() % 2 == 0);
      else Write(1, 1 + static_cast<int32_t>(rng() % (Rows + 2)), value, rng() % 2 == 0);
    }
  }
}

// The order comparisons of COUNTIF ("<", "<=", ">", ">=" before a number, a text, a logical, an
// error or nothing) answer through a sorted copy of the range: over random blocks of numbers
// (0 beside -0, repeats), texts (case, beyond ASCII, numbers typed as text), logicals, errors
// and empty cells, with edits in between, every count equals the scan's.
TEST_F(RangeCacheTest, OrderComparisonsEqualTheScanAcrossEdits) {
  std::mt19937 rng(91);
  static const char* const operands[] = {"1",     "2",      "-0",   "0",    "3.5",    "-4",    "1E+300", "kiwi",
                                         "KIWI",  "kiwis",  "ki",   "",     "\xC3\x84pfel", "\xC3\xA4pfel0",
                                         "2x",    "TRUE",   "false", "#N/A", "zz",   "a",     "2024-01-10"};
  static const char* const ops[] = {"<", "<=", ">", ">="};
  for (int32_t r = 1; r <= 15; ++r)
    for (int32_t c = 1; c <= 2; ++c) Write(c, r, RandomValue(rng));
  for (int round = 0; round < 120; ++round) {
    const std::string at = "round " + std::to_string(round);
    for (int k = 0; k < 8; ++k) {
      const std::string criterion = std::string(ops[rng() % std::size(ops)]) + operands[rng() % std::size(operands)];
      ExpectSame("COUNTIF", {S.Range("A1:B15"), Str(criterion.c_str())}, at + " " + criterion);
      ExpectSame("COUNTIF", {S.Range("A3:A12"), Str(criterion.c_str())}, at + " " + criterion);
    }
    for (int e = 0; e < 1 + static_cast<int>(rng() % 3); ++e)
      Write(1 + static_cast<int32_t>(rng() % 2), 1 + static_cast<int32_t>(rng() % 16), RandomValue(rng), rng() % 2 == 0);
  }
}

// Ranges of one column that grow from a fixed first row or shrink towards a fixed last one, as
// formulas filled down read them, with each row's own value as the key: answered from indexes
// of the whole column. Over random values with edits in between, under the default budget of
// index entries, one that holds an index or two at a time (so they are dropped and built again),
// and one that holds none: every answer equals the scan.
TEST_F(RangeCacheTest, GrowingAndShrinkingRangesOfOneColumnEqualTheScan) {
  static const char* const ops[] = {"<", "<=", ">", ">="};
  static const char* const operands[] = {"2", "0", "3.5", "kiwi", "\xC3\xA4pfel", "TRUE", "1E+300"};
  struct TBudgetCase {
    int64_t Entries;  // 0: the default
    bool Drops, Builds;
  };
  for (const TBudgetCase& budget : {TBudgetCase{0, false, true}, {300, true, true}, {1, true, false}}) {
    TRangeQueryCache::SetEntryBudget(budget.Entries);
    Cache.Clear();
    std::mt19937 rng(17);
    constexpr int32_t Rows = 24;
    for (int32_t r = 1; r <= Rows; ++r) {
      Write(1, r, RandomValue(rng));
      Write(2, r, RandomValue(rng));
    }
    const int64_t builtBefore = Cache.IndexesBuilt(), droppedBefore = Cache.IndexesDropped();
    for (int round = 0; round < 12; ++round) {
      for (int32_t r = 1; r <= Rows; ++r) {
        const std::string at = "budget " + std::to_string(budget.Entries) + " round " + std::to_string(round) +
                               " row " + std::to_string(r);
        const std::string row = std::to_string(r), last = std::to_string(Rows);
        const TFormulaArg own = Arg(S.Sheet().GetEffectiveValue(TCellAddress::Create(1, r)));
        const TFormulaArg grown = S.Range("A1:A" + row), targets = S.Range("B1:B" + row);
        const TFormulaArg rest = S.Range("A" + row + ":A" + last), restTargets = S.Range("B" + row + ":B" + last);
        const std::string order = std::string(ops[rng() % std::size(ops)]) + operands[rng() % std::size(operands)];
        for (const TFormulaArg& key : {own, Arg(RandomValue(rng))}) {
          ExpectSame("COUNTIF", {grown, key}, at);
          ExpectSame("MATCH", {key, grown, Num(0)}, at);
          ExpectSame("VLOOKUP", {key, grown, Num(1), Bool(false)}, at);
          ExpectSame("XLOOKUP", {key, grown, targets, Str("none")}, at);
          ExpectSame("SUMIF", {grown, key, targets}, at);
          ExpectSame("SUMIFS", {targets, grown, key}, at);
          ExpectSame("AVERAGEIF", {grown, key, targets}, at);
          ExpectSame("COUNTIF", {rest, key}, at);
          ExpectSame("MATCH", {key, rest, Num(0)}, at);
          ExpectSame("SUMIF", {rest, key, restTargets}, at);
        }
        ExpectSame("COUNTIF", {grown, Str(order.c_str())}, at + " " + order);
        ExpectSame("COUNTIF", {rest, Str(order.c_str())}, at + " " + order);
      }
      for (int e = 0; e < 1 + static_cast<int>(rng() % 3); ++e)
        Write(1 + static_cast<int32_t>(rng() % 2), 1 + static_cast<int32_t>(rng() % (Rows + 2)), RandomValue(rng),
              rng() % 2 == 0);
    }
    // A budget of one entry holds indexes of one cell at most.
    if (budget.Builds) {
      EXPECT_GT(Cache.IndexesBuilt(), builtBefore) << budget.Entries;
    }
    EXPECT_EQ(Cache.IndexesDropped() > droppedBefore, budget.Drops) << budget.Entries;
    EXPECT_LE(Cache.SharedEntries(), TRangeQueryCache::EntryBudget()) << budget.Entries;
  }
  TRangeQueryCache::SetEntryBudget(0);
}

// An answer from an index charges the formula's budget with the steps its searches took, not
// one unit whatever it cost: a budget smaller than those steps is refused.
TEST_F(RangeCacheTest, IndexAnswersChargeTheStepsTheyTake) {
  for (int32_t r = 1; r <= 4000; ++r) Write(1, r, V(r % 97));
  S.Context().RangeCache = &Cache;
  for (int ask = 0; ask < 2; ++ask) S.Call("COUNTIF", {S.Range("A1:A" + std::to_string(3000 + ask)), Str("<50")});
  ASSERT_GT(Cache.IndexesBuilt(), 0);
  struct TCase {
    int64_t Work;
    bool Refused;
  };
  for (const TCase& c : {TCase{4, true}, TCase{1000, false}}) {
    TFormulaBudget budget;
    TCellValue count;
    {
      TFormulaBudget::TScope scope(budget, c.Work);
      count = S.Call("COUNTIF", {S.Range("A1:A3500"), Str("<50")});
      EXPECT_EQ(budget.Refused(), c.Refused) << c.Work;
    }
    int below = 0;
    for (int32_t r = 1; r <= 3500; ++r) below += r % 97 < 50;
    if (!c.Refused) {
      EXPECT_TRUE(SameBits(count, V(below))) << U8(count.ToDisplayString());
    }
  }
  S.Context().RangeCache = nullptr;
}

}  // namespace RangeCacheTestFile
