// Time value of money functions: closed forms, discounted cash flows and the iterative solvers.
// The tables marked "reference" hold results that a mainstream spreadsheet program computed.

#include <cmath>

#include "FormulaArgs.hpp"

namespace BuiltinsFinanceTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// Expected outcomes written as cell values, so an error can sit in the same table column as a
// number. An error has no tolerance: the call must return exactly this code, and a different error
// code fails the case.
const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), DIV0 = Err(ceDiv0), NUM = Err(ceNum);

// Numbers within a relative 5e-8 (absolute near zero), anything else exactly.
void ExpectValue(const TCellValue& AGot, const TCellValue& AExpected, const std::string& AWhat) {
  // The tolerance applies only when both sides are numbers. A number where an error was expected,
  // or the reverse, drops to the exact comparison below and fails there, so an error cell's Number
  // field is never read as a result.
  if (AExpected.Kind == cvkNumber && AGot.Kind == cvkNumber) {
    // The max switches from relative to absolute at a magnitude of 1. An expected -88572 allows
    // about 0.0044 either way, while an expected 0.0793 allows 5e-8. An expected value such as
    // 2.45e-12 therefore accepts a plain zero as well.
    EXPECT_NEAR(AGot.Number, AExpected.Number, 5e-8 * std::max(1.0, std::fabs(AExpected.Number))) << AWhat;
  } else {
    EXPECT_EQ(AGot, AExpected) << AWhat;
  }
}

// Runs each case as one direct call with no sheet behind it. The checks inside are non-fatal, so
// one bad case does not hide the ones after it. The index in the message counts from 0, so
// inserting a case renumbers those below it.
void ExpectTable(const std::vector<TCallCase>& ACases) {
  for (std::size_t i = 0; i < ACases.size(); ++i)
    ExpectValue(Call(ACases[i].Name, ACases[i].Args), ACases[i].Expected,
                std::string(ACases[i].Name) + " case " + std::to_string(i));
}

// Turns the first ACount cells of a table row into call arguments. The reference tables use it to
// call one row twice, with 5 and then with 3 arguments, where the shorter call leaves the trailing
// optional arguments out entirely instead of passing them as blanks.
std::vector<TFormulaArg> Args(const std::vector<TCellValue>& AValues, std::size_t ACount) {
  std::vector<TFormulaArg> args;
  // The second bound lets a row be shorter than ACount; without it the index would run past the
  // end of the vector.
  for (std::size_t i = 0; i < ACount && i < AValues.size(); ++i) args.push_back(Arg(AValues[i]));
  return args;
}

}  // namespace

// Money received is positive and money paid is negative, so a payment on a positive present value
// comes out negative: 1200 over 12 periods at rate 0 gives -100. Rate 0 needs its own branch
// because the general formula divides by the rate. The negative NPER is a real result too: 100 /
// (100 + 1000 * 0.1) = 0.5, and ln 0.5 / ln 1.1 = -7.27. The last cases cover a missing required
// argument, text that is no number, and an error in an optional argument, which is passed on
// unchanged.
TEST(BuiltinsFinanceTest, ClosedForms) {
  ExpectTable({
      {"PMT", {Num(0), Num(12), Num(1200)}, V(-100)},
      {"PMT", {Num(0.08 / 12), Num(10), Num(10000)}, V(-1037.0320893591636)},
      {"PMT", {Num(0.1), Num(0), Num(100)}, NUM},  // no periods
      {"PMT", {Num(0), Num(0), Num(100)}, NUM},
      {"PMT", {Str("8%"), Num(1), Num(100)}, V(-108)},
      {"PV", {Num(0.08 / 12), Num(240), Num(500)}, V(-59777.14585118777)},
      {"PV", {Num(0), Num(10), Num(100), Num(50)}, V(-1050)},
      // -100 %: no present value grows into anything (see BuiltinsEdgeValues.Financial).
      {"PV", {Num(-1), Num(2), Num(100)}, NUM},
      {"NPER", {Num(0.01), Num(-100), Num(-1000), Num(10000), Num(1)}, V(59.67386567429457)},
      {"NPER", {Num(0), Num(0), Num(100)}, DIV0},
      {"NPER", {Num(0), Num(-10), Num(100)}, V(10)},
      {"NPER", {Num(0.1), Num(-100), Num(2000)}, NUM},  // the payments never cover the interest
      {"NPER", {Num(0.1), Num(100), Num(1000)}, V(-7.272540897341713)},
      {"PMT", {Num(0.1), Num(2)}, VALUE},
      {"PMT", {Str("x"), Num(2), Num(100)}, VALUE},
      {"PMT", {Num(0.1), Num(2), Num(100), ErrArg(ceNA)}, NA},
  });
}

