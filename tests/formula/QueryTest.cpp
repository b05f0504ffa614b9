// QUERY: clauses, column names, comparisons, grouping, ordering, slicing, labels and the errors
// of bad queries, over a block and through a formula that spills.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EvaluatorTestSupport.hpp"
#include "FormulaArgs.hpp"
#include "Quadrivon.Formula.Query.hpp"

using namespace Quadrivon;
using namespace QdvTest;

namespace {

using TGrid = std::vector<std::vector<std::string>>;

// Name, Qty, Region: a text that reads as a number, an empty cell, names differing in case.
TFormulaArg Fruit() {
  return Block({{V("Name"), V("Qty"), V("Region")},
                {V("apple"), V(10), V("East")},
                {V("pear"), V(3), V("West")},
                {V("fig"), V(7), V("East")},
                {V("ABC"), V(5), V("West")},
                {V("abc"), V("10"), V("East")},
                {V("kiwi"), Blank(), V("West")}});
}

// The result as display texts, row by row; a scalar result as one cell.
TGrid RunQuery(const TFormulaArg& AData, const char* AQuery, std::vector<TFormulaArg> AMore = {}) {
  std::vector<TFormulaArg> args = {AData, Str(AQuery)};
  args.insert(args.end(), AMore.begin(), AMore.end());
  const TFormulaArg result = EvalQuery(args, ds1900);
  if (!result.IsRange) return {{U8(result.Scalar.ToDisplayString())}};
  TGrid grid;
  for (int32_t r = 0; r < result.RowCount; ++r) {
    grid.emplace_back();
    for (int32_t c = 0; c < result.ColCount; ++c) grid.back().push_back(U8(result.CellAt(r, c).ToDisplayString()));
  }
  return grid;
}

struct TQueryCase {
  const char* Query;
  TGrid Expected;
};

void ExpectQueries(const TFormulaArg& AData, const std::vector<TQueryCase>& ACases) {
  for (const TQueryCase& c : ACases) EXPECT_EQ(RunQuery(AData, c.Query), c.Expected) << c.Query;
}

}  // namespace

TEST(QueryTest, SelectWhereOrder) {
  ExpectQueries(
      Fruit(),
      {
          // The text "10" compares as the number 10; equal rows keep their order.
          {"SELECT Name WHERE Qty > 5 ORDER BY Qty DESC", {{"Name"}, {"apple"}, {"abc"}, {"fig"}}},
          {"select name, qty where qty >= 7 order by name",
           {{"Name", "Qty"}, {"abc", "10"}, {"apple", "10"}, {"fig", "7"}}},
          {"SELECT *",
           {{"Name", "Qty", "Region"},
            {"apple", "10", "East"},
            {"pear", "3", "West"},
            {"fig", "7", "East"},
            {"ABC", "5", "West"},
            {"abc", "10", "East"},
            {"kiwi", "", "West"}}},
          {"SELECT Name, * WHERE Qty < 4", {{"Name", "Qty", "Region"}, {"pear", "3", "West"}, {"kiwi", "", "West"}}},
          // AND binds tighter than OR; an empty cell is 0.
          {"SELECT Name WHERE Region = 'West' AND Qty > 4 OR Name = 'fig'", {{"Name"}, {"fig"}, {"ABC"}}},
          {"SELECT Name WHERE Qty != 10 AND Qty <> 3 AND Qty <= 7", {{"Name"}, {"fig"}, {"ABC"}, {"kiwi"}}},
          {"SELECT Name WHERE Qty = 0", {{"Name"}, {"kiwi"}}},
          // Texts compare by character codes, so case matters.
          {"SELECT Name WHERE Name = 'abc'", {{"Name"}, {"abc"}}},
          {"SELECT Name WHERE Name < 'a'", {{"Name"}, {"ABC"}}},
          {"SELECT Qty WHERE Qty = '10'", {{"Qty"}, {"10"}, {"10"}}},
          {"SELECT Name ORDER BY Region DESC, Qty",
           {{"Name"}, {"kiwi"}, {"pear"}, {"ABC"}, {"fig"}, {"apple"}, {"abc"}}},
          {"  SELECT Name WHERE Qty > 8 ORDER BY Name ASC  ", {{"Name"}, {"abc"}, {"apple"}}},
      });
}

