// The grid view's in-cell drop buttons (list validation, auto-filter, pivot filters), the resize
// and reorder guides, the hover hints over hyperlinks and comments, and the automatic row heights.
#include <algorithm>
#include <cmath>

#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.Comments.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Frontend.DropDowns.hpp"
#include "Quadrivon.Grid.AutoRowHeight.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Vcl {

using namespace ::Vcl;
using ::Vcl::TPoint;
using ::Vcl::TRect;
namespace F = ::Quadrivon::Frontend;

namespace {

// TColor holds its bytes as blue, green, red from high to low, so 0xD77800 is red 0x00, green
// 0x78, blue 0xD7.
constexpr TColor BtnFace = 0xF0F0F0, BtnShadow = 0xA0A0A0, WindowText = 0x000000, Highlight = 0xD77800;

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN and infinities give 0, and
// the clamp to one million either way comes before the cast, so the result fits int32_t whatever
// the layout code passes in.
int32_t RoundPx(double AValue) noexcept {
  if (!std::isfinite(AValue)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(AValue, -1e6, 1e6)));
}

// The left and top edges belong to the rectangle, the right and bottom edges do not. With Left 84
// and Right 100, x = 84 hits and x = 100 misses, so two rectangles sharing an edge never both
// claim a point.
bool Contains(const TRect& R, float AX, float AY) noexcept {
  return !R.IsEmpty() && AX >= static_cast<float>(R.Left) && AX < static_cast<float>(R.Right) &&
         AY >= static_cast<float>(R.Top) && AY < static_cast<float>(R.Bottom);
}

}  // namespace

// ---------------------------------------------------------------- rectangles

TRect TQuadrivonGridView::ValidationDropRect() {
  // The button is a strip 16 pixels wide at the right end of the active cell, over its full
  // height. The merged rectangle is used so that a merged cell gets its button at the outer edge
  // of the whole merge: a cell spanning 100 to 180 has it at 164 to 180.
  if (!FController || !FWorkbook) return {};
  const TGridSelection& sel = FController->Selection();
  const TRect r = GridRectToVclRect(FController->GetMergedCellRect(sel.ActiveCol(), sel.ActiveRow()));
  if (r.IsEmpty()) return {};
  return {r.Right - 16, r.Top, r.Right, r.Bottom};
}

int32_t TQuadrivonGridView::ButtonDpi() {
  // The largest of 96, the control's own density and the viewport's wins: 120 and 144 give 144.
  // Painting and hit testing of filter buttons both take their size from here, so they agree.
  // FController is not checked, so callers must have done that.
  return std::max(std::max(96, CurrentPPI()), FController->Viewport().EffectiveDPI());
}

TRect TQuadrivonGridView::FilterButtonRect(int32_t ACol, int32_t ARow) {
  // The frontend returns the rectangle relative to the grid area; adding the FGridClientRect
  // origin turns it into view coordinates. FController must not be null here.
  const TGridRect b = F::CellDropButtonRect(*FController, ButtonDpi(), ACol, ARow);
  // Written as negated comparisons so that a NaN edge is rejected along with an empty or inverted
  // rectangle.
  if (!(b.Right > b.Left) || !(b.Bottom > b.Top)) return {};
  return {RoundPx(b.Left) + FGridClientRect.Left, RoundPx(b.Top) + FGridClientRect.Top,
          RoundPx(b.Right) + FGridClientRect.Left, RoundPx(b.Bottom) + FGridClientRect.Top};
}

TRect TQuadrivonGridView::AutoFilterDropRect(int32_t ACol) {
  const TWorksheet* sheet = FController ? FController->ActiveSheet() : nullptr;
  // Without a row, the header row of the sheet's own AutoFilter is meant. The overload with a row
  // accepts a cell of whichever filter has a button there.
  return sheet && sheet->AutoFilter().IsEnabled() ? AutoFilterDropRect(ACol, sheet->AutoFilter().HeaderRow()) : TRect{};
}

TRect TQuadrivonGridView::AutoFilterDropRect(int32_t ACol, int32_t ARow) {
  if (!FController || !FWorkbook) return {};
  const TWorksheet* sheet = FController->ActiveSheet();
  // A cell without a filter button yields an empty rectangle, which callers treat as "nothing to
  // draw or hit".
  if (!sheet || !sheet->FilterWithButtonAt(ACol, ARow)) return {};
  return FilterButtonRect(ACol, ARow);
}

