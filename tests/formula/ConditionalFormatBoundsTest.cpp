// Conditional-format rules whose bounds are formulas compare a cell with the formula's value,
// computed after each calculation, never with the formula's text. Serials worked out by hand:
// DATE(2026,4,20) is 46132.

#include <string>
#include <vector>

#include "EvaluatorTestSupport.hpp"
#include "Quadrivon.ConditionalFormat.hpp"

namespace ConditionalFormatBoundsTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

struct TBoundCase {
  TCfOperator Operator;
  const char* Formula1;
  const char* Formula2;
  const char* Cell;  // what A1 holds
  bool Matches;
};

// Whether the one rule on A1 gives the cell its bold face.
bool RuleMatchesA1(const TBoundCase& ACase) {
  TEvalBook book;
  book.Put("B1", "5");
  book.Put("B2", "beta");
  book.Put("A1", ACase.Cell);
  TConditionalFormatRule rule;
  rule.Ranges = {TCellRange::Create(1, 1, 1, 3)};
  rule.Operator_ = ACase.Operator;
  rule.Formula1 = U16(ACase.Formula1);
  rule.Formula2 = U16(ACase.Formula2);
  rule.HasBold = true;
  rule.Bold = true;
  book.Sheet()->ConditionalFormats().AddRule(rule);
  book.Eval.RecalculateAll();
  return book.Sheet()->ResolveFormat(TCellAddress::Create(1, 1), nullptr).Font.Bold;
}

}  // namespace

TEST(ConditionalFormatBounds, FormulaBoundsCompareWithTheirValues) {
  const std::vector<TBoundCase> cases = {
      {cfoGreaterThan, "DATE(2026,4,20)", "", "46133", true},
      {cfoGreaterThan, "DATE(2026,4,20)", "", "46132", false},
      {cfoEqual, "DATE(2026,4,20)", "", "46132", true},
      {cfoGreaterEqual, "$B$1*2", "", "10", true},
      {cfoLessThan, "$B$1*2", "", "10", false},
      {cfoBetween, "$B$1", "$B$1*2", "7", true},
      {cfoNotBetween, "$B$1", "$B$1*2", "7", false},
      {cfoBetween, "1", "$B$1+1", "6", true},  // a number beside a formula
      {cfoEqual, "\"beta\"", "", "beta", true},
      {cfoEqual, "$B$2", "", "BETA", true},  // texts compare ignoring case
      {cfoEqual, "1/0", "", "1", false},     // an error bound matches nothing
      {cfoEqual, "5", "", "5", true},        // plain bounds as before
      {cfoEqual, "abc", "", "abc", true},    // a bare word stays a text
  };
  for (const TBoundCase& c : cases)
    EXPECT_EQ(RuleMatchesA1(c), c.Matches) << c.Formula1 << " " << c.Formula2 << " with " << c.Cell;
}

// A bound that reads a cell follows the cell: the incremental calculation computes it again.
TEST(ConditionalFormatBounds, BoundsFollowTheirCells) {
  TEvalBook book;
  book.Put("B1", "5");
  book.Put("A1", "8");
  TConditionalFormatRule rule;
  rule.Ranges = {TCellRange::Create(1, 1, 1, 1)};
  rule.Operator_ = cfoGreaterThan;
  rule.Formula1 = u"$B$1+1";
  rule.HasBold = true;
  rule.Bold = true;
  book.Sheet()->ConditionalFormats().AddRule(rule);
  book.Eval.RecalculateAll();
  const TCellAddress a1 = TCellAddress::Create(1, 1);
  EXPECT_TRUE(book.Sheet()->ResolveFormat(a1, nullptr).Font.Bold);
  book.Edit("B1", "9");
  EXPECT_FALSE(book.Sheet()->ResolveFormat(a1, nullptr).Font.Bold);
  // A relative reference differs from cell to cell: such a bound keeps its text comparison.
  TConditionalFormatRule relative = rule;
  relative.Formula1 = u"B1+1";
  book.Sheet()->ConditionalFormats().AddRule(relative);
  book.Eval.RecalculateAll();
  EXPECT_FALSE(book.Sheet()->ConditionalFormats().Rules()[1].HasBoundValues);
}

}  // namespace ConditionalFormatBoundsTestFile
