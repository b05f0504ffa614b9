#pragma once
// The arithmetic of the sheet tab strip and of the splitter beside it, shared by both controls:
// which sheets get a tab, how wide each tab is and where it sits (left to right, or the first
// sheet rightmost on a right-to-left sheet), how far the tabs are scrolled and where each scroll
// gesture takes them, the arrow buttons' auto-repeat, the parts of a painted tab, and the width a
// splitter drag gives the strip. The controls measure text and own the widgets; everything here is
// integers in device pixels.
//
// "Scaled" sizes are MulDiv(n, max(96, ppi), 96); tab widths and the scroll steps are not scaled.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace Quadrivon {
class TWorkbook;
}

namespace Quadrivon::Frontend {

// Multiply and divide in 64 bits, rounded to the nearest with halves away from zero; -1 when
// ADenominator is 0 or the result does not fit.
int32_t TabMulDiv(int32_t ANumber, int32_t ANumerator, int32_t ADenominator) noexcept;

// MulDiv(AValue, max(96, APixelsPerInch), 96).
int32_t TabScale(int32_t AValue, int32_t APixelsPerInch) noexcept;

struct TTabRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const noexcept { return Right - Left; }
  int32_t Height() const noexcept { return Bottom - Top; }
  friend bool operator==(const TTabRect&, const TTabRect&) = default;
};

// ---- tabs and their places ----

constexpr int32_t SheetTabGap = 6;     // between two tabs
constexpr int32_t SheetTabMargin = 2;  // before the first and after the last tab
constexpr int32_t SheetTabMinHeight = 20;

// A sheet has a tab when it exists and is visible, or when hidden sheets are shown (hidden and
// very hidden alike).
bool SheetTabShown(const TWorkbook* AWorkbook, int32_t AIndex, bool AShowHiddenSheets) noexcept;

// Caption width + 24, + 16 more for the active sheet; at least 44.
int32_t SheetTabWidth(int32_t ATextWidth, bool AActive) noexcept;
// The "+" button: caption width + 24, at least 36 (36 when nothing could be measured: -1).
int32_t NewButtonWidth(int32_t ATextWidth) noexcept;
// The "..." button: caption width + 12, at least 28 (28 when nothing could be measured: -1).
int32_t MoreButtonWidth(int32_t ATextWidth) noexcept;

struct TSheetTabSlot {
  int32_t SheetIndex = -1;
  int32_t Left = 0;  // in content coordinates
  int32_t Width = 0;
  bool Active = false;
  bool Hidden = false;
  bool ShowDivider = false;  // the right-hand divider of an inactive tab
};

struct TSheetTabLayout {
  int32_t ContentWidth = 0;  // margins included
  bool RightToLeft = false;
  int32_t ActiveSlot = -1;          // index into Tabs of the active sheet's tab; -1 when it has none
  std::vector<TSheetTabSlot> Tabs;  // in sheet index order
};

using TTabTextMeasure = std::function<int32_t(std::u16string_view)>;

// Lays the shown sheets out. Right to left when the strip itself is right to left or the active
// sheet is. The tab before the active one draws no divider (the active tab draws two).
TSheetTabLayout LayoutSheetTabs(const TWorkbook* AWorkbook, bool AShowHiddenSheets, bool AStripRightToLeft,
                                const TTabTextMeasure& AMeasure);

// ---- scrolling ----

struct TSheetTabScroll {
  int32_t Position = 0;  // pixels scrolled to the left, 0 to MaxScroll
  int32_t ContentWidth = 0;
  int32_t ViewportWidth = 0;  // the viewport's client width, at least 0

  int32_t MaxScroll() const noexcept;
  void Clamp() noexcept;                   // to at most MaxScroll, then to at least 0
  void ScrollBy(int32_t ADelta) noexcept;  // then clamped
  // Brings the tab at content x with width t just into view at the nearer edge.
  void EnsureVisible(int32_t ALeft, int32_t AWidth) noexcept;
  bool MoreButtonVisible() const noexcept { return MaxScroll() > 0; }
  bool PrevEnabled() const noexcept { return Position >= 1; }  // the "‹" glyph's colour
  bool NextEnabled() const noexcept { return Position < MaxScroll(); }
  // A wheel turn: with anything to scroll, -(delta / 4) pixels (a notch of 120 toward the first
  // tabs by 30) and True (handled); otherwise False and nothing moves.
  bool Wheel(int32_t AWheelDelta) noexcept;
  // The "..." button: pages right by max(s(220), viewport / 2), and from the end back to 0.
  void MorePage(int32_t APixelsPerInch) noexcept;
};

