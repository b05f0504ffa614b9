/*
 * Exercises the rule list that decides whether text typed into a cell is acceptable. Most tests
 * build a rule with Rule, add it to a fresh TDataValidationList and pass text through Check, which
 * calls ValidateValue for the cell in column 1, row 1 and also checks that the error texts agree
 * with the result. Other tests look up rules and prompts by cell, bind names to ranges, and follow
 * ranges and formulas through inserted, deleted and moved rows and columns. Number and date
 * parsing depends on shared format settings, so the fixture resets them after each test.
 */
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.FormatSettings.hpp"

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {

// The default range A1:A10 covers the cell that Check validates. A rule built with another range
// that leaves out A1 would not be consulted by Check, and a test expecting a rejection would then
// fail.
TDataValidationRule Rule(TDataValidationType AType, TDataValidationOperator AOp, std::u16string_view F1,
                         std::u16string_view F2 = u"", const char* ARange = "A1:A10") {
  TDataValidationRule r;
  // The assignment leaves exactly one range; a test that needs a second one pushes it afterwards.
  // Flags such as AllowBlank and ShowErrorMessage keep the defaults of the rule type, and tests
  // switch them on by hand.
  r.Ranges = {TCellRange::FromA1(U16(ARange))};
  r.ValidationType = AType;
  r.Operator_ = AOp;
  r.Formula1 = F1;
  r.Formula2 = F2;
  return r;
}

// AItems stands for the cell contents a caller would collect for a list rule that refers to a
// range. It stays empty for literal lists and for the other rule types.
bool Check(const TDataValidationList& AList, std::u16string_view AText,
           const std::vector<std::u16string>& AItems = {}) {
  std::u16string title, message;
  TDataValidationErrorStyle style = dvesInformation;
  const bool ok = AList.ValidateValue(1, 1, AText, AItems, title, message, style);
  // Every call therefore tests two things: a valid value must leave both texts empty, and a
  // rejected one must fill at least one of them. Both strings start empty, so this does not show
  // that ValidateValue clears old text.
  EXPECT_EQ(ok, title.empty() && message.empty()) << "error texts are set exactly when the value fails";
  return ok;
}

// The real formula rewriting replaces a placeholder that returns its input; until it is in
// place the rewriting tests cannot say anything.
bool FormulaRewritingAvailable() { return AdjustFormula(u"=A1", u"S", true, saRows, 1, 1) == u"=A2"; }

class DataValidationTest : public ::testing::Test {
 protected:
  // The settings outlive a test object. Without this reset, the decimal comma set by the regional
  // test would change how later tests read "0.3" or "1/15/2024".
  void TearDown() override { SetFormatSettings(TFormatSettings::Invariant()); }
};

}  // namespace

TEST_F(DataValidationTest, NoRuleOrNoneTypeAcceptsAnything) {
  TDataValidationList list;
  EXPECT_TRUE(Check(list, u"anything"));
  list.AddRule(Rule(dvtNone, dvoEqual, u"1"));
  EXPECT_TRUE(Check(list, u"anything"));
  list.Clear();
  // The custom formula is not evaluated here: -5 would make A1>0 false, yet the value is accepted.
  list.AddRule(Rule(dvtCustom, dvoEqual, u"=A1>0"));
  EXPECT_TRUE(Check(list, u"-5"));
}

