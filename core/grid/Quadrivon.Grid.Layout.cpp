#include "Quadrivon.Grid.Layout.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// Horizontal extent of a run of columns that lie in one pane. Within a pane the columns keep
// their order on screen, mirrored or not, so the run's outer edges belong to its end columns.
void ExtendByColumns(int32_t AFirst, int32_t ALast, const TWorksheet* ASheet, const TGridViewport& AViewport,
                     float& ALeft, float& ARight) noexcept {
  if (ALast < AFirst) return;
  const bool mirrored = TGridViewport::SheetRightToLeft(ASheet);
  const int32_t leftCol = mirrored ? ALast : AFirst;
  const int32_t rightCol = mirrored ? AFirst : ALast;
  ALeft = std::min(ALeft, AViewport.GetColLeft(leftCol, ASheet));
  ARight = std::max(
      ARight, AViewport.GetColLeft(rightCol, ASheet) + static_cast<float>(AViewport.GetColWidth(rightCol, ASheet)));
}

uint64_t AnchorKey(int32_t ACol, int32_t ARow) noexcept {
  return (static_cast<uint64_t>(static_cast<uint32_t>(ARow)) << 32) | static_cast<uint32_t>(ACol);
}

// A range limited to the sheet; it may come out empty.
TVisibleRange InsideSheet(const TVisibleRange& R) noexcept {
  return {std::max(R.StartCol, 1), std::min(R.EndCol, MaxColumns), std::max(R.StartRow, 1),
          std::min(R.EndRow, MaxRows)};
}

// Emits the ranges of one paint list; the anchors already emitted are shared by all its ranges.
class TPaintListBuilder {
 public:
  TPaintListBuilder(const TWorksheet& ASheet, const TGridViewport& AViewport, std::vector<TCellPaintInfo>& AList)
      : FSheet(ASheet), FViewport(AViewport), FList(AList) {}

  void EmitRange(const TVisibleRange& ARange) {
    const TVisibleRange r = InsideSheet(ARange);
    if (r.EndRow < r.StartRow || r.EndCol < r.StartCol) return;
    MeasureColumns(r);
    for (int32_t row = r.StartRow; row <= r.EndRow; ++row) {
      const float top = FViewport.GetRowTop(row, &FSheet);
      const float bottom = top + static_cast<float>(FViewport.GetRowHeight(row, &FSheet));
      for (int32_t col = r.StartCol; col <= r.EndCol; ++col) {
        const TColumnEdges& edges = FColumns[static_cast<size_t>(col - r.StartCol)];
        EmitCell(r, col, row, TGridRect::Create(edges.Left, top, edges.Right, bottom));
      }
    }
  }

 private:
  struct TColumnEdges {
    float Left;
    float Right;
  };

  void MeasureColumns(const TVisibleRange& R) {
    FColumns.clear();
    for (int32_t col = R.StartCol; col <= R.EndCol; ++col) {
      const float left = FViewport.GetColLeft(col, &FSheet);
      FColumns.push_back({left, left + static_cast<float>(FViewport.GetColWidth(col, &FSheet))});
    }
  }

  // ACellRect is the cell's own rectangle, as GetCellRect gives it.
  void EmitCell(const TVisibleRange& R, int32_t ACol, int32_t ARow, const TGridRect& ACellRect) {
    const TMergedCellList& merges = FSheet.Merges();
    const int32_t index = merges.FindContaining(ACol, ARow);
    if (index < 0) {
      FList.push_back({ACol, ARow, 1, 1, ACellRect, false, false});
      return;
    }
    const TMergedRange area = merges.GetItem(index);
    if (area.StartCol == ACol && area.StartRow == ARow) {
      EmitAnchor(ACol, ARow);
      return;
    }
    // An anchor outside the range is scrolled away or sits in another pane: it comes first, so
    // that the area is painted whole before the cells it covers.
    if (area.StartRow < R.StartRow || area.StartRow > R.EndRow || area.StartCol < R.StartCol ||
        area.StartCol > R.EndCol)
      EmitAnchor(area.StartCol, area.StartRow);
    FList.push_back({ACol, ARow, 1, 1, ACellRect, false, true});
  }

  void EmitAnchor(int32_t ACol, int32_t ARow) {
    if (!FAnchors.insert(AnchorKey(ACol, ARow)).second) return;
    int32_t spanCols = 1, spanRows = 1;
    if (!FSheet.GetMergeSpan(ACol, ARow, spanCols, spanRows)) spanCols = spanRows = 1;
    spanCols = std::max(1, spanCols);
    spanRows = std::max(1, spanRows);
    const TGridRect rect = TGridLayoutEngine::GetMergedRect(ACol, ARow, spanCols, spanRows, &FSheet, FViewport);
    FList.push_back({ACol, ARow, spanCols, spanRows, rect, true, false});
  }

