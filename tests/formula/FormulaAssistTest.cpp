// Formula assist: colour spans, colours, the completion fragment and candidates, argument
// navigation and the pointing rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Assist.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {

using TSpans = std::vector<TFormulaColorSpan>;

// Writes each span as start+length:kind, so a two-character reference at 5 with colour index 0
// reads "5+2:ref0 ". Each entry ends with a space, which is why the expected texts do too; no
// spans give "".
std::string Describe(const TSpans& ASpans) {
  // Indexed by the numeric value of s.Kind, so the order here must follow TFormulaColorKind, and a
  // kind added there needs its name here or the lookup reads past the array.
  static const char* kinds[] = {"default",  "function", "ref",   "string", "number",
                                "operator", "boolean",  "error", "punct"};
  std::string out;
  for (const TFormulaColorSpan& s : ASpans)
    out += std::to_string(s.StartIndex) + "+" + std::to_string(s.Length) + ":" + kinds[s.Kind] +
           (s.RefColorIndex >= 0 ? std::to_string(s.RefColorIndex) : "") + " ";
  return out;
}

std::string Spans(const char* AFormula) { return Describe(TFormulaAssist::ColorSpans(U16(AFormula))); }

}  // namespace

// Compares whole span lists as text, then checks how reference colours cycle and that the spans
// tile even malformed input.
TEST(FormulaAssistTest, ColorSpans) {
  struct TCase {
    const char* Formula;
    const char* Spans;
  };
  // A text without a leading "=" gives no spans, while "=" alone gives one. Blanks get their own
  // default span (the space at 8 in the first case), a range is one reference (9+5), a sheet
  // prefix belongs to its reference (1+9 for "Sheet2!C3"), a string span includes its quotes, and
  // the bare name Rate is coloured as a function.
  const TCase cases[] = {
      {"=SUM(A1, B2:B3)", "0+1:operator 1+3:function 4+1:punct 5+2:ref0 7+1:punct 8+1:default 9+5:ref1 14+1:punct "},
      {"=", "0+1:operator "},
      {"SUM(A1)", ""},
      {"", ""},
      {"=IF(TRUE,\"x\",#N/A)+1.5",
       "0+1:operator 1+2:function 3+1:punct 4+4:boolean 8+1:punct 9+3:string 12+1:punct 13+4:error 17+1:punct "
       "18+1:operator 19+3:number "},
      {"=Sheet2!C3*Rate", "0+1:operator 1+9:ref0 10+1:operator 11+4:function "},
      {"=  A1  ", "0+1:operator 1+2:default 3+2:ref0 5+2:default "},
  };
  for (const TCase& c : cases) EXPECT_EQ(Spans(c.Formula), c.Spans) << c.Formula;

  // The n-th reference takes colour n mod 6.
  const TSpans refs = TFormulaAssist::ColorSpans(u"=A1+A2+A3+A4+A5+A6+A7+A8");
  std::vector<int32_t> indexes;
  for (const TFormulaColorSpan& s : refs)
    if (s.Kind == fckRef) indexes.push_back(s.RefColorIndex);
  EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 0, 1}));

  // Spans cover the whole text, left to right, whatever it holds.
  for (const char* text : {"=SUM(A1:B2,\"open", "=1+*)(", "={1,2;3,4}", "=Table1[[#Headers],[Qty]]&'My Sheet'!A1"}) {
    const TSpans spans = TFormulaAssist::ColorSpans(U16(text));
    // Holds the end of the previous span. A start equal to it rules out both gaps and overlaps,
    // and the last comparison catches a tail left uncoloured. Each text here begins with "=",
    // since one without it gives no spans and pos would stay 0.
    int32_t pos = 0;
    for (const TFormulaColorSpan& s : spans) {
      EXPECT_EQ(s.StartIndex, pos) << text;
      EXPECT_GE(s.Length, 1) << text;
      pos = s.StartIndex + s.Length;
    }
    EXPECT_EQ(pos, static_cast<int32_t>(U16(text).size())) << text;
  }
}

