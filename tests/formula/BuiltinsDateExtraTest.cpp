// Extended date functions. Rows marked "reference" are results that a mainstream spreadsheet
// program computed.

#include <cmath>

#include "FormulaArgs.hpp"

using namespace Quadrivon;
using namespace QdvTest;

namespace {

const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), NUM = Err(ceNum), DIV0 = Err(ceDiv0);

// The tolerance is far below one second, which is about 1.2e-5 of a day, so a result that is off
// by a second still fails.
void ExpectNear(const std::vector<TCallCase>& ACases) { QdvTest::ExpectCalls(ACases, 1e-8); }

// Dates are built by calling DATE itself, so a fault there shows up in the rows below too. This
// form serves as an argument, DateV as a holiday cell or an expected result.
TFormulaArg Date(int AYear, int AMonth, int ADay) { return Arg(Call("DATE", {Num(AYear), Num(AMonth), Num(ADay)})); }
TCellValue DateV(int AYear, int AMonth, int ADay) { return Call("DATE", {Num(AYear), Num(AMonth), Num(ADay)}); }

}  // namespace

TEST(BuiltinsDateExtraTest, DayCounts) {
  // DAYS drops the time of day: 46000 - 45992 = 8. DAYS360 rounds to the second first, which lifts
  // 46000.999999 to the next day and gives 9. A start on the last day of February counts as day
  // 30, so February 29, 2024 to February 28, 2025 is 360 + 28 - 30 = 358.
  ExpectNear({
      {"DAYS", {Date(2026, 1, 1), Date(2025, 1, 1)}, V(365)},
      {"DAYS", {Num(46000.999999), Num(45992.000001)}, V(8)},  // reference
      {"DAYS", {Num(-5), Num(-10)}, NUM},
      {"DAYS", {ErrArg(ceDiv0), Num(1)}, DIV0},
      {"DAYS360", {Date(2011, 1, 30), Date(2011, 12, 31)}, V(330)},
      {"DAYS360", {Date(2025, 1, 1), Date(2025, 1, 31)}, V(30)},
      {"DAYS360", {Date(2025, 1, 1), Date(2025, 1, 31), Bool(true)}, V(29)},  // European
      {"DAYS360", {Date(2024, 2, 29), Date(2025, 2, 28)}, V(358)},            // reference
      {"DAYS360", {Date(2025, 2, 28), Date(2025, 3, 1)}, V(1)},               // reference
      {"DAYS360", {Date(2025, 7, 30), Date(2025, 7, 31)}, V(0)},              // reference
      {"DAYS360", {Num(45992.000001), Num(46000.999999)}, V(9)},              // reference: to the second
      {"DAYS360", {Date(2025, 1, 1), Date(2025, 1, 31), Str("abc")}, VALUE},  // reference
      {"DAYS360", {Date(2025, 1, 1), Date(2025, 1, 31), Num(18)}, V(29)},     // reference
  });
}

TEST(BuiltinsDateExtraTest, WorkingDaysCountWholeWeeks) {
  // All three dates fall on weekdays, so they lower the count from 110 to 107, and swapping start
  // and end only turns the sign.
  const TFormulaArg holidays = Column({DateV(2012, 11, 22), DateV(2012, 12, 4), DateV(2013, 1, 21)});
  // October 1, 2012 to March 1, 2013 is 21 whole weeks and five weekdays: 105 + 5 = 110. A weekend
  // text starts on Monday and marks days off with 1, so "0010001" frees Wednesday and Sunday;
  // seven ones leave no working day and are refused. Two million working days from 2000 still end
  // before the year 9999 does, three million do not.
  ExpectNear({
      {"NETWORKDAYS", {Date(2012, 10, 1), Date(2013, 3, 1)}, V(110)},
      {"NETWORKDAYS", {Date(2012, 10, 1), Date(2013, 3, 1), holidays}, V(107)},
      {"NETWORKDAYS", {Date(2013, 3, 1), Date(2012, 10, 1), holidays}, V(-107)},
      {"NETWORKDAYS.INTL", {Date(2006, 1, 1), Date(2006, 1, 31)}, V(22)},
      {"NETWORKDAYS.INTL", {Date(2006, 2, 28), Date(2006, 1, 31)}, V(-21)},
      {"NETWORKDAYS.INTL",
       {Date(2006, 1, 1), Date(2006, 2, 1), Num(7), Column({DateV(2006, 1, 2), DateV(2006, 1, 16)})},
       V(22)},
      {"NETWORKDAYS.INTL",
       {Date(2006, 1, 1), Date(2006, 2, 1), Str("0010001"), Column({DateV(2006, 1, 2), DateV(2006, 1, 16)})},
       V(20)},
      {"NETWORKDAYS.INTL", {Date(2006, 1, 1), Date(2006, 2, 1), Str("1111111")}, VALUE},
      {"NETWORKDAYS.INTL", {Date(2006, 1, 1), Date(2006, 2, 1), Num(8)}, NUM},
      {"NETWORKDAYS", {Date(1900, 1, 1), Date(9999, 12, 31)}, V(2113190)},
      {"WORKDAY", {Date(2008, 10, 1), Num(151)}, V(39933)},
      {"WORKDAY",
       {Date(2008, 10, 1), Num(151), Column({DateV(2008, 11, 26), DateV(2008, 12, 4), DateV(2009, 1, 21)})},
       V(39938)},
      {"WORKDAY", {Date(2024, 1, 5), Num(1)}, DateV(2024, 1, 8)},  // Friday to Monday
      {"WORKDAY", {Date(2024, 1, 8), Num(-1)}, DateV(2024, 1, 5)},
      {"WORKDAY", {Date(2024, 1, 8), Num(0)}, DateV(2024, 1, 8)},
      {"WORKDAY.INTL", {Date(2012, 1, 1), Num(30), Num(0)}, NUM},
      {"WORKDAY.INTL", {Date(2012, 1, 1), Num(90), Num(11)}, V(41013)},
      {"WORKDAY.INTL", {Date(2012, 1, 1), Num(30), Num(17)}, V(40944)},
      {"WORKDAY", {Date(2000, 1, 1), Num(2000000)}, V(2836525)},
      {"WORKDAY", {Date(2000, 1, 1), Num(3000000)}, NUM},
      {"WORKDAY", {Date(2000, 1, 1), Num(1e300)}, NUM},
  });
}

