// Functions as values: arrays of functions in GROUPBY and PIVOTBY, built-in names bound by LET
// or passed to a LAMBDA; the built-in aggregations GROUPBY computes itself agree bit for bit with
// the same functions called through a LAMBDA.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EvaluatorTestSupport.hpp"

using namespace QdvTest;
using namespace Quadrivon;

// Runs grouping formulas and compares what they show with fixed tables or with a second way to the
// same result. The fixed cases go through RunSpills over the sales records or through Eval1; the
// others fill a TEvalBook from a seeded generator. Two of those build one formula that names the
// functions and one that wraps them in a LAMBDA, and a local helper spills each and copies its
// cells for comparison. The selection test measures against a sorted vector instead.
static const auto& Sales = QdvTest::SalesRecords;

// In the expected texts a bar parts columns and a semicolon parts rows. Columns come function by
// function, and within a function by values column: SUM and MAX over C and D give SUM, SUM, MAX,
// MAX. East has 15 units in 3 rows, so SUM is 15, AVERAGE 5 and PERCENTOF 15/32 = 0.46875.
TEST(BuiltinsGroupingFunctions, ArraysOfFunctionsGiveAColumnEach) {
  RunSpills(
      Sales,
      {{"=GROUPBY(A2:A7,C2:C7,HSTACK(SUM,AVERAGE),0,0)", "|SUM|AVERAGE;East|15|5;North|5|5;West|12|6"},
       {"=GROUPBY(A2:A7,C2:C7,VSTACK(SUM,AVERAGE),0,0)", "|SUM|AVERAGE;East|15|5;North|5|5;West|12|6"},
       {"=GROUPBY(A2:A7,C2:C7,HSTACK(SUM,PERCENTOF))",
        "|SUM|PERCENTOF;East|15|0.46875;North|5|0.15625;West|12|0.375;Total|32|1"},
       {"=GROUPBY(A1:A7,C1:C7,HSTACK(SUM,COUNT),3,0)", "|SUM|COUNT;Region|Units|Units;East|15|3;North|5|1;West|12|2"},
       {"=GROUPBY(A2:A7,C2:C7,HSTACK(MAX,LAMBDA(x,MAX(x)-MIN(x))),0,0)", "|MAX|LAMBDA;East|10|8;North|5|0;West|7|2"},
       // Several values: each function over every values column.
       {"=GROUPBY(A2:A7,C2:D7,HSTACK(SUM,MAX),0,0)", "|SUM|SUM|MAX|MAX;East|15|7|10|4;North|5|2|5|2;West|12|5.5|7|4"},
       // Sorting by the second function's column.
       {"=GROUPBY(A2:A7,C2:C7,HSTACK(SUM,COUNT),0,0,-3)", "|SUM|COUNT;East|15|3;West|12|2;North|5|1"},
       // Bound by LET, nested stacks flattened.
       {"=LET(fs,HSTACK(SUM,COUNT),GROUPBY(A2:A7,C2:C7,fs,0,0))", "|SUM|COUNT;East|15|3;North|5|1;West|12|2"},
       {"=LET(f,LAMBDA(x,ROWS(x)),GROUPBY(A2:A7,C2:C7,HSTACK(VSTACK(SUM,f),MIN),0,0))",
        "|SUM|LAMBDA|MIN;East|15|3|2;North|5|1|5;West|12|2|5"},
       {"=PIVOTBY(A2:A7,B2:B7,C2:C7,HSTACK(SUM,COUNT),0,0,,0)",
        "|Ink|Ink|Pad|Pad|Pen|Pen;|SUM|COUNT|SUM|COUNT|SUM|COUNT;East|3|1|||12|2;North|||5|1||;West|7|1|||5|1"}});
}

