/*
 * Converts between columns and rows and client pixels, for frozen panes, split windows and
 * right-to-left sheets, and bounds the scroll offsets. TSheetAxis answers size and offset
 * questions for one axis from the sheet's sizing; without a sheet, uniform default sizes are used.
 * FScrollX and FScrollY belong to the active pane, while FPanes holds the offsets of the pane
 * beside it and says which side is active. To answer for another pane, the code activates it in a
 * copy and asks the copy. The setters here leave the scroll offsets as they are, so ClampScroll
 * has to follow a change of size or limits.
 */
#include "Quadrivon.Grid.Viewport.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.SheetView.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// Kept as a 64-bit value so that comparisons with cumulative offsets and the clamps below need no
// narrowing.
constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
// Far beyond any sheet at any DPI, yet safe to convert to 64-bit integers.
constexpr double FarPixels = 1e15;

// Trunc of a pixel position; a position that is not a number counts as 0.
int64_t TruncPixels(double AValue) noexcept {
  // Has to come before the clamp, which passes NaN through; converting that to an integer is
  // undefined.
  if (std::isnan(AValue)) return 0;
  return static_cast<int64_t>(std::trunc(std::clamp(AValue, -FarPixels, FarPixels)));
}

// Rounds up for distances measured leftwards: 10.2 gives 11, while 10.0 stays 10.
int64_t CeilPixels(double AValue) noexcept {
  if (std::isnan(AValue)) return 0;
  return static_cast<int64_t>(std::ceil(std::clamp(AValue, -FarPixels, FarPixels)));
}

// Takes 64 bits so that callers can add 1 to an index before it is limited.
int32_t ClampIndex(int64_t AIndex, int32_t AMax) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(AIndex, 1, AMax));
}

// The order of the arguments matters: std::max returns its first one when the comparison fails, so
// NaN becomes 0.
float NonNegative(double AValue) noexcept { return static_cast<float>(std::max(0.0, AValue)); }

// One axis of a sheet's sizing at one DPI. Sizes and offsets are whole pixels; offsets come from
// the sizing's prefix sums, so every search here is a binary search over them.
struct TSheetAxis {
  // A reference into the sheet, so an axis is built for one call and not kept.
  const TRowColSizing& Sizing;
  int32_t Dpi;
  bool Rows;
  int32_t Max;

  // A size of 0 is how the searches below recognise a hidden index.
  int32_t Size(int32_t AIndex) const noexcept {
    return Rows ? Sizing.GetRowHeightPixels(AIndex, Dpi) : Sizing.GetColWidthPixels(AIndex, Dpi);
  }
  int64_t Cum(int32_t AIndex) const noexcept {
    return Rows ? Sizing.GetCumulativeRowHeightBefore(AIndex, Dpi) : Sizing.GetCumulativeColWidthBefore(AIndex, Dpi);
  }
  // The sizing searches with 32-bit offsets; a negative offset counts as the first pixel and one
  // too large as the limit.
  int32_t IndexAt(int64_t AOffset) const noexcept {
    const auto offset = static_cast<int32_t>(std::clamp<int64_t>(AOffset, 0, Int32Max));
    return Rows ? Sizing.FindRowAtOffset(offset, Dpi) : Sizing.FindColAtOffset(offset, Dpi);
  }
  // The sizing's offsets stop growing at the 32-bit limit; beyond it sizes no longer follow from
  // offsets and the searches below step index by index instead.
  bool Saturated() const noexcept { return Cum(Max + 1) >= Int32Max; }

  // The smallest index in ALo..AHi for which APred holds; APred is false, then true. AHi + 1 when none.
  template <class FPred>
  static int32_t FirstWhere(int32_t ALo, int32_t AHi, FPred APred) noexcept {
    // Everything below ALo fails APred and everything above AHi meets it, so when the two cross
    // ALo is the answer. In 1..6 with APred true from 4 on, the probes are 3, 5 and 4, and 4 is
    // returned.
    while (ALo <= AHi) {
      const int32_t mid = ALo + (AHi - ALo) / 2;
      if (APred(mid)) AHi = mid - 1;
      else ALo = mid + 1;
    }
    return ALo;
  }

  // The nearest index before the hidden AIndex with a positive size, or ALo when there is none at
  // or after ALo.
  int32_t VisibleBefore(int32_t AIndex, int32_t ALo) const noexcept {
    // With saturated offsets equal edges no longer prove a size of 0, so the sizes themselves are
    // asked.
    if (Saturated()) {
      while (AIndex > ALo && Size(AIndex) == 0) --AIndex;
      return AIndex;
    }
    // With sizes 20, 20, 0, 0 and AIndex 4 the edge is 40. Index 3 is the first to start at 40, so
    // the result is 2. When ALo starts at the edge as well, everything from ALo on is hidden and
    // ALo is returned although it has no size.
    const int64_t edge = Cum(AIndex);
    if (Cum(ALo) >= edge) return ALo;
    // The last index whose leading edge is before AIndex's has all of its size before that edge.
    return FirstWhere(ALo, AIndex - 1, [&](int32_t I) { return Cum(I) >= edge; }) - 1;
  }

