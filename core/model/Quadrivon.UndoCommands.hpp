#pragma once
// The undoable edit commands. A command holds the state before and after one change of the
// workbook and writes one or the other back; the undo manager runs it, keeps it and later calls
// Undo and Execute again for redo. Commands address their sheet (and drawing) by index, looked
// up at every run: an index that is no longer valid makes the run do nothing.
//
// The structural commands (insert, delete and move of rows or columns) let the workbook do the
// edit and record, while it runs, only what the edit changed: cells it dropped or rewrote,
// parts it moved, formulas and names it rewrote elsewhere. Undo moves the cells back and writes
// exactly that record back, so insert, undo, redo leaves no drift.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Types.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// Pivot commands refresh through TPivotEngine::Refresh unless a pivot hook is set in its place.
// Chart commands re-read the series with RefreshDrawingCharts
// (Quadrivon.Chart.Data) unless a chart hook is set in its place.
using TPivotRefreshHook = std::function<void(TWorkbook& AWorkbook, TWorksheet& ASheet, TPivotTable& APivot)>;
using TChartRefreshHook = std::function<void(TSheetDrawing& ADrawing, TWorkbook& AWorkbook)>;
void SetPivotRefreshHook(TPivotRefreshHook AHook);
void SetChartRefreshHook(TChartRefreshHook AHook);

// What every command starts with: the workbook (not owned) and the 0-based sheet index.
class TSheetUndoCommand : public IUndoCommand {
 public:
  void CollectCellSheets(std::vector<int32_t>& AIndexes) const override { AIndexes.push_back(FSheetIndex); }

 protected:
  TSheetUndoCommand(TWorkbook* AWorkbook, int32_t ASheetIndex) noexcept
      : FWorkbook(AWorkbook), FSheetIndex(ASheetIndex) {}
  // Null when the workbook is missing or the index is out of range.
  TWorksheet* Sheet() const noexcept;
  TSheetDrawing* DrawingAt(int32_t AIndex) const noexcept;
  void MarkModified() const;

  TWorkbook* FWorkbook;
  int32_t FSheetIndex;
};

class TCellEditCommand final : public TSheetUndoCommand {
 public:
  TCellEditCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, const TCellAddress& AAddress, const TCell& AOldCell,
                   const TCell& ANewCell);
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override;
  void CollectChangedCells(TChangedCells& AChange) const override { AChange.Add(FSheetIndex, FAddress); }

 private:
  TCellAddress FAddress;
  TCell FOldCell;
  TCell FNewCell;
};

class TMultiCellEditCommand final : public TSheetUndoCommand {
 public:
  TMultiCellEditCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, std::vector<TCellSnapshot> AOldCells,
                        std::vector<TCellSnapshot> ANewCells, std::u16string_view ADesc);
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override { return FDesc; }
  void CollectChangedCells(TChangedCells& AChange) const override;

 private:
  std::vector<TCellSnapshot> FOldCells;
  std::vector<TCellSnapshot> FNewCells;
  std::u16string FDesc;
};

// Merging appends FRange to the merge list and its undo removes that very entry; unmerging
// removes the first merge that holds the range's top-left cell and its undo puts that merge
// back at the place in the list it came from (lookups take the first match, so order counts).
// A merge empties the cells ValuesAMergeDiscards names (their formats stay), and its undo puts
// their contents back: the merged range then holds the upper-left value alone, on screen, in
// formulas and in a saved file.
// The question before a merge that would leave values other than the upper-left one out of view.
inline constexpr std::u16string_view MergeDiscardsValuesQuestion =
    u"Merging cells only keeps the upper-left value and discards other values.";

// The cells of ARange other than its upper-left one that hold a value, row by row: what a merge
// of ARange leaves out of view. Costs the cells stored in the range, not its area.
std::vector<TCellAddress> ValuesAMergeDiscards(const TWorksheet& ASheet, const TCellRange& ARange);