// One bad element spoils the whole call, even beside a valid SUM: a number, a LAMBDA with three
// parameters or an unknown name. An array of functions can be handed on, but calling it like a
// function is refused.
TEST(BuiltinsGroupingFunctions, BadFunctionArraysAreErrors) {
  RunSpills(Sales, {{"=GROUPBY(A2:A7,C2:C7,HSTACK(SUM,1))", "#VALUE!"},
                    {"=GROUPBY(A2:A7,C2:C7,HSTACK(SUM,LAMBDA(a,b,c,a)))", "#VALUE!"},
                    {"=LET(fs,HSTACK(SUM,COUNT),fs(C2:C7))", "#VALUE!"},
                    {"=GROUPBY(A2:A7,C2:C7,HSTACK(SUM,NOSUCHFUNCTION))", "#VALUE!"}});
}

TEST(BuiltinsGroupingFunctions, LetAndLambdaTakeFunctionValues) {
  TEvalBook book;
  // Sales[0] holds the headings, so index r + 1 puts the six unit counts in C2:C7; they add up to
  // 32.
  for (int r = 0; r < 6; ++r) book.Put(A1(3, r + 2), Sales[static_cast<std::size_t>(r) + 1][2]);
  book.Book.SetNamedFormula(u"TWICE", u"=LAMBDA(v,2*v)");
  // A bare function name is a value, and a bound name followed by parentheses is a call: with x =
  // 5, f(x,C2:C7) is SUM(5,C2:C7) = 5 + 32 = 37.
  const std::pair<const char*, const char*> cases[] = {
      {"=LET(f,SUM,f(C2:C7))", "32"},
      {"=LET(f,MAX,g,LAMBDA(h,h(C2:C7)),g(f))", "10"},
      {"=LET(g,LAMBDA(h,v,h(v)),g(COUNT,C2:C7))", "6"},
      {"=LET(g,LAMBDA(h,v,h(v)),g(LAMBDA(x,x+1),4))", "5"},
      {"=LET(g,LAMBDA(h,v,h(v)),g(TWICE,4))", "8"},
      // With an argument list the function is called, also without arguments.
      {"=LET(x,PI(),ROUND(x,2))", "3.14"},
      {"=LET(n,ROWS(C2:C7),n*2)", "12"},
      {"=LET(x,5,f,SUM,f(x,C2:C7))", "37"},
  };
  for (const auto& [formula, shows] : cases) EXPECT_EQ(book.Eval1(formula), shows) << formula;
}