void TQuadrivonGridView::ForEachAutoFilterButton(const std::function<bool(int32_t, int32_t, bool)>& AVisit) {
  if (const TWorksheet* sheet = FController ? FController->ActiveSheet() : nullptr)
    F::ForEachAutoFilterButton(*sheet, AVisit);
}

TRect TQuadrivonGridView::PivotFilterDropRect(int32_t ACol, int32_t ARow) {
  if (!FController || !FWorkbook) return {};
  const TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet || !TPivotEngine::IsFilterHeaderCell(sheet, ACol, ARow)) return {};
  return FilterButtonRect(ACol, ARow);
}

TPoint TQuadrivonGridView::AutoFilterDropScreenPoint(int32_t ACol) {
  const TRect r = AutoFilterDropRect(ACol);
  // The point is the button's lower left corner, where a drop-down can hang. With no button it
  // falls back to the view's own top left corner, not the screen's.
  return ClientToScreen(r.IsEmpty() ? TPoint{0, 0} : TPoint{r.Left, r.Bottom});
}

TPoint TQuadrivonGridView::AutoFilterDropScreenPoint(int32_t ACol, int32_t ARow) {
  const TRect r = AutoFilterDropRect(ACol, ARow);
  return ClientToScreen(r.IsEmpty() ? TPoint{0, 0} : TPoint{r.Left, r.Bottom});
}

TPoint TQuadrivonGridView::PivotFilterDropScreenPoint(int32_t ACol, int32_t ARow) {
  const TRect r = PivotFilterDropRect(ACol, ARow);
  return ClientToScreen(r.IsEmpty() ? TPoint{0, 0} : TPoint{r.Left, r.Bottom});
}

void TQuadrivonGridView::ForEachPivotButton(const std::function<bool(int32_t, int32_t)>& AVisit) {
  // Visits, for each pivot table, the page filter cells, then the row field button, then the
  // column field button. Returning true from AVisit ends the whole walk, including the remaining
  // pivot tables. The cells are worked out from the last body range, not searched for.
  const TWorksheet* sheet = FController ? FController->ActiveSheet() : nullptr;
  if (!sheet) return;
  const TSheetPivotTableList& list = sheet->PivotTables();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TPivotTable* pivot = list.GetItem(i);
    if (!pivot) continue;
    const TCellRange body = pivot->LastBody();
    // A pivot table whose last body is not a valid range has no place on the sheet, so it gets no
    // buttons.
    if (body.StartCol < 1 || body.StartRow < 1 || body.EndCol < body.StartCol || body.EndRow < body.StartRow) continue;
    const int32_t c = body.StartCol, r = body.StartRow;
    const int32_t h = std::clamp(pivot->HeaderRowCount(), 1, 1000);
    const int32_t n = static_cast<int32_t>(std::min<size_t>(pivot->FieldsFor(pfrFilter).size(), 1000));
    // The page filters stand above the body with one row left free between. For a body starting at
    // row 10 and three filters, first is 10 - 3 - 1 = 6, so they take rows 6 to 8 and row 9 stays
    // empty.
    const int32_t first = r - n - 1;
    // When the filters would start above row 1 they are left out, but the row and column buttons
    // below are still visited.
    if (n > 0 && first >= 1)
      for (int32_t k = 0; k < n; ++k)
        if (AVisit(c + 1, first + k)) return;
    // The row button sits in the last header row: a body at row 10 with two header rows puts it in
    // row 11. The column button sits in the first header row, one column to the right. The limits
    // are the last row and column of a sheet.
    if (!pivot->FieldsFor(pfrRow).empty() && r + h - 1 <= 1048576 && AVisit(c, r + h - 1)) return;
    if (!pivot->FieldsFor(pfrColumn).empty() && c + 1 <= 16384 && AVisit(c + 1, r)) return;
  }
}

bool TQuadrivonGridView::PivotButtonActive(int32_t ACol, int32_t ARow) {
  TPivotTable* pivot = nullptr;
  int32_t field = -1, ordinal = -1;
  if (!TPivotEngine::ResolveFilterTarget(FController->ActiveSheet(), ACol, ARow, pivot, field, ordinal) || !pivot ||
      field < 0)
    return false;
  // An entry with an empty selection counts as not filtered, the same as no entry at all.
  const auto it = pivot->FilterSelections().find(field);
  return it != pivot->FilterSelections().end() && !it->second.empty();
}