  const TWorksheet& FSheet;
  const TGridViewport& FViewport;
  std::vector<TCellPaintInfo>& FList;
  std::unordered_set<uint64_t> FAnchors;
  std::vector<TColumnEdges> FColumns;
};

// The frozen columns (rows) that reach into the client area. All of them, unless the frozen
// panes are wider (taller) than the view; then the ones past its far edge are left out, so that
// freezing a whole sheet does not produce a list of the whole sheet.
int32_t ShownFrozenCols(const TWorksheet& ASheet, const TGridViewport& AViewport, int32_t AFrozen) noexcept {
  const float split = AViewport.GetSplitX(&ASheet);
  if (TGridViewport::SheetRightToLeft(&ASheet)) {
    const float edge = AViewport.DataLeft(&ASheet);
    return split < edge ? std::min(AFrozen, AViewport.ColAtX(edge, &ASheet)) : AFrozen;
  }
  return split > AViewport.FClientWidth ? std::min(AFrozen, AViewport.ColAtX(AViewport.FClientWidth, &ASheet))
                                        : AFrozen;
}

int32_t ShownFrozenRows(const TWorksheet& ASheet, const TGridViewport& AViewport, int32_t AFrozen) noexcept {
  return AViewport.GetSplitY(&ASheet) > AViewport.FClientHeight
             ? std::min(AFrozen, AViewport.RowAtY(AViewport.FClientHeight, &ASheet))
             : AFrozen;
}

}  // namespace

TGridRect TGridLayoutEngine::GetMergedRect(int32_t ACol, int32_t ARow, int32_t ASpanCols, int32_t ASpanRows,
                                           const TWorksheet* ASheet, const TGridViewport& AViewport) noexcept {
  const int32_t spanRows = std::max(1, ASpanRows);
  const auto lastCol = static_cast<int32_t>(
      std::min<int64_t>(int64_t(ACol) + std::max(1, ASpanCols) - 1, std::numeric_limits<int32_t>::max()));
  const int32_t frozen = TGridViewport::FrozenColCount(ASheet);
  float left = std::numeric_limits<float>::infinity();
  float right = -std::numeric_limits<float>::infinity();
  // Frozen and scrolled columns are two panes, each in screen order.
  if (frozen > 0) ExtendByColumns(ACol, std::min(lastCol, frozen), ASheet, AViewport, left, right);
  ExtendByColumns(frozen > 0 ? std::max(ACol, frozen + 1) : ACol, lastCol, ASheet, AViewport, left, right);
  const float top = AViewport.GetRowTop(ARow, ASheet);
  const float bottom = top + static_cast<float>(AViewport.GetRowSpanHeight(ARow, spanRows, ASheet));
  return TGridRect::Create(left, top, right, bottom);
}

std::vector<TCellPaintInfo> TGridLayoutEngine::BuildPaintList(const TWorksheet* ASheet, const TGridViewport& AViewport,
                                                              const TVisibleRange& AVisible) {
  std::vector<TCellPaintInfo> list;
  if (!ASheet) return list;
  TPaintListBuilder builder(*ASheet, AViewport, list);
  const int32_t frozenRows = TGridViewport::FrozenRowCount(ASheet);
  const int32_t frozenCols = TGridViewport::FrozenColCount(ASheet);
  if (frozenRows == 0 && frozenCols == 0) {
    builder.EmitRange(AVisible);
    return list;
  }
  const TVisibleRange s = AViewport.GetScrollableVisibleRange(ASheet);
  const int32_t shownRows = ShownFrozenRows(*ASheet, AViewport, frozenRows);
  const int32_t shownCols = ShownFrozenCols(*ASheet, AViewport, frozenCols);
  builder.EmitRange(s);
  if (frozenRows > 0 && frozenCols > 0) builder.EmitRange({1, shownCols, 1, shownRows});
  // The top band covers only the columns in view: a sheet scrolled far to the right must not
  // list every column it scrolled past. A merged area whose anchor was scrolled out still comes
  // whole, from the first of its cells in view.
  if (frozenRows > 0 && frozenCols < s.EndCol)
    builder.EmitRange({std::max(frozenCols + 1, s.StartCol), s.EndCol, 1, shownRows});
  if (frozenCols > 0 && s.StartRow <= s.EndRow && frozenRows < s.EndRow)
    builder.EmitRange({1, shownCols, std::max(frozenRows + 1, s.StartRow), s.EndRow});
  return list;
}

}  // namespace Quadrivon