// Random groups of numbers with texts, logicals, empty cells, errors and overflowing values: the
// aggregations computed in one pass equal the functions called one group at a time.
TEST(BuiltinsGroupingFunctions, DirectAggregatesEqualTheFunctions) {
  TEvalBook book;
  std::mt19937 random(7);
  const int32_t rows = 400;
  for (int32_t r = 1; r <= rows; ++r) {
    book.Put(A1(1, r), "K" + std::to_string(random() % 37));
    TCell cell;
    switch (random() % 20) {
      case 0: cell.Value = TCellValue::FromText(u"text"); break;
      case 1: cell.Value = TCellValue::FromBoolean(true); break;
      case 2: break;  // empty
      // Two 1e308 in one group overflow its sum, and -0.0 differs from 0.0 in the sign bit, which
      // the comparison below looks at.
      case 3: cell.Value = TCellValue::FromNumber(r % 50 == 3 ? 1e308 : -0.0); break;
      case 4:
        // Error formulas can stand in rows divisible by 7 alone, so many groups stay free of them
        // and end in numbers.
        if (r % 7 == 0) cell.Value = TCellValue::FromFormula(u"=1/0");
        else cell.Value = TCellValue::FromNumber(1e-300);
        break;
      default: cell.Value = TCellValue::FromNumber(std::uniform_real_distribution<double>(-1e6, 1e6)(random)); break;
    }
    book.Sheet()->SetCell(TCellAddress::Create(2, r), cell);
    // Factors between 0.5 and 1.5 keep PRODUCT finite over this column, unlike column B with its
    // extreme values.
    cell.Value = TCellValue::FromNumber(std::uniform_real_distribution<double>(0.5, 1.5)(random));
    book.Sheet()->SetCell(TCellAddress::Create(3, r), cell);
  }
  const std::string range = "(A1:A400,B1:C400,";
  const std::string direct = "=GROUPBY" + range + "HSTACK(SUM,AVERAGE,MIN,MAX,PRODUCT,COUNT,COUNTA,PERCENTOF),0,1)";
  // PERCENTOF needs the whole as well as the group, so its LAMBDA takes two parameters; the others
  // take the group's values alone.
  const std::string called =
      "=GROUPBY" + range +
      "HSTACK(LAMBDA(x,SUM(x)),LAMBDA(x,AVERAGE(x)),LAMBDA(x,MIN(x)),LAMBDA(x,MAX(x)),"
      "LAMBDA(x,PRODUCT(x)),LAMBDA(x,COUNT(x)),LAMBDA(x,COUNTA(x)),LAMBDA(x,a,PERCENTOF(x,a))),0,1)";
  // Both formulas go into J1 in turn, so the second spill replaces the first and the cells must be
  // copied out before the next call.
  auto spill = [&](const std::string& AFormula) {
    book.Put("J1", AFormula);
    book.Eval.RecalculateAll();
    std::vector<TCellValue> cells;
    // Row 1 is left out because its headings differ, SUM in one table and LAMBDA in the other. The
    // 17 columns are the key and 8 functions over 2 values columns.
    for (int32_t r = 2; r <= 39; ++r)  // below the names of the functions: 37 keys and the total
      for (int32_t c = 10; c < 10 + 1 + 16; ++c)
        cells.push_back(book.Sheet()->GetEffectiveValue(TCellAddress::Create(c, r)));
    return cells;
  };
  const std::vector<TCellValue> a = spill(direct), b = spill(called);
  ASSERT_EQ(a.size(), b.size());
  int32_t numbers = 0, errors = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Kind, b[i].Kind) << i;
    if (a[i].Kind == cvkNumber) {
      ++numbers;
      // Bits are compared because == would accept 0.0 for -0.0.
      EXPECT_EQ(std::memcmp(&a[i].Number, &b[i].Number, sizeof(double)), 0)
          << i << ": " << a[i].Number << " vs " << b[i].Number;
    }
    if (a[i].Kind == cvkError) {
      ++errors;
      EXPECT_EQ(a[i].ErrorCode, b[i].ErrorCode) << i;
    }
    if (a[i].Kind == cvkText) {
      EXPECT_EQ(a[i].Text.View(), b[i].Text.View()) << i;
    }
  }
  EXPECT_GT(numbers, 300);  // the table was there
  EXPECT_GT(errors, 0);     // and errors went through it
}

