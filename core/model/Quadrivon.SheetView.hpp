#pragma once
// The saved view of a worksheet: selection, active cell, top-left visible cell and whether the
// sheet's tab is selected, as a file carries them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TSheetSavedView : public TObject {
 public:
  void Clear();
  void AssignFrom(const std::vector<TCellRange>& ARanges, int32_t AActiveCol, int32_t AActiveRow, int32_t ATopLeftCol,
                  int32_t ATopLeftRow, bool ATabSelected);
  // The ranges of a space-separated reference list ("A1:B2 C3"); unreadable pieces are skipped.
  static std::vector<TCellRange> ParseSqref(std::u16string_view ASqref);
  static std::u16string FormatSqref(const std::vector<TCellRange>& ARanges);

  bool HasView() const { return FHasView; }
  int32_t ActiveCol() const { return FActiveCol; }
  int32_t ActiveRow() const { return FActiveRow; }
  int32_t TopLeftCol() const { return FTopLeftCol; }  // 0: none
  int32_t TopLeftRow() const { return FTopLeftRow; }
  bool TabSelected() const { return FTabSelected; }
  void SetTabSelected(bool AValue) { FTabSelected = AValue; }
  const std::vector<TCellRange>& SelectionRanges() const { return FSelectionRanges; }

 private:
  bool FHasView = false;
  int32_t FActiveCol = 0;
  int32_t FActiveRow = 0;
  int32_t FTopLeftCol = 0;
  int32_t FTopLeftRow = 0;
  bool FTabSelected = false;
  std::vector<TCellRange> FSelectionRanges;
};

}  // namespace Quadrivon
