// Paired data, regression and matrix functions. Values marked "reference" were computed by a
// mainstream spreadsheet program.

#include <gtest/gtest.h>

#include <cmath>

#include "FormulaArgs.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace BuiltinsMatrixTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// Checks functions that work on paired data and matrices, where a result may be a whole block.
// Single results come from Call; CallArray evaluates in array form, and ExpectBlock then compares
// the shape first and the cells after it. A failed array call is read through First, which yields
// the error. The five-point data of KnownY and KnownX is shared by the paired and the regression
// tests, so their figures can be held against one another.
const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), DIV0 = Err(ceDiv0), NUM = Err(ceNum), REF = Err(ceRef);

// Goes the way of a formula's function name: converted to UTF-16, brought to its canonical form,
// then looked up. The context is a default one with no sheet set, so arguments must carry their
// own values.
TFormulaArg CallArray(const char* AName, std::vector<TFormulaArg> AArgs) {
  const TFormulaContext context;
  return EvaluateCoreFunctionArray(FindCoreFunction(CanonicalFunctionName(U16(AName))), AArgs, context);
}

// An expected block: numbers compared to 1e-12 relative, anything else exactly.
void ExpectBlock(const TFormulaArg& AGot, int32_t ARows, int32_t ACols, const std::vector<TCellValue>& AWant,
                 const char* AWhat) {
  // A fatal assertion leaves this helper but not the test that called it. The shape must be right
  // before the loop, which takes its index range from the wanted size.
  ASSERT_TRUE(AGot.IsRange) << AWhat << ": " << ::testing::PrintToString(AGot.First());
  ASSERT_EQ(AGot.RowCount, ARows) << AWhat;
  ASSERT_EQ(AGot.ColCount, ACols) << AWhat;
  // AWant lists the cells row by row and must hold ARows * ACols values, as the access by index is
  // unchecked.
  for (int32_t i = 0; i < ARows * ACols; ++i) {
    const TCellValue got = AGot.CellAtIndex(i), want = AWant[static_cast<std::size_t>(i)];
    if (got.Kind == cvkNumber && want.Kind == cvkNumber)
      EXPECT_NEAR(got.Number, want.Number, 1e-12 * std::max(1.0, std::fabs(want.Number))) << AWhat << " cell " << i;
    else EXPECT_EQ(got, want) << AWhat << " cell " << i;
  }
}

// For a single cell. The kind is asserted first, so an error result is printed as such instead of
// being compared as a number.
void ExpectNear(const TCellValue& AGot, double AWant, const char* AWhat) {
  ASSERT_EQ(AGot.Kind, cvkNumber) << AWhat << ": " << ::testing::PrintToString(AGot);
  EXPECT_NEAR(AGot.Number, AWant, 1e-12 * std::max(1.0, std::fabs(AWant))) << AWhat;
}

// Five nearly linear points; KnownX must keep the same length, because the values are paired by
// position.
TFormulaArg KnownY() { return Column({V(0.2), V(0.41), V(0.62), V(0.8), V(1.1)}); }
TFormulaArg KnownX() { return Column({V(1.1), V(1.9), V(3.1), V(4.05), V(5.0)}); }

}  // namespace

