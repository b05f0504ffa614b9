// One date convention everywhere, in both date systems: every path that turns a date into a
// serial or back (the conversion helpers, DATE, YEAR/MONTH/DAY, DATEVALUE, text read as a
// number, TEXT and the number-format renderer, the short-date and ISO readers, a cell's display)
// agrees on each serial, the phantom 29 February 1900 of the 1900 system included.

#include <gtest/gtest.h>

#include <cstdio>

#include "FormulaArgs.hpp"
#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.NumberFormat.hpp"

using namespace Quadrivon;
using namespace QdvTest;

namespace {

struct TDateCase {
  int Year, Month, Day;
  double Serial;
};

// 1900 system: 1 is 1 January 1900, 60 the 29 February that never was, 61 is 1 March.
constexpr TDateCase Cases1900[] = {
    {1900, 1, 1, 1},     {1900, 1, 31, 31},    {1900, 2, 28, 59},       {1900, 2, 29, 60},
    {1900, 3, 1, 61},    {1900, 12, 31, 366},  {1904, 1, 1, 1462},      {2000, 2, 29, 36585},
    {2024, 1, 2, 45293}, {2024, 2, 29, 45351}, {9999, 12, 31, 2958465},
};
// 1904 system: 0 is 1 January 1904, no phantom day.
constexpr TDateCase Cases1904[] = {
    {1904, 1, 1, 0},      {1904, 1, 2, 1},     {1904, 2, 29, 59},       {1904, 3, 1, 60},
    {2000, 2, 29, 35123}, {2024, 1, 2, 43831}, {9999, 12, 31, 2957003},
};

// "yyyy-mm-dd".
std::string Iso(const TDateCase& C) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", C.Year, C.Month, C.Day);
  return buf;
}

// "m/d/yyyy", the default short date.
std::string Mdy(const TDateCase& C) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d/%d/%d", C.Month, C.Day, C.Year);
  return buf;
}

void CheckEveryPath(TDateSystem ASystem, const TDateCase& C) {
  SCOPED_TRACE(Iso(C) + (ASystem == ds1904 ? " (1904)" : " (1900)"));
  // The conversion helpers.
  EXPECT_EQ(SerialFromDate(C.Year, C.Month, C.Day, ASystem), C.Serial);
  const TCivilDate d = DateFromSerial(static_cast<int64_t>(C.Serial), ASystem);
  EXPECT_EQ(d.Year, C.Year);
  EXPECT_EQ(d.Month, C.Month);
  EXPECT_EQ(d.Day, C.Day);

  // The date functions of a workbook in that system.
  TFnSheet s;
  s.Sheet();
  TWorkbook& book = *s.Context().Workbook;
  book.SetDate1904(ASystem == ds1904);
  EXPECT_EQ(s.Call("DATE", {Num(C.Year), Num(C.Month), Num(C.Day)}), V(C.Serial));
  EXPECT_EQ(s.Call("YEAR", {Num(C.Serial)}), V(C.Year));
  EXPECT_EQ(s.Call("MONTH", {Num(C.Serial)}), V(C.Month));
  EXPECT_EQ(s.Call("DAY", {Num(C.Serial)}), V(C.Day));
  EXPECT_EQ(s.Call("DATEVALUE", {Str(Mdy(C).c_str())}), V(C.Serial));
  EXPECT_EQ(s.Call("DATEVALUE", {Str(Iso(C).c_str())}), V(C.Serial));
  // Text read where a number is wanted, and a date back to text.
  EXPECT_EQ(s.Call("VALUE", {Str(Mdy(C).c_str())}), V(C.Serial));
  EXPECT_EQ(s.Call("TEXT", {Num(C.Serial + 0.5), Str("yyyy-mm-dd hh:mm")}), V((Iso(C) + " 12:00").c_str()));

  // The readers outside the formulas.
  double serial = -1;
  EXPECT_TRUE(TryReadShortDate(U16(Mdy(C)), serial, FormatSettings(), ASystem));
  EXPECT_EQ(serial, C.Serial);
  EXPECT_TRUE(OdsParseDateValue(U16(Iso(C)), serial, ASystem));
  EXPECT_EQ(serial, C.Serial);

  // The renderer, and a cell's display.
  EXPECT_EQ(U8(FormatNumber(C.Serial, u"yyyy-mm-dd", FormatSettings(), ASystem)), Iso(C));
  TCell cell;
  cell.Value = TCellValue::FromNumber(C.Serial);
  cell.FormatOverride = TCellFormat::Default();
  cell.FormatOverride.NumberFormat = u"d-mmm-yyyy";
  cell.HasFormatOverride = true;
  s.Sheet().SetCell(TCellAddress::FromA1(u"A1"), cell);
  const std::u16string shown = s.Sheet().GetDisplayText(TCellAddress::FromA1(u"A1"), &book.StyleSheet());
  EXPECT_EQ(s.Call("DATEVALUE", {Arg(TCellValue::FromText(shown))}), V(C.Serial)) << U8(shown);
}

}  // namespace