// ---------------------------------------------------------------- painting

void TQuadrivonGridView::PaintDropButton(const TRect& R, bool AActive) {
  TCanvas& canvas = Canvas();
  canvas.Pen.Style = psSolid;
  canvas.Pen.Width = 1;
  canvas.Pen.Color = FAutoFilterBorder;
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = AActive ? FAutoFilterActive : FAutoFilterIdle;
  canvas.Rectangle(R.Left, R.Top, R.Right, R.Bottom);
  float xs[3], ys[3];
  F::DropButtonGlyph(TGridRect::Create(float(R.Left), float(R.Top), float(R.Right), float(R.Bottom)), CurrentPPI(), xs,
                     ys);
  // Pen and brush take the same colour so that the triangle's outline does not stand out from its
  // fill.
  canvas.Pen.Color = FAutoFilterGlyph;
  canvas.Brush.Color = FAutoFilterGlyph;
  const TPoint glyph[] = {
      {RoundPx(xs[0]), RoundPx(ys[0])}, {RoundPx(xs[1]), RoundPx(ys[1])}, {RoundPx(xs[2]), RoundPx(ys[2])}};
  canvas.Polygon(glyph);
}

void TQuadrivonGridView::PaintValidationButton() {
  // These conditions match those in HitValidationDrop. Change both together, or a button will be
  // drawn that does not react, or a click will land on one that is not shown.
  if (!FWorkbook || !FController || FController->IsEditing()) return;
  const TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet) return;
  TDataValidationRule rule;
  const TGridSelection& sel = FController->Selection();
  if (!sheet->Validations().FindRuleAt(sel.ActiveCol(), sel.ActiveRow(), rule) || rule.ValidationType != dvtList ||
      rule.HideDropDown)
    return;
  const TRect r = ValidationDropRect();
  if (r.IsEmpty()) return;
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = BtnFace;
  canvas.FillRect(r);
  canvas.Pen.Style = psSolid;
  canvas.Pen.Width = 1;
  canvas.Pen.Color = BtnShadow;
  // The face is already filled, so the clear brush lets Rectangle draw the border alone.
  canvas.Brush.Style = bsClear;
  canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = WindowText;
  // For a button from (164, 20) to (180, 40), mid is 30 and the triangle has its corners at (168,
  // 28), (176, 28) and (172, 36), pointing down.
  const int32_t mid = r.Top + r.Height() / 2;
  const TPoint glyph[] = {{r.Left + 4, mid - 2}, {r.Right - 4, mid - 2}, {r.Left + r.Width() / 2, r.Bottom - 4}};
  canvas.Polygon(glyph);
}

void TQuadrivonGridView::PaintAutoFilterButtons() {
  if (!FWorkbook || !FController) return;
  ForEachAutoFilterButton([this](int32_t ACol, int32_t ARow, bool AFiltered) {
    const TRect r = FilterButtonRect(ACol, ARow);
    if (!r.IsEmpty()) PaintDropButton(r, AFiltered);
    return false;
  });
}

void TQuadrivonGridView::PaintPivotFilterButtons() {
  if (!FWorkbook || !FController || !FController->ActiveSheet() ||
      FController->ActiveSheet()->PivotTables().Count() == 0)
    return;
  ForEachPivotButton([this](int32_t ACol, int32_t ARow) {
    // PivotFilterDropRect asks the pivot engine again, so a computed cell that the engine does not
    // regard as a filter header gets an empty rectangle and no button.
    const TRect r = PivotFilterDropRect(ACol, ARow);
    if (!r.IsEmpty()) PaintDropButton(r, PivotButtonActive(ACol, ARow));
    return false;
  });
}

