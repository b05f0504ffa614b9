/*
 * Checks how conditional format rules are parsed, matched and applied to a cell's format, and how
 * their ranges follow edits to the sheet. Most tests build rules with FillRule, put them in a list
 * and evaluate one cell through MatchesNumber or MatchesText, which read the result both from the
 * returned flag and from the red fill. Numbers reach the list together with their display text,
 * because a rule falls back to comparing text when a bound is not a number. The decimal separator
 * is shared state: the last test changes it and has to put it back.
 */
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.ConditionalFormat.hpp"
#include "Quadrivon.FormatSettings.hpp"

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {

// Red marks a match in the helpers below; Green serves to tell two matching rules apart.
const TCellFillInfo Red = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFF0000u));
const TCellFillInfo Green = TCellFillInfo::Solid(TColorRef::FromARGB(0xFF00FF00u));

// The default range starts at A1, the cell the Matches helpers evaluate unless told otherwise.
TConditionalFormatRule FillRule(TCfOperator AOp, std::u16string_view F1, std::u16string_view F2 = u"",
                                const char* ARange = "A1:A10") {
  TConditionalFormatRule r;
  r.Ranges = {TCellRange::FromA1(U16(ARange))};
  r.Operator_ = AOp;
  r.Formula1 = F1;
  r.Formula2 = F2;
  r.HasFill = true;
  r.Fill = Red;
  return r;
}

// Evaluates a number as the worksheet passes it: its text in the regional settings.
bool MatchesNumber(const TConditionalFormatList& AList, double AValue, int32_t ACol = 1, int32_t ARow = 1) {
  TCellFormat fmt;
  const std::u16string text = GeneralNumberText(AValue, FormatSettings().DecimalSeparator);
  const bool matched = AList.Evaluate(ACol, ARow, text, true, AValue, fmt);
  // The flag and the applied fill must agree. This holds only for rules that fill with Red, so a
  // list whose last matching rule uses another fill has to call Evaluate directly.
  EXPECT_EQ(matched, fmt.Fill == Red);
  return matched;
}

bool MatchesText(const TConditionalFormatList& AList, std::u16string_view AText) {
  TCellFormat fmt;
  // The cell is passed as not being a number, and the 0 only fills the parameter.
  const bool matched = AList.Evaluate(1, 1, AText, false, 0, fmt);
  EXPECT_EQ(matched, fmt.Fill == Red);
  return matched;
}

}  // namespace

TEST(ConditionalFormats, OperatorKeywords) {
  // Case and surrounding blanks do not matter, and several spellings lead to one operator. Text
  // that is not a known keyword, such as ">==", yields cfoCellValue instead of an error.
  const std::vector<std::pair<const char*, TCfOperator>> cases = {
      {"equal", cfoEqual},
      {"EQ", cfoEqual},
      {"=", cfoEqual},
      {"notEqual", cfoNotEqual},
      {"<>", cfoNotEqual},
      {"gt", cfoGreaterThan},
      {"<", cfoLessThan},
      {"  GTE ", cfoGreaterEqual},
      {"lte", cfoLessEqual},
      {"between", cfoBetween},
      {"NotBetween", cfoNotBetween},
      {"contains", cfoContainsText},
      {"notcontainstext", cfoNotContainsText},
      {"startswith", cfoBeginsWith},
      {"beginsWith", cfoBeginsWith},
      {"endswith", cfoEndsWith},
      {">==", cfoCellValue},
      {"", cfoCellValue},
      {"greater than", cfoCellValue},
  };
  for (const auto& [text, op] : cases) EXPECT_EQ(ParseCfOperator(U16(text)), op) << text;
  EXPECT_EQ(CfOperatorName(cfoCellValue), u"cellValue");
  EXPECT_EQ(CfOperatorName(cfoGreaterEqual), u"greaterEqual");
  EXPECT_EQ(CfOperatorName(cfoNotContainsText), u"notContainsText");
  // A value beyond the named operators gets the same fallback name as cfoCellValue.
  EXPECT_EQ(CfOperatorName(static_cast<TCfOperator>(200)), u"cellValue");
  // Relies on the operators from cfoEqual to cfoEndsWith having consecutive values. A name the
  // parser did not know would come back as cfoCellValue and fail the comparison.
  for (int op = cfoEqual; op <= cfoEndsWith; ++op)  // names read back
    EXPECT_EQ(ParseCfOperator(CfOperatorName(static_cast<TCfOperator>(op))), op);
}