  // The nearest index from the hidden AIndex on with a positive size, or Max.
  int32_t VisibleAtOrAfter(int32_t AIndex) const noexcept {
    if (Saturated()) {
      while (AIndex < Max && Size(AIndex) == 0) ++AIndex;
      return AIndex;
    }
    // The first index whose trailing edge passes this one is the first with a size. FirstWhere
    // gives Max + 1 when there is none, hence the limit to Max.
    const int64_t edge = Cum(AIndex);
    return std::min(Max, FirstWhere(AIndex, Max, [&](int32_t I) { return Cum(I + 1) > edge; }));
  }

  // A hidden index resolves to the nearest visible one before it, not before ALo, and failing
  // that to the nearest visible one after it.
  int32_t StepOverHidden(int32_t AIndex, int32_t ALo) const noexcept {
    // The second step acts when the first found nothing visible. With 2 frozen columns and 3 and 4
    // hidden, index 4 goes back to 3, which is still hidden, and then forward to 5. If nothing
    // there is visible either, a hidden index comes back.
    if (AIndex > ALo && Size(AIndex) == 0) AIndex = VisibleBefore(AIndex, ALo);
    if (AIndex < Max && Size(AIndex) == 0) AIndex = VisibleAtOrAfter(AIndex);
    return AIndex;
  }

  // The scrollable index at an offset from the sheet's origin, at least AFrozen + 1.
  int32_t ScrolledAt(int64_t AOffset, int32_t AFrozen) const noexcept {
    // The sum is made in 64 bits and then clamped: with the whole axis frozen, AFrozen + 1 lies
    // past the end and Max is used instead.
    const int32_t index = ClampIndex(std::max<int64_t>(IndexAt(AOffset), int64_t(AFrozen) + 1), Max);
    return StepOverHidden(index, std::max(1, AFrozen + 1));
  }

  // The frozen index I in 1..AFrozen with Cum(I) <= AOffset < Cum(I + 1); 0 when none.
  int32_t FrozenFromLeading(double AOffset, int32_t AFrozen) const noexcept {
    // The negated tests also turn away NaN. With two columns of 64, offset 64 belongs to column 2,
    // since the first trailing edge beyond 64 is 128. A hidden index is never chosen, because its
    // trailing edge equals that of the index before it.
    if (!(AOffset >= 0) || !(AOffset < static_cast<double>(Cum(AFrozen + 1)))) return 0;
    return FirstWhere(1, AFrozen, [&](int32_t I) { return static_cast<double>(Cum(I + 1)) > AOffset; });
  }

  // The frozen index I in 1..AFrozen with Cum(I) < AOffset <= Cum(I + 1); 0 when none. Used where
  // offsets run against the view's x (right-to-left), keeping each column's left edge inside it.
  int32_t FrozenFromTrailing(double AOffset, int32_t AFrozen) const noexcept {
    // The mirror of FrozenFromLeading: with two columns of 64, offset 64 still belongs to column 1
    // and offset 0 to none.
    if (!(AOffset > 0) || !(AOffset <= static_cast<double>(Cum(AFrozen + 1)))) return 0;
    return FirstWhere(1, AFrozen, [&](int32_t I) { return static_cast<double>(Cum(I + 1)) >= AOffset; });
  }
};

// ADpi has to include the zoom; the callers here pass EffectiveDPI().
TSheetAxis ColAxis(const TWorksheet& ASheet, int32_t ADpi) noexcept {
  return {ASheet.Sizing(), ADpi, false, MaxColumns};
}
TSheetAxis RowAxis(const TWorksheet& ASheet, int32_t ADpi) noexcept { return {ASheet.Sizing(), ADpi, true, MaxRows}; }

// Index under a position when every index is ASize pixels and the first starts at AOrigin.
int32_t UniformIndexAt(double APos, double AOrigin, int32_t ASize, int32_t AMax) noexcept {
  // A position on or before the origin, or one that is not a number, gives the first index. With a
  // size of 64, position 130 from the origin truncates to 2 and gives index 3.
  if (!(APos > AOrigin)) return 1;
  return ClampIndex(TruncPixels((APos - AOrigin) / ASize) + 1, AMax);
}

// A stored limit below 1 stands for the whole sheet.
int32_t EffectiveLimit(int32_t AStored, int32_t AMax) noexcept { return AStored < 1 ? AMax : std::min(AStored, AMax); }

}  // namespace

// ---- setting up ----

void TGridViewport::SetClientSize(float AWidth, float AHeight) noexcept {
  FClientWidth = AWidth;
  FClientHeight = AHeight;
}

void TGridViewport::SetScrollLimits(int32_t AMaxCol, int32_t AMaxRow) noexcept {
  // 0 is let through on purpose, as EffectiveLimit reads it as no limit.
  FScrollLimitCol = std::clamp(AMaxCol, 0, MaxColumns);
  FScrollLimitRow = std::clamp(AMaxRow, 0, MaxRows);
}