TEST(QueryTest, ColumnNames) {
  // Qty, B and Col2 are one column; a header that looks like a column letter in range is
  // shadowed by the letter.
  const TFormulaArg data =
      Block({{V("Name"), V("Qty"), V("B")}, {V("x"), V(1), V("third")}, {V("y"), V(2), V("fourth")}});
  ExpectQueries(data, {
                          {"SELECT Qty WHERE Qty = 2", {{"Qty"}, {"2"}}},
                          {"SELECT B WHERE col2 = 2", {{"Qty"}, {"2"}}},
                          {"SELECT Col3, a", {{"B", "Name"}, {"third", "x"}, {"fourth", "y"}}},
                          {"SELECT D", {{"#VALUE!"}}},  // beyond the block and no such header
                          {"SELECT Col4", {{"#VALUE!"}}},
                          {"SELECT Price", {{"#VALUE!"}}},  // unknown column
                          {"SELECT Name WHERE Price > 1", {{"#VALUE!"}}},
                          {"SELECT Name ORDER BY Price", {{"#VALUE!"}}},
                      });
  // A header named like an aggregate is a column everywhere but in the select list.
  const TFormulaArg counted = Block({{V("Item"), V("Count")}, {V("a"), V(1)}, {V("b"), V(2)}});
  ExpectQueries(counted, {
                             {"SELECT Item WHERE Count > 1", {{"Item"}, {"b"}}},
                             {"SELECT Count", {{"#VALUE!"}}},
                             {"SELECT count(Count)", {{"count Count"}, {"2"}}},
                             {"SELECT Item WHERE Where = 1", {{"#VALUE!"}}},  // a reserved word is never a column
                         });
}

TEST(QueryTest, GroupingAndAggregates) {
  ExpectQueries(
      Fruit(),
      {
          {"SELECT sum(Qty)", {{"sum Qty"}, {"35"}}},
          {"SELECT sum(Qty) LABEL Qty 'Total'", {{"sum Qty"}, {"35"}}},  // labels rename plain items only
          // Groups in the order of their first rows.
          {"SELECT Region, count(Name) GROUP BY Region", {{"Region", "count Name"}, {"East", "3"}, {"West", "3"}}},
          {"SELECT Region, sum(Qty), min(Qty), max(Qty) GROUP BY Region",
           {{"Region", "sum Qty", "min Qty", "max Qty"}, {"East", "27", "7", "10"}, {"West", "8", "0", "5"}}},
          {"SELECT Region, sum(Qty) GROUP BY Region ORDER BY Region DESC",
           {{"Region", "sum Qty"}, {"West", "8"}, {"East", "27"}}},
          // An order column that is no plain output column is dropped.
          {"SELECT Region, sum(Qty) GROUP BY Region ORDER BY Name DESC",
           {{"Region", "sum Qty"}, {"East", "27"}, {"West", "8"}}},
          // A plain item takes the group's first row.
          {"SELECT Region, Name GROUP BY Region", {{"Region", "Name"}, {"East", "apple"}, {"West", "pear"}}},
          {"SELECT Region, Name, count(Qty) GROUP BY Region, Name WHERE Qty > 1", {{"#VALUE!"}}},  // clause order
          {"SELECT Region, count(Qty) WHERE Qty > 6 GROUP BY Region", {{"Region", "count Qty"}, {"East", "3"}}},
      });
  // AVG divides by every value that converts, empty cells included as 0; MIN and MAX of nothing
  // that converts are empty.
  EXPECT_EQ(RunQuery(Fruit(), "SELECT avg(Qty)")[1][0], U8(TCellValue::FromNumber(35.0 / 6.0).ToDisplayString()));
  const TFormulaArg texts = Block({{V("k"), V("v")}, {V("a"), V("x")}, {V("a"), V("y")}});
  EXPECT_EQ(RunQuery(texts, "SELECT k, sum(v), avg(v), min(v), max(v), count(v) GROUP BY k"),
            (TGrid{{"k", "sum v", "avg v", "min v", "max v", "count v"}, {"a", "0", "", "", "", "2"}}));
}

