// Financial functions: loan parts, depreciation, rates, dated cash flows, securities and coupons.
// Expected numbers are the published results of the mainstream spreadsheet programs' examples
// (rounded there, hence the tolerances), or identities between functions.

#include <cmath>

#include "FormulaArgs.hpp"

namespace BuiltinsFinancialTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

const TCellValue VALUE = Err(ceValue), DIV0 = Err(ceDiv0), NUM = Err(ceNum), NA = Err(ceNA);

// One numeric expectation. Tolerance is absolute and set per case, because the published results
// are rounded to different lengths: 0.005 suits an amount in cents, 1e-9 an exact formula, and 0
// asks for the exact number.
struct TNearCase {
  const char* Name;
  std::vector<TFormulaArg> Args;
  double Expected;
  double Tolerance;
};

// Runs numeric cases in table order, taking the function name, arguments and tolerance from each
// case. The case index in the messages is zero-based.
void ExpectNear(const std::vector<TNearCase>& ACases) {
  for (std::size_t i = 0; i < ACases.size(); ++i) {
    const TCellValue got = Call(ACases[i].Name, ACases[i].Args);
    // The assertion returns from this helper on the first result that is no number, so the later
    // cases of that table are not run. The calling test still continues with its next statement.
    ASSERT_EQ(got.Kind, cvkNumber) << ACases[i].Name << " case " << i;
    EXPECT_NEAR(got.Number, ACases[i].Expected, ACases[i].Tolerance) << ACases[i].Name << " case " << i;
  }
}

// One failure expectation. It needs no tolerance, since an error code is compared exactly.
struct TErrorCase {
  const char* Name;
  std::vector<TFormulaArg> Args;
  TCellValue Expected;
};

// Unlike ExpectNear, a mismatch does not end the loop, so a single run reports every wrong case of
// the table.
void ExpectErrors(const std::vector<TErrorCase>& ACases) {
  for (std::size_t i = 0; i < ACases.size(); ++i)
    EXPECT_EQ(Call(ACases[i].Name, ACases[i].Args), ACases[i].Expected) << ACases[i].Name << " case " << i;
}

// Fetches one number for tests that compare functions with each other.
double Number(const char* AName, std::vector<TFormulaArg> AArgs) {
  const TCellValue v = Call(AName, std::move(AArgs));
  // A fatal assertion cannot be used in a function that returns a value, so a failed call is only
  // recorded here. The caller goes on with whatever the Number field holds, and later failures in
  // the same test may be mere consequences of this one.
  EXPECT_EQ(v.Kind, cvkNumber) << AName;
  return v.Number;
}

}  // namespace