// Each row can be checked by hand. In the first, rate 1 over 3 periods grows by 2^3 = 8, so 300
// becomes 2400. The payments add 100 * (8 - 1) / 1 = 700, doubled to 1400 because type 1 pays at
// the start of each period. The total of 3800 changes sign. Rates below -1 are valid while the
// period count is whole: rate -3 gives the base -2, and (-2)^5 = -32.
TEST(BuiltinsFinanceTest, FvMatchesReference) {
  struct TRow {
    std::vector<TCellValue> Args;  // rate, nper, pmt, pv, type
    // WithThree is the result when pv and type are left out and count as zero. The two columns
    // therefore agree where both are zero or blank, and an error in pv shows up only in WithAll.
    TCellValue WithAll, WithThree;
  };
  const std::vector<TRow> rows = {
      {{V(1.0), V(3.0), V(100.0), V(300.0), V(1.0)}, V(-3800.0), V(-700.0)},
      {{V(1.0), V(3.0), V(100.0), V(0.0), V(1.0)}, V(-1400.0), V(-700.0)},
      {{V(1.0), V(3.0), V(100.0), V(300.0), V(0.0)}, V(-3100.0), V(-700.0)},
      {{V(1.0), V(3.0), V(100.0), V(0.0), V(0.0)}, V(-700.0), V(-700.0)},
      {{V(2.0), V(10.0), V(1.0), V(0.0), V(1.0)}, V(-88572.0), V(-29524.0)},
      {{V(0.5), V(12.0), V(100.0), V(0.0), V(1.0)}, V(-38623.9013671875), V(-25749.267578125)},
      {{V(-3.0), V(5.0), V(100.0), V(300.0), V(1.0)}, V(11800.0), V(-1100.0)},
      {{V(0.0), V(3.0), V(100.0), V(300.0), V(1.0)}, V(-600.0), V(-300.0)},
      {{V(-0.9), V(3.0), V(120.0), V(300.0), V(1.0)}, V(-13.619999999999994), V(-133.2)},
      {{V(-0.9), V(3.0), V(100.0), V(300.0), V(true)}, V(-11.399999999999995), V(-110.99999999999999)},
      {{V(0.4), V(10.0), V(100.0), V(0.0), V(false)}, V(-6981.366374399994), V(-6981.366374399994)},
      {{V(0.5), V(12.5), V(100.0), Blank(), V(1.0)}, V(-47371.84857401494), V(-31581.232382676626)},
      {{V(-0.4), V(12.8), V(100.0), Blank(), Blank()}, V(-249.63836037221031), V(-249.63836037221031)},
      {{V(0.7), V(-4.0), V(12.0), V(1.0), V(1.0)}, V(25.53384178829276), V(15.090336562062237)},
      {{V(0.03), V(12.2), V(100.0), V(12.0), V(1.0)}, V(-1508.0140601097805), V(-1447.3820241000199)},
      {{V(0.02), V(0.0), V(100.0), V(300.0), V(1.0)}, V(-300.0), V(0.0)},
      {{V(-0.9), V(1.0), V(100.0), V(300.0), V(1.0)}, V(-39.99999999999999), V(-100.0)},
      {{V("HELP"), V(1.0), V(100.0), V(300.0), V(1.0)}, VALUE, VALUE},
      {{V(-0.9), V("HELP"), V(100.0), V(300.0), V(1.0)}, VALUE, VALUE},
      {{V(-0.9), V(1.0), V("HELP"), V(300.0), V(1.0)}, VALUE, VALUE},
      {{V(-0.9), V(1.0), V(100.0), DIV0, V(1.0)}, DIV0, V(-100.0)},
      {{V(-0.9), V(1.0), V(100.0), V(300.0), V(1.0)}, V(-39.99999999999999), V(-100.0)},
  };
  // Both calls come from the same row, so the pair also proves that omitted arguments take their
  // defaults. The row number in the message is zero-based.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ExpectValue(Call("FV", Args(rows[i].Args, 5)), rows[i].WithAll, "FV row " + std::to_string(i));
    ExpectValue(Call("FV", Args(rows[i].Args, 3)), rows[i].WithThree, "FV(3) row " + std::to_string(i));
  }
  // The growth factor is 1 + rate = 0 here, and 0 to the power -2 is a division by zero, hence
  // DIV0 and not NUM.
  ExpectValue(Call("FV", {Num(-1), Num(-2), Num(1)}), DIV0, "zero base, negative power");
  // The growth factor is -2, and its power -3.5 is no real number. The whole-numbered powers of
  // negative bases in the table above still have to work.
  ExpectValue(Call("FV", {Num(-3), Num(-3.5), Num(1)}), NUM, "negative base, fractional power");
}

