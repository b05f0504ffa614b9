// Probability distributions, their inverses and the tests. Values marked "exact" come from a
// multiple-precision computation and must hold to about 1e-13; the others are the published
// examples of the mainstream programs, given to the digits published.

#include <cmath>

#include "EvaluatorTestSupport.hpp"
#include "FormulaArgs.hpp"

namespace BuiltinsDistributionsTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), DIV0 = Err(ceDiv0), NUM = Err(ceNum);

// Rows may leave out the last member and then get the strict default; a row gives its own
// tolerance where its expected value or its input has fewer digits.
struct TCase {
  const char* Name;
  std::vector<TFormulaArg> Args;
  TCellValue Expected;
  // A tolerance of 0.0 asks for the very same double, as for NORM.S.DIST(0) = 0.5.
  double Tolerance = 1e-13;  // relative
};

// A failing row does not stop the rest, and the index in the message tells apart rows that call
// the same function.
void Expect(const std::vector<TCase>& ACases) {
  for (std::size_t i = 0; i < ACases.size(); ++i) {
    const TCase& c = ACases[i];
    const TCellValue got = Call(c.Name, c.Args);
    // Only two numbers are compared with slack. A number where an error is expected, or the
    // reverse, goes to the exact comparison and fails there. The floor of 1e-300 keeps the
    // allowance from vanishing when zero is expected: the CHIDIST row with tolerance 1.0 accepts
    // up to 1e-300 either way, so a rounding residue like -1e-16 still fails.
    if (got.Kind == cvkNumber && c.Expected.Kind == cvkNumber)
      EXPECT_NEAR(got.Number, c.Expected.Number, c.Tolerance * std::max(1e-300, std::fabs(c.Expected.Number)))
          << c.Name << " case " << i;
    else EXPECT_EQ(got, c.Expected) << c.Name << " case " << i;
  }
}

}  // namespace

TEST(BuiltinsDistributions, NormalFamilyIsExact) {
  // Several rows undo each other: NORM.DIST gives 0.9087... for 42, and NORM.INV leads that back
  // to 42, with a wider tolerance because the input is already rounded. CONFIDENCE.NORM is the
  // two-sided quantile times the deviation over the root of the size: 1.959964 * 2.5 / sqrt(50) =
  // 0.692952. CONFIDENCE.T with a size of 1 has no degrees of freedom left, which is a division by
  // zero and not a domain error.
  Expect({
      {"NORM.S.DIST", {Num(0), Bool(true)}, V(0.5), 0.0},
      {"NORMSDIST", {Num(0)}, V(0.5), 0.0},
      {"GAUSS", {Num(0)}, V(0.0), 0.0},
      {"NORM.DIST", {Num(42), Num(40), Num(1.5), Bool(true)}, V(0.908788780274132130)},  // exact
      {"NORM.DIST", {Num(42), Num(40), Num(1.5), Bool(false)}, V(0.109340049783996)},
      {"NORM.S.DIST", {Num(-38), Bool(true)}, V(2.88542836006878430835e-316), 1e-9},  // far tail, no 1 - x
      {"NORM.S.INV", {Num(0.5)}, V(0.0), 0.0},
      {"NORM.S.INV", {Num(0.975)}, V(1.95996398454005423552)},
      {"NORM.S.INV", {Num(1e-300)}, V(-37.0470962993611992)},
      {"NORM.INV", {Num(0.908788780274132), Num(40), Num(1.5)}, V(42.0), 1e-12},
      {"LOGNORM.DIST", {Num(4), Num(3.5), Num(1.2), Bool(true)}, V(0.0390835557068005), 1e-12},
      {"LOGNORM.INV", {Num(0.0390835557068005), Num(3.5), Num(1.2)}, V(4.0), 1e-12},
      {"PHI", {Num(0.75)}, V(0.301137432154804)},
      {"STANDARDIZE", {Num(42), Num(40), Num(1.5)}, V(2.0 / 1.5)},
      {"FISHER", {Num(0.75)}, V(0.972955074527657)},
      {"FISHERINV", {Num(0.972955074527657)}, V(0.75)},
      {"CONFIDENCE.NORM", {Num(0.05), Num(2.5), Num(50)}, V(0.692951912174839)},
      {"CONFIDENCE.T", {Num(0.05), Num(1), Num(50)}, V(0.28419685549572982)},  // reference
      // domain errors
      {"NORM.DIST", {Num(1), Num(0), Num(0), Bool(true)}, NUM},
      {"NORM.S.INV", {Num(1)}, NUM},
      {"LOGNORM.DIST", {Num(0), Num(0), Num(1), Bool(true)}, NUM},
      {"FISHER", {Num(1)}, NUM},
      {"CONFIDENCE.T", {Num(0.05), Num(1), Num(1)}, DIV0},
      {"CONFIDENCE.NORM", {Num(0.05), Num(1), Num(0.5)}, NUM},  // size truncates to 0
      // errors in arguments pass through; the flag reads TRUE and FALSE texts
      {"NORM.DIST", {ErrArg(ceNA), Num(0), Num(1), Bool(true)}, NA},
      {"NORM.DIST", {Num(0), Num(0), Num(1), ErrArg(ceDiv0)}, DIV0},
      {"NORM.DIST", {Num(0), Num(0), Num(1), Str("false")}, V(0.398942280401433)},
      {"NORM.DIST", {Num(0), Num(0), Num(1), Str("maybe")}, VALUE},
      {"NORM.S.DIST", {Str("x"), Bool(true)}, VALUE},
  });
}

