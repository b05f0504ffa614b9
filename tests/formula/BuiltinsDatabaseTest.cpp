// Database functions over a list with criteria ranges.

#include <gtest/gtest.h>

#include <cmath>

#include "EvaluatorTestSupport.hpp"
#include "FormulaArgs.hpp"

using namespace QdvTest;

namespace {

// A1:D7 the list; criteria ranges are written per case from F1 on.
class TDatabaseBook : public TEvalBook {
 public:
  TDatabaseBook() {
    const char* rows[][4] = {
        {"Region", "Rep", "Units", "Revenue"}, {"East", "Alice", "120", "12000"}, {"West", "Bob", "80", "9600"},
        {"Eastern", "Cara", "200", "20000"},   {"East", "Dan", "", "x"},          {"North", "Ella", "50", "6000"},
        {"east", "Frank", "300", "30000"}};
    for (int32_t r = 0; r < 7; ++r)
      for (int32_t c = 0; c < 4; ++c)
        Put(Quadrivon::Utf16ToUtf8(Quadrivon::TCellAddress::Create(c + 1, r + 1).ToA1()), rows[r][c]);
  }
};

struct TDbCase {
  std::vector<std::vector<const char*>> Criteria;  // written from F1
  const char* Formula;
  const char* Shows;
};

void RunCases(const std::vector<TDbCase>& ACases) {
  for (const TDbCase& c : ACases) {
    TDatabaseBook book;
    for (std::size_t r = 0; r < c.Criteria.size(); ++r)
      for (std::size_t k = 0; k < c.Criteria[r].size(); ++k)
        book.Put(Quadrivon::Utf16ToUtf8(
                     Quadrivon::TCellAddress::Create(6 + static_cast<int32_t>(k), 1 + static_cast<int32_t>(r)).ToA1()),
                 c.Criteria[r][k]);
    book.Put("L1", c.Formula);
    book.Eval.RecalculateAll();
    EXPECT_EQ(book.Get("L1"), c.Shows) << c.Formula;
  }
}

}  // namespace

TEST(BuiltinsDatabase, CriteriaRowsOrAndColumnsAnd) {
  RunCases({
      // A plain text selects the values that begin with it, ignoring case; "=" asks for the whole text.
      {{{"Region"}, {"East"}}, "=DSUM(A1:D7,\"Revenue\",F1:F2)", "62000"},
      {{{"Region"}, {"=\"=East\""}}, "=DSUM(A1:D7,4,F1:F2)", "42000"},
      {{{"Region"}, {"<>east"}}, "=DSUM(A1:D7,4,F1:F2)", "35600"},
      // Two rows: either; two columns: both.
      {{{"Region", "Units"}, {"=\"=East\"", ">100"}, {"West", ""}}, "=DSUM(A1:D7,\"units\",F1:G3)", "500"},
      {{{"Units", "Units"}, {">=80", "<200"}}, "=DSUM(A1:D7,3,F1:G2)", "200"},
      // Texts compare by their order; wildcards match whole texts.
      {{{"Rep"}, {">D"}}, "=DCOUNTA(A1:D7,2,F1:F2)", "3"},
      {{{"Rep"}, {"?a*"}}, "=DCOUNTA(A1:D7,2,F1:F2)", "2"},
      // A header row alone, or a row of empty cells, selects every record.
      {{{"Region"}}, "=DCOUNT(A1:D7,3,F1:F1)", "5"},
      {{{"Region"}, {""}}, "=DCOUNTA(A1:D7,3,F1:F2)", "5"},
      // A header that names no field: no record matches its condition.
      {{{"Nothing"}, {"East"}}, "=DSUM(A1:D7,4,F1:F2)", "0"},
  });
}

