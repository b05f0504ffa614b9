#pragma once
// How wide each column and how high each row of one sheet is drawn: custom widths in characters,
// custom and automatic heights in points, hidden rows and columns, outline levels with their
// collapsed marks, the conversion to device pixels at any DPI, and the outline operations.
//
// The file also holds the three rules by which every per-sheet part follows an insertion,
// deletion or move of rows or columns (index rule, range rule, offset rule), for the other
// part collections to call.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// Sizes the file formats can hold: a column 0 to 255 characters wide, a row 0 to 409.5 points
// high. A size read from a file that is not finite gives ADefault; the rest is clamped.
constexpr double MaxColWidthChars = 255;
constexpr double MaxRowHeightPt = 409.5;
inline double ClampReadSize(double AValue, double ADefault, double AMax) {
  return std::isfinite(AValue) ? std::clamp(AValue, 0.0, AMax) : ADefault;
}

// ---- Structural-change rules shared by the per-sheet part collections ----
//
// A shift is (AAt, ADelta) as for ShiftIndex: ADelta > 0 inserts in front of AAt, ADelta < 0
// deletes AAt .. AAt-ADelta-1. A move is (AStart, ACount, AFinalStart) as NormalizeMoveDest gives it.

// False when a move changes nothing (ACount < 1, AFinalStart = AStart) or its blocks do not fit
// in 32-bit indexes; callers then leave everything as it is.
bool IsEffectiveMove(int32_t AStart, int32_t ACount, int32_t AFinalStart) noexcept;

// Index rule. Returns false when the index lies in the deleted block (the caller drops whatever
// it keys); an index that would leave the 32-bit range counts as deleted too.
bool ShiftIndexRule(int32_t& AIndex, int32_t AAt, int32_t ADelta) noexcept;
// Index rule for a move; an ineffective move leaves the index alone.
int32_t MoveIndexRule(int32_t AIndex, int32_t AStart, int32_t ACount, int32_t AFinalStart) noexcept;

// Range rule on one axis. Returns false when the range lies wholly inside the deleted block.
bool ShiftRangeRule(TCellRange& ARange, TShiftAxis AAxis, int32_t AAt, int32_t ADelta) noexcept;
// Range rule for the ranges of a rule whose formulas count their relative references from the
// first cell of its ranges (a conditional format): a range wholly deleted goes, one partly deleted
// shrinks; false when none is left. When that first cell itself is deleted, ADeltaCol and
// ADeltaRow say how far the cell that comes first now lay from it before the edit: the rule's
// formulas are to be offset by as much before they are rewritten for the edit. Otherwise both are 0.
bool ShiftAnchoredRanges(std::vector<TCellRange>& ARanges, TShiftAxis AAxis, int32_t AAt, int32_t ADelta,
                         int32_t& ADeltaCol, int32_t& ADeltaRow);
// Range rule for a move (the range comes back normalized); ineffective moves leave it alone.
TCellRange MoveRangeRule(const TCellRange& ARange, TShiftAxis AAxis, int32_t AStart, int32_t ACount,
                         int32_t AFinalStart) noexcept;

// Offset rule: an index at or after AAt moves by ADelta, whatever the sign; nothing is removed
// and nothing is clamped to the sheet (only to the 32-bit range).
int32_t OffsetIndexRule(int32_t AIndex, int32_t AAt, int32_t ADelta) noexcept;
// Offset rule on both ends of a range on one axis.
TCellRange OffsetRangeRule(const TCellRange& ARange, TShiftAxis AAxis, int32_t AAt, int32_t ADelta) noexcept;

// Index rule applied to the keys of an ordered map: entries of deleted indexes are dropped.
template <class TMap>
void ShiftMapKeys(TMap& AMap, int32_t AAt, int32_t ADelta) {
  if (AMap.empty() || ADelta == 0) return;
  TMap old;
  old.swap(AMap);
  for (auto& [key, value] : old) {
    int32_t k = key;
    if (ShiftIndexRule(k, AAt, ADelta)) AMap.insert_or_assign(k, std::move(value));
  }
}

