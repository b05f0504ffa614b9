// How functions take their arguments: a single-value argument given a range or an array repeats
// the call for each element (decided from the function table, and checked here for every function
// of it), and an optional argument left out between commas.

#include <string>
#include <vector>

#include "EvaluatorTestSupport.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace ArgumentFormsTestFile {

using namespace Quadrivon;
using namespace QdvTest;

struct TLiftParam {
  std::string Name;
  int32_t Arg = 0;    // the single-value argument given A1:A3
  int32_t Count = 0;  // the arguments written
};

// Every single-value argument of every function the table lists, except those whose result
// changes from call to call or that reach out to the network.
std::vector<TLiftParam> SingleValueArguments() {
  std::vector<TLiftParam> params;
  for (auto table : Builtins::AllFunctionTables()) {
    if (table.data() == Builtins::WebFunctions().data()) continue;
    for (const Builtins::TFunctionSpec& f : table) {
      // A name listed twice is answered by its first row.
      if ((f.Flags & Builtins::fnfVolatile) || f.FunctionArgs || FindCoreFunction(f.Name) != &f) continue;
      const uint32_t mask = SingleValueArgMask(&f);
      const int32_t last = f.MaxArgs == Builtins::Unlimited ? std::max<int32_t>(f.MinArgs, 2) : f.MaxArgs;
      for (int32_t i = 0; i < std::min<int32_t>(last, 8); ++i)
        if (mask >> i & 1u) params.push_back({U8(f.Name), i, std::max<int32_t>(f.MinArgs, i + 1)});
    }
  }
  return params;
}

// "=NAME(1,1,A1:A3)" with the range at the argument's place, every other argument 1.
std::string CallText(const TLiftParam& P, const std::string& AAt) {
  std::string text = "=" + P.Name + "(";
  for (int32_t i = 0; i < P.Count; ++i) text += std::string(i ? "," : "") + (i == P.Arg ? AAt : "1");
  return text + ")";
}

// The call with A1:A3 spills three values, each the call with that one cell. The cells hold
// values of three kinds so that text, number and logical readings are all exercised.
void ExpectLiftsOverAThreeCellRange(const TLiftParam& p) {
  for (const std::vector<const char*>& cells :
       std::vector<std::vector<const char*>>{{"1", "2", "5"}, {"0.5", "abc", "=TRUE"}}) {
    TEvalBook book;
    for (int32_t r = 0; r < 3; ++r) {
      book.Put(A1(1, r + 1), cells[static_cast<std::size_t>(r)]);
      book.Put(A1(12, r + 1), CallText(p, A1(1, r + 1)));
    }
    book.Put("J1", CallText(p, "A1:A3"));
    book.Eval.RecalculateAll();
    for (int32_t r = 1; r <= 3; ++r)
      EXPECT_EQ(book.Get(A1(10, r)), book.Get(A1(12, r))) << CallText(p, "A1:A3") << " row " << r;
  }
}

}  // namespace ArgumentFormsTestFile

using namespace ArgumentFormsTestFile;

// One test over the whole table (some 800 function and argument pairs), so that the suite stays
// one process however long the table grows; a failure names the call.
TEST(FunctionTable, EverySingleValueArgumentLiftsOverAThreeCellRange) {
  const std::vector<TLiftParam> params = SingleValueArguments();
  ASSERT_GT(params.size(), 500u);
  for (const TLiftParam& p : params) ExpectLiftsOverAThreeCellRange(p);
}