// PERCENTILE, QUARTILE, LARGE and SMALL pick their values by selection: the same doubles as
// reading them off the fully sorted list, with ties, negative zero and duplicates about.
TEST(BuiltinsGroupingFunctions, SelectionGivesTheSortedListsValues) {
  TEvalBook book;
  std::mt19937 random(11);
  std::vector<double> values;
  for (int32_t r = 1; r <= 501; ++r) {
    // Whole numbers from about -50 to 49 divided by 7 give some 100 different values over 501
    // rows, so ties are certain; 55 rows hold -0.0.
    const double x = r % 9 == 0 ? -0.0 : std::floor(std::uniform_real_distribution<double>(-50, 50)(random)) / 7.0;
    values.push_back(x);
    TCell cell;
    cell.Value = TCellValue::FromNumber(x);
    book.Sheet()->SetCell(TCellAddress::Create(1, r), cell);
  }
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const double n = static_cast<double>(sorted.size());
  // ARank counts from 0 and may fall between two values: rank 166.5 gives the middle of
  // sorted[166] and sorted[167]. The last rank has no right neighbour, so it answers the last
  // value.
  auto at = [&](double ARank) {
    const double whole = std::floor(ARank);
    const std::size_t k = static_cast<std::size_t>(whole);
    if (k + 1 >= sorted.size()) return sorted.back();
    return sorted[k] + (ARank - whole) * (sorted[k + 1] - sorted[k]);
  };
  for (double p : {0.0, 0.1, 0.25, 0.333, 0.5, 0.9, 0.999, 1.0}) {
    const std::string text = std::to_string(p);
    EXPECT_EQ(book.Eval.Evaluate(U16("=PERCENTILE(A1:A501," + text + ")"), 0).Number, at(p * (n - 1))) << p;
    // PERCENTILE.EXC ranks from 1 by p * (n + 1): p = 0.1 gives 50.2, which is 49.2 counted from
    // 0. For p = 0, 0.999 and 1 the rank is 0, 501.498 and 502, outside 1 to 501, and the check is
    // skipped.
    if (p * (n + 1) >= 1.0 && p * (n + 1) <= n) {
      EXPECT_EQ(book.Eval.Evaluate(U16("=PERCENTILE.EXC(A1:A501," + text + ")"), 0).Number, at(p * (n + 1) - 1)) << p;
    }
  }
  EXPECT_EQ(book.Eval.Evaluate(u"=QUARTILE(A1:A501,3)", 0).Number, at(0.75 * (n - 1)));
  for (int k : {1, 2, 250, 500, 501}) {
    EXPECT_EQ(book.Eval.Evaluate(U16("=SMALL(A1:A501," + std::to_string(k) + ")"), 0).Number, sorted[k - 1]) << k;
    // The k-th largest is read from the far end: k = 1 takes sorted[500], k = 501 takes sorted[0].
    EXPECT_EQ(book.Eval.Evaluate(U16("=LARGE(A1:A501," + std::to_string(k) + ")"), 0).Number, sorted[501 - k]) << k;
  }
  EXPECT_EQ(book.Eval1("=LARGE(A1:A501,502)"), "#NUM!");
  EXPECT_EQ(book.Eval1("=PERCENTILE(A1:A501,1.5)"), "#NUM!");
}

// PERCENTOF computed directly takes the same wholes as through a LAMBDA, for every relative_to.
TEST(BuiltinsGroupingFunctions, DirectSharesFollowRelativeTo) {
  TEvalBook book;
  std::mt19937 random(5);
  for (int32_t r = 1; r <= 120; ++r) {
    book.Put(A1(1, r), "R" + std::to_string(random() % 4));
    book.Put(A1(2, r), "S" + std::to_string(random() % 2));
    book.Put(A1(3, r), "C" + std::to_string(random() % 3));
    book.Put(A1(4, r), std::to_string(static_cast<int>(random() % 1000) - 300));
  }
  // The window of 16 rows and 6 columns has room for 2 key columns, 3 column groups and a total,
  // and for 14 rows: a heading, 8 key pairs, 4 subtotals and the grand total.
  auto spill = [&](const std::string& AFormula) {
    book.Put("J1", AFormula);
    book.Eval.RecalculateAll();
    std::vector<TCellValue> cells;
    for (int32_t r = 1; r <= 16; ++r)
      for (int32_t c = 10; c < 10 + 2 + 4; ++c)
        cells.push_back(book.Sheet()->GetEffectiveValue(TCellAddress::Create(c, r)));
    return cells;
  };
  for (int relative = 0; relative <= 4; ++relative) {
    const std::string tail = ",0,2,,1,,," + std::to_string(relative) + ")";
    const std::vector<TCellValue> a = spill("=PIVOTBY(A1:B120,C1:C120,D1:D120,PERCENTOF" + tail);
    const std::vector<TCellValue> b = spill("=PIVOTBY(A1:B120,C1:C120,D1:D120,LAMBDA(x,all,PERCENTOF(x,all))" + tail);
    int32_t numbers = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].Kind, b[i].Kind) << relative << " at " << i;
      if (a[i].Kind == cvkNumber) {
        ++numbers;
        EXPECT_EQ(std::memcmp(&a[i].Number, &b[i].Number, sizeof(double)), 0) << relative << " at " << i;
      }
    }
    // A full table holds 13 x 4 = 52 shares; without this check two empty spills would pass as
    // equal.
    EXPECT_GT(numbers, 40) << relative;
  }
}