// The loan is a positive present value, so interest and principal come out negative. Period 1 can
// be checked by hand: 125000 * 0.09 / 12 = 937.50 of interest. With type 1 the first payment falls
// due before any interest has accrued, so its interest must be exactly 0. ISPMT counts periods
// already elapsed: 66666.67 * (1 / 36 - 1) = -64814.8.
TEST(BuiltinsFinancialTest, LoanPartsAddUpToThePayment) {
  ExpectNear({
      {"IPMT", {Num(0.1 / 12), Num(1), Num(36), Num(8000)}, -66.67, 0.005},
      {"IPMT", {Num(0.1), Num(3), Num(3), Num(8000)}, -292.45, 0.005},
      {"PPMT", {Num(0.1 / 12), Num(1), Num(24), Num(2000)}, -75.62, 0.005},
      {"PPMT", {Num(0.08), Num(10), Num(10), Num(200000)}, -27598.05, 0.005},
      {"IPMT", {Num(0.01), Num(1), Num(36), Num(8000), Num(0), Num(1)}, 0.0, 0.0},
      {"CUMIPMT", {Num(0.09 / 12), Num(360), Num(125000), Num(13), Num(24), Num(0)}, -11135.23, 0.005},
      {"CUMIPMT", {Num(0.09 / 12), Num(360), Num(125000), Num(1), Num(1), Num(0)}, -937.50, 0.005},
      {"CUMPRINC", {Num(0.09 / 12), Num(360), Num(125000), Num(13), Num(24), Num(0)}, -934.1071234, 1e-6},
      {"CUMPRINC", {Num(0.09 / 12), Num(360), Num(125000), Num(1), Num(1), Num(0)}, -68.27827118, 1e-6},
      {"ISPMT", {Num(0.1 / 12), Num(1), Num(36), Num(8000000)}, -64814.8, 0.05},
  });
  // The cumulative sums in closed form equal the sums of the single periods, for both payment types.
  for (double type : {0.0, 1.0}) {
    double interest = 0.0, principal = 0.0;
    // Both ends are included and must match the 3 and 17 passed to the cumulative functions below.
    for (int per = 3; per <= 17; ++per) {
      interest += Number("IPMT", {Num(0.07 / 12), Num(per), Num(60), Num(25000), Num(0), Num(type)});
      principal += Number("PPMT", {Num(0.07 / 12), Num(per), Num(60), Num(25000), Num(0), Num(type)});
    }
    // The argument order differs from the single-period calls: the number of periods and the loan
    // come first, then the start and end periods. The future value argument is absent here, which
    // is why the loop passes 0 for it.
    const std::vector<TFormulaArg> args = {Num(0.07 / 12), Num(60), Num(25000), Num(3), Num(17), Num(type)};
    EXPECT_NEAR(Number("CUMIPMT", args), interest, 1e-8) << type;
    EXPECT_NEAR(Number("CUMPRINC", args), principal, 1e-8) << type;
  }
  // Periods count from 1 up to the number of periods, the start may not lie after the end, and
  // type is 0 or 1. The cumulative functions also refuse a rate of 0. Only ISPMT divides by the
  // number of periods and reports DIV0 for zero periods.
  ExpectErrors({
      {"IPMT", {Num(0.1), Num(0), Num(36), Num(8000)}, NUM},
      {"PPMT", {Num(0.1), Num(4), Num(3), Num(8000)}, NUM},
      {"CUMIPMT", {Num(0.01), Num(36), Num(8000), Num(5), Num(2), Num(0)}, NUM},
      {"CUMIPMT", {Num(0.01), Num(36), Num(8000), Num(1), Num(2), Num(2)}, NUM},
      {"CUMPRINC", {Num(0), Num(36), Num(8000), Num(1), Num(2), Num(0)}, NUM},
      {"CUMPRINC", {Num(0.01), Num(1e300), Num(8000), Num(1), Num(1e299), Num(0)}, NUM},  // no loop, no hang
      {"ISPMT", {Num(0.1), Num(1), Num(0), Num(8000)}, DIV0},
  });
}