class TMergeCommand final : public TSheetUndoCommand {
 public:
  TMergeCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, const TCellRange& ARange, bool AMerging);
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override;
  void CollectChangedCells(TChangedCells& AChange) const override;

 private:
  void Merge();
  void RemoveMerged() const;
  void Unmerge();
  void PutUnmergedBack() const;

  TCellRange FRange;
  bool FMerging;
  int32_t FRemovedIndex = -1;  // where the unmerged range stood; -1 when nothing was removed
  TMergedRange FRemoved;
  std::vector<TCellSnapshot> FDiscarded;  // the emptied cells as they were before the merge
};

// Undo writes the old widths back; a column that had no custom width before the command ran
// (and whose old width is the one it showed) gets its default width back instead of a copy.
class TColResizeCommand final : public TSheetUndoCommand {
 public:
  TColResizeCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ACol, double AOldWidth, double ANewWidth);
  TColResizeCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, const std::vector<int32_t>& ACols,
                    const std::vector<double>& AOldWidths, const std::vector<double>& ANewWidths);
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override;

 private:
  std::size_t PositionCount() const noexcept;

  std::vector<int32_t> FCols;
  std::vector<double> FOldWidths;  // characters
  std::vector<double> FNewWidths;
  std::vector<bool> FWasDefault;
};

// Like the column command: a row without a custom height gets its automatic height back.
class TRowResizeCommand final : public TSheetUndoCommand {
 public:
  TRowResizeCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ARow, double AOldHeight, double ANewHeight);
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override { return u"Resize row"; }

 private:
  int32_t FRow;
  double FOldHeight;  // points
  double FNewHeight;
  bool FWasDefault = false;
};

class TDrawingAnchorCommand final : public TSheetUndoCommand {
 public:
  TDrawingAnchorCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ADrawingIndex,
                        const TDrawingAnchor& AOldAnchor, const TDrawingAnchor& ANewAnchor, bool AWasResize);
  void Execute() override { Apply(FNewAnchor); }
  void Undo() override { Apply(FOldAnchor); }
  std::u16string Description() const override { return FWasResize ? u"Resize drawing" : u"Move drawing"; }

 private:
  void Apply(const TDrawingAnchor& AAnchor) const;
  int32_t FDrawingIndex;
  TDrawingAnchor FOldAnchor;
  TDrawingAnchor FNewAnchor;
  bool FWasResize;
};

// Holds the deleted drawing while the deletion is in force and frees it with the command.
class TDrawingDeleteCommand final : public TSheetUndoCommand {
 public:
  TDrawingDeleteCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ADrawingIndex);
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override { return u"Delete drawing"; }
  bool OwnsDrawing() const noexcept { return FDrawing != nullptr; }

 private:
  int32_t FDrawingIndex;
  std::unique_ptr<TSheetDrawing> FDrawing;  // owned while the deletion is in force
};

// Owns its drawing while the insertion is undone; finds it by identity when undoing.
class TDrawingAddCommand final : public TSheetUndoCommand {
 public:
  TDrawingAddCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, std::unique_ptr<TSheetDrawing> ADrawing);
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override { return u"Insert drawing"; }
  bool OwnsDrawing() const noexcept { return FOwned != nullptr; }
  int32_t DrawingIndex() const noexcept { return FDrawingIndex; }

 private:
  int32_t FDrawingIndex = -1;
  TSheetDrawing* FDrawing;                // identity, also while the sheet owns it
  std::unique_ptr<TSheetDrawing> FOwned;  // set while the command owns it
};