int32_t TGridViewport::EffectiveScrollLimitCol() const noexcept { return EffectiveLimit(FScrollLimitCol, MaxColumns); }
int32_t TGridViewport::EffectiveScrollLimitRow() const noexcept { return EffectiveLimit(FScrollLimitRow, MaxRows); }

// The DPI scaled by the zoom in percent: 96 at 150 gives 144, and 96 at 80 gives 76.8, rounded to
// 77. A zoom below 1 counts as 1, and the result is at least 1.
int32_t TGridViewport::EffectiveDPI() const noexcept {
  // nearbyint rounds halves to even in the default rounding mode.
  const double dpi = std::nearbyint(static_cast<double>(FDPI) * std::max(1, FZoom) / 100.0);
  return static_cast<int32_t>(std::clamp<double>(dpi, 1, Int32Max));
}

// Width from the digit count of the largest row number, capped at 7 digits: 1000 has 4 digits and
// gives 4 * 6.5 + 11 = 37.
float TGridViewport::SuggestedRowHeaderWidth(int32_t AMaxRow) noexcept {
  int32_t digits = 1;
  for (int32_t n = std::max(1, AMaxRow); n >= 10 && digits < 7; n /= 10) ++digits;
  return std::max(16.0f, static_cast<float>(digits) * 6.5f + 11.0f);
}

// Measures the widest digit of the font and never returns less than the suggested width. An empty
// font name or an unusable size is replaced by a default before measuring.
float TGridViewport::RowHeaderWidthForFont(int32_t AMaxRow, std::u16string_view AFontName, float ASizePt) {
  const float suggested = SuggestedRowHeaderWidth(AMaxRow);
  int32_t digits = 1;
  for (int32_t n = std::max(1, AMaxRow); n >= 10 && digits < 7; n /= 10) ++digits;
  const double digit = Platform::MaxDigitWidthPx(Utf16ToUtf8(AFontName.empty() ? u"Segoe UI" : AFontName),
                                                 std::isfinite(ASizePt) && ASizePt > 0 ? ASizePt : 9.0, false, 96);
  // Also true for NaN, so a failed measurement falls back to the estimate.
  if (!(digit > 0)) return suggested;
  constexpr double Margin = 4.0;
  // With 4 digits of 8 pixels this is 32 + 8 = 40, which beats the suggested 37; with 7 pixels it
  // is 36 and the suggestion stays.
  return std::max(suggested, static_cast<float>(std::ceil(digits * digit + 2 * Margin)));
}

// ---- frame of the data area ----

bool TGridViewport::SheetRightToLeft(const TWorksheet* ASheet) noexcept { return ASheet && ASheet->RightToLeft(); }

// With a client width of 1000 and a header of 40, the header of a right-to-left sheet starts at
// 960 and its data runs from 0 to 960; otherwise the data runs from 40 to 1000.
float TGridViewport::RowHeaderLeft(const TWorksheet* ASheet) const noexcept {
  return SheetRightToLeft(ASheet) ? FClientWidth - FHeaderWidth : 0.0f;
}

float TGridViewport::DataLeft(const TWorksheet* ASheet) const noexcept {
  return SheetRightToLeft(ASheet) ? 0.0f : FHeaderWidth;
}

float TGridViewport::DataRight(const TWorksheet* ASheet) const noexcept {
  return SheetRightToLeft(ASheet) ? FClientWidth - FHeaderWidth : FClientWidth;
}

bool TGridViewport::IsInRowHeaderX(float AX, const TWorksheet* ASheet) const noexcept {
  return SheetRightToLeft(ASheet) ? AX >= RowHeaderLeft(ASheet) : AX < FHeaderWidth;
}

// Clamped to the sheet, so that frozen + 1 is at most one past the last column, which CumCol
// accepts as the end.
int32_t TGridViewport::FrozenColCount(const TWorksheet* ASheet) noexcept {
  return ASheet ? std::clamp(ASheet->FrozenCols(), 0, MaxColumns) : 0;
}

int32_t TGridViewport::FrozenRowCount(const TWorksheet* ASheet) noexcept {
  return ASheet ? std::clamp(ASheet->FrozenRows(), 0, MaxRows) : 0;
}

// ACol may be one past the last column, which gives the full width. The product is made in 64
// bits.
int64_t TGridViewport::CumCol(int32_t ACol, const TWorksheet* ASheet) const noexcept {
  if (!ASheet) return (int64_t(ACol) - 1) * DefaultColPixels;
  return ColAxis(*ASheet, EffectiveDPI()).Cum(ACol);
}

int64_t TGridViewport::CumRow(int32_t ARow, const TWorksheet* ASheet) const noexcept {
  if (!ASheet) return (int64_t(ARow) - 1) * DefaultRowPixels;
  return RowAxis(*ASheet, EffectiveDPI()).Cum(ARow);
}

// Hidden frozen columns (rows) take no room.
float TGridViewport::FrozenWidth(const TWorksheet* ASheet) const noexcept {
  const int32_t frozen = FrozenColCount(ASheet);
  return frozen > 0 ? static_cast<float>(CumCol(frozen + 1, ASheet)) : 0.0f;
}

