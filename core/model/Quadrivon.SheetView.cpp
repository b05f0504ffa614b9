/*
 * Resets and replaces a sheet's saved view, and converts its selection between a list of ranges
 * and space-separated text.
 */
#include "Quadrivon.SheetView.hpp"

namespace Quadrivon {

// FFileLackedView is not reset, as it tells of the file and not of the view.
void TSheetSavedView::Clear() {
  FHasView = false;
  FActiveCol = 1;
  FActiveRow = 1;
  FTopLeftCol = 0;
  FTopLeftRow = 0;
  FTabSelected = false;
  FSelectionRanges.clear();
  FViewMode = svmNormal;
  FSplit = TSheetSplit();
}

void TSheetSavedView::AssignFrom(const std::vector<TCellRange>& ARanges, int32_t AActiveCol, int32_t AActiveRow,
                                 int32_t ATopLeftCol, int32_t ATopLeftRow, bool ATabSelected) {
  FSelectionRanges = ARanges;
  FActiveCol = AActiveCol;
  FActiveRow = AActiveRow;
  FTopLeftCol = ATopLeftCol;
  FTopLeftRow = ATopLeftRow;
  FTabSelected = ATabSelected;
  // Marks the view as present even when ARanges is empty.
  FHasView = true;
}

std::vector<TCellRange> TSheetSavedView::ParseSqref(std::u16string_view ASqref) {
  std::vector<TCellRange> out;
  std::u16string_view rest = TrimBlanks(ASqref);
  while (!rest.empty()) {
    std::size_t blank = rest.find(u' ');
    // Without a further blank, find gives npos and substr takes the whole rest, which the next
    // line then empties to end the loop.
    std::u16string_view piece = TrimBlanks(rest.substr(0, blank));
    rest = blank == std::u16string_view::npos ? std::u16string_view() : rest.substr(blank + 1);
    // Several blanks in a row produce empty pieces.
    if (piece.empty()) continue;
    TCellRange r = TCellRange::FromA1(piece).Normalize();
    // Columns and rows count from 1, so a range starting below that is dropped.
    if (r.StartCol >= 1 && r.StartRow >= 1) out.push_back(r);
  }
  return out;
}

std::u16string TSheetSavedView::FormatSqref(const std::vector<TCellRange>& ARanges) {
  std::u16string out;
  for (const auto& r : ARanges) {
    if (!out.empty()) out.push_back(u' ');
    out += r.Normalize().ToA1();
  }
  return out;
}

}  // namespace Quadrivon
