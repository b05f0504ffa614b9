// Date and time functions. Rows marked "reference" are results that a mainstream spreadsheet
// program computed; serials from 1 March 1900 (61) on must agree with it, and those below follow
// its calendar with the phantom 29 February 1900 (60), as the number-format engine shows them.

#include <cmath>

#include "FormulaArgs.hpp"

namespace BuiltinsDateTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// These are expected results, compared as whole cell values; NUM is the error, while Num() builds
// a numeric argument, so the two spellings are not interchangeable in a row.
const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), NUM = Err(ceNum);

// The slack is there for fractions of a day such as 59.0 / 1440, which have no exact binary form.
// One second is about 1.16e-5 of a day, so a result that is off by a second still fails.
void ExpectNear(const std::vector<TCallCase>& ACases) { QdvTest::ExpectCalls(ACases, 1e-12); }

// The serial comes from DATE itself, so rows built with this helper rest on DATE being right. The
// first test pins DATE to literal serials; when both fail, start there.
TFormulaArg Date(int AYear, int AMonth, int ADay) { return Arg(Call("DATE", {Num(AYear), Num(AMonth), Num(ADay)})); }

}  // namespace

TEST(BuiltinsDateTest, DateCarriesOverAndMatchesReference) {
  // Month and day count on from the start of the year and month given: month 13 of 2024 is January
  // 2025, and day 0 of March is 45352 - 1 = 45351. Only the resulting serial has to lie in 0 to
  // 2958465, so 32 December 9999 fails by one day. The month of 1e15 has to end in an error as
  // well, although it fits no 32-bit integer.
  ExpectNear({
      {"DATE", {Num(2024), Num(1), Num(10)}, V(45301)},    // reference
      {"DATE", {Num(2025), Num(1), Num(1)}, V(45658)},     // reference
      {"DATE", {Num(9990), Num(5), Num(12)}, V(2954945)},  // reference
      {"DATE", {Num(1990), Num(5), Num(12)}, V(33005)},    // reference
      {"DATE", {Num(2024), Num(13), Num(1)}, V(45658)},    // 1 January 2025
      {"DATE", {Num(2024), Num(2), Num(30)}, V(45352)},    // 1 March 2024
      {"DATE", {Num(2024), Num(0), Num(1)}, V(45261)},     // 1 December 2023
      {"DATE", {Num(2024), Num(3), Num(0)}, V(45351)},     // 29 February 2024
      {"DATE", {Num(2024), Num(-11), Num(1)}, V(44927)},   // 1 January 2023
      {"DATE", {Num(1900), Num(3), Num(1)}, V(61)},
      {"DATE", {Num(1900), Num(2), Num(29)}, V(60)},
      {"DATE", {Num(1900), Num(2), Num(28)}, V(59)},
      {"DATE", {Num(1900), Num(1), Num(1)}, V(1)},
      {"DATE", {Num(1900), Num(1), Num(0)}, V(0)},
      {"DATE", {Num(99), Num(1), Num(1)}, V(36161)},  // years below 1900 count from 1900
      {"DATE", {Num(9999), Num(12), Num(31)}, V(2958465)},
      {"DATE", {Num(9999), Num(12), Num(32)}, NUM},
      {"DATE", {Num(10000), Num(1), Num(1)}, NUM},
      {"DATE", {Num(-1), Num(1), Num(1)}, NUM},
      {"DATE", {Num(1900), Num(1), Num(-1)}, NUM},
      {"DATE", {Num(2024), Num(1e15), Num(1)}, NUM},
      {"DATE", {Str("2024"), Str("1"), Num(10.9)}, V(45301)},
      {"DATE", {Num(2024), Num(1)}, VALUE},
      {"DATE", {Num(2024), Str("x"), Num(1)}, VALUE},
  });
}