// Numbers are compared with a tolerance of 1e-12 relative to the smaller magnitude (1e-12
// absolute near zero), in every operator: 0.30000000000000004 is 0.3, and so it is also
// not greater than 0.3.
TEST_F(DataValidationTest, TypedValuesAgainstBounds) {
  // F1 and F2 are the bounds as text, Text is what the user types, and Valid is the expected
  // answer. Operators with a single bound leave F2 empty.
  struct TCase {
    TDataValidationType Type;
    TDataValidationOperator Op;
    const char* F1;
    const char* F2;
    const char* Text;
    bool Valid;
  };
  // The tolerance scales with the values: near 0.3 it is about 3e-13, so a difference of 1e-7
  // counts, and near 1000000 it is about 1e-6, so 1000000.0001 is greater. Surrounding blanks are
  // ignored, which makes "  abc  " three units long. In the date rows 45292 is 1 Jan 2024 and
  // 45657 is 31 Dec 2024; serial 60 is 29 Feb 1900, a day that exists in this date system though
  // not in the calendar. An unknown operator accepts the value.
  const std::vector<TCase> cases = {
      {dvtWhole, dvoBetween, "1", "10", "5", true},
      {dvtWhole, dvoBetween, "1", "10", "  7 ", true},
      {dvtWhole, dvoBetween, "1", "10", "5.5", false},
      {dvtWhole, dvoBetween, "1", "10", "0", false},
      {dvtWhole, dvoBetween, "1", "10", "11", false},
      {dvtWhole, dvoBetween, "1", "10", "abc", false},
      {dvtWhole, dvoBetween, "1", "10", "1e1", true},
      {dvtWhole, dvoBetween, "1", "10", "inf", false},
      {dvtWhole, dvoBetween, "1", "10", "nan", false},
      {dvtWhole, dvoBetween, "10", "1", "1", true},  // bounds in either order
      {dvtWhole, dvoBetween, "10", "1", "10", true},
      {dvtWhole, dvoNotBetween, "10", "1", "0", true},
      {dvtWhole, dvoNotBetween, "10", "1", "11", true},
      {dvtWhole, dvoNotBetween, "10", "1", "1", false},
      {dvtWhole, dvoNotBetween, "10", "1", "10", false},
      {dvtDecimal, dvoEqual, "0.3", "", "0.30000000000000004", true},
      {dvtDecimal, dvoEqual, " 0.3 ", "", "0.3000001", false},
      {dvtDecimal, dvoNotEqual, "0.3", "", "0.30000000000000004", false},
      {dvtDecimal, dvoGreaterThan, "0.3", "", "0.30000000000000004", false},
      {dvtDecimal, dvoLessEqual, "0.3", "", "0.30000000000000004", true},
      {dvtDecimal, dvoBetween, "0.1", "0.3", "0.30000000000000004", true},
      {dvtDecimal, dvoEqual, "0", "", "1e-13", true},  // absolute tolerance near zero
      {dvtDecimal, dvoGreaterThan, "1000000", "", "1000000.0001", true},
      {dvtDecimal, dvoLessThan, "5", "", "4.99", true},
      {dvtDecimal, dvoGreaterEqual, "5", "", "4.99", false},
      {dvtDecimal, static_cast<TDataValidationOperator>(42), "5", "", "4.99", true},
      {dvtTextLength, dvoLessEqual, "3", "", "  abc  ", true},
      {dvtTextLength, dvoLessEqual, "3", "", "abcd", false},
      {dvtTextLength, dvoEqual, "2", "", "\u00e9\u00e9", true},  // UTF-16 code units
      // Dates: a serial number, or a date in the short date format (m/d/yyyy by default).
      {dvtDate, dvoBetween, "45292", "45657", "1/15/2024", true},  // 15 Jan 2024 = 45306
      {dvtDate, dvoBetween, "45292", "45657", "45306", true},
      {dvtDate, dvoBetween, "45292", "45657", "12/31/2023", false},
      {dvtDate, dvoBetween, "45292", "45657", "2/30/2024", false},
      {dvtDate, dvoBetween, "45292", "45657", "soon", false},
      {dvtDate, dvoEqual, "45306", "", "Jan/15/2024", true},
      {dvtDate, dvoEqual, "45351", "", "2/29/2024", true},
      {dvtDate, dvoEqual, "45351", "", "2/29/2023", false},
      {dvtDate, dvoEqual, "1", "", "1/1/1900", true},  // serials of the 1900 date system
      {dvtDate, dvoEqual, "60", "", "2/29/1900", true},
      {dvtDate, dvoEqual, "45306", "", "1/15/2024 extra", false},
      {dvtDate, dvoGreaterEqual, "1/1/2024", "", "1/1/24", true},  // a date bound reads like a value
      {dvtDate, dvoLessThan, "1/1/2024", "", "12/31/1999", true},
      // A bound that is not a number counts as 0: a defined result, never a failure.
      {dvtWhole, dvoBetween, "abc", "10", "5", true},
      {dvtWhole, dvoBetween, "abc", "10", "-1", false},
      {dvtDecimal, dvoGreaterThan, "=A1", "", "0.5", true},
      {dvtDate, dvoEqual, "", "", "0", true},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(std::string(tc.F1) + " / " + tc.F2 + " : '" + tc.Text + "'");
    // A new list for each row keeps an earlier rule on the same range from answering first, since
    // the first matching rule wins.
    TDataValidationList list;
    list.AddRule(Rule(tc.Type, tc.Op, U16(tc.F1), U16(tc.F2)));
    EXPECT_EQ(Check(list, U16(tc.Text)), tc.Valid);
  }
}

