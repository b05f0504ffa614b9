/*
 * Paints the active worksheet of a controller onto a canvas, for the screen or for print, and
 * computes the rectangles that text reaching beyond its cell covers. RenderSheet paints the panes
 * of a split window one after another, and RenderSheetContent makes one print pass. Both build a
 * TCellPaintContext and a paint list and hand them to RunCellPasses, which lays down fills, then
 * borders, then text. The context copies the pane geometry when it is built, so the pane must be
 * activated, or the frozen counts cleared, before that. The rectangle queries at the end reuse the
 * same overflow and centre-across functions as painting, so that what they report follows what is
 * drawn.
 */
#include "Quadrivon.Grid.SheetRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.DrawingPaint.hpp"
#include "Quadrivon.Grid.Layout.hpp"
#include "Quadrivon.Grid.SheetRendererParts.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Theme.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

// ---------------------------------------------------------------------------------------------
// Geometry

TGridRect TGridPaneGeometry::ClampToDataArea(const TGridRect& ARect) const noexcept {
  // The bottom is left alone because the geometry holds no lower data edge; the clip rectangle
  // bounds that side. A rectangle wholly outside the data area comes back with Right at or below
  // Left, or Bottom at or below Top, so test the result before drawing.
  TGridRect r = ARect;
  r.Left = std::max(r.Left, DataLeft);
  r.Top = std::max(r.Top, DataTop);
  r.Right = std::min(r.Right, DataRight);
  return r;
}

// Cuts a cell's rectangle to the pane its column and row belong to, so that a scrolled cell cannot
// paint over the frozen ones. With SplitX at 200 in a left-to-right sheet, a scrolled cell at 170
// to 250 becomes 200 to 250, while a frozen cell at 170 to 250 becomes 170 to 200.
TGridRect TGridPaneGeometry::ClampToPane(const TGridRect& ARect, int32_t ACol, int32_t ARow) const noexcept {
  TGridRect r = ClampToDataArea(ARect);
  if (IsFrozenRow(ARow)) r.Bottom = std::min(r.Bottom, SplitY);
  else if (SplitY > DataTop) r.Top = std::max(r.Top, SplitY);
  const bool frozenCol = IsFrozenCol(ACol);
  if (!RightToLeft) {
    // SplitX on the data edge means no columns are frozen, and then there is nothing to cut
    // sideways.
    if (!frozenCol && !(SplitX > DataLeft)) return r;
    if (frozenCol) r.Right = std::min(r.Right, SplitX);
    else r.Left = std::max(r.Left, SplitX);
  } else {
    // Columns run from the right edge here, so the frozen ones lie between SplitX and DataRight
    // and the cuts are mirrored: a scrolled cell loses its right part, a frozen one its left.
    if (!frozenCol && !(SplitX < DataRight)) return r;
    if (!frozenCol) r.Right = std::min(r.Right, SplitX);
    else r.Left = std::max(r.Left, SplitX);
  }
  return r;
}

// Clamping can turn a rectangle inside out, so both extents are tested before the intersection. A
// NaN edge fails the comparisons and counts as not paintable.
bool GridRectPaintable(const TGridRect& ARect, const TGridRect& AClip) noexcept {
  return ARect.Right > ARect.Left && ARect.Bottom > ARect.Top && ARect.Intersects(AClip);
}

// ---------------------------------------------------------------------------------------------
// Colours, bands and borders

float BorderLineWidth(TBorderLineStyle AStyle) noexcept {
  // Widths are in canvas units. PaintBorderEdges draws a double edge as two separate lines and
  // does not ask for its width here; the 2.0 for blsDouble serves diagonals, which are drawn as
  // one line.
  switch (AStyle) {
    case blsNone: return 0.0f;
    case blsMedium:
    case blsMediumDashed:
    case blsMediumDashDot:
    case blsMediumDashDotDot:
    case blsSlantDashDot: return 2.0f;
    case blsThick: return 3.0f;
    case blsDouble: return 2.0f;
    default: return 1.0f;
  }
}

// Mixes two colours channel by channel over the low three bytes; the top byte of the result is
// zero. Halfway between 0x000000 and 0xFFFFFF each channel is 127.5, which rounds to 128 and gives
// 0x808080.
uint32_t BlendColor(uint32_t AColorA, uint32_t AColorB, double AT) noexcept {
  // std::clamp passes NaN through, and converting NaN to an integer further down would be
  // undefined, so NaN counts as 0 and yields AColorA.
  const double t = std::isnan(AT) ? 0.0 : std::clamp(AT, 0.0, 1.0);
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double a = static_cast<double>((AColorA >> shift) & 0xFF);
    const double b = static_cast<double>((AColorB >> shift) & 0xFF);
    const double v = std::nearbyint(a + (b - a) * t);  // the default rounding mode: halves to even
    out |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << shift;
  }
  return out;
}

namespace {

// Stripes take the same theme colour 4 as the header row, with this tint in place of 0.0.
constexpr double StripeTint = 0.7999816888943144;

uint32_t CanvasColorOf(const TColorRef& AColor, const TQuadrivonTheme* ATheme) noexcept {
  return ToCanvasColor(ResolveColor(AColor, ATheme));
}

}  // namespace

// Tells how a table colours one cell. The header row is tested first, then the totals row, then
// the stripes, and the first match decides. Without a table or a theme the band is empty, so the
// Totals flag is missing too and PaintCellBorders draws no totals lines.
TTableBand TableBandFill(const TWorksheet& ASheet, const TQuadrivonTheme* ATheme, int32_t ACol, int32_t ARow) {
  TTableBand band;
  const TSheetTable* table = ASheet.Tables().FindContaining(ACol, ARow);
  if (!table || !ATheme) return band;
  const uint32_t accent = ToCanvasColor(ATheme->ResolveThemeColor(4, 0.0));
  if (table->IsHeaderRow(ARow)) {
    band.HasColor = true;
    band.Color = accent;
    band.Header = true;
    return band;
  }
  // A totals row has no fill of its own. The flag alone makes PaintCellBorders add its lines, and
  // the cell still gets its grid line.
  if (table->IsTotalsRow(ARow)) {
    band.Totals = true;
    return band;
  }
  const int32_t index = table->DataBandIndex(ARow);
  // A negative index means the row is not one of the table's data rows.
  if (index < 0) return band;
  // Both stripes start with the first row or column: data rows 0, 2 and 4 are tinted, and in a
  // table starting at column 3 so are columns 3, 5 and 7. Where a row stripe and a column stripe
  // cross, the colour is the same as in one of them alone.
  const bool rowStripe = table->ShowRowStripes() && index % 2 == 0;
  const bool colStripe = table->ShowColumnStripes() && (ACol - table->Ref().StartCol) % 2 == 0;
  if (rowStripe || colStripe) {
    band.HasColor = true;
    band.Color = ToCanvasColor(ATheme->ResolveThemeColor(4, StripeTint));
  }
  return band;
}

