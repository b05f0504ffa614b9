/*
 * Checks how formula text is split into tokens, in two ways. The table tests turn every token into
 * a short text through Describe, join these with DescribeAll and compare the whole line with the
 * expected one, so a wrong kind, position or sheet name shows up in the same string. The long and
 * random inputs have no expected list; for them ExpectSpansCover looks only at StartIndex and
 * Length and requires that nothing but white space is left outside the tokens. The tests share no
 * state, and each builds its own tokenizer or token list.
 */
#include <random>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Tokenizer.hpp"

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {

// One token as a short text: kind(text), then what else it carries. Punctuation is just its
// character. Examples: fn(SUM)  range(A1:B2)@1,1:2,2  sref(S!B3)@2,3{S}  num(1E5)=100000
std::string Describe(const TFormulaToken& T) {
  const std::string text = U8(T.Text);
  std::string s;
  switch (T.Kind) {
    // Text and value are both shown because they can differ: 1.2.3 and 1e999 keep their text but
    // have the value 0.
    case ftNumber: s = "num(" + text + ")=" + DoubleToShortest(T.Number); break;
    case ftString: s = "str(" + text + ")"; break;
    case ftBoolean: s = "bool(" + text + ")=" + DoubleToShortest(T.Number); break;
    case ftError: s = "err(" + text + ")"; break;
    case ftCellRef: s = "cell(" + text + ")"; break;
    case ftRangeRef: s = "range(" + text + ")"; break;
    case ftSheetRef: s = "sref(" + text + ")"; break;
    case ftFunction: s = "fn(" + text + ")"; break;
    case ftOperator: s = "op(" + text + ")"; break;
    case ftTableRef: s = "table(" + text + ")[" + U8(T.ColumnName) + "]"; break;
    case ftEnd: s = "end"; break;
    // Punctuation ends up here, and so would any kind not listed above, which would then appear as
    // bare text and fail the comparison.
    default: s = text; break;
  }
  if (T.Kind == ftCellRef || T.Kind == ftSheetRef) s += "@" + std::to_string(T.Col) + "," + std::to_string(T.Row);
  if (T.Kind == ftRangeRef)
    s += "@" + std::to_string(T.Col) + "," + std::to_string(T.Row) + ":" + std::to_string(T.Col2) + "," +
         std::to_string(T.Row2);
  // Added for every kind, so a sheet name left on a token that should have none is noticed too.
  if (!T.SheetName.empty()) s += "{" + U8(T.SheetName) + "}";
  return s;
}

// The list from TokenizeFormula has no closing ftEnd token, which is why an empty formula gives an
// empty string here. NextToken, in contrast, does return ftEnd.
std::string DescribeAll(std::u16string_view AFormula) {
  std::string s;
  for (const TFormulaToken& t : TokenizeFormula(AFormula)) {
    if (!s.empty()) s += ' ';
    s += Describe(t);
  }
  return s;
}

struct TokenCase {
  const char* formula;
  const char* tokens;
};

void ExpectTokens(const TokenCase* ABegin, const TokenCase* AEnd) {
  for (const TokenCase* c = ABegin; c != AEnd; ++c) EXPECT_EQ(DescribeAll(U16(c->formula)), c->tokens) << c->formula;
}

// The white space the tokenizer may skip without a token. Any other character left out of the
// tokens counts as lost.
bool IsWhite(char16_t C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }

// Spans run forward without overlapping, and only white space lies outside them.
void ExpectSpansCover(std::u16string_view AFormula) {
  // A leading "=" belongs to no token, yet StartIndex still counts it, so the walk begins at 1
  // when it is there.
  const std::size_t offset = !AFormula.empty() && AFormula[0] == u'=' ? 1 : 0;
  std::size_t pos = offset;
  TFormulaTokenizer tokenizer;
  tokenizer.SetFormula(AFormula);
  // A failed ASSERT leaves this helper at once, so a tokenizer that stops moving forward cannot
  // keep the loop running.
  for (TFormulaToken t = tokenizer.NextToken(); t.Kind != ftEnd; t = tokenizer.NextToken()) {
    ASSERT_GE(t.StartIndex, 0);
    // A start before pos would mean that two tokens share characters.
    ASSERT_GE(static_cast<std::size_t>(t.StartIndex), pos) << U8(AFormula);
    for (; pos < static_cast<std::size_t>(t.StartIndex); ++pos) ASSERT_TRUE(IsWhite(AFormula[pos])) << U8(AFormula);
    // Every token except ftEnd must take up at least one character, otherwise the scan could stand
    // still.
    ASSERT_GE(t.Length, 1) << U8(AFormula);
    pos += static_cast<std::size_t>(t.Length);
    ASSERT_LE(pos, AFormula.size()) << U8(AFormula);
  }
  // What follows the last token may only be white space, so a tokenizer that gives up early is
  // caught.
  for (; pos < AFormula.size(); ++pos) ASSERT_TRUE(IsWhite(AFormula[pos])) << U8(AFormula);
}

}  // namespace