TEST(FormulaAssistTest, Colors) {
  // An index outside 0 to 5 falls back to the first colour and does not wrap: 9 mod 6 is 3, which
  // would be 0xFF7030A0. The cycling checked above therefore happens in ColorSpans, before a
  // colour is looked up.
  EXPECT_EQ(TFormulaAssist::ColorForKind(fckRef, 9), 0xFF0070C0u);
  EXPECT_EQ(TFormulaAssist::ColorForKind(fckRef, -1), 0xFF0070C0u);
  const uint32_t refs[] = {0xFF0070C0u, 0xFFC00000u, 0xFF00B050u, 0xFF7030A0u, 0xFFED7D31u, 0xFF00B0F0u};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(TFormulaAssist::ColorForKind(fckRef, i), refs[i]);
  // These kinds ignore the reference index. They are asked with index 3, which for a reference
  // would give 0xFF7030A0.
  const std::pair<TFormulaColorKind, uint32_t> kinds[] = {
      {fckDefault, 0xFF000000u},  {fckFunction, 0xFF0000FFu}, {fckString, 0xFFA31515u}, {fckNumber, 0xFF098658u},
      {fckOperator, 0xFF000000u}, {fckBoolean, 0xFF0000FFu},  {fckError, 0xFFC00000u},  {fckPunct, 0xFF666666u}};
  for (const auto& [kind, color] : kinds) EXPECT_EQ(TFormulaAssist::ColorForKind(kind, 3), color) << kind;
}

// The fragment runs back from the caret to the first character that cannot belong to a name; "!",
// "." and "_" can. What follows the caret is left out, so "=SUM(VLO" with the caret at 3 gives
// "SU" from 1.
TEST(FormulaAssistTest, CompletionFragment) {
  struct TCase {
    const char* Formula;
    int32_t Caret;
    const char* Prefix;
    int32_t Start;
  };
  // A caret past the end counts as the end (99 acts as 8), and one before the "=" moves behind it,
  // hence start 1 for caret 0. Text inside an open string still gives a fragment. Without a
  // leading "=" the fragment is empty and starts at the caret.
  const TCase cases[] = {
      {"=SUM(VLO", 8, "VLO", 5},  {"=SUM(VLO", 5, "", 5},
      {"=SUM(VLO", 3, "SU", 1},   {"=SUM(VLO", 99, "VLO", 5},
      {"=SUM(VLO", 0, "", 1},     {"=Sheet1!A", 9, "Sheet1!A", 1},
      {"=A1+_x.y", 8, "_x.y", 4}, {"=\"text", 6, "text", 2},
      {"SUM", 3, "", 3},          {"", 0, "", 0},
  };
  for (const TCase& c : cases) {
    // No case expects -7, so a call that leaves the start unwritten fails.
    int32_t start = -7;
    EXPECT_EQ(U8(TFormulaAssist::AutocompletePrefix(U16(c.Formula), c.Caret, start)), c.Prefix)
        << c.Formula << " " << c.Caret;
    EXPECT_EQ(start, c.Start) << c.Formula << " " << c.Caret;
  }
}