// Draws the chosen edges of a rectangle in one style and colour. A cell whose sides differ
// therefore needs one call per side, as PaintCellBorders makes.
void PaintBorderEdges(IGridCanvas* ACanvas, const TBorderSide& ASide, const TQuadrivonTheme* ATheme,
                      const TGridRect& ARect, bool ALeft, bool ATop, bool ARight, bool ABottom) {
  if (!ACanvas || ASide.Style == blsNone) return;
  // Theme-coloured edges resolve against the theme like fills and fonts do.
  const uint32_t color = CanvasColorOf(ASide.Color, ATheme);
  const float L = ARect.Left, T = ARect.Top, R = ARect.Right, B = ARect.Bottom;
  if (ASide.Style != blsDouble) {
    const float w = BorderLineWidth(ASide.Style);
    if (ATop) ACanvas->DrawLine(L, T, R, T, color, w);
    if (ABottom) ACanvas->DrawLine(L, B, R, B, color, w);
    if (ALeft) ACanvas->DrawLine(L, T, L, B, color, w);
    if (ARight) ACanvas->DrawLine(R, T, R, B, color, w);
    return;
  }
  // A double edge is two one-pixel lines two apart, the second one inside the rectangle. With T at
  // 10 they lie at 10 and 12; with B at 30 they lie at 28 and 30. Both stay within the cell, so
  // the neighbour's area is not needed.
  if (ATop) {
    ACanvas->DrawLine(L, T, R, T, color, 1.0f);
    ACanvas->DrawLine(L, T + 2, R, T + 2, color, 1.0f);
  }
  if (ABottom) {
    ACanvas->DrawLine(L, B - 2, R, B - 2, color, 1.0f);
    ACanvas->DrawLine(L, B, R, B, color, 1.0f);
  }
  if (ALeft) {
    ACanvas->DrawLine(L, T, L, B, color, 1.0f);
    ACanvas->DrawLine(L + 2, T, L + 2, B, color, 1.0f);
  }
  if (ARight) {
    ACanvas->DrawLine(R - 2, T, R - 2, B, color, 1.0f);
    ACanvas->DrawLine(R, T, R, B, color, 1.0f);
  }
}

// ---------------------------------------------------------------------------------------------
// Overflow

int32_t OverflowStartColumn(bool ARightToLeft, THorizontalAlignment AAlign, int32_t ACol, int32_t ASpanCols) noexcept {
  // Gives the column from which ComputeOverflowRect starts walking outwards: the first or the last
  // column of the cell's span, whichever lies on the side the text grows to. For a cell at column
  // 3 spanning two, left-aligned text in a left-to-right sheet starts at 4 and looks at 5 next;
  // right-aligned text starts at 3 and looks at 2. Right-to-left sheets mirror this.
  if (AAlign == haCenter) return ACol;
  // The sum is made in 64 bits so that a large span cannot overflow, then capped at the last sheet
  // column. A span of zero or less counts as one.
  const int32_t last = static_cast<int32_t>(std::min<int64_t>(int64_t(ACol) + std::max(1, ASpanCols) - 1, MaxColumns));
  if (!ARightToLeft) return AAlign == haRight ? ACol : last;
  return AAlign == haLeft ? ACol : last;
}

namespace {

// Limits how wide a text rectangle grows, the cell itself included. It is tested after a column is
// added, so the result can pass it by part of one column: a 100 wide cell beside empty columns of
// 64 stops after 30 of them, at 2020.
constexpr float OverflowLimitPx = 2000.0f;

// An owner holds the text centred across a run; a filler is an empty cell with the same alignment
// that lengthens the run to its left. A cell with carNone ends a run.
enum TCenterAcrossRole : uint8_t { carNone, carOwner, carFiller };

// Only stored cells take part: any other cell has the workbook's default format. Conditional
// formats never change the alignment, so the stored format decides.
TCenterAcrossRole CenterAcrossRole(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles, int32_t ACol,
                                   int32_t ARow) {
  const TCellStore& cells = ASheet.Cells();
  TCellStore::TEntryPtr e = cells.Find(TCellAddress::Create(ACol, ARow).Packed());
  if (!e) return carNone;
  const TCellStore::TFormatKey& key = cells.FormatOf(*e);
  // A format override stored with the cell wins over its style index, and the default alignment
  // stands in when there is no style sheet to look the index up in.
  const TCellAlignmentInfo a = key.HasOverride ? key.Override.Alignment
                               : AStyles       ? AStyles->GetCellXf(key.StyleIndex).Alignment
                                               : TCellAlignmentInfo::Default();
  // A merged cell takes no part in a run, whatever its alignment, since the merge already decides
  // its rectangle.
  if (a.Horizontal != haCenterContinuous || ASheet.Merges().FindContaining(ACol, ARow) >= 0) return carNone;
  const TCellStore::TSideRecord* side = e->Side();
  // Rich text and spilled results count as content although the cell's own value is empty. Taken
  // for fillers, such cells would have a neighbour's centred text drawn across them.
  const bool value =
      e->ValueKind() != cvkEmpty || (side && !side->RichText().empty()) || ASheet.Spills().IsSpillChild(ACol, ARow);
  if (!value) return carFiller;
  // Wrapped or rotated text stays in its own cell. Answering carNone also keeps the empty cells
  // after it from joining it, and ends a run coming from the left.
  return a.WrapText || a.TextRotation != 0 ? carNone : carOwner;
}

bool StopsOverflow(const TWorksheet& ASheet, const TWorkbook* AWorkbook, int32_t ACol, int32_t ARow,
                   int32_t ASourceMerge) {
  // Says whether text spreading along a row must halt before this column. A merge blocks it even
  // when empty, except the merge the text itself comes from; ASourceMerge is negative when the
  // source is not merged.
  const int32_t merge = ASheet.Merges().FindContaining(ACol, ARow);
  if (merge >= 0 && (ASourceMerge < 0 || merge != ASourceMerge)) return true;
  const TQuadrivonStyleSheet* styles = AWorkbook ? &AWorkbook->StyleSheet() : nullptr;
  if (!ASheet.GetDisplayText(TCellAddress::Create(ACol, ARow), styles).empty()) return true;
  // An empty cell that shows the text of a run centred across it is taken.
  return FindCenterAcrossRun(ASheet, styles, ACol, ARow).Owner > 0;
}

}  // namespace

// Finds the centre-across run that a cell belongs to, starting from the owner or from one of the
// fillers. If column 3 holds the text and 4 and 5 are fillers, asking for 3, 4 or 5 gives owner 3
// and last 5. A lone owner gives a run that begins and ends at itself.
TCenterAcrossRun FindCenterAcrossRun(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles, int32_t ACol,
                                     int32_t ARow) {
  // Outside the sheet there is no run. Owner 0 is how the result says so, and callers compare
  // Owner with a real column, which starts at 1.
  if (ACol < 1 || ACol > MaxColumns || ARow < 1 || ARow > MaxRows) return {};
  int32_t owner = 0;
  switch (CenterAcrossRole(ASheet, AStyles, ACol, ARow)) {
    case carOwner: owner = ACol; break;
    case carFiller:
      // Back over the empty cells of the run to the one with the text, no further than a run reaches.
      for (int32_t c = ACol - 1; c >= 1 && c > ACol - CenterAcrossMaxCols; --c) {
        // Further fillers are passed over; the first cell of another kind settles the search. If
        // it is no owner, the fillers belong to nobody and the result is empty.
        const TCenterAcrossRole role = CenterAcrossRole(ASheet, AStyles, c, ARow);
        if (role == carFiller) continue;
        if (role == carOwner) owner = c;
        break;
      }
      break;
    default: break;
  }
  if (owner == 0) return {};
  // Going forward, an owner reaches CenterAcrossMaxCols columns, itself included, and the walk
  // back above looks at one fewer than that. The two limits must change together, or a filler
  // would find an owner whose run does not reach it.
  const int32_t bound = std::min(MaxColumns, owner + CenterAcrossMaxCols - 1);
  int32_t last = owner;
  while (last < bound && CenterAcrossRole(ASheet, AStyles, last + 1, ARow) == carFiller) ++last;
  return {owner, last};
}

// Widens the owner's rectangle by the widths of the fillers rather than asking for their
// positions, so scrolling and pane edges do not enter into it. An owner at 100 to 164 with two
// fillers of 50 gives 100 to 264. An empty run leaves the rectangle as it is.
TGridRect CenterAcrossRect(const TWorksheet& ASheet, const TGridViewport& AViewport, const TCenterAcrossRun& ARun,
                           const TGridRect& ACellRect) {
  TGridRect r = ACellRect;
  const bool rtl = TGridViewport::SheetRightToLeft(&ASheet);
  for (int32_t c = ARun.Owner + 1; ARun.Owner > 0 && c <= ARun.Last; ++c) {
    const float w = static_cast<float>(std::max(0, AViewport.GetColWidth(c, &ASheet)));
    if (rtl) r.Left -= w;
    else r.Right += w;
  }
  return r;
}

