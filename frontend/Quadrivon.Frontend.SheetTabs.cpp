/*
 * Computes sheet tab places, scroll positions, paint rectangles and splitter widths as plain
 * integers, drawing nothing itself. LayoutSheetTabs produces slots in content coordinates, the
 * same space in which TSheetTabScroll measures Position and EnsureVisible takes a tab's left edge.
 * TSheetTabRepeat stores just the step and moves the scroll object handed to it, so Start and the
 * Ticks after it need the same object. DPI scaling goes through TabScale and TabMulDiv. The free
 * functions keep no state between calls; TabStripLayoutWidth leaves its memory with the caller.
 */
#include "Quadrivon.Frontend.SheetTabs.hpp"

#include <algorithm>
#include <limits>

#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

int32_t TabMulDiv(int32_t ANumber, int32_t ANumerator, int32_t ADenominator) noexcept {
  if (ADenominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(ANumber) * ANumerator;
  const bool negative = (product < 0) != (ADenominator < 0);
  const uint64_t p = product < 0 ? static_cast<uint64_t>(-(product + 1)) + 1 : static_cast<uint64_t>(product);
  const uint64_t d = ADenominator < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(ADenominator))
                                      : static_cast<uint64_t>(ADenominator);
  // Adding half the divisor to the magnitude rounds halves up, and the sign returns afterwards: 5
  // * 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3.
  const uint64_t q = (p + d / 2) / d;
  // A negative result may reach 2^31 in magnitude, one more than a positive one.
  if (q > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0)) return -1;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

// A density below 96 counts as 96, so sizes grow but never shrink: 220 gives 330 at 144.
int32_t TabScale(int32_t AValue, int32_t APixelsPerInch) noexcept {
  return TabMulDiv(AValue, std::max(96, APixelsPerInch), 96);
}

// ---- tabs and their places ----

bool SheetTabShown(const TWorkbook* AWorkbook, int32_t AIndex, bool AShowHiddenSheets) noexcept {
  if (!AWorkbook) return false;
  const TWorksheet* sheet = AWorkbook->GetSheet(AIndex);
  return sheet && (sheet->IsVisible() || AShowHiddenSheets);
}

// Activating a sheet can widen its tab and shift its neighbours, so the layout must be redone: a
// caption of 30 takes 54 inactive and 70 active.
int32_t SheetTabWidth(int32_t ATextWidth, bool AActive) noexcept {
  return std::max(44, ATextWidth + 24 + (AActive ? 16 : 0));
}

int32_t NewButtonWidth(int32_t ATextWidth) noexcept { return ATextWidth < 0 ? 36 : std::max(36, ATextWidth + 24); }

int32_t MoreButtonWidth(int32_t ATextWidth) noexcept { return ATextWidth < 0 ? 28 : std::max(28, ATextWidth + 12); }

TSheetTabLayout LayoutSheetTabs(const TWorkbook* AWorkbook, bool AShowHiddenSheets, bool AStripRightToLeft,
                                const TTabTextMeasure& AMeasure) {
  TSheetTabLayout layout;
  if (!AWorkbook) return layout;
  const int32_t active = AWorkbook->ActiveSheetIndex();
  const TWorksheet* activeSheet = AWorkbook->GetSheet(active);
  layout.RightToLeft = AStripRightToLeft || (activeSheet && activeSheet->RightToLeft());

  for (int32_t i = 0; i < AWorkbook->SheetCount(); ++i) {
    if (!SheetTabShown(AWorkbook, i, AShowHiddenSheets)) continue;
    const TWorksheet* sheet = AWorkbook->GetSheet(i);
    TSheetTabSlot slot;
    slot.SheetIndex = i;
    slot.Active = i == active;
    slot.Hidden = !sheet->IsVisible();
    slot.Width = SheetTabWidth(AMeasure ? std::max(0, AMeasure(sheet->Name())) : 0, slot.Active);
    layout.Tabs.push_back(slot);
  }

  // The total must be known before placing, because right-to-left tabs start from its far edge.
  // Widths 44 and 60 give 2 + 50 + 66 = 118: lefts are 2 and 52 left to right, 72 and 6 right to
  // left.
  layout.ContentWidth = SheetTabMargin;
  for (const TSheetTabSlot& slot : layout.Tabs) layout.ContentWidth += slot.Width + SheetTabGap;

  int32_t x = layout.RightToLeft ? layout.ContentWidth - SheetTabMargin : SheetTabMargin;
  for (std::size_t k = 0; k < layout.Tabs.size(); ++k) {
    TSheetTabSlot& slot = layout.Tabs[k];
    if (layout.RightToLeft) {
      x -= slot.Width;
      slot.Left = x;
      x -= SheetTabGap;
    } else {
      slot.Left = x;
      x += slot.Width + SheetTabGap;
    }
    // The neighbour is the next entry in Tabs, not the next sheet index, so a sheet without a tab
    // between this one and the active one does not bring the divider back.
    const int32_t nextShown = k + 1 < layout.Tabs.size() ? layout.Tabs[k + 1].SheetIndex : -1;
    slot.ShowDivider = !slot.Active && nextShown != active;
    if (slot.Active) layout.ActiveSlot = static_cast<int32_t>(k);
  }
  return layout;
}