// DB rounds its rate to three decimals: 1 - 0.1^(1/6) becomes 0.319, and a first year of 7 months
// gives 1000000 * 0.319 * 7 / 12 = 186083.33. The other 5 months fall into a seventh year, so
// period 7 is valid for a life of 6. DDB stops at the salvage value: before period 10 the book
// value is 2400 * 0.8^9 = 322.12, leaving just 22.12 above 300. VDB accepts part periods: 0.875 *
// 360 = 315.
TEST(BuiltinsFinancialTest, Depreciation) {
  ExpectNear({
      {"DB", {Num(1000000), Num(100000), Num(6), Num(1), Num(7)}, 186083.33, 0.005},
      {"DB", {Num(1000000), Num(100000), Num(6), Num(2), Num(7)}, 259639.42, 0.005},
      {"DB", {Num(1000000), Num(100000), Num(6), Num(7), Num(7)}, 15845.10, 0.005},
      {"DB", {Num(100), Num(10), Num(4), Num(3), Num(9.2222)}, 16.5293754, 1e-9},  // the month truncates
      {"DDB", {Num(2400), Num(300), Num(3650), Num(1)}, 1.32, 0.005},
      {"DDB", {Num(2400), Num(300), Num(120), Num(1), Num(2)}, 40.0, 1e-9},
      {"DDB", {Num(2400), Num(300), Num(10), Num(2), Num(1.5)}, 306.0, 1e-9},
      {"DDB", {Num(2400), Num(300), Num(10), Num(10)}, 22.12, 0.005},
      {"VDB", {Num(2400), Num(300), Num(3650), Num(0), Num(1)}, 1.32, 0.005},
      {"VDB", {Num(2400), Num(300), Num(120), Num(6), Num(18)}, 396.31, 0.005},
      {"VDB", {Num(2400), Num(300), Num(120), Num(6), Num(18), Num(1.5)}, 311.81, 0.005},
      {"VDB", {Num(2400), Num(300), Num(10), Num(0), Num(0.875), Num(1.5)}, 315.0, 1e-9},
      {"SLN", {Num(30000), Num(7500), Num(10)}, 2250.0, 1e-9},
      {"SYD", {Num(30000), Num(7500), Num(10), Num(1)}, 4090.91, 0.005},
      {"AMORDEGRC", {Num(2400), Num(39679), Num(39813), Num(300), Num(1), Num(0.15), Num(1)}, 776.0, 1e-9},
      {"AMORLINC", {Num(2400), Num(39679), Num(39813), Num(300), Num(1), Num(0.15), Num(1)}, 360.0, 1e-9},
  });
  // A life of zero is a division by zero for SLN, while the other refusals are range checks that
  // give NUM: a period beyond the life, a month above 12, a negative cost, a factor of 0 and, for
  // AMORDEGRC, a rate that means a life of 4.5 years.
  ExpectErrors({
      {"SLN", {Num(100), Num(10), Num(0)}, DIV0},
      {"SYD", {Num(100), Num(10), Num(5), Num(6)}, NUM},
      {"DB", {Num(100), Num(10), Num(4), Num(3), Num(13)}, NUM},
      {"DB", {Num(-1), Num(10), Num(4), Num(3)}, NUM},
      {"DDB", {Num(100), Num(10), Num(4), Num(4.5)}, NUM},
      {"DDB", {Num(100), Num(10), Num(4), Num(3), Num(0)}, NUM},
      {"VDB", {Num(100), Num(10), Num(1e12), Num(0), Num(1e10)}, NUM},  // absurd periods are refused, not walked
      {"AMORDEGRC", {Num(2400), Num(39679), Num(39813), Num(300), Num(1), Num(1 / 4.5), Num(1)}, NUM},
  });
}

// With 4.5 periods cut to 4, EFFECT is 1.125^4 - 1 = 0.601806640625. DOLLARDE reads the decimals
// as a numerator with as many digits as the denominator needs: 1.02 in sixteenths is 1 + 2 / 16 =
// 1.125, but 1.1 in thirty-seconds is 1 + 10 / 32 = 1.3125. The sign applies to the whole number,
// so -1.02 mirrors 1.02.
TEST(BuiltinsFinancialTest, RatesAndGrowth) {
  ExpectNear({
      {"EFFECT", {Num(0.0525), Num(4)}, 0.053542667, 1e-9},
      {"NOMINAL", {Num(0.053543), Num(4)}, 0.05250032, 1e-8},
      {"EFFECT", {Num(0.5), Num(4.5)}, 0.601806640625, 1e-12},  // periods truncate
      {"PDURATION", {Num(0.025), Num(2000), Num(2200)}, 3.86, 0.005},
      {"RRI", {Num(96), Num(10000), Num(11000)}, 0.0009933, 1e-7},
      {"FVSCHEDULE", {Num(1), Column({V(0.09), V(0.11), V(0.1)})}, 1.33089, 1e-9},
      {"DOLLARDE", {Num(1.02), Num(16)}, 1.125, 1e-12},
      {"DOLLARDE", {Num(-1.02), Num(16)}, -1.125, 1e-12},
      {"DOLLARDE", {Num(1.1), Num(32)}, 1.3125, 1e-12},
      {"DOLLARFR", {Num(1.125), Num(16)}, 1.02, 1e-12},
  });
  // A period count of 0.5 truncates to 0 and is refused. The denominator of the dollar functions
  // separates two failures: 0 gives DIV0 and a negative one gives NUM.
  ExpectErrors({
      {"EFFECT", {Num(0.05), Num(0.5)}, NUM},
      {"NOMINAL", {Num(0), Num(4)}, NUM},
      {"EFFECT", {Bool(true), Num(2)}, VALUE},  // the add-in functions refuse logical values
      {"NOMINAL", {ErrArg(ceNA), Num(2)}, NA},
      {"PDURATION", {Num(0), Num(100), Num(200)}, NUM},
      {"RRI", {Num(0), Num(3), Num(4)}, NUM},
      {"DOLLARDE", {Num(1.02), Num(0)}, DIV0},
      {"DOLLARFR", {Num(1.02), Num(-1)}, NUM},
  });
}