TEST(BuiltinsDistributions, GammaBetaAndChiSquare) {
  // BETA.DIST rescales x by its bounds, so 2 between 1 and 3 is 0.5. BETADIST has no cumulative
  // flag, so its bounds stand one place earlier. GAMMA(172) is 171!, about 1.24e309 and above the
  // largest double, while GAMMA(-2) is a pole. For GAMMA.INV a probability of 0 is the lower end,
  // 0, but a probability of 1 is reached by no finite x and gives an error.
  Expect({
      {"GAMMA.DIST", {Num(10), Num(9), Num(2), Bool(true)}, V(0.0680936347218485588)},  // exact
      {"GAMMA.DIST", {Num(10), Num(9), Num(2), Bool(false)}, V(0.0326390196740794)},
      {"GAMMA.DIST", {Num(0), Num(1), Num(2), Bool(false)}, V(0.5)},
      {"GAMMA.INV", {Num(0.0680936347218485588), Num(9), Num(2)}, V(10.0), 1e-12},
      {"GAMMA.INV", {Num(0), Num(9), Num(2)}, V(0.0)},
      {"GAMMA.INV", {Num(1), Num(9), Num(2)}, NUM},
      {"GAMMALN", {Num(10)}, V(12.8018274800814696)},
      {"GAMMALN.PRECISE", {Num(0)}, NUM},
      {"GAMMA", {Num(0.5)}, V(1.77245385090551603)},
      {"GAMMA", {Num(-0.5)}, V(-3.54490770181103205)},
      {"GAMMA", {Num(-2)}, NUM},
      {"GAMMA", {Num(172)}, NUM},                                                                   // overflows
      {"BETA.DIST", {Num(2), Num(8), Num(10), Bool(true), Num(1), Num(3)}, V(0.6854705810546875)},  // exact
      {"BETADIST", {Num(2), Num(8), Num(10), Num(1), Num(3)}, V(0.6854705810546875)},
      {"BETA.INV", {Num(0.6854705810546875), Num(8), Num(10), Num(1), Num(3)}, V(2.0), 1e-12},
      {"BETAINV", {Num(0.5), Num(1), Num(1)}, V(0.5), 1e-12},
      {"BETA.INV", {Num(1), Num(8), Num(10)}, NUM},
      {"BETA.DIST", {Num(4), Num(8), Num(10), Bool(true), Num(1), Num(3)}, NUM},
      {"CHISQ.DIST", {Num(0.5), Num(1), Bool(true)}, V(0.520499877813046538)},  // exact
      {"CHISQ.DIST.RT", {Num(3.841458820694124), Num(1)}, V(0.05), 1e-12},
      {"CHIDIST", {Num(2000), Num(10)}, V(0.0), 1.0},  // tiny, not negative
      {"CHISQ.INV.RT", {Num(0.05), Num(1)}, V(3.841458820694124), 1e-12},
      {"CHIINV", {Num(0.050001), Num(10)}, V(18.3069734569611)},
      {"CHISQ.INV", {Num(0.93), Num(1)}, V(3.28302028), 1e-8},
      {"CHISQ.DIST", {Num(-1), Num(1), Bool(true)}, NUM},
      {"CHISQ.DIST.RT", {Num(1), Num(0.5)}, NUM},  // degrees truncate to 0
  });
}

