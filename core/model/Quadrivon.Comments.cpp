/*
 * Keeps the notes of a sheet in one map ordered by packed cell address, so a cell is found by its
 * key and the notes of a row stand next to each other. A change of rows or columns goes through
 * Remap, which files the notes again under their new cells. The shift and move methods differ only
 * in the index rule they hand to it.
 */
#include "Quadrivon.Comments.hpp"

#include "Quadrivon.RowColSizing.hpp"

namespace Quadrivon {

void TCellCommentList::SetComment(int32_t ACol, int32_t ARow, std::u16string_view AAuthor, std::u16string_view AText) {
  if (TrimBlanks(AText).empty()) {
    ClearComment(ACol, ARow);
    return;
  }
  // The entry is made when missing and reused when present. Only author and text are written, so
  // an existing note keeps its box as well as its visibility.
  TCellComment& comment = FItems[Key(ACol, ARow)];
  comment.Author = AAuthor;
  comment.Text = AText;
}

void TCellCommentList::SetBox(int32_t ACol, int32_t ARow, std::string ABox) {
  if (auto it = FItems.find(Key(ACol, ARow)); it != FItems.end()) {
    it->second.Box = std::move(ABox);
    it->second.BoxCol = ACol;
    it->second.BoxRow = ARow;
  }
}

void TCellCommentList::SetVisible(int32_t ACol, int32_t ARow, bool AVisible) {
  if (auto it = FItems.find(Key(ACol, ARow)); it != FItems.end()) it->second.Visible = AVisible;
}

bool TCellCommentList::TryGet(int32_t ACol, int32_t ARow, TCellComment& AComment) const {
  auto it = FItems.find(Key(ACol, ARow));
  if (it == FItems.end()) return false;
  AComment = it->second;
  return true;
}

bool TCellCommentList::HasComment(int32_t ACol, int32_t ARow) const { return FItems.count(Key(ACol, ARow)) != 0; }

void TCellCommentList::ClearComment(int32_t ACol, int32_t ARow) { FItems.erase(Key(ACol, ARow)); }

std::vector<std::u16string> TCellCommentList::GetKeys() const {
  std::vector<std::u16string> keys;
  keys.reserve(FItems.size());
  for (const auto& [packed, comment] : FItems) keys.push_back(TCellAddress::FromPacked(packed).ToKey());
  return keys;
}

bool TCellCommentList::GetCommentByKey(std::u16string_view AKey, TCellComment& AComment) const {
  // Keys are compared as text: "b7" or "$B$7" name no stored key.
  const TCellAddress address = TCellAddress::FromKey(AKey);
  // A key in the canonical spelling is answered by one map lookup. Other texts fall through to the
  // scan, which compares them with the key text of each stored cell.
  if (address.IsValid() && address.ToKey() == AKey) return TryGet(address.Col, address.Row, AComment);
  for (const auto& [packed, comment] : FItems) {  // cells outside the sheet's bounds
    if (TCellAddress::FromPacked(packed).ToKey() == AKey) {
      AComment = comment;
      return true;
    }
  }
  return false;
}

void TCellCommentList::Remap(TShiftAxis AAxis, const std::function<bool(int32_t, int32_t&)>& AMap) {
  std::map<uint64_t, TCellComment> old;
  // The notes are refiled into an emptied map. Done in place, a row inserted at 5 would put the
  // note of row 5 over the one in row 6 before that had moved on to 7.
  old.swap(FItems);
  for (auto& [packed, comment] : old) {
    TCellAddress a = TCellAddress::FromPacked(packed);
    int32_t& index = AAxis == saRows ? a.Row : a.Col;
    int32_t mapped = index;
    if (!AMap(index, mapped) || mapped < 1) continue;
    index = mapped;
    // The note is carried over whole, so BoxCol and BoxRow still name the cell the box was drawn
    // for and show that the note has moved since.
    FItems[a.Packed()] = std::move(comment);
  }
}

bool TCellCommentList::AnyIn(const TCellRange& ARange) const {
  const TCellRange r = ARange.Normalize();
  // Row-major keys: the rows of the range are one stretch of the map.
  for (auto it = FItems.lower_bound(Key(1, r.StartRow)); it != FItems.end(); ++it) {
    const TCellAddress a = TCellAddress::FromPacked(it->first);
    // For B2:C3 a note at E2 is passed over, while one at A4 ends the walk, since the keys after
    // it have row 4 or more.
    if (a.Row > r.EndRow) break;
    if (a.Col >= r.StartCol && a.Col <= r.EndCol) return true;
  }
  return false;
}

void TCellCommentList::ShiftRows(int32_t AStartRow, int32_t ADelta) {
  if (ADelta == 0 || FItems.empty()) return;
  Remap(saRows, [=](int32_t i, int32_t& n) {
    n = i;
    return ShiftIndexRule(n, AStartRow, ADelta);
  });
}

void TCellCommentList::ShiftColumns(int32_t AStartCol, int32_t ADelta) {
  if (ADelta == 0 || FItems.empty()) return;
  Remap(saColumns, [=](int32_t i, int32_t& n) {
    n = i;
    return ShiftIndexRule(n, AStartCol, ADelta);
  });
}

void TCellCommentList::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStartRow, ACount, AFinalStart) || FItems.empty()) return;
  Remap(saRows, [=](int32_t i, int32_t& n) {
    // A move only reorders the indexes, so unlike a shift this callback asks for no note to be
    // dropped.
    n = MoveIndexRule(i, AStartRow, ACount, AFinalStart);
    return true;
  });
}

void TCellCommentList::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStartCol, ACount, AFinalStart) || FItems.empty()) return;
  Remap(saColumns, [=](int32_t i, int32_t& n) {
    n = MoveIndexRule(i, AStartCol, ACount, AFinalStart);
    return true;
  });
}

}  // namespace Quadrivon