TEST(BuiltinsFinancialTest, DatedCashFlows) {
  // The two columns are paired by position. The first date is the base from which the others are
  // discounted, and the first value, the outlay, stands undiscounted.
  const TFormulaArg values = Column({V(-10000), V(2750), V(4250), V(3250), V(2750)});
  const TFormulaArg dates = Column({V(39448), V(39508), V(39751), V(39859), V(39904)});
  // Exponents are days divided by 365, so 100 growing to 110 over exactly 365 days gives a rate of
  // 0.1. MIRR takes no dates and treats its values as evenly spaced.
  ExpectNear({
      {"XNPV", {Num(0.09), values, dates}, 2086.647602, 1e-6},
      {"XIRR", {values, dates}, 0.373362535, 1e-8},
      {"XIRR", {Column({V(-100), V(110)}), Column({V(39448), V(39448 + 365)})}, 0.1, 1e-12},
      {"MIRR",
       {Column({V(-120000), V(39000), V(30000), V(21000), V(37000), V(46000)}), Num(0.10), Num(0.12)},
       0.126094,
       1e-6},
  });
  // A root far below zero is still found from the default guess.
  const double deep = Number("XIRR", {Column({V(-400), V(100), V(10), V(5), V(6), V(5)}),
                                      Column({V(44958), V(44986), V(45017), V(45078), V(45108), V(45139)})});
  // Only 126 of the 400 comes back within 181 days, so a year's growth factor is about 0.00225.
  // The root lies just above -1, where the discounted sum is very steep and a solver step can
  // easily leave the valid range.
  EXPECT_NEAR(deep, -0.99775335469748827, 1e-8);
  // The dated functions need as many dates as values and do not skip text the way IRR does on a
  // range: "x" gives VALUE. MIRR without a negative flow has nothing to divide by, hence DIV0.
  ExpectErrors({
      {"XNPV", {Num(0.09), Column({V(1), V(2), V(3)}), Column({V(39448), V(39508)})}, NUM},
      {"XNPV", {Num(0.09), Column({V(1), V(2)}), Column({V(39448), V(39000)})}, NUM},  // a date before the first
      {"XNPV", {Num(0.09), Column({V(1), Err(ceDiv0)}), Column({V(39448), V(39508)})}, DIV0},
      {"XIRR", {Column({V(1), V(2)}), Column({V(39448), V(39508)})}, NUM},  // no sign change
      {"XIRR", {Column({V(-1), V("x")}), Column({V(39448), V(39508)})}, VALUE},
      {"MIRR", {Column({V(1), V(2), V(3)}), Num(0.1), Num(0.1)}, DIV0},
  });
}