// Grows a cell's rectangle over the empty neighbours its text may cover, one column at a time,
// until StopsOverflow objects or the limit is passed. A column of zero width adds nothing, but
// text in it still ends the walk. Centred text is not spread. The result is not cut to the pane;
// CellTextRect does that.
TGridRect ComputeOverflowRect(const TWorksheet& ASheet, const TWorkbook* AWorkbook, const TGridViewport& AViewport,
                              int32_t AStartCol, int32_t ARow, int32_t ASourceCol, int32_t ASourceRow,
                              const TGridRect& ACellRect, THorizontalAlignment AAlign) {
  TGridRect r = ACellRect;
  if (AAlign == haCenter) return r;
  const bool rtl = TGridViewport::SheetRightToLeft(&ASheet);
  const int32_t sourceMerge = ASheet.Merges().FindContaining(ASourceCol, ASourceRow);
  // Walks towards higher columns end eight past the last used one, since beyond the used area
  // there is nothing to stop them. With column 5 as the last used, they go no further than 13.
  const int32_t lastCol = static_cast<int32_t>(std::min<int64_t>(int64_t(ASheet.UsedMaxCol()) + 8, MaxColumns));
  auto width = [&](int32_t ACol) { return static_cast<float>(std::max(0, AViewport.GetColWidth(ACol, &ASheet))); };
  if (!rtl && AAlign != haRight) {
    for (int32_t c = AStartCol + 1; c <= lastCol; ++c) {
      if (StopsOverflow(ASheet, AWorkbook, c, ARow, sourceMerge)) break;
      r.Right += width(c);
      if (r.Right - ACellRect.Left > OverflowLimitPx) break;
    }
  } else if (!rtl) {
    // Right-aligned text grows to the left, over lower columns, and column 1 is the end.
    for (int32_t c = AStartCol - 1; c >= 1; --c) {
      if (StopsOverflow(ASheet, AWorkbook, c, ARow, sourceMerge)) break;
      r.Left -= width(c);
      if (ACellRect.Right - r.Left > OverflowLimitPx) break;
    }
  } else if (AAlign == haRight) {
    // In a right-to-left sheet higher columns lie further left, so right-aligned text moves its
    // left edge while the column number rises.
    for (int32_t c = AStartCol + 1; c <= lastCol; ++c) {
      if (StopsOverflow(ASheet, AWorkbook, c, ARow, sourceMerge)) break;
      r.Left -= width(c);
      if (ACellRect.Right - r.Left > OverflowLimitPx) break;
    }
  } else {
    // Bounded by the same distance as the other directions, so that a long empty row to the
    // left of a right-to-left cell is not walked to column 1.
    for (int32_t c = AStartCol - 1; c >= 1; --c) {
      if (StopsOverflow(ASheet, AWorkbook, c, ARow, sourceMerge)) break;
      r.Right += width(c);
      if (r.Right - ACellRect.Left > OverflowLimitPx) break;
    }
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Passes

namespace {

// Pops the clip it pushed, also while an exception passes.
class TRendererClipGuard {
 public:
  // If PushClip throws, the object was never constructed and its destructor does not run, so no
  // clip is popped that was not pushed.
  TRendererClipGuard(IGridCanvas* ACanvas, const TGridRect& ARect) : FCanvas(ACanvas) {
    FCanvas->PushClip(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom);
  }
  ~TRendererClipGuard() { FCanvas->PopClip(); }
  // A copy would pop the same clip a second time.
  TRendererClipGuard(const TRendererClipGuard&) = delete;
  TRendererClipGuard& operator=(const TRendererClipGuard&) = delete;

 private:
  IGridCanvas* FCanvas;
};

// Puts back the sheet's show flags and frozen counts that the content pass changes.
class TSheetFlagsGuard {
 public:
  // Reads the values at construction, so it has to be created before the first setter is called;
  // built later it would put back the changed values.
  explicit TSheetFlagsGuard(TWorksheet& ASheet)
      : FSheet(ASheet),
        FGrid(ASheet.ShowGridLines()),
        FHeaders(ASheet.ShowHeaders()),
        FRows(ASheet.FrozenRows()),
        FCols(ASheet.FrozenCols()) {}
  ~TSheetFlagsGuard() {
    FSheet.SetShowGridLines(FGrid);
    FSheet.SetShowHeaders(FHeaders);
    FSheet.SetFrozenRows(FRows);
    FSheet.SetFrozenCols(FCols);
  }
  TSheetFlagsGuard(const TSheetFlagsGuard&) = delete;
  TSheetFlagsGuard& operator=(const TSheetFlagsGuard&) = delete;

 private:
  TWorksheet& FSheet;
  bool FGrid, FHeaders;
  int32_t FRows, FCols;
};

// Takes a snapshot of the viewport for one paint. It reflects the active pane and the frozen
// counts at this moment and does not follow later changes.
TGridPaneGeometry MakeGeometry(const TGridController& AController, const TWorksheet& ASheet) {
  const TGridViewport& vp = AController.Viewport();
  TGridPaneGeometry g;
  g.DataTop = vp.FHeaderHeight;
  g.DataLeft = vp.DataLeft(&ASheet);
  g.DataRight = vp.DataRight(&ASheet);
  g.SplitX = vp.GetSplitX(&ASheet);
  g.SplitY = vp.GetSplitY(&ASheet);
  g.RightToLeft = TGridViewport::SheetRightToLeft(&ASheet);
  g.FrozenCols = TGridViewport::FrozenColCount(&ASheet);
  g.FrozenRows = TGridViewport::FrozenRowCount(&ASheet);
  return g;
}

// Returns a reference, so the default theme has to exist whenever the controller has none.
TQuadrivonUiTheme& UiThemeOf(const TGridController& AController) {
  TQuadrivonUiTheme* theme = AController.UiTheme();
  return theme ? *theme : *QuadrivonDefaultUiTheme();
}

}  // namespace

// Gathers what the cell functions share during one paint. Without a workbook, Styles and Theme
// stay null, and code using them has to allow for that, as TableBandFill does. Print puts white
// behind the cells whatever the UI theme says, and DPI is held at 1 or more.
TCellPaintContext::TCellPaintContext(TGridController& AController, TWorksheet& ASheet, IGridCanvas* ACanvas,
                                     const TGridRect& AClip, bool APrint)
    : Controller(AController),
      Sheet(ASheet),
      Workbook(AController.Workbook()),
      Styles(Workbook ? &Workbook->StyleSheet() : nullptr),
      Theme(Workbook ? &Workbook->Theme() : nullptr),
      Canvas(ACanvas),
      Clip(AClip),
      Pane(MakeGeometry(AController, ASheet)),
      Print(APrint),
      SheetBackground(APrint ? 0xFFFFFFu : UiThemeOf(AController).SheetBackground()),
      GridLineColor(AController.GridLineColor()),
      DPI(std::max(1, AController.Viewport().EffectiveDPI())) {}

TGridRect TCellPaintContext::Clamp(const TGridRect& ARect, int32_t ACol, int32_t ARow) const noexcept {
  // The content pass has no frozen panes: every cell counts as scrollable.
  return Print ? Pane.ClampToDataArea(ARect) : Pane.ClampToPane(ARect, ACol, ARow);
}

// The cell's own fill comes first, then the table band, and the grid line is drawn if neither
// applies. A filled cell thus hides its grid line. A pattern type other than 0 is painted as a
// plain area in the foreground colour.
void PaintCellBackground(const TCellPaintContext& AContext, const TCellFormat& AFormat, int32_t ACol, int32_t ARow,
                         const TGridRect& ARect) {
  IGridCanvas* c = AContext.Canvas;
  const TCellFillInfo& fill = AFormat.Fill;
  if (fill.PatternType != 0) {
    c->FillRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, CanvasColorOf(fill.ForegroundColor, AContext.Theme));
    return;
  }
  const TTableBand band = TableBandFill(AContext.Sheet, AContext.Theme, ACol, ARow);
  if (band.HasColor) {
    c->FillRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, band.Color);
    return;
  }
  // The flag is read from the sheet itself, which is why RenderSheetContent sets it there for
  // printing and restores it afterwards.
  if (AContext.Sheet.ShowGridLines())
    c->DrawRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, AContext.GridLineColor, 1.0f);
}