float TGridViewport::FrozenHeight(const TWorksheet* ASheet) const noexcept {
  const int32_t frozen = FrozenRowCount(ASheet);
  return frozen > 0 ? static_cast<float>(CumRow(frozen + 1, ASheet)) : 0.0f;
}

// The border between frozen and scrolling columns, not the bar of a split window. Frozen columns
// extend leftwards from the origin on a right-to-left sheet, hence the subtraction; with none
// frozen this is the origin itself.
float TGridViewport::GetSplitX(const TWorksheet* ASheet) const noexcept {
  const double frozen = FrozenWidth(ASheet);
  const double origin = ScrolledOriginX(ASheet);
  return static_cast<float>(SheetRightToLeft(ASheet) ? origin - frozen : origin + frozen);
}

float TGridViewport::GetSplitY(const TWorksheet* ASheet) const noexcept {
  return static_cast<float>(double(ScrolledOriginY(ASheet)) + FrozenHeight(ASheet));
}

// ---- a split window ----

namespace {

// Pixels of a split position in twentieths of a point; 0 for none, or one that is not a number.
float SplitPixels(double ATwips, int32_t ADpi) noexcept {
  // 1440 twentieths are 72 points, or 96 pixels at 96 DPI. A tiny positive position still gives 1
  // pixel, so a split that is set does not round away.
  if (!(ATwips > 0) || !std::isfinite(ATwips)) return 0.0f;
  return static_cast<float>(std::max(1.0, std::round(std::min(ATwips, 1e9) / 20.0 * ADpi / 72.0)));
}

const TSheetSplit* ShownSplit(const TWorksheet* ASheet) noexcept {
  // Frozen panes rule out a split, so frozen sizes and split sizes do not add up in the
  // calculations below.
  if (!ASheet || ASheet->IsChartSheet() || ASheet->FrozenCols() > 0 || ASheet->FrozenRows() > 0) return nullptr;
  const TSheetSplit& split = ASheet->SavedView().Split();
  return split.Active() ? &split : nullptr;
}

}  // namespace

float TGridViewport::SplitPaneWidth(const TWorksheet* ASheet) const noexcept {
  const TSheetSplit* split = ShownSplit(ASheet);
  // Uses FDPI and not EffectiveDPI(), so zooming the cells leaves the bar where it is.
  return split ? SplitPixels(split->X, std::max(1, FDPI)) : 0.0f;
}

float TGridViewport::SplitPaneHeight(const TWorksheet* ASheet) const noexcept {
  const TSheetSplit* split = ShownSplit(ASheet);
  return split ? SplitPixels(split->Y, std::max(1, FDPI)) : 0.0f;
}

bool TGridViewport::HasSplit(const TWorksheet* ASheet) const noexcept {
  return SplitPaneWidth(ASheet) > 0 || SplitPaneHeight(ASheet) > 0;
}

float TGridViewport::SplitBarSize() const noexcept {
  // 4 pixels at 96 DPI and 8 at 192, but not less than 2.
  return static_cast<float>(std::max(2L, std::lround(4.0 * std::max(1, FDPI) / 96.0)));
}

TGridRect TGridViewport::VerticalSplitBar(const TWorksheet* ASheet) const noexcept {
  const float w = SplitPaneWidth(ASheet);
  // An empty rectangle says that there is no bar; callers test for it with Right > Left.
  if (!(w > 0)) return {};
  const float bar = SplitBarSize();
  // The leading pane lies at the right on a right-to-left sheet, so the bar ends where that pane
  // begins and is placed by its own width as well.
  const float at = SheetRightToLeft(ASheet) ? DataRight(ASheet) - w - bar : DataLeft(ASheet) + w;
  return TGridRect::Create(at, 0, at + bar, FClientHeight);
}

TGridRect TGridViewport::HorizontalSplitBar(const TWorksheet* ASheet) const noexcept {
  const float h = SplitPaneHeight(ASheet);
  if (!(h > 0)) return {};
  const float at = FHeaderHeight + h;
  return TGridRect::Create(0, at, FClientWidth, at + SplitBarSize());
}

bool TGridViewport::ActiveLeadCols(const TWorksheet* ASheet) const noexcept {
  // Without a split on this axis the answer is the leading pane, whatever flag FPanes still holds.
  return FPanes.LeadCols || !(SplitPaneWidth(ASheet) > 0);
}

bool TGridViewport::ActiveLeadRows(const TWorksheet* ASheet) const noexcept {
  return FPanes.LeadRows || !(SplitPaneHeight(ASheet) > 0);
}