// ---- scrolling ----

int32_t TSheetTabScroll::MaxScroll() const noexcept { return std::max(0, ContentWidth - std::max(0, ViewportWidth)); }

// ContentWidth and ViewportWidth are plain fields, so call this after changing either to bring
// Position back into range.
void TSheetTabScroll::Clamp() noexcept { Position = std::max(0, std::min(Position, MaxScroll())); }

void TSheetTabScroll::ScrollBy(int32_t ADelta) noexcept {
  Position += ADelta;
  Clamp();
}

void TSheetTabScroll::EnsureVisible(int32_t ALeft, int32_t AWidth) noexcept {
  const int32_t w = ViewportWidth;
  if (w <= 0) return;
  if (ALeft < Position) Position = ALeft;
  else if (ALeft + AWidth > Position + w) Position = ALeft + AWidth - w;
  Clamp();
}

// The result tells whether the strip can scroll, not whether it moved: at an end, or for a delta
// of 3 that divides to 0, it is still true.
bool TSheetTabScroll::Wheel(int32_t AWheelDelta) noexcept {
  if (MaxScroll() < 1) return false;
  ScrollBy(-(AWheelDelta / 4));  // C++ division truncates toward zero
  return true;
}

void TSheetTabScroll::MorePage(int32_t APixelsPerInch) noexcept {
  const int32_t max = MaxScroll();
  if (max <= 0) return;
  // With content 1000 and viewport 600 at 96 DPI, presses go 0, 300, 400 (clamped), then back to
  // 0.
  if (Position < max) {
    const int32_t page = TabScale(220, APixelsPerInch);
    ScrollBy(ViewportWidth > 0 ? std::max(page, ViewportWidth / 2) : page);
  } else {
    Position = 0;
    Clamp();
  }
}

namespace {

// The sign of ADelta picks the end to test. Zero would test the right end, so both callers rule it
// out first.
bool AtEnd(const TSheetTabScroll& AScroll, int32_t ADelta) noexcept {
  return ADelta < 0 ? AScroll.Position < 1 : AScroll.Position >= AScroll.MaxScroll();
}

}  // namespace

int32_t TSheetTabRepeat::Start(TSheetTabScroll& AScroll, int32_t ADelta) noexcept {
  if (AScroll.MaxScroll() <= 0 || ADelta == 0 || AtEnd(AScroll, ADelta)) return 0;
  FDelta = ADelta;
  AScroll.ScrollBy(ADelta);
  // Checked again after the step, so no timer is asked for when the first step already reached the
  // end.
  if (AtEnd(AScroll, ADelta)) {
    Stop();
    return 0;
  }
  return FirstDelay;
}

// The end is noticed one tick late: with MaxScroll 250 and a step of 100, the tick that reaches
// 250 still returns 50 and the next one returns 0.
int32_t TSheetTabRepeat::Tick(TSheetTabScroll& AScroll) noexcept {
  if (FDelta == 0 || AtEnd(AScroll, FDelta)) {
    Stop();
    return 0;
  }
  AScroll.ScrollBy(FDelta);
  return RepeatDelay;
}

// ---- looks ----

bool ActiveCaptionIsWhite(uint32_t AColor) noexcept {
  const uint32_t r = AColor & 0xFF, g = (AColor >> 8) & 0xFF, b = (AColor >> 16) & 0xFF;
  // The weights add up to 1000, so the limit equals a grey level of 128, and 0x808080 itself still
  // gets white.
  return 299 * r + 587 * g + 114 * b <= 128000;
}

int32_t SheetTabsPreferredHeight(int32_t AFontPixelHeight) noexcept {
  // The sign of the font height is dropped, so -16 and 16 both give 16 + 4 + 8 = 28.
  int32_t h = AFontPixelHeight < 0 ? -AFontPixelHeight : AFontPixelHeight;
  if (h < 8) h = 12;
  return std::max(22, h + h / 4 + 8);
}