TEST(BuiltinsFinancialTest, DiscountedSecuritiesAndBills) {
  ExpectNear({
      {"DISC", {Num(43125), Num(43266), Num(97.975), Num(100), Num(1)}, 0.052420213, 1e-9},
      {"INTRATE", {Num(39493), Num(39583), Num(1000000), Num(1014420), Num(2)}, 0.05768, 1e-5},
      {"RECEIVED", {Num(39493), Num(39583), Num(1000000), Num(0.0575), Num(2)}, 1014584.65, 0.005},
      {"PRICEDISC", {Num(39494), Num(39508), Num(0.0525), Num(100), Num(2)}, 99.79583, 1e-5},
      {"YIELDDISC", {Num(39494), Num(39508), Num(99.795), Num(100), Num(2)}, 0.052823, 1e-6},
      {"PRICEMAT", {Num(39493), Num(39551), Num(39397), Num(0.061), Num(0.061), Num(0)}, 99.98449888, 1e-8},
      {"YIELDMAT", {Num(39522), Num(39755), Num(39394), Num(0.0625), Num(100.0123), Num(0)}, 0.060954, 1e-6},
      {"TBILLEQ", {Num(39538), Num(39600), Num(0.0914)}, 0.094151, 1e-6},
      {"TBILLPRICE", {Num(39538), Num(39600), Num(0.09)}, 98.45, 1e-9},
      {"TBILLYIELD", {Num(39538), Num(39600), Num(98.45)}, 0.091417, 1e-6},
      {"TBILLEQ", {Num(2040), Num(2400), Num(0.8)}, 2.5066048253748145, 1e-12},  // over half a year
      {"ACCRINTM", {Num(39539), Num(39614), Num(0.1), Num(1000), Num(3)}, 20.54794521, 1e-8},
  });
  // The day count basis runs from 0 to 4. The bill at rate 7 runs 318 days, and 1 - 7 * 318 / 360
  // is negative, so no price exists.
  ExpectErrors({
      {"DISC", {Num(39614), Num(39472), Num(97.975), Num(100)}, NUM},  // settlement after maturity
      {"DISC", {Num(39472), Num(39614), Num(97.975), Num(100), Num(5)}, NUM},
      {"TBILLPRICE", {Num(1000), Num(1366), Num(0.5)}, NUM},  // more than a year
      {"TBILLPRICE", {Num(45332), Num(45650), Num(7)}, NUM},  // a price below zero
      {"TBILLEQ", {Bool(true), Num(45731), Num(0.5)}, VALUE},
      {"TBILLYIELD", {Num(2040), Num(2400), Num(-2)}, NUM},
  });
}

TEST(BuiltinsFinancialTest, CouponsAndBonds) {
  const TFormulaArg s = Num(40568), m = Num(40862), f = Num(2), b = Num(1);  // 25 Jan 2011 to 15 Nov 2011
  // The first six cases describe one position on the coupon calendar and must agree: 40568 - 40497
  // = 71 days since the last coupon, 40678 - 40568 = 110 days to the next, and 71 + 110 = 181. Day
  // counts and dates are compared with tolerance 0. Basis 3 takes a fixed year, so a half-year
  // period has 365 / 2 = 182.5 days, whatever the calendar says.
  ExpectNear({
      {"COUPDAYBS", {s, m, f, b}, 71, 0},
      {"COUPDAYS", {s, m, f, b}, 181, 0},
      {"COUPDAYSNC", {s, m, f, b}, 110, 0},
      {"COUPNCD", {s, m, f, b}, 40678, 0},
      {"COUPNUM", {s, m, f, b}, 2, 0},
      {"COUPPCD", {s, m, f, b}, 40497, 0},
      // A maturity on a month's last day keeps the coupons on last days: 31 Aug back to 29 Feb 2008.
      {"COUPPCD", {Num(39569), Num(39691), Num(2), Num(0)}, 39507, 0},
      {"COUPDAYBS", {Num(43831), Num(45368), Num(1), Num(0)}, 284, 0},  // US 30/360
      {"COUPDAYBS", {Num(43831), Num(45368), Num(4), Num(4)}, 14, 0},   // European 30/360
      {"COUPDAYS", {Num(43831), Num(45368), Num(2), Num(3)}, 182.5, 0},
      {"PRICE", {Num(39493), Num(43054), Num(0.0575), Num(0.065), Num(100), Num(2), Num(0)}, 94.63436, 1e-5},
      {"YIELD", {Num(39493), Num(42689), Num(0.0575), Num(95.04287), Num(100), Num(2), Num(0)}, 0.065, 1e-7},
      {"DURATION", {Num(43282), Num(54058), Num(0.08), Num(0.09), Num(2), Num(1)}, 10.9191453, 1e-7},
      {"MDURATION", {Num(39448), Num(42370), Num(0.08), Num(0.09), Num(2), Num(1)}, 5.73567, 1e-5},
  });
  // PRICE and YIELD invert each other, also with a single coupon left.
  for (double maturity : {47543.0, 44256.0, 43980.0}) {
    // The last maturity is 89 days after settlement, less than half a year, so only the final
    // coupon is left. A redemption of 130 keeps the test from passing with code that assumes 100.
    const double price = Number("PRICE", {Num(43891), Num(maturity), Num(0.06), Num(0.07), Num(130), Num(2), Num(1)});
    EXPECT_NEAR(Number("YIELD", {Num(43891), Num(maturity), Num(0.06), Num(price), Num(130), Num(2), Num(1)}), 0.07,
                1e-9);
  }
  // Coupon frequencies are 1, 2 or 4, so 3 is refused. Settlement must lie strictly before
  // maturity, so equal dates fail as well.
  ExpectErrors({
      {"COUPNUM", {Num(40568), Num(40862), Num(3)}, NUM},
      {"COUPDAYS", {Num(40568), Num(40862), Num(2), Num(-1)}, NUM},
      {"COUPNCD", {Num(40862), Num(40862), Num(2)}, NUM},
      {"PRICE", {Num(39493), Num(43054), Num(-0.01), Num(0.065), Num(100), Num(2)}, NUM},
      {"DURATION", {Num(39448), Num(42370), Num(0.08), Num(0.09)}, VALUE},  // too few arguments
  });
}