TEST(BuiltinsDateTest, TimeCarriesOverAndWraps) {
  // The parts are summed before the day is taken off: 23:59:60 is 86400 seconds and wraps to 0,
  // and 1 hour less 1 minute is 59 / 1440. A negative part is fine as long as the sum is not
  // negative. 40000 hours would wrap to 16:00, so its error comes from a limit on the part, not
  // from the sum.
  ExpectNear({
      {"TIME", {Num(23), Num(59), Num(60)}, V(0)},         // reference
      {"TIME", {Num(23), Num(120), Num(0)}, V(1.0 / 24)},  // reference
      {"TIME", {Num(0), Num(0), Num(-1)}, NUM},            // reference
      {"TIME", {Num(0), Num(90), Num(0)}, V(1.5 / 24)},
      {"TIME", {Num(25), Num(0), Num(0)}, V(1.0 / 24)},
      {"TIME", {Num(1), Num(-1), Num(0)}, V(59.0 / 1440)},
      {"TIME", {Num(-1), Num(0), Num(0)}, NUM},
      {"TIME", {Num(12), Num(0), Num(0)}, V(0.5)},
      {"TIME", {Num(40000), Num(0), Num(0)}, NUM},
  });
}

TEST(BuiltinsDateTest, PartsOfDatesAndTimes) {
  // Times are rounded to a whole second before they are split. 0.999999999 of a day is 86399.99991
  // seconds, which becomes 86400 and so hour 0; the fraction .999305555553 lies just under
  // 23:59:00, and cutting it off instead would give minute 58.
  ExpectNear({
      {"YEAR", {Num(0)}, V(1900)},
      {"MONTH", {Num(0)}, V(1)},
      {"DAY", {Num(0)}, V(0)},
      {"DAY", {Num(1)}, V(1)},
      {"MONTH", {Num(60)}, V(2)},
      {"DAY", {Num(60)}, V(29)},
      {"DAY", {Num(59)}, V(28)},
      {"MONTH", {Num(61)}, V(3)},
      {"DAY", {Num(61)}, V(1)},
      {"YEAR", {Num(45351.75)}, V(2024)},
      {"MONTH", {Num(45351.75)}, V(2)},
      {"DAY", {Num(45351.75)}, V(29)},
      {"YEAR", {Num(2958465)}, V(9999)},
      {"YEAR", {Num(2958466)}, NUM},
      {"YEAR", {Num(-1)}, NUM},
      {"YEAR", {Str("2024-02-29")}, V(2024)},
      {"YEAR", {Str("x")}, VALUE},
      {"HOUR", {Num(45667.6875)}, V(16)},  // reference: 10 January 2025 16:30
      {"MINUTE", {Num(45667.6875)}, V(30)},
      {"SECOND", {Num(1.0 / 24 + 2.0 / 1440 + 3.0 / 86400)}, V(3)},
      {"MINUTE", {Num(45667.999305555553)}, V(59)},
      {"HOUR", {Num(0.999999999)}, V(0)},  // rounds to the next midnight
      {"HOUR", {Num(-0.5)}, NUM},
      {"HOUR", {Str("6:45 PM")}, V(18)},
  });
}

TEST(BuiltinsDateTest, SerialsRoundTripThroughTheirParts) {
  // The stride keeps this to 2968 serials. Serials 59 to 61, around the phantom day, are not among
  // them; the tables above cover those.
  for (int64_t serial = 1; serial <= 2958465; serial += 997) {
    const TFormulaArg s = Num(static_cast<double>(serial));
    const TCellValue back = Call("DATE", {Arg(Call("YEAR", {s})), Arg(Call("MONTH", {s})), Arg(Call("DAY", {s}))});
    // Whole serials are exact in a double, so no tolerance is needed. The assertion ends the loop
    // at the first bad serial, which is printed.
    ASSERT_EQ(back, V(static_cast<double>(serial))) << serial;
  }
}