TEST_F(DataValidationTest, RegionalSettingsReadNumbersAndDates) {
  TFormatSettings german = TFormatSettings::Invariant();
  // The date format puts the day first, so both the order of the parts and the separators differ
  // from the invariant settings.
  german.DecimalSeparator = u',';
  german.ThousandSeparator = u'.';
  german.DateSeparator = u'.';
  german.ShortDateFormat = u"dd.mm.yyyy";
  SetFormatSettings(german);
  TDataValidationList list;
  list.AddRule(Rule(dvtDecimal, dvoEqual, u"0,3"));
  // The comma is read as the decimal point in the bound and in the value, and the comparison
  // tolerance still applies: the two differ by far less than 3e-13.
  EXPECT_TRUE(Check(list, u"0,30000000000000004"));
  EXPECT_FALSE(Check(list, u"0.3"));  // a full stop is no decimal point here
  list.Clear();
  list.AddRule(Rule(dvtDate, dvoEqual, u"45306"));
  EXPECT_TRUE(Check(list, u"15.01.2024"));
  // A slash is accepted as well as the configured full stop, but the day still comes first. That
  // is why the next value, with 15 in second place, is rejected.
  EXPECT_TRUE(Check(list, u"15/1/2024"));
  EXPECT_FALSE(Check(list, u"1/15/2024"));  // month 15
}

TEST_F(DataValidationTest, BlankValues) {
  TDataValidationList list;
  // AllowBlank is off by default, so empty text and text made of blanks and tabs both fail. The
  // rule is changed and added again after Clear, because the earlier AddRule is not expected to
  // track later edits to r.
  TDataValidationRule r = Rule(dvtWhole, dvoBetween, u"1", u"10");
  list.AddRule(r);
  EXPECT_FALSE(Check(list, u""));
  EXPECT_FALSE(Check(list, u" \t"));
  r.AllowBlank = true;
  list.Clear();
  list.AddRule(r);
  EXPECT_TRUE(Check(list, u" \t"));
}

