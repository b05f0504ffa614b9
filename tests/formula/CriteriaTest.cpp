// The criteria matcher and the conditional aggregates.

#include "FormulaArgs.hpp"

using namespace Quadrivon;
using namespace QdvTest;

// Checks the rules for matching a cell against a criterion, first on the matcher itself and then
// through the worksheet functions built on such criteria. The table pairs a value and a criterion
// with the expected answer. The fixture tests call functions by name on a five-row sheet whose odd
// rows probe the same rules in sums, counts and averages. The last test repeats this on whole
// columns holding few values.
TEST(CriteriaTest, MatcherTable) {
  struct {
    TCellValue Value;
    TCellValue Criterion;
    bool Matches;
  } cases[] = {
      {V(12), V(">=10"), true},
      {V("12"), V(">=10"), false},  // comparisons see numbers only
      {V("12"), V("12"), true},
      {V("12"), V("<>12"), true},  // "=" reads texts as numbers, "<>" does not
      {V(true), V(1), false},
      {V(false), V("<1"), false},  // logicals are no numbers
      {V("abc"), V(">=10"), false},
      {V(5), V("<5"), false},
      {V(4.5), V("<5"), true},
      {V("ABC"), V("abc"), true},
      {V("Straße"), V("STRASSE"), false},
      {V("ÉCOLE"), V("école"), true},  // all letters fold, not only A to Z
      {V("a*"), V("a*"), true},
      {V("abc"), V("a*"), true},
      {V("bac"), V("a*"), false},
      {V("abc"), V("a?c"), true},
      {V("ac"), V("a?c"), false},
      {V("abc"), V("a~*"), false},
      {V("a*"), V("a~*"), true},
      {V("a~b"), V("a~b"), true},
      {V("xyz"), V("*"), true},
      {V("abc"), V("<>a*"), false},
      {V("xbc"), V("<>a*"), true},
      {V(5), V(5), true},
      {V("5"), V(5), true},
      {V(5), V("=5"), true},
      {V(5), V("<>5"), false},
      {V(6), V("<>5"), true},
      {V(0.05), V("5%"), true},
      {V(1000), V(">999"), true},
      {V(45306), V(">=1/15/2024"), true},
      {V(true), V("TRUE"), true},
      {Err(ceNA), V("#N/A"), true},
      // Empty cells match only the empty criterion, "=" and "<>x".
      {Blank(), V("0"), false},
      {Blank(), V(0), false},
      {Blank(), V("<5"), false},
      {Blank(), V(""), true},
      {Blank(), V("="), true},
      {Blank(), V("<>5"), true},
      {Blank(), V("<>"), false},
      {Blank(), Blank(), false},
      {V(0), Blank(), true},  // an empty criterion is 0
      {V(""), V(""), true},
      {V(""), V("="), false},
      {V(""), V("<>"), true},
      {V("x"), V(""), false},
      {V("x"), V("<>"), true},
      {V(0), V("<>"), true},
      {V("b"), V(">a"), true},
      {V("B"), V("<a"), false},
      {V(2), V(">a"), false},  // texts compare as texts
      {V(""), V("<a"), true},
      {Blank(), V("<a"), false},
      {V("x"), V("<"), false},
      {Err(ceDiv0), V("#DIV/0!"), true},
      {V("#DIV/0!"), V("#div/0!"), false},
      {Err(ceNA), V("<>#N/A"), false},
      {Err(ceNA), Err(ceNA), true},
      {V("Mrs. Brown"), V("<>*brown"), false},
      {Blank(), V("<>*brown"), true},
      {V(true), V("true"), true},
      {V("TRUE"), V(true), false},
  };
  // Date criteria depend on the date system: under ds1900, 1/15/2024 reads as 45306, which the
  // table relies on. Both operands are printed because a failure would not otherwise tell which
  // row it came from.
  for (const auto& c : cases)
    EXPECT_EQ(MatchesCriterion(c.Value, c.Criterion, ds1900), c.Matches)
        << U8(c.Value.ToDisplayString()) << " against " << U8(c.Criterion.ToDisplayString());
}

// GoogleTest builds a new fixture for each test, so a cell changed in one test never reaches
// another.
class ConditionalAggregateTest : public ::testing::Test {
 protected:
  // Row 5 has an empty key but a real amount and region, so a wrong match on the empty cell shows
  // up as 50 too much.
  void SetUp() override {
    // A: keys, B: amounts, C: regions (A5 empty, B4 text).
    S.Fill("A1", {{V("apple"), V(10), V("north")},
                  {V("Apricot"), V(20), V("south")},
                  {V("banana"), V(30), V("north")},
                  {V(0), V("n/a"), V("south")},
                  {Blank(), V(50), V("north")}});
  }
  TCellValue Call(const char* AName, std::vector<TFormulaArg> AArgs) { return S.Call(AName, std::move(AArgs)); }
  TFnSheet S;
};