TEST(BuiltinsDateTest, WeekdaysAndMonthArithmetic) {
  const TFormulaArg sunday = Date(2024, 1, 7), wednesday = Date(2024, 1, 10);
  // Types 11 to 17 number the week from 1, starting on Monday for 11 and on Sunday for 17; type 16
  // starts on Saturday, which makes Wednesday 5. EDATE keeps the day of the month or falls back to
  // the month's last day, and cuts the month count towards zero: -1.9 is one month back from 31
  // March, hence 29 February.
  ExpectNear({
      {"WEEKDAY", {sunday}, V(1)},
      {"WEEKDAY", {sunday, Num(2)}, V(7)},
      {"WEEKDAY", {sunday, Num(3)}, V(6)},
      {"WEEKDAY", {sunday, Num(11)}, V(7)},
      {"WEEKDAY", {sunday, Num(17)}, V(1)},
      {"WEEKDAY", {wednesday}, V(4)},
      {"WEEKDAY", {wednesday, Num(3)}, V(2)},
      {"WEEKDAY", {wednesday, Num(13)}, V(1)},
      {"WEEKDAY", {wednesday, Num(16)}, V(5)},
      {"WEEKDAY", {wednesday, Num(4)}, NUM},
      {"WEEKDAY", {wednesday, Str("x")}, VALUE},
      {"WEEKDAY", {Num(1)}, V(1)},  // 1 January 1900 counts as a Sunday, as in the mainstream programs
      {"WEEKDAY", {Num(-1)}, NUM},
      {"EDATE", {Date(2024, 1, 31), Num(1)}, V(45351)},  // 29 February 2024
      {"EDATE", {Date(2023, 1, 31), Num(1)}, Call("DATE", {Num(2023), Num(2), Num(28)})},
      {"EDATE", {Date(2024, 3, 31), Num(-1.9)}, V(45351)},
      {"EDATE", {Num(45301.75), Num(12)}, V(45667)},  // the time of day is dropped
      {"EDATE", {Date(9999, 12, 1), Num(1)}, NUM},
      {"EOMONTH", {Date(2024, 2, 10), Num(0)}, V(45351)},
      {"EOMONTH", {Date(2024, 1, 10), Num(-13)}, Call("DATE", {Num(2022), Num(12), Num(31)})},
      {"EOMONTH", {Num(1), Num(1)}, V(60)},
      {"EOMONTH", {Num(-1), Num(0)}, NUM},
      {"EOMONTH", {Date(2024, 1, 10)}, VALUE},
  });
}

TEST(BuiltinsDateTest, DateValueReadsDateTexts) {
  // Unlike DATE, the text form carries nothing over, so 30 February is an error. A plain number is
  // refused too, whether it comes as a number or as the text "5".
  ExpectNear({
      {"DATEVALUE", {Str("1/10/2024")}, V(45301)},
      {"DATEVALUE", {Str("2024-02-29")}, V(45351)},
      {"DATEVALUE", {Str("2024-02-29 06:00")}, V(45351)},  // reference
      {"DATEVALUE", {Str("3/1/1900")}, V(61)},
      {"DATEVALUE", {Str("1/1/1900")}, V(1)},
      {"DATEVALUE", {Str("2/30/2024")}, VALUE},
      {"DATEVALUE", {Str("5")}, VALUE},
      {"DATEVALUE", {Str("abc")}, VALUE},
      {"DATEVALUE", {Str("1/10/2024 nonsense")}, VALUE},
      {"DATEVALUE", {Num(45301)}, VALUE},
      {"DATEVALUE", {ErrArg(ceNA)}, NA},
  });
}

TEST(BuiltinsDateTest, TodayAndNowAgree) {
  // TODAY is evaluated first, since declarators run from left to right. In the other order, a
  // midnight between the two calls could leave NOW below TODAY.
  const TCellValue today = Call("TODAY", {}), now = Call("NOW", {});
  ASSERT_EQ(today.Kind, cvkNumber);
  ASSERT_EQ(now.Kind, cvkNumber);
  EXPECT_EQ(today.Number, std::floor(today.Number));
  // Serial 45000 is 15 March 2023; the bound catches a clock or epoch that is far off.
  EXPECT_GT(today.Number, 45000.0);
  EXPECT_GE(now.Number, today.Number);
  EXPECT_LT(now.Number, today.Number + 1.0 + 1e-9);  // unless midnight passes between the calls
}

}  // namespace BuiltinsDateTestFile