TEST(FormulaTokenizer, ReferencesAndRanges) {
  // Positions are column,row counted from 1. Whole columns run over rows 1 to 1048576 and whole
  // rows over columns 1 to 16384, so $2:$5 is 1,2:16384,5. Both ends must be of one kind: A1:C
  // stays a cell, a ":" and a name. Spaces around the ":" are accepted in $A$1 : $B$2, but after a
  // reference with a sheet they keep the two ends apart.
  const TokenCase cases[] = {
      {"=SUM(A1:B2)", "fn(SUM) ( range(A1:B2)@1,1:2,2 )"},
      {"sum (a1)", "fn(SUM) ( cell(a1)@1,1 )"},
      {"$A$1 : $B$2", "range($A$1:$B$2)@1,1:2,2"},
      {"XFD1048576", "cell(XFD1048576)@16384,1048576"},
      {"A1:C", "cell(A1)@1,1 : fn(C)"},
      {"'My Sheet'!B3", "sref(My Sheet!B3)@2,3{My Sheet}"},
      {"'It''s'!A1", "sref(It's!A1)@1,1{It's}"},
      {"$'My Sheet'!A1", "sref(My Sheet!A1)@1,1{My Sheet}"},
      {"Sheet1!A1:B2", "range(Sheet1!A1:B2)@1,1:2,2{Sheet1}"},
      {"Sheet1!A1 :B2", "sref(Sheet1!A1)@1,1{Sheet1} : cell(B2)@2,2"},
      {"Sheet1.A1", "sref(Sheet1!A1)@1,1{Sheet1}"},
      {"Sheet1!Total", "fn(TOTAL){Sheet1}"},
      {"A:C", "range(A:C)@1,1:3,1048576"},
      {"$A:$XFD", "range($A:$XFD)@1,1:16384,1048576"},
      {"$2:$5", "range($2:$5)@1,2:16384,5"},
      {"Sheet1!A:A", "range(Sheet1!A:A)@1,1:1,1048576{Sheet1}"},
      {"Sheet1!1:3", "range(Sheet1!1:3)@1,1:16384,3{Sheet1}"},
      // Unmarked row ranges are ranges too, so that they follow inserted rows.
      {"1:3", "range(1:3)@1,1:16384,3"},
      {"SUM(2 : $5)", "fn(SUM) ( range(2:$5)@1,2:16384,5 )"},
      {"1.5:3", "num(1.5)=1.5 : num(3)=3"},
      // Sheet spans whose first name reads as a column stay a name, a ":" and a sheet reference.
      {"SUM(Jan:Mar!A1)", "fn(SUM) ( fn(JAN) : sref(Mar!A1)@1,1{Mar} )"},
      {"Feb:Mar!B2:C3", "fn(FEB) : range(Mar!B2:C3)@2,2:3,3{Mar}"},
  };
  ExpectTokens(std::begin(cases), std::end(cases));
}

