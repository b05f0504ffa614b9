// Descriptive statistics: which values count, order statistics, ranks and the array results.

#include <cmath>

#include "EvaluatorTestSupport.hpp"
#include "FormulaArgs.hpp"

namespace BuiltinsStatisticsTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// Descriptive statistics are checked against values that can be worked out by hand, mostly by
// calling one function at a time with typed arguments, an in-memory column or a range on a test
// sheet. The three sources matter because texts, logicals and empty cells count differently in
// each. Numeric results go through ExpectNear, while errors are compared exactly with the
// constants here. The last test instead puts formulas into a workbook and recalculates it, to see
// array results spread over neighbouring cells.
const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), DIV0 = Err(ceDiv0), NUM = Err(ceNum);

// The tolerance is relative for large results and absolute below 1: wanting 1e100 allows 1e87,
// wanting 0.2 allows 1e-13. The ASSERT leaves just this helper, so the calling test carries on
// after a wrong kind.
void ExpectNear(const TCellValue& AGot, double AWant) {
  ASSERT_EQ(AGot.Kind, cvkNumber) << U8(AGot.ToDisplayString());
  EXPECT_NEAR(AGot.Number, AWant, 1e-13 * std::max(1.0, std::fabs(AWant)));
}

// A column A1:A7 holding 2, 4, TRUE, "7" (text), an empty cell, "abc" and 6.
void FillMixed(TFnSheet& S) { S.Fill("A1", {{V(2)}, {V(4)}, {V(true)}, {V("7")}, {Blank()}, {V("abc")}, {V(6)}}); }

}  // namespace

TEST(BuiltinsStatistics, WhichValuesCount) {
  TFnSheet s;
  FillMixed(s);
  const TFormulaArg a = s.Range("A1:A7");
  // Blocks: only numbers; the A variants add TRUE as 1 and texts as 0; empty cells never count.
  ExpectNear(s.Call("VAR.S", {a}), 4.0);               // 2, 4, 6
  // The six values sum to 13 and their squares to 57, so the squared deviations are 57 - 169/6 =
  // 28.8333, and dividing by 5 gives 5.7667.
  ExpectNear(s.Call("VARA", {a}), 5.766666666666667);  // 2, 4, 1, 0, 0, 6
  // The same 28.8333 is divided by 6 instead of 5 before the root is taken.
  ExpectNear(s.Call("STDEVPA", {a}), 2.1921577396609844);
  ExpectNear(s.Call("AVERAGEA", {a}), 13.0 / 6.0);
  ExpectNear(s.Call("MINA", {a}), 0.0);
  ExpectNear(s.Call("MAXA", {s.Range("E1:E5")}), 0.0);  // nothing at all
  // Typed arguments convert; a typed text that is no number is "#VALUE!".
  ExpectNear(s.Call("STDEV", {Num(2), Str("4"), Bool(true)}), std::sqrt(7.0 / 3.0));
  EXPECT_EQ(s.Call("STDEV", {Num(2), Str("four")}), VALUE);
  // A referenced single cell reads like a block cell.
  ExpectNear(s.Call("VAR.P", {s.Range("A1"), s.Range("A3"), s.Range("A4"), Num(4)}), 1.0);
  // Errors pass through.
  s.Set("A5", Err(ceNA));
  // The range was built before A5 changed, yet the call has to see the error now stored there.
  EXPECT_EQ(s.Call("STDEV.P", {a}), NA);
  EXPECT_EQ(s.Call("AVERAGEA", {a}), NA);
  EXPECT_EQ(s.Call("MEDIAN", {Num(1), ErrArg(ceDiv0)}), DIV0);
  // Not enough numbers.
  EXPECT_EQ(Call("STDEV", {Num(1)}), DIV0);
  EXPECT_EQ(Call("VARP", {Column({V("a")})}), DIV0);
}

