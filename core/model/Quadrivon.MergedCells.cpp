#include "Quadrivon.MergedCells.hpp"

#include <algorithm>

#include "Quadrivon.RowColSizing.hpp"

namespace Quadrivon {

namespace {
TMergedRange FromRange(const TCellRange& ARange) noexcept {
  return TMergedRange::Create(ARange.StartCol, ARange.StartRow, ARange.EndCol, ARange.EndRow);
}

bool Overlaps(const TCellRange& A, const TMergedRange& B) noexcept {
  return A.StartCol <= B.EndCol && B.StartCol <= A.EndCol && A.StartRow <= B.EndRow && B.StartRow <= A.EndRow;
}

bool SticksOut(const TCellRange& A, const TMergedRange& B) noexcept {
  return B.StartCol < A.StartCol || B.EndCol > A.EndCol || B.StartRow < A.StartRow || B.EndRow > A.EndRow;
}
}  // namespace

void TMergedCellList::RemoveAt(int32_t AIndex) {
  if (AIndex >= 0 && AIndex < Count()) FItems.erase(FItems.begin() + AIndex);
}

TMergedRange TMergedCellList::GetItem(int32_t AIndex) const noexcept {
  return AIndex >= 0 && AIndex < Count() ? FItems[static_cast<size_t>(AIndex)] : TMergedRange{};
}

int32_t TMergedCellList::FindContaining(int32_t ACol, int32_t ARow) const noexcept {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Contains(ACol, ARow)) return static_cast<int32_t>(i);
  return -1;
}

bool TMergedCellList::FindAnchor(int32_t ACol, int32_t ARow, int32_t& AAnchorCol, int32_t& AAnchorRow) const noexcept {
  const int32_t i = FindContaining(ACol, ARow);
  AAnchorCol = i >= 0 ? FItems[static_cast<size_t>(i)].StartCol : ACol;
  AAnchorRow = i >= 0 ? FItems[static_cast<size_t>(i)].StartRow : ARow;
  return i >= 0;
}

bool TMergedCellList::IsMergeAnchor(int32_t ACol, int32_t ARow) const noexcept {
  return std::any_of(FItems.begin(), FItems.end(),
                     [&](const TMergedRange& M) { return M.StartCol == ACol && M.StartRow == ARow; });
}

TCellRange TMergedCellList::ExpandRange(const TCellRange& ARange) const noexcept {
  TCellRange r = ARange.Normalize();
  // Each pass that changes anything strictly grows r, so the passes end.
  for (bool changed = !FItems.empty(); changed;) {
    changed = false;
    for (const TMergedRange& m : FItems) {
      if (!Overlaps(r, m) || !SticksOut(r, m)) continue;
      r = TCellRange::Create(std::min(r.StartCol, m.StartCol), std::min(r.StartRow, m.StartRow),
                             std::max(r.EndCol, m.EndCol), std::max(r.EndRow, m.EndRow));
      changed = true;
    }
  }
  return r;
}

void TMergedCellList::ShiftAxis(TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  if (ADelta == 0) return;
  for (size_t i = FItems.size(); i-- > 0;) {
    TCellRange r = FItems[i].AsRange();
    if (!ShiftRangeRule(r, AAxis, AAt, ADelta) || (r.StartCol == r.EndCol && r.StartRow == r.EndRow))
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    else
      FItems[i] = FromRange(r);
  }
}

void TMergedCellList::MoveAxis(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  for (TMergedRange& m : FItems) m = FromRange(MoveRangeRule(m.AsRange(), AAxis, AStart, ACount, AFinalStart));
}

void TMergedCellList::ShiftRows(int32_t AStartRow, int32_t ADelta) { ShiftAxis(saRows, AStartRow, ADelta); }
void TMergedCellList::ShiftColumns(int32_t AStartCol, int32_t ADelta) { ShiftAxis(saColumns, AStartCol, ADelta); }
void TMergedCellList::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  MoveAxis(saRows, AStartRow, ACount, AFinalStart);
}
void TMergedCellList::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  MoveAxis(saColumns, AStartCol, ACount, AFinalStart);
}

}  // namespace Quadrivon