// The move form of ShiftMapKeys.
template <class TMap>
void MoveMapKeys(TMap& AMap, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (AMap.empty() || !IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  TMap old;
  old.swap(AMap);
  for (auto& [key, value] : old)
    AMap.insert_or_assign(MoveIndexRule(key, AStart, ACount, AFinalStart), std::move(value));
}

// A run of adjacent columns that share the format the file formats keep beside a column's size:
// the style index of the column's empty cells and the best-fit mark.
struct TColumnFormatRun {
  int32_t First = 0;
  int32_t Last = 0;
  int32_t StyleIndex = 0;
  bool BestFit = false;
  bool operator==(const TColumnFormatRun&) const = default;
};

// A run of adjacent rows that share a row format: the style index of the row's cells that are not
// stored. It comes before the column's format (see TWorksheet::InheritedStyle).
struct TRowFormatRun {
  int32_t First = 0;
  int32_t Last = 0;
  int32_t StyleIndex = 0;
  bool operator==(const TRowFormatRun&) const = default;
};

// ---- Row and column sizes of one sheet ----

class TRowColSizing : public TObject {
 public:
  using TSizeMap = std::map<int32_t, double>;
  using TFlagMap = std::map<int32_t, bool>;
  using TLevelMap = std::map<int32_t, int32_t>;

  TRowColSizing() = default;

  // Empties all the maps and both format run lists, shows every row, and sets both summary flags back
  // to true; default sizes are kept.
  void Clear();

  // The widest digit of a font in pixels; 7.0 when it cannot be measured (no such font and no
  // substitute, or no font file could be opened).
  static double MeasureMaxDigitWidth(std::u16string_view AFontName, double ASizePt, int32_t ADPI);

  double DefaultColWidth() const noexcept { return FDefaultColWidth; }  // characters
  void SetDefaultColWidth(double AValue) noexcept;
  // True once a default width was set (by a file or a user): a save writes the default width
  // only then, as a reader takes its own default for a sheet that gives none.
  bool DefaultColWidthSet() const noexcept { return FDefaultColWidthSet; }
  // True when the sheet came from a file that gave no default sizes at all: a save then writes
  // them only where they were changed since.
  bool FileLackedDefaults() const noexcept { return FFileLackedDefaults; }
  void SetFileLackedDefaults(bool AValue) noexcept { FFileLackedDefaults = AValue; }
  double DefaultRowHeight() const noexcept { return FDefaultRowHeight; }  // points
  void SetDefaultRowHeight(double AValue) noexcept;
  double MaxDigitWidth() const noexcept { return FMaxDigitWidth; }  // pixels at 96 DPI
  void SetMaxDigitWidth(double AValue) noexcept;
  bool OutlineSummaryBelow() const noexcept { return FOutlineSummaryBelow; }
  void SetOutlineSummaryBelow(bool AValue) noexcept { FOutlineSummaryBelow = AValue; }
  bool OutlineSummaryRight() const noexcept { return FOutlineSummaryRight; }
  void SetOutlineSummaryRight(bool AValue) noexcept { FOutlineSummaryRight = AValue; }
  // The base column width in whole characters a file gave (0: none). With ADefaultFollows the
  // default width is worked out from it (DefaultWidthFromBase), now and whenever the digit width
  // changes, until a default width is set; a file without its own default width reads so.
  int32_t BaseColWidth() const noexcept { return FBaseColWidth; }
  bool DefaultWidthFollowsBase() const noexcept { return FDefaultFollowsBase; }
  void SetBaseColWidth(int32_t AChars, bool ADefaultFollows) noexcept;
  // The default width of a sheet whose base width is ABase characters: the base width in digits
  // and 5 pixels of margins and grid line, widened to the next multiple of 8 pixels (a base of 8
  // gives 8.43 with 7-pixel digits, one of 10 gives 10.72).
  static double DefaultWidthFromBase(int32_t ABase, double AMaxDigitWidth) noexcept;

  // Column formats as runs: ascending, disjoint, and only columns with a style or a best-fit mark,
  // so a span over the rest of the sheet costs one entry.
  const std::vector<TColumnFormatRun>& ColumnFormats() const noexcept { return FColumnFormats; }
  // Gives the columns AFirst to ALast that style index and best-fit mark (style 0 and no mark
  // clear them). A reversed range changes nothing.
  void SetColumnFormat(int32_t AFirst, int32_t ALast, int32_t AStyleIndex, bool ABestFit);
  // Gives the columns of each span its format in turn, as SetColumnFormat would span by span (a
  // later span wins for the columns it shares with an earlier one), settling the runs once.
  // Returns how many spans met a column that already had a format run when their turn came.
  int32_t SetColumnFormats(const std::vector<TColumnFormatRun>& ASpans);
  int32_t GetColStyle(int32_t ACol) const noexcept;
  bool IsColBestFit(int32_t ACol) const noexcept;

  // Row formats as runs, kept as the column formats are: ascending, disjoint, only rows with a
  // style. File readers and writers go through these; structural edits move them.
  const std::vector<TRowFormatRun>& RowFormats() const noexcept { return FRowFormats; }
  // Gives the rows AFirst to ALast that style index (style 0 clears them). A reversed range
  // changes nothing.
  void SetRowFormat(int32_t AFirst, int32_t ALast, int32_t AStyleIndex);
  // The rows of each span in turn, as SetColumnFormats does for columns; the same count returned.
  int32_t SetRowFormats(const std::vector<TRowFormatRun>& ASpans);
  // The row's style index; 0 when the row has no format of its own.
  int32_t GetRowStyle(int32_t ARow) const noexcept;
  bool HasRowFormat(int32_t ARow) const noexcept { return GetRowStyle(ARow) != 0; }

  // Read access for file writers and undo capture; ascending by index.
  const TSizeMap& ColWidths() const noexcept { return FColWidths; }
  const TSizeMap& RowHeights() const noexcept { return FRowHeights; }
  // Heights the rows' contents gave them (not set by the user); only those above the default.
  const TSizeMap& AutoRowHeights() const noexcept { return FAutoRowHeights; }
  const TFlagMap& HiddenCols() const noexcept { return FHiddenCols; }
  const TFlagMap& HiddenRows() const noexcept { return FHiddenRows; }
  const TLevelMap& RowOutlineLevels() const noexcept { return FRowOutlineLevels; }
  const TFlagMap& RowCollapsed() const noexcept { return FRowCollapsed; }
  const TLevelMap& ColOutlineLevels() const noexcept { return FColOutlineLevels; }
  const TFlagMap& ColCollapsed() const noexcept { return FColCollapsed; }

  // Sizes in characters and points.
  double GetColWidthChars(int32_t ACol) const noexcept;
  void SetColWidthChars(int32_t ACol, double AWidth);
  double GetRowHeightPt(int32_t ARow) const noexcept;
  bool HasCustomRowHeight(int32_t ARow) const noexcept { return FRowHeights.count(ARow) != 0; }
  void SetRowHeightPt(int32_t ARow, double AHeight);
  // Drop a custom size, so the column (row) shows the default again; undo of a resize needs this.
  void ClearColWidth(int32_t ACol);
  void ClearRowHeight(int32_t ARow);
  void SetAutoRowHeightPt(int32_t ARow, double AHeight);
  void ClearAutoRowHeight(int32_t ARow);

  // Conversions to whole device pixels; never below 1.
  int32_t ColWidthToPixels(double AWidthChars, int32_t ADPI) const noexcept;
  static int32_t RowHeightToPixels(double AHeightPt, int32_t ADPI) noexcept;
  int32_t GetColWidthPixels(int32_t ACol, int32_t ADPI) const noexcept;   // 0 when hidden
  int32_t GetRowHeightPixels(int32_t ARow, int32_t ADPI) const noexcept;  // 0 when hidden

  // Pixel offset of a column's left (row's top) edge from that of column (row) 1.
  int32_t GetCumulativeColWidthBefore(int32_t ACol, int32_t ADPI) const noexcept;
  int32_t GetCumulativeRowHeightBefore(int32_t ARow, int32_t ADPI) const noexcept;
  // The last column (row) whose edge is at or before the offset, within the sheet.
  int32_t FindColAtOffset(int32_t AOffsetPx, int32_t ADPI) const noexcept;
  int32_t FindRowAtOffset(int32_t AOffsetPx, int32_t ADPI) const noexcept;

  void SetColHidden(int32_t ACol, bool AHidden);
  void SetRowHidden(int32_t ARow, bool AHidden);
  bool IsColHidden(int32_t ACol) const noexcept { return FHiddenCols.count(ACol) != 0; }
  bool IsRowHidden(int32_t ARow) const noexcept {
    return FHiddenRows.count(ARow) != 0 || (FRowsHiddenByDefault && FShownRows.count(ARow) == 0);
  }
  // A sheet whose rows are hidden unless shown one by one (a file's way of hiding all rows past
  // its last shown one): every row not in ShownRows is hidden, as are those HiddenRows holds.
  // Setting it drops the rows shown so far.
  bool RowsHiddenByDefault() const noexcept { return FRowsHiddenByDefault; }
  void SetRowsHiddenByDefault(bool AValue);
  const TFlagMap& ShownRows() const noexcept { return FShownRows; }
  // Whether any row is hidden, by its own mark or by the default.
  bool AnyRowHidden() const noexcept { return FRowsHiddenByDefault || !FHiddenRows.empty(); }
  // Changes with every write of the hidden rows (a hide or show, even of a row already so, a
  // clear, a shift or move of rows), to a value no other write anywhere gives; a copy keeps it
  // with the rows it copies. A reader that noted it knows, when it still holds, that the hidden
  // rows it saw are the ones shown now.
  uint64_t HiddenRowsStamp() const noexcept { return FHiddenRowsStamp; }

  // Outline levels (0 to 7; 0 means none) and collapsed marks.
  int32_t GetRowOutlineLevel(int32_t ARow) const noexcept;
  int32_t GetColOutlineLevel(int32_t ACol) const noexcept;
  void SetRowOutlineLevel(int32_t ARow, int32_t ALevel);
  void SetColOutlineLevel(int32_t ACol, int32_t ALevel);
  bool IsRowCollapsed(int32_t ARow) const noexcept;
  bool IsColCollapsed(int32_t ACol) const noexcept;
  void SetRowCollapsed(int32_t ARow, bool ACollapsed);
  void SetColCollapsed(int32_t ACol, bool ACollapsed);
  int32_t MaxRowOutlineLevel() const noexcept;
  int32_t MaxColOutlineLevel() const noexcept;
  int32_t OutlineLevelButtonCount() const noexcept;
  int32_t OutlineColLevelButtonCount() const noexcept;

  // Outline geometry in pixels.
  static int32_t OutlineLevelPitch(int32_t ADPI) noexcept;
  int32_t OutlineGutterPixels(int32_t ADPI) const noexcept;
  int32_t OutlineColGutterPixels(int32_t ADPI) const noexcept;
  float OutlineLevelCenterX(int32_t ALevel, float AGutterLeft, int32_t ADPI, bool AOuterIsLeft) const noexcept;
  float OutlineLevelCenterY(int32_t ALevel, float AGutterTop, int32_t ADPI, bool AOuterIsTop) const noexcept;

  // Outline groups.
  bool FindRowGroupDetails(int32_t ASummaryRow, int32_t& AFirstDetail, int32_t& ALastDetail) const noexcept;
  bool FindColGroupDetails(int32_t ASummaryCol, int32_t& AFirstDetail, int32_t& ALastDetail) const noexcept;
  int32_t FindOwningSummaryRow(int32_t ADetailRow) const noexcept;
  int32_t FindOwningSummaryCol(int32_t ADetailCol) const noexcept;
  int32_t RowGroupLevel(int32_t ASummaryRow) const noexcept;
  int32_t ColGroupLevel(int32_t ASummaryCol) const noexcept;
  bool ToggleRowGroup(int32_t ASummaryRow);
  bool ToggleColGroup(int32_t ASummaryCol);
  bool ShowRowOutlineLevel(int32_t ALevel);
  bool ShowColOutlineLevel(int32_t ALevel);

  // Structural changes (index rule on the keys of the row or the column maps).
  void ShiftRows(int32_t AStartRow, int32_t ADelta);
  void ShiftColumns(int32_t AStartCol, int32_t ADelta);
  void MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart);
  void MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart);

  // Pixel sizes of one axis at one DPI as prefix sums over the indexes whose size differs from the
  // default, so that offsets and offset searches cost O(log n). Internal; public for the .cpp helpers.
  struct TAxisOffsets {
    uint64_t Version = 0;  // 0: unused slot
    int32_t Dpi = 0;
    int64_t DefaultPx = 0;
    std::vector<int32_t> Keys;    // ascending indexes > 0
    std::vector<int64_t> Prefix;  // Prefix[i]: sum of the first i differences from DefaultPx
  };
  // The prefix sums of one axis at a few DPIs, and the indexes changed since they were built: a few
  // changes are patched in with one pass over the sums instead of a walk over every map entry.
  struct TAxisCache {
    uint64_t Version = 1;   // bumped on every change of the axis' pixel sizes
    uint64_t LogStart = 1;  // ChangedIndexes lists every index changed after this version
    std::vector<int32_t> ChangedIndexes;
    std::array<TAxisOffsets, 4> Slots{};  // a screen DPI and a printer DPI or two
    size_t NextSlot = 0;
    void Invalidate() noexcept;
    void NoteChanged(int32_t AIndex) noexcept;
  };

 private:
  void NoteHiddenRowsWritten() noexcept;
  const TAxisOffsets& RowOffsets(int32_t ADPI) const;
  const TAxisOffsets& ColOffsets(int32_t ADPI) const;
  int64_t RowDelta(int32_t ARow, int64_t ADefaultPx, int32_t ADPI) const noexcept;
  int64_t ColDelta(int32_t ACol, int64_t ADefaultPx, int32_t ADPI) const noexcept;

  TSizeMap FColWidths;
  TSizeMap FRowHeights;
  TSizeMap FAutoRowHeights;
  TFlagMap FHiddenCols;
  TFlagMap FHiddenRows;
  TFlagMap FShownRows;  // only while FRowsHiddenByDefault
  bool FRowsHiddenByDefault = false;
  uint64_t FHiddenRowsStamp = 0;
  TLevelMap FRowOutlineLevels;
  TFlagMap FRowCollapsed;
  TLevelMap FColOutlineLevels;
  TFlagMap FColCollapsed;
  double FDefaultColWidth = 8.43;
  double FDefaultRowHeight = 15.0;
  double FMaxDigitWidth = 7.0;
  bool FOutlineSummaryBelow = true;
  bool FOutlineSummaryRight = true;
  int32_t FBaseColWidth = 0;
  bool FDefaultFollowsBase = false;
  bool FDefaultColWidthSet = false;
  bool FFileLackedDefaults = false;
  std::vector<TColumnFormatRun> FColumnFormats;
  std::vector<TRowFormatRun> FRowFormats;

  mutable TAxisCache FRowCache;
  mutable TAxisCache FColCache;

  friend struct TOutlineAxisAccess;
};

}  // namespace Quadrivon
