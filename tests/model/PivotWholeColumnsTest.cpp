// A pivot cache over whole columns reads the rows in use, not a million empty ones; a range with
// an end row of its own is read as given.

#include <gtest/gtest.h>

#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

TEST(PivotWholeColumns, ReadOnlyTheUsedRows) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  sheet.SetName(u"Data");
  sheet.SetCellText(TCellAddress::Create(1, 1), u"Region");
  sheet.SetCellText(TCellAddress::Create(2, 1), u"Units");
  for (int32_t row = 2; row <= 6; ++row) {
    sheet.SetCellText(TCellAddress::Create(1, row), row % 2 ? u"East" : u"West");
    sheet.SetCellValue(TCellAddress::Create(2, row), TCellValue::FromNumber(row));
  }
  struct TCase {
    const char* Name;
    TCellRange Range;
    std::size_t Records;
  };
  const TCase cases[] = {
      {"whole columns", TCellRange::Create(1, 1, 2, MaxRows), 5},
      {"whole sheet", TCellRange::Create(1, 1, MaxColumns, MaxRows), 5},
      {"a range of its own keeps its empty rows", TCellRange::Create(1, 1, 2, 10), 9},
      {"whole columns below the data", TCellRange::Create(1, 20, 2, MaxRows), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPivotCache cache{1};
    cache.SetSourceSheet(u"Data");
    cache.SetSourceRange(c.Range);
    RebuildWorksheetCache(&book, cache);
    EXPECT_EQ(cache.Rows().size(), c.Records);
  }
}

}  // namespace