// Draws the cell's own four sides, then the totals lines, then the diagonals, so later ones lie on
// top where they meet.
void PaintCellBorders(const TCellPaintContext& AContext, const TCellFormat& AFormat, int32_t ACol, int32_t ARow,
                      const TGridRect& ARect, bool ADiagonals) {
  IGridCanvas* c = AContext.Canvas;
  const TCellBorderInfo& b = AFormat.Border;
  PaintBorderEdges(c, b.Left, AContext.Theme, ARect, true, false, false, false);
  PaintBorderEdges(c, b.Top, AContext.Theme, ARect, false, true, false, false);
  PaintBorderEdges(c, b.Right, AContext.Theme, ARect, false, false, true, false);
  PaintBorderEdges(c, b.Bottom, AContext.Theme, ARect, false, false, false, true);
  const TTableBand band = TableBandFill(AContext.Sheet, AContext.Theme, ACol, ARow);
  if (band.Totals && AContext.Theme) {
    // The accent is already resolved to a plain colour, so the two calls below pass no theme.
    const TColorRef accent = TColorRef::FromARGB(AContext.Theme->ResolveThemeColor(4, 0.0));
    PaintBorderEdges(c, {blsDouble, accent}, nullptr, ARect, false, true, false, false);
    PaintBorderEdges(c, {blsThin, accent}, nullptr, ARect, false, false, false, true);
  }
  if (ADiagonals && b.Diagonal.Style != blsNone) {
    const uint32_t color = CanvasColorOf(b.Diagonal.Color, AContext.Theme);
    const float w = BorderLineWidth(b.Diagonal.Style);
    if (b.DiagonalDown) c->DrawLine(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, color, w);
    if (b.DiagonalUp) c->DrawLine(ARect.Left, ARect.Bottom, ARect.Right, ARect.Top, color, w);
  }
}

// Marks a commented cell with a triangle in its top right corner, in right-to-left sheets too. For
// a right edge at 100 and a top at 20 the corners are (94,20), (100,20) and (100,26). A cell
// narrower than 6 gets none, as the triangle would reach into its neighbour.
void PaintCommentMarker(const TCellPaintContext& AContext, int32_t ACol, int32_t ARow, const TGridRect& ARect) {
  if (!(ARect.Width() >= 6) || !AContext.Sheet.Comments().HasComment(ACol, ARow)) return;
  const float xs[3] = {ARect.Right - 6, ARect.Right, ARect.Right};
  const float ys[3] = {ARect.Top, ARect.Top, ARect.Top + 6};
  AContext.Canvas->FillPolygon(xs, ys, 0x0000FF);
}

// Draws a small chart inside the cell, two pixels in from its edges, and gives up when less than
// one pixel remains in either direction. MaxVal sets the scale for bars, columns and lines; the
// win-loss kind looks at the sign of the values alone.
void PaintSparkline(IGridCanvas* ACanvas, const TSparklineData& ASpark, const TGridRect& ARect) {
  if (!ACanvas || ASpark.Kind == spkNone) return;
  const TGridRect P = TGridRect::Create(ARect.Left + 2, ARect.Top + 2, ARect.Right - 2, ARect.Bottom - 2);
  const float w = P.Width(), h = P.Height();
  if (!(w >= 1) || !(h >= 1)) return;
  const uint32_t color = ASpark.Color;
  // Infinite and NaN values count as 0, so that they cannot reach the canvas as coordinates.
  const auto finite = [](double V) { return std::isfinite(V) ? V : 0.0; };
  const double maxVal = finite(ASpark.MaxVal);
  // Past the right edge of the screen nothing is seen: a long series stops there.
  const size_t n = std::min<size_t>(ASpark.Values.size(), 100000);
  // The n columns share what is left after n - 1 gaps of one pixel: 100 wide with 10 values gives
  // 91 / 10 = 9.1 each, one starting every 10.1. With 200 values the share would be negative, so
  // 0.5 is used and the series runs on past the cell's right edge.
  const float column =
      std::max(0.5f, (w - static_cast<float>(n > 0 ? n - 1 : 0)) / static_cast<float>(std::max<size_t>(1, n)));
  switch (ASpark.Kind) {
    case spkBar: {
      if (!(maxVal > 0)) return;
      // The bar's length is the value as a share of MaxVal, held between 0 and 1. A value of 30
      // with a MaxVal of 40 in a width of 80 fills 60; negative values give no bar.
      const double f = std::clamp(finite(ASpark.Value) / maxVal, 0.0, 1.0);
      const float b = std::max(2.0f, h * 0.55f);
      const float top = P.Top + (h - b) / 2;
      if (w * f >= 0.5) ACanvas->FillRect(P.Left, top, P.Left + static_cast<float>(w * f), top + b, color);
      return;
    }
    case spkColumn: {
      if (n < 1 || !(maxVal > 0)) return;
      for (size_t i = 0; i < n; ++i) {
        const float x = P.Left + static_cast<float>(i) * (column + 1);
        if (x > ARect.Right + 4096) break;
        // Height follows the magnitude, so a negative value stands upwards like a positive one: -5
        // with a MaxVal of 10 and a height of 20 gives 10. The minimum of 1 keeps zero values
        // visible.
        const float height =
            std::max(1.0f, h * static_cast<float>(std::min(1.0, std::fabs(finite(ASpark.Values[i])) / maxVal)));
        ACanvas->FillRect(x, P.Bottom - height, x + column, P.Bottom, color);
      }
      return;
    }
    case spkLine: {
      // A single value has no slope and becomes a level line at mid height. It also has to be
      // handled apart because the x positions below divide by n - 1.
      if (n == 1) {
        ACanvas->DrawLine(P.Left, (P.Top + P.Bottom) / 2, P.Right, (P.Top + P.Bottom) / 2, color, 1.5f);
        return;
      }
      if (n < 2) return;
      // Without a positive MaxVal the largest magnitude in the series sets the scale, and 1
      // replaces it when the values are all zero, which avoids dividing by zero.
      double scale = maxVal;
      if (!(scale > 0)) {
        scale = 0;
        for (size_t i = 0; i < n; ++i) scale = std::max(scale, std::fabs(finite(ASpark.Values[i])));
      }
      if (!(scale > 0)) scale = 1;
      std::vector<float> xs(n), ys(n);
      for (size_t i = 0; i < n; ++i) {
        xs[i] = P.Left + w * static_cast<float>(i) / static_cast<float>(n - 1);
        // Values below zero are held at the bottom edge: with a scale of 10, the values -2, 5 and
        // 10 lie at the bottom, the middle and the top.
        ys[i] = P.Bottom - h * static_cast<float>(std::clamp(finite(ASpark.Values[i]) / scale, 0.0, 1.0));
      }
      ACanvas->DrawPolyline(xs, ys, color, 1.5f, 255, ibmNormal);
      return;
    }
    case spkWinLoss: {
      // Positive values get a block at the top and negative ones a block at the bottom, of equal
      // height. Zero draws nothing but keeps its place, because x depends on the index.
      const float k = std::max(2.0f, h * 0.4f);
      for (size_t i = 0; i < n; ++i) {
        const float x = P.Left + static_cast<float>(i) * (column + 1);
        if (x > ARect.Right + 4096) break;
        const double v = finite(ASpark.Values[i]);
        if (v > 0) ACanvas->FillRect(x, P.Top, x + column, P.Top + k, color);
        else if (v < 0) ACanvas->FillRect(x, P.Bottom - k, x + column, P.Bottom, color);
      }
      return;
    }
    default: return;
  }
}