// January 1, 2012 was a Sunday. With weeks starting on Monday it forms week 1 alone, which puts
// March 9 in week 11 instead of 10.
TEST(BuiltinsDateExtraTest, WeeksAndYearFractions) {
  // From January 1 to July 30, 2012 there are 211 real days but 209 in 30-day months, so basis 0
  // gives 209/360 and basis 1 gives 211/366. Over several years basis 1 divides by the mean length
  // of the years touched, 1461/4 for 2011 to 2014. TIMEVALUE keeps only the part within a day, so
  // "24:00" wraps to 0.
  ExpectNear({
      {"WEEKNUM", {Date(2012, 3, 9)}, V(10)},
      {"WEEKNUM", {Date(2012, 3, 9), Num(2)}, V(11)},
      {"WEEKNUM", {Date(2021, 1, 1), Num(21)}, V(53)},
      {"WEEKNUM", {Date(2021, 1, 1), Num(3)}, NUM},
      {"ISOWEEKNUM", {Date(2012, 3, 9)}, V(10)},
      {"ISOWEEKNUM", {Date(2021, 1, 1)}, V(53)},
      {"ISOWEEKNUM", {Date(2024, 12, 30)}, V(1)},
      {"YEARFRAC", {Date(2012, 1, 1), Date(2012, 7, 30)}, V(0.58055555555555556)},
      {"YEARFRAC", {Date(2012, 1, 1), Date(2012, 7, 30), Num(1)}, V(0.57650273224043716)},
      {"YEARFRAC", {Date(2012, 1, 1), Date(2012, 7, 30), Num(3)}, V(0.57808219178082192)},
      {"YEARFRAC", {Date(2012, 7, 30), Date(2012, 1, 1), Num(2)}, V(211.0 / 360.0)},
      {"YEARFRAC", {Date(2012, 1, 1), Date(2012, 7, 30), Num(5)}, NUM},
      {"YEARFRAC", {Date(2011, 1, 1), Date(2014, 1, 1), Num(1)}, V(1096.0 / (1461.0 / 4.0))},
      {"DATEDIF", {Date(2001, 1, 1), Date(2003, 1, 1), Str("Y")}, V(2)},
      {"DATEDIF", {Date(2001, 6, 1), Date(2002, 8, 15), Str("D")}, V(440)},
      {"DATEDIF", {Date(2001, 6, 1), Date(2002, 8, 15), Str("yd")}, V(75)},
      {"DATEDIF", {Date(2001, 6, 1), Date(2002, 8, 15), Str("MD")}, V(14)},
      {"DATEDIF", {Date(2001, 6, 1), Date(2002, 8, 15), Str("YM")}, V(2)},
      {"DATEDIF", {Date(2001, 6, 1), Date(2002, 8, 15), Str("M")}, V(14)},
      {"DATEDIF", {Date(2003, 1, 1), Date(2001, 1, 1), Str("Y")}, NUM},
      {"DATEDIF", {Date(2001, 1, 1), Date(2003, 1, 1), Str("W")}, NUM},
      {"TIMEVALUE", {Str(" 1:30 ")}, V(0.0625)},  // reference
      {"TIMEVALUE", {Str("12:00 PM")}, V(0.5)},   // reference
      {"TIMEVALUE", {Str("24:00")}, V(0)},        // reference
      {"TIMEVALUE", {Str("2024-02-29 06:00")}, V(0.25)},
      {"TIMEVALUE", {Num(0.5)}, VALUE},
      {"TIMEVALUE", {Str("noon")}, VALUE},
  });
}