TEST(ConditionalFormats, ValueRules) {
  struct TCase {
    TCfOperator Op;
    const char* F1;
    const char* F2;
    bool IsNumber;
    double Number;
    const char* Text;  // used when IsNumber is false
    bool Matches;
  };
  // Numbers are compared as numbers when the bounds are numbers too, otherwise by text without
  // regard to case. Numeric equality has a tolerance that the ordering operators share:
  // 0.30000000000000004 equals 0.3 and is therefore not greater than it. The bounds of a between
  // rule may come in either order and are inclusive, so "10" and "1" accept 1 and 10 but not 10.5.
  // With cfoCellValue the rule acts as an equality test.
  const std::vector<TCase> cases = {
      {cfoGreaterThan, "10", "", true, 11, "", true},
      {cfoGreaterThan, "10", "", true, 10, "", false},
      {cfoGreaterThan, "10", "", false, 0, "abc", true},  // text order: abc after 10
      {cfoEqual, "5", "", true, 5, "", true},
      {cfoEqual, "5", "", true, 5.0000000000001, "", true},  // within 1e-12 relative
      {cfoEqual, "5", "", true, 5.001, "", false},
      {cfoEqual, "0.3", "", true, 0.30000000000000004, "", true},
      {cfoGreaterThan, "0.3", "", true, 0.30000000000000004, "", false},
      {cfoEqual, "5", "", false, 0, " 5 ", true},  // text equality trims
      {cfoEqual, "5", "", false, 0, "Five", false},
      {cfoCellValue, " abc ", "", false, 0, "ABC", true},
      {cfoNotEqual, "abc", "", false, 0, "ABD", true},
      {cfoBetween, "10", "1", true, 1, "", true},
      {cfoBetween, "10", "1", true, 10, "", true},
      {cfoBetween, "10", "1", true, 10.5, "", false},
      {cfoNotBetween, "10", "1", true, 0, "", true},
      {cfoNotBetween, "10", "1", true, 5, "", false},
      {cfoBetween, "1", "x", true, 5, "", true},  // second bound no number: by text, "5" lies from "1" to "X"
      {cfoBetween, "1", "x", true, 50, "", true},
      {cfoNotBetween, "1", "x", true, 5, "", false},
      {cfoBetween, "a", "c", false, 0, "B", true},
      {cfoBetween, "a", "c", false, 0, "d", false},
      {cfoLessEqual, "b", "", false, 0, "B", true},
      {cfoLessThan, "b", "", false, 0, "_", true},  // signs and punctuation sort before letters
      {cfoGreaterThan, "e", "", false, 0, "\xC3\xA9mile", true},  // accented letters beside their base letter
      {cfoLessThan, "f", "", false, 0, "\xC3\x89MILE", true},
      // Bounds that are no numbers switch to text: defined results, no failure.
      {cfoGreaterThan, "x1", "", true, 5, "", false},
      {cfoLessThan, "", "", true, 5, "", false},
      {cfoEqual, "", "", false, 0, "", true},
      {cfoEqual, "1e400", "", true, 1, "", false},
  };
  for (const TCase& tc : cases) {
    // std::to_string prints six decimals, so the case with 5.0000000000001 shows up as 5.000000 in
    // a failure message.
    SCOPED_TRACE(std::string(U8(CfOperatorName(tc.Op))) + " " + tc.F1 + " " + tc.F2 + " : " +
                 (tc.IsNumber ? std::to_string(tc.Number) : std::string(tc.Text)));
    TConditionalFormatList list;
    list.AddRule(FillRule(tc.Op, U16(tc.F1), U16(tc.F2)));
    EXPECT_EQ(tc.IsNumber ? MatchesNumber(list, tc.Number) : MatchesText(list, U16(tc.Text)), tc.Matches);
  }
}

TEST(ConditionalFormats, TextRulesIgnoreCaseByTheLocale) {
  struct TCase {
    TCfOperator Op;
    const char* F1;
    const char* Text;
    bool Matches;
  };
  // The pairs mix upper and lower case, also in accented letters, so folding ASCII alone would
  // fail them. "e r r" shows that blanks inside the text count.
  const std::vector<TCase> cases = {
      {cfoContainsText, "err", "ERROR", true},
      {cfoContainsText, "err", "Terrace", true},
      {cfoContainsText, "err", "e r r", false},
      {cfoContainsText, "\u00e4pf", "\u00c4PFEL", true},  // beyond ASCII
      {cfoNotContainsText, "err", "Terrace", false},
      {cfoNotContainsText, "err", "done", true},
      {cfoBeginsWith, "\u00e9c", "\u00c9cole", true},
      {cfoBeginsWith, "col", "\u00c9cole", false},
      {cfoEndsWith, "YORK", "New York", true},
      {cfoEndsWith, "new", "New York", false},
      {cfoContainsText, "", "anything", true},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(std::string(tc.F1) + " in " + tc.Text);
    TConditionalFormatList list;
    list.AddRule(FillRule(tc.Op, U16(tc.F1)));
    EXPECT_EQ(MatchesText(list, U16(tc.Text)), tc.Matches);
  }
  // Text tests look at the display text only, never at the number.
  TConditionalFormatList list;
  // Text and number disagree in the second call on purpose: the number 12 would satisfy the rule,
  // but the displayed "3" does not contain "12".
  list.AddRule(FillRule(cfoContainsText, u"12"));
  TCellFormat fmt;
  EXPECT_TRUE(list.Evaluate(1, 1, u"3.12", true, 3.12, fmt));
  EXPECT_FALSE(list.Evaluate(1, 1, u"3", true, 12, fmt));
}