TEST(FormulaTokenizer, NamesFunctionsAndLiterals) {
  // A name that only resembles a cell stays a name: A0 has no valid row, and XFE is one column
  // past XFD, the last. An exponent needs digits, so 1E+ is the number 1, the name E and an
  // operator. Two-character operators are taken whole, but "=<" is none of them and gives two
  // tokens. Doubled quotes inside a string become one, and a string left open runs to the end of
  // the text.
  const TokenCase cases[] = {
      {"_xlfn.STDEV.S(A1:A3)", "fn(_XLFN.STDEV.S) ( range(A1:A3)@1,1:1,3 )"},
      {"MyName*2", "fn(MYNAME) op(*) num(2)=2"},
      {"true", "bool(TRUE)=1"},
      {"False+1", "bool(FALSE)=0 op(+) num(1)=1"},
      {"AAAA1+A0+XFE1", "fn(AAAA1) op(+) fn(A0) op(+) fn(XFE1)"},
      {".5", "num(.5)=0.5"},
      {"1.2.3", "num(1.2.3)=0"},
      {"1E5", "num(1E5)=1e+05"},
      {"2.5e-3*A1", "num(2.5e-3)=0.0025 op(*) cell(A1)@1,1"},
      {"1e+2", "num(1e+2)=100"},
      {"1E+", "num(1)=1 fn(E) op(+)"},
      {"#REF!", "err(#REF!)"},
      {"$+$$", "err($) op(+) err($$)"},
      {"50%", "num(50)=50 op(%)"},
      {"\"a\"\"b\"&\"\"", "str(a\"b) op(&) str()"},
      {"\"abc", "str(abc)"},
      {"a<=b>=c<>d=<e><f", "fn(A) op(<=) fn(B) op(>=) fn(C) op(<>) fn(D) op(=) op(<) fn(E) op(>) op(<) fn(F)"},
      {"{1,2;3}", "{ num(1)=1 , num(2)=2 ; num(3)=3 }"},
      {"A1\t+1", "cell(A1)@1,1 op(+) num(1)=1"},  // a tab is white space
      {"SUM(\r\nA1,\n1)", "fn(SUM) ( cell(A1)@1,1 , num(1)=1 )"},
      {"@A1", "op(@) cell(A1)@1,1"},
      {"", ""},
      {"=", ""},
  };
  ExpectTokens(std::begin(cases), std::end(cases));
}

TEST(FormulaTokenizer, StructuredReferences) {
  // With a single part, the inner brackets, the spaces around it and the quotes are stripped, so
  // [[Qty]] and [ Qty ] both give Qty. Without a table name before the bracket the token's text is
  // empty. In the last case the apostrophe escapes the "]" after it, so that bracket does not
  // close the part and the reference stays one token.
  const TokenCase cases[] = {
      {"Table1[Qty]", "table(Table1)[Qty]"},
      {"Table1[[Qty]]", "table(Table1)[Qty]"},
      {"Table1[ Qty ]", "table(Table1)[Qty]"},
      {"[Qty]", "table()[Qty]"},
      {"Table1['Unit Price']", "table(Table1)[Unit Price]"},
      {"Table1[]", "table(Table1)[]"},
      {"ROWS(Lookup[ ])", "fn(ROWS) ( table(Lookup)[] )"},
      {"[]", "err([)"},
      {"Table1[@Qty]", "table(Table1)[@Qty]"},
      // Several bracketed parts make one token carrying the inner text as written.
      {"Table1[[#Headers],[Qty]]", "table(Table1)[[#Headers],[Qty]]"},
      {"SUM(Table1[[#This Row], [Qty]:[Price]])*2",
       "fn(SUM) ( table(Table1)[[#This Row], [Qty]:[Price]] ) op(*) num(2)=2"},
      {"[[#Totals],[Qty]]", "table()[[#Totals],[Qty]]"},
      {"T[[a'],b],[c]]", "table(T)[[a'],b],[c]]"},
  };
  ExpectTokens(std::begin(cases), std::end(cases));
}