TEST(BuiltinsDistributions, StudentAndF) {
  // TDIST takes the number of tails last: one tail is half of two, 0.0546... / 2 = 0.0273....
  // T.DIST.RT accepts a negative x and returns more than one half, whereas T.DIST.2T refuses it.
  // F.INV measures its probability from the left and F.INV.RT from the right, so the same 0.01
  // gives 0.109 and 15.2.
  Expect({
      {"T.DIST.2T", {Num(1.959999998), Num(60)}, V(0.0546449299759209514)},  // exact
      {"TDIST", {Num(1.959999998), Num(60), Num(2)}, V(0.0546449299759209514)},
      {"TDIST", {Num(1.959999998), Num(60), Num(1)}, V(0.0273224649879604757)},
      {"T.DIST.RT", {Num(-1.959999998), Num(60)}, V(1.0 - 0.0273224649879604757)},
      {"T.DIST", {Num(60), Num(1), Bool(true)}, V(0.994695326367376729)},
      {"T.DIST", {Num(8), Num(3), Bool(false)}, V(0.000736906520946926478)},
      {"T.INV.2T", {Num(0.546449), Num(60)}, V(0.606533), 1e-5},
      {"TINV", {Num(0.05), Num(10)}, V(2.22813885198627)},
      {"T.INV", {Num(0.75), Num(2)}, V(0.816496580927726)},
      {"T.INV", {Num(0.25), Num(2)}, V(-0.816496580927726)},
      {"T.DIST.2T", {Num(-1), Num(5)}, NUM},
      {"T.INV", {Num(0), Num(5)}, NUM},
      {"F.DIST", {Num(15.2068649), Num(6), Num(4), Bool(true)}, V(0.990000000047535389)},  // exact
      {"F.DIST.RT", {Num(15.2068649), Num(6), Num(4)}, V(0.01), 1e-8},
      {"FDIST", {Num(15.2068649), Num(6), Num(4)}, V(0.01), 1e-8},
      {"F.DIST", {Num(15.2068649), Num(6), Num(4), Bool(false)}, V(0.0012237995), 1e-7},
      {"F.INV", {Num(0.01), Num(6), Num(4)}, V(0.109309914), 1e-8},
      {"F.INV.RT", {Num(0.01), Num(6), Num(4)}, V(15.20686486), 1e-8},
      {"FINV", {Num(0.01), Num(6), Num(4)}, V(15.20686486), 1e-8},
      {"F.INV", {Num(1), Num(6), Num(4)}, NUM},
      {"F.DIST", {Num(1), Num(0), Num(4), Bool(true)}, NUM},
  });
}

TEST(BuiltinsDistributions, DiscreteDistributions) {
  // The small cases can be checked by hand: BINOM.DIST(6,10,0.5) is 210 / 1024, and 2.9 successes
  // count as 2, giving (1 + 4 + 6) / 16 = 0.6875. BINOM.INV(6,0.5,0.75) passes 42 / 64 at 3 and
  // reaches 57 / 64 at 4. HYPGEOMDIST is 8 * 220 / 4845. The EXPONDIST row is a density, 10 *
  // e^-2, and may rightly exceed 1.
  Expect({
      {"BINOM.DIST", {Num(6), Num(10), Num(0.5), Bool(false)}, V(0.205078125)},
      {"BINOMDIST", {Num(2.9), Num(4), Num(0.5), Bool(true)}, V(0.6875)},
      {"BINOM.DIST", {Num(50000), Num(100000), Num(0.5), Bool(false)}, V(0.00252312621419674), 1e-9},  // no overflow
      {"BINOM.DIST", {Num(5), Num(4), Num(0.5), Bool(true)}, NUM},
      {"BINOM.DIST.RANGE", {Num(60), Num(0.75), Num(45), Num(50)}, V(0.523629793), 1e-8},
      {"BINOM.DIST.RANGE", {Num(60), Num(0.75), Num(48)}, V(0.083974967), 1e-7},
      {"BINOM.INV", {Num(6), Num(0.5), Num(0.75)}, V(4.0)},
      {"CRITBINOM", {Num(1e15), Num(0.5), Num(0.5)}, V(5e14)},  // bisection, no walk over n terms
      {"BINOM.INV", {Num(6), Num(0.5), Num(1.5)}, NUM},
      {"POISSON.DIST", {Num(2), Num(5), Bool(true)}, V(0.124652019483081141)},  // exact
      {"POISSON", {Num(2), Num(5), Bool(false)}, V(0.0842243374885683387)},
      {"POISSON.DIST", {Num(1000), Num(1000), Bool(false)}, V(0.0126146113487), 1e-10},
      {"POISSON.DIST", {Num(-1), Num(5), Bool(true)}, NUM},
      {"NEGBINOM.DIST", {Num(10), Num(5), Num(0.25), Bool(true)}, V(0.313514058478176594)},  // exact
      {"NEGBINOMDIST", {Num(10), Num(5), Num(0.25)}, V(0.0550486603751778603)},
      {"HYPGEOM.DIST", {Num(1), Num(4), Num(8), Num(20), Bool(true)}, V(0.465428276573787410)},  // exact
      {"HYPGEOMDIST", {Num(1), Num(4), Num(8), Num(20)}, V(0.363261094), 1e-8},
      {"HYPGEOM.DIST", {Num(5), Num(4), Num(8), Num(20), Bool(true)}, NUM},
      {"EXPON.DIST", {Num(0.2), Num(10), Bool(true)}, V(0.864664716763387)},
      {"EXPONDIST", {Num(0.2), Num(10), Bool(false)}, V(1.35335283236613)},
      {"WEIBULL.DIST", {Num(105), Num(20), Num(100), Bool(true)}, V(0.929581390069276921)},
      {"WEIBULL", {Num(105), Num(20), Num(100), Bool(false)}, V(0.035588864025), 1e-10},
  });
}