// Works out where a cell's text goes. ARect is the visible part, used as the clip; ALayout, when
// asked for, is the rectangle the text is aligned in, which keeps the edges the pane cut off.
// False means nothing of it is visible and the text should be skipped.
bool CellTextRect(const TCellPaintContext& AContext, const TCellPaintInfo& AInfo, const TCellFormat& AFormat,
                  const TCell& ACell, const std::u16string& AText, TGridRect& ARect, TGridRect* ALayout) {
  ARect = AInfo.ContentRect;
  if (AFormat.Alignment.Horizontal == haCenterContinuous && !AInfo.IsMergeAnchor && AInfo.SpanCols <= 1) {
    // Centred over the whole run wherever the pane cuts it, so that scrolling never moves the text.
    const TCenterAcrossRun run = FindCenterAcrossRun(AContext.Sheet, AContext.Styles, AInfo.Col, AInfo.Row);
    // A run of one cell, or a cell that is not the owner, goes on below like any other cell.
    if (run.Owner == AInfo.Col && run.Spans()) {
      const TGridRect whole = CenterAcrossRect(AContext.Sheet, AContext.Controller.Viewport(), run, AInfo.ContentRect);
      ARect = AContext.Clamp(whole, AInfo.Col, AInfo.Row);
      if (ALayout) *ALayout = whole;
      return ARect.Right > ARect.Left && ARect.Bottom > ARect.Top;
    }
  }
  if (!AFormat.Alignment.WrapText && IsOverflowCandidate(ACell)) {
    const THorizontalAlignment align = ResolveOverflowAlign(AFormat, AText, false);
    const int32_t start = OverflowStartColumn(AContext.Pane.RightToLeft, align, AInfo.Col, AInfo.SpanCols);
    ARect = ComputeOverflowRect(AContext.Sheet, AContext.Workbook, AContext.Controller.Viewport(), start, AInfo.Row,
                                AInfo.Col, AInfo.Row, AInfo.ContentRect, align);
  }
  // Kept before clamping, because the layout needs the uncut edges again.
  const TGridRect whole = ARect;
  ARect = AContext.Clamp(ARect, AInfo.Col, AInfo.Row);
  if (ALayout) {
    // Edges the pane cut off the cell itself go back where they were; an overflow beyond the
    // pane stays cut, its text starts in the cell either way.
    const TGridRect& content = AInfo.ContentRect;
    *ALayout = ARect;
    // Take a cell at 80 to 180 whose text spreads to 260, in a pane from 100 to 200. The clamped
    // rectangle is 100 to 200; its left edge goes back to 80 because the cell itself was cut
    // there, while the right edge stays at 200 because that cut lies beyond the cell.
    if (ARect.Left > content.Left) ALayout->Left = whole.Left;
    if (ARect.Right < content.Right) ALayout->Right = whole.Right;
    if (ARect.Top > content.Top) ALayout->Top = whole.Top;
    if (ARect.Bottom < content.Bottom) ALayout->Bottom = whole.Bottom;
  }
  return ARect.Right > ARect.Left && ARect.Bottom > ARect.Top;
}

// Paints one cell's text with the background it needs where it spreads over neighbours. Both the
// text pass and TCenterAcrossOwners come through here, so listed and unlisted owners are drawn
// alike.
void PaintCellTextInto(const TCellPaintContext& AContext, const TCellPaintInfo& AInfo, const TCellFormat& AFormat,
                       const TGridRect& AContent, const TGridRect& ATextRect, const TCell& ACell,
                       const std::u16string& AText, const TGridRect* ALayout) {
  // The clip has to be in place before the background and the text, since both may be laid out in
  // a rectangle wider than the visible one.
  TRendererClipGuard clip(AContext.Canvas, ATextRect);
  PaintOverflowBackground(AContext, AFormat, AInfo.Col, AInfo.Row, AInfo.SpanCols, AContent, ATextRect, ALayout);
  const TGridController& ctl = AContext.Controller;
  // The cell being edited keeps its background, but its stored text is left out while the edit
  // lasts. The guard still pops the clip on this return.
  if (ctl.IsEditing() && ctl.EditCol() == AInfo.Col && ctl.EditRow() == AInfo.Row) return;
  // Level text is aligned in the whole layout rectangle. Rotated text keeps to the cell's own
  // rectangle instead of the spread one: the uncut cell when a layout was given, otherwise the
  // clamped cell.
  const TGridRect target = AFormat.Alignment.TextRotation == 0 ? (ALayout ? *ALayout : ATextRect)
                           : ALayout                           ? AInfo.ContentRect
                                                               : AContent;
  PaintCellTextOf(AContext.Canvas, AContext.Sheet, AContext.Workbook, AInfo.Col, AInfo.Row, AFormat, target,
                  AContext.DPI, ACell, AText);
}

namespace {

// The defaults are those of the screen pass; RenderSheetContent switches diagonals, markers and
// custom drawing off.
struct TPassOptions {
  bool Print = false;
  bool Diagonals = true;
  bool Markers = true;
  bool CustomDraw = true;
};

// The runs of centred-across text the text pass meets. An owner the pass paints itself is noted;
// an empty cell of a run whose owner the pass did not paint (scrolled out of view, left of a page,
// or outside the clip) brings that owner's text in afterwards, cut to where the run is seen. Each
// pane shows the sheet as if it were the only one: a run that reaches from a frozen column into
// the scrolled ones shows in the frozen pane from its owner, and in the scrolled pane as if the
// owner had scrolled with it.
class TCenterAcrossOwners {
 public:
  explicit TCenterAcrossOwners(const TCellPaintContext& AContext) : FContext(AContext) {}

  // Called for the cells formatted as centred across, before it is known whether they have text.
  // It either notes an owner as painted or asks for an owner that may be missing.
  void Visit(const TCellPaintInfo& AInfo, const TCell& ACell, const std::u16string& AText) {
    if (AInfo.IsMergeAnchor) return;
    const bool filler = AText.empty() && ACell.Value.Kind == cvkEmpty && ACell.RichText.empty() &&
                        !FContext.Sheet.Spills().IsSpillChild(AInfo.Col, AInfo.Row);
    TCenterAcrossRun run;
    // Remembers the previous such cell of the row, so a filler next to it takes over its run
    // without a new search. In a run from column 3 to 6, the search happens at 3, and 4, 5 and 6
    // reuse the answer. If the cells do not come in rising order, the search is simply made again.
    TLastCell& last = FLast[AInfo.Row];
    if (filler && last.Col > 0 && last.Col == AInfo.Col - 1) {
      // The cell before it on the row was of a run, or of none: this one follows it.
      if (last.Run.Owner > 0 && AInfo.Col <= last.Run.Last) run = last.Run;
    } else {
      run = FindCenterAcrossRun(FContext.Sheet, FContext.Styles, AInfo.Col, AInfo.Row);
    }
    last = {AInfo.Col, run};
    if (!run.Spans()) return;
    if (run.Owner == AInfo.Col) {
      FPainted.insert(Key(run.Owner, AInfo.Row, false));
      return;
    }
    const TGridPaneGeometry& pane = FContext.Pane;
    // The owner sits in a frozen column while this cell is in the scrolled pane, so the text has
    // to appear there at the scrolled position as well.
    const bool shifted = !FContext.Print && pane.IsFrozenCol(run.Owner) && !pane.IsFrozenCol(AInfo.Col);
    // Several fillers of one run ask for the same owner; insert reports the first one, and the
    // owner is queued once.
    if (FWanted.insert(Key(run.Owner, AInfo.Row, shifted)).second) FOrder.push_back({run.Owner, AInfo.Row, shifted});
  }

  // Has to wait until the whole list was visited, since an owner may come after a filler that
  // asked for it. Shifted entries are painted even if the owner was, because that painting was cut
  // to the frozen pane.
  void PaintUnlisted() {
    for (const TWanted& w : FOrder)
      if (w.Shifted || !FPainted.count(Key(w.Col, w.Row, false))) Paint(w);
  }

