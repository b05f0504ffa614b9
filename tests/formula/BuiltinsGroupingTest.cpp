// GROUPBY, PIVOTBY and PERCENTOF through formulas that spill on a sheet; GETPIVOTDATA,
// FIELDVALUE and the cube functions; function values (LAMBDA and built-in names) in the
// functions that take them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "EvaluatorTestSupport.hpp"
#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Pivot.Olap.hpp"

namespace BuiltinsGroupingTestFile {

using namespace QdvTest;

// Checks grouping, pivot and cube functions by the text their formulas show. Grouping cases go
// through RunSpills as pairs of a formula and its expected table, with bars between columns and
// semicolons between rows. Single formulas run through Eval1 on a TEvalBook, after the test has
// given the workbook what they read, such as a refreshed pivot table or a connection with mock
// members. The file prefix test needs no workbook: it adds prefixes to formula texts and strips
// them again.
static const auto& Sales = QdvTest::SalesRecords;

// With one key column and no total depth given, a grand total row is added; a depth of 0 leaves it
// out. PERCENTOF divides by the sum of the whole column, so West is 12/32 = 0.375.
TEST(BuiltinsGrouping, GroupBySumsCountsAndAveragesByKey) {
  RunSpills(Sales, {{"=GROUPBY(A2:A7,C2:C7,SUM)", "East|15;North|5;West|12;Total|32"},
                    {"=GROUPBY(A2:A7,C2:C7,COUNT)", "East|3;North|1;West|2;Total|6"},
                    {"=GROUPBY(A2:A7,C2:C7,AVERAGE,0,0)", "East|5;North|5;West|6"},
                    {"=GROUPBY(A2:A7,C2:C7,PERCENTOF,0,0)", "East|0.46875;North|0.15625;West|0.375"},
                    {"=GROUPBY(A2:A7,C2:D7,SUM)", "East|15|7;North|5|2;West|12|5.5;Total|32|14.5"}});
}

// The fourth argument settles the headers: 0 for none, 1 for present but hidden, 2 for made-up
// names, 3 for present and shown. When it is left out, the one-key case hides the headers it
// finds, while the two-key case with total depth 1 shows them.
TEST(BuiltinsGrouping, GroupByHeadersTotalsAndOrder) {
  // A negative total depth puts totals above their rows. The sort argument numbers the result's
  // columns from 1, keys first, and a minus sign means descending: with two keys, -3 sorts by
  // units, so East (15) precedes West (12) and North (5), and inside East Pen (12) precedes Ink
  // (3). As a table the same -3 ignores the groups and gives 12, 7, 5, 5, 3.
  RunSpills(
      Sales,
      {// Headers found in the data (a text above a number) are left out, and shown on request.
       {"=GROUPBY(A1:A7,C1:C7,SUM)", "East|15;North|5;West|12;Total|32"},
       {"=GROUPBY(A1:A7,C1:C7,SUM,3)", "Region|Units;East|15;North|5;West|12;Total|32"},
       {"=GROUPBY(A1:A7,C1:C7,SUM,1)", "East|15;North|5;West|12;Total|32"},
       {"=GROUPBY(A2:A7,C2:C7,SUM,2)", "Row Field 1|Value 1;East|15;North|5;West|12;Total|32"},
       {"=GROUPBY(A2:A7,C2:C7,SUM,0,0)", "East|15;North|5;West|12"},
       {"=GROUPBY(A2:A7,C2:C7,SUM,0,-1)", "Total|32;East|15;North|5;West|12"},
       {"=GROUPBY(A2:A7,C2:C7,SUM,0,1,-2)", "East|15;West|12;North|5;Total|32"},
       {"=GROUPBY(A2:A7,C2:C7,SUM,0,1,-1)", "West|12;North|5;East|15;Total|32"},
       {"=GROUPBY(A2:A7,C2:C7,SUM,0,1,2)", "North|5;West|12;East|15;Total|32"},
       // Two levels: subtotals where possible unless asked otherwise, the parent's key on them.
       {"=GROUPBY(A2:B7,C2:C7,SUM)",
        "East|Ink|3;East|Pen|12;East||15;North|Pad|5;North||5;West|Ink|7;West|Pen|5;West||12;Total||32"},
       {"=GROUPBY(A2:B7,C2:C7,SUM,0,-2)",
        "Total||32;East||15;East|Ink|3;East|Pen|12;North||5;North|Pad|5;West||12;West|Ink|7;West|Pen|5"},
       {"=GROUPBY(A1:B7,C1:C7,SUM,,1)",
        "Region|Product|Units;East|Ink|3;East|Pen|12;North|Pad|5;West|Ink|7;West|Pen|5;Total||32"},
       // Sorting by values sorts each level by its groups' results.
       {"=GROUPBY(A2:B7,C2:C7,SUM,0,1,-3)", "East|Pen|12;East|Ink|3;West|Ink|7;West|Pen|5;North|Pad|5;Total||32"},
       {"=GROUPBY(A2:B7,C2:C7,SUM,0,1,{-1,2})", "West|Ink|7;West|Pen|5;North|Pad|5;East|Ink|3;East|Pen|12;Total||32"},
       // As a table: rows sorted as a whole, no subtotals.
       {"=GROUPBY(A2:B7,C2:C7,SUM,0,2,-3,,1)", "East|Pen|12;West|Ink|7;North|Pad|5;West|Pen|5;East|Ink|3;Total||32"},
       {"=GROUPBY(A2:B7,C2:C7,SUM,0,0,2,,1)", "East|Ink|3;West|Ink|7;North|Pad|5;East|Pen|12;West|Pen|5"}});
}

// The filter removes rows before grouping, so North, which has no Pen row, gets no line. A LAMBDA
// with a second parameter also receives the whole to divide by. The number key 1 collects 1 + 3 =
// 4, while the text key keeps its 2 and comes after the numbers.
TEST(BuiltinsGrouping, GroupByFiltersAndCallsLambdas) {
  RunSpills(Sales,
            {{"=GROUPBY(A2:A7,C2:C7,SUM,,,,B2:B7=\"Pen\")", "East|12;West|5;Total|17"},
             {"=GROUPBY(A2:A7,C2:C7,LAMBDA(x,MAX(x)-MIN(x)),0,0)", "East|8;North|0;West|2"},
             {"=GROUPBY(A2:A7,C2:C7,LAMBDA(x,all,SUM(x)/SUM(all)),0,0)", "East|0.46875;North|0.15625;West|0.375"},
             {"=LET(f,LAMBDA(v,ROWS(v)),GROUPBY(A2:A7,C2:C7,f,0,0))", "East|3;North|1;West|2"},
             {"=GROUPBY(A2:A7,C2:C7,MAX,0,0)", "East|10;North|5;West|7"},
             // Numbers and texts are different keys; a number key stays a number.
             {"=GROUPBY({1;\"1\";1;2},{1;2;3;4},SUM,0,0)", "1|4;2|4;1|2"},
             // A blank key is a group of its own, after the others.
             {"=GROUPBY(E1:E3,{1;2;3},SUM,0,0)", "|6"}});
}

// A bad argument spoils the whole call, and an error given as the function comes back as itself. A
// sort index must name a column of the result, so 5 and 0 are refused for a table of two. A filter
// must match the rows in length and keep at least one. In the last two cases the function itself
// fails, so the keys still appear with the error beside them.
TEST(BuiltinsGrouping, GroupByRefusesBadArguments) {
  RunSpills(Sales, {{"=GROUPBY(A2:A7,C2:C7)", "#VALUE!"},
                    {"=GROUPBY(A2:A7,C2:C6,SUM)", "#VALUE!"},
                    {"=GROUPBY(A2:A7,C2:C7,5)", "#VALUE!"},
                    {"=GROUPBY(A2:A7,C2:C7,#N/A)", "#N/A"},
                    {"=GROUPBY(A2:A7,C2:C7,LAMBDA(a,b,c,a))", "#VALUE!"},
                    {"=GROUPBY(A2:A7,C2:C7,SUM,4)", "#VALUE!"},
                    {"=GROUPBY(A2:A7,C2:C7,SUM,,,5)", "#VALUE!"},
                    {"=GROUPBY(A2:A7,C2:C7,SUM,,,0)", "#VALUE!"},
                    {"=GROUPBY(A2:A7,C2:C7,SUM,,,,A2:A3=\"x\")", "#VALUE!"},
                    {"=GROUPBY(A2:A7,C2:C7,SUM,,,,A2:A7=\"x\")", "#VALUE!"},
                    {"=GROUPBY(A2:A7,C2:C7,SUM,,,,,2)", "#VALUE!"},
                    // A function that answers an array for a group: that group's error.
                    {"=GROUPBY(A2:A3,C2:C3,LAMBDA(x,{1,2}),0,0)", "East|#VALUE!;West|#VALUE!"},
                    {"=GROUPBY(A2:A3,C2:C3,LAMBDA(x,1/0),0,0)", "East|#DIV/0!;West|#DIV/0!"}});
}

// A pair of keys without rows shows empty, as East with Pad. Negative depths put both totals
// first, and the two -2 sorts order rows by 15, 12, 5 and columns by 17, 10, 5. The last argument
// picks the divisor for PERCENTOF: East's 3 Ink units give 3/15 = 0.2 of the row with 1 and 3/32 =
// 0.09375 of the table with 2. By default it is the column, 3/(3 + 7) = 0.3.
TEST(BuiltinsGrouping, PivotByCrossTablesWithTotals) {
  RunSpills(Sales,
            {{"=PIVOTBY(A2:A7,B2:B7,C2:C7,SUM)",
              "|Ink|Pad|Pen|Total;East|3||12|15;North||5||5;West|7||5|12;Total|10|5|17|32"},
             {"=PIVOTBY(A2:A7,B2:B7,C2:C7,SUM,0,0,,0)", "|Ink|Pad|Pen;East|3||12;North||5|;West|7||5"},
             {"=PIVOTBY(A2:A7,B2:B7,C2:C7,SUM,0,-1,-2,-1,-2)",
              "|Total|Pen|Ink|Pad;Total|32|17|10|5;East|15|12|3|;West|12|5|7|;North|5|||5"},
             {"=PIVOTBY(A1:A7,B1:B7,C1:C7,SUM,3,0,,0)",
              "Product|Ink|Pad|Pen;Region|Units|Units|Units;East|3||12;North||5|;West|7||5"},
             {"=PIVOTBY(A2:A7,B2:B7,C2:D7,SUM,0,0,,0)",
              "|Ink|Ink|Pad|Pad|Pen|Pen;|Value 1|Value 2|Value 1|Value 2|Value 1|Value "
              "2;East|3|4|||12|3;North|||5|2||;West|7|4|||5|1.5"},
             // PERCENTOF is relative to the column total unless asked otherwise.
             {"=PIVOTBY(A2:A7,B2:B7,C2:C7,PERCENTOF,0,0,,0,,B2:B7<>\"Pen\")", "|Ink|Pad;East|0.3|;North||1;west|0.7|"},
             {"=PIVOTBY(A2:A7,B2:B7,C2:C7,PERCENTOF,0,0,,0,,,1)",
              "|Ink|Pad|Pen;East|0.2||0.8;North||1|;West|0.583333333333333||0.416666666666667"},
             {"=PIVOTBY(A2:A7,B2:B7,C2:C7,PERCENTOF,0,0,,0,,,2)",
              "|Ink|Pad|Pen;East|0.09375||0.375;North||0.15625|;West|0.21875||0.15625"},
             {"=PIVOTBY(A2:A7,B2:B7,C2:C7,LAMBDA(x,COUNT(x)),0,0,,1)",
              "|Ink|Pad|Pen|Total;East|1||2|3;North||1||1;West|1||1|2"},
             {"=PIVOTBY(A2:A7,B2:B6,C2:C7,SUM)", "#VALUE!"},
             {"=PIVOTBY(A2:A7,B2:B7,C2:C7,SUM,,,,,,,5)", "#VALUE!"}});
}

TEST(BuiltinsGrouping, FunctionNamesAsValuesInLambdaHelpers) {
  TEvalBook book;
  EXPECT_EQ(book.Eval1("=SUM(MAP({-1;2;-3},ABS))"), "6");
  EXPECT_EQ(book.Eval1("=SUM(BYROW({1,2;3,4},MAX))"), "6");
  // SUM is called with the running result and the next element: 0 + 1, then 1 + 2, then 3 + 3.
  EXPECT_EQ(book.Eval1("=REDUCE(0,{1,2,3},SUM)"), "6");
  // The grouping gives the row 1, 7, and Eval1 shows its first cell, which is the key and not the
  // maximum.
  EXPECT_EQ(book.Eval1("=LET(f,LAMBDA(v,MAX(v)),GROUPBY({1;1},{3;7},f,0,0))"), "1");
  EXPECT_EQ(book.Eval1("=PERCENTOF({1;3},{1;3;4})"), "0.5");
  EXPECT_EQ(book.Eval1("=PERCENTOF(1,0)"), "#DIV/0!");
  EXPECT_EQ(book.Eval1("=PERCENTOF({1;#N/A},4)"), "#N/A");
  // The text and TRUE inside the array add nothing, so this is 1 / (1 + 3).
  EXPECT_EQ(book.Eval1("=PERCENTOF({1;\"x\";TRUE},{1;3})"), "0.25");
}

TEST(BuiltinsGrouping, GetPivotDataReadsThePivotTableAtItsReference) {
  using namespace Quadrivon;
  TEvalBook book;
  TWorksheet* data = book.Sheet(0);
  data->SetName(u"Data");
  TWorksheet* report = book.Book.AddSheet(u"Report");
  const std::vector<std::vector<const char*>> rows = {
      {"Region", "Product", "Sales"}, {"East", "A", "1"}, {"West", "A", "4"}, {"East", "B", "8"}};
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      book.Put(A1(static_cast<int32_t>(c) + 1, static_cast<int32_t>(r) + 1), rows[r][c]);
  TPivotCache* cache = book.Book.PivotCaches().AddNew();
  cache->SetSourceSheet(u"Data");
  // The order is first column, first row, last column, last row, so this is A1:C4 with its heading
  // row.
  cache->SetSourceRange(TCellRange::Create(1, 1, 3, 4));
  // The report takes over the table, so later calls use the pointer that GetItem returns. Column
  // 2, row 3 places the table at B3, the address the formulas below use.
  TPivotTable* pivot = report->PivotTables().GetItem(
      report->PivotTables().Add(std::make_unique<TPivotTable>(u"P", cache->Id(), TCellAddress::Create(2, 3))));
  pivot->AddField(TPivotFieldRef::Create(0, pfrRow, paSum));
  pivot->AddField(TPivotFieldRef::Create(1, pfrColumn, paSum));
  pivot->AddField(TPivotFieldRef::Create(2, pfrValue, paSum));
  // The formulas read the refreshed table, so this comes after the fields are added, and the test
  // stops here if it fails.
  ASSERT_TRUE(TPivotEngine::Refresh(&book.Book, report, pivot));
  EXPECT_EQ(book.Eval1("=GETPIVOTDATA(\"Sales\",Report!B3)"), "13");
  // C4 lies inside the table and not at its corner, and still finds it; East is 1 + 8 = 9.
  EXPECT_EQ(book.Eval1("=GETPIVOTDATA(\"Sales\",Report!C4,\"Region\",\"East\")"), "9");
  EXPECT_EQ(book.Eval1("=GETPIVOTDATA(\"Sales\",Report!B3,\"Region\",\"East\",\"Product\",\"B\")"), "8");
  // An address text is read on the formula's own sheet.
  EXPECT_EQ(book.Eval1("=GETPIVOTDATA(\"Sales\",\"B3\",\"Product\",\"A\")", 1), "5");
  // Not on the formula's sheet: the sheets with a pivot table there are asked.
  EXPECT_EQ(book.Eval1("=GETPIVOTDATA(\"Sales\",\"B3\")", 0), "13");
  EXPECT_EQ(book.Eval1("=GETPIVOTDATA(\"Sales\",\"Z99\")", 0), "#REF!");
  EXPECT_EQ(book.Eval1("=GETPIVOTDATA(\"Sales\",\"no address\")", 1), "#REF!");
  EXPECT_EQ(book.Eval1("=GETPIVOTDATA(\"Sales\")"), "#VALUE!");
}

TEST(BuiltinsGrouping, FieldValueAndCubeFunctions) {
  using namespace Quadrivon;
  TEvalBook book;
  // These two checks must run before a connection is added: a case below shows that even an
  // unknown connection name is then answered from the first connection.
  EXPECT_EQ(book.Eval1("=CUBEVALUE(\"Sales\",\"[Year].[2024]\")"), "#N/A");
  EXPECT_EQ(book.Eval1("=CUBEMEMBER(\"Sales\",\"[Year].[2024]\")"), "#N/A");
  EXPECT_EQ(book.Eval1("=FIELDVALUE(42,\"Price\")"), "42");
  EXPECT_EQ(book.Eval1("=FIELDVALUE()"), "#VALUE!");
  auto connection = std::make_unique<TOlapConnection>(u"Sales");
  connection->SetMockMembers(u"Years", {u"2023", u"2024", u"2025"});
  // The value is stored under the member texts joined with a bar. The first case below finds it
  // with other letter case and outer spaces, so the lookup must ignore both.
  connection->SetMockMeasure(u"[Year].[2024]|[Measures].[Amount]", 17.5);
  // The workbook takes ownership; connection is null from here on.
  book.Book.Connections().Add(std::move(connection));
  struct TCase {
    const char* Formula;
    const char* Shows;
  };
  // With the set expression left out, CUBESETCOUNT answers 1 and CUBEMEMBER shows the connection's
  // name. An error given as an argument is passed on.
  const TCase cases[] = {
      {"=CUBEVALUE(\"sales\",\" [year].[2024] \",\"[Measures].[Amount]\")", "17.5"},
      {"=CUBEVALUE(\"Other\",\"[Year].[2024]\",\"[Measures].[Amount]\")", "17.5"},  // the first connection
      {"=CUBEVALUE(\"Sales\",\"[Year].[2030]\")", "#N/A"},
      {"=CUBEVALUE(\"Sales\")", "#N/A"},
      {"=CUBESETCOUNT(\"Sales\",\"years\")", "3"},
      {"=CUBESETCOUNT(\"Sales\")", "1"},
      {"=CUBEMEMBER(\"Sales\",\" [Year].[2024] \")", "[Year].[2024]"},
      {"=CUBEMEMBER(\"Sales\")", "Sales"},
      {"=CUBEMEMBER()", "#N/A"},
      {"=CUBESET(\"Sales\",#DIV/0!)", "#DIV/0!"}};
  for (const TCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula), c.Shows) << c.Formula;
}