// Swapping keeps FScrollX and FScrollY those of the active pane: with 100 here and 300 in the
// other pane, activating the other leaves 300 here and 100 in FPanes. Asking for the pane that is
// already active changes nothing, so repeated calls do not swap back.
void TGridViewport::ActivatePane(bool ALeadCols, bool ALeadRows, const TWorksheet* ASheet) noexcept {
  if (SplitPaneWidth(ASheet) > 0 && ALeadCols != FPanes.LeadCols) {
    std::swap(FScrollX, FPanes.OtherScrollX);
    FPanes.LeadCols = ALeadCols;
  }
  if (SplitPaneHeight(ASheet) > 0 && ALeadRows != FPanes.LeadRows) {
    std::swap(FScrollY, FPanes.OtherScrollY);
    FPanes.LeadRows = ALeadRows;
  }
}

void TGridViewport::PaneAt(float AX, float AY, const TWorksheet* ASheet, bool& ALeadCols,
                           bool& ALeadRows) const noexcept {
  // The active pane is the answer unless a bar exists and the point lies in the data area of that
  // axis, so a point on a header does not change the pane along it.
  ALeadCols = ActiveLeadCols(ASheet);
  ALeadRows = ActiveLeadRows(ASheet);
  // A point on the bar itself counts to the trailing pane in both directions.
  if (const TGridRect bar = VerticalSplitBar(ASheet); bar.Right > bar.Left && !IsInRowHeaderX(AX, ASheet))
    ALeadCols = SheetRightToLeft(ASheet) ? AX >= bar.Right : AX < bar.Left;
  if (const TGridRect bar = HorizontalSplitBar(ASheet); bar.Bottom > bar.Top && AY >= FHeaderHeight)
    ALeadRows = AY < bar.Top;
}

TGridViewport TGridViewport::PaneView(bool ALeadCols, bool ALeadRows, const TWorksheet* ASheet) const noexcept {
  // Works on a copy, so this viewport keeps its active pane, and scrolling the copy has no effect
  // here.
  TGridViewport view = *this;
  view.ActivatePane(ALeadCols, ALeadRows, ASheet);
  return view;
}

TGridViewport TGridViewport::PaneViewAt(float AX, float AY, const TWorksheet* ASheet) const noexcept {
  bool cols = false, rows = false;
  PaneAt(AX, AY, ASheet, cols, rows);
  return PaneView(cols, rows, ASheet);
}

TGridRect TGridViewport::PaneRect(bool ALeadCols, bool ALeadRows, const TWorksheet* ASheet) const noexcept {
  TGridRect r = TGridRect::Create(0, 0, FClientWidth, FClientHeight);
  // The comparison below holds for the trailing pane of a left-to-right sheet and the leading pane
  // of a right-to-left one, the two that lie to the right of the bar.
  if (const TGridRect bar = VerticalSplitBar(ASheet); bar.Right > bar.Left) {
    // The leading columns keep the row header on their side.
    if (ALeadCols == SheetRightToLeft(ASheet)) r.Left = bar.Right;
    else r.Right = bar.Left;
  }
  if (const TGridRect bar = HorizontalSplitBar(ASheet); bar.Bottom > bar.Top) {
    if (ALeadRows) r.Bottom = bar.Top;
    else r.Top = bar.Bottom;
  }
  return r;
}

// The x at which column 1 would start without scrolling. The trailing pane starts behind the
// leading one and the bar: with a header of 40, a pane of 200 and a bar of 4, that is 244.
float TGridViewport::ScrolledOriginX(const TWorksheet* ASheet) const noexcept {
  const float w = ActiveLeadCols(ASheet) ? 0.0f : SplitPaneWidth(ASheet) + SplitBarSize();
  return SheetRightToLeft(ASheet) ? DataRight(ASheet) - w : DataLeft(ASheet) + w;
}

float TGridViewport::ScrolledOriginY(const TWorksheet* ASheet) const noexcept {
  return FHeaderHeight + (ActiveLeadRows(ASheet) ? 0.0f : SplitPaneHeight(ASheet) + SplitBarSize());
}

// The edge where the active pane ends in reading direction, so the left one on a right-to-left
// sheet. A leading pane ends at the bar, but not outside the client area when the split lies
// beyond it.
float TGridViewport::PaneFarX(const TWorksheet* ASheet) const noexcept {
  const float w = SplitPaneWidth(ASheet);
  const bool lead = w > 0 && FPanes.LeadCols;
  if (SheetRightToLeft(ASheet)) return lead ? std::max(DataLeft(ASheet), DataRight(ASheet) - w) : DataLeft(ASheet);
  return lead ? std::min(FClientWidth, DataLeft(ASheet) + w) : FClientWidth;
}

float TGridViewport::PaneFarY(const TWorksheet* ASheet) const noexcept {
  const float h = SplitPaneHeight(ASheet);
  return h > 0 && FPanes.LeadRows ? std::min(FClientHeight, FHeaderHeight + h) : FClientHeight;
}

float TGridViewport::ViewWidth() const noexcept { return NonNegative(double(FClientWidth) - FHeaderWidth); }
float TGridViewport::ViewHeight() const noexcept { return NonNegative(double(FClientHeight) - FHeaderHeight); }