class TDrawingTitleCommand final : public TSheetUndoCommand {
 public:
  TDrawingTitleCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ADrawingIndex, std::u16string_view AOldTitle,
                       std::u16string_view ANewTitle, std::u16string_view AOldName, std::u16string_view ANewName);
  void Execute() override { Apply(FNewTitle, FNewName, FNew); }
  void Undo() override { Apply(FOldTitle, FOldName, FOld); }
  std::u16string Description() const override { return u"Edit drawing"; }

 private:
  // A title of the chart's own replaces one linked to cells or worded by other programs.
  struct TTitleSource {
    std::u16string Formula;
    bool Auto = false;
  };
  void Apply(const std::u16string& ATitle, const std::u16string& AName, const TTitleSource& ASource) const;
  int32_t FDrawingIndex;
  std::u16string FOldTitle, FNewTitle, FOldName, FNewName;
  TTitleSource FOld, FNew;
};

class TDrawingLegendCommand final : public TSheetUndoCommand {
 public:
  TDrawingLegendCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ADrawingIndex, TSheetChartLegendPos AOldPos,
                        TSheetChartLegendPos ANewPos, bool AOldShow, bool ANewShow);
  void Execute() override { Apply(FNewPos, FNewShow); }
  void Undo() override { Apply(FOldPos, FOldShow); }
  std::u16string Description() const override { return FOldShow == FNewShow ? u"Move legend" : u"Toggle legend"; }

 private:
  void Apply(TSheetChartLegendPos APos, bool AShow) const;
  int32_t FDrawingIndex;
  TSheetChartLegendPos FOldPos, FNewPos;
  bool FOldShow, FNewShow;
};

// Edits the main plot (type, 3-D, stacking, series) and the further plot groups of a combined
// chart. Without subplots given, the chart's subplots as they are when the command is made stay
// what they are on execute and undo alike.
class TDrawingChartCommand final : public TSheetUndoCommand {
 public:
  TDrawingChartCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ADrawingIndex, TSheetChartType AOldType,
                       TSheetChartType ANewType, bool AOldIs3D, bool ANewIs3D, bool AOldStacked, bool ANewStacked,
                       const std::vector<TSheetChartSeries>& AOldSeries,
                       const std::vector<TSheetChartSeries>& ANewSeries,
                       std::optional<std::vector<TSheetChartSubplot>> AOldSubplots = std::nullopt,
                       std::optional<std::vector<TSheetChartSubplot>> ANewSubplots = std::nullopt);
  void Execute() override { Apply(FNewType, FNewIs3D, FNewStacked, FNewSeries, FNewSubplots); }
  void Undo() override { Apply(FOldType, FOldIs3D, FOldStacked, FOldSeries, FOldSubplots); }
  std::u16string Description() const override { return u"Edit chart"; }

 private:
  void Apply(TSheetChartType AType, bool AIs3D, bool AStacked, const std::vector<TSheetChartSeries>& ASeries,
             const std::vector<TSheetChartSubplot>& ASubplots) const;
  int32_t FDrawingIndex;
  TSheetChartType FOldType, FNewType;
  bool FOldIs3D, FNewIs3D, FOldStacked, FNewStacked;
  std::vector<TSheetChartSeries> FOldSeries, FNewSeries;
  std::vector<TSheetChartSubplot> FOldSubplots, FNewSubplots;
};

// Sets a slicer's selection and refreshes every pivot table connected to it: first looked up on
// the slicer's own sheet, then on the other sheets in tab order.
class TSlicerSelectionCommand final : public TSheetUndoCommand {
 public:
  TSlicerSelectionCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, std::u16string_view ASlicerName,
                          const std::vector<std::u16string>& AOldSelected,
                          const std::vector<std::u16string>& ANewSelected);
  void Execute() override { Apply(FNewSelected); }
  void Undo() override { Apply(FOldSelected); }
  std::u16string Description() const override { return u"Slicer filter"; }

 private:
  void Apply(const std::vector<std::u16string>& AItems) const;
  std::u16string FSlicerName;
  std::vector<std::u16string> FOldSelected, FNewSelected;
};