// RATE has no closed form, so the expected values test a solver. The row with 2 payments can be
// checked directly: 8000 = 200 + 200 / (1 + r) for type 1, so 1 + r = 200 / 7800 and r = -0.97436.
// Rates are negative when the payments return less than the loan, as with 12 * 200 = 2400 against
// 8000.
TEST(BuiltinsFinanceTest, RateMatchesReferenceOrFails) {
  struct TRow {
    std::vector<TCellValue> Args;  // nper, pmt, pv, fv, type
    TCellValue WithAll, WithThree;
  };
  // A NUM row does not mean that the equation has no root. With 3300 payments of 200 for 8000, a
  // rate near 0.025 satisfies it, since 200 / 0.025 = 8000. The table thus fixes where the search
  // gives up as well as what it finds, and a changed iteration can break these rows. Where two
  // arguments hold errors, the earlier one is returned.
  const std::vector<TRow> rows = {
      {{V(48.0), V(-200.0), V(8000.0), V(0.0), V(1.0)}, V(0.008052981923906556), V(0.007701472488201368)},
      {{V(12.0), V(-200.0), V(8000.0), V(0.0), V(1.0)}, V(-0.1678337611998994), V(-0.1494854996186651)},
      {{V(48.0), V(-100.0), V(8000.0), V(0.0), V(1.0)}, V(-0.019899484660836925), V(-0.01920148172744564)},
      {{V(48.0), V(-150.0), V(8000.0), V(0.0), V(1.0)}, V(-0.004394565095856911), V(-0.004221425436370573)},
      {{V(48.0), V(-400.0), V(8000.0), V(0.0), V(1.0)}, V(0.04638293201812861), V(0.04353363275348405)},
      {{V(48.0), V(-200.0), V(3000.0), V(0.0), V(1.0)}, V(0.0682156340553216), V(0.06313804529869807)},
      {{V(48.0), V(-200.0), V(8000.0), V(1000.0), V(1.0)}, V(0.0035499220754319927), V(0.007701472488201368)},
      {{V(12.0), V(-550.0), V(8000.0), V(100.0), V(0.0)}, V(-0.030979134708357597), V(-0.02842256576213443)},
      {{DIV0, V(-200.0), V(8000.0), V(0.0), V(1.0)}, DIV0, DIV0},
      {{NA, V(-200.0), V(8000.0), V(0.0), V(1.0)}, NA, NA},
      {{DIV0, NA, V(8000.0), V(0.0), V(1.0)}, DIV0, DIV0},
      {{V(48.0), V(-200.0), DIV0, V(0.0), V(1.0)}, DIV0, DIV0},
      {{V(12.0), V(-200.0), V(8000.0), V(0.0), V(true)}, V(-0.1678337611998994), V(-0.1494854996186651)},
      {{V(12.0), V(-200.0), V(8000.0), V(0.0), V(false)}, V(-0.1494854996186651), V(-0.1494854996186651)},
      {{V(2.0), V(-200.0), V(8000.0), V(0.0), V(1.0)}, V(-0.9743589743570107), V(-0.8288927807430028)},
      {{V(10.0), V(-1200.0), V(2000.0), V(0.0), V(1.0)}, NUM, NUM},
      {{V(48.0), V(-300.0), V(8000.0), V(100.0), V(1.0)}, V(0.028433239349018015), V(0.02711921115770066)},
      {{V(300.0), V(-200.0), V(8000.0), V(0.0), V(1.0)}, V(0.025627751816686105), V(0.024984769422422157)},
      {{V(3300.0), V(-200.0), V(8000.0), V(0.0), V(1.0)}, NUM, NUM},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ExpectValue(Call("RATE", Args(rows[i].Args, 5)), rows[i].WithAll, "RATE row " + std::to_string(i));
    ExpectValue(Call("RATE", Args(rows[i].Args, 3)), rows[i].WithThree, "RATE(3) row " + std::to_string(i));
  }
  // A guess far away: still the root, or "#NUM!", never the last estimate.
  ExpectValue(Call("RATE", {Num(48), Num(-200), Num(8000), Num(0), Num(0), Num(0.5)}), V(0.007701472488201368),
              "guess");
  // Without payments or a future value, 100 * (1 + r)^10 would have to be 0, which only a rate of
  // -100% reaches.
  ExpectValue(Call("RATE", {Num(10), Num(0), Num(100)}), NUM, "nothing to solve");
  // Ten payments of 10 repay exactly 100, so the root is 0, the point where the annuity formula
  // divides by the rate and becomes 0 / 0.
  ExpectValue(Call("RATE", {Num(10), Num(-10), Num(100)}), V(0), "zero rate");
}