// The statistics pair the two blocks cell by cell. Changing a list here means changing its partner
// too, since unequal lengths give NA.
TEST(BuiltinsMatrix, PairedFunctions) {
  // y is exactly 2x, so slope, intercept and error are whole numbers and can be compared exactly.
  const TFormulaArg y = Column({V(2), V(4), V(6)}), x = Column({V(1), V(2), V(3)});
  EXPECT_EQ(Call("SLOPE", {y, x}), V(2));
  EXPECT_EQ(Call("INTERCEPT", {y, x}), V(0));
  EXPECT_EQ(Call("RSQ", {y, x}), V(1));
  EXPECT_EQ(Call("STEYX", {y, x}), V(0));
  EXPECT_EQ(Call("FORECAST", {Num(4), y, x}), V(8));
  EXPECT_EQ(Call("FORECAST.LINEAR", {Num(4), y, x}), V(8));
  // A row against a column: cells are paired by position, not by shape. The products of the
  // deviations add up to 4, so COVARIANCE.S is 4 / 4 = 1 and COVAR is 4 / 5 = 0.8.
  const TFormulaArg a = Block({{V(1), V(2), V(3), V(4), V(5)}}), b = Column({V(3), V(1), V(4), V(1), V(5)});
  ExpectNear(Call("CORREL", {a, b}), 0.35355339059327373, "CORREL across shapes");
  ExpectNear(Call("PEARSON", {a, b}), 0.35355339059327373, "PEARSON");
  ExpectNear(Call("COVARIANCE.S", {a, b}), 1.0, "COVARIANCE.S");
  ExpectNear(Call("COVAR", {a, b}), 0.8, "COVAR");
  ExpectNear(Call("SLOPE", {KnownY(), KnownX()}), 0.21928887993553592, "SLOPE reference");
  ExpectNear(Call("INTERCEPT", {KnownY(), KnownX()}), -3.8445306204673679E-2, "INTERCEPT reference");
  ExpectNear(Call("STEYX", {KnownY(), KnownX()}), 4.3612610914523682E-2, "STEYX reference");
  // Positions where either cell is no number are left out; an error is the result.
  EXPECT_EQ(Call("SLOPE", {Column({V(2), V("x"), V(6), Blank()}), Column({V(1), V(9), V(3), V(4)})}), V(2));
  // Unlike the text in the row above, an error cell is not skipped with its pair.
  EXPECT_EQ(Call("SLOPE", {Column({V(2), Err(ceRef), V(6)}), Column({V(1), V(9), V(3)})}), REF);
  // A constant series has no variance, and the correlation divides by it.
  EXPECT_EQ(Call("CORREL", {Column({V(1), V(1), V(1)}), x}), DIV0);
  EXPECT_EQ(Call("CORREL", {Column({V(1), V(2)}), x}), NA);
  // The sample form divides by n - 1, which is 0 for one pair; COVAR divides by n and gives 0.
  EXPECT_EQ(Call("COVARIANCE.S", {Column({V(1)}), Column({V(2)})}), DIV0);
  EXPECT_EQ(Call("COVAR", {Column({V(1)}), Column({V(2)})}), V(0));
  // Two points leave n - 2 = 0 degrees of freedom for the error of the estimate.
  EXPECT_EQ(Call("STEYX", {Column({V(1), V(2)}), Column({V(1), V(3)})}), DIV0);
  EXPECT_EQ(Call("SLOPE", {y, Column({V(5), V(5), V(5)})}), DIV0);
  const TFormulaArg xs = Block({{V(1), V(2), V(3)}}), ps = Block({{V(0.2), V(0.3), V(0.5)}});
  ExpectNear(Call("PROB", {xs, ps, Num(2)}), 0.3, "PROB one value");
  // With an upper limit the probabilities of 2 and 3 are added: 0.3 + 0.5.
  ExpectNear(Call("PROB", {xs, ps, Num(2), Num(3)}), 0.8, "PROB range");
  // These probabilities add up to 0.9, and a sum other than 1 is refused.
  EXPECT_EQ(Call("PROB", {xs, Block({{V(0.2), V(0.3), V(0.4)}}), Num(2)}), NUM);
}