TEST_F(ConditionalAggregateTest, SumIfCountIfAverageIf) {
  // These ranges are used again after B3 changes below, so they must read the cells at call time.
  const TFormulaArg a = S.Range("A1:A5"), b = S.Range("B1:B5");
  // Letter case is ignored, so apple and Apricot both match: 10 + 20.
  EXPECT_EQ(Call("SUMIF", {a, Str("a*"), b}), V(30));
  // Without a sum range the tested cells are summed themselves: 20 + 30 + 50.
  EXPECT_EQ(Call("SUMIF", {b, Str(">15")}), V(100));
  EXPECT_EQ(Call("SUMIF", {a, Num(0), b}), V(0));  // B4 is text; A5 (empty) is no 0
  EXPECT_EQ(Call("COUNTIF", {a, Str("<>")}), V(4));
  EXPECT_EQ(Call("COUNTIF", {a, Str("")}), V(1));
  EXPECT_EQ(Call("COUNTIF", {a, Str("<>banana")}), V(4));  // the empty cell counts
  EXPECT_EQ(Call("COUNTIF", {a, Str("APPLE")}), V(1));
  // Only A4 matches, which shows that the SUMIF on 0 above did find a row and got 0 from its text
  // amount.
  EXPECT_EQ(Call("COUNTIF", {a, Num(0)}), V(1));
  // Rows 1, 3 and 5 match: (10 + 30 + 50) / 3.
  EXPECT_EQ(Call("AVERAGEIF", {S.Range("C1:C5"), Str("north"), b}), V(30));
  // No row matches, so there is nothing to divide by.
  EXPECT_EQ(Call("AVERAGEIF", {a, Str("zzz"), b}), Err(ceDiv0));
  // The sum range pairs by index up to the shorter range.
  EXPECT_EQ(Call("SUMIF", {a, Str("*"), S.Range("B1:B2")}), V(30));
  // An error in a summed cell passes on; in an unmatched row it does not matter.
  S.Set("B3", Err(ceNA));
  EXPECT_EQ(Call("SUMIF", {a, Str("b*"), b}), Err(ceNA));
  EXPECT_EQ(Call("SUMIF", {a, Str("a*"), b}), V(30));
}

TEST_F(ConditionalAggregateTest, SumIfsCountIfs) {
  const TFormulaArg a = S.Range("A1:A5"), b = S.Range("B1:B5"), c = S.Range("C1:C5");
  // Criteria combine with AND: north gives rows 1, 3 and 5, banana drops row 3, and the empty A5
  // passes, leaving 10 + 50.
  EXPECT_EQ(Call("SUMIFS", {b, c, Str("north"), a, Str("<>banana")}), V(60));
  EXPECT_EQ(Call("SUMIFS", {b, c, Str("north")}), V(90));
  // South gives rows 2 and 4, but the text in B4 fails a numeric comparison.
  EXPECT_EQ(Call("COUNTIFS", {c, Str("south"), b, Str(">10")}), V(1));
  EXPECT_EQ(Call("COUNTIFS", {a, Str("<>x"), c, Str("<>x")}), V(5));  // every criterion holds for empties
  // SUMIFS rejects ranges of different sizes, where SUMIF pairs up to the shorter one.
  EXPECT_EQ(Call("SUMIFS", {b, S.Range("C1:C4"), Str("north")}), Err(ceValue));
  EXPECT_EQ(Call("SUMIFS", {b, c}), Err(ceValue));
  // The last range has no criterion.
  EXPECT_EQ(Call("COUNTIFS", {a, Str("x"), c}), Err(ceValue));
  // Equal row counts are not enough: the second range is two columns wide.
  EXPECT_EQ(Call("COUNTIFS", {a, Str("x"), S.Range("C1:D5"), Str("x")}), Err(ceValue));
}

TEST(CriteriaSparseTest, WholeColumnsReadOnlyStoredCells) {
  TFnSheet s;
  for (int r = 1; r <= 100; ++r) s.Set("A" + std::to_string(r * 1000), V(r % 2 ? "odd" : "even"));
  for (int r = 1; r <= 100; ++r) s.Set("B" + std::to_string(r * 1000), V(r));
  const TFormulaArg a = s.Range("A1:A1048576"), b = s.Range("B1:B1048576");
  EXPECT_EQ(s.Call("COUNTIF", {a, Str("odd")}), V(50));
  // Empty cells satisfy "<>odd", so the rows that hold nothing must be counted too.
  EXPECT_EQ(s.Call("COUNTIF", {a, Str("<>odd")}), V(1048576 - 50));
  // The even rows hold 2, 4, ... 100, which add up to 50 * 51.
  EXPECT_EQ(s.Call("SUMIF", {a, Str("even"), b}), V(2550));
  // Even values above 50 run from 52 to 100, which makes 25.
  EXPECT_EQ(s.Call("COUNTIFS", {a, Str("even"), b, Str(">50")}), V(25));
}
