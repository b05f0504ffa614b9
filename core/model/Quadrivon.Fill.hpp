#pragma once
// Auto-fill: extends a block of cells into the neighbouring cells along one axis, as the fill
// handle does. Numeric columns (rows) of two or more cells continue as a series; everything else
// repeats the block, formulas moving their relative references with each copy. One fill is one
// undoable multi-cell edit.

#include <cstdint>
#include <string_view>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;

enum TQuadrivonFillDirection : uint8_t { mfdNone = 0, mfdDown = 1, mfdUp = 2, mfdRight = 3, mfdLeft = 4 };

// Both ranges are normalized first; the target is the source extended along one axis.
TQuadrivonFillDirection QuadrivonFillDirectionOf(const TCellRange& ASource, const TCellRange& ATarget) noexcept;

// The target for a pointer at the given cell: the source extended toward the pointer along the
// axis on which it lies farther out (ties go vertical); the source itself while the pointer is
// inside it. The pointer is clamped to the sheet.
TCellRange QuadrivonComputeFillDest(const TCellRange& ASource, int32_t APointerCol, int32_t APointerRow) noexcept;

// Fills ATarget from ASource on the sheet at ASheetIndex (ASheet must be that sheet) and records
// the fill as one command with the given description. Refused (false, nothing changed) for a
// missing or mismatched workbook or sheet, no fill direction, a source outside the sheet or of
// whole rows or columns, and a target of more than 100000 cells. Target cells beyond the sheet's
// edges are skipped; so is a fill that would write part of a legacy array formula's block
// (QuadrivonFillCutsArrayFormula), and so are the rows a filter hides: the rows shown get what
// they would get were every row shown. A block the fill writes over whole is replaced; copies of a
// block's formula are plain formulas, never new blocks. True when at least one cell was written.
bool QuadrivonApplyFill(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, const TCellRange& ASource,
                        const TCellRange& ATarget, bool ACopyOnly, std::u16string_view ADescription);

// True when the cells the fill writes (the target less the source, inside the sheet) hold part
// of a legacy array formula's block but not all of it.
bool QuadrivonFillCutsArrayFormula(const TWorksheet& ASheet, const TCellRange& ASource, const TCellRange& ATarget);

}  // namespace Quadrivon