// The cells are passed as a range, where blanks, text and logical values take no period. So -20,
// 5, 5, blank, blank, 7 has the same rate as -20, 5, 5, 7, while zeros in the gap do take periods
// and change the result from -0.0730 to -0.0523. With text and logicals skipped, -20, 5, 5 gives x
// = 1.56155 as the root of 5x^2 + 5x = 20, and 1 / x - 1 = -0.35961. Flows of a single sign have
// no root and must give NUM.
TEST(BuiltinsFinanceTest, IrrMatchesReferenceOrFails) {
  struct TRow {
    std::vector<TCellValue> Cells;  // A to F of one sheet row; blanks stay empty
    TCellValue Expected;
  };
  const std::vector<TRow> rows = {
      {{V(-20.0), V(5.0), V(5.0), V(5.0), V(5.0), V(5.0)}, V(0.07930826116039724)},
      {{V(-1000.0), V(230.0), V(200.0), V(125.0), V(200.0), V(10.0)}, V(-0.1015006760535847)},
      {{V(-55.0), V(10.0), V(5.0), V(5.0), V(5.0), V(5.0)}, V(-0.1884564442514256)},
      {{V(-20.0), V(5.0), V(5.0), Blank(), V(-10.0), V(5.0)}, V(-0.44892834955312866)},
      {{V(20.0), V(-5.0), V(-20.0), V(-5.0), V(-10.0), V(5.0)}, V(0.30348071959875655)},
      {{V(20.0), V(5.0), V(5.0), V(5.0), V(5.0), V(5.0)}, NUM},
      {{V(-70.0), V(12.0), V(15.0), Blank(), Blank(), Blank()}, V(-0.44350694133432755)},
      {{V(-20.0), V(8.0), V(5.0), V(5.0), V(6.0), V(5.0)}, V(0.1486657637956006)},
      {{V(-20.0), V(1.0), V(1.0), V(1.0), V(1.0), V(1.0)}, V(-0.3352800891362343)},
      {{V(-20.0), V(8.0), V(8.0), V(8.0), V(8.0), V(8.0)}, V(0.28649290249767567)},
      {{V(-20.0), V(9.0), V(9.0), V(9.0), V(9.0), V(9.0)}, V(0.34943285739920205)},
      {{V(-20.0), V(100.0), V(10.0), V(5.0), V(6.0), V(5.0)}, V(4.110035568323814)},
      {{V(20.0), V(10.0), V(30.0), V(10.0), V(20.0), V(5.0)}, NUM},
      {{V(-1.0), V(-1.0), V(-1.0), V(-1.0), V(-1.0), V(-1.0)}, NUM},
      {{V(40.0), V(-5.0), V(-5.0), V(-5.0), V(-5.0), V(-5.0)}, V(-0.1386683702156325)},
      {{V(-400.0), V(1.0), V(1.0), V(1.0), V(1.0), V(1.0)}, V(-0.6737366751808405)},
      {{V(-30.0), V(-20.0), V(-10.0), V(5.0), V(5.0), V(5.0)}, V(-0.33903735073070584)},
      {{V(-20.0), V(5.0), V("HELP"), V(true), V(false), V(5.0)}, V(-0.3596117967977913)},
      {{V(-20.0), V(5.0), V(5.0), Blank(), Blank(), V(7.0)}, V(-0.0730084383401457)},
      {{V(-20.0), V(5.0), V(5.0), V(0.0), V(0.0), V(7.0)}, V(-0.05230275377659388)},
      {{V(-130.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(2.4507063045575705e-12)},
      {{V(-20.0), V(5.0), V(5.0), V(7.0), Blank(), Blank()}, V(-0.0730084383401457)},
      {{V(-20.0), V(5.0), V(5.0), V(7.0), V(0.0), V(0.0)}, V(-0.0730084383401457)},
      {{V(-100.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.09459167536612467)},
      {{V(-125.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.013222156208353208)},
      {{V(-120.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.027307616095139098)},
      {{V(-115.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.04235750656578552)},
      {{V(-110.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.0584903705110138)},
      {{V(-105.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.07584620163588318)},
      {{V(-100.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.09459167536612467)},
      {{V(-95.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.11492701537265648)},
      {{V(-90.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.13709513129836592)},
      {{V(-85.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.16139396386165483)},
      {{V(-80.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.1881934443089417)},
      {{V(-75.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.21795923201880574)},
      {{V(-70.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.2512866411352759)},
      {{V(-65.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.2889502891732405)},
      {{V(-60.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.3319787332299269)},
      {{V(-55.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.3817701876239483)},
      {{V(-50.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.4402784772273478)},
      {{V(-45.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.5103246911340793)},
      {{V(-40.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.5961463417564585)},
      {{V(-35.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.7044256360949053)},
      {{V(-30.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(0.846365513626516)},
      {{V(-25.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(1.0423044576428886)},
      {{V(-20.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(1.3333765085060993)},
      {{V(-135.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.01244571132752681)},
      {{V(-140.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.024190050166356225)},
      {{V(-145.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.03529827791690443)},
      {{V(-150.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.045827431442258204)},
      {{V(-155.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.055827607681748326)},
      {{V(-160.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.06534301183982139)},
      {{V(-165.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.07441281877755335)},
      {{V(-170.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.08307188561966627)},
      {{V(-175.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.09135134495590647)},
      {{V(-180.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.09927910153406139)},
      {{V(-185.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.10688025044042104)},
      {{V(-190.0), V(30.0), V(20.0), V(30.0), V(20.0), V(30.0)}, V(-0.11417743095972543)},
  };
  // One sheet serves all rows and keeps their cells, which the calls after the loop rely on when
  // they read A1:F1 again.
  TFnSheet s;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Sheet rows start at 1, so the row number in a failure message is one higher than the index
    // into the table.
    const std::string row = std::to_string(i + 1);
    const auto& c = rows[i].Cells;
    // Reads exactly six cells, so a shorter table row must be padded with Blank(); otherwise the
    // index runs past its end.
    s.Fill("A" + row, {{c[0], c[1], c[2], c[3], c[4], c[5]}});
    ExpectValue(s.Call("IRR", {s.Range("A" + row + ":F" + row)}), rows[i].Expected, "IRR row " + row);
  }
  // A different starting point stops at a slightly different estimate of the same root. The two
  // expected values differ by about 4e-12, far inside the tolerance.
  ExpectValue(s.Call("IRR", {s.Range("A1:F1"), Num(17)}), V(0.07930826116414913), "far guess");
  ExpectValue(s.Call("IRR", {s.Range("A1:F1"), Num(-10)}), VALUE, "guess below -1");
  // A single flow cannot change sign, so there is no rate to find.
  ExpectValue(s.Call("IRR", {s.Range("A1")}), NUM, "one value");
  // The equation 1 + 2 / (1 + r) = 0 does have the solution r = -3, but a rate below -100% is not
  // accepted as an answer.
  ExpectValue(Call("IRR", {Block({{V(1), V(2)}})}), NUM, "root below -100%");
  // Solvable by hand: 5 / (1 + r) = 2 gives r = 1.5.
  ExpectValue(Call("IRR", {Block({{V(-2), V(5)}})}), V(1.5), "two values");
  // Errors are not skipped the way text and blanks are; they become the result.
  ExpectValue(Call("IRR", {Block({{V(-2), DIV0, V(5)}})}), DIV0, "error in the values");
}

// The same value counts differently by the way it arrives: a logical in a range is passed over,
// while one typed into the call is converted and discounted. Skipping a cell also moves the later
// values one period earlier, so it is not the same as counting it as zero.
TEST(BuiltinsFinanceTest, NpvSkipsNonNumbersInRangesOnly) {
  TFnSheet s;
  s.Fill("A1", {{V(0.1), V(10), V(20), Blank(), Blank(), V(10), V(20)},
                {V(0.07), V(true), V(false), V(7), V(true), V(false), V(6)},
                {V(0.02), DIV0, V(12), V(14), V(10), V(12), V(14)}});
  // Reference: blanks and logical values in ranges take no period.
  ExpectValue(s.Call("NPV", {s.Range("A1"), s.Range("B1"), s.Range("C1"), s.Range("D1")}), V(25.619834710743799),
              "cells");
  // The two blanks use no period, so 10 and 20 in F1 and G1 are discounted over periods 3 and 4,
  // not 5 and 6.
  ExpectValue(s.Call("NPV", {s.Range("A1"), s.Range("B1:G1")}), V(46.793251827060985), "range with blanks");
  // Only the 7 counts, and it moves up to period 1: 7 / 1.07 = 6.542.
  ExpectValue(s.Call("NPV", {s.Range("A2"), s.Range("B2:D2")}), V(6.5420560747663545), "logical cells");
  ExpectValue(s.Call("NPV", {s.Range("A3"), s.Range("B3:G3")}), DIV0, "error cell");
  ExpectValue(s.Call("NPV", {s.Range("A3"), s.Range("E3:G3")}), V(34.530459627141902), "after the error");
  // Even the first value is discounted by a whole period: 1 / (1 + 1) = 0.5.
  ExpectValue(Call("NPV", {Num(1), Num(1)}), V(0.5), "scalar");
  // Typed values keep their places: true is 1 in period 1 and the text is 2 in period 2.
  ExpectValue(Call("NPV", {Num(0.1), Bool(true), Str("2")}), V(1 / 1.1 + 2 / 1.21), "typed values convert");
  ExpectValue(Call("NPV", {Num(0.1), Str("x")}), VALUE, "typed text");
  // A rate of -100% makes the discount factor's base 0, so the first division already fails.
  ExpectValue(Call("NPV", {Num(-1), Num(1)}), DIV0, "rate -100%");
  ExpectValue(Call("NPV", {Num(0.1)}), VALUE, "no values");
}

}  // namespace BuiltinsFinanceTestFile