TEST(BuiltinsStatistics, ShapeAndMeans) {
  const TFormulaArg ten = Column({V(1), V(2), V(3), V(4), V(5), V(6), V(7), V(8), V(9), V(10)});
  ExpectNear(Call("KURT", {ten}), -1.2);
  ExpectNear(Call("SKEW", {Column({V(1), V(2), V(3), V(4), V(10)})}), 1.6970562748477141);
  ExpectNear(Call("SKEW.P", {Column({V(1), V(2), V(3), V(4), V(10)})}), 1.1384199576606167);
  // The sample formula divides by n - 3, so three values are too few.
  EXPECT_EQ(Call("KURT", {Column({V(1), V(2), V(3)})}), DIV0);
  EXPECT_EQ(Call("SKEW", {Column({V(5), V(5), V(5)})}), DIV0);  // no spread
  ExpectNear(Call("GEOMEAN", {Column({V(1), V(2), V(4)})}), 2.0);
  // Multiplying first would overflow at 1e600. The exponents add up to 300, and a third of that
  // gives 1e100.
  ExpectNear(Call("GEOMEAN", {Column({V(1e300), V(1e300), V(1e-300)})}), 1e100);  // product leaves the doubles
  EXPECT_EQ(Call("GEOMEAN", {Num(0), Num(1)}), NUM);
  ExpectNear(Call("HARMEAN", {Column({V(1), V(2), V(4)})}), 12.0 / 7.0);
  EXPECT_EQ(Call("HARMEAN", {Num(-1), Num(1)}), NUM);
  ExpectNear(Call("AVEDEV", {Column({V(4), V(5), V(6), V(7), V(5), V(4), V(3)})}), 1.0204081632653061);
  ExpectNear(Call("DEVSQ", {Column({V(4), V(5), V(8), V(7), V(11), V(4), V(3)})}), 48.0);
  ExpectNear(Call("STDEV", {Column({V(1e9 + 1), V(1e9 + 2), V(1e9 + 3)})}), 1.0);  // no cancellation
  ExpectNear(Call("TRIMMEAN", {ten, Num(0.2)}), 5.5);
  // A fifth of 11 values is 2.2, which is cut to an even 2, one from each end. Without the 1 and
  // the 7 the sum is 34, and 34/9 is 3.7778.
  ExpectNear(Call("TRIMMEAN", {Column({V(4), V(5), V(6), V(7), V(2), V(3), V(4), V(5), V(1), V(2), V(3)}), Num(0.2)}),
             3.7777777777777777);
  EXPECT_EQ(Call("TRIMMEAN", {ten, Num(1)}), NUM);
  EXPECT_EQ(Call("TRIMMEAN", {ten, Num(-0.1)}), NUM);
}

TEST(BuiltinsStatistics, OrderStatisticsAndRanks) {
  const TFormulaArg four = Column({V(4), V(1), V(3), V(2)});
  ExpectNear(Call("MEDIAN", {four}), 2.5);
  ExpectNear(Call("MEDIAN", {Num(3), Num(1), Num(2)}), 2.0);
  // With no numbers at all MEDIAN answers #NUM!, where the variance functions above answer
  // #DIV/0!.
  EXPECT_EQ(Call("MEDIAN", {Column({V("a")})}), NUM);
  ExpectNear(Call("MODE", {Column({V(1), V(2), V(2), V(1)})}), 1.0);  // ties: first met
  EXPECT_EQ(Call("MODE.SNGL", {Column({V(1), V(2), V(3)})}), NA);
  // The inclusive form places 0.25 at 0.25 * 3 = 0.75 steps past the smallest value, giving 1.75.
  // The exclusive form uses rank 0.25 * 5 = 1.25, hence 1.25.
  ExpectNear(Call("PERCENTILE", {four, Num(0.25)}), 1.75);
  ExpectNear(Call("PERCENTILE.EXC", {four, Num(0.25)}), 1.25);
  // Rank 0.1 * 5 = 0.5 lies before the first value, and the exclusive form does not extrapolate.
  EXPECT_EQ(Call("PERCENTILE.EXC", {four, Num(0.1)}), NUM);
  EXPECT_EQ(Call("PERCENTILE.INC", {four, Num(1.5)}), NUM);
  // The quartile number is cut to 4, which means the maximum.
  ExpectNear(Call("QUARTILE", {four, Num(4.7)}), 4.0);
  ExpectNear(Call("QUARTILE.EXC", {four, Num(1)}), 1.25);
  EXPECT_EQ(Call("QUARTILE.EXC", {four, Num(4)}), NUM);
  ExpectNear(Call("LARGE", {four, Num(1)}), 4.0);
  ExpectNear(Call("SMALL", {four, Num(1.2)}), 2.0);  // a fractional k counts up
  EXPECT_EQ(Call("SMALL", {four, Num(5)}), NUM);
  EXPECT_EQ(Call("LARGE", {four, Num(0)}), NUM);
  // PERCENTRANK interpolates between neighbours and cuts (not rounds) to the significance.
  const TFormulaArg ten = Column({V(1), V(2), V(3), V(4), V(5), V(6), V(7), V(8), V(9), V(10)});
  // Six of the ten values are below 7, so the rank is 6/9 = 0.6666, cut to three digits by
  // default. The exclusive form divides by n + 1 instead: 9/11 = 0.818 is cut to 0.81.
  ExpectNear(Call("PERCENTRANK", {ten, Num(7)}), 0.666);
  ExpectNear(Call("PERCENTRANK.INC", {ten, Num(5.12), Num(6)}), 0.457777);
  ExpectNear(Call("PERCENTRANK.EXC", {ten, Num(9), Num(2)}), 0.81);
  ExpectNear(Call("PERCENTRANK.EXC", {ten, Num(2.5), Num(7)}), 0.2272727);
  ExpectNear(Call("PERCENTRANK.INC",
                  {Column({V(0.1), V(0.2), V(0.3), V(0.4), V(0.5), V(0.6), V(0.7), V(0.8), V(0.9), V(1.0), V(1.1)}),
                   Num(0.3)}),
             0.2);  // 0.2 exactly, not 0.199
  EXPECT_EQ(Call("PERCENTRANK", {ten, Num(11)}), NA);
  EXPECT_EQ(Call("PERCENTRANK", {ten, Num(5), Num(0)}), NUM);
  // The two fives hold ranks 2 and 3 in either direction, so both share 2.5.
  ExpectNear(Call("RANK.AVG", {Num(5), Column({V(7), V(5), V(5), V(1)})}), 2.5);
  ExpectNear(Call("RANK.AVG", {Num(5), Column({V(7), V(5), V(5), V(1)}), Num(1)}), 2.5);
  ExpectNear(Call("RANK.AVG", {Num(7), Column({V(7), V(5), V(5), V(1)}), Num(1)}), 4.0);
  EXPECT_EQ(Call("RANK.AVG", {Num(6), Column({V(7), V(5), V(5), V(1)})}), NA);
}