TEST(BuiltinsDatabase, AggregatesAndTheirEmptyCases) {
  RunCases({
      {{{"Region"}, {"East"}}, "=DCOUNT(A1:D7,\"Revenue\",F1:F2)", "3"},  // the text "x" is no number
      {{{"Region"}, {"East"}}, "=DCOUNTA(A1:D7,\"Units\",F1:F2)", "3"},   // the empty cell is not counted
      {{{"Region"}, {"East"}}, "=DAVERAGE(A1:D7,4,F1:F2)", "20666.6666666667"},
      {{{"Region"}, {"East"}}, "=DMAX(A1:D7,4,F1:F2)", "30000"},
      {{{"Region"}, {"East"}}, "=DMIN(A1:D7,4,F1:F2)", "12000"},
      {{{"Region"}, {"West"}}, "=DPRODUCT(A1:D7,3,F1:F2)", "80"},
      {{{"Region"}, {"East"}}, "=DSTDEV(A1:D7,3,F1:F2)", "90.1849950564579"},
      {{{"Region"}, {"East"}}, "=DSTDEVP(A1:D7,3,F1:F2)", "73.6357401145817"},
      {{{"Region"}, {"East"}}, "=DVAR(A1:D7,3,F1:F2)", "8133.33333333333"},
      {{{"Region"}, {"East"}}, "=DVARP(A1:D7,3,F1:F2)", "5422.22222222222"},
      {{{"Rep"}, {"Bob"}}, "=DGET(A1:D7,\"Revenue\",F1:F2)", "9600"},
      {{{"Rep"}, {"Zed"}}, "=DGET(A1:D7,4,F1:F2)", "#VALUE!"},
      {{{"Region"}, {"West"}}, "=DVAR(A1:D7,4,F1:F2)", "#DIV/0!"},
      {{{"Region"}, {"Zed"}}, "=DMAX(A1:D7,4,F1:F2)", "0"},
      {{{"Region"}, {"Zed"}}, "=DAVERAGE(A1:D7,4,F1:F2)", "#DIV/0!"},
      {{{"Region"}, {"Zed"}}, "=DPRODUCT(A1:D7,4,F1:F2)", "0"},
      {{{"Region"}, {"East"}}, "=DGET(A1:D7,4,F1:F2)", "#NUM!"},
  });
}

TEST(BuiltinsDatabase, FieldAndListErrors) {
  RunCases({
      {{{"Region"}, {"West"}}, "=DSUM(A1:D7,4.9,F1:F2)", "9600"},  // truncated to the fourth field
      {{{"Region"}, {"West"}}, "=DSUM(A1:D7,0,F1:F2)", "#VALUE!"},
      {{{"Region"}, {"West"}}, "=DSUM(A1:D7,5,F1:F2)", "#VALUE!"},
      {{{"Region"}, {"West"}}, "=DSUM(A1:D7,\"Cost\",F1:F2)", "#VALUE!"},
      {{{"Region"}, {"West"}}, "=DSUM(A1:D7,C1:D1,F1:F2)", "#VALUE!"},
      {{{"Region"}, {"West"}}, "=DSUM(A1:D1,4,F1:F2)", "#VALUE!"},  // no records
      {{{"Region"}, {"West"}}, "=DSUM(A1:D7,1/0,F1:F2)", "#DIV/0!"},
      // Texts in the field are no numbers.
      {{{"Rep"}, {"Dan"}}, "=DSUM(A1:D7,4,F1:F2)+DCOUNTA(A1:D7,4,F1:F2)", "1"},
  });
}

// A logical value is no number: a numeric condition does not select it, a logical one does.
TEST(BuiltinsDatabase, LogicalValuesAreNoNumbers) {
  using Quadrivon::ceNA;
  const TFormulaArg list =
      Block({{V("Flag"), V("N")}, {V(true), V(1)}, {V(1), V(2)}, {V(false), V(4)}, {Err(ceNA), V(8)}});
  EXPECT_EQ(Call("DSUM", {list, Num(2), Block({{V("Flag")}, {V(1)}})}), V(2));
  EXPECT_EQ(Call("DSUM", {list, Num(2), Block({{V("Flag")}, {V(true)}})}), V(1));
  EXPECT_EQ(Call("DSUM", {list, Num(2), Block({{V("Flag")}, {V(">0")}})}), V(2));
  EXPECT_EQ(Call("DSUM", {list, Num(2), Block({{V("Flag")}, {V("<>1")}})}), V(13));
  EXPECT_EQ(Call("DSUM", {list, Num(1), Block({{V("N")}, {V(">4")}})}), Err(ceNA));
}

// A text that reads as a number is not ordered against numbers; equality still finds it.
TEST(BuiltinsDatabase, NumericTextsInTheList) {
  const TFormulaArg list = Block({{V("N")}, {V(100)}, {V("100")}, {V(7)}});
  EXPECT_EQ(Call("DCOUNTA", {list, Num(1), Block({{V("N")}, {V(">50")}})}), V(1));
  EXPECT_EQ(Call("DCOUNTA", {list, Num(1), Block({{V("N")}, {V(100)}})}), V(2));
}
