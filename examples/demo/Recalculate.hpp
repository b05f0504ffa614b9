#pragma once

#include "Quadrivon.Workbook.hpp"

namespace Demo {

// Computes every formula of the workbook and stores the results in the cells.
void Recalculate(Quadrivon::TWorkbook& AWorkbook);

}  // namespace Demo