 private:
  struct TLastCell {
    int32_t Col = 0;
    TCenterAcrossRun Run;
  };
  struct TWanted {
    int32_t Col;
    int32_t Row;
    bool Shifted;  // a frozen owner, shown in the scrolled pane
  };
  // Packs the row into the upper 32 bits and the column into the lower ones, with bit 31 for the
  // shifted case. Positive int32_t columns leave that bit free. Row 2, column 3 gives 0x200000003,
  // and shifted 0x280000003.
  static uint64_t Key(int32_t ACol, int32_t ARow, bool AShifted) noexcept {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ARow)) << 32) | static_cast<uint32_t>(ACol) |
           (AShifted ? 0x80000000ull : 0);
  }

  void Paint(const TWanted& AWanted) {
    const TWorksheet& sheet = FContext.Sheet;
    const TGridViewport& vp = FContext.Controller.Viewport();
    const TCellAddress address = TCellAddress::Create(AWanted.Col, AWanted.Row);
    const std::u16string text = sheet.GetDisplayText(address, FContext.Styles);
    const TCell cell = ShownCell(sheet, address);
    if (text.empty() && cell.RichText.empty()) return;
    const TCenterAcrossRun run = FindCenterAcrossRun(sheet, FContext.Styles, AWanted.Col, AWanted.Row);
    if (run.Owner != AWanted.Col || !run.Spans()) return;
    TGridRect own = vp.GetCellRect(AWanted.Col, AWanted.Row, &sheet);
    // A frozen owner's rectangle does not move with scrolling, so the scroll offset is applied by
    // hand. With FScrollX at 120, a left edge of 50 becomes -70; in a right-to-left sheet the sign
    // is reversed.
    if (AWanted.Shifted) {
      const float dx = FContext.Pane.RightToLeft ? vp.FScrollX : -vp.FScrollX;
      own.Left += dx;
      own.Right += dx;
    }
    const TGridRect whole = CenterAcrossRect(sheet, vp, run, own);
    // For a shifted owner the first column after the frozen ones is passed, so that Clamp cuts to
    // the scrolled pane instead of the frozen one the owner belongs to.
    const TGridRect shown =
        FContext.Clamp(whole, AWanted.Shifted ? FContext.Pane.FrozenCols + 1 : AWanted.Col, AWanted.Row);
    if (!GridRectPaintable(shown, FContext.Clip)) return;
    const TCellFormat format = sheet.ResolveFormat(address, FContext.Styles);
    const TCellPaintInfo info{AWanted.Col, AWanted.Row, 1, 1, own, false, false};
    // The text is centred over the whole run and clipped to the part shown, so it lines up with
    // the same run painted elsewhere.
    PaintCellTextInto(FContext, info, format, own, shown, cell, text, &whole);
  }

  const TCellPaintContext& FContext;
  std::unordered_map<int32_t, TLastCell> FLast;  // per row, the last centred-across cell visited
  std::unordered_set<uint64_t> FPainted;
  std::unordered_set<uint64_t> FWanted;
  std::vector<TWanted> FOrder;  // the owners wanted, in the order met
};

// Runs the paint list twice, first for what lies beneath and then for the text, and finishes with
// the run owners the list did not cover. The order matters: text may spread over neighbours, whose
// fills and borders must therefore already be down.
void RunCellPasses(const TCellPaintContext& AContext, const std::vector<TCellPaintInfo>& AList,
                   const TPassOptions& AOptions) {
  IGridCanvas* canvas = AContext.Canvas;
  const TGridController& ctl = AContext.Controller;
  const TWorksheet& sheet = AContext.Sheet;
  // First pass: what lies under the text. The formats it resolves serve the second pass too.
  // Within a pane every fill goes down before any border: a border sits on the cell's edge, and on
  // a canvas that snaps lines to whole pixels its right or lower half lies in the next cell, whose
  // fill would otherwise cover it. The panes follow one another as the list brings them.
  // The formats of the cells painted only, painted[i] - 1 being cell i's.
  std::vector<TCellFormat> formats;
  formats.reserve(AList.size());
  // Zero means the cell was not painted, so positions are stored one higher. If the first and
  // third of three cells are painted, this holds 1, 0, 2 and formats has two entries.
  std::vector<uint32_t> painted(AList.size(), 0);
  const TGridPaneGeometry& pane = AContext.Pane;
  // Gives the cell's pane as a number from 0 to 3: 1 for a frozen column, 2 for a frozen row, 3
  // for the corner where both are frozen.
  auto paneOf = [&pane](const TCellPaintInfo& AInfo) noexcept {
    return (pane.IsFrozenCol(AInfo.Col) ? 1 : 0) | (pane.IsFrozenRow(AInfo.Row) ? 2 : 0);
  };
  // Takes the list in stretches of neighbouring entries from the same pane. Fills precede borders
  // within a stretch, so that promise rests on the list keeping a pane's cells together.
  for (size_t first = 0; first < AList.size();) {
    size_t last = first + 1;
    while (last < AList.size() && paneOf(AList[last]) == paneOf(AList[first])) ++last;
    for (size_t i = first; i < last; ++i) {
      const TCellPaintInfo& info = AList[i];
      if (info.SkipPaint) continue;
      const TGridRect r = AContext.Clamp(info.ContentRect, info.Col, info.Row);
      if (!GridRectPaintable(r, AContext.Clip)) continue;
      // The reference holds until the next emplace_back, which is why the second pass reaches
      // formats by index.
      const TCellFormat& format =
          formats.emplace_back(sheet.ResolveFormat(TCellAddress::Create(info.Col, info.Row), AContext.Styles));
      painted[i] = static_cast<uint32_t>(formats.size());
      PaintCellBackground(AContext, format, info.Col, info.Row, r);
    }
    for (size_t i = first; i < last; ++i) {
      if (!painted[i]) continue;
      const TCellPaintInfo& info = AList[i];
      const TGridRect r = AContext.Clamp(info.ContentRect, info.Col, info.Row);
      PaintCellBorders(AContext, formats[painted[i] - 1], info.Col, info.Row, r, AOptions.Diagonals);
      if (AOptions.Markers) PaintCommentMarker(AContext, info.Col, info.Row, r);
      // Sparklines lie in the cell's side record and go above its fill and borders but beneath the
      // text, which comes in the second pass.
      if (TCellStore::TEntryPtr e = sheet.Cells().Find(TCellAddress::Create(info.Col, info.Row).Packed()))
        if (const TCellStore::TSideRecord* side = e->Side(); side && side->Sparkline().Kind != spkNone)
          PaintSparkline(canvas, side->Sparkline(), r);
    }
    first = last;
  }
  // Second pass: the text, over the neighbours' grid lines.
  const TGridCustomDrawCellEvent& onCustom = ctl.OnCustomDrawCell();
  const bool custom = AOptions.CustomDraw && static_cast<bool>(onCustom);
  TCenterAcrossOwners across(AContext);
  for (size_t i = 0; i < AList.size(); ++i) {
    const TCellPaintInfo& info = AList[i];
    if (info.SkipPaint) continue;
    const TGridRect content = AContext.Clamp(info.ContentRect, info.Col, info.Row);
    if (!GridRectPaintable(content, AContext.Clip) || !painted[i]) continue;
    const TCellAddress address = TCellAddress::Create(info.Col, info.Row);
    const std::u16string text = sheet.GetDisplayText(address, AContext.Styles);
    const TCell cell = ShownCell(sheet, address);
    const TCellFormat& format = formats[painted[i] - 1];
    // This must come before the exit for empty cells below, because fillers have no text and they
    // are the ones that bring in an owner out of view.
    if (format.Alignment.Horizontal == haCenterContinuous) across.Visit(info, cell, text);
    if (text.empty() && cell.RichText.empty()) {
      // The custom draw event also fires for cells without text, with the cell's clamped
      // rectangle; for cells with text it follows the text.
      if (custom) onCustom(&AContext.Controller, canvas, info.Col, info.Row, content);
      continue;
    }
    TGridRect textRect, layout;
    if (!CellTextRect(AContext, info, format, cell, text, textRect, &layout)) continue;
    PaintCellTextInto(AContext, info, format, content, textRect, cell, text, &layout);
    if (custom) onCustom(&AContext.Controller, canvas, info.Col, info.Row, content);
  }
  across.PaintUnlisted();
}