// The statistics fill five rows: coefficients, their standard errors, R squared with the error of
// y, F with the degrees of freedom, and the two sums of squares. The error of y equals the STEYX
// reference value of the paired test, and the degrees of freedom are 5 points - 2 coefficients =
// 3.
TEST(BuiltinsMatrix, LinestAndLogestWithStatistics) {
  // reference
  ExpectBlock(CallArray("LINEST", {KnownY(), KnownX(), Bool(true), Bool(true)}), 5, 2,
              {V(0.21928887993553592), V(-3.8445306204673679E-2), V(1.3841437712295469E-2), V(4.6252982024237929E-2),
               V(0.98818889821919009), V(4.3612610914523682E-2), V(250.99831918087844), V(3), V(0.47741382050765524),
               V(5.7061794923448901E-3)},
              "LINEST stats");
  // LOGEST fits y = b * m^x and returns m before b. The omitted third argument counts as true, so
  // b is fitted and not held at 1.
  ExpectBlock(CallArray("LOGEST", {KnownY(), KnownX(), None(), Bool(true)}), 5, 2,
              {V(1.5022613087018739), V(0.15653044951525133), V(5.7281933851235867E-2), V(0.19141510526621522),
               V(0.94390101163687179), V(0.18048809274099084), V(50.47690016406407), V(3), V(1.6443330577367574),
               V(9.7727854863841529E-2)},
              "LOGEST stats");
  // Without a constant the line goes through the origin; the constant's cell stays in the result
  // as 0, and as 1 for LOGEST.
  ExpectBlock(CallArray("LINEST", {KnownY(), KnownX(), Bool(false)}), 1, 2, {V(0.20885684860968076), V(0)},
              "LINEST through 0");
  ExpectBlock(CallArray("LOGEST", {KnownY(), KnownX(), Bool(false)}), 1, 2, {V(0.9082429233796212), V(1)},
              "LOGEST through 1");
  // Missing x values become 1 to 5: the slope is 2.19 / 10 = 0.219 and the constant 0.626 - 3 *
  // 0.219 = -0.031.
  ExpectBlock(CallArray("LINEST", {KnownY()}), 1, 2, {V(0.219), V(-3.1000000000000028E-2)}, "LINEST with x 1..n");
  // Two variables, exact: y = 1 + 2 x1 + 3 x2; coefficients come last variable first.
  const TFormulaArg y2 = Column({V(9), V(8), V(19), V(18), V(26)});
  // The rows hold x1 and x2, so the first one gives 1 + 2 * 1 + 3 * 2 = 9, the first value of y2.
  const TFormulaArg x2 = Block({{V(1), V(2)}, {V(2), V(1)}, {V(3), V(4)}, {V(4), V(3)}, {V(5), V(5)}});
  ExpectBlock(CallArray("LINEST", {y2, x2}), 1, 3, {V(3), V(2), V(1)}, "two variables");
  // A variable that repeats another is left out with coefficient and standard error 0.
  const TFormulaArg y3 = Column({V(3), V(5), V(7), V(9.5)});
  // The second column is twice the first, so a plain solution of the equations would divide by
  // zero.
  const TFormulaArg x3 = Block({{V(1), V(2)}, {V(2), V(4)}, {V(3), V(6)}, {V(4), V(8)}});
  const TFormulaArg fit = CallArray("LINEST", {y3, x3, Bool(true), Bool(true)});
  // CellAt below needs a block, so an error result must end the test here.
  ASSERT_TRUE(fit.IsRange);
  // Column 0 belongs to the second variable, because coefficients come in reverse order. Its 0
  // shows that the repeat is dropped and the first variable kept.
  EXPECT_EQ(fit.CellAt(0, 0), V(0));
  EXPECT_EQ(fit.CellAt(1, 0), V(0));
  ExpectNear(fit.CellAt(0, 1), 2.15, "kept slope");
  EXPECT_EQ(fit.CellAt(3, 1), V(2));  // degrees of freedom: 4 - 1 variable - constant
  // From the third row on there are two statistics, so cells further right are filled with NA.
  EXPECT_EQ(fit.CellAt(2, 2), NA);
  // Sizes that do not pair, values that are no numbers.
  EXPECT_EQ(CallArray("LINEST", {KnownY(), Column({V(1), V(2)})}).First(), REF);
  EXPECT_EQ(CallArray("LINEST", {Column({V(1), V("a")})}).First(), VALUE);
  // The fit works on logarithms, and 0 has none.
  EXPECT_EQ(CallArray("LOGEST", {Column({V(1), V(0)})}).First(), NUM);
  EXPECT_EQ(CallArray("LINEST", {Column({V(1), Err(ceDiv0)})}).First(), DIV0);
}

