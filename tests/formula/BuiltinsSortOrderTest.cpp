// SORT and SORTBY against a brute-force twin: the order a stable sort gives with the plain
// comparison (kinds in turn, texts by the locale's case-insensitive collation, empty cells last
// in either direction), over random columns mixing numbers, texts in several spellings, logicals,
// errors and empty cells.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.TextLocale.hpp"

namespace BuiltinsSortOrderTestFile {

using namespace Quadrivon;

namespace {

// Each round fills two random columns, sorts line indices with std::stable_sort and a hand-written
// comparison, and expects SORT and SORTBY to return the lines in the same order. KindOf,
// ErrorOrder and PlainCompare form that comparison for filled cells; empty cells must be dealt
// with before it is called, since KindOf would put them in one group with errors. RandomValue
// draws from few distinct values so that ties are frequent, and Column attaches the original index
// to each value, which makes a broken tie visible in the result.
int KindOf(const TCellValue& A) {
  switch (A.Kind) {
    case cvkNumber: return 0;
    case cvkText: return 1;
    case cvkBoolean: return 2;
    default: return 3;
  }
}

// The rank is the position in the list: ceNull gives 0, ceDiv0 gives 1 and ceNA gives 6. A code
// that is not listed gets 7, because std::find then returns the end, so it sorts after the listed
// ones.
int ErrorOrder(TCellErrorCode ACode) {
  const TCellErrorCode order[] = {ceNull, ceDiv0, ceValue, ceRef, ceName, ceNum, ceNA};
  return static_cast<int>(std::find(std::begin(order), std::end(order), ACode) - std::begin(order));
}

int PlainCompare(const TCellValue& A, const TCellValue& B) {
  if (KindOf(A) != KindOf(B)) return KindOf(A) < KindOf(B) ? -1 : 1;
  switch (A.Kind) {
    // Neither test holds for -0.0 against 0.0, so the two tie and must keep their input order.
    case cvkNumber: return A.Number < B.Number ? -1 : A.Number > B.Number ? 1 : 0;
    case cvkText: return LocaleCompareText(A.Text.View(), B.Text.View(), true);
    case cvkBoolean: return int(A.BooleanValue) - int(B.BooleanValue);
    default: return ErrorOrder(A.ErrorCode) - ErrorOrder(B.ErrorCode);
  }
}

TCellValue RandomValue(std::mt19937& ARandom) {
  static const char16_t* texts[] = {u"apple", u"Apple", u"APPLE", u"äpple", u"b",  u"B ", u"",  u"zeta",
                                    u"Zeta",  u"10",    u"9",     u"a-b",   u"ab", u"é",  u"e", u"E"};
  // Three of the seven outcomes reach the default, so texts are the most frequent kind. Numbers
  // are whole values from -3 to 3, with -0.0 mixed in.
  switch (ARandom() % 7) {
    case 0: return TCellValue();
    case 1: return TCellValue::FromBoolean(ARandom() % 2 == 0);
    case 2: return TCellValue::FromError(ARandom() % 2 ? ceNA : ceDiv0);
    case 3: return TCellValue::FromNumber(ARandom() % 3 == 0 ? -0.0 : static_cast<double>(ARandom() % 7) - 3.0);
    default: return TCellValue::FromText(texts[ARandom() % std::size(texts)]);
  }
}

// Column 1 the value, column 2 the line number, so that the order of equal keys shows.
TFormulaArg Column(const std::vector<TCellValue>& AValues) {
  std::vector<TCellValue> cells;
  for (std::size_t i = 0; i < AValues.size(); ++i) {
    cells.push_back(AValues[i]);
    cells.push_back(TCellValue::FromNumber(static_cast<double>(i)));
  }
  // The cells lie row by row, two to a row, so the vector must hold twice as many values as the
  // row count says.
  return TFormulaArg::FromRange(std::move(cells), static_cast<int32_t>(AValues.size()), 2);
}

}  // namespace

TEST(BuiltinsSortOrder, MatchesAStableSortByThePlainComparison) {
  // The fixed seed gives the same columns on every run, so the round and line in a failure message
  // are enough to find the case again.
  std::mt19937 random(7);
  TFormulaContext context;
  for (int round = 0; round < 40; ++round) {
    const int lines = 1 + static_cast<int>(random() % 300);
    std::vector<TCellValue> first, second;
    for (int i = 0; i < lines; ++i) {
      first.push_back(RandomValue(random));
      second.push_back(RandomValue(random));
    }
    for (bool descending : {false, true}) {
      // SORT by the first column; SORTBY by both, the second in the other direction.
      std::vector<int> expectSort(static_cast<std::size_t>(lines)), expectBy;
      for (int i = 0; i < lines; ++i) expectSort[static_cast<std::size_t>(i)] = i;
      // Both index lists must start in input order, because stable_sort keeps ties in the order it
      // finds them.
      expectBy = expectSort;
      auto less = [](const TCellValue& A, const TCellValue& B, bool ADesc, int& AResult) {
        const bool ea = A.Kind == cvkEmpty, eb = B.Kind == cvkEmpty;
        if (ea || eb) {
          AResult = ea == eb ? 0 : (ea ? 1 : -1);
          return;
        }
        const int c = PlainCompare(A, B);
        AResult = ADesc ? -c : c;
      };
      std::stable_sort(expectSort.begin(), expectSort.end(), [&](int A, int B) {
        int c;
        less(first[A], first[B], descending, c);
        return c < 0;
      });
      std::stable_sort(expectBy.begin(), expectBy.end(), [&](int A, int B) {
        int c;
        less(first[A], first[B], descending, c);
        // The second key is consulted on a tie only, and in the opposite direction. This must
        // agree with the negated order passed to SORTBY below.
        if (c == 0) less(second[A], second[B], !descending, c);
        return c < 0;
      });
      const double order = descending ? -1.0 : 1.0;
      const std::vector<TFormulaArg> sortArgs = {Column(first), TFormulaArg::FromScalar(TCellValue::FromNumber(1)),
                                                 TFormulaArg::FromScalar(TCellValue::FromNumber(order))};
      const std::vector<TFormulaArg> byArgs = {Column(first), TFormulaArg::FromRange(first, lines, 1),
                                               TFormulaArg::FromScalar(TCellValue::FromNumber(order)),
                                               TFormulaArg::FromRange(second, lines, 1),
                                               TFormulaArg::FromScalar(TCellValue::FromNumber(-order))};
      const TFormulaArg sorted = EvaluateCoreFunctionArray(FindCoreFunction(u"SORT"), sortArgs, context);
      const TFormulaArg sortedBy = EvaluateCoreFunctionArray(FindCoreFunction(u"SORTBY"), byArgs, context);
      // A wrong row count ends the test here, before the loop reads rows that a shorter result
      // would not have.
      ASSERT_EQ(sorted.RowCount, lines);
      ASSERT_EQ(sortedBy.RowCount, lines);
      for (int i = 0; i < lines; ++i) {
        // Column index 1 holds the original line number, so this compares which line landed here
        // and not merely an equal key.
        EXPECT_EQ(sorted.CellAt(i, 1).Number, expectSort[static_cast<std::size_t>(i)])
            << "SORT round " << round << " line " << i;
        EXPECT_EQ(sortedBy.CellAt(i, 1).Number, expectBy[static_cast<std::size_t>(i)])
            << "SORTBY round " << round << " line " << i;
      }
    }
  }
}

}  // namespace BuiltinsSortOrderTestFile
