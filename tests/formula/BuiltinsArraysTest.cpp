// Dynamic-array functions, through formulas that spill on a sheet.

#include <gtest/gtest.h>

#include "EvaluatorTestSupport.hpp"

using namespace QdvTest;

namespace {

struct TSpillCase {
  const char* Formula;
  // What the cells right of and below the formula show, row by row ("|" between cells, ";"
  // between rows).
  const char* Shows;
};

std::string Spilled(TEvalBook& ABook, int32_t ARows, int32_t ACols) {
  std::string text;
  for (int32_t r = 0; r < ARows; ++r) {
    if (r) text += ";";
    for (int32_t c = 0; c < ACols; ++c) {
      if (c) text += "|";
      text += ABook.Get(Quadrivon::Utf16ToUtf8(Quadrivon::TCellAddress::Create(10 + c, 1 + r).ToA1()));
    }
  }
  return text;
}

// Data in A1:C5, each formula in J1; AShows lists the spill's rows and columns.
void RunSpills(const std::vector<std::vector<const char*>>& AData, const std::vector<TSpillCase>& ACases) {
  for (const TSpillCase& c : ACases) {
    TEvalBook book;
    for (std::size_t r = 0; r < AData.size(); ++r)
      for (std::size_t k = 0; k < AData[r].size(); ++k)
        book.Put(Quadrivon::Utf16ToUtf8(Quadrivon::TCellAddress::Create(static_cast<int32_t>(k) + 1,
                                                                       static_cast<int32_t>(r) + 1).ToA1()),
                 AData[r][k]);
    book.Put("J1", c.Formula);
    book.Eval.RecalculateAll();
    const std::string shows = c.Shows;
    const int32_t rows = static_cast<int32_t>(std::count(shows.begin(), shows.end(), ';')) + 1;
    const std::string firstRow = shows.substr(0, shows.find(';'));
    const int32_t cols = static_cast<int32_t>(std::count(firstRow.begin(), firstRow.end(), '|')) + 1;
    EXPECT_EQ(Spilled(book, rows + 1, cols + 1).substr(0, 0) + Spilled(book, rows, cols), shows) << c.Formula;
    // Nothing beyond the spill.
    EXPECT_EQ(book.Get(Quadrivon::Utf16ToUtf8(Quadrivon::TCellAddress::Create(10, rows + 1).ToA1())), "") << c.Formula;
    EXPECT_EQ(book.Get(Quadrivon::Utf16ToUtf8(Quadrivon::TCellAddress::Create(10 + cols, 1).ToA1())), "") << c.Formula;
  }
}

}  // namespace

TEST(BuiltinsArrays, Unique) {
  RunSpills({{"b", "1"}, {"a", "2"}, {"B", "1"}, {"c", "3"}, {"a", "2"}},
            {{"=UNIQUE(A1:A5)", "b;a;c"},
             {"=UNIQUE(A1:A5,FALSE,TRUE)", "c"},
             {"=UNIQUE(A1:B5)", "b|1;a|2;c|3"},
             {"=UNIQUE(B1:B5,FALSE,TRUE)", "3"}});
}