TEST(FormulaAssistTest, CompletionCandidates) {
  const std::vector<std::u16string>& names = TFormulaAssist::RegisteredFunctionNames();
  // The order matters beyond display: adjacent_find sees duplicates only when they are neighbours,
  // and binary_search below needs sorted names.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // The names a formula bar has always offered, and the newer ones (the grouping and cube
  // functions join when the engine computes them).
  const char* const expected[] = {
      "ABS",        "ACOS",        "ADDRESS",     "AND",      "ASIN",       "ATAN",       "ATAN2",       "AVERAGE",
      "AVERAGEIF",  "AVERAGEIFS",  "BYCOL",       "BYROW",    "CEILING",    "CHAR",       "CHOOSE",      "CHOOSECOLS",
      "CHOOSEROWS", "CLEAN",       "CODE",        "COLUMN",   "COLUMNS",    "CONCAT",     "CONCATENATE", "COS",
      "COUNT",      "COUNTA",      "COUNTBLANK",  "COUNTIF",  "COUNTIFS",   "DATE",       "DATEDIF",     "DAY",
      "DROP",       "EOMONTH",     "EVEN",        "EXP",      "EXPAND",     "FACT",       "FALSE",       "FILTER",
      "FIND",       "FIXED",       "FLOOR",       "FV",       "HLOOKUP",    "HOUR",       "HSTACK",      "HYPERLINK",
      "IF",         "IFERROR",     "IFNA",        "IFS",      "INDEX",      "INDIRECT",   "INT",         "IRR",
      "ISBLANK",    "ISERROR",     "ISNA",        "ISNUMBER", "ISOMITTED",  "ISTEXT",     "LAMBDA",      "LARGE",
      "LEFT",       "LEN",         "LET",         "LN",       "LOG",        "LOG10",      "LOOKUP",      "LOWER",
      "MATCH",      "MAX",         "MEDIAN",      "MID",      "MIN",        "MINUTE",     "MOD",         "MONTH",
      "N",          "NA",          "NETWORKDAYS", "NOT",      "NOW",        "NPER",       "NPV",         "ODD",
      "OFFSET",     "OR",          "PI",          "PMT",      "POWER",      "PRODUCT",    "PV",          "RAND",
      "RANDARRAY",  "RANDBETWEEN", "RANK",        "RATE",     "REDUCE",     "REPLACE",    "REPT",        "RIGHT",
      "ROUND",      "ROUNDDOWN",   "ROUNDUP",     "ROW",      "ROWS",       "SCAN",       "SEARCH",      "SECOND",
      "SEQUENCE",   "SIGN",        "SIN",         "SMALL",    "SORT",       "SORTBY",     "SPARKLINE",   "SQRT",
      "STDEV",      "SUBSTITUTE",  "SUM",         "SUMIF",    "SUMIFS",     "SUMPRODUCT", "T",           "TAKE",
      "TAN",        "TEXT",        "TEXTJOIN",    "TIME",     "TOCOL",      "TODAY",      "TOROW",       "TRANSPOSE",
      "TRIM",       "TRUE",        "TRUNC",       "TYPE",     "UNIQUE",     "UPPER",      "VALUE",       "VAR",
      "VLOOKUP",    "VSTACK",      "WEEKDAY",     "WORKDAY",  "WRAPCOLS",   "WRAPROWS",   "XLOOKUP",     "XMATCH",
      "XOR",        "YEAR",        "YEARFRAC",    "QUERY",    "REGEXMATCH", "JOIN",       "MAKEARRAY",   "MAP"};
  // Only presence is checked, so the list above need not be sorted, and further registered names
  // do not fail the test.
  for (const char* name : expected) EXPECT_TRUE(std::binary_search(names.begin(), names.end(), U16(name))) << name;

  // Blanks around the fragment and its case do not count, and a null workbook is accepted. A blank
  // fragment offers nothing instead of every function.
  const std::vector<std::u16string> plain = TFormulaAssist::AutocompleteCandidates(u" su ", nullptr);
  for (const char16_t* name : {u"SUBSTITUTE", u"SUM", u"SUMIF", u"SUMIFS", u"SUMPRODUCT"})
    EXPECT_NE(std::find(plain.begin(), plain.end(), name), plain.end()) << U8(name);
  for (const std::u16string& c : plain) EXPECT_TRUE(c.starts_with(u"SU")) << U8(c);
  EXPECT_TRUE(TFormulaAssist::AutocompleteCandidates(u"  ", nullptr).empty());
  EXPECT_TRUE(TFormulaAssist::AutocompleteCandidates(u"zzq", nullptr).empty());

  TWorkbook book;
  book.AddSheet(u"Summary");
  book.AddSheet(u"Data");
  book.AddSheet(u"sub");
  book.SetNamedFormula(u"SubRate", u"=0.2");
  book.SetNamedFormula(u"Sum", u"=1");  // the same text as the function: offered once
  book.SetNamedFormula(u"Secret", u"=2");
  book.SetNamedFormula(u"SuHidden", u"=3");
  book.SetNameHidden(u"SuHidden", true);
  const std::vector<std::u16string> all = TFormulaAssist::AutocompleteCandidates(u"su", &book);
  // Counts exact, case-sensitive matches, so a result of 1 proves that a candidate is present and
  // also that it is not repeated.
  auto has = [&](std::u16string_view AText) { return std::count(all.begin(), all.end(), AText); };
  EXPECT_EQ(has(u"Summary!"), 1);
  EXPECT_EQ(has(u"sub!"), 1);
  EXPECT_EQ(has(u"SubRate"), 1);
  // Either spelling may be the one kept; the sum only requires that one of them is.
  EXPECT_EQ(has(u"SUM") + has(u"Sum"), 1);
  // This name matches the prefix and is left out for being hidden, whereas "Data!" and "Secret"
  // below fail on the prefix.
  EXPECT_EQ(has(u"SuHidden"), 0);
  EXPECT_EQ(has(u"Data!"), 0);
  EXPECT_EQ(has(u"Secret"), 0);
  // Sorted ignoring case.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const std::u16string& A, const std::u16string& B) {
    // A plain comparison would expect another order: "SUBSTITUTE" sorts before "SubRate" by code
    // unit, as "U" comes before "u", but after it once both are in upper case.
    return AsciiUpperCase(A) < AsciiUpperCase(B);
  }));
  // The sheet name with its "!" counts: "Data!" is offered for "data!" too.
  EXPECT_EQ(TFormulaAssist::AutocompleteCandidates(u"data!", &book), std::vector<std::u16string>{u"Data!"});
}