void TQuadrivonGridView::PaintResizeGuide() {
  if (!FController) return;
  TCanvas& canvas = Canvas();
  const TRect g = FGridClientRect;
  canvas.Pen.Style = psSolid;
  // A live resize needs no guide because the columns or rows themselves move. Guide positions are
  // relative to the grid area, hence the offsets by g.
  if (!FController->LiveRowColResize() && FController->IsResizing()) {
    canvas.Pen.Width = 1;
    canvas.Pen.Color = 0x000000;
    const int32_t p = RoundPx(FController->ResizeGuidePos());
    if (FController->ResizeKind() == rkCol) {
      canvas.MoveTo(p + g.Left, g.Top);
      canvas.LineTo(p + g.Left, g.Bottom);
    } else {
      canvas.MoveTo(g.Left, p + g.Top);
      canvas.LineTo(g.Right, p + g.Top);
    }
  } else if (FController->IsHeaderReordering()) {
    canvas.Pen.Width = 2;
    canvas.Pen.Color = Highlight;
    const int32_t p = RoundPx(FController->HeaderDragGuidePos());
    if (FController->HeaderDragIsRows()) {
      canvas.MoveTo(g.Left, p + g.Top);
      canvas.LineTo(g.Right, p + g.Top);
    } else {
      canvas.MoveTo(p + g.Left, g.Top);
      canvas.LineTo(p + g.Left, g.Bottom);
    }
  }
  // The reorder guide sets a width of 2; putting it back keeps later drawing on this canvas from
  // inheriting the thick pen.
  canvas.Pen.Width = 1;
}

void TQuadrivonGridView::UpdateResizeFeedback() {
  if (!FController) return;
  // In a live resize, everything from the resized column or row onward shifts, so the repaint
  // starts there and leaves what comes before it alone.
  if (FController->LiveRowColResize()) {
    if (FController->ResizeKind() == rkCol) InvalidateFromCol(FController->ResizeIndex());
    else InvalidateFromRow(FController->ResizeIndex());
    return;
  }
  const int32_t p = RoundPx(FController->ResizeGuidePos());
  // The guide is compared in whole pixels: a move from 100.2 to 100.4 rounds to 100 both times and
  // causes no repaint.
  if (p != FLastResizeGuide) {
    FLastResizeGuide = p;
    InvalidateGridClient();
  }
}

// ---------------------------------------------------------------- hit tests

bool TQuadrivonGridView::HitValidationDrop(float AX, float AY) {
  if (!FWorkbook || !FController || FController->IsEditing()) return false;
  const TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet) return false;
  TDataValidationRule rule;
  const TGridSelection& sel = FController->Selection();
  if (!sheet->Validations().FindRuleAt(sel.ActiveCol(), sel.ActiveRow(), rule) || rule.ValidationType != dvtList ||
      rule.HideDropDown)
    return false;
  // AX and AY are relative to the grid area while the button rectangle is in view coordinates, so
  // the pointer is shifted before the test.
  return Contains(ValidationDropRect(), AX + static_cast<float>(FGridClientRect.Left),
                  AY + static_cast<float>(FGridClientRect.Top));
}

bool TQuadrivonGridView::HitAutoFilterDrop(float AX, float AY, int32_t& ACol, int32_t& ARow) {
  // The outputs are cleared first, so a miss leaves 0, 0, which is no valid cell.
  ACol = ARow = 0;
  if (!FWorkbook || !FController) return false;
  return F::AutoFilterButtonAt(*FController, ButtonDpi(), AX, AY, ACol, ARow);
}

bool TQuadrivonGridView::HitPivotFilterDrop(float AX, float AY, int32_t& ACol, int32_t& ARow) {
  ACol = ARow = 0;
  if (!FWorkbook || !FController || FController->IsEditing()) return false;
  const float x = AX + static_cast<float>(FGridClientRect.Left), y = AY + static_cast<float>(FGridClientRect.Top);
  bool hit = false;
  // Uses the same walk and rectangles as PaintPivotFilterButtons, so what is hit is what was
  // drawn. Returning true stops at the first match.
  ForEachPivotButton([&](int32_t ACellCol, int32_t ACellRow) {
    if (!Contains(PivotFilterDropRect(ACellCol, ACellRow), x, y)) return false;
    ACol = ACellCol;
    ARow = ACellRow;
    hit = true;
    return true;
  });
  return hit;
}

// ---------------------------------------------------------------- hover hints

