#include "Quadrivon.Frontend.GridKeys.hpp"

#include <algorithm>
#include <vector>

#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

namespace {

constexpr int32_t GridModShift = 1, GridModCtrl = 2, GridModAlt = 4;
constexpr uint16_t KeyInsert = 45, GridKeyDelete = 46;

}  // namespace

TGridKeyAction GridKeyAction(uint16_t AKey, int32_t AMods) noexcept {
  const int32_t mods = AMods & (GridModShift | GridModCtrl | GridModAlt);
  switch (AKey) {
    case 'C':
      if (mods == GridModCtrl) return {gkcCopy};
      break;
    case 'V':
      if (mods == GridModCtrl) return {gkcPaste, pmAll};
      if ((mods & GridModCtrl) && (mods & GridModShift)) return {gkcPaste, pmValues};
      if (mods == (GridModCtrl | GridModAlt)) return {gkcPaste, pmFormats};
      break;
    case KeyInsert:
      if (mods == GridModCtrl) return {gkcCopy};
      if (mods == GridModShift) return {gkcPaste, pmAll};
      break;
    case 'Z':
      if (mods == GridModCtrl) return {gkcUndo};
      break;
    case 'Y':
      if (mods == GridModCtrl) return {gkcRedo};
      break;
    case 'A':
      if (mods == GridModCtrl) return {gkcSelectAll};
      break;
    case GridKeyDelete:
      if (mods == 0) return {gkcDelete};
      break;
    default: break;
  }
  return {};
}

bool GridKeyAllowed(TGridKeyCommand ACommand, const TGridKeyPermissions& APermissions) noexcept {
  switch (ACommand) {
    case gkcCopy: return APermissions.AllowCopy;
    case gkcPaste: return !APermissions.ReadOnly && APermissions.AllowPaste;
    case gkcUndo:
    case gkcRedo:
    case gkcDelete: return !APermissions.ReadOnly;
    case gkcSelectAll: return true;
    case gkcNone: break;
  }
  return false;
}

bool DeleteCutsArrayFormula(const TGridController& AController) {
  const TWorksheet* sheet = AController.ActiveSheet();
  if (!sheet || AController.SelectedDrawingIndex() >= 0) return false;
  const std::vector<TCellRange> ranges = AController.Selection().GetAllRanges();
  return std::any_of(ranges.begin(), ranges.end(),
                     [sheet](const TCellRange& ARange) { return sheet->RangeCutsArrayFormula(ARange); });
}

}  // namespace Quadrivon::Frontend