// The auto-repeat of the arrow buttons: a step of -100 or +100 pixels at once, the next after
// 350 ms, then every 50 ms until the end.
class TSheetTabRepeat {
 public:
  static constexpr int32_t Step = 100;
  static constexpr int32_t FirstDelay = 350;
  static constexpr int32_t RepeatDelay = 50;

  // Scrolls by ADelta at once when that direction can scroll; returns the timer interval to arm,
  // or 0 when the repeat is over (nothing to scroll, or the end already reached).
  int32_t Start(TSheetTabScroll& AScroll, int32_t ADelta) noexcept;
  // One timer tick: returns the next interval (50), or 0 when the repeat stops.
  int32_t Tick(TSheetTabScroll& AScroll) noexcept;
  void Stop() noexcept { FDelta = 0; }
  int32_t Delta() const noexcept { return FDelta; }

 private:
  int32_t FDelta = 0;
};

// ---- looks ----

// White caption on the active tab when 299 red + 587 green + 114 blue of its fill is at most
// 128000, else black. AColor is 0x00BBGGRR with system colours already resolved.
bool ActiveCaptionIsWhite(uint32_t AColor) noexcept;

// max(22, h + h / 4 + 8) with h the font's pixel height (12 when below 8).
int32_t SheetTabsPreferredHeight(int32_t AFontPixelHeight) noexcept;
// max(s(14), MulDiv(max(8, points), ppi, 72) + s(4)), with ppi at least 96.
int32_t TabArrowButtonWidth(int32_t AFontPoints, int32_t APixelsPerInch) noexcept;

struct TTabLine {
  int32_t X = 0, Top = 0, Bottom = 0;  // a 1-pixel vertical line from Top to Bottom
};

// What a tab paints in its client rectangle R, over a fill of R in the bar colour.
struct TSheetTabPaint {
  bool HasBody = false;  // the active tab's body: rounded at the bottom only
  TTabRect Body;         // the rounded rectangle (starting Radius above the tab)
  int32_t Radius = 0;    // corner ellipses 2r by 2r
  TTabRect Accent;       // the accent bar (active only)
  std::vector<TTabLine> Dividers;
  TTabRect Caption;
};

TSheetTabPaint SheetTabPaint(const TTabRect& AClient, bool AActive, bool AIsButton, bool AShowDivider,
                             int32_t APixelsPerInch) noexcept;

// ---- the splitter ----

constexpr int32_t TabSplitterDefaultMinSize = 80;
constexpr int32_t TabSplitterRoomRight = 48;  // kept free right of the splitter

// The strip's width for a drag from ADownX (width ADownWidth) to AX: at least AMinSize, and with a
// parent (AParentClientWidth >= 0) at most its client width - the splitter - 48 (never below
// AMinSize).
int32_t TabSplitterDragWidth(int32_t ADownWidth, int32_t ADownX, int32_t AX, int32_t AMinSize,
                             int32_t AParentClientWidth, int32_t ASplitterWidth) noexcept;

// The strip's width in a bottom bar that also holds the splitter and the horizontal scroll bar:
// 60 % of what the splitter leaves while the user has not moved the splitter (ARemembered takes
// it), else the remembered width; never below 80 nor above the bar - the splitter - 80 (unless
// that is below 80).
int32_t TabStripLayoutWidth(int32_t ABarWidth, int32_t ASplitterWidth, bool AAuto, int32_t& ARemembered) noexcept;

// The three grip dots' bounding boxes, centred in a client of the given size.
std::vector<TTabRect> TabSplitterGripDots(int32_t AClientWidth, int32_t AClientHeight, int32_t APixelsPerInch);

}  // namespace Quadrivon::Frontend