// A chart sheet has no cells, headers or grid lines: its chart fills the view, inside a margin.
void PaintChartSheet(const TWorksheet& ASheet, const TGridViewport& AViewport, IGridCanvas* ACanvas) {
  // An unset DPI counts as 96. The margin scales with it: 8 pixels at 96, 16 at 192.
  const int32_t dpi = AViewport.FDPI > 0 ? AViewport.FDPI : 96;
  const float margin = 8.0f * static_cast<float>(dpi) / 96.0f;
  const TGridRect area =
      TGridRect::Create(margin, margin, AViewport.FClientWidth - margin, AViewport.FClientHeight - margin);
  // The drawings share the same area and follow the stack order, so a later one covers an earlier
  // one.
  for (const int32_t index : SheetDrawingStackOrder(&ASheet))
    PaintSheetDrawing(ACanvas, ASheet.Drawings().GetItem(index), area, dpi);
}

void PaintDrawingsAndSlicers(const TCellPaintContext& AContext) {
  PaintSheetDrawings(AContext.Canvas, &AContext.Sheet, AContext.Controller.Viewport(), AContext.Clip);
  PaintSheetSlicers(AContext);
}

void PaintFreezeLines(const TCellPaintContext& AContext) {
  const TGridPaneGeometry& g = AContext.Pane;
  IGridCanvas* c = AContext.Canvas;
  const uint32_t color = AContext.Controller.FreezeLineColor();
  // Two pixels across the split, filled rather than stroked: they end where they are meant to,
  // so that a paint of a part of the view leaves the pixels a paint of all of it leaves.
  if (g.FrozenCols > 0) {
    // Two pixels centred on the split: for SplitX at 200 the line fills 199 to 201. It runs down
    // to the clip's bottom because the geometry has no lower edge.
    const TGridRect r = TGridRect::Create(g.SplitX - 1, g.DataTop, g.SplitX + 1, AContext.Clip.Bottom);
    if (GridRectPaintable(r, AContext.Clip)) c->FillRect(r.Left, r.Top, r.Right, r.Bottom, color);
  }
  if (g.FrozenRows > 0) {
    const TGridRect r = TGridRect::Create(g.DataLeft, g.SplitY - 1, g.DataRight, g.SplitY + 1);
    if (GridRectPaintable(r, AContext.Clip)) c->FillRect(r.Left, r.Top, r.Right, r.Bottom, color);
  }
}

// Yields null for a null object and for one of another type, so the callers' single null check
// covers both.
TGridController* AsController(TObject* AController) noexcept { return dynamic_cast<TGridController*>(AController); }

// The screen pass over the active pane, or over the whole view without a split.
void RenderPane(TGridController& AController, TWorksheet& ASheet, IGridCanvas* ACanvas, const TGridRect& AClip) {
  // Built here, after the caller activated the pane, so its geometry belongs to the pane being
  // painted.
  const TCellPaintContext context(AController, ASheet, ACanvas, AClip, false);
  ACanvas->FillRect(AClip.Left, AClip.Top, AClip.Right, AClip.Bottom, context.SheetBackground);
  // A chart sheet ends here, before cells, selection, freeze lines and headers.
  if (ASheet.IsChartSheet()) return PaintChartSheet(ASheet, AController.Viewport(), ACanvas);
  {
    // The list lives in its own block and is released before the drawings are painted.
    const std::vector<TCellPaintInfo> list =
        TGridLayoutEngine::BuildPaintList(&ASheet, AController.Viewport(), AController.GetVisibleRange());
    RunCellPasses(context, list, TPassOptions{});
  }
  PaintDrawingsAndSlicers(context);
  // From here on later layers cover earlier ones: the selection lies over cells and drawings, the
  // freeze lines over the selection, and the headers over whatever reached into their strip.
  PaintSelectionOverlays(context);
  PaintFreezeLines(context);
  PaintHeaders(context, AController.GetVisibleRange());
}

// The bars of a split window: a band in the headers' colour, edged with their line colour.
void PaintSplitBars(const TGridController& AController, const TWorksheet& ASheet, IGridCanvas* ACanvas,
                    const TGridRect& AClip) {
  const TQuadrivonUiTheme* theme = AController.UiTheme() ? AController.UiTheme() : QuadrivonDefaultUiTheme();
  const TGridViewport& vp = AController.Viewport();
  for (const TGridRect& bar : {vp.VerticalSplitBar(&ASheet), vp.HorizontalSplitBar(&ASheet)}) {
    // An empty bar rectangle is skipped here, so neither direction needs its own test for a split.
    if (!GridRectPaintable(bar, AClip)) continue;
    ACanvas->FillRect(bar.Left, bar.Top, bar.Right, bar.Bottom, theme->HeaderBackground());
    ACanvas->DrawRect(bar.Left, bar.Top, bar.Right, bar.Bottom, theme->HeaderLine(), 1);
  }
}

}  // namespace

// Does nothing without a controller, a canvas or an active sheet. Without a split the whole clip
// is one pane; otherwise up to four panes are activated and painted in turn, and the bars between
// them come last.
void TGridRenderer::RenderSheet(TObject* AController, IGridCanvas* ACanvas, const TGridRect& AClipRect) {
  TGridController* ctl = AsController(AController);
  if (!ctl || !ACanvas) return;
  TWorksheet* sheet = ctl->ActiveSheet();
  if (!sheet) return;
  TGridViewport& vp = ctl->Viewport();
  if (!vp.HasSplit(sheet)) return RenderPane(*ctl, *sheet, ACanvas, AClipRect);
  // Each pane is painted in its rectangle as the active one; the active pane comes back after.
  struct TActivePane {
    TGridViewport& Viewport;
    const TWorksheet* Sheet;
    bool Cols, Rows;
    // Runs on leaving the function, also when painting a pane throws, so the viewport is not left
    // on a pane the user did not choose.
    ~TActivePane() { Viewport.ActivatePane(Cols, Rows, Sheet); }
  } active{vp, sheet, vp.ActiveLeadCols(sheet), vp.ActiveLeadRows(sheet)};
  // Read once before the loop, which changes the active pane as it goes.
  const bool splitCols = vp.SplitPaneWidth(sheet) > 0, splitRows = vp.SplitPaneHeight(sheet) > 0;
  for (const bool rows : {true, false}) {
    for (const bool cols : {true, false}) {
      // With columns split and rows not, the two passes with rows set remain and two panes are
      // painted; with both split there are four.
      if ((!rows && !splitRows) || (!cols && !splitCols)) continue;
      const TGridRect pane = vp.PaneRect(cols, rows, sheet);
      const TGridRect clip =
          TGridRect::Create(std::max(pane.Left, AClipRect.Left), std::max(pane.Top, AClipRect.Top),
                            std::min(pane.Right, AClipRect.Right), std::min(pane.Bottom, AClipRect.Bottom));
      // A pane outside the area to repaint is skipped before it is activated.
      if (!(clip.Right > clip.Left) || !(clip.Bottom > clip.Top)) continue;
      vp.ActivatePane(cols, rows, sheet);
      ACanvas->PushClip(clip.Left, clip.Top, clip.Right, clip.Bottom);
      // The clip has to be popped on both ways out, or it would stay on the canvas after an
      // exception.
      try {
        RenderPane(*ctl, *sheet, ACanvas, clip);
      } catch (...) {
        ACanvas->PopClip();
        throw;
      }
      ACanvas->PopClip();
    }
  }
  // The bars are measured with the original pane active again. The destructor repeats the call at
  // the end with the same values.
  vp.ActivatePane(active.Cols, active.Rows, sheet);
  PaintSplitBars(*ctl, *sheet, ACanvas, AClipRect);
}