TEST(DateSystem, EveryPathAgreesIn1900System) {
  for (const TDateCase& c : Cases1900) CheckEveryPath(ds1900, c);
}

TEST(DateSystem, EveryPathAgreesIn1904System) {
  for (const TDateCase& c : Cases1904) CheckEveryPath(ds1904, c);
}

TEST(DateSystem, PhantomLeapDayAndFirstDays) {
  TFnSheet s;
  EXPECT_EQ(s.Call("DATEVALUE", {Str("29-Feb-1900")}), V(60));
  EXPECT_EQ(s.Call("DATEVALUE", {Str("1-Mar-1900")}), V(61));
  EXPECT_EQ(s.Call("DATEVALUE", {Str("Feb-28-1900")}), V(59));
  EXPECT_EQ(s.Call("DATEVALUE", {Str("12/31/1899")}), Err(ceValue));
  // Dates that name their month, with blanks and commas.
  EXPECT_EQ(s.Call("DATEVALUE", {Str("Feb 29, 1900")}), V(60));
  EXPECT_EQ(s.Call("DATEVALUE", {Str("29 February 1900")}), V(60));
  EXPECT_EQ(s.Call("DATEVALUE", {Str("March 1, 1900 10:00")}), V(61));
  EXPECT_EQ(s.Call("VALUE", {Str("Feb 29, 2024 6:00")}), V(45351.25));
  EXPECT_EQ(s.Call("DATEVALUE", {Str("Jul 2024")}), V(45474));  // the first of the month
  EXPECT_EQ(s.Call("DATEVALUE", {Str("Jul-99")}), V(36342));
  const TCellValue year = s.Call("YEAR", {Arg(s.Call("TODAY", {}))});
  EXPECT_EQ(s.Call("DATEVALUE", {Str("5-Jul")}), s.Call("DATE", {Arg(year), Num(7), Num(5)}));  // this year
  EXPECT_EQ(s.Call("DATEVALUE", {Str("Jul 5")}), s.Call("DATE", {Arg(year), Num(7), Num(5)}));
  EXPECT_EQ(s.Call("DATEVALUE", {Str("1 2 2024")}), Err(ceValue));  // blanks part only named dates
  EXPECT_EQ(s.Call("DATEVALUE", {Str("Jul 5 2024 soon")}), Err(ceValue));
  EXPECT_EQ(s.Call("DATEVALUE", {Str("Jul 32")}), V(11871));  // no day 32: July 1932
  EXPECT_EQ(U8(FormatNumber(0, u"m/d/yyyy")), "1/0/1900");
  EXPECT_EQ(U8(FormatNumber(60, u"ddd d mmm yyyy")), "Wed 29 Feb 1900");
  EXPECT_EQ(U8(FormatNumber(61, u"ddd d mmm yyyy")), "Thu 1 Mar 1900");
  EXPECT_EQ(s.Call("WEEKDAY", {Num(1)}), V(1));  // 1 January 1900 counts as a Sunday

  // The 1904 system has no date before 1904 and no phantom day.
  s.Context().Workbook->SetDate1904(true);
  EXPECT_EQ(s.Call("DATEVALUE", {Str("29-Feb-1900")}), Err(ceValue));
  EXPECT_EQ(s.Call("DATEVALUE", {Str("12/31/1903")}), Err(ceValue));
  EXPECT_EQ(s.Call("DATE", {Num(1903), Num(12), Num(31)}), Err(ceNum));
  EXPECT_EQ(s.Call("DATE", {Num(4), Num(1), Num(1)}), V(0));  // years below 1900 count from 1900
  EXPECT_EQ(s.Call("YEAR", {Num(-1)}), Err(ceNum));
  EXPECT_EQ(s.Call("YEAR", {Num(2957004)}), Err(ceNum));  // past 31 December 9999
  EXPECT_EQ(s.Call("WEEKDAY", {Num(0)}), V(6));           // 1 January 1904 was a Friday
  EXPECT_EQ(U8(FormatNumber(0, u"dddd", FormatSettings(), ds1904)), "Friday");
}