TEST_F(DataValidationTest, ListItemsAndErrorTexts) {
  TDataValidationList list;
  // The quotes enclose the whole list and are not part of the items. Matching ignores case and
  // surrounding blanks, so " NO " finds No. The operator has no part in the result of a list rule.
  TDataValidationRule r = Rule(dvtList, dvoBetween, u"\"Yes,No\"");
  r.ErrorStyle = dvesWarning;
  list.AddRule(r);
  EXPECT_TRUE(Check(list, u"yes"));
  EXPECT_TRUE(Check(list, u" NO "));
  std::u16string title, message;
  // Starts at a value other than the rule's dvesWarning, so the check below proves that
  // ValidateValue wrote the style.
  TDataValidationErrorStyle style = dvesStop;
  EXPECT_FALSE(list.ValidateValue(1, 1, u"Maybe", {}, title, message, style));
  EXPECT_EQ(title, u"Data Validation");
  EXPECT_EQ(message, u"This value doesn't match the data validation restrictions for this cell.");
  EXPECT_EQ(style, dvesWarning);

  // The rule's own texts are used once ShowErrorMessage is on. Title and message fall back
  // separately: clearing the title below brings back the standard title while the message stays.
  r.ShowErrorMessage = true;
  r.ErrorTitle = u"Pick one";
  r.Error = u"Yes or No";
  list.Clear();
  list.AddRule(r);
  EXPECT_FALSE(list.ValidateValue(1, 1, u"Maybe", {}, title, message, style));
  EXPECT_EQ(title, u"Pick one");
  EXPECT_EQ(message, u"Yes or No");
  r.ErrorTitle.clear();  // an empty own text falls back to the standard one
  list.Clear();
  list.AddRule(r);
  EXPECT_FALSE(list.ValidateValue(1, 1, u"Maybe", {}, title, message, style));
  EXPECT_EQ(title, u"Data Validation");
  EXPECT_EQ(message, u"Yes or No");

  // A list given as a range gets its items from the caller; without them nothing is valid.
  list.Clear();
  // The formula names cells, and the list has no access to their contents. The first check passes
  // no items, so even a text that would match is rejected.
  list.AddRule(Rule(dvtList, dvoBetween, u"=$C$1:$C$3"));
  EXPECT_FALSE(Check(list, u"New York"));
  EXPECT_TRUE(Check(list, u"new york", {u"New York", u"Los Angeles"}));
  EXPECT_FALSE(Check(list, u"Boston", {u"New York", u"Los Angeles"}));
  // Literal items with blanks inside them.
  list.Clear();
  // Splitting happens at the comma and not at blanks, and an item has to match as a whole: York
  // alone is not New York.
  list.AddRule(Rule(dvtList, dvoBetween, u"New York,Los Angeles"));
  EXPECT_TRUE(Check(list, u"los angeles"));
  EXPECT_FALSE(Check(list, u"York"));
  // A quoted list is literal even when its one item reads like a cell.
  list.Clear();
  list.AddRule(Rule(dvtList, dvoBetween, u"\"Q1\""));
  EXPECT_TRUE(Check(list, u"q1"));
  // An empty list accepts nothing.
  list.Clear();
  // The formula holds a single blank and yields no items. Empty input fails too, since AllowBlank
  // is off.
  list.AddRule(Rule(dvtList, dvoBetween, u" "));
  EXPECT_FALSE(Check(list, u"x"));
  EXPECT_FALSE(Check(list, u""));
}

TEST_F(DataValidationTest, ListFormulaForms) {
  struct TCase {
    const char* Formula;
    bool IsRange;
    std::vector<std::u16string> Items;
  };
  // The two functions complement each other: a formula recognised as a range yields no literal
  // items, and the remaining rows are split into items. Commas and semicolons both separate, items
  // are trimmed and empty ones dropped, so "a; b ;;c" gives a, b and c. Quoting is what turns A1
  // from a cell reference into an item.
  const std::vector<TCase> cases = {
      {"a; b ;;c", false, {u"a", u"b", u"c"}},
      {"=$A$1:$A$5", true, {}},
      {"A1:A5", true, {}},
      {"\"A1\"", false, {u"A1"}},
      {"\"Yes,No\"", false, {u"Yes", u"No"}},
      {"Yes,No", false, {u"Yes", u"No"}},
      {"\"a \"\"b\"\" c\"", false, {u"a \"\"b\"\" c"}},  // only the outer quotes go
      {"", false, {}},
      {"\"\"", false, {}},
      {"MyItems", false, {u"MyItems"}},  // a defined name is a single literal item here
      {"New York,Los Angeles", false, {u"New York", u"Los Angeles"}},
      {"1,2,3", false, {u"1", u"2", u"3"}},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Formula);
    EXPECT_EQ(TDataValidationList::IsListRangeFormula(U16(tc.Formula)), tc.IsRange);
    EXPECT_EQ(TDataValidationList::ParseListItems(U16(tc.Formula)), tc.Items);
  }
}