float TGridViewport::GetScrollableViewWidth(const TWorksheet* ASheet) const noexcept {
  // The far edge lies left of the start on a right-to-left sheet, so the distance is taken without
  // its sign.
  if (SplitPaneWidth(ASheet) > 0) return NonNegative(std::fabs(double(PaneFarX(ASheet)) - GetSplitX(ASheet)));
  return NonNegative(double(FClientWidth) - FHeaderWidth - FrozenWidth(ASheet));
}

float TGridViewport::GetScrollableViewHeight(const TWorksheet* ASheet) const noexcept {
  if (SplitPaneHeight(ASheet) > 0) return NonNegative(double(PaneFarY(ASheet)) - GetSplitY(ASheet));
  return NonNegative(double(FClientHeight) - FHeaderHeight - FrozenHeight(ASheet));
}

// ---- columns and rows to coordinates ----

int32_t TGridViewport::GetColWidth(int32_t ACol, const TWorksheet* ASheet) const noexcept {
  return ASheet ? ColAxis(*ASheet, EffectiveDPI()).Size(ACol) : DefaultColPixels;
}

int32_t TGridViewport::GetRowHeight(int32_t ARow, const TWorksheet* ASheet) const noexcept {
  return ASheet ? RowAxis(*ASheet, EffectiveDPI()).Size(ARow) : DefaultRowPixels;
}

float TGridViewport::GetColLeft(int32_t ACol, const TWorksheet* ASheet) const noexcept {
  const int32_t frozen = FrozenColCount(ASheet);
  // Frozen columns ignore the scroll offset; the ones after them move with it.
  const double scroll = frozen == 0 || ACol > frozen ? FScrollX : 0.0f;
  const double cum = static_cast<double>(CumCol(ACol, ASheet));
  const double origin = ScrolledOriginX(ASheet);
  // Mirrored: the column ends at origin - cum and starts one width further left, and scrolling
  // moves it right. With origin 960, 128 pixels before it and a width of 64, it covers 768 to 832.
  if (SheetRightToLeft(ASheet)) return static_cast<float>(origin - cum - GetColWidth(ACol, ASheet) + scroll);
  return static_cast<float>(origin + cum - scroll);
}

float TGridViewport::GetRowTop(int32_t ARow, const TWorksheet* ASheet) const noexcept {
  const int32_t frozen = FrozenRowCount(ASheet);
  const double scroll = frozen == 0 || ARow > frozen ? FScrollY : 0.0f;
  return static_cast<float>(ScrolledOriginY(ASheet) + static_cast<double>(CumRow(ARow, ASheet)) - scroll);
}

// A hidden column or row gives a rectangle without area.
TGridRect TGridViewport::GetCellRect(int32_t ACol, int32_t ARow, const TWorksheet* ASheet) const noexcept {
  const float left = GetColLeft(ACol, ASheet);
  const float top = GetRowTop(ARow, ASheet);
  return TGridRect::Create(left, top, left + static_cast<float>(GetColWidth(ACol, ASheet)),
                           top + static_cast<float>(GetRowHeight(ARow, ASheet)));
}

int64_t TGridViewport::GetRowSpanHeight(int32_t ARow, int32_t ACount, const TWorksheet* ASheet) const noexcept {
  if (ACount <= 0) return 0;
  // The end is exclusive, and the sum is limited so that a huge count cannot overflow the row
  // number.
  const auto end = static_cast<int32_t>(std::min<int64_t>(int64_t(ARow) + ACount, Int32Max));
  return CumRow(end, ASheet) - CumRow(ARow, ASheet);
}

// ---- coordinates to columns and rows ----

int32_t TGridViewport::ColAtX(float AX, const TWorksheet* ASheet) const noexcept {
  // Finds the pane under AX first, because each pane has its own scroll offset. The y passed on
  // merely fills the argument, as the row side does not influence the column.
  bool cols = false, rows = false;
  PaneAt(AX, FHeaderHeight, ASheet, cols, rows);
  if (cols != ActiveLeadCols(ASheet)) return PaneView(cols, rows, ASheet).ColAtXInPane(AX, ASheet);
  return ColAtXInPane(AX, ASheet);
}

int32_t TGridViewport::ColAtXInPane(float AX, const TWorksheet* ASheet) const noexcept {
  if (!ASheet) return UniformIndexAt(AX, double(FHeaderWidth) - FScrollX, DefaultColPixels, MaxColumns);
  const TSheetAxis axis = ColAxis(*ASheet, EffectiveDPI());
  const int32_t frozen = FrozenColCount(ASheet);
  const double split = GetSplitX(ASheet);
  if (!SheetRightToLeft(ASheet)) {
    // A position on the row header, or left of it, counts as column 1.
    if (AX < FHeaderWidth) return 1;
    if (frozen > 0 && AX < split) {
      const int32_t col = axis.FrozenFromLeading(double(AX) - FHeaderWidth, frozen);
      return col > 0 ? col : frozen;
    }
    // Pixels into the scrolling part, to which the frozen width is added to get an offset from
    // column 1. With a header of 40, one frozen column of 64, scroll 100 and x 114, that is 110 +
    // 64 = 174, in column 3 if all are 64 wide.
    const int64_t offset = std::max<int64_t>(0, TruncPixels(FScrollX + (double(AX) - split)));
    return axis.ScrolledAt(offset + (frozen > 0 ? axis.Cum(frozen + 1) : 0), frozen);
  }
  const double right = DataRight(ASheet);
  if (AX >= right || AX < DataLeft(ASheet)) return 1;
  // The frozen columns lie to the right of the split here, and the split itself belongs to them.
  if (frozen > 0 && AX >= split) {
    const int32_t col = axis.FrozenFromTrailing(right - AX, frozen);
    return col > 0 ? col : frozen;
  }
  // Measured leftwards from the pane's edge, a column's left edge is its far end: the pixel at x
  // is the one ending at distance (edge - x), so a position on a left edge stays in its column.
  const int64_t offset = std::max<int64_t>(0, CeilPixels(double(ScrolledOriginX(ASheet)) + FScrollX - AX) - 1);
  // Measured from the origin and not from the split, the offset already contains the frozen width,
  // so nothing is added. With origin 960, no scroll and x 896 it is 63, the last pixel of a first
  // column 64 wide.
  return axis.ScrolledAt(offset, frozen);
}