TEST(BuiltinsDistributions, TestsOverRanges) {
  // One sheet serves the whole test, and cells are overwritten near the end, so the order of the
  // checks matters.
  TFnSheet s;
  s.Fill("A1", {{V(3), V(6)},
                {V(4), V(19)},
                {V(5), V(3)},
                {V(8), V(2)},
                {V(9), V(14)},
                {V(1), V(4)},
                {V(2), V(5)},
                {V(4), V(17)},
                {V(5), V(1)}});
  s.Fill("D1", {{V(6), V(20)}, {V(7), V(28)}, {V(9), V(31)}, {V(15), V(38)}, {V(21), V(40)}});
  // Rows 1 to 3 are the observed counts and rows 4 to 6 the expected ones, in the same 3 by 2
  // shape.
  s.Fill("G1", {{V(58), V(35)},
                {V(11), V(25)},
                {V(10), V(23)},
                {V(45.35), V(47.65)},
                {V(17.56), V(18.44)},
                {V(16.09), V(16.91)}});
  // The tolerance here is absolute, unlike the relative one in the tables above, so it has to be
  // chosen to suit the size of each expected value.
  const auto near = [](const TCellValue& AGot, double AWant, double ATolerance) {
    EXPECT_EQ(AGot.Kind, cvkNumber);
    EXPECT_NEAR(AGot.Number, AWant, ATolerance);
  };
  // The last two arguments are the number of tails and the kind of test: 1 for pairs, 2 for equal
  // variances, 3 for unequal ones.
  near(s.Call("T.TEST", {s.Range("A1:A9"), s.Range("B1:B9"), Num(2), Num(1)}), 0.196016, 1e-6);
  near(s.Call("TTEST", {s.Range("A1:A9"), s.Range("B1:B9"), Num(2), Num(2)}), 0.191995886760396217, 1e-13);
  // unequal variances: fractional degrees of freedom (10.255...)
  near(s.Call("T.TEST", {s.Range("A1:A9"), s.Range("B1:B9"), Num(1), Num(3)}), 0.101146961684338946, 1e-13);
  // There are only one or two tails, so 3 is outside the domain.
  EXPECT_EQ(s.Call("T.TEST", {s.Range("A1:A9"), s.Range("B1:B9"), Num(3), Num(1)}), NUM);
  EXPECT_EQ(s.Call("T.TEST", {s.Range("A1:A9"), s.Range("B1:B8"), Num(2), Num(1)}), NA);  // pairs need equal sizes
  // The result counts both tails. The sample variances are 39.8 and 64.8; their ratio leaves
  // 0.3242 in one tail, and twice that is the expected value.
  near(s.Call("F.TEST", {s.Range("D1:D5"), s.Range("E1:E5")}), 0.648317846786174, 1e-12);
  // The statistic is about 16.17 with (3 - 1) * (2 - 1) = 2 degrees of freedom, for which the tail
  // is exp(-16.17 / 2), about 0.000308.
  near(s.Call("CHISQ.TEST", {s.Range("G1:H3"), s.Range("G4:H6")}), 0.000308192, 1e-9);
  EXPECT_EQ(s.Call("CHITEST", {s.Range("G1:H3"), s.Range("G4:G6")}), NA);
  s.Fill("J1", {{V(3)}, {V(6)}, {V(7)}, {V(8)}, {V(6)}, {V(5)}, {V(4)}, {V(2)}, {V(1)}, {V(9)}});
  // Without a third argument the deviation is estimated from the sample.
  near(s.Call("Z.TEST", {s.Range("J1:J10"), Num(4)}), 0.090574, 1e-6);
  // With the deviation given as 1, the sample mean of 5.1 lies (5.1 - 6) * sqrt(10) = -2.85 from
  // the hypothesis. The result is the upper tail, so it is close to 1 and not close to 0.
  near(s.Call("ZTEST", {s.Range("J1:J10"), Num(6), Num(1)}), 0.997786737071040, 1e-12);
  s.Fill("K1", {{V(0)}, {V(1)}, {V(2)}, {V(3)}});
  s.Fill("L1", {{V(0.2)}, {V(0.3)}, {V(0.1)}, {V(0.4)}});
  near(s.Call("PROB", {s.Range("K1:K4"), s.Range("L1:L4"), Num(2)}), 0.1, 1e-15);
  // With two limits both ends count: 0.3 + 0.1 + 0.4 = 0.8. With the lower limit alone, as above,
  // PROB gives the probability of that one value.
  near(s.Call("PROB", {s.Range("K1:K4"), s.Range("L1:L4"), Num(1), Num(3)}), 0.8, 1e-15);
  // From here on the probabilities no longer add up to 1, so the PROB checks that expect a number
  // must stay above this line.
  s.Set("L4", V(0.5));
  EXPECT_EQ(s.Call("PROB", {s.Range("K1:K4"), s.Range("L1:L4"), Num(1)}), NUM);  // sums to 1.1
  // The error sits inside the sample, and Z.TEST has to return it instead of skipping the cell. It
  // spoils the column for any later check that expects a number.
  s.Set("J3", Err(ceDiv0));
  EXPECT_EQ(s.Call("Z.TEST", {s.Range("J1:J10"), Num(4)}), DIV0);
}