TEST_F(DataValidationTest, SheetQualifiedListRanges) {
  std::u16string sheet, first, second;
  // Recognising a sheet prefix depends on SplitSheetRefText, so the test is skipped when that
  // function cannot split a simple reference.
  if (!SplitSheetRefText(u"Sheet2!A1", sheet, first, second))
    GTEST_SKIP() << "SplitSheetRefText is still a placeholder";
  // Covers a plain sheet name, a quoted name containing a blank, and a leading equals sign with
  // absolute references. The second one is a single cell, which also counts as a range.
  for (const char* f : {"Sheet2!A1:A3", "'My Sheet'!B2", "=Data!$B$2:$B$9"}) {
    EXPECT_TRUE(TDataValidationList::IsListRangeFormula(U16(f))) << f;
    EXPECT_TRUE(TDataValidationList::ParseListItems(U16(f)).empty()) << f;
  }
}

TEST_F(DataValidationTest, FindRuleAndPrompt) {
  TDataValidationList list;
  // The two rules overlap at C3 on purpose, to fix that the rule added first wins.
  TDataValidationRule a = Rule(dvtWhole, dvoBetween, u"1", u"2", "B2:C3");
  a.ShowInputMessage = true;
  a.PromptTitle = u"Title";
  a.Prompt = u"Enter 1 or 2";
  list.AddRule(a);
  list.AddRule(Rule(dvtDecimal, dvoBetween, u"1", u"2", "C3:D4"));  // C3 belongs to the first rule
  TDataValidationRule found;
  ASSERT_TRUE(list.FindRuleAt(3, 3, found));
  EXPECT_EQ(found, a);
  ASSERT_TRUE(list.FindRuleAt(4, 4, found));
  EXPECT_EQ(found.ValidationType, dvtDecimal);
  // A failed lookup must reset the output. Otherwise found would still hold the decimal rule from
  // the previous call and a caller could act on it.
  EXPECT_FALSE(list.FindRuleAt(1, 1, found));
  EXPECT_EQ(found, TDataValidationRule{});
  // Filled with junk so that the lookups have something to overwrite. The failing call for D4,
  // whose rule has no prompt, must leave both strings empty.
  std::u16string title = u"x", prompt = u"y";
  EXPECT_TRUE(list.FindPromptAt(2, 2, title, prompt));
  EXPECT_EQ(title, u"Title");
  EXPECT_EQ(prompt, u"Enter 1 or 2");
  EXPECT_FALSE(list.FindPromptAt(4, 4, title, prompt));
  EXPECT_TRUE(title.empty() && prompt.empty());
  // An index past the end returns a default rule instead of failing.
  EXPECT_EQ(list.GetRule(5), TDataValidationRule{});
}

