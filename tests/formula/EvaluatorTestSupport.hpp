#pragma once
// A workbook with an evaluator, written and read by A1 texts.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace QdvTest {

class TEvalBook {
 public:
  TEvalBook() : Eval(&Book) {}

  Quadrivon::TWorksheet* Sheet(int32_t AIndex = 0) { return Book.GetSheet(AIndex); }

  // "=..." is a formula, a text that reads as a number a number, "" clears, anything else text.
  static Quadrivon::TCell MakeCell(const std::string& AInput) {
    using namespace Quadrivon;
    TCell cell;
    double n;
    if (AInput.empty()) return cell;
    if (AInput[0] == '=') cell.Value = TCellValue::FromFormula(U16(AInput));
    else if (TryParseDouble(std::string_view(AInput), n)) cell.Value = TCellValue::FromNumber(n);
    else cell.Value = TCellValue::FromText(U16(AInput));
    return cell;
  }
  void Put(const std::string& ARef, const std::string& AInput, int32_t ASheet = 0) {
    Sheet(ASheet)->SetCell(Quadrivon::TCellAddress::FromA1(U16(ARef)), MakeCell(AInput));
  }
  // Writes and runs the incremental recalculation, as a control does after an edit.
  void Edit(const std::string& ARef, const std::string& AInput, int32_t ASheet = 0) {
    Put(ARef, AInput, ASheet);
    const Quadrivon::TCellAddress a = Quadrivon::TCellAddress::FromA1(U16(ARef));
    Eval.NotifyCellChanged(ASheet, a.Col, a.Row);
  }
  // What the cell shows as a value: a formula's result, a spilled value, else the stored value.
  std::string Get(const std::string& ARef, int32_t ASheet = 0) {
    return U8(Sheet(ASheet)->GetEffectiveValue(Quadrivon::TCellAddress::FromA1(U16(ARef))).ToDisplayString());
  }
  std::string Eval1(const std::string& AFormula, int32_t ASheet = 0) {
    return U8(Eval.Evaluate(U16(AFormula), ASheet).ToDisplayString());
  }

  Quadrivon::TWorkbook Book;
  Quadrivon::TFormulaEvaluator Eval;
};

// The A1 text of a cell.
inline std::string A1(int32_t ACol, int32_t ARow) { return U8(Quadrivon::TCellAddress::Create(ACol, ARow).ToA1()); }

// The cells from J1 on, row by row: "|" between cells, ";" between rows.
inline std::string Spilled(TEvalBook& ABook, int32_t ARows, int32_t ACols) {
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

// AData fills the sheet from A1; each case checks its spill and that nothing lies beyond it.
inline void RunSpills(const std::vector<std::vector<const char*>>& AData, const std::vector<TSpillCase>& ACases) {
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

struct TShowsCase {
  const char* Formula;  // written to Z1
  // The text the cell shows; "~x" is the number x to 1e-12 relative.
  const char* Shows;
};

// Each formula in Z1 of a fresh book whose cells ACells (A1 reference, input as TEvalBook::Put
// reads it) are written first.
inline void RunShowsCases(const std::vector<std::pair<const char*, const char*>>& ACells,
                         const std::vector<TShowsCase>& ACases) {
  for (const TShowsCase& c : ACases) {
    TEvalBook book;
    for (const auto& [ref, input] : ACells) book.Put(ref, input);
    book.Put("Z1", c.Formula);
    book.Eval.RecalculateAll();
    const std::string shows = book.Get("Z1");
    if (c.Shows[0] != '~') {
      EXPECT_EQ(shows, c.Shows) << c.Formula;
      continue;
    }
    double expected = 0.0, actual = 0.0;
    ASSERT_TRUE(Quadrivon::TryParseDouble(std::string_view(c.Shows + 1), expected)) << c.Shows;
    ASSERT_TRUE(Quadrivon::TryParseDouble(std::string_view(shows), actual)) << c.Formula << " shows " << shows;
    EXPECT_LE(std::fabs(actual - expected), 1e-12 * std::fabs(expected)) << c.Formula << " shows " << shows;
  }
}

// Sales records from A1 for the grouping functions' tests: a header row, then region, product,
// units, price.
inline const std::vector<std::vector<const char*>> SalesRecords = {{"Region", "Product", "Units", "Price"},
                                                                   {"East", "Pen", "10", "1.5"},
                                                                   {"West", "Pen", "5", "1.5"},
                                                                   {"East", "Ink", "3", "4"},
                                                                   {"west", "Ink", "7", "4"},
                                                                   {"East", "Pen", "2", "1.5"},
                                                                   {"North", "Pad", "5", "2"}};

}  // namespace QdvTest