// The first case is 60 days of a 360-day year: 1000 * 0.1 * 60 / 360 = 16.667. The optional last
// argument chooses where the accrual starts. In the pair with the negative result, the two answers
// lie exactly one coupon apart: 1.86475 + 1.88525 = 3.75 = 100 * 0.075 / 2. The last case adds up
// by coupon period: two whole ones and 90 of 180 days make 2.5 * 3.75 = 9.375.
TEST(BuiltinsFinancialTest, AccruedInterest) {
  ExpectNear({
      {"ACCRINT", {Num(39508), Num(39691), Num(39569), Num(0.1), Num(1000), Num(2), Num(0)}, 16.666666666666664, 1e-9},
      {"ACCRINT",
       {Num(39512), Num(39691), Num(39569), Num(0.1), Num(1000), Num(2), Num(0), Bool(false)},
       15.555555555555555,
       1e-9},
      // Settlement before the first interest date: an issue on a quasi-coupon date counts whole
      // periods from issue, and from the first interest date the result turns negative.
      {"ACCRINT", {Num(44166), Num(44531), Num(44256), Num(0.075), Num(100), Num(2), Num(1)}, 1.8647540983606556, 1e-9},
      {"ACCRINT",
       {Num(44166), Num(44531), Num(44256), Num(0.075), Num(100), Num(2), Num(1), Bool(false)},
       -1.8852459016393444,
       1e-9},
      // Settlement after the first interest date.
      {"ACCRINT", {Num(43831), Num(44013), Num(44287), Num(0.075), Num(100), Num(2), Num(2)}, 9.375, 1e-9},
  });
  // The issue date must lie before settlement and the rate must be above 0. Frequency and basis
  // obey the same limits as in the coupon functions.
  ExpectErrors({
      {"ACCRINT", {Num(39569), Num(39691), Num(39569), Num(0.1), Num(1000), Num(2)}, NUM},  // issue = settlement
      {"ACCRINT", {Num(39508), Num(39691), Num(39569), Num(0), Num(1000), Num(2)}, NUM},
      {"ACCRINT", {Num(39508), Num(39691), Num(39569), Num(0.1), Num(1000), Num(3)}, NUM},
      {"ACCRINT", {Num(39508), Num(39691), Num(39569), Num(0.1), Num(1000), Num(2), Num(5)}, NUM},
  });
  // The widest dates answer at once.
  EXPECT_EQ(Call("ACCRINT", {Num(1), Num(2958465), Num(2958000), Num(0.1), Num(1000), Num(4)}).Kind, cvkNumber);
}