TEST_F(DataValidationTest, NamedRules) {
  TDataValidationList list;
  // Binding a name that is not yet known creates a rule for it. That rule has no type, so it
  // restricts nothing, and it allows blanks and shows input messages.
  list.BindNameToRange(u"Choice", TCellRange::FromA1(u"E5:E6"));
  ASSERT_EQ(list.Count(), 1);
  TDataValidationRule r = list.GetRule(0);
  EXPECT_EQ(r.Name, u"Choice");
  EXPECT_TRUE(r.ShowInputMessage);
  EXPECT_TRUE(r.AllowBlank);
  EXPECT_EQ(r.ValidationType, dvtNone);
  std::u16string title, prompt;
  EXPECT_FALSE(list.FindPromptAt(5, 5, title, prompt));  // no prompt text yet
  // Names are compared without regard to case: CHOICE and choice both reach the existing rule, so
  // the count stays at 1. The second binding adds G1 beside E5:E6 rather than replacing it.
  list.AddNamedPrompt(u"CHOICE", u"Pick", u"Hint", true);
  list.BindNameToRange(u"choice", TCellRange::FromA1(u"G1"));
  ASSERT_EQ(list.Count(), 1);
  // Lookups take the column first and then the row: 7, 1 is G1.
  EXPECT_TRUE(list.FindPromptAt(7, 1, title, prompt));
  EXPECT_EQ(prompt, u"Pick");
  EXPECT_EQ(title, u"Hint");
  EXPECT_EQ(list.GetRule(0).Ranges.size(), 2u);
}

TEST_F(DataValidationTest, StructuralChangesFollowTheRangeRule) {
  TDataValidationList list;
  // Three rules meet the same deletion: an unnamed one whose only range disappears, a named one
  // whose only range disappears, and one that keeps part of its area.
  list.AddRule(Rule(dvtWhole, dvoBetween, u"1", u"9", "A5:A6"));
  TDataValidationRule named = Rule(dvtWhole, dvoBetween, u"1", u"9", "B5:B6");
  named.Name = u"Kept";
  list.AddRule(named);
  TDataValidationRule two = Rule(dvtWhole, dvoBetween, u"1", u"9", "A1:A10");
  two.Ranges.push_back(TCellRange::FromA1(u"C6"));
  list.AddRule(two);
  // A negative count deletes rows starting at the given one. The unnamed rule goes with its range,
  // while the named rule stays without any range so that its name can be bound again. In the third
  // rule A1:A10 shrinks to A1:A8 and C6 is dropped.
  list.ShiftRows(5, -2);  // rows 5 and 6
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetRule(0).Name, u"Kept");
  EXPECT_TRUE(list.GetRule(0).Ranges.empty());
  EXPECT_EQ(list.GetRule(1).Ranges, std::vector<TCellRange>{TCellRange::FromA1(u"A1:A8")});
  // Kept moved from position 1 to 0 when the first rule was removed. A stale index would add H1 to
  // the wrong rule or create a third one.
  list.BindNameToRange(u"kept", TCellRange::FromA1(u"H1"));  // the name index follows the new positions
  EXPECT_EQ(list.GetRule(0).Ranges.size(), 1u);
  EXPECT_EQ(list.Count(), 2);

  // Two columns inserted before column A carry A1:A8 over to C1:C8.
  list.ShiftColumns(1, 2);
  EXPECT_EQ(list.GetRule(1).Ranges[0], TCellRange::FromA1(u"C1:C8"));
  // The arguments are the first row, the number of rows and the target. Row 1 lands on 20, row 8
  // closes up by two to 6, and the ends are then put back in order, giving C6:C20.
  list.MoveRows(1, 2, 20);  // rows 1-2 to 20-21: the range's ends go to 20 and 6
  EXPECT_EQ(list.GetRule(1).Ranges[0], TCellRange::FromA1(u"C6:C20"));
  list.MoveColumns(3, 1, 3);  // onto itself: nothing
  EXPECT_EQ(list.GetRule(1).Ranges[0], TCellRange::FromA1(u"C6:C20"));
}

