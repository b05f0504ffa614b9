// Dynamic-array functions, through formulas that spill on a sheet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EvaluatorTestSupport.hpp"

using namespace QdvTest;

// In the expected strings a semicolon starts a new row and a bar a new column. Column A reads b,
// a, B, c, a, so B folds into the earlier b, whose spelling is kept, and TRUE as third argument
// leaves just c, which occurs once. Over A1:B5 whole rows are compared. When nothing occurs once,
// as in {1;1}, the result is #CALC!.
TEST(BuiltinsArrays, UniqueKeepsFirstOccurrencesIgnoringCase) {
  RunSpills({{"b", "1"}, {"a", "2"}, {"B", "1"}, {"c", "3"}, {"a", "2"}}, {{"=UNIQUE(A1:A5)", "b;a;c"},
                                                                           {"=UNIQUE(A1:A5,,TRUE)", "c"},
                                                                           {"=UNIQUE(A1:A5,FALSE,FALSE)", "b;a;c"},
                                                                           {"=UNIQUE(A1:B5)", "b|1;a|2;c|3"},
                                                                           {"=UNIQUE(B1:B5,,TRUE)", "3"},
                                                                           {"=UNIQUE({1,2,1,3},TRUE)", "1|2|3"},
                                                                           {"=UNIQUE({1;1},,TRUE)", "#CALC!"}});
  // The number 1 and the text "1" differ.
  RunSpills({{"1"}, {"=\"1\""}, {"1"}}, {{"=UNIQUE(A1:A3)", "1;1"}});
}

// Descending order reverses the kinds but not the ties: b still comes before B, as on the sheet,
// and the empty cell stays last, spilling as 0. Errors are ranked among themselves, so #DIV/0!
// from row 7 precedes #N/A from row 4 when ascending. SORTBY needs as many keys as rows, hence
// #VALUE! for three rows against four.
TEST(BuiltinsArrays, SortOrdersKindsAndKeepsTiesStable) {
  // Numbers, then texts ignoring case, then logical values, then errors; empty cells last.
  RunSpills({{"b", "1"},
             {"10", "2"},
             {"=TRUE", "3"},
             {"=NA()", "4"},
             {"A", "5"},
             {"", "6"},
             {"=1/0", "7"},
             {"B", "8"},
             {"-1", "9"}},
            {{"=SORT(A1:A9)", "-1;10;A;b;B;TRUE;#DIV/0!;#N/A;0"},
             {"=SORT(A1:A9,1,-1)", "#N/A;#DIV/0!;TRUE;b;B;A;10;-1;0"},
             {"=SORT(A1:B3,2,-1)", "TRUE|3;10|2;b|1"},
             {"=SORT(A1:B2,3)", "#VALUE!"},
             {"=SORT(A1:B2,1,0)", "#VALUE!"},
             {"=SORT({3,1,2},1,1,TRUE)", "1|2|3"},
             {"=SORTBY(B1:B3,A1:A3)", "2;1;3"},
             {"=SORTBY(B1:B3,A1:A4)", "#VALUE!"}});
  // Several keys: by the first column, ties by the second descending.
  RunSpills({{"x", "1"}, {"y", "5"}, {"x", "3"}, {"y", "2"}},
            {{"=SORT(A1:B4,{1,2},{1,-1})", "x|3;x|1;y|5;y|2"}, {"=SORTBY(B1:B4,A1:A4,1,B1:B4,1)", "1;3;2;5"}});
}