// Names as files from many programs write them: letters outside ASCII, points, backslashes and
// question marks inside, a sheet before a name of that sheet, and a deleted reference on a sheet.
TEST(FormulaTokenizer, NamesAsWorkbooksWriteThem) {
  // The escapes are UTF-8 bytes, and upper case has to work beyond ASCII: \xC3\xA4 turns into
  // \xC3\x84. What follows a point decides its meaning. Sheet1.A1 is a sheet and a cell, but
  // Sheet1.A1_x goes on after the cell and so is one name, and A1.5 is a cell followed by the
  // number .5. After a sheet, a lone A is a name of that sheet, not a column.
  const TokenCase cases[] = {
      {"Ums\xC3\xA4tze*2", "fn(UMS\xC3\xA4TZE) op(*) num(2)=2"},
      {"\xC3\x84rger+\xE6\x95\xB0\xE9\x87\x8F", "fn(\xC3\x84RGER) op(+) fn(\xE6\x95\xB0\xE9\x87\x8F)"},
      {"Tax.Rate*A1", "fn(TAX.RATE) op(*) cell(A1)@1,1"},
      {"a\\b+\\c?", "fn(A\\B) op(+) fn(\\C?)"},
      {"NC.4+NC.4.x", "fn(NC.4) op(+) fn(NC.4.X)"},
      {"Rate.A1x", "fn(RATE.A1X)"},
      {"Sheet1.A1_x", "fn(SHEET1.A1_X)"},
      {"Sheet1.A:B", "range(Sheet1!A:B)@1,1:2,1048576{Sheet1}"},
      {"T.DIST.2T(1,2)", "fn(T.DIST.2T) ( num(1)=1 , num(2)=2 )"},
      {"A1.5", "cell(A1)@1,1 num(.5)=0.5"},
      {"Defines!NR_To_A1", "fn(NR_TO_A1){Defines}"},
      {"'My Sheet'!Tax.Rate+1", "fn(TAX.RATE){My Sheet} op(+) num(1)=1"},
      {"Data!_Total", "fn(_TOTAL){Data}"},
      {"Data!A1_b", "fn(A1_B){Data}"},
      {"Data!A", "fn(A){Data}"},
      {"Sheet1!#REF!+1", "err(#REF!){Sheet1} op(+) num(1)=1"},
      {"'Cost $'!#REF!", "err(#REF!){Cost $}"},
      {"Sheet1!#x", "err(#){Sheet1} fn(X)"},
      {"Sheet.1!A1", "sref(Sheet.1!A1)@1,1{Sheet.1}"},
  };
  ExpectTokens(std::begin(cases), std::end(cases));
}

TEST(FormulaTokenizer, BadInputGivesErrorsOrPlainTokens) {
  // Numbers beyond the sheet must not wrap round into a valid position: A1048577 is one row too
  // far and becomes a name, and 1048577:1 falls apart into two numbers and a ":". A structured
  // reference that is never closed is read again in smaller pieces, here Table1[#Headers], a comma
  // and [Qty. An unclosed quote gives one error token holding the rest of the text without the
  // quote.
  const TokenCase cases[] = {
      {"A99999999999999999999", "fn(A99999999999999999999)"},
      {"A1048577", "fn(A1048577)"},
      {"XFE:XFE", "fn(XFE) : fn(XFE)"},
      {"$99999999999999999999:$1", "fn($99999999999999999999) : fn($1)"},
      {"99999999999999999999:1", "num(99999999999999999999)=1e+20 : num(1)=1"},
      {"1048577:1", "num(1048577)=1048577 : num(1)=1"},
      {"Sheet1!XFE1", "fn(XFE1){Sheet1}"},                           // no cell: a name of the sheet
      {"Sheet1!A1:XFE2", "sref(Sheet1!A1)@1,1{Sheet1} : fn(XFE2)"},  // a cell, then ":" before a name
      {"'Unterminated", "err(Unterminated)"},
      {"'Sheet'x", "err(Sheet) fn(X)"},
      {"Table1[[#Headers],[Qty", "table(Table1)[#Headers] , table()[Qty]"},
      {"[", "err([)"},
      {"[[[", "err([) err([)"},
      {"'", "err()"},
      {"''!", "err(''!)"},
      {"1e999", "num(1e999)=0"},
      {"\xC3\x97+1", "err(\xC3\x97) op(+) num(1)=1"},  // the multiplication sign is no letter
      {"a\xE2\x80\x9C", "fn(A) err(\xE2\x80\x9C)"},
  };
  ExpectTokens(std::begin(cases), std::end(cases));
}

