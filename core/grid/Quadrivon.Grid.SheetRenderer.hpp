#pragma once
// Paints the active sheet of a grid controller onto an IGridCanvas: the screen pass that the
// front ends call on every paint, and the content pass that printing and PDF export call once per
// page. The renderer keeps no state; everything comes from the controller and its worksheet.
//
// Screen pass order: sheet background; per cell background, grid-line outline, borders, totals-row
// border, diagonals and comment marker; per cell text (with overflow into empty neighbours);
// drawings; selection and pending range; point-mode range; selected drawing handles; freeze lines;
// headers. Every clip pushed is popped and the sheet's flags are restored even when the canvas or
// an event handler throws.

#include <cstdint>
#include <string>
#include <string_view>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.Grid.Renderer.hpp"
#include "Quadrivon.Grid.Types.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TGridController;
class TGridViewport;
class TWorkbook;
class TWorksheet;
class TQuadrivonTheme;
class TQuadrivonStyleSheet;

// The geometry of one pass: the data area, the splits of the frozen panes and the clip.
struct TGridPaneGeometry {
  float DataLeft = 0.0f;
  float DataTop = 0.0f;
  float DataRight = 0.0f;
  float SplitX = 0.0f;
  float SplitY = 0.0f;
  bool RightToLeft = false;
  int32_t FrozenCols = 0;
  int32_t FrozenRows = 0;

  bool IsFrozenCol(int32_t ACol) const noexcept { return FrozenCols >= 1 && ACol <= FrozenCols; }
  bool IsFrozenRow(int32_t ARow) const noexcept { return FrozenRows >= 1 && ARow <= FrozenRows; }
  // Cuts a rectangle to the data area and then to the pane of (ACol, ARow).
  TGridRect ClampToPane(const TGridRect& ARect, int32_t ACol, int32_t ARow) const noexcept;
  TGridRect ClampToDataArea(const TGridRect& ARect) const noexcept;
};

// True when the rectangle has area and meets the clip.
bool GridRectPaintable(const TGridRect& ARect, const TGridRect& AClip) noexcept;

// Line width of a border style in pixels; 0 for blsNone. Double edges are two 1-pixel lines.
float BorderLineWidth(TBorderLineStyle AStyle) noexcept;
// Channel-wise mix of two canvas colours; AT is clamped to 0..1, rounding halves to even.
uint32_t BlendColor(uint32_t AColorA, uint32_t AColorB, double AT) noexcept;

// The band colour of a table cell (canvas colour) and whether the cell lies in the header or the
// totals row of its table. False without a table or a theme, or when the cell gets no colour.
struct TTableBand {
  bool HasColor = false;
  uint32_t Color = 0;
  bool Header = false;
  bool Totals = false;
};
TTableBand TableBandFill(const TWorksheet& ASheet, const TQuadrivonTheme* ATheme, int32_t ACol, int32_t ARow);

// Draws the chosen edges of one border side, in the order top, bottom, left, right.
void PaintBorderEdges(IGridCanvas* ACanvas, const TBorderSide& ASide, const TQuadrivonTheme* ATheme,
                      const TGridRect& ARect, bool ALeft, bool ATop, bool ARight, bool ABottom);

// Cell values as the text painter sees them.
bool CellIsNumeric(const TCell& ACell, double* ANumber = nullptr) noexcept;
// The cell as its text is painted: a cell of a spill or of a legacy array formula's block beside
// its first holds nothing itself and shows its element of the result, which then aligns (and
// overflows, or not) as a value stored there would.
TCell ShownCell(const TWorksheet& ASheet, const TCellAddress& AAddress);
// Empty and text cells may spill over their neighbours; numbers and errors never do.
bool IsOverflowCandidate(const TCell& ACell) noexcept;
// Canvas alignment codes: 0 left, 1 centre, 2 right; 0 top, 1 centre, 2 bottom.
int32_t ResolveCanvasHAlign(const TCellFormat& AFormat, std::u16string_view AText, bool ANumeric) noexcept;
int32_t ResolveCanvasVAlign(const TCellFormat& AFormat) noexcept;
THorizontalAlignment ResolveOverflowAlign(const TCellFormat& AFormat, std::u16string_view AText,
                                          bool ANumeric) noexcept;