int32_t TGridViewport::RowAtY(float AY, const TWorksheet* ASheet) const noexcept {
  bool cols = false, rows = false;
  // The x passed on is only a filler, since just the row side of the answer is used.
  PaneAt(DataLeft(ASheet), AY, ASheet, cols, rows);
  if (rows != ActiveLeadRows(ASheet)) return PaneView(cols, rows, ASheet).RowAtYInPane(AY, ASheet);
  return RowAtYInPane(AY, ASheet);
}

int32_t TGridViewport::RowAtYInPane(float AY, const TWorksheet* ASheet) const noexcept {
  if (!ASheet) return UniformIndexAt(AY, double(FHeaderHeight) - FScrollY, DefaultRowPixels, MaxRows);
  if (AY < FHeaderHeight) return 1;
  const TSheetAxis axis = RowAxis(*ASheet, EffectiveDPI());
  const int32_t frozen = FrozenRowCount(ASheet);
  const double split = GetSplitY(ASheet);
  if (frozen > 0 && AY < split) {
    const int32_t row = axis.FrozenFromLeading(double(AY) - FHeaderHeight, frozen);
    if (row > 0) return row;
    // The last frozen row may be hidden, and then the nearest visible one before it is returned.
    return axis.Size(frozen) > 0 ? frozen : axis.VisibleBefore(frozen, 1);
  }
  const int64_t offset = std::max<int64_t>(0, TruncPixels(FScrollY + (double(AY) - split)));
  return axis.ScrolledAt(offset + (frozen > 0 ? axis.Cum(frozen + 1) : 0), frozen);
}

// ---- visible ranges ----

TVisibleRange TGridViewport::GetScrollableVisibleRange(const TWorksheet* ASheet) const noexcept {
  // Probes points just inside the pane's edges. The InPane lookups are used because a point near
  // the bar would otherwise be answered for the pane on its other side.
  TVisibleRange r;
  const float splitX = GetSplitX(ASheet), farX = PaneFarX(ASheet);
  if (SheetRightToLeft(ASheet)) {
    // The split is the exclusive right edge of the scrolling part here, so the probe lies half a
    // pixel to its left. Columns grow leftwards, hence the ordering of the two results.
    const int32_t a = ColAtXInPane(std::max(0.0f, splitX - 0.5f), ASheet);
    const int32_t b = ColAtXInPane(farX, ASheet);
    r.StartCol = std::min(a, b);
    r.EndCol = std::max(a, b);
  } else {
    // Half a pixel inside the pane, or less in a very narrow one, but never before the split.
    r.StartCol = ColAtXInPane(std::max(splitX, std::min(farX - 1.0f, splitX + 0.5f)), ASheet);
    // A leading pane ends at its bar; the last pane's far edge is the client's.
    r.EndCol = ColAtXInPane(farX < FClientWidth ? farX - 0.5f : farX, ASheet);
  }
  const float splitY = GetSplitY(ASheet), farY = PaneFarY(ASheet);
  r.StartRow = RowAtYInPane(std::max(splitY, std::min(farY - 1.0f, splitY + 0.5f)), ASheet);
  // At the client's own edge the probe lies on the edge, so a row that starts exactly there is
  // still taken in.
  r.EndRow = RowAtYInPane(farY < FClientHeight ? farY - 0.5f : farY, ASheet);
  // With every column (row) frozen there is no scrollable one; the last one stands in.
  if (const int32_t frozen = FrozenColCount(ASheet); frozen > 0)
    r.StartCol = std::max(r.StartCol, std::min(frozen + 1, MaxColumns));
  if (const int32_t frozen = FrozenRowCount(ASheet); frozen > 0)
    r.StartRow = std::max(r.StartRow, std::min(frozen + 1, MaxRows));
  // Raising the start past the frozen columns may have moved it beyond the end, so the end follows
  // and the range holds at least one column and row.
  r.EndCol = std::max(r.EndCol, r.StartCol);
  r.EndRow = std::max(r.EndRow, r.StartRow);
  return r;
}

