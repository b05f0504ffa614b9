#pragma once
// Rectangles of one sheet by the cell at their top left (at most one per cell), answering which
// of them meet an area without looking at the others: the spills of a sheet, the areas of
// spills that found their destination blocked.
//
// The rectangles are grouped by size class: widths in (2^(w-1), 2^w] and heights in
// (2^(h-1), 2^h]. A rectangle of class (w, h) that meets an area has its top left in the area
// widened by 2^w - 1 columns to the left and 2^h - 1 rows upwards, so each class answers with a
// range search over the points of its top lefts, kept in column order and in row order; the
// search walks the narrower side of the range, jumping over empty columns (or rows). A class
// holds rectangles of at most twice the size of any other of it, so few of the points found
// miss the area unless rectangles of the class pile on one another.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

template <class TPayload>
class TSpillAreaIndex {
 public:
  // Adds the rectangle (replacing any held at its top left) with a payload handed to the visitor.
  void Insert(const TCellRange& ARect, TPayload APayload) {
    Erase(ARect.StartCol, ARect.StartRow);
    const int32_t cls = ClassOf(ARect);
    TClass& c = FClasses[cls];
    c.ByCol.insert_or_assign(ColKey(ARect.StartCol, ARect.StartRow), TEntry{ARect.EndCol, ARect.EndRow, APayload});
    c.ByRow.insert(RowKey(ARect.StartCol, ARect.StartRow));
    FClassAt.insert_or_assign(RowKey(ARect.StartCol, ARect.StartRow), cls);
  }
  // Forgets the rectangle whose top left is the cell, if any.
  void Erase(int32_t ACol, int32_t ARow) {
    const auto at = FClassAt.find(RowKey(ACol, ARow));
    if (at == FClassAt.end()) return;
    const auto cls = FClasses.find(at->second);
    FClassAt.erase(at);
    if (cls == FClasses.end()) return;
    cls->second.ByCol.erase(ColKey(ACol, ARow));
    cls->second.ByRow.erase(RowKey(ACol, ARow));
    if (cls->second.ByCol.empty()) FClasses.erase(cls);
  }
  void Clear() noexcept {
    FClasses.clear();
    FClassAt.clear();
  }
  bool Empty() const noexcept { return FClassAt.empty(); }
  std::size_t Size() const noexcept { return FClassAt.size(); }

  // Calls AVisit(const TCellRange&, const TPayload&) for each rectangle that meets AArea, in no
  // particular order. AVisit must not change the index.
  template <class TVisit>
  void ForEachMeeting(const TCellRange& AArea, TVisit&& AVisit) const {
    if (AArea.StartCol > AArea.EndCol || AArea.StartRow > AArea.EndRow) return;
    for (const auto& [cls, c] : FClasses) {
      const int64_t colLow = std::max<int64_t>(int64_t{AArea.StartCol} - (int64_t{1} << (cls / HeightClasses)) + 1, 0);
      const int64_t rowLow = std::max<int64_t>(int64_t{AArea.StartRow} - (int64_t{1} << (cls % HeightClasses)) + 1, 0);
      const int64_t cols = int64_t{AArea.EndCol} - colLow + 1, rows = int64_t{AArea.EndRow} - rowLow + 1;
      auto visit = [&](int32_t ACol, int32_t ARow, const TEntry& AEntry) {
        const TCellRange rect = TCellRange::Create(ACol, ARow, AEntry.EndCol, AEntry.EndRow);
        if (rect.Intersects(AArea)) AVisit(rect, AEntry.Payload);
      };
      if (cols <= rows) {
        // Column by column: the top lefts of rows rowLow..EndRow in each column that has any.
        int64_t col = colLow;
        while (col <= AArea.EndCol) {
          auto it = c.ByCol.lower_bound(ColKey(static_cast<int32_t>(col), static_cast<int32_t>(rowLow)));
          if (it == c.ByCol.end()) break;
          const int64_t at = KeyHigh(it->first);
          if (at > AArea.EndCol) break;
          if (at > col) {
            col = at;
            continue;
          }
          for (; it != c.ByCol.end() && KeyHigh(it->first) == col && KeyLow(it->first) <= AArea.EndRow; ++it)
            visit(static_cast<int32_t>(col), KeyLow(it->first), it->second);
          ++col;
        }
      } else {
        int64_t row = rowLow;
        while (row <= AArea.EndRow) {
          auto it = c.ByRow.lower_bound(RowKey(static_cast<int32_t>(colLow), static_cast<int32_t>(row)));
          if (it == c.ByRow.end()) break;
          const int64_t at = KeyHigh(*it);
          if (at > AArea.EndRow) break;
          if (at > row) {
            row = at;
            continue;
          }
          for (; it != c.ByRow.end() && KeyHigh(*it) == row && KeyLow(*it) <= AArea.EndCol; ++it) {
            const int32_t col = KeyLow(*it);
            visit(col, static_cast<int32_t>(row), c.ByCol.find(ColKey(col, static_cast<int32_t>(row)))->second);
          }
          ++row;
        }
      }
    }
  }

 private:
  static constexpr int32_t HeightClasses = 22;  // 2^21 > the sheet's rows
  struct TEntry {
    int32_t EndCol = 0;
    int32_t EndRow = 0;
    TPayload Payload{};
  };
  struct TClass {
    std::map<uint64_t, TEntry> ByCol;   // by ColKey of the top left
    std::set<uint64_t> ByRow;           // RowKey of the top lefts
  };
  static uint64_t ColKey(int32_t ACol, int32_t ARow) noexcept {
    return static_cast<uint64_t>(static_cast<uint32_t>(ACol)) << 32 | static_cast<uint32_t>(ARow);
  }
  static uint64_t RowKey(int32_t ACol, int32_t ARow) noexcept {
    return static_cast<uint64_t>(static_cast<uint32_t>(ARow)) << 32 | static_cast<uint32_t>(ACol);
  }
  static int64_t KeyHigh(uint64_t AKey) noexcept { return static_cast<int64_t>(AKey >> 32); }
  static int32_t KeyLow(uint64_t AKey) noexcept { return static_cast<int32_t>(AKey & 0xFFFFFFFFu); }
  static int32_t ClassOf(const TCellRange& ARect) noexcept {
    const auto width = static_cast<uint64_t>(std::max<int64_t>(int64_t{ARect.EndCol} - ARect.StartCol, 0));
    const auto height = static_cast<uint64_t>(std::max<int64_t>(int64_t{ARect.EndRow} - ARect.StartRow, 0));
    return static_cast<int32_t>(std::bit_width(width)) * HeightClasses + static_cast<int32_t>(std::bit_width(height));
  }

  std::map<int32_t, TClass> FClasses;         // only classes that hold rectangles
  std::map<uint64_t, int32_t> FClassAt;       // the class of each rectangle, by RowKey of its top left
};

}  // namespace Quadrivon
