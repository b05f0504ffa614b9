#pragma once
// Paints the first screen of a workbook's active sheet, as the grid control would show it, into a
// PNG file through the Cairo canvas.

#include <cstdint>
#include <string>

namespace Quadrivon {
class TWorkbook;
}

namespace Demo {

// False, with a message in AError, when the picture could not be made or written.
bool SaveScreenPng(Quadrivon::TWorkbook& AWorkbook, const std::string& APath, int32_t AWidth, int32_t AHeight,
                   std::string& AError);

}  // namespace Demo
