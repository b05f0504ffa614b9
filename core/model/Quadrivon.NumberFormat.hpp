#pragma once
// Number-format codes of the spreadsheet file formats ("0.00", "#,##0", "m/d/yyyy", codes
// with colour brackets and several sections): the text a cell shows for a number.
// Dates and times are numbers: days since 30 December 1899, the fraction the time of day.

#include <cstdint>
#include <string>
#include <string_view>

#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// The built-in code of a format id; "General" for ids without one.
std::u16string BuiltInExcelNumberFormat(int32_t AId);

}  // namespace Quadrivon
