// Formulas filled down a column over ranges of their own (growing from a fixed first row, or
// shrinking towards a fixed last one) are answered from indexes of whole columns: their values
// equal those a workbook computes by scans alone (an index budget of one entry builds no index),
// after the load, after edits in the middle of the column, after rows are inserted and deleted,
// on helper threads, and under an index budget so small that indexes are dropped and built again
// within one recalculation. Lookups inside LAMBDA calls reuse one index of the range they read.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../xlsx/BoundedRun.hpp"
#include "EvaluatorTestSupport.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.UndoManager.hpp"

namespace RunningRangesTestFile {

using namespace Quadrivon;
using QdvTest::A1;
using QdvTest::TEvalBook;

constexpr int32_t Rows = 40;

// The forms by the row they stand in ({r}: the row, {p}: the row above), one column each from E.
const char* const Forms[] = {
    "=COUNTIF($A$1:A{r},A{r})",
    "=COUNTIF($A$1:A{r},\"<\"&A{r})",
    "=ISNA(MATCH(A{r},$A$1:A{p},0))",
    "=ISNA(VLOOKUP(A{r},$A$1:A{p},1,FALSE))",
    "=SUMIF($A$1:A{r},A{r},$C$1:C{r})",
    "=SUMIFS($C$1:C{r},$A$1:A{r},A{r})",
    "=SUMIFS($C$1:C{r},$A$1:A{r},A{r},$D$1:D{r},\">\"&D{r})",
    "=COUNTIF(S!A{r}:A100000,\">\"&{r})",
};
constexpr int32_t FirstFormulaCol = 5;
constexpr int32_t FormCount = static_cast<int32_t>(std::size(Forms));

std::string FormulaAt(const char* AForm, int32_t ARow) {
  std::string text = AForm;
  for (const auto& [mark, value] : {std::pair{std::string("{r}"), ARow}, std::pair{std::string("{p}"), ARow - 1}})
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
      text.replace(at, mark.size(), std::to_string(value));
  return text;
}

// A column of keys with repeats (numbers, a text in two cases, an empty cell), amounts whose sums
// depend on the order of adding, and a second criteria column; S!A holds numbers.
void Fill(TEvalBook& ABook) {
  ABook.Book.AddSheet(u"S");
  std::mt19937 rng(23);
  static const char* const keys[] = {"1", "2", "2", "3", "5", "8", "0.1", "pear", "PEAR", ""};
  static const char* const amounts[] = {"0.1", "0.7", "1E+16", "-3", "2.5", "t"};
  for (int32_t r = 1; r <= Rows; ++r) {
    ABook.Put(A1(1, r), keys[rng() % std::size(keys)]);
    ABook.Put(A1(3, r), amounts[rng() % std::size(amounts)]);
    ABook.Put(A1(4, r), std::to_string(rng() % 4));
    ABook.Put(A1(1, r), std::to_string(rng() % 60), 1);
  }
  for (int32_t r = 2; r <= Rows; ++r)
    for (int32_t f = 0; f < FormCount; ++f) ABook.Put(A1(FirstFormulaCol + f, r), FormulaAt(Forms[f], r));
}

// The values of the formula columns, as bits.
std::vector<std::string> Shown(TEvalBook& ABook) {
  std::vector<std::string> shown;
  for (int32_t r = 1; r <= Rows + 4; ++r)
    for (int32_t c = FirstFormulaCol; c < FirstFormulaCol + FormCount; ++c) {
      const TCellValue v = ABook.Sheet()->GetEffectiveValue(TCellAddress::Create(c, r));
      std::string text = A1(c, r) + "=" + QdvTest::U8(v.ToDisplayString());
      if (v.Kind == cvkNumber) {
        uint64_t bits;
        std::memcpy(&bits, &v.Number, sizeof bits);
        text += " bits " + std::to_string(bits);
      }
      shown.push_back(text);
    }
  return shown;
}

// The steps a user takes; each is taken on a book with indexes and on one without.
struct TStep {
  const char* Name;
  std::function<void(TEvalBook&)> Take;
};

void ShiftRows(TEvalBook& ABook, bool ADelete, int32_t AFirst, int32_t ACount) {
  TUndoManager& history = ABook.Book.UndoManager();
  history.ExecuteCommand(std::make_shared<TRowColShiftCommand>(&ABook.Book, 0, true, ADelete, AFirst, ACount));
  TChangedCells change;
  history.CollectLastChange(change);
  ABook.Eval.RecalculateChanged(change);
}

const std::vector<TStep>& Steps() {
  static const std::vector<TStep> steps = {
      {"load", [](TEvalBook& B) { B.Eval.RecalculateAll(); }},
      {"a key edited in the middle", [](TEvalBook& B) { B.Edit("A20", "2"); }},
      {"a key turned into text", [](TEvalBook& B) { B.Edit("A7", "pear"); }},
      {"an amount edited", [](TEvalBook& B) { B.Edit("C12", "0.2"); }},
      {"a key emptied", [](TEvalBook& B) { B.Edit("A3", ""); }},
      {"rows inserted", [](TEvalBook& B) { ShiftRows(B, false, 15, 2); }},
      {"keys written into them", [](TEvalBook& B) {
         B.Edit("A15", "3");
         B.Edit("A16", "8");
       }},
      {"rows deleted", [](TEvalBook& B) { ShiftRows(B, true, 5, 3); }},
      {"the other sheet edited", [](TEvalBook& B) { B.Edit("A9", "59", 1); }},
      {"recalculated in full", [](TEvalBook& B) { B.Eval.RecalculateAll(); }},
  };
  return steps;
}

// Sets the index budget for the scope and puts the default back after.
class TBudgetScope {
 public:
  explicit TBudgetScope(int64_t AEntries) noexcept { TRangeQueryCache::SetEntryBudget(AEntries); }
  ~TBudgetScope() { TRangeQueryCache::SetEntryBudget(0); }
  TBudgetScope(const TBudgetScope&) = delete;
  TBudgetScope& operator=(const TBudgetScope&) = delete;
};

struct TVariant {
  const char* Name;
  int64_t Entries;  // the index budget of the book with indexes (0: the default)
  unsigned Helpers;  // helper threads (0: none)
};

// After every step both books show the same values.
void CompareWithScans(const TVariant& AVariant) {
  if (AVariant.Helpers) TFormulaEvaluator::SetHelperTuningForTesting(AVariant.Helpers, 8);
  TEvalBook indexed, scanned;
  if (!AVariant.Helpers) indexed.Eval.SetHelperThreads(0);
  scanned.Eval.SetHelperThreads(0);
  Fill(indexed);
  Fill(scanned);
  for (const TStep& step : Steps()) {
    {
      TBudgetScope budget(AVariant.Entries);
      step.Take(indexed);
    }
    {
      TBudgetScope budget(1);
      step.Take(scanned);
    }
    EXPECT_EQ(Shown(indexed), Shown(scanned)) << AVariant.Name << ", after " << step.Name;
    EXPECT_LE(scanned.Eval.RangeCache().SharedEntries(), 1) << step.Name;
  }
  const TRangeQueryCache& cache = indexed.Eval.RangeCache();
  if (AVariant.Helpers) {
    // Each helper's cache is its own, the workbook's budget holds them all, and which thread
    // computes which formulas is the scheduler's choice: this thread's cache may have built none.
    TFormulaEvaluator::SetHelperTuningForTesting(0, 0);
    return;
  }
  EXPECT_GT(cache.IndexesBuilt(), 0) << AVariant.Name;
  if (AVariant.Entries > 0) {
    EXPECT_GT(cache.IndexesDropped(), 0) << AVariant.Name;
  } else {
    // The forms read ranges of their own: an index per column and kind, not per formula.
    EXPECT_LT(cache.IndexesBuilt(), int64_t{Rows} * 2) << AVariant.Name;
  }
}

TEST(RunningRanges, FillDownFormsEqualTheScans) {
  for (const TVariant& v : {TVariant{"the default budget", 0, 0}, TVariant{"a budget of a few indexes", 450, 0}})
    CompareWithScans(v);
}

TEST(RunningRanges, FillDownFormsOnHelperThreadsEqualTheScans) {
  for (const TVariant& v : {TVariant{"helpers", 0, 3}, TVariant{"helpers and a small budget", 450, 3}})
    CompareWithScans(v);
}

// A lookup inside the calls of MAP, BYROW, BYCOL, SCAN, REDUCE and MAKEARRAY: the value of the
// same comparisons made at once, and one index of the column read built for all the calls.
TEST(RunningRanges, LookupsInsideLambdaCallsShareOneIndex) {
  struct TCase {
    const char* Formula;
    const char* Same;  // the same comparisons without a lambda
  };
  const TCase cases[] = {
      {"=SUM(MAP(SEQUENCE(50),LAMBDA(x,COUNTIF(S!A:A,\">\"&x))))", "=SUM(COUNTIF(S!A1:A60,\">\"&SEQUENCE(50)))"},
      {"=SUM(BYROW(SEQUENCE(50),LAMBDA(x,COUNTIF(S!A:A,\"<=\"&x))))", "=SUM(COUNTIF(S!A1:A60,\"<=\"&SEQUENCE(50)))"},
      {"=SUM(BYCOL(SEQUENCE(1,50),LAMBDA(x,COUNTIF(S!A:A,x))))", "=SUM(COUNTIF(S!A1:A60,SEQUENCE(50)))"},
      {"=REDUCE(0,SEQUENCE(50),LAMBDA(a,x,a+COUNTIF(S!A:A,\">\"&x)))", "=SUM(COUNTIF(S!A1:A60,\">\"&SEQUENCE(50)))"},
      {"=SUM(SCAN(0,SEQUENCE(50),LAMBDA(a,x,SUMIF(S!A:A,x,S!B:B))))", "=SUM(SUMIF(S!A1:A60,SEQUENCE(50),S!B1:B60))"},
      {"=SUM(MAKEARRAY(50,1,LAMBDA(r,c,IFERROR(MATCH(r,S!A:A,0),0))))",
       "=SUM(IFERROR(MATCH(SEQUENCE(50),S!A1:A60,0),0))"},
  };
  for (const TCase& c : cases) {
    TEvalBook book;
    book.Book.AddSheet(u"S");
    std::mt19937 rng(29);
    for (int32_t r = 1; r <= 60; ++r) {
      book.Put(A1(1, r), std::to_string(rng() % 70), 1);
      book.Put(A1(2, r), std::to_string(rng() % 9), 1);
    }
    book.Put("A1", c.Formula);
    book.Put("A2", c.Same);
    book.Eval.RecalculateAll();
    EXPECT_EQ(book.Get("A1"), book.Get("A2")) << c.Formula;
    EXPECT_NE(book.Get("A1"), "0") << c.Formula;
    EXPECT_GE(book.Eval.RangeCache().IndexesBuilt(), 1) << c.Formula;
    EXPECT_LE(book.Eval.RangeCache().IndexesBuilt(), 2) << c.Formula;
  }
}

// A running count filled down 8,000 rows ended the load with std::bad_alloc at 4 GB: now, in a
// child process limited to 300 MB, one index of the column answers every row.
TEST(RunningRanges, ARunningCountOverThousandsOfRowsLoadsInBoundedMemory) {
  const std::string failure = BoundedRun::RunBounded<int>(
      "a running count over 8,000 rows", [] { return 0; },
      [](const int&) -> std::string {
        TEvalBook book;
        for (int32_t r = 1; r <= 8000; ++r) {
          book.Put(A1(1, r), std::to_string(r % 100));
          book.Put(A1(2, r), FormulaAt("=COUNTIF($A$1:A{r},A{r})", r));
        }
        book.Eval.RecalculateAll();
        if (book.Get("B8000") != "80") return "B8000 shows " + book.Get("B8000");
        return book.Get("B150") == "2" ? "" : "B150 shows " + book.Get("B150");
      },
      rlim_t{300} << 20);
  EXPECT_EQ(failure, "");
}

}  // namespace RunningRangesTestFile
