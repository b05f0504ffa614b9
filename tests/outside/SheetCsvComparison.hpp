#pragma once
// Holds a sheet we computed against LibreOffice's CSV export of the same workbook, cell by cell:
// what each cell shows here against the field LibreOffice wrote for it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace OutsideTest {

using TCsvRows = std::vector<std::vector<std::string>>;

// The field of ARows at the cell A; empty past the rows or fields LibreOffice wrote.
inline std::string CsvCell(const TCsvRows& ARows, const Quadrivon::TCellAddress& A) {
  const std::size_t r = static_cast<std::size_t>(A.Row - 1), c = static_cast<std::size_t>(A.Col - 1);
  return r < ARows.size() && c < ARows[r].size() ? ARows[r][c] : std::string();
}

// Expects every cell of the first ARowCount rows and AColCount columns of ASheet to show what
// ATheirs holds for it (passed through AExpected when given: LibreOffice's own codes for an error
// the mainstream programs name otherwise); each failure names AContext, the cell and its formula.
// Returns how many of those cells hold a formula.
inline int32_t ExpectCellsShowCsv(const Quadrivon::TWorksheet& ASheet, const TCsvRows& ATheirs, int32_t ARowCount,
                                  int32_t AColCount, const std::string& AContext = {},
                                  std::string (*AExpected)(std::string) = nullptr) {
  int32_t formulas = 0;
  for (int32_t row = 1; row <= ARowCount; ++row)
    for (int32_t col = 1; col <= AColCount; ++col) {
      const Quadrivon::TCellAddress a = Quadrivon::TCellAddress::Create(col, row);
      const Quadrivon::TCellValue stored = ASheet.GetStoredValue(a);
      formulas += stored.Kind == Quadrivon::cvkFormula ? 1 : 0;
      const std::string expected = AExpected ? AExpected(CsvCell(ATheirs, a)) : CsvCell(ATheirs, a);
      EXPECT_EQ(QdvTest::U8(ASheet.GetEffectiveValue(a).ToDisplayString()), expected)
          << AContext << QdvTest::U8(a.ToA1()) << " " << QdvTest::U8(stored.Formula.View());
    }
  return formulas;
}

}  // namespace OutsideTest