// An odd first period needs issue, settlement, first coupon and maturity in ascending order. For
// an odd last period, the last interest date comes before settlement instead.
TEST(BuiltinsFinancialTest, OddCouponPeriods) {
  ExpectNear({
      {"ODDFPRICE",
       {Num(39763), Num(44256), Num(39736), Num(39873), Num(0.0785), Num(0.0625), Num(100), Num(2), Num(1)},
       113.597717,
       1e-6},
      {"ODDFYIELD",
       {Num(39763), Num(44256), Num(39736), Num(39873), Num(0.0575), Num(84.50), Num(100), Num(2), Num(0)},
       0.0772,
       1e-4},
      {"ODDLPRICE",
       {Num(39485), Num(39614), Num(39370), Num(0.0375), Num(0.0405), Num(100), Num(2), Num(0)},
       99.87829,
       1e-5},
      {"ODDLYIELD",
       {Num(39558), Num(39614), Num(39440), Num(0.0375), Num(99.875), Num(100), Num(2), Num(0)},
       0.045192,
       1e-6},
  });
  // A long first period: price and yield invert each other.
  const std::vector<TFormulaArg> args = {Num(43891), Num(47543), Num(43845), Num(44256), Num(0.075),
                                         Num(0.05),  Num(120),   Num(2),     Num(1)};
  // Issue to first coupon is 411 days here, more than two regular half-years, so the first period
  // has to be split into several quasi-coupon periods.
  const double price = Number("ODDFPRICE", args);
  EXPECT_NEAR(price, 131.55696869340122, 1e-9);
  std::vector<TFormulaArg> yieldArgs = args;
  // ODDFPRICE and ODDFYIELD share one argument layout except for index 5, which holds the yield in
  // the first and the price in the second. Swapping that element is enough to ask the inverse
  // question.
  yieldArgs[5] = Num(price);
  EXPECT_NEAR(Number("ODDFYIELD", yieldArgs), 0.05, 1e-9);
  // The cases break a basis of 5, an issue date after settlement, and a last interest date after
  // settlement.
  ExpectErrors({
      {"ODDFPRICE",
       {Num(43891), Num(51210), Num(43845), Num(44256), Num(0.075), Num(0.06), Num(120), Num(1), Num(5)},
       NUM},
      {"ODDFPRICE", {Num(43891), Num(47543), Num(43900), Num(44256), Num(0.075), Num(0.06), Num(120), Num(1)}, NUM},
      {"ODDLYIELD", {Num(39440), Num(39614), Num(39558), Num(0.0375), Num(99.875), Num(100), Num(2)}, NUM},
  });
}

// A single cell as the evaluator passes a reference to it: a scalar that knows its origin.
TFormulaArg Referenced(const TCellValue& AValue) {
  TFormulaArg arg = Arg(AValue);
  // This flag is what sets the argument apart from a value typed into the call, although the cell
  // itself is the same. The coordinates only have to be plausible, and all arguments built here
  // share them.
  arg.HasOrigin = true;
  arg.OriginCol = 1;
  arg.OriginRow = 1;
  arg.OriginSheetIndex = 0;
  return arg;
}

TEST(BuiltinsFinancialTest, CoreCashFlowsSkipWhatIsNoNumberInReferences) {
  // Referenced logical and empty cells take no period; a logical typed in the call counts.
  EXPECT_EQ(Call("NPV", {Num(0.07), Referenced(V(true)), Referenced(V(false)), Referenced(Blank()), Referenced(V(7))}),
            V(7 / 1.07));
  // The typed logical counts as 1 and fills period 1, which pushes the 7 into period 2. With a
  // referenced logical the 7 would stay in period 1, as in the call above.
  const TCellValue typed = Call("NPV", {Num(0.07), Bool(true), Num(7)});
  ASSERT_EQ(typed.Kind, cvkNumber);
  EXPECT_NEAR(typed.Number, 1 / 1.07 + 7 / (1.07 * 1.07), 1e-12);
  // Only non-numbers without an error are skipped; a referenced error still becomes the result.
  EXPECT_EQ(Call("NPV", {Num(0.07), Referenced(Err(ceDiv0)), Num(7)}), DIV0);
  // The guess is converted like any typed scalar, so text that is no number fails the call even
  // though the flows themselves have a root.
  EXPECT_EQ(Call("IRR", {Column({V(-20), V(5), V(5), V(5), V(5), V(5)}), Str("guess")}), VALUE);
}

}  // namespace BuiltinsFinancialTestFile