int32_t TabArrowButtonWidth(int32_t AFontPoints, int32_t APixelsPerInch) noexcept {
  const int32_t ppi = std::max(96, APixelsPerInch);
  return std::max(TabScale(14, ppi), TabMulDiv(std::max(8, AFontPoints), ppi, 72) + TabScale(4, ppi));
}

TSheetTabPaint SheetTabPaint(const TTabRect& AClient, bool AActive, bool AIsButton, bool AShowDivider,
                             int32_t APixelsPerInch) noexcept {
  TSheetTabPaint paint;
  const TTabRect& r = AClient;
  const int32_t accentHeight = std::max(2, TabScale(2, APixelsPerInch));
  const int32_t gap = std::max(2, TabScale(2, APixelsPerInch));
  const int32_t inset = TabScale(6, APixelsPerInch);
  const TTabLine right{r.Right - 1, r.Top + inset, r.Bottom - inset};
  if (AActive) {
    const int32_t side = TabScale(4, APixelsPerInch);
    const TTabRect r2{r.Left + side, r.Top, r.Right - side, r.Bottom};
    paint.HasBody = true;
    paint.Radius = std::max(4, TabScale(6, APixelsPerInch));
    // Starting Radius higher puts the upper rounded corners outside the tab. For a client of 0, 0,
    // 100, 30 at 96 DPI the body is 4, -6, 97, 31 and the accent 16, 26, 84, 28.
    paint.Body = {r2.Left, r2.Top - paint.Radius, r2.Right + 1, r2.Bottom + 1};
    paint.Accent = {r2.Left + 12, r2.Bottom - gap - accentHeight, r2.Right - 12, r2.Bottom - gap};
    paint.Dividers = {{r.Left, r.Top + inset, r.Bottom - inset}, right};
    paint.Caption = {r2.Left, r2.Top, r2.Right, r2.Bottom - gap - accentHeight};
  } else {
    if (!AIsButton && AShowDivider) paint.Dividers = {right};
    paint.Caption = r;
  }
  return paint;
}

// ---- the splitter ----

int32_t TabSplitterDragWidth(int32_t ADownWidth, int32_t ADownX, int32_t AX, int32_t AMinSize,
                             int32_t AParentClientWidth, int32_t ASplitterWidth) noexcept {
  // Measured from where the drag began, not from the previous move, so clamped moves leave no
  // drift. 64 bits keep the sums from overflowing.
  const int64_t wanted = static_cast<int64_t>(ADownWidth) + (static_cast<int64_t>(AX) - ADownX);
  int64_t width = std::max<int64_t>(wanted, AMinSize);
  if (AParentClientWidth >= 0) {
    const int64_t limit =
        std::max<int64_t>(static_cast<int64_t>(AParentClientWidth) - ASplitterWidth - TabSplitterRoomRight, AMinSize);
    width = std::min(width, limit);
  }
  width = std::clamp<int64_t>(width, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(width);
}

int32_t TabStripLayoutWidth(int32_t ABarWidth, int32_t ASplitterWidth, bool AAuto, int32_t& ARemembered) noexcept {
  const int32_t upper = std::max(80, ABarWidth - ASplitterWidth - 80);
  // ARemembered is stored before the upper limit applies: a bar of 200 with a splitter of 6
  // remembers 116 but returns 114. Without AAuto it is left untouched, so a narrow bar does not
  // lose the wider choice.
  if (AAuto) ARemembered = std::max(80, TabMulDiv(std::max(0, ABarWidth - ASplitterWidth), 60, 100));
  return std::min(std::max(80, ARemembered), upper);
}

std::vector<TTabRect> TabSplitterGripDots(int32_t AClientWidth, int32_t AClientHeight, int32_t APixelsPerInch) {
  const int32_t r = std::max(1, TabScale(2, APixelsPerInch));
  const int32_t q = std::max(4, TabScale(5, APixelsPerInch));
  const int32_t cx = AClientWidth / 2, cy = AClientHeight / 2;
  std::vector<TTabRect> dots;
  // Each box is 2r + 1 pixels a side, centred on its dot: 5 pixels at 96 DPI, with centres 5
  // apart.
  for (const int32_t y : {cy - q, cy, cy + q}) dots.push_back({cx - r, y - r, cx + r + 1, y + r + 1});
  return dots;
}

}  // namespace Quadrivon::Frontend
