#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Quadrivon.Workbook.hpp"

namespace Demo {

// Computes every formula of the workbook and stores the results in the cells; gives what
// computing refused to keep (an array formula's block past the room of the workbook's results).
std::vector<std::string> Recalculate(Quadrivon::TWorkbook& AWorkbook);
// After one cell changed: computes what depends on it, as a control does after an edit. The
// workbook must have been recalculated before (else everything is computed).
void RecalculateCell(Quadrivon::TWorkbook& AWorkbook, int32_t ASheetIndex, const Quadrivon::TCellAddress& AAddress);

}  // namespace Demo
