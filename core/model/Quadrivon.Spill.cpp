#include "Quadrivon.Spill.hpp"

#include <algorithm>
#include <atomic>

namespace Quadrivon {

namespace {
uint64_t KeyOf(int32_t ACol, int32_t ARow) noexcept { return TCellAddress::Create(ACol, ARow).Packed(); }
}  // namespace

TSpillRange TSpillRange::Create(int32_t AAnchorCol, int32_t AAnchorRow, int32_t AEndCol, int32_t AEndRow,
                                std::vector<TCellValue> AValues) {
  return {AAnchorCol, AAnchorRow, AEndCol, AEndRow, std::move(AValues)};
}

TCellValue TSpillRange::ValueAt(int32_t ACol, int32_t ARow) const {
  if (!Contains(ACol, ARow)) return TCellValue::Empty();
  const int64_t cols = static_cast<int64_t>(EndCol) - AnchorCol + 1;
  const int64_t index = (static_cast<int64_t>(ARow) - AnchorRow) * cols + (static_cast<int64_t>(ACol) - AnchorCol);
  return index < static_cast<int64_t>(Values.size()) ? Values[static_cast<size_t>(index)] : TCellValue::Empty();
}

namespace {
std::atomic<uint64_t> SpillVersionClock{0};
}  // namespace

void TSpillMap::Touch() noexcept { FVersion = SpillVersionClock.fetch_add(1, std::memory_order_relaxed) + 1; }

void TSpillMap::SetSpill(int32_t AAnchorCol, int32_t AAnchorRow, int32_t ARows, int32_t ACols,
                         std::vector<TCellValue> AValues) {
  Touch();
  ClearAnchor(AAnchorCol, AAnchorRow);
  if (ARows < 1 || ACols < 1 || (ARows == 1 && ACols == 1)) return;
  if (!TCellAddress::Create(AAnchorCol, AAnchorRow).IsValid()) return;
  const auto endCol = static_cast<int32_t>(std::min<int64_t>(int64_t(AAnchorCol) + ACols - 1, MaxColumns));
  const auto endRow = static_cast<int32_t>(std::min<int64_t>(int64_t(AAnchorRow) + ARows - 1, MaxRows));
  const uint64_t anchorKey = KeyOf(AAnchorCol, AAnchorRow);
  FChildToAnchor.erase(anchorKey);  // an anchor is never a child, also not of an earlier spill
  FByAnchor.insert_or_assign(anchorKey,
                             TSpillRange::Create(AAnchorCol, AAnchorRow, endCol, endRow, std::move(AValues)));
  for (int32_t r = AAnchorRow; r <= endRow; ++r)
    for (int32_t c = AAnchorCol; c <= endCol; ++c)
      if (c != AAnchorCol || r != AAnchorRow) FChildToAnchor.insert_or_assign(KeyOf(c, r), anchorKey);
}

void TSpillMap::ClearAnchor(int32_t AAnchorCol, int32_t AAnchorRow) {
  const auto it = FByAnchor.find(KeyOf(AAnchorCol, AAnchorRow));
  if (it == FByAnchor.end()) return;
  Touch();
  const TSpillRange& s = it->second;
  for (int32_t r = s.AnchorRow; r <= s.EndRow; ++r)
    for (int32_t c = s.AnchorCol; c <= s.EndCol; ++c)
      if (c != s.AnchorCol || r != s.AnchorRow) FChildToAnchor.erase(KeyOf(c, r));
  FByAnchor.erase(it);
}

void TSpillMap::ClearAll() noexcept {
  Touch();
  FByAnchor.clear();
  FChildToAnchor.clear();
}

bool TSpillMap::TryGetValue(int32_t ACol, int32_t ARow, TCellValue& AValue) const {
  AValue = TCellValue::Empty();
  const auto child = FChildToAnchor.find(KeyOf(ACol, ARow));
  if (child == FChildToAnchor.end()) return false;
  const auto spill = FByAnchor.find(child->second);
  if (spill == FByAnchor.end()) return false;
  AValue = spill->second.ValueAt(ACol, ARow);
  return true;
}

bool TSpillMap::IsSpillChild(int32_t ACol, int32_t ARow) const noexcept {
  return FChildToAnchor.count(KeyOf(ACol, ARow)) != 0;
}

bool TSpillMap::FindAnchor(int32_t ACol, int32_t ARow, int32_t& AAnchorCol, int32_t& AAnchorRow) const noexcept {
  AAnchorCol = ACol;
  AAnchorRow = ARow;
  if (const auto child = FChildToAnchor.find(KeyOf(ACol, ARow)); child != FChildToAnchor.end()) {
    const TCellAddress anchor = TCellAddress::FromPacked(child->second);
    AAnchorCol = anchor.Col;
    AAnchorRow = anchor.Row;
    return true;
  }
  return FByAnchor.count(KeyOf(ACol, ARow)) != 0;
}

bool TSpillMap::TryGetSpill(int32_t AAnchorCol, int32_t AAnchorRow, TSpillRange& ASpill) const {
  const TSpillRange* spill = FindSpill(AAnchorCol, AAnchorRow);
  ASpill = spill ? *spill : TSpillRange{};
  return spill != nullptr;
}

const TSpillRange* TSpillMap::FindSpill(int32_t AAnchorCol, int32_t AAnchorRow) const noexcept {
  if (FByAnchor.empty()) return nullptr;  // most sheets: no hashing per formula written
  const auto it = FByAnchor.find(KeyOf(AAnchorCol, AAnchorRow));
  return it != FByAnchor.end() ? &it->second : nullptr;
}

void TSpillMap::CollectNavRowsInColumn(int32_t ACol, std::vector<int32_t>& ARows) const {
  for (const auto& [key, anchor] : FChildToAnchor)
    if (const TCellAddress a = TCellAddress::FromPacked(key); a.Col == ACol) ARows.push_back(a.Row);
  for (const auto& [key, spill] : FByAnchor)
    if (spill.AnchorCol == ACol) ARows.push_back(spill.AnchorRow);
}

void TSpillMap::CollectNavColsInRow(int32_t ARow, std::vector<int32_t>& ACols) const {
  // Keys order by row first, so the cells of one row form one run; column 0 keys its start.
  const uint64_t from = KeyOf(0, ARow);
  for (auto it = FChildToAnchor.lower_bound(from); it != FChildToAnchor.end(); ++it) {
    const TCellAddress a = TCellAddress::FromPacked(it->first);
    if (a.Row != ARow) break;
    ACols.push_back(a.Col);
  }
  for (auto it = FByAnchor.lower_bound(from); it != FByAnchor.end() && it->second.AnchorRow == ARow; ++it)
    ACols.push_back(it->second.AnchorCol);
}

void TSpillMap::ShiftRows(int32_t, int32_t ADelta) noexcept {
  if (ADelta != 0) ClearAll();
}

void TSpillMap::ShiftColumns(int32_t, int32_t ADelta) noexcept {
  if (ADelta != 0) ClearAll();
}

}  // namespace Quadrivon
