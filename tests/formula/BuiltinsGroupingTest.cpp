// GROUPBY, PIVOTBY and PERCENTOF through formulas that spill on a sheet; GETPIVOTDATA,
// FIELDVALUE and the cube functions; function values (LAMBDA and built-in names) in the
// functions that take them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "EvaluatorTestSupport.hpp"
#include "Quadrivon.Pivot.Olap.hpp"

using namespace QdvTest;

namespace {

std::string A1(int32_t ACol, int32_t ARow) { return Quadrivon::Utf16ToUtf8(Quadrivon::TCellAddress::Create(ACol, ARow).ToA1()); }

// The cells from J1 on, row by row: "|" between cells, ";" between rows.
std::string Spilled(TEvalBook& ABook, int32_t ARows, int32_t ACols) {
  std::string text;
  for (int32_t r = 0; r < ARows; ++r) {
    if (r) text += ";";
    for (int32_t c = 0; c < ACols; ++c) text += (c ? "|" : "") + ABook.Get(A1(10 + c, 1 + r));
  }
  return text;
}

struct TSpillCase {
  const char* Formula;  // written to J1
  const char* Shows;    // what J1 and the cells it spills into show
};

// Sales records from A1: a header row, then region, product, units, price.
const std::vector<std::vector<const char*>> Sales = {
    {"Region", "Product", "Units", "Price"},
    {"East", "Pen", "10", "1.5"},
    {"West", "Pen", "5", "1.5"},
    {"East", "Ink", "3", "4"},
    {"west", "Ink", "7", "4"},
    {"East", "Pen", "2", "1.5"},
    {"North", "Pad", "5", "2"}};

// Each case checks its spill and that nothing lies beyond it.
void RunSpills(const std::vector<std::vector<const char*>>& AData, const std::vector<TSpillCase>& ACases) {
  for (const TSpillCase& c : ACases) {
    TEvalBook book;
    for (std::size_t r = 0; r < AData.size(); ++r)
      for (std::size_t k = 0; k < AData[r].size(); ++k)
        book.Put(A1(static_cast<int32_t>(k) + 1, static_cast<int32_t>(r) + 1), AData[r][k]);
    book.Put("J1", c.Formula);
    book.Eval.RecalculateAll();
    const std::string shows = c.Shows;
    const int32_t rows = static_cast<int32_t>(std::count(shows.begin(), shows.end(), ';')) + 1;
    const std::string firstRow = shows.substr(0, shows.find(';'));
    const int32_t cols = static_cast<int32_t>(std::count(firstRow.begin(), firstRow.end(), '|')) + 1;
    EXPECT_EQ(Spilled(book, rows, cols), shows) << c.Formula;
    EXPECT_EQ(book.Get(A1(10, rows + 1)), "") << c.Formula << ": spills below";
    EXPECT_EQ(book.Get(A1(10 + cols, 1)), "") << c.Formula << ": spills right";
  }
}

}  // namespace

TEST(BuiltinsGrouping, GroupBySumsCountsAndAveragesByKey) {
  RunSpills(Sales, {{"=GROUPBY(A2:A7,C2:C7,SUM)", "East|15;North|5;West|12;Total|32"},
                    {"=GROUPBY(A2:A7,C2:C7,COUNT)", "East|3;North|1;West|2;Total|6"},
                    {"=GROUPBY(A2:A7,C2:C7,AVERAGE,0,0)", "East|5;North|5;West|6"},
                    {"=GROUPBY(A2:A7,C2:C7,PERCENTOF,0,0)", "East|0.46875;North|0.15625;West|0.375"},
                    {"=GROUPBY(A2:A7,C2:D7,SUM)", "East|15|7;North|5|2;West|12|5.5;Total|32|14.5"}});
}