// Both functions fit the known points as LINEST and LOGEST do and then evaluate the fit at the new
// x values.
TEST(BuiltinsMatrix, TrendAndGrowth) {
  const TFormulaArg knownY = Column({V(0.2), V(0.31), V(0.4), V(0.51), V(0.7)});
  const TFormulaArg knownX = Column({V(1.1), V(2.1), V(3.0), V(5.2), V(7.0)});
  const TFormulaArg fresh = Column({V(8), V(9), V(11)});
  // reference
  ExpectBlock(CallArray("TREND", {knownY, knownX, fresh}), 3, 1,
              {V(0.76688164545929927), V(0.84625239672302599), V(1.0049938992504792)}, "TREND");
  // Through the origin the results are proportional to x: 0.849 / 8 and 0.955 / 9 are both about
  // 0.1061.
  ExpectBlock(CallArray("TREND", {knownY, knownX, fresh, Bool(false)}), 3, 1,
              {V(0.84915067284359136), V(0.95529450694904028), V(1.167582175159938)}, "TREND through 0");
  ExpectBlock(CallArray("GROWTH", {knownY, knownX, fresh}), 3, 1,
              {V(0.89257676278906006), V(1.0820857720306072), V(1.5903543733006367)}, "GROWTH");
  // Without new x values the fit is evaluated at the known ones, here 1 to 5, so neighbouring
  // results have the constant ratio 1.35.
  ExpectBlock(CallArray("GROWTH", {knownY}), 5, 1,
              {V(0.2130860727141), V(0.28773289959884885), V(0.38852948227471429), V(0.5246364208163754),
               V(0.70842339282866273)},
              "GROWTH with x 1..n");
  // New x values keep their shape with one variable.
  ExpectBlock(CallArray("TREND", {Column({V(2), V(4), V(6)}), Column({V(1), V(2), V(3)}), Block({{V(4), V(5)}})}), 1, 2,
              {V(8), V(10)}, "TREND row of new x");
  EXPECT_EQ(CallArray("TREND", {knownY, Column({V(1), V(2)})}).First(), REF);
}