namespace ArgumentFormsTestFile {

struct TFormulaCase {
  const char* Formula;
  const char* Shows;  // J1 and the cells it spills into, as RunSpills reads them
};

// A1:A3 hold 1, 2, 5; B1:B3 "one", "two", "five". Values worked out by hand from each function's
// definition.
const std::vector<std::vector<const char*>> Data = {{"1", "one"}, {"2", "two"}, {"5", "five"}};

TEST(ArgumentFormsTest, SingleValueArgumentsOfEveryKindLift) {
  RunSpills(Data, {
                      {"=DEC2BIN(A1:A3)", "1;10;101"},
                      {"=DEC2HEX(A1:A3,{2,3})", "01|001;02|002;05|005"},
                      {"=HEX2DEC({\"A\";\"ff\"})", "10;255"},
                      {"=QUOTIENT(A1:A3,2)", "0;1;2"},
                      {"=MROUND(A1:A3,2)", "2;2;6"},
                      {"=DELTA(A1:A3,2)", "0;1;0"},
                      {"=GESTEP(A1:A3,2)", "0;1;1"},
                      {"=CONVERT(A1:A3,\"m\",\"cm\")", "100;200;500"},
                      {"=IMABS({\"3+4i\";\"-5\";\"12i\"})", "5;5;12"},
                      {"=IMSUB({\"1+i\",\"2\"},\"i\")", "1|2-i"},
                      {"=COMPLEX(A1:A3,1)", "1+i;2+i;5+i"},
                      {"=ARABIC({\"IV\";\"XL\"})", "4;40"},
                      {"=FACTDOUBLE(A1:A3)", "1;2;15"},
                      {"=TEXTBEFORE({\"a-b\";\"cd-e\"},\"-\")", "a;cd"},
                      {"=TEXTAFTER(B1:B3,\"o\",,,,\"-\")", "ne;;-"},
                      {"=VALUETOTEXT(A1:A3)", "1;2;5"},
                      {"=COUNTIF(A1:A3,A1:A3)", "1;1;1"},
                      {"=COUNTIF(A1:A3,{\">1\",\"<>2\"})", "2|2"},
                      {"=SUMIFS(A1:A3,B1:B3,{\"t*\";\"f*\"})", "2;5"},
                      {"=MATCH(A1:A3,{5,2,1},0)", "3;2;1"},
                      {"=XMATCH({5;1},A1:A3)", "3;1"},
                      {"=NORM.S.DIST(0,{TRUE,FALSE})", "0.5|0.398942280401433"},
                      {"=ADDRESS(1,1,1,{TRUE;FALSE})", "$A$1;R1C1"},
                      {"=CHOOSE({2;1;3},\"a\",\"b\")", "b;a;#VALUE!"},
                      {"=CHOOSE({1,2},A1:A3,B1:B3)", "1|one;2|two;5|five"},
                      {"=VLOOKUP(\"two\",CHOOSE({1,2},B1:B3,A1:A3),2,FALSE)", "2"},
                  });
}

// Newer functions read an argument left out between commas as their default; older ones, as
// mainstream programs do, as 0 or FALSE.
TEST(ArgumentFormsTest, OmittedArgumentsMeanTheirDefaults) {
  RunSpills(Data, {
                      {"=XMATCH(2,A1:A3,,)", "2"},
                      {"=XMATCH(4,A1:A3,-1,)", "2"},
                      {"=TEXTBEFORE(\"a-b-c\",\"x\",,,,\"nf\")", "nf"},
                      {"=TEXTBEFORE(\"a-b-c\",\"-\",,,)", "a"},
                      {"=TEXTAFTER(\"a-b-c\",\"-\",-1,,,)", "c"},
                      {"=TEXTBEFORE(\"a-b-c\",\"x\",,,,)", "#N/A"},
                      {"=SORT({3;1;2},,)", "1;2;3"},
                      {"=TAKE({1;2;3},,1)", "1;2;3"},
                      {"=VALUETOTEXT(\"x\",)", "x"},
                      // Older functions: 0 (exact match, no characters).
                      {"=VLOOKUP(3,A1:B3,2,)", "#N/A"},
                      {"=MATCH(3,A1:A3,)", "#N/A"},
                      {"=LEFT(\"abc\",)", ""},
                  });
}

// XLOOKUP and XMATCH over A1:B3 (1 one / 2 two / 5 five): regular expressions (match mode 3),
// binary search, whole columns with empty cells, and the if-not-found argument.
TEST(ArgumentFormsTest, XLookupAndXMatchModes) {
  RunSpills(Data, {
                      {"=XMATCH(\"^f.v\",B1:B3,3)", "3"},
                      {"=XMATCH(\"w\",B1:B3,3,-1)", "2"},  // "two" is the last holding a "w"
                      {"=XLOOKUP(\"o$\",B1:B3,A1:A3,\"none\",3)", "2"},
                      {"=XLOOKUP(\"x\",B1:B3,A1:A3,\"none\",3)", "none"},
                      {"=XMATCH(\"(\",B1:B3,3)", "#N/A"},  // no valid pattern matches nothing
                      {"=XMATCH(4,A1:A3,-1,2)", "2"},
                      {"=XMATCH(4,A1:A3,1,2)", "3"},
                      {"=XMATCH(2,{5;2;1},0,-2)", "2"},
                      {"=XMATCH(3,{5;2;1},1,-2)", "1"},
                      {"=XLOOKUP(5,A:A,B:B)", "five"},
                      {"=XLOOKUP(9,A:A,B:B)", "#N/A"},
                      {"=XLOOKUP(9,A:A,B:B,\"nf\")", "nf"},
                      {"=XLOOKUP(5,A:A,C:C,\"nf\")", "0"},  // found: its empty cell reads as 0
                      {"=XMATCH(5,A:A,0,-1)", "3"},
                  });
}

}  // namespace ArgumentFormsTestFile
