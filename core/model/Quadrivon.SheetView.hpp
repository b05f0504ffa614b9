#pragma once
// The saved view of a worksheet: selection, active cell, top-left visible cell, whether the
// sheet's tab is selected, the view mode and a split of the window, as a file carries them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// How a program that shows pages draws the sheet; this control always shows the normal view and
// keeps the mode for the file.
enum TSheetViewMode : uint8_t { svmNormal, svmPageLayout, svmPageBreakPreview };

// A window split into panes that scroll apart (not frozen), as a file gives it: the split's
// distance from the left and from the top in twentieths of a point (0: no split that way), the
// first cell of the lower right pane and the pane that holds the cursor ("bottomRight",
// "topRight", "bottomLeft", "topLeft"; empty: not given).
struct TSheetSplit {
  double X = 0;
  double Y = 0;
  int32_t TopLeftCol = 0;  // 0: not given
  int32_t TopLeftRow = 0;
  std::u16string ActivePane;
  bool Active() const noexcept { return X > 0 || Y > 0; }
  friend bool operator==(const TSheetSplit&, const TSheetSplit&) = default;
};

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
  // Kept apart from the selection: AssignFrom leaves them as they are.
  TSheetViewMode ViewMode() const noexcept { return FViewMode; }
  void SetViewMode(TSheetViewMode AValue) noexcept { FViewMode = AValue; }
  const TSheetSplit& Split() const noexcept { return FSplit; }
  void SetSplit(const TSheetSplit& AValue) { FSplit = AValue; }
  // True when the sheet came from a file that gave no view of it: a save then writes a view only
  // where the sheet shows something other than the defaults.
  bool FileLackedView() const noexcept { return FFileLackedView; }
  void SetFileLackedView(bool AValue) noexcept { FFileLackedView = AValue; }

 private:
  bool FHasView = false;
  int32_t FActiveCol = 0;
  int32_t FActiveRow = 0;
  int32_t FTopLeftCol = 0;
  int32_t FTopLeftRow = 0;
  bool FTabSelected = false;
  std::vector<TCellRange> FSelectionRanges;
  TSheetViewMode FViewMode = svmNormal;
  TSheetSplit FSplit;
  bool FFileLackedView = false;
};

}  // namespace Quadrivon
