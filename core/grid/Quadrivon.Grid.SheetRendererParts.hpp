#pragma once
// Internal to the sheet renderer: what one pass computes once, and the painters that its files
// share (SheetRenderer.cpp: passes, backgrounds and borders; .Text.cpp: cell text and overflow
// erase; .Overlays.cpp: selection, headers and slicers).

#include <cstdint>

#include "Quadrivon.Grid.SheetRenderer.hpp"

namespace Quadrivon {

class TQuadrivonStyleSheet;
class TQuadrivonUiTheme;

struct TCellPaintContext {
  TCellPaintContext(TGridController& AController, TWorksheet& ASheet, IGridCanvas* ACanvas, const TGridRect& AClip,
                    bool APrint);

  // The pane clamp of the pass: the content pass treats every cell as scrollable.
  TGridRect Clamp(const TGridRect& ARect, int32_t ACol, int32_t ARow) const noexcept;

  TGridController& Controller;
  TWorksheet& Sheet;
  TWorkbook* Workbook;
  const TQuadrivonStyleSheet* Styles;
  const TQuadrivonTheme* Theme;
  IGridCanvas* Canvas;
  TGridRect Clip;
  TGridPaneGeometry Pane;
  bool Print;
  uint32_t SheetBackground;  // white in the content pass
  uint32_t GridLineColor;
  int32_t DPI;
};

void PaintCellBackground(const TCellPaintContext& AContext, const TCellFormat& AFormat, int32_t ACol, int32_t ARow,
                         const TGridRect& ARect);
void PaintCellBorders(const TCellPaintContext& AContext, const TCellFormat& AFormat, int32_t ACol, int32_t ARow,
                      const TGridRect& ARect, bool ADiagonals);
void PaintSparkline(IGridCanvas* ACanvas, const TSparklineData& ASpark, const TGridRect& ARect);
void PaintCommentMarker(const TCellPaintContext& AContext, int32_t ACol, int32_t ARow, const TGridRect& ARect);
// The overflow rectangle of a cell's text, clamped to its pane; false when it has no area.
// ALayout, when given, receives the rectangle to lay the text out in: the clamped one with every
// edge the pane cut off the cell itself put back.
bool CellTextRect(const TCellPaintContext& AContext, const TCellPaintInfo& AInfo, const TCellFormat& AFormat,
                  const TCell& ACell, const std::u16string& AText, TGridRect& ARect, TGridRect* ALayout = nullptr);
// Pushes the text clip, clears grid lines under overflow and paints the text unless the cell is
// being edited. ACell and AText are the cell's record and display text. The text is laid out in
// ALayout (see CellTextRect) when given, so that a cell the
// pane shows only in part keeps its text where it is and is cut at the pane's edge, rather than
// squeezed into the part shown; ATextRect is the clip.
void PaintCellTextInto(const TCellPaintContext& AContext, const TCellPaintInfo& AInfo, const TCellFormat& AFormat,
                       const TGridRect& AContent, const TGridRect& ATextRect, const TCell& ACell,
                       const std::u16string& AText, const TGridRect* ALayout = nullptr);
// PaintCellText with the cell's record and display text already at hand.
void PaintCellTextOf(IGridCanvas* ACanvas, const TWorksheet& ASheet, const TWorkbook* AWorkbook, int32_t ACol,
                     int32_t ARow, const TCellFormat& AFormat, const TGridRect& AText, int32_t ADPI, const TCell& ACell,
                     const std::u16string& ADisplayText);
// Clears the grid lines under the part of the neighbours that overflowing text really covers.
// Text centred across a run is centred in ALayout, the whole run (see CellTextRect); without it
// such text clears nothing.
void PaintOverflowBackground(const TCellPaintContext& AContext, const TCellFormat& AFormat, int32_t ACol, int32_t ARow,
                             int32_t ASpanCols, const TGridRect& ACell, const TGridRect& AText,
                             const TGridRect* ALayout = nullptr);
// One cell painted completely (pattern and gradient fills included), for the active cell of a
// multi-cell selection.
void PaintSingleCell(const TCellPaintContext& AContext, int32_t ACol, int32_t ARow);

void PaintSelectionOverlays(const TCellPaintContext& AContext);
void PaintHeaders(const TCellPaintContext& AContext, const TVisibleRange& AVisible);
void PaintSheetSlicers(const TCellPaintContext& AContext);

}  // namespace Quadrivon