// Files write a function passed by its name as "_xleta.NAME"; reading takes the prefix off again.
TEST(BuiltinsGrouping, FilesWriteFunctionsPassedByName) {
  using namespace Quadrivon;
  struct TCase {
    const char16_t* Formula;
    const char16_t* Written;
  };
  // Three prefixes are at work: _xlfn. on newer functions, _xlpm. on names bound by LET or LAMBDA,
  // and _xleta. on built-in functions passed without parentheses. The place matters: MAP takes its
  // function last, so SUM as its first argument stays bare. PI() is a call and gets no mark.
  const TCase cases[] = {
      {u"GROUPBY(A1:A3,B1:B3,SUM)", u"_xlfn.GROUPBY(A1:A3,B1:B3,_xleta.SUM)"},
      {u"PIVOTBY(A1:A3,B1:B3,C1:C3,PERCENTOF,0)", u"_xlfn.PIVOTBY(A1:A3,B1:B3,C1:C3,_xleta.PERCENTOF,0)"},
      {u"GROUPBY(A1:A3,B1:B3,MyAgg)", u"_xlfn.GROUPBY(A1:A3,B1:B3,MyAgg)"},  // a defined name
      {u"SUM(MAP(A1:A3,ABS))", u"SUM(_xlfn.MAP(A1:A3,_xleta.ABS))"},
      {u"MAP(SUM,A1)", u"_xlfn.MAP(SUM,A1)"},
      {u"LET(f,MAX,GROUPBY(A1:A2,B1:B2,f))", u"_xlfn.LET(_xlpm.f,_xleta.MAX,_xlfn.GROUPBY(A1:A2,B1:B2,_xlpm.f))"},
      {u"GROUPBY(A1:A2,B1:B2,HSTACK(SUM,AVERAGE))",
       u"_xlfn.GROUPBY(A1:A2,B1:B2,_xlfn.HSTACK(_xleta.SUM,_xleta.AVERAGE))"},
      {u"LET(g,LAMBDA(h,h(A1:A2)),g(MAX))",
       u"_xlfn.LET(_xlpm.g,_xlfn.LAMBDA(_xlpm.h,_xlpm.h(A1:A2)),_xlpm.g(_xleta.MAX))"},
      {u"LET(x,PI(),x)", u"_xlfn.LET(_xlpm.x,PI(),_xlpm.x)"}};
  for (const TCase& c : cases) {
    const std::u16string written = AddFileFormulaPrefixes(c.Formula, &IsBuiltinFunctionName);
    EXPECT_EQ(Utf16ToUtf8(written), Utf16ToUtf8(c.Written));
    // Stripping must give back the formula exactly, so that writing a file and reading it again
    // leaves the formula unchanged.
    EXPECT_EQ(Utf16ToUtf8(StripFileFormulaPrefixes(written)), Utf16ToUtf8(c.Formula));
  }
}

// Sizes past what the functions build answer at once.
TEST(BuiltinsGrouping, HugeGroupingsAreRefusedAtOnce) {
  // The two error codes differ on purpose of the check: #NUM! where the work or the result is too
  // large, #VALUE! for 65 key columns, although that case has ten rows.
  TEvalBook book;
  // 20,000 rows in 31 x 31 row and column groups each: 19 million memberships.
  EXPECT_EQ(book.Eval1("=PIVOTBY(SEQUENCE(20000,30),SEQUENCE(20000,30),SEQUENCE(20000),SUM)"), "#NUM!");
  EXPECT_EQ(book.Eval1("=GROUPBY(SEQUENCE(10,65),SEQUENCE(10),SUM)"), "#VALUE!");
  // 3,000 distinct column keys x 3,000 distinct row keys: a result larger than the sheet.
  EXPECT_EQ(book.Eval1("=PIVOTBY(SEQUENCE(3000),SEQUENCE(3000),SEQUENCE(3000),SUM)"), "#NUM!");
}

}  // namespace BuiltinsGroupingTestFile
