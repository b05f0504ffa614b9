#pragma once
// Where dynamic-array results have spilled on one sheet. A spill is anchored at its formula's
// cell; the other cells of its rectangle (the children) show its values without holding anything.
// A legacy array formula's block is held the same way: its result once, however large the block,
// each cell given its element when asked. Which spill a cell belongs to is kept per column as
// runs of rows, so a block over whole columns costs a run per column, not an entry per cell.
// Every structural edit throws all spills away until the next recalculation.

#include <cstdint>
#include <map>
#include <vector>

#include "Quadrivon.SpillAreaIndex.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

struct TSpillRange {
  int32_t AnchorCol = 0;
  int32_t AnchorRow = 0;
  int32_t EndCol = 0;  // inclusive
  int32_t EndRow = 0;
  std::vector<TCellValue> Values;  // row by row from the anchor
  // A legacy block's result, held as computed (ValueRows x ValueCols in Values): a single value
  // fills the block, a single row repeats down it and a single column across it, and a cell
  // beyond a smaller result shows "#N/A". Unset for a spill, whose values fill its rectangle.
  bool Repeats = false;
  int32_t ValueRows = 0;
  int32_t ValueCols = 0;

  static TSpillRange Create(int32_t AAnchorCol, int32_t AAnchorRow, int32_t AEndCol, int32_t AEndRow,
                            std::vector<TCellValue> AValues);
  friend bool operator==(const TSpillRange&, const TSpillRange&) = default;
  TCellRange AsRange() const noexcept { return TCellRange::Create(AnchorCol, AnchorRow, EndCol, EndRow); }
  bool Contains(int32_t ACol, int32_t ARow) const noexcept {
    return ACol >= AnchorCol && ACol <= EndCol && ARow >= AnchorRow && ARow <= EndRow;
  }
  int32_t RowCount() const noexcept { return EndRow - AnchorRow + 1; }
  int32_t ColCount() const noexcept { return EndCol - AnchorCol + 1; }
  // The value of a cell of the rectangle; empty outside it or beyond the values.
  TCellValue ValueAt(int32_t ACol, int32_t ARow) const;
};

class TSpillMap : public TObject {
 public:
  // Replaces the spill anchored at the cell. A size below 1 on either axis, or exactly 1 x 1,
  // only clears. The rectangle is cut at the sheet's last row and column; an anchor outside the
  // sheet records nothing.
  void SetSpill(int32_t AAnchorCol, int32_t AAnchorRow, int32_t ARows, int32_t ACols, std::vector<TCellValue> AValues);
  // The same for a legacy array formula's block of ARows x ACols showing a result of AValueRows x
  // AValueCols values (see TSpillRange::Repeats).
  void SetBlock(int32_t AAnchorCol, int32_t AAnchorRow, int32_t ARows, int32_t ACols, int32_t AValueRows,
                int32_t AValueCols, std::vector<TCellValue> AValues);
  // Forgets the spill anchored at the cell and the child marks of every cell of its rectangle,
  // whichever spill they belong to.
  void ClearAnchor(int32_t AAnchorCol, int32_t AAnchorRow);
  void ClearAll() noexcept;

  // The spilled value of a child cell; false and the empty value for anything else (an anchor
  // shows its own formula result).
  bool TryGetValue(int32_t ACol, int32_t ARow, TCellValue& AValue) const;
  bool IsSpillChild(int32_t ACol, int32_t ARow) const noexcept;
  // True and the anchor for a child, true and the cell for an anchor, else false and the cell.
  bool FindAnchor(int32_t ACol, int32_t ARow, int32_t& AAnchorCol, int32_t& AAnchorRow) const noexcept;
  bool TryGetSpill(int32_t AAnchorCol, int32_t AAnchorRow, TSpillRange& ASpill) const;
  // The same without a copy; nullptr when no spill is anchored there.
  const TSpillRange* FindSpill(int32_t AAnchorCol, int32_t AAnchorRow) const noexcept;

  // The spills whose rectangle meets the area, in the order of Items(); found through an index of
  // their rectangles, so the cost follows the answer, not the sheet's spills.
  void CollectMeeting(const TCellRange& AArea, std::vector<const TSpillRange*>& ASpills) const;
  // Whether any spill's rectangle meets the area, the one anchored at the cell (AExceptCol,
  // AExceptRow) aside.
  bool AnyMeeting(const TCellRange& AArea, int32_t AExceptCol = 0, int32_t AExceptRow = 0) const;
  // Calls AVisit(const TSpillRange&) for each spill CollectMeeting finds.
  template <class TVisit>
  void ForEachMeeting(const TCellRange& AArea, TVisit&& AVisit) const {
    if (FByAnchor.empty()) return;
    std::vector<const TSpillRange*> spills;
    CollectMeeting(AArea, spills);
    for (const TSpillRange* spill : spills) AVisit(*spill);
  }

  // Appends the rows of the child cells in the column, then the anchor rows of the spills
  // anchored in it; duplicates are kept.
  void CollectNavRowsInColumn(int32_t ACol, std::vector<int32_t>& ARows) const;
  // The same along a row, appending columns.
  void CollectNavColsInRow(int32_t ARow, std::vector<int32_t>& ACols) const;

  // Any non-zero delta clears every spill, wherever it lies.
  void ShiftRows(int32_t AStartRow, int32_t ADelta) noexcept;
  void ShiftColumns(int32_t AStartCol, int32_t ADelta) noexcept;

  // Changes with every edit of the map, to a value no spill map of the process had before.
  uint64_t Version() const noexcept { return FVersion; }

  int32_t SpillCount() const noexcept { return static_cast<int32_t>(FByAnchor.size()); }
  // The values the legacy blocks' results hold together (TSpillRange::Values of those with Repeats).
  int64_t BlockValueCount() const noexcept { return FBlockValues; }
  // Every spill by the packed key of its anchor, row by row.
  const std::map<uint64_t, TSpillRange>& Items() const noexcept { return FByAnchor; }

 private:
  // A run of child cells of one column, rows StartRow (in the key) to EndRow, of one spill.
  struct TRun {
    int32_t EndRow = 0;
    uint64_t Anchor = 0;  // packed address of the spill's anchor
  };
  static uint64_t RunKey(int32_t ACol, int32_t ARow) noexcept {
    return static_cast<uint64_t>(static_cast<uint32_t>(ACol)) << 32 | static_cast<uint32_t>(ARow);
  }
  // The anchor whose child the cell is; false for any other cell.
  bool FindChild(int32_t ACol, int32_t ARow, uint64_t& AAnchor) const noexcept;
  // Forgets the child marks of rows AFirst..ALast of the column, whichever spill they belong to.
  void CutRuns(int32_t ACol, int32_t AFirst, int32_t ALast);
  void Place(int32_t AAnchorCol, int32_t AAnchorRow, int32_t ARows, int32_t ACols, TSpillRange ASpill);

  // Keyed by TCellAddress::Packed, so that iteration runs row by row, then column by column.
  std::map<uint64_t, TSpillRange> FByAnchor;
  std::map<uint64_t, TRun> FRuns;  // by RunKey of their first cell; runs never overlap
  TSpillAreaIndex<uint64_t> FAreas;  // the rectangles of FByAnchor's spills, with their keys there
  uint64_t FVersion = 0;
  int64_t FBlockValues = 0;
  void Touch() noexcept;
};

}  // namespace Quadrivon