// Forward goes just behind the next comma of the call around the caret, or to its ")" when no
// argument follows. Backward goes to the start of the previous argument's text or of the current
// one: from 11 in "=IF(A1,B1,C1)" it reaches 10. In the first argument, outside a call or without
// a leading "=" the caret stays. A caret inside the function's name counts as in its call (2 goes
// to 7). In the nested formula, 17 is the inner ")" and stays, while 18 already belongs to SUM and
// goes to 19.
TEST(FormulaAssistTest, ArgumentNavigation) {
  struct TCase {
    const char* Formula;
    int32_t Caret;
    bool Backward;
    int32_t Expected;
  };
  // =IF(A1,B1,C1): A1 at 4, commas at 6 and 9, C1 at 10, ")" at 12.
  const TCase cases[] = {
      {"=IF(A1,B1,C1)", 5, false, 7},
      {"=IF(A1,B1,C1)", 11, false, 12},
      {"=IF(A1,B1,C1)", 11, true, 10},
      {"=IF(A1,B1,C1)", 6, false, 7},
      {"=IF(A1,B1,C1)", 5, true, 5},
      {"=IF(A1,B1,C1)", 13, false, 13},
      {"=IF(A1,B1,C1)", 2, false, 7},
      // Nested calls: the call around the caret.
      {"=SUM(A1,MAX(B1,C1),D1)", 13, false, 15},
      {"=SUM(A1,MAX(B1,C1),D1)", 17, false, 17},
      {"=SUM(A1,MAX(B1,C1),D1)", 18, false, 19},
      {"=SUM(A1,MAX(B1,C1),D1)", 21, true, 19},
      {"=SUM(A1,MAX(B1,C1),D1)", 21, false, 21},
      {"SUM(A1,B1)", 5, false, 5},
      {"=", 1, false, 1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TFormulaAssist::NextArgumentCaret(U16(c.Formula), c.Caret, c.Backward), c.Expected)
        << c.Formula << " " << c.Caret << (c.Backward ? " back" : "");
}

// The last non-blank character before the caret decides: after an operator, "(", "," or ":" a
// reference may be inserted, after an operand, ")" or a closing quote it may not. What follows the
// caret has no say, so "=A1*B1" refuses at 3, behind "1", and allows at 4, behind "*".
TEST(FormulaAssistTest, Pointing) {
  struct TCase {
    const char* Formula;
    int32_t Caret;
    bool Allows;
  };
  // Carets out of range are covered too: 99 acts as the end of the text, and -2 is refused. A text
  // without a leading "=" is refused even behind "(".
  const TCase cases[] = {
      {"=SUM(", 5, true}, {"=A1+   ", 7, true}, {"=A1", 3, false},    {"SUM(", 4, false},
      {"=", 1, true},     {"=A1&", 99, true},   {"=A1*B1", 3, false}, {"=A1*B1", 4, true},
      {"=   ", 4, true},  {"=1,", 3, true},     {"=x:", 3, true},     {"=2^", 3, true},
      {"=A1)", 4, false}, {"=\"a\"", 4, false}, {"=A1", -2, false},   {"=a<", 3, true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TFormulaAssist::CaretAllowsPointing(U16(c.Formula), c.Caret), c.Allows) << c.Formula << " " << c.Caret;
}