// The column from which overflow starts stepping.
int32_t OverflowStartColumn(bool ARightToLeft, THorizontalAlignment AAlign, int32_t ACol, int32_t ASpanCols) noexcept;
// The rectangle that a non-wrapping text of (ASourceCol, ASourceRow) may occupy, starting from its
// cell rectangle ACellRect and walking over empty neighbours away from its alignment edge.
TGridRect ComputeOverflowRect(const TWorksheet& ASheet, const TWorkbook* AWorkbook, const TGridViewport& AViewport,
                              int32_t AStartCol, int32_t ARow, int32_t ASourceCol, int32_t ASourceRow,
                              const TGridRect& ACellRect, THorizontalAlignment AAlign);

// "Centre across selection": a cell aligned haCenterContinuous that has a value shows its text
// centred over itself and the cells after it on its row (to the right, or to the left on a
// right-to-left sheet) that have no value and a format of their own aligned the same way (a cell
// never written has the workbook's default format and takes no part). Merged cells take no part
// (a merged area keeps its text centred in itself and ends a run), nor do wrapped or rotated
// texts; a run covers at most CenterAcrossMaxCols columns. An empty cell of such a run shows its
// owner's text; an empty centred-across cell with no owner shows nothing.
constexpr int32_t CenterAcrossMaxCols = 256;
struct TCenterAcrossRun {
  int32_t Owner = 0;  // the column whose text the run shows; 0 when the cell belongs to no run
  int32_t Last = 0;   // the run's last column (Owner when it covers only its own cell)

  bool Spans() const noexcept { return Owner > 0 && Last > Owner; }
};
// The run the cell (ACol, ARow) belongs to, as its owner or as one of the empty cells after it.
TCenterAcrossRun FindCenterAcrossRun(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles, int32_t ACol,
                                     int32_t ARow);
// The view rectangle of a run: its owner's cell rectangle ACellRect widened by the columns after
// it, in reading order, as if they lay beside it (across a frozen split too, like overflow).
TGridRect CenterAcrossRect(const TWorksheet& ASheet, const TGridViewport& AViewport, const TCenterAcrossRun& ARun,
                           const TGridRect& ACellRect);

// Paints the text of one cell into AText (the caller has pushed the clip).
void PaintCellText(IGridCanvas* ACanvas, const TWorksheet& ASheet, const TWorkbook* AWorkbook, int32_t ACol,
                   int32_t ARow, const TCellFormat& AFormat, const TGridRect& AText, int32_t ADPI);

class TGridRenderer {
 public:
  TGridRenderer() = delete;

  // The screen pass over AClipRect (device pixels of the control). Nothing without an active
  // sheet, a controller of the right class or a canvas.
  static void RenderSheet(TObject* AController, IGridCanvas* ACanvas, const TGridRect& AClipRect);
  // The content pass over the controller's visible range (print range (0, 0, 0, 0)).
  static void RenderSheetContent(TObject* AController, IGridCanvas* ACanvas, const TGridRect& AClipRect,
                                 bool APrintGridlines, bool APrintHeadings);
  // The content pass over APrintRange; a range whose start column or row is below 1 is ignored.
  static void RenderSheetContent(TObject* AController, IGridCanvas* ACanvas, const TGridRect& AClipRect,
                                 bool APrintGridlines, bool APrintHeadings, const TCellRange& APrintRange);
  // The cell's on-screen rectangle widened by the overflow of its text, as it is painted. An empty
  // rectangle when AController is not a grid controller.
  static TGridRect GetEditOverflowRect(TObject* AController, int32_t ACol, int32_t ARow);
  // What a change of the cell's value or format may repaint: its row across the data area (text
  // overflowing its cell or centred across a run reaches along the row, and a change of one cell
  // moves or ends the text of another), with the whole merged area the cell lies in. An empty
  // rectangle when AController is not a grid controller.
  static TGridRect GetCellChangeRect(TObject* AController, int32_t ACol, int32_t ARow);
  // Where new results of the cells of ARange reach past their own cells: the union of the runs of
  // centred-across text that cells of ARange own (a result changes no run, only its text).
  // Empty when there are none, or when AController is not a grid controller.
  static TGridRect GetResultRunsRect(TObject* AController, const TCellRange& ARange);
};

}  // namespace Quadrivon