// Matrix cells are read strictly: a numeric text or a blank is VALUE, not a converted number or 0.
TEST(BuiltinsMatrix, MatrixArithmetic) {
  const TFormulaArg a = Block({{V(1), V(2), V(3)}, {V(4), V(5), V(6)}});
  const TFormulaArg b = Block({{V(7), V(8)}, {V(9), V(10)}, {V(11), V(12)}});
  ExpectBlock(CallArray("MMULT", {a, b}), 2, 2, {V(58), V(64), V(139), V(154)}, "MMULT");
  // The columns of the first matrix, 3, must equal the rows of the second, here 2.
  EXPECT_EQ(CallArray("MMULT", {a, a}).First(), VALUE);
  EXPECT_EQ(CallArray("MMULT", {a, Block({{V(1)}, {V("2")}, {V(3)}})}).First(), VALUE);
  EXPECT_EQ(CallArray("MMULT", {a, Block({{V(1)}, {Blank()}, {V(3)}})}).First(), VALUE);
  // The first product already meets DIV0, yet NA is wanted: the left matrix is searched for errors
  // in full before the right one.
  EXPECT_EQ(CallArray("MMULT", {Block({{V(1), Err(ceNA)}}), Block({{Err(ceDiv0)}, {V(1)}})}).First(), NA);
  // The factors are valid doubles, but 1e400 is not.
  EXPECT_EQ(CallArray("MMULT", {Block({{V(1e200)}}), Block({{V(1e200)}})}).First(), NUM);
  ExpectBlock(CallArray("MUNIT", {Num(2)}), 2, 2, {V(1), V(0), V(0), V(1)}, "MUNIT");
  EXPECT_EQ(CallArray("MUNIT", {Num(0)}).First(), VALUE);
  EXPECT_EQ(CallArray("MUNIT", {Num(1e9)}).First(), NUM);

  const TFormulaArg m4 =
      Block({{V(2), V(0), V(1), V(3)}, {V(1), V(1), V(0), V(2)}, {V(3), V(2), V(1), V(0)}, {V(0), V(1), V(2), V(1)}});
  ExpectNear(Call("MDETERM", {m4}), 28, "MDETERM 4x4");
  ExpectNear(Call("MDETERM", {Block({{V(4), V(7)}, {V(2), V(6)}})}), 10, "MDETERM 2x2");
  EXPECT_EQ(Call("MDETERM", {a}), VALUE);
  EXPECT_EQ(Call("MDETERM", {Block({{V(1), V(2)}, {V(3), V("x")}})}), VALUE);
  // Row two is twice row one. The comparison is exact, so elimination must leave no small
  // remainder.
  EXPECT_EQ(Call("MDETERM", {Block({{V(1), V(2)}, {V(2), V(4)}})}), V(0));

  // The inverse times the matrix is the identity.
  const TFormulaArg m3 = Block({{V(4), V(7), V(2)}, {V(3), V(6), V(1)}, {V(2), V(5), V(3)}});
  const TFormulaArg inverse = CallArray("MINVERSE", {m3});
  ASSERT_TRUE(inverse.IsRange);
  ExpectBlock(CallArray("MMULT", {m3, inverse}), 3, 3, {V(1), V(0), V(0), V(0), V(1), V(0), V(0), V(0), V(1)},
              "M x MINVERSE(M)");
  // The cofactor is 6 * 3 - 1 * 5 = 13 and the determinant is 9, which pins one cell independently
  // of MMULT.
  ExpectNear(inverse.CellAt(0, 0), 13.0 / 9.0, "MINVERSE cell");
  EXPECT_EQ(CallArray("MINVERSE", {Block({{V(1), V(2)}, {V(2), V(4)}})}).First(), NUM);
  // The first and third rows add up to twice the second. Elimination in doubles may leave a tiny
  // pivot instead of 0, and that must count as singular too.
  EXPECT_EQ(CallArray("MINVERSE", {Block({{V(1), V(2), V(3)}, {V(4), V(5), V(6)}, {V(7), V(8), V(9)}})}).First(), NUM);
  EXPECT_EQ(CallArray("MINVERSE", {a}).First(), VALUE);
  ExpectBlock(CallArray("MINVERSE", {Num(4)}), 1, 1, {V(0.25)}, "MINVERSE of a number");
}

// Results larger than the functions build, and work that grows with the cube of a size, are
// refused before they start.
TEST(BuiltinsMatrix, HugeMatricesAreRefusedAtOnce) {
  // Multiplied as column by row, 3000 values each make 9 million cells; as row by column, the same
  // data makes a single sum of 3000. The limit is thus on the result and the work, not on the
  // length of an argument.
  const TFormulaArg column = TFormulaArg::FromRange(std::vector<TCellValue>(3000, V(1)), 3000, 1);
  const TFormulaArg row = TFormulaArg::FromRange(std::vector<TCellValue>(3000, V(1)), 1, 3000);
  EXPECT_EQ(CallArray("MMULT", {column, row}).First(), NUM);  // 9 million cells
  ExpectBlock(CallArray("MMULT", {row, column}), 1, 1, {V(3000)}, "MMULT inner product");
  const TFormulaArg square = TFormulaArg::FromRange(std::vector<TCellValue>(1300 * 1300, V(1)), 1300, 1300);
  // A matrix of ones has the determinant 0, so NUM shows that the size was refused and nothing was
  // computed. The work would be about 1300^3, or 2.2 billion steps.
  EXPECT_EQ(Call("MDETERM", {square}), NUM);
  EXPECT_EQ(CallArray("MINVERSE", {square}).First(), NUM);
  // The argument is one small number, but the result would have 25 million cells.
  EXPECT_EQ(CallArray("MUNIT", {Num(5000)}).First(), NUM);
}

}  // namespace BuiltinsMatrixTestFile