TVisibleRange TGridViewport::GetVisibleRange(const TWorksheet* ASheet) const noexcept {
  const int32_t frozenCols = FrozenColCount(ASheet);
  const int32_t frozenRows = FrozenRowCount(ASheet);
  TVisibleRange r;
  const bool panes = frozenCols > 0 || frozenRows > 0 || HasSplit(ASheet);
  if (panes) {
    // With panes the range covers the scrolling part of the active pane. Frozen columns and rows
    // normally lie before its start, so a caller that wants them has to add them.
    r = GetScrollableVisibleRange(ASheet);
    r.EndCol = std::max(r.EndCol, frozenCols);
    r.EndRow = std::max(r.EndRow, frozenRows);
  } else if (SheetRightToLeft(ASheet)) {
    // Half a pixel inside, because DataRight already belongs to the row header.
    const int32_t a = ColAtX(DataRight(ASheet) - 0.5f, ASheet);
    const int32_t b = ColAtX(DataLeft(ASheet), ASheet);
    r.StartCol = std::min(a, b);
    r.EndCol = std::max(a, b);
  } else {
    r.StartCol = ColAtX(FHeaderWidth, ASheet);
    r.EndCol = ColAtX(FClientWidth, ASheet);
  }
  if (!panes) {
    r.StartRow = RowAtY(FHeaderHeight, ASheet);
    r.EndRow = RowAtY(FClientHeight, ASheet);
  }
  r.EndCol = std::max(r.EndCol, r.StartCol);
  r.EndRow = std::max(r.EndRow, r.StartRow);
  return r;
}

// ---- scrolling ----

float TGridViewport::ScrollXForLeftCol(int32_t ACol, const TWorksheet* ASheet) const noexcept {
  // The offset that puts the column's leading edge at the split. With one frozen column, all 64
  // wide, column 4 needs 192 - 64 = 128. Frozen columns do not scroll and give 0. The result is
  // not limited to GetMaxScrollX.
  const int32_t col = std::clamp(ACol, 1, MaxColumns);
  const int32_t frozen = FrozenColCount(ASheet);
  return col > frozen ? static_cast<float>(CumCol(col, ASheet) - CumCol(frozen + 1, ASheet)) : 0.0f;
}

float TGridViewport::ScrollYForTopRow(int32_t ARow, const TWorksheet* ASheet) const noexcept {
  const int32_t row = std::clamp(ARow, 1, MaxRows);
  const int32_t frozen = FrozenRowCount(ASheet);
  return row > frozen ? static_cast<float>(CumRow(row, ASheet) - CumRow(frozen + 1, ASheet)) : 0.0f;
}

float TGridViewport::GetMaxScrollX(const TWorksheet* ASheet) const noexcept {
  const int32_t frozen = FrozenColCount(ASheet);
  // Width of the scrollable columns up to the limit, or 0 when the limit falls among the frozen
  // ones. An extent of 6400 in a view of 900 leaves 5500 to scroll, and one that fits the view
  // leaves 0.
  const int64_t extent =
      std::max<int64_t>(0, CumCol(EffectiveScrollLimitCol() + 1, ASheet) - CumCol(frozen + 1, ASheet));
  return NonNegative(static_cast<double>(extent) - GetScrollableViewWidth(ASheet));
}

float TGridViewport::GetMaxScrollY(const TWorksheet* ASheet) const noexcept {
  const int32_t frozen = FrozenRowCount(ASheet);
  const int64_t extent =
      std::max<int64_t>(0, CumRow(EffectiveScrollLimitRow() + 1, ASheet) - CumRow(frozen + 1, ASheet));
  return NonNegative(static_cast<double>(extent) - GetScrollableViewHeight(ASheet));
}

void TGridViewport::ClampScroll(const TWorksheet* ASheet) noexcept {
  // NaN is replaced first because std::clamp would return it unchanged. AMax comes from
  // NonNegative, so the bounds are in the order std::clamp requires.
  const auto clamp = [](float AScroll, float AMax) {
    return std::isnan(AScroll) ? 0.0f : std::clamp(AScroll, 0.0f, AMax);
  };
  FScrollX = clamp(FScrollX, GetMaxScrollX(ASheet));
  FScrollY = clamp(FScrollY, GetMaxScrollY(ASheet));
  // The panes beside the active one keep their offsets within their own extents.
  const bool cols = ActiveLeadCols(ASheet), rows = ActiveLeadRows(ASheet);
  // The other pane can have a different width, so its maximum is asked of a view in which it is
  // the active one.
  if (SplitPaneWidth(ASheet) > 0)
    FPanes.OtherScrollX = clamp(FPanes.OtherScrollX, PaneView(!cols, rows, ASheet).GetMaxScrollX(ASheet));
  if (SplitPaneHeight(ASheet) > 0)
    FPanes.OtherScrollY = clamp(FPanes.OtherScrollY, PaneView(cols, !rows, ASheet).GetMaxScrollY(ASheet));
}

}  // namespace Quadrivon