TEST(FormulaTokenizer, SpansPointIntoTheGivenText) {
  auto tokens = TokenizeFormula(u"=SUM(A1:B2)");
  // The size is asserted first because the lines below index into the list.
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].StartIndex, 1);
  EXPECT_EQ(tokens[0].Length, 3);
  // The "=" has index 0 and SUM( fills 1 to 4, so the range starts at 5.
  EXPECT_EQ(tokens[2].StartIndex, 5);
  EXPECT_EQ(tokens[2].Length, 5);

  tokens = TokenizeFormula(u"$A$1 : $B$2+1");
  // The spaces around the ":" count as part of the range: 4 + 3 + 4 = 11 characters.
  EXPECT_EQ(tokens[0].Length, 11);
  // Spaces before the "(" of a dotted function belong to its token.
  tokens = TokenizeFormula(u"=_xlfn.STDEV.S  (1)");
  // 13 characters of name and 2 spaces.
  EXPECT_EQ(tokens[0].Length, 15);
  EXPECT_EQ(tokens[1].Kind, ftLParen);

  TFormulaTokenizer tokenizer;
  tokenizer.SetFormula(u"=A1 ");
  tokenizer.NextToken();
  // Asking again after the end must keep giving the same empty token at the text's length, 4 here
  // with the trailing space.
  for (int i = 0; i < 3; ++i) {
    TFormulaToken end = tokenizer.NextToken();
    EXPECT_EQ(end.Kind, ftEnd);
    EXPECT_EQ(end.StartIndex, 4);
    EXPECT_EQ(end.Length, 0);
  }
  // A new formula has to start over, although the tokenizer had already reached its end.
  tokenizer.SetFormula(u"B2");
  EXPECT_EQ(tokenizer.NextToken().Row, 2);

  for (const char* f : {"=SUM(A1, B1) + 'My Sheet'!C3:D4", "=Table1[[#Headers],[Qty]]  &\"x\"", "= 1:3 ",
                        "='unterminated", "=\"open", "=a.b.c.d(1)", "=T[[a],[b"})
    ExpectSpansCover(U16(f));
}

// Long adversarial inputs must stay linear (a quadratic scan would take minutes here) and
// still cover every character.
TEST(FormulaTokenizer, LongInputsStayLinear) {
  // Each pair is a unit and how often it is repeated. Most units leave something open or
  // ambiguous, such as a bracket, a point or a "$", so a tokenizer that looks ahead to the end at
  // every unit would do quadratic work.
  const std::pair<std::u16string, std::size_t> patterns[] = {
      {u"a.", 100000},  {u"[[", 100000},   {u"[[a],", 50000}, {u"'", 1},       {u"A1+", 60000},
      {u"(", 200000},   {u"\"", 1},        {u"1:", 100000},   {u"x ", 100000}, {u"$", 200000},
      {u"_x.y", 50000}, {u"a?\\.", 70000}, {u"S!a.", 50000},  {u"T[ ", 70000},
  };
  for (const auto& [unit, count] : patterns) {
    std::u16string formula = u"=";
    // A count of 1 marks an opening quote instead: it is followed by 200000 letters and never
    // closed.
    if (count == 1) {
      formula += unit + std::u16string(200000, u'z');
    } else {
      for (std::size_t i = 0; i < count; ++i) formula += unit;
    }
    ExpectSpansCover(formula);
  }
}

TEST(FormulaTokenizer, RandomTextIsAlwaysCovered) {
  // Mostly characters that open, join or end tokens, so that even short texts hit odd
  // combinations; the tab and the letter outside ASCII are there for the white space and name
  // rules.
  const std::u16string alphabet = u"A1$:'![]\".,( )e+-#_Sx9\t\u00e9@{;";
  // The seed is fixed, and the standard defines the numbers mt19937 gives. Taking them with %
  // instead of a library distribution yields the same formulas on every platform, so a failure can
  // be repeated.
  std::mt19937 rng(5);
  for (int round = 0; round < 5000; ++round) {
    std::u16string formula = u"=";
    // From 0 to 23 characters; 0 leaves the bare "=".
    const std::size_t length = rng() % 24;
    for (std::size_t i = 0; i < length; ++i) formula += alphabet[rng() % alphabet.size()];
    ExpectSpansCover(formula);
  }
}