TEST_F(DataValidationTest, LiteralBoundsSurviveFormulaAdjustment) {
  TDataValidationList list;
  // None of these bounds is a reference, although Q1, Q2 and B1 look like cells. Treating them as
  // references would change the user's list items whenever rows or columns move.
  list.AddRule(Rule(dvtList, dvoBetween, u"New York,Los Angeles"));
  list.AddRule(Rule(dvtList, dvoBetween, u"Q1,Q2"));  // items that look like cells
  list.AddRule(Rule(dvtList, dvoBetween, u"\"B1\""));
  list.AddRule(Rule(dvtWhole, dvoBetween, u" 10 ", u"1E3"));
  list.AddRule(Rule(dvtDate, dvoBetween, u"1/1/2024", u"45657"));
  // Copies taken beforehand allow whole rules to be compared, so even a change of spelling such as
  // " 10 " to "10" or "1E3" to "1000" would be noticed.
  const std::vector<TDataValidationRule> before = {list.GetRule(0), list.GetRule(1), list.GetRule(2), list.GetRule(3),
                                                   list.GetRule(4)};
  list.AdjustFormulas(u"Sheet1", true, true, 1, 3);
  list.AdjustFormulas(u"Sheet1", true, false, 1, -1);
  list.AdjustFormulasForMove(u"Sheet1", true, true, 1, 2, 5);
  for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.GetRule(i), before[static_cast<std::size_t>(i)]) << i;
}

TEST_F(DataValidationTest, FormulaBoundsFollowTheirReferences) {
  if (!FormulaRewritingAvailable()) GTEST_SKIP() << "AdjustFormula is still a placeholder";
  // At and Delta give the position and the signed number of rows or columns, with Rows choosing
  // between the two. Sheet is the sheet being changed, and OnSheet tells whether the rules belong
  // to it.
  struct TCase {
    TDataValidationType Type;
    const char* F1;
    const char* F2;
    bool Rows;
    int32_t At, Delta;
    const char* Sheet;
    bool OnSheet;
    const char* NewF1;
    const char* NewF2;
  };
  // Inserting two rows at 1 moves 1:5 to 3:7, while deleting one row at 3 shrinks 1:5 to 1:4. An
  // insertion at row 2 leaves E1 alone but pushes E9 to E10. A reference with a sheet name follows
  // changes to that sheet even when the rules are elsewhere, and ignores changes to other sheets.
  // The constant bound 20 is left as it is.
  const std::vector<TCase> cases = {
      {dvtList, "=$A$1:$A$5", "", true, 1, 2, "S", true, "=$A$3:$A$7", ""},
      {dvtList, "$A$1:$A$5", "", true, 3, -1, "S", true, "$A$1:$A$4", ""},
      {dvtList, "Sheet2!A1:A3", "", true, 1, 1, "Sheet2", false, "Sheet2!A2:A4", ""},
      {dvtList, "Sheet2!A1:A3", "", true, 1, 1, "Other", false, "Sheet2!A1:A3", ""},
      {dvtWhole, "=B1 + 1", "=C1", false, 4, 1, "S", true, "=B1 + 1", "=C1"},  // no reference changed
      {dvtWhole, "=B1 + 1", "20", false, 1, 1, "S", true, "=C1 + 1", "20"},
      {dvtDecimal, "D2", "=MAX(E1:E9)", true, 2, 1, "S", true, "D3", "=MAX(E1:E10)"},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(std::string(tc.F1) + " | " + tc.F2);
    TDataValidationList list;
    list.AddRule(Rule(tc.Type, dvoBetween, U16(tc.F1), U16(tc.F2)));
    list.AdjustFormulas(U16(tc.Sheet), tc.OnSheet, tc.Rows, tc.At, tc.Delta);
    EXPECT_EQ(U8(list.GetRule(0).Formula1), tc.NewF1);
    EXPECT_EQ(U8(list.GetRule(0).Formula2), tc.NewF2);
  }
  TDataValidationList list;
  list.AddRule(Rule(dvtList, dvoBetween, u"=$A$1:$A$3"));
  // Rows 1 to 3 move as a block to row 10, so both ends of the reference move by nine and its
  // absolute markers stay.
  list.AdjustFormulasForMove(u"S", true, true, 1, 3, 10);
  EXPECT_EQ(list.GetRule(0).Formula1, u"=$A$10:$A$12");
}
