#include "Quadrivon.Frontend.GridKeys.hpp"

namespace Quadrivon::Frontend {

namespace {

constexpr int32_t ModShift = 1, ModCtrl = 2, ModAlt = 4;
constexpr uint16_t KeyInsert = 45, KeyDelete = 46;

}  // namespace

TGridKeyAction GridKeyAction(uint16_t AKey, int32_t AMods) noexcept {
  const int32_t mods = AMods & (ModShift | ModCtrl | ModAlt);
  switch (AKey) {
    case 'C':
      if (mods == ModCtrl) return {gkcCopy};
      break;
    case 'V':
      if (mods == ModCtrl) return {gkcPaste, pmAll};
      if ((mods & ModCtrl) && (mods & ModShift)) return {gkcPaste, pmValues};
      if (mods == (ModCtrl | ModAlt)) return {gkcPaste, pmFormats};
      break;
    case KeyInsert:
      if (mods == ModCtrl) return {gkcCopy};
      if (mods == ModShift) return {gkcPaste, pmAll};
      break;
    case 'Z':
      if (mods == ModCtrl) return {gkcUndo};
      break;
    case 'Y':
      if (mods == ModCtrl) return {gkcRedo};
      break;
    case 'A':
      if (mods == ModCtrl) return {gkcSelectAll};
      break;
    case KeyDelete:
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

}  // namespace Quadrivon::Frontend
