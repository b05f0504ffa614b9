/*
 * Keeps a slicer's picked items as a list of texts and a sheet's slicers as an owning list. Both
 * item and name lookups compare through SameTextAscii and stop at the first match. Shifts rewrite
 * the anchor alone, so size and selection survive a structural edit.
 */
#include "Quadrivon.Slicer.hpp"

#include "Quadrivon.RowColSizing.hpp"

#include <algorithm>

namespace Quadrivon {

bool TSheetSlicer::IsItemSelected(std::u16string_view AItem) const {
  if (FSelected.empty()) return true;
  return std::any_of(FSelected.begin(), FSelected.end(),
                     [&](const std::u16string& S) { return SameTextAscii(S, AItem); });
}

void TSheetSlicer::ToggleItem(std::u16string_view AItem) {
  if (AItem.empty()) return;
  auto it = std::find_if(FSelected.begin(), FSelected.end(),
                         [&](const std::u16string& S) { return SameTextAscii(S, AItem); });
  // The first toggle on an empty selection narrows it to that item; toggling the last one off
  // empties the list, so everything shows again.
  if (FSelected.empty() || it == FSelected.end()) FSelected.emplace_back(AItem);
  else FSelected.erase(it);
}

// Takes ownership and returns the new index, or -1 for null. Names are not checked, so of two
// equal ones FindByName returns the earlier.
int32_t TSheetSlicerList::Add(std::unique_ptr<TSheetSlicer> ASlicer) {
  if (!ASlicer) return -1;
  FItems.push_back(std::move(ASlicer));
  return Count() - 1;
}

TSheetSlicer* TSheetSlicerList::FindByName(std::u16string_view AName) const {
  for (const auto& s : FItems)
    if (SameTextAscii(s->Name(), AName)) return s.get();
  return nullptr;
}

namespace {
// An anchor pushed before the first row or column by a deletion stays on the sheet.
int32_t OffsetAnchorIndex(int32_t AIndex, int32_t AStart, int32_t ADelta) {
  return AIndex < AStart ? AIndex : std::max(1, OffsetIndexRule(AIndex, AStart, ADelta));
}
}  // namespace

void TSheetSlicerList::ShiftRows(int32_t AStartRow, int32_t ADelta) {
  if (ADelta == 0) return;
  for (auto& s : FItems) {
    TCellAddress a = s->Anchor();
    a.Row = OffsetAnchorIndex(a.Row, AStartRow, ADelta);
    s->SetAnchor(a);
  }
}

void TSheetSlicerList::ShiftColumns(int32_t AStartCol, int32_t ADelta) {
  if (ADelta == 0) return;
  for (auto& s : FItems) {
    TCellAddress a = s->Anchor();
    a.Col = OffsetAnchorIndex(a.Col, AStartCol, ADelta);
    s->SetAnchor(a);
  }
}

}  // namespace Quadrivon
