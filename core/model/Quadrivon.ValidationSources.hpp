#pragma once
// The source of a list validation rule worked out across the workbook: the items its drop-down
// offers and a value is checked against; and the one check of a value against a cell's rule,
// which the grids, a paste and the assistant all ask.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;

// The items a list rule's first formula offers on sheet ASheetIndex: a literal list as typed; a
// range on that sheet or on another one named in the reference ('My Lists'!$A$1:$A$9, whole
// columns too), or a defined name (the sheet's own first) whose formula is such a range: the
// non-empty texts of its cells row by row, a formula cell giving its result's text, at most
// MaxValidationListItems. A reference to a missing sheet, or "=" and an unknown name, gives no
// items. Nullopt when the source is a formula this layer cannot work out (a name defined by
// OFFSET or INDIRECT, a function call): such a list accepts every value and offers no drop-down.
// A name's relative references count from the cell validated, (ACol, ARow).
constexpr std::size_t MaxValidationListItems = 32767;
std::optional<std::vector<std::u16string>> ValidationListItems(const TWorkbook& AWorkbook, int32_t ASheetIndex,
                                                               std::u16string_view AFormula1, int32_t ACol = 1,
                                                               int32_t ARow = 1);

// "Lists!$A$1:$A$5", "'My Lists'!A:A", "$B$2:$B$9" (on AHome), with or without "=": the sheet
// named and the range; false for any other text. A part without ":" must be one cell, so that a
// name such as "Reg" or a number such as "10" is not read as a whole column or row.
bool ReadValidationSourceRange(std::u16string_view AText, const TWorksheet& AHome, std::u16string& ASheet,
                               TCellRange& ARange);

// Why a cell's validation refuses a text, with the title and message the refusal shows (the
// rule's own, else "Data Validation" and "The value you entered is not valid.").
struct TValidationRefusal {
  TDataValidationRule Rule;
  std::u16string Title, Message;
  TDataValidationErrorStyle Style = dvesStop;
};

// False when AText passes the validation of cell (ACol, ARow) of ASheet (or the cell has none);
// otherwise true with ARefusal filled. ASheet is a sheet of AWorkbook; a list's source is
// resolved by ValidationListItems (a source it cannot work out accepts everything), and a bound
// given as one cell ("$B$1", "=Lists!$B$1") is that cell's value, an empty cell counting as 0.
bool ValidationRefuses(const TWorkbook& AWorkbook, const TWorksheet& ASheet, int32_t ACol, int32_t ARow,
                       const std::u16string& AText, TValidationRefusal& ARefusal);

}  // namespace Quadrivon
