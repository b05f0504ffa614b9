#pragma once
// The one rule for a sheet's name, shared by every place that names a sheet (the controls'
// rename and add, the file writers): not empty, at most 31 characters, none of : \ / ? * [ ],
// no control character or broken surrogate pair, no apostrophe at either end. Uniqueness
// (ignoring case) is the workbook's: FindSheet.
#include <cstddef>
#include <string_view>

namespace Quadrivon {

// Why the name cannot name a sheet, in words that complete "... because ", or null when it can.
const char* SheetNameFault(std::u16string_view AName) noexcept;

inline bool IsValidSheetName(std::u16string_view AName) noexcept { return SheetNameFault(AName) == nullptr; }

}  // namespace Quadrivon