TEST(ConditionalFormats, RulesApplyInOrderAndStop) {
  // Both rules match the same values but set different properties, with only the fill in common,
  // so the result shows which rule supplied what.
  TConditionalFormatRule first = FillRule(cfoGreaterThan, u"0");
  first.Fill = Green;
  first.HasBold = true;
  first.Bold = true;
  TConditionalFormatRule second = FillRule(cfoGreaterThan, u"0");
  second.HasFontColor = true;
  second.FontColor = TColorRef::FromTheme(4, 0.5);
  second.HasItalic = true;
  // HasItalic with Italic false means "switch italic off", which differs from leaving it alone.
  // The format below starts out italic to make that visible.
  second.Italic = false;
  TConditionalFormatList list;
  list.AddRule(first);
  list.AddRule(second);

  TCellFormat fmt;
  fmt.Font.Italic = true;
  ASSERT_TRUE(list.Evaluate(1, 1, u"5", true, 5, fmt));
  EXPECT_EQ(fmt.Fill, Red);  // the later rule wins
  // Bold comes from the first rule and survives because the second does not set it: rules merge
  // property by property, and a later one overrides only what it sets itself.
  EXPECT_TRUE(fmt.Font.Bold);
  EXPECT_FALSE(fmt.Font.Italic);
  EXPECT_EQ(fmt.Font.Color, TColorRef::FromTheme(4, 0.5));

  first.StopIfTrue = true;
  // The list is filled again so that it holds the rule with the stop flag.
  list.Clear();
  list.AddRule(first);
  list.AddRule(second);
  // Evaluate changes only what matching rules set, so the bold and font colour of the previous run
  // would otherwise remain and spoil the checks.
  fmt = TCellFormat::Default();
  ASSERT_TRUE(list.Evaluate(1, 1, u"5", true, 5, fmt));
  EXPECT_EQ(fmt.Fill, Green);
  EXPECT_TRUE(fmt.Font.Bold);
  // The second rule would have set a theme colour; the default colour shows that it was not
  // applied.
  EXPECT_EQ(fmt.Font.Color, TCellFontInfo::Default().Color);

  // A stopping rule that does not match lets the later ones run; cells outside stay as they are.
  fmt = TCellFormat::Default();
  // -5 fails both rules, and the next call asks about B1, which lies outside A1:A10.
  EXPECT_FALSE(list.Evaluate(1, 1, u"-5", true, -5, fmt));
  EXPECT_FALSE(list.Evaluate(2, 1, u"5", true, 5, fmt));
  EXPECT_EQ(fmt, TCellFormat::Default());
}

TEST(ConditionalFormats, RangesAndRuleManagement) {
  TConditionalFormatList list;
  TConditionalFormatRule r = FillRule(cfoGreaterThan, u"0", u"", "A1:A5");
  r.Ranges.push_back(TCellRange::Create(4, 5, 4, 1));  // D1:D5 given reversed
  list.AddRule(r);
  list.AddRule(FillRule(cfoGreaterThan, u"0", u"", "B1:B10"));
  // The arguments are value, column, row: D3 lies inside the reversed range, while C3 in the next
  // line lies in no range.
  EXPECT_TRUE(MatchesNumber(list, 1, 4, 3));
  EXPECT_FALSE(MatchesNumber(list, 1, 3, 3));

  // The range is given reversed and means B2:C3. It touches only part of B1:B10, yet that range
  // goes as a whole instead of being trimmed, and the rule goes with its last range.
  list.ClearOverlapping(TCellRange::FromA1(u"C3:B2"));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetRule(0).Ranges.size(), 2u);
  EXPECT_EQ(list.GetRule(0).Ranges[1], TCellRange::Create(4, 5, 4, 1));  // kept as it was
  // One cell is enough to remove D1:D5; the rule stays because A1:A5 is left.
  list.ClearOverlapping(TCellRange::FromA1(u"D5"));
  EXPECT_EQ(list.GetRule(0).Ranges, std::vector<TCellRange>{TCellRange::FromA1(u"A1:A5")});

  // One rule is left, at index 0, so 1 and -1 are both out of range and must change nothing.
  // GetRule answers such an index with a default rule.
  list.DeleteRule(1);
  list.DeleteRule(-1);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetRule(3), TConditionalFormatRule{});
  list.DeleteRule(0);
  EXPECT_EQ(list.Count(), 0);
}

