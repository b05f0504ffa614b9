#pragma once
// The selection of one sheet as the user sees it: rectangular ranges in the order they were
// made (several after Ctrl gestures), one of them primary, the active cell, and a range being
// dragged out that is not yet part of the list. It knows nothing of the sheet: merged cells,
// hidden rows and the used area are the callers' business.

#include <cstdint>
#include <string>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TGridSelection {
 public:
  // A1 selected and active.
  TGridSelection();

  // A null source leaves the selection as it is.
  void Assign(const TGridSelection* ASource);
  // Compares ranges (normalized, by position), active cell and pending range; not the primary
  // index. False for null.
  bool SameAs(const TGridSelection* AOther) const;
  // Removes every range and nothing else; the one state in which the list is empty.
  void Clear();

  bool Contains(int32_t ACol, int32_t ARow) const;
  // Normalized primary range; with no ranges, the active cell.
  TCellRange GetRange() const;
  // Normalized; an index outside the list gives the same as GetRange with no ranges.
  TCellRange GetRangeAt(int32_t AIndex) const;
  std::vector<TCellRange> GetAllRanges() const;
  int32_t RangeCount() const noexcept { return static_cast<int32_t>(FRanges.size()); }
  bool IsSingleRange() const noexcept { return FRanges.size() == 1; }
  bool HasSelection() const noexcept { return !FRanges.empty(); }
  bool IsSingleCell() const;
  bool HasPendingRange() const noexcept { return FHasPendingRange; }
  // As stored, possibly unnormalized.
  TCellRange GetPendingRange() const noexcept { return FPendingRange; }
  int32_t ActiveCol() const noexcept { return FActiveCol; }
  int32_t ActiveRow() const noexcept { return FActiveRow; }
  int32_t PrimaryIndex() const noexcept { return FPrimaryIndex; }

  static TCellRange EntireRowRange(int32_t AStartRow, int32_t AEndRow) noexcept;
  static TCellRange EntireColumnRange(int32_t AStartCol, int32_t AEndCol) noexcept;
  static bool IsEntireRowRange(const TCellRange& R) noexcept;
  static bool IsEntireColumnRange(const TCellRange& R) noexcept;
  static bool IsEntireSheetRange(const TCellRange& R) noexcept;
  // Cuts whole rows and columns (and anything reaching past the used area) back to the used
  // area, so that callers do not walk to the sheet's limits. The start is never moved.
  static TCellRange ClampToUsed(const TCellRange& R, int32_t AUsedMaxCol, int32_t AUsedMaxRow) noexcept;
  // The selection indicator's text: A1:XFD1048576, 5:5, B:D or plain A1 references.
  static std::u16string FormatRangeA1(const TCellRange& R);

  // Every operation below except SetActivePosition and SetPendingRange clears the pending range.
  void SetActive(int32_t ACol, int32_t ARow);
  void SetActiveRange(const TCellRange& R, int32_t AActiveCol, int32_t AActiveRow);
  // The range from the active cell to (ACol, ARow) takes the primary's place, stored as given
  // (start after end when extending up or left); the active cell stays.
  void ExtendPrimaryTo(int32_t ACol, int32_t ARow);
  void ReplacePrimaryRange(const TCellRange& R);
  void AddRange(const TCellRange& R);
  void ToggleCell(int32_t ACol, int32_t ARow);
  void SelectEntireRow(int32_t ARow);
  void SelectEntireColumn(int32_t ACol);
  void SelectEntireSheet();
  // Indexes below 1 are ignored by the four operations below.
  void ToggleEntireRow(int32_t ARow);
  void ToggleEntireColumn(int32_t ACol);
  void ExtendToEntireRows(int32_t ARow);
  void ExtendToEntireColumns(int32_t ACol);
  void SetActivePosition(int32_t ACol, int32_t ARow) noexcept;
  void SetPendingRange(const TCellRange& R) noexcept;
  void ClearPendingRange() noexcept { FHasPendingRange = false; }

 private:
  void RechoosePrimary() noexcept;
  // Index of the last range for which AMatch holds, or -1.
  template <class TMatch>
  int32_t FindLast(TMatch AMatch) const;
  // Removes a range for a toggle; false when none remain. The primary index stays where it
  // was unless that falls off the end of the list.
  bool RemoveRangeAt(int32_t AIndex);
  void ReplacePrimary(const TCellRange& R);

  std::vector<TCellRange> FRanges;
  int32_t FActiveCol = 1;
  int32_t FActiveRow = 1;
  int32_t FPrimaryIndex = 0;
  TCellRange FPendingRange;
  bool FHasPendingRange = false;
};

}  // namespace Quadrivon
