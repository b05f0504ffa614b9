#pragma once
// Structured references ("Sales[Qty]", "Sales[[#Totals],[Qty]]", "[@Qty]") as the cells they name,
// for whoever writes formulas where the syntax has no such reference.

#include <cstdint>
#include <string>
#include <string_view>

#include "Quadrivon.Types.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// The sheet and cells the reference to table ATable (empty: the table holding the cell) with the
// specifier ASpecifier names from the cell (ACol, ARow) of sheet ASheetIndex; false when no such
// table or column exists.
bool StructuredReferenceRange(const TWorkbook& AWorkbook, int32_t ASheetIndex, std::u16string_view ATable,
                              std::u16string_view ASpecifier, int32_t ACol, int32_t ARow, int32_t& AOutSheet,
                              TCellRange& AOutRange);

// AFormula (ours, with "=") with every structured reference replaced by the absolute range it
// names on its sheet ("Sheet1!$B$2:$B$9"); references that name nothing stay as written.
std::u16string FormulaWithTableRanges(const TWorkbook& AWorkbook, int32_t ASheetIndex, int32_t ACol, int32_t ARow,
                                      std::u16string_view AFormula);

}  // namespace Quadrivon