TEST(ConditionalFormats, StructuralChangesFollowTheRangeRule) {
  enum TOp { opShiftRows, opShiftCols, opMoveRows, opMoveCols };
  struct TCase {
    const char* Name;
    TOp Op;
    int32_t A, B, C;
    std::vector<const char*> Before, After;  // ranges of one rule; no After: the rule is gone
  };
  // A range grows or shrinks with the rows or columns inside it and vanishes when all of them are
  // deleted: deleting rows 3-4 turns A1:A5 into A1:A3 and drops A3:A4. For moves, the last number
  // is where the block starts afterwards, so moving column C to column 1 pushes A1:B1 to B1:C1.
  const std::vector<TCase> cases = {
      {"insert 2 rows at 3", opShiftRows, 3, 2, 0, {"A1:A5", "A3:A4"}, {"A1:A7", "A5:A6"}},
      {"delete rows 3-4", opShiftRows, 3, -2, 0, {"A1:A5", "A3:A4"}, {"A1:A3"}},
      {"delete rows 1-5", opShiftRows, 1, -5, 0, {"A2:A3"}, {}},
      {"delete column B", opShiftCols, 2, -1, 0, {"A1:C1", "D1:E2"}, {"A1:B1", "C1:D2"}},
      {"insert column at A", opShiftCols, 1, 1, 0, {"A1:C1"}, {"B1:D1"}},
      {"move rows", opMoveRows, 1, 2, 5, {"A1:A2", "A3:A4"}, {"A5:A6", "A1:A2"}},
      {"move columns", opMoveCols, 3, 1, 1, {"A1:B1"}, {"B1:C1"}},
      {"move count 0", opMoveCols, 3, 0, 1, {"A1:B1"}, {"A1:B1"}},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    TConditionalFormatRule rule = FillRule(cfoEqual, u"=$B$1");
    // Removes the A1:A10 that FillRule put in, so that only the ranges of the case remain.
    rule.Ranges.clear();
    for (const char* r : tc.Before) rule.Ranges.push_back(TCellRange::FromA1(U16(r)));
    TConditionalFormatList list;
    list.AddRule(rule);
    switch (tc.Op) {
      case opShiftRows: list.ShiftRows(tc.A, tc.B); break;
      case opShiftCols: list.ShiftColumns(tc.A, tc.B); break;
      case opMoveRows: list.MoveRows(tc.A, tc.B, tc.C); break;
      case opMoveCols: list.MoveColumns(tc.A, tc.B, tc.C); break;
    }
    if (tc.After.empty()) {
      EXPECT_EQ(list.Count(), 0);
      // Without a rule there are no ranges or bound text to compare.
      continue;
    }
    ASSERT_EQ(list.Count(), 1);
    std::vector<std::string> got;
    for (const TCellRange& r : list.GetRule(0).Ranges) got.push_back(U8(r.ToA1()));
    // The order of the ranges is compared too, so an edit must not rearrange them.
    EXPECT_EQ(got, std::vector<std::string>(tc.After.begin(), tc.After.end()));
    EXPECT_EQ(list.GetRule(0).Formula1, u"=$B$1");  // bound texts are not rewritten
  }
}

TEST(ConditionalFormats, RegionalDecimalSeparator) {
  TFormatSettings settings = TFormatSettings::Invariant();
  settings.DecimalSeparator = u',';
  // The setting applies beyond this test: MatchesNumber reads it to write the number's text, so
  // 2.75 is passed as "2,75", and the bound "2,5" is read as a number under it.
  SetFormatSettings(settings);
  TConditionalFormatList list;
  list.AddRule(FillRule(cfoGreaterThan, u"2,5"));
  EXPECT_TRUE(MatchesNumber(list, 2.75));
  EXPECT_FALSE(MatchesNumber(list, 2.25));
  list.Clear();
  list.AddRule(FillRule(cfoGreaterThan, u"2.5"));  // no number here: compared as text
  EXPECT_TRUE(MatchesNumber(list, 3));             // "3" after "2.5"
  EXPECT_FALSE(MatchesNumber(list, 10));           // "10" before "2.5"
  // Later tests expect the invariant separator. The checks above are all EXPECT, which carry on
  // after a failure; a failing ASSERT would return early and skip this line.
  SetFormatSettings(TFormatSettings::Invariant());
}