TEST(QueryTest, LimitOffsetAndLabels) {
  ExpectQueries(Fruit(), {
                             {"SELECT Name LIMIT 2", {{"Name"}, {"apple"}, {"pear"}}},
                             {"SELECT Name LIMIT 2 OFFSET 3", {{"Name"}, {"ABC"}, {"abc"}}},
                             {"SELECT Name OFFSET 5", {{"Name"}, {"kiwi"}}},
                             {"SELECT Name LIMIT 1.9", {{"Name"}, {"apple"}}},
                             {"SELECT Name LIMIT 0", {{"#N/A"}}},
                             {"SELECT Name OFFSET 6", {{"#N/A"}}},
                             {"SELECT Name LIMIT -1", {{"#VALUE!"}}},
                             {"SELECT Name OFFSET -2", {{"#VALUE!"}}},
                             {"SELECT Name LIMIT 'a'", {{"#VALUE!"}}},
                             // Counts far past any block, and past the integer range, are no fault.
                             {"SELECT Name ORDER BY Qty DESC LIMIT 99999999999999999999",
                              {{"Name"}, {"apple"}, {"abc"}, {"fig"}, {"ABC"}, {"pear"}, {"kiwi"}}},
                             {"SELECT Name LIMIT 99999999999999999999 OFFSET 99999999999999999999", {{"#N/A"}}},
                             {"SELECT Name LIMIT 1e3", {{"#VALUE!"}}},  // numbers have no exponent: "e3" is left over
                             {"SELECT Name OFFSET 4294967301", {{"#N/A"}}},
                             {"SELECT Name, Qty WHERE Qty > 6 LABEL Name 'Fruit', Qty 'How many'",
                              {{"Fruit", "How many"}, {"apple", "10"}, {"fig", "7"}, {"abc", "10"}}},
                             {"SELECT Name WHERE Name = 'It''s'", {{"#N/A"}}},
                         });
  const TFormulaArg quoted = Block({{V("t")}, {V("It's")}, {V("Its")}});
  EXPECT_EQ(RunQuery(quoted, "SELECT t WHERE t = 'It''s'"), (TGrid{{"t"}, {"It's"}}));
  EXPECT_EQ(RunQuery(quoted, "SELECT t WHERE t = \"It's\""), (TGrid{{"#VALUE!"}}));
}

TEST(QueryTest, HeaderRows) {
  // No header row: columns are Col1..., and no header comes out, LABEL or not.
  // The first row is data now: its text "Qty" compares with 9 as a text, and is greater.
  EXPECT_EQ(RunQuery(Fruit(), "SELECT Col1 WHERE Col2 > 9 LABEL Col1 'x'", {Num(0)}),
            (TGrid{{"Name"}, {"apple"}, {"abc"}}));
  EXPECT_EQ(RunQuery(Fruit(), "SELECT A WHERE B = 3", {None()}), (TGrid{{"pear"}}));
  EXPECT_EQ(RunQuery(Fruit(), "SELECT Name WHERE Qty = 3", {Num(-4)}), (TGrid{{"#VALUE!"}}));  // names are Col1...
  // Two header rows: names from the first, both skipped as data.
  EXPECT_EQ(RunQuery(Fruit(), "SELECT Name LIMIT 1", {Num(2)}), (TGrid{{"Name"}, {"pear"}}));
  EXPECT_EQ(RunQuery(Fruit(), "SELECT Name", {Str("2")}), RunQuery(Fruit(), "SELECT Name", {Num(2)}));
  EXPECT_EQ(RunQuery(Fruit(), "SELECT Name", {Num(1e300)}), (TGrid{{"#N/A"}}));  // every row a header
  EXPECT_EQ(RunQuery(Fruit(), "SELECT Name", {Str("two")}), (TGrid{{"#VALUE!"}}));
  EXPECT_EQ(RunQuery(Fruit(), "SELECT Name", {ErrArg(ceDiv0)}), (TGrid{{"#VALUE!"}}));
}

TEST(QueryTest, BadQueriesGiveErrors) {
  ExpectQueries(Fruit(), {
                             {"", {{"#VALUE!"}}},
                             {"   ", {{"#VALUE!"}}},
                             {"Name", {{"#VALUE!"}}},
                             {"SELECT", {{"#VALUE!"}}},
                             {"SELECT Name,", {{"#VALUE!"}}},
                             {"SELECT Name ORDER BY Qty WHERE Qty > 1", {{"#VALUE!"}}},
                             {"SELECT Name WHERE Qty >", {{"#VALUE!"}}},
                             {"SELECT Name WHERE Qty > 1 AND", {{"#VALUE!"}}},
                             {"SELECT Name WHERE Qty Name", {{"#VALUE!"}}},
                             {"SELECT Name WHERE 5 > Qty", {{"#VALUE!"}}},
                             {"SELECT Name WHERE Qty > Qty", {{"#VALUE!"}}},
                             {"SELECT sum Qty", {{"#VALUE!"}}},
                             {"SELECT sum(Qty", {{"#VALUE!"}}},
                             {"SELECT Name GROUP Name", {{"#VALUE!"}}},
                             {"SELECT Name LIMIT 1 LIMIT 2", {{"#VALUE!"}}},
                             {"SELECT Name WHERE Qty > 1.2.3", {{"#VALUE!"}}},
                             {"SELECT Name WHERE Qty > 100", {{"#N/A"}}},  // parses, nothing passes
                             // A character outside the language ends the query: fine when it is complete there.
                             {"SELECT Name WHERE Qty = 3 # and anything at all (", {{"Name"}, {"pear"}}},
                             {"SELECT Name WHERE Qty = 3 ! junk", {{"Name"}, {"pear"}}},
                             {"SELECT # Name", {{"#VALUE!"}}},
                             {"SELECT Name WHERE Qty = 'open", {{"#N/A"}}},  // an open string ends with the text
                         });
  EXPECT_EQ(EvalQuery(std::vector<TFormulaArg>{Fruit()}, ds1900).Scalar, Err(ceValue));
  EXPECT_EQ(RunQuery(Block({{V("only")}}), "SELECT A"), (TGrid{{"#N/A"}}));      // a header and no rows
  EXPECT_EQ(RunQuery(ErrArg(ceRef), "SELECT A", {Num(0)}), (TGrid{{"#REF!"}}));  // a scalar is a 1 x 1 block
  EXPECT_EQ(RunQuery(Fruit(), "SELECT Name", {Num(1)}), RunQuery(Fruit(), "SELECT Name"));
}