TEST(DateSystem, DateArithmeticIn1904System) {
  TFnSheet s;
  s.Context().Workbook->SetDate1904(true);
  const double jan31 = 43831 + 29;                                    // 31 January 2024
  EXPECT_EQ(s.Call("EOMONTH", {Num(jan31), Num(1)}), V(43831 + 58));  // 29 February 2024
  EXPECT_EQ(s.Call("EDATE", {Num(jan31), Num(1)}), V(43831 + 58));
  EXPECT_EQ(s.Call("EDATE", {Num(0), Num(-1)}), Err(ceNum));
  EXPECT_EQ(s.Call("DATEDIF", {Num(0), Num(43831), Str("y")}), V(120));
  EXPECT_EQ(s.Call("DATEDIF", {Num(0), Num(43831), Str("md")}), V(1));
  EXPECT_EQ(s.Call("WEEKNUM", {Num(43831)}), V(1));  // Tuesday 2 January 2024
  EXPECT_EQ(s.Call("ISOWEEKNUM", {Num(0)}), V(53));  // Friday 1 January 1904: week 53 of 1903
  EXPECT_EQ(s.Call("NETWORKDAYS", {Num(43831), Num(43831 + 6)}), V(5));
  EXPECT_EQ(s.Call("WORKDAY", {Num(43831 + 3), Num(1)}), V(43831 + 6));           // Friday to Monday
  EXPECT_EQ(s.Call("YEARFRAC", {Num(43830), Num(43830 + 366), Num(1)}), V(1.0));  // all of 2024
  EXPECT_EQ(s.Call("DAYS360", {Num(43830), Num(43830 + 59)}), V(58.0));           // 1 January to 29 February 2024
  // The same coupon dates in either system (settlement 1 Feb 2024, maturity 15 Nov 2030).
  const double settle1900 = 45323, maturity1900 = 47802;
  const TCellValue in1904 = s.Call("COUPPCD", {Num(settle1900 - 1462), Num(maturity1900 - 1462), Num(2), Num(1)});
  s.Context().Workbook->SetDate1904(false);
  const TCellValue in1900 = s.Call("COUPPCD", {Num(settle1900), Num(maturity1900), Num(2), Num(1)});
  ASSERT_EQ(in1900.Kind, cvkNumber);
  EXPECT_EQ(in1904, V(in1900.Number - 1462));
  s.Context().Workbook->SetDate1904(true);
  // TODAY counts in the workbook's system.
  const TCellValue today1904 = s.Call("TODAY", {});
  s.Context().Workbook->SetDate1904(false);
  const TCellValue today1900 = s.Call("TODAY", {});
  EXPECT_EQ(today1904.Number, today1900.Number - 1462);
}

TEST(DateSystem, NegativeDatesAndTimesShowWithMinusIn1904System) {
  EXPECT_EQ(U8(FormatNumber(-0.5, u"[h]:mm", FormatSettings(), ds1904)), "-12:00");
  EXPECT_EQ(U8(FormatNumber(-1, u"yyyy-mm-dd", FormatSettings(), ds1904)), "-1904-01-02");
  EXPECT_EQ(U8(FormatNumber(-0.5, u"[h]:mm", FormatSettings(), ds1900)), "########");
  EXPECT_EQ(U8(FormatNumber(-0.5, u"h:mm;(h:mm)", FormatSettings(), ds1904)), "(12:00)");
  std::u16string text;
  EXPECT_TRUE(TryFormatNumber(-0.25, u"h:mm", text, ds1904));
  EXPECT_EQ(U8(text), "-6:00");
  EXPECT_FALSE(TryFormatNumber(2957004, u"yyyy", text, ds1904));  // past 31 December 9999
}

TEST(DateSystem, WorkbookKeepsItsSystemOnEverySheet) {
  TWorkbook book;
  EXPECT_FALSE(book.Date1904());
  book.SetDate1904(true);
  TWorksheet* added = book.AddSheet(u"Later");
  EXPECT_EQ(book.GetSheet(0)->DateSystem(), ds1904);
  EXPECT_EQ(added->DateSystem(), ds1904);
  TWorkbook other;
  other.SwapContents(book);
  EXPECT_TRUE(other.Date1904());
  EXPECT_FALSE(book.Date1904());
  EXPECT_EQ(book.GetSheet(0)->DateSystem(), ds1900);
  other.NewWorkbook();
  EXPECT_FALSE(other.Date1904());
  EXPECT_EQ(other.GetSheet(0)->DateSystem(), ds1900);
}