TEST(BuiltinsStatistics, ConditionalAverageAndExtremes) {
  TFnSheet s;
  s.Fill("A1", {{V(10), V("x"), V(1)}, {V(20), V("y"), V(2)}, {V(30), V("x"), V(3)}, {V("n/a"), V("x"), V(4)}});
  const TFormulaArg target = s.Range("A1:A4"), names = s.Range("B1:B4"), rank = s.Range("C1:C4");
  // Rows 1, 3 and 4 match, but the text in A4 is left out of the average: (10 + 30) / 2.
  ExpectNear(s.Call("AVERAGEIFS", {target, names, Str("x")}), 20.0);
  ExpectNear(s.Call("MAXIFS", {target, names, Str("x"), rank, Str("<3")}), 10.0);
  ExpectNear(s.Call("MINIFS", {target, names, Str("y")}), 20.0);
  // Without a match the extremes give 0, whereas the average has nothing to divide by and gives an
  // error.
  ExpectNear(s.Call("MAXIFS", {target, names, Str("z")}), 0.0);
  EXPECT_EQ(s.Call("AVERAGEIFS", {target, names, Str("z")}), DIV0);
  EXPECT_EQ(s.Call("AVERAGEIFS", {target, s.Range("B1:B3"), Str("x")}), VALUE);  // shapes differ
  s.Set("A3", Err(ceDiv0));
  EXPECT_EQ(s.Call("AVERAGEIFS", {target, names, Str("x")}), DIV0);
  ExpectNear(s.Call("AVERAGEIFS", {target, names, Str("y")}), 20.0);  // the error is not among the matches
}

TEST(BuiltinsStatistics, ArrayResultsSpill) {
  TEvalBook book;
  const char* data[] = {"1", "2", "3", "4", "1", "2", "3", "4", "9"};
  for (int i = 0; i < 9; ++i) book.Put("A" + std::to_string(i + 1), data[i]);
  // The bins are deliberately unsorted and repeat the 3, which shows that counts are reported in
  // the order the bins are given.
  book.Put("B1", "3");
  book.Put("B2", "1");
  book.Put("B3", "3");
  book.Put("C1", "=MODE.MULT(A1:A9)");
  book.Put("D1", "=FREQUENCY(A1:A9,B1:B3)");
  book.Put("E1", "=MODE.MULT(1,2,3)");
  book.Eval.RecalculateAll();
  // Every value twice, in the order first met; 9 only once.
  EXPECT_EQ(book.Get("C1"), "1");
  EXPECT_EQ(book.Get("C2"), "2");
  EXPECT_EQ(book.Get("C3"), "3");
  EXPECT_EQ(book.Get("C4"), "4");
  // The cell below the fourth mode stays empty, so the result ends where the modes do.
  EXPECT_EQ(book.Get("C5"), "");
  // Bins in their own order: <= 3 (and > 1), <= 1, the repeated 3 gets nothing, then the rest.
  EXPECT_EQ(book.Get("D1"), "4");
  EXPECT_EQ(book.Get("D2"), "2");
  EXPECT_EQ(book.Get("D3"), "0");
  EXPECT_EQ(book.Get("D4"), "3");
  EXPECT_EQ(book.Get("E1"), "#N/A");
}

}  // namespace BuiltinsStatisticsTestFile