TEST(BuiltinsDistributions, ColumnArgumentsReadTheFormulaRow) {
  TEvalBook book;
  // Each cell holds its row number plus one, so A1 to A4 are 2 to 5 and a result shows which row
  // was read.
  for (int r = 1; r <= 4; ++r) book.Put("A" + std::to_string(r), std::to_string(r + 1));
  // Formulas written for implicit intersection ("@", as files' plain formulas are read).
  book.Put("B3", "=@GAMMA(A:A)");               // A3 = 4: 3! = 6
  book.Put("B6", "=@GAMMA(A1:A4)");             // no row 6 in the column
  // Row 1 does lie within A1:B2, but a block has to match in both directions and column D is
  // outside it.
  book.Put("D1", "=@NORM.S.DIST(A1:B2,TRUE)");  // a block whose columns miss the cell's column
  book.Put("C6", "=@NORM.S.DIST(A1:B1,TRUE)");  // a row beside the cell's column
  book.Put("E1", "=NORM.S.DIST(A1:A2,TRUE)");   // without "@" the function repeats over the cells
  // The formulas are all in place before this single recalculation, and the checks below read what
  // it leaves in the cells.
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("B3"), "6");
  EXPECT_EQ(book.Get("B6"), "#VALUE!");
  EXPECT_EQ(book.Get("D1"), "#VALUE!");
  EXPECT_EQ(book.Get("C6"), "#VALUE!");
  // E1 spills over two cells. E2 belongs to A2, which holds 3, so it must show the same text as
  // the call with 3 written out.
  EXPECT_EQ(book.Get("E2"), book.Eval1("=NORM.S.DIST(3,TRUE)"));
}

TEST(BuiltinsDistributions, NamesWithADigitAfterAPointParse) {
  TEvalBook book;
  // The tokenizer must keep ".2T" within the name; taken as the number .2, it would split the
  // call. Rounding to 12 places keeps the compared text free of differences in the last digits.
  EXPECT_EQ(book.Eval1("=ROUND(T.DIST.2T(1.959999998,60),12)"), "0.054644929976");
  // Workbook files store newer functions with the _xlfn. prefix, so the prefixed spelling has to
  // reach the same function.
  EXPECT_EQ(book.Eval1("=_xlfn.T.INV.2T(0.05,10)"), "2.22813885198627");
}

}  // namespace BuiltinsDistributionsTestFile