class TPivotFilterCommand final : public TSheetUndoCommand {
 public:
  TPivotFilterCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, std::u16string_view APivotName, int32_t AFieldIndex,
                      bool AOldHasFilter, bool ANewHasFilter, const std::vector<std::u16string>& AOldItems,
                      const std::vector<std::u16string>& ANewItems, int32_t AOldSortField, int32_t ANewSortField,
                      int32_t AOldSortValue, int32_t ANewSortValue, bool AOldSortAsc, bool ANewSortAsc);
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override;

 private:
  void Apply(bool AHasFilter, const std::vector<std::u16string>& AItems, int32_t ASortField, int32_t ASortValue,
             bool ASortAsc) const;
  std::u16string FPivotName;
  int32_t FFieldIndex;
  bool FOldHasFilter, FNewHasFilter;
  std::vector<std::u16string> FOldItems, FNewItems;
  int32_t FOldSortField, FNewSortField, FOldSortValue, FNewSortValue;
  bool FOldSortAsc, FNewSortAsc;
};

// ---- structural commands ----

// One defined name of the workbook.
struct TNamedFormulaSnap {
  std::u16string Name;
  std::u16string Formula;
};

// One structured table as a structural edit found it.
struct TTableSnap {
  std::u16string Name;
  std::u16string DisplayName;
  TCellRange Ref;
  bool HasHeaderRow = true;
  bool HasTotalsRow = false;
  bool ShowAutoFilter = true;
  bool ShowRowStripes = true;
  bool ShowColumnStripes = false;
  std::u16string StyleName;
  std::vector<std::u16string> ColumnNames;
  bool Unstyled = false;
  TSheetTableKept Kept;
  TSheetAutoFilter Filter;
  friend bool operator==(const TTableSnap&, const TTableSnap&) = default;
};

// What one run of a structural edit changed; defined with the commands' code.
struct TStructuralUndoRecord;

// The common part of the two structural commands: record while the edit runs, then undo by
// moving the cells back and writing the record back. Every run (the first and each redo)
// records afresh, so the record always describes the state the edit last started from.
class TRowColStructureCommand : public TSheetUndoCommand {
 public:
  ~TRowColStructureCommand() override;
  void Execute() override;
  void Undo() override;
  // True while the command holds the record of its last run (after Execute, until Undo).
  bool Captured() const noexcept { return FCaptured; }

 protected:
  TRowColStructureCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, bool AIsRows, int32_t AStart, int32_t ACount);
  // Whether the workbook operation will change anything; sets FFinalStart for a move.
  virtual bool WillChange() = 0;
  virtual void ApplyForward() = 0;
  virtual bool IsMove() const noexcept = 0;
  virtual int32_t SignedDelta() const noexcept { return 0; }

  bool FIsRows;
  int32_t FStart;
  int32_t FCount;
  int32_t FFinalStart = 0;  // moves: where the block begins after the move
  bool FCaptured = false;

 private:
  std::unique_ptr<TStructuralUndoRecord> FRecord;
};

class TRowColShiftCommand final : public TRowColStructureCommand {
 public:
  TRowColShiftCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, bool AIsRows, bool AIsDelete, int32_t AStart,
                      int32_t ACount);
  std::u16string Description() const override;

 private:
  bool WillChange() override;
  void ApplyForward() override;
  bool IsMove() const noexcept override { return false; }
  int32_t SignedDelta() const noexcept override { return FIsDelete ? -FCount : FCount; }
  bool FIsDelete;
};

class TRowColMoveCommand final : public TRowColStructureCommand {
 public:
  TRowColMoveCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, bool AIsRows, int32_t AStart, int32_t ACount,
                     int32_t ADestBefore);
  std::u16string Description() const override { return FIsRows ? u"Move rows" : u"Move columns"; }

 private:
  bool WillChange() override;
  void ApplyForward() override;
  bool IsMove() const noexcept override { return true; }
  int32_t FDestBefore;
};

}  // namespace Quadrivon