TEST(QueryTest, TruthLiteralsAndMixedSorting) {
  const TFormulaArg data = Block({{V("k"), V("flag")},
                                  {V("b"), V(true)},
                                  {V(2), V(false)},
                                  {V("10"), V(true)},
                                  {V("A"), V(false)},
                                  {Blank(), V(true)}});
  ExpectQueries(data, {
                          {"SELECT k WHERE flag = TRUE", {{"k"}, {"b"}, {"10"}, {""}}},
                          {"SELECT k WHERE flag = false", {{"k"}, {"2"}, {"A"}}},
                          {"SELECT k WHERE flag = 1", {{"k"}, {"b"}, {"10"}, {""}}},
                          // Numbers (empty as 0, texts that read as numbers) come before texts.
                          {"SELECT k ORDER BY k", {{"k"}, {""}, {"2"}, {"10"}, {"A"}, {"b"}}},
                          {"SELECT k ORDER BY k DESC", {{"k"}, {"b"}, {"A"}, {"10"}, {"2"}, {""}}},
                      });
}

TEST(QueryTest, SortIsStableOverManyRows) {
  // 2,000 rows with 7 distinct keys: equal keys keep the order they came in.
  std::vector<TCellValue> cells = {V("key"), V("seq")};
  for (int i = 0; i < 2000; ++i) {
    cells.push_back(V((i * 37) % 7));
    cells.push_back(V(i));
  }
  const TFormulaArg data = TFormulaArg::FromRange(cells, 2001, 2);
  const TFormulaArg sorted =
      EvalQuery(std::vector<TFormulaArg>{data, Str("SELECT key, seq ORDER BY key DESC")}, ds1900);
  ASSERT_EQ(sorted.RowCount, 2001);
  for (int32_t r = 2; r < sorted.RowCount; ++r) {
    const double k0 = sorted.CellAt(r - 1, 0).Number, k1 = sorted.CellAt(r, 0).Number;
    ASSERT_GE(k0, k1) << r;
    if (k0 == k1) {
      ASSERT_LT(sorted.CellAt(r - 1, 1).Number, sorted.CellAt(r, 1).Number) << r;
    }
  }
}

TEST(QueryTest, SpillsFromAFormula) {
  TEvalBook book;
  const char* rows[][3] = {
      {"Name", "Qty", "Region"}, {"apple", "10", "East"}, {"pear", "3", "West"}, {"fig", "7", "East"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) book.Put(U8(ColToLetters(c + 1)) + std::to_string(r + 1), rows[r][c]);
  book.Put("E1", "=QUERY(A1:C4, \"select Region, sum(Qty) group by Region order by Region desc\")");
  book.Put("E10", "=QUERY(A1:C4, \"select Name where Qty > 100\")");
  book.Put("E12", "=QUERY(A:C, \"select Name where Qty < 8 and Qty > 0 order by Name\", 1)");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("E1") + "|" + book.Get("F1"), "Region|sum Qty");
  EXPECT_EQ(book.Get("E2") + "|" + book.Get("F2"), "West|3");
  EXPECT_EQ(book.Get("E3") + "|" + book.Get("F3"), "East|17");
  EXPECT_EQ(book.Get("E4"), "");
  EXPECT_EQ(book.Get("E10"), "#N/A");
  EXPECT_EQ(book.Get("E13") + "|" + book.Get("E14") + "|" + book.Get("E15"), "fig|pear|");
  // The data changes: the result follows.
  book.Edit("B3", "30");
  EXPECT_EQ(book.Get("F2"), "30");
}
