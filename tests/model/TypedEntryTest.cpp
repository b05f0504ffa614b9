// Texts typed into a cell read as a number with the format that shows them as typed: grouped
// numbers, percentages, currency amounts, scientific numbers, fractions, times and dates. Each
// expected serial is worked out by hand from the 1900 system (1 January 2024 is 45292); the
// codes are those mainstream programs give such entries with English regional settings.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.NumberFormat.hpp"

namespace TypedEntryTestFile {

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {

struct TTypedCase {
  const char* Text;
  double Value;
  const char* Format;  // the code given; "" for a plain number
  const char* Shown;   // the number under that code
};

int64_t ThisYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace

TEST(TypedEntry, NumbersWithMarksKeepTheirLook) {
  const std::vector<TTypedCase> cases = {
      {"1200", 1200, "", "1200"},
      {"007", 7, "", "7"},
      {"(5)", -5, "", "-5"},  // accounting parentheses alone: a plain negative number
      {"1,200", 1200, "#,##0", "1,200"},
      {"-1,234.5", -1234.5, "#,##0.00", "-1,234.50"},
      {"12%", 0.12, "0%", "12%"},
      {"12.5%", 0.125, "0.00%", "12.50%"},
      {"-3%", -0.03, "0%", "-3%"},
      {"$1,200", 1200, "$#,##0_);[Red]($#,##0)", "$1,200 "},
      {"$5.25", 5.25, "$#,##0.00_);[Red]($#,##0.00)", "$5.25 "},
      {"-$5", -5, "$#,##0_);[Red]($#,##0)", "($5)"},
      {"($1,000.50)", -1000.5, "$#,##0.00_);[Red]($#,##0.00)", "($1,000.50)"},
      {"100\xE2\x82\xAC", 100, "\xE2\x82\xAC#,##0_);[Red](\xE2\x82\xAC#,##0)",
       "\xE2\x82\xAC"
       "100 "},
      {"1.5E3", 1500, "0.00E+00", "1.50E+03"},
      {"2e-3", 0.002, "0.00E+00", "2.00E-03"},
      {"1 1/2", 1.5, "# ?/?", "1 1/2"},
      {"-2 3/4", -2.75, "# ?/?", "-2 3/4"},
      {"0 3/16", 0.1875, "# ?\?/??", "  3/16"},
      {"5 7/100", 5.07, "# ?\?\?/???", "5   7/100"},
      {"12:30", 12.5 / 24, "h:mm", "12:30"},
      {"7:05:09", (7 * 3600 + 5 * 60 + 9) / 86400.0, "h:mm:ss", "7:05:09"},
      {"12:30 PM", 12.5 / 24, "h:mm AM/PM", "12:30 PM"},
      {"12:15:30 am", (15 * 60 + 30) / 86400.0, "h:mm:ss AM/PM", "12:15:30 AM"},
      {"25:30", 25.5 / 24, "[h]:mm:ss", "25:30:00"},
      {"1/2/2024", 45293, "m/d/yyyy", "1/2/2024"},
      {"2024-03-04", 45355, "m/d/yyyy", "3/4/2024"},
      {"4-Mar-2024", 45355, "d-mmm-yy", "4-Mar-24"},
      {"March 4, 2024", 45355, "d-mmm-yy", "4-Mar-24"},
      {",march 4, 2024", 45355, "d-mmm-yy", "4-Mar-24"},  // a comma before the month parts nothing
      {"Mar 2024", 45352, "mmm-yy", "Mar-24"},
      {"3/2024", 45352, "mmm-yy", "Mar-24"},
      {"1/2/2024 10:00", 45293 + 10.0 / 24, "m/d/yyyy h:mm", "1/2/2024 10:00"},
      {"Mar 4, 2024 6:30 PM", 45355 + 18.5 / 24, "d-mmm-yy h:mm AM/PM", "4-Mar-24 6:30 PM"},
  };
  for (const TTypedCase& c : cases) {
    double value = 0;
    std::u16string format;
    ASSERT_TRUE(TryReadTypedEntry(U16(c.Text), value, format, TFormatSettings::Invariant(), ds1900)) << c.Text;
    EXPECT_NEAR(value, c.Value, 1e-9) << c.Text;
    EXPECT_EQ(U8(format), c.Format) << c.Text;
    EXPECT_EQ(U8(FormatNumber(value, format)), c.Shown) << c.Text;
  }
}

// A month and a day alone are a day of the current year.
TEST(TypedEntry, DayAndMonthAloneFallInTheCurrentYear) {
  for (const char* text : {"3/4", "4-Mar", "Mar 4"}) {
    double value = 0;
    std::u16string format;
    ASSERT_TRUE(TryReadTypedEntry(U16(text), value, format, TFormatSettings::Invariant(), ds1900)) << text;
    EXPECT_EQ(value, static_cast<double>(SerialFromDate(ThisYear(), 3, 4))) << text;
    EXPECT_EQ(format, u"d-mmm") << text;
  }
  // Day first where the regional short date writes the day first.
  TFormatSettings dayFirst = TFormatSettings::Invariant();
  dayFirst.ShortDateFormat = u"dd/mm/yyyy";
  double value = 0;
  std::u16string format;
  ASSERT_TRUE(TryReadTypedEntry(u"4/3", value, format, dayFirst, ds1900));
  EXPECT_EQ(value, static_cast<double>(SerialFromDate(ThisYear(), 3, 4)));
  ASSERT_TRUE(TryReadTypedEntry(u"2024-03-04", value, format, dayFirst, ds1900));
  EXPECT_EQ(format, u"dd/mm/yyyy");
  // The 1904 system counts from its own day 0.
  ASSERT_TRUE(TryReadTypedEntry(u"1/2/2024", value, format, TFormatSettings::Invariant(), ds1904));
  EXPECT_EQ(value, 45293 - 1462);
}

TEST(TypedEntry, OtherTextsStayText) {
  for (const char* text : {"",      "  ",   "abc",     "1,2,3", "12,34",    "1 3/2",   "1 1/0",     "2 1/2/3",
                           "13/45", "3.5.", "12:3",    "12:60", "13:00 PM", "0:30 AM", "2/30/2024", "$",
                           "5%%",   "1e",   "1/2/3/4", "--5",   "($-5)",    "12 abc",  "1 1/2x",    "Mar 45 2024 10:00",
                           "nan",   "1e999", "juliet363", "GK-9708", "north 7", "#5/3", "Mayday 5, 2024"}) {
    double value = 0;
    std::u16string format;
    EXPECT_FALSE(TryReadTypedEntry(U16(text), value, format, TFormatSettings::Invariant(), ds1900)) << text;
    EXPECT_TRUE(format.empty()) << text;
  }
  // A full stop parts no day and month where it is no date separator.
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  double value = 0;
  std::u16string format;
  EXPECT_FALSE(TryReadTypedEntry(u"3.5", value, format, comma, ds1900));
  ASSERT_TRUE(TryReadTypedEntry(u"1.234,5", value, format, comma, ds1900));
  EXPECT_EQ(value, 1234.5);
  EXPECT_EQ(format, u"#,##0.00");
}

// Bytes of ASCII text read as the same text in UTF-16, under either decimal separator; a byte
// past ASCII refuses the text.
TEST(TypedEntry, NumbersReadFromBytesAsFromCharacters) {
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  for (const TFormatSettings& settings : {TFormatSettings::Invariant(), comma})
    for (const char* text : {"7", " -7.25 ", "\t+.5", "1e3", "1,5", "1.5", "+-1", "-", ".", "12a", "inf", "nan",
                             "1e999", "0x10", "2026-07-27", "00012", "-0"}) {
      double fromBytes = -1, fromText = -1;
      const bool read = TryReadNumber(U16(text), fromText, settings);
      EXPECT_EQ(TryReadNumber(std::string_view(text), fromBytes, settings), read) << text;
      EXPECT_EQ(fromBytes, fromText) << text;
    }
  double value = 0;
  EXPECT_FALSE(TryReadNumber(std::string_view("3\xC3\xA9"), value));
  TFormatSettings dot = TFormatSettings::Invariant();
  dot.DecimalSeparator = u'\u00B7';  // its UTF-8 bytes are no separator
  EXPECT_TRUE(TryReadNumber(u"3\u00B75", value, dot));
  EXPECT_FALSE(TryReadNumber(std::string_view("3\xC2\xB7" "5"), value, dot));
}

// An import reads its fields through one reader: it gives what TryReadTypedEntry gives, and the
// date-and-time codes it joins stay put while others are added.
TEST(TypedEntry, TheImportReaderGivesWhatOneEntryGives) {
  const char* texts[] = {"1200",         "1,200",          "($1,000.50)",      "12.5%",          "1.5E3",
                         "0 3/16",       "12:30 PM",       "25:30",            "1/2/2024",       "2024-03-04",
                         "4-Mar-2024",   ",march 4, 2024", "Mar 2024",         "3/4",            "1/2/2024 10:00",
                         "juliet363",    "GK-9708",        "2003-11-28 15:21:03", "Mar 4, 2024 6:30 PM", "plain",
                         "2024-03-04 7:05:09", "Gen 4, 2024", " gen 2024",    "zulu 5",           "2024-02-30",
                         "2024-03-04 1/2"};
  for (const TFormatSettings& settings : {TFormatSettings::Invariant(), [] {
         TFormatSettings dayFirst = TFormatSettings::Invariant();
         dayFirst.ShortDateFormat = u"dd/mm/yyyy";
         dayFirst.DecimalSeparator = u',';
         dayFirst.ThousandSeparator = u'.';
         return dayFirst;
       }(), [] {
         // A month whose name starts with a letter no English month starts with.
         TFormatSettings renamed = TFormatSettings::Invariant();
         renamed.ShortMonthNames[0] = u"Gen";
         renamed.LongMonthNames[0] = u"Gennaio";
         return renamed;
       }()}) {
    TTypedEntryReader reader(settings, ds1900);
    std::vector<std::pair<std::u16string_view, std::u16string>> given;
    for (const char* text : texts) {
      double expected = 0, value = 0;
      std::u16string format;
      std::u16string_view readerFormat;
      const bool read = TryReadTypedEntry(U16(text), expected, format, settings, ds1900);
      ASSERT_EQ(reader.Read(U16(text), value, readerFormat), read) << text;
      if (!read) continue;
      EXPECT_EQ(value, expected) << text;
      EXPECT_EQ(readerFormat, format) << text;
      given.emplace_back(readerFormat, format);
    }
    for (const auto& [view, copy] : given) EXPECT_EQ(view, copy);
  }
}

}  // namespace TypedEntryTestFile