void TGridRenderer::RenderSheetContent(TObject* AController, IGridCanvas* ACanvas, const TGridRect& AClipRect,
                                       bool APrintGridlines, bool APrintHeadings) {
  // A range starting at 0 is no valid cell range, and the overload then falls back to the
  // controller's visible range.
  RenderSheetContent(AController, ACanvas, AClipRect, APrintGridlines, APrintHeadings, TCellRange{0, 0, 0, 0});
}

void TGridRenderer::RenderSheetContent(TObject* AController, IGridCanvas* ACanvas, const TGridRect& AClipRect,
                                       bool APrintGridlines, bool APrintHeadings, const TCellRange& APrintRange) {
  TGridController* ctl = AsController(AController);
  if (!ctl || !ACanvas) return;
  TWorksheet* sheet = ctl->ActiveSheet();
  if (!sheet) return;
  // Declared before the setters below and alive to the end of the function, so the sheet gets its
  // own flags back on return and on an exception.
  const TSheetFlagsGuard restore(*sheet);
  sheet->SetShowGridLines(APrintGridlines);
  sheet->SetShowHeaders(APrintHeadings);
  // Cleared before the context and the visible range are taken, since both depend on the frozen
  // counts.
  sheet->SetFrozenRows(0);
  sheet->SetFrozenCols(0);
  const TCellPaintContext context(*ctl, *sheet, ACanvas, AClipRect, true);
  TVisibleRange range = ctl->GetVisibleRange();
  const TCellRange print = APrintRange.Normalize();
  // The two range types order their fields differently: here both columns come first, then both
  // rows.
  if (print.StartCol >= 1 && print.StartRow >= 1) range = {print.StartCol, print.EndCol, print.StartRow, print.EndRow};
  ACanvas->FillRect(AClipRect.Left, AClipRect.Top, AClipRect.Right, AClipRect.Bottom, 0xFFFFFF);
  {
    const std::vector<TCellPaintInfo> list = TGridLayoutEngine::BuildPaintList(sheet, ctl->Viewport(), range);
    TPassOptions options;
    options.Print = true;
    options.Diagonals = false;
    options.Markers = false;
    options.CustomDraw = false;
    RunCellPasses(context, list, options);
  }
  PaintDrawingsAndSlicers(context);
  // The headings take the same range as the cells, so they match the printed columns and rows.
  if (APrintHeadings) PaintHeaders(context, range);
}

// Gives the rectangle a cell's shown text takes up, following the same choices as CellTextRect: a
// centred run first, then overflow, otherwise the merged cell. Unlike there, the result is not cut
// to the pane.
TGridRect TGridRenderer::GetEditOverflowRect(TObject* AController, int32_t ACol, int32_t ARow) {
  TGridController* ctl = AsController(AController);
  if (!ctl) return {};
  const TGridRect merged = ctl->GetMergedCellRect(ACol, ARow);
  TWorksheet* sheet = ctl->ActiveSheet();
  TWorkbook* book = ctl->Workbook();
  if (!sheet || !book || ACol < 1 || ARow < 1 || ACol > MaxColumns || ARow > MaxRows) return merged;
  const TCellAddress address = TCellAddress::Create(ACol, ARow);
  const TCellFormat format = sheet->ResolveFormat(address, &book->StyleSheet());
  const TCell cell = ShownCell(*sheet, address);
  const std::u16string text = sheet->GetDisplayText(address, &book->StyleSheet());
  if (text.empty()) return merged;
  if (format.Alignment.Horizontal == haCenterContinuous) {
    const TCenterAcrossRun run = FindCenterAcrossRun(*sheet, &book->StyleSheet(), ACol, ARow);
    // A cell inside a run that is not its owner keeps its own rectangle. For a lone owner
    // CenterAcrossRect adds nothing, so the merged rectangle comes back unchanged.
    return run.Owner == ACol ? CenterAcrossRect(*sheet, ctl->Viewport(), run, merged) : merged;
  }
  if (format.Alignment.WrapText || !IsOverflowCandidate(cell)) return merged;
  int32_t spanCols = 1, spanRows = 1;
  // The span matters for the starting column: text growing past a merged cell has to begin beyond
  // the merge's last column.
  if (!sheet->GetMergeSpan(ACol, ARow, spanCols, spanRows)) spanCols = 1;
  const THorizontalAlignment align = ResolveOverflowAlign(format, text, false);
  const int32_t start = OverflowStartColumn(TGridViewport::SheetRightToLeft(sheet), align, ACol, spanCols);
  return ComputeOverflowRect(*sheet, book, ctl->Viewport(), start, ARow, ACol, ARow, merged, align);
}

// Returns the smallest rectangle around the centre-across runs whose owners lie in the range, or
// an empty one if there are none. Runs at 10 to 110 and 60 to 300, in rows from 20 to 40 and 40 to
// 60, give (10, 20, 300, 60).
TGridRect TGridRenderer::GetResultRunsRect(TObject* AController, const TCellRange& ARange) {
  TGridController* ctl = AsController(AController);
  const TWorksheet* sheet = ctl ? ctl->ActiveSheet() : nullptr;
  if (!sheet) return {};
  const TQuadrivonStyleSheet* styles = ctl->Workbook() ? &ctl->Workbook()->StyleSheet() : nullptr;
  TGridRect out;
  // The first run replaces the initial rectangle instead of joining it, since a default rectangle
  // would otherwise pull the union towards its own position.
  bool any = false;
  const TGridRect whole = TGridRect::Create(0, 0, ctl->Viewport().FClientWidth, ctl->Viewport().FClientHeight);
  // Only stored cells own runs: the cost follows what the range holds, not its area.
  sheet->Cells().ForEachInRange(ARange.Normalize(), [&](const TCellStore::TEntry& AEntry) {
    const TCellAddress a = AEntry.Address();
    const TCenterAcrossRun run = FindCenterAcrossRun(*sheet, styles, a.Col, a.Row);
    // Stored fillers are visited as well; going by the owner counts a run once.
    if (run.Owner != a.Col || !run.Spans()) return;
    // A split window may show the run in more than one pane.
    const TGridRect r = ctl->Viewport().HasSplit(sheet)
                            ? whole
                            : CenterAcrossRect(*sheet, ctl->Viewport(), run, ctl->GetCellRect(a.Col, a.Row));
    out = any ? TGridRect::Create(std::min(out.Left, r.Left), std::min(out.Top, r.Top), std::max(out.Right, r.Right),
                                  std::max(out.Bottom, r.Bottom))
              : r;
    any = true;
  });
  return out;
}

// Gives the area to repaint when a cell changes: the full width of the data area at the cell's
// height. A new value can start or stop text spreading from either side, so the cell alone is too
// little. With the data area from 40 to 800, a cell at 200 to 264 yields 40 to 800.
TGridRect TGridRenderer::GetCellChangeRect(TObject* AController, int32_t ACol, int32_t ARow) {
  TGridController* ctl = AsController(AController);
  if (!ctl) return {};
  const TGridRect merged = ctl->GetMergedCellRect(ACol, ARow);
  const TWorksheet* sheet = ctl->ActiveSheet();
  if (!sheet) return merged;
  const TGridViewport& vp = ctl->Viewport();
  // A split window may show the cell in more than one pane.
  if (vp.HasSplit(sheet)) return TGridRect::Create(0, 0, vp.FClientWidth, vp.FClientHeight);
  return TGridRect::Create(std::min(merged.Left, vp.DataLeft(sheet)), merged.Top,
                           std::max(merged.Right, vp.DataRight(sheet)), merged.Bottom);
}

}  // namespace Quadrivon
