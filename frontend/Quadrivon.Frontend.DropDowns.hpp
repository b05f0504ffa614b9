#pragma once
// The cell drop-down menus both controls show: the values of a validation list, and the sort,
// clear and value items of an auto-filter column (at most 41 values, "(Blanks)" for an empty
// one), with what choosing each item does. Choosing a list value writes it as text in one undo
// step, only where the control lets content change and the cell is not locked on a protected
// sheet; sorting, filtering and clearing are one undo step each.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Quadrivon.Frontend.Commands.hpp"
#include "Quadrivon.Grid.Types.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {
class TGridController;
class TWorkbook;
class TWorksheet;
}  // namespace Quadrivon

namespace Quadrivon::Frontend {

constexpr int32_t DropSortAscending = -2;
constexpr int32_t DropSortDescending = -3;
constexpr int32_t DropClearFilter = -1;
constexpr int32_t MaxDropValues = 41;

struct TDropItem {
  std::u16string Caption;  // "-" for a separator
  int32_t Tag = 0;         // a value's index, or one of the Drop* codes
  friend bool operator==(const TDropItem&, const TDropItem&) = default;
};

// The list of the validation rule at the cell, when it is a list rule, resolved as
// ValidationListItems does; empty otherwise. ASheet is a sheet of AWorkbook.
std::vector<std::u16string> ValidationDropItems(const TWorkbook& AWorkbook, const TWorksheet& ASheet, int32_t ACol,
                                                int32_t ARow);

// Writes the chosen value as text into the cell through one undo step; false when refused
// (content may not change, the cell is locked on a protected sheet or is part of a legacy array
// formula's block, no such sheet). ARefusal, when given, receives what the user is to be told of
// a refusal the menu itself could not foresee (part of an array); it stays empty otherwise.
bool PickValidationItem(TWorkbook& AWorkbook, int32_t ASheetIndex, const TCellAddress& AAddress,
                        std::u16string_view AValue, const TEditPermissions& APermissions,
                        std::u16string* ARefusal = nullptr);

// The menu of the filter button at the header cell (ACol, ARow), of the sheet's filter or a
// table's; empty when no button is there.
std::vector<TDropItem> AutoFilterDropItems(const TWorkbook& AWorkbook, const TWorksheet& ASheet, int32_t ACol,
                                           int32_t ARow);

// Sorts, clears the column's filter or filters it to the value at ATag, on the filter whose button
// is at (ACol, ARow), through one undo step (the assistant's filter step, which tells the
// recalculation that follows that the rows shown changed); false when refused or when no button
// is there. ARefusal as for PickValidationItem: a sort that would move part of an array is
// refused with that message.
bool ChooseAutoFilterItem(TWorkbook& AWorkbook, int32_t ASheetIndex, int32_t ACol, int32_t ARow, int32_t ATag,
                          const TEditPermissions& APermissions, std::u16string* ARefusal = nullptr);

// The menu of a pivot table's filter button at the cell: the two sorts, then for a field "Clear
// Filter" and the field's items (at most MaxDropValues, "(Blanks)" for the empty one); empty when no
// pivot filter target lies there.
std::vector<TDropItem> PivotFilterDropItems(const TWorkbook& AWorkbook, const TWorksheet& ASheet, int32_t ACol,
                                            int32_t ARow);

// Sorts by the field or value, clears the field's filter or shows only the item at ATag, through
// one undo step; false when refused, when the target is gone or when nothing would change.
bool ChoosePivotFilterItem(TWorkbook& AWorkbook, int32_t ASheetIndex, int32_t ACol, int32_t ARow, int32_t ATag,
                           const TEditPermissions& APermissions);

// ---- the buttons the menus drop from ----

// Calls AVisit(col, header row, filtered) for each auto-filter button of the sheet, the sheet's
// filter first, each filter's from left to right; stops when AVisit returns true.
void ForEachAutoFilterButton(const TWorksheet& ASheet, const std::function<bool(int32_t, int32_t, bool)>& AVisit);

// The drop button in a cell whose rectangle ACell lies on whole pixels, at ADpi (96 and up): 22
// pixels wide at 96 DPI, narrowed to the cell less 2 but not below 14; as high as the cell less 2
// but at least 12, centred; 1 pixel in from the cell's right edge. Empty for an empty cell.
TGridRect DropButtonRect(const TGridRect& ACell, int32_t ADpi) noexcept;

// The drop button in the cell (merged with its block) as the controller shows it, the cell snapped
// outwards to whole pixels and cut to the client area first; in a split window, to the first pane
// that shows the cell (the top ones first, the leading one first along a row).
TGridRect CellDropButtonRect(const TGridController& AController, int32_t ADpi, int32_t ACol, int32_t ARow);

// The corners of the downward triangle a drop button shows, at ADpi: AXs, AYs hold three each.
void DropButtonGlyph(const TGridRect& AButton, int32_t ADpi, float* AXs, float* AYs) noexcept;

// The auto-filter button under the point (the controller's pixels) at ADpi: its cell, the header
// cell of its filter; false when none is there or a cell is being edited.
bool AutoFilterButtonAt(const TGridController& AController, int32_t ADpi, float AX, float AY, int32_t& ACol,
                        int32_t& ARow);

// Where a list dropped from a control (the formula completion list under the in-place editor)
// starts, in one axis: the top of the list of AListHeight for a control spanning ATop..ABottom, AGap
// away from it, within an area AAreaTop..AAreaBottom (the window). Below the control when it fits
// there, else above it when it fits there, else on the side with more room, pulled inside the area
// as far as it goes.
int32_t DropListTop(int32_t ATop, int32_t ABottom, int32_t AListHeight, int32_t AGap, int32_t AAreaTop,
                    int32_t AAreaBottom) noexcept;

}  // namespace Quadrivon::Frontend