bool TQuadrivonGridView::FindHyperlinkTarget(int32_t ACol, int32_t ARow, std::u16string& ATarget) {
  ATarget.clear();
  if (!FController || !FController->ActiveSheet()) return false;
  const TWorksheet* sheet = FController->ActiveSheet();
  int32_t col = ACol, row = ARow;
  int32_t ac = 0, ar = 0;
  // Inside a merge the link is looked up at the anchor cell: over C3 in a merged B2:D4, the lookup
  // uses B2.
  if (sheet->Merges().FindAnchor(ACol, ARow, ac, ar)) {
    col = ac;
    row = ar;
  }
  return sheet->FindHyperlink(col, row, ATarget);
}

void TQuadrivonGridView::SetHoverHint(const std::u16string& AText) {
  // Mouse moves over the same target end here; otherwise each one would hide the hint and start
  // its delay again.
  if (AText == Hint) return;
  Hint = AText;
  ShowHint = !AText.empty();
  if (FHintWindow) FHintWindow->ReleaseHint();
  if (FHintTimer) {
    // Switching the timer off and on restarts its interval, so new text waits the full delay.
    // Empty text leaves it off.
    FHintTimer->SetEnabled(false);
    FHintTimer->SetEnabled(!AText.empty());
  }
}

void TQuadrivonGridView::UpdateHyperlinkHover(int32_t ACol, int32_t ARow, const std::u16string& ATarget) {
  std::u16string tip(TrimBlanks(ATarget));
  // A leading # is dropped from the shown text: " #Sheet2!A1 " becomes "Sheet2!A1". A target of
  // only "#" ends up empty and clears the hover.
  if (!tip.empty() && tip.front() == u'#') tip = std::u16string(TrimBlanks(std::u16string_view(tip).substr(1)));
  if (tip.empty()) return ClearHyperlinkHover();
  if (FHoverLinkCol == ACol && FHoverLinkRow == ARow && Hint == tip) return;
  FHoverLinkCol = ACol;
  FHoverLinkRow = ARow;
  SetHoverHint(tip);
}

void TQuadrivonGridView::ClearHyperlinkHover() {
  // A column of -1 means that no link is hovered. The hint is tested as well because SetHoverHint
  // can set one without recording a link cell.
  if (FHoverLinkCol < 0 && Hint.empty()) return;
  FHoverLinkCol = FHoverLinkRow = -1;
  SetHoverHint(u"");
}

void TQuadrivonGridView::SetViewCursor(TCursor ACursor) {
  if (Cursor == ACursor) return;
  Cursor = ACursor;
  // The form reads a control's cursor when the pointer enters it; a change while the pointer
  // stays over the view goes to the window at once.
  TForm* form = ParentForm();
  // Without a window, or with the pointer elsewhere, storing Cursor is enough.
  if (!form || !form->Window() || !MouseInClient()) return;
  Platform::TUiCursor cursor = Platform::ucDefault;
  switch (ACursor) {
    case crCross: cursor = Platform::ucCross; break;
    case crSizeNS: cursor = Platform::ucSizeNS; break;
    case crSizeWE: cursor = Platform::ucSizeWE; break;
    case crHandPoint: cursor = Platform::ucHand; break;
    case crSizeAll: cursor = Platform::ucSizeAll; break;
    // Cursors without a case of their own show as the default one.
    default: break;
  }
  form->Window()->SetCursor(cursor);
}

bool TQuadrivonGridView::MouseInClient() const {
  const TPoint p = ScreenToClient(MouseCursorPos());
  return ClientRect().Contains(p);
}

void TQuadrivonGridView::MouseLeave() {
  TCustomControl::MouseLeave();
  // Without this, the hint and the link cell would outlast the pointer's stay, and the cursor of
  // the last hovered spot would greet its return.
  ClearHyperlinkHover();
  SetViewCursor(crDefault);
}

// ---------------------------------------------------------------- row heights

void TQuadrivonGridView::RefreshAutoRowHeights(bool AAllowShrink) {
  if (!FAutoRowHeight || !FController || !FWorkbook || !FController->ActiveSheet()) return;
  TWorksheet* sheet = FController->ActiveSheet();
  // The lower bound of 1 keeps the range valid, rows 1 to 1, when the sheet reports no used rows.
  TGridAutoRowHeight::RefreshRange(sheet, FWorkbook, 1, std::max(1, sheet->UsedMaxRow()),
                                   FController->Viewport().EffectiveDPI(), AAllowShrink);
  // Must follow the refresh, since changed row heights move the rows beneath them.
  RefreshLayout();
}

}  // namespace Quadrivon::Vcl