// Negative counts work from the end, so DROP(A1:C2,1,-2) loses the first row and the last two
// columns and leaves 4. A result without cells is #CALC!. Gaps are filled with #N/A unless a fill
// value is given. EXPAND refuses to shrink, and the wrapping functions refuse a block of several
// rows and columns.
TEST(BuiltinsArrays, ReshapingAndPicking) {
  RunSpills({{"1", "2", "3"}, {"4", "5", "6"}}, {{"=TRANSPOSE(A1:C2)", "1|4;2|5;3|6"},
                                                 {"=HSTACK(A1:A2,{7;8;9})", "1|7;4|8;#N/A|9"},
                                                 {"=VSTACK(A1:B1,C1:C2)", "1|2;3|#N/A;6|#N/A"},
                                                 {"=TOROW(A1:C2)", "1|2|3|4|5|6"},
                                                 {"=TOCOL(A1:C2,0,TRUE)", "1;4;2;5;3;6"},
                                                 {"=TAKE(A1:C2,-1,2)", "4|5"},
                                                 {"=TAKE(A1:C2,,-1)", "3;6"},
                                                 {"=TAKE(A1:C2,0)", "#CALC!"},
                                                 {"=DROP(A1:C2,1,-2)", "4"},
                                                 {"=DROP(A1:C2,-5)", "#CALC!"},
                                                 {"=EXPAND(A1:B1,2,3,\"-\")", "1|2|-;-|-|-"},
                                                 {"=EXPAND(A1,2)", "1;#N/A"},
                                                 {"=EXPAND(A1:C2,1,3)", "#VALUE!"},
                                                 {"=CHOOSEROWS(A1:C2,-1,{1,1})", "4|5|6;1|2|3;1|2|3"},
                                                 {"=CHOOSECOLS(A1:C2,3,-3)", "3|1;6|4"},
                                                 {"=CHOOSECOLS(A1:C2,4)", "#VALUE!"},
                                                 {"=CHOOSEROWS(A1:C2,0)", "#VALUE!"},
                                                 {"=WRAPROWS({1,2,3,4,5},2)", "1|2;3|4;5|#N/A"},
                                                 {"=WRAPCOLS({1,2,3,4,5},2,0)", "1|3|5;2|4|0"},
                                                 {"=WRAPROWS(A1:C2,2)", "#VALUE!"},
                                                 {"=WRAPROWS({1,2},0)", "#NUM!"}});
  // TOCOL leaves out empty cells (1), errors (2) or both (3).
  RunSpills({{"1", "", "=NA()"}},
            {{"=TOCOL(A1:C1,1)", "1;#N/A"}, {"=TOCOL(A1:C1,2)", "1;0"}, {"=TOCOL(A1:C1,3)", "1"}});
}

// The cell limit is bracketed from both sides: 4194305 cells must fail while 1048577 must still
// work. It applies to the product, as 2000 by 20000 fails although neither count alone is too
// large.
TEST(BuiltinsArrays, AbsurdSizesAreErrorsAtOnce) {
  TEvalBook book;
  for (const char* formula : {"=EXPAND(A1,1E7,1E7)", "=EXPAND(A1,4194305)", "=RANDARRAY(1E9)", "=RANDARRAY(2000,20000)",
                              "=WRAPROWS({1,2},1E15)", "=TAKE(A1:A3,-1E300)"}) {
    const std::string value = book.Eval1(formula);
    // Only the TAKE formula may give an empty string instead of #NUM!.
    EXPECT_TRUE(value == "#NUM!" || (std::string(formula).starts_with("=TAKE") && value == ""))
        << formula << ": " << value;
  }
  // Arguments that are wrong in themselves give #VALUE!, not the #NUM! of excessive sizes: a
  // negative or zero count, a minimum above the maximum, a fractional bound for whole-number
  // draws, or a TOCOL mode above 3.
  for (const char* formula : {"=RANDARRAY(-1)", "=RANDARRAY(2,0)", "=RANDARRAY(1,1,5,1)", "=RANDARRAY(1,1,1.5,3,TRUE)",
                              "=EXPAND(A1,-1,-1)", "=TOCOL(A1,4)"})
    EXPECT_EQ(book.Eval1(formula), "#VALUE!") << formula;
  // More rows than a sheet holds, within the cells an array function builds: a formula counts them.
  EXPECT_EQ(book.Eval1("=ROWS(EXPAND(A1,1048577))"), "1048577");
}

TEST(BuiltinsArrays, RandArrayDrawsInRange) {
  TEvalBook book;
  // The spill from J1 covers J1:N4 and the one from A1 covers A1:B3, so neither blocks the other.
  book.Put("J1", "=RANDARRAY(4,5,1,6,TRUE)");
  book.Put("A1", "=RANDARRAY(3,2,-2,2)");
  book.Eval.RecalculateAll();
  for (int32_t r = 1; r <= 4; ++r)
    for (int32_t c = 10; c <= 14; ++c) {
      // The column comes first here. std::stod throws on text that is not a number, so an unfilled
      // or error cell also fails the test.
      const double x = std::stod(book.Get(A1(c, r)));
      EXPECT_TRUE(x >= 1 && x <= 6 && x == std::floor(x)) << x;
    }
  for (int32_t r = 1; r <= 3; ++r)
    for (int32_t c = 1; c <= 2; ++c) {
      const double x = std::stod(book.Get(A1(c, r)));
      // Fractional draws exclude the upper bound, whereas the whole-number draws above may reach
      // 6.
      EXPECT_TRUE(x >= -2 && x < 2) << x;
    }
}
