/*
 * Draws a progress bar and a tabbed page container on their own canvases and handles the input
 * that switches pages. The bar keeps its position within its range, and a timer made on first need
 * moves the marquee block. A sheet and its page control point at each other; reparenting a sheet
 * goes through InsertPage and RemovePage, which keep the page list, the back pointer and the
 * active page in step. Clicks, arrow keys and Ctrl+Tab end in ChangeTo, which raises OnChanging
 * and OnChange, while SetActivePage switches without either event.
 */
#include "Vcl.ComCtrls.hpp"

#include <algorithm>

namespace Vcl {

namespace {

// Draws a one-pixel border just inside ARect, whose right and bottom are exclusive. The brush is
// left solid in AColor, so callers set their own colour again before the next fill.
void FrameOf(TCanvas& ACanvas, const TRect& ARect, TColor AColor) {
  ACanvas.Brush.Style = bsSolid;
  ACanvas.Brush.Color = AColor;
  ACanvas.FillRect({ARect.Left, ARect.Top, ARect.Right, ARect.Top + 1});
  ACanvas.FillRect({ARect.Left, ARect.Bottom - 1, ARect.Right, ARect.Bottom});
  ACanvas.FillRect({ARect.Left, ARect.Top, ARect.Left + 1, ARect.Bottom});
  ACanvas.FillRect({ARect.Right - 1, ARect.Top, ARect.Right, ARect.Bottom});
}

constexpr TColor BarColor = 0x25B006;  // 0x00BBGGRR: a green bar
constexpr TColor Edge = 0xBCBCBC;

}  // namespace

// --- TProgressBar ---

TProgressBar::TProgressBar(TComponent* AOwner) : TControl(AOwner) { SetBounds(0, 0, 150, 17); }

void TProgressBar::SetRange(int32_t AMin, int32_t AMax) {
  // A maximum below the minimum is raised to it, because std::clamp needs ordered bounds. Position
  // 80 becomes 50 when the range shrinks to 0..50.
  FMin = AMin;
  FMax = std::max(AMin, AMax);
  FPosition = std::clamp(FPosition, FMin, FMax);
  Invalidate();
}

void TProgressBar::SetPosition(int32_t APosition) {
  APosition = std::clamp(APosition, FMin, FMax);
  if (APosition == FPosition) return;
  FPosition = APosition;
  Invalidate();
}

void TProgressBar::SetStyle(TProgressBarStyle AStyle) {
  if (AStyle == FStyle) return;
  FStyle = AStyle;
  FMarqueeOffset = 0;
  UpdateTimer();
  Invalidate();
}

void TProgressBar::SetMarqueeInterval(uint32_t AInterval) {
  // Zero is raised to 1. A running timer takes the new interval at once; otherwise UpdateTimer
  // applies it when the marquee starts.
  FMarqueeInterval = std::max<uint32_t>(1, AInterval);
  if (FTimer) FTimer->SetInterval(FMarqueeInterval);
}

bool TProgressBar::MarqueeRunning() const { return FTimer && FTimer->Enabled(); }

void TProgressBar::VisibleChanged() { UpdateTimer(); }

// Brings the timer in line with style and visibility, so it must run after either changes. The
// timer is kept when stopped and reused on the next start.
void TProgressBar::UpdateTimer() {
  const bool run = FStyle == pbstMarquee && Showing() && !Destroying();
  if (!run) {
    if (FTimer) FTimer->SetEnabled(false);
    return;
  }
  if (!FTimer) {
    FTimer = new TTimer(this);
    FTimer->SetEnabled(false);
    FTimer->OnTimer = [this](TComponent*) {
      const int32_t block = std::max(8, Width() / 4);
      // The offset wraps at the bar's width plus the block's, so the block leaves fully on the
      // right before it enters again on the left. At width 150 the block is 37, the step 3 and the
      // wrap 187. Paint must compute the same block width.
      FMarqueeOffset = (FMarqueeOffset + std::max(1, Width() / 50)) % std::max(1, Width() + block);
      Invalidate();
    };
  }
  FTimer->SetInterval(FMarqueeInterval);
  FTimer->SetEnabled(true);
}

void TProgressBar::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = 0xE6E6E6;
  canvas.FillRect(ClientRect());
  FrameOf(canvas, ClientRect(), Edge);
  const TRect inner{1, 1, Width() - 1, Height() - 1};
  canvas.Brush.Color = BarColor;
  if (FStyle == pbstMarquee) {
    const int32_t block = std::max(8, Width() / 4);
    const int32_t left = FMarqueeOffset - block;
    canvas.FillRect({std::max(inner.Left, left), inner.Top, std::min(inner.Right, left + block), inner.Bottom});
    return;
  }
  // An empty range shows the bare trough, and the division below never sees zero.
  if (FMax <= FMin) return;
  // The product is taken in 64 bits since width times position can exceed 32. With an inner width
  // of 148, position 25 of 0..100 fills 37 pixels.
  const auto filled = static_cast<int32_t>(static_cast<int64_t>(inner.Width()) * (FPosition - FMin) / (FMax - FMin));
  if (UseRightToLeftAlignment()) canvas.FillRect({inner.Right - filled, inner.Top, inner.Right, inner.Bottom});
  else canvas.FillRect({inner.Left, inner.Top, inner.Left + filled, inner.Bottom});
}

// --- TTabSheet ---

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  ControlStyle = csAcceptsControls;
  Color = clWindow;
  SetAlign(alClient);
}

TTabSheet::~TTabSheet() {
  // The pointer is null when the page control went first, as its destructor clears it.
  if (FPageControl) FPageControl->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* APageControl) { SetParent(APageControl); }

// Leaves the old page control before the parent changes and joins the new one after it, so
// InsertPage works on a sheet already parented. Setting the same parent again does not list the
// sheet twice, and a parent that is no page control leaves it on none.
void TTabSheet::SetParent(TWinControl* AParent) {
  auto* pages = dynamic_cast<TPageControl*>(AParent);
  if (FPageControl && FPageControl != pages) FPageControl->RemovePage(this);
  TWinControl::SetParent(AParent);
  if (pages && FPageControl != pages) pages->InsertPage(this);
}

int32_t TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  const auto& pages = FPageControl->FPages;
  return static_cast<int32_t>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::Paint() {
  Canvas().Brush.Style = bsSolid;
  Canvas().Brush.Color = Color;
  Canvas().FillRect(ClientRect());
}

// --- TPageControl ---

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) {
  TabStop = true;
  ControlStyle = csAcceptsControls;
  SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl() {
  // Pages destroyed after this body must not call RemovePage on a page control that is already
  // half gone.
  for (TTabSheet* page : FPages) page->FPageControl = nullptr;
  FPages.clear();
  FActivePage = nullptr;
}

void TPageControl::InsertPage(TTabSheet* APage) {
  // The back pointer has to be set first, because SetActivePage ignores a page that belongs
  // elsewhere.
  APage->FPageControl = this;
  FPages.push_back(APage);
  if (!FActivePage) SetActivePage(APage);
  else APage->SetVisible(false);
  Invalidate();
}

void TPageControl::RemovePage(TTabSheet* APage) {
  const auto it = std::find(FPages.begin(), FPages.end(), APage);
  if (it == FPages.end()) return;
  const auto index = it - FPages.begin();
  FPages.erase(it);
  APage->FPageControl = nullptr;
  // The neighbour that moved into the removed slot becomes active, or the new last page. From A,
  // B, C, removing active B gives C, and removing active C gives B.
  if (FActivePage == APage) {
    FActivePage = nullptr;
    if (!FPages.empty() && !Destroying())
      SetActivePage(FPages[static_cast<size_t>(std::min<std::ptrdiff_t>(index, std::ssize(FPages) - 1))]);
  }
  Invalidate();
}

// Null is allowed and hides every page; a page of another control is ignored.
void TPageControl::SetActivePage(TTabSheet* APage) {
  if (APage && APage->FPageControl != this) return;
  if (APage == FActivePage) return;
  FActivePage = APage;
  for (TTabSheet* page : FPages) page->SetVisible(page == APage);
  Invalidate();
}

int32_t TPageControl::ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int32_t AIndex) {
  SetActivePage(AIndex >= 0 && AIndex < PageCount() ? FPages[static_cast<size_t>(AIndex)] : nullptr);
}

// The path for changes made by the user: pages with hidden tabs are refused and OnChanging may
// veto. That handler may also destroy this control, so the token is tested before any member is
// touched again, and OnChange comes last.
void TPageControl::ChangeTo(TTabSheet* APage) {
  if (!APage || APage == FActivePage || !APage->TabVisible) return;
  auto alive = AliveToken();
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!*alive || !allow) return;
  SetActivePage(APage);
  if (OnChange) OnChange(this);
}

void TPageControl::SelectNextPage(bool AGoForward) {
  const auto count = static_cast<int32_t>(FPages.size());
  if (count == 0) return;
  const int32_t start = std::max(0, ActivePageIndex());
  for (int32_t step = 1; step <= count; ++step) {
    // The second remainder is for going backwards, as % keeps the sign in C++: with 3 pages, from
    // 0 back one gives -1, then 2. Pages with hidden tabs are stepped over.
    const int32_t i = ((start + (AGoForward ? step : -step)) % count + count) % count;
    if (FPages[static_cast<size_t>(i)]->TabVisible) {
      ChangeTo(FPages[static_cast<size_t>(i)]);
      return;
    }
  }
}

// Also loads the effective font into the canvas, which the text measuring in TabRect and the
// drawing in Paint rely on. The padding is 8 pixels at 96 PPI and 12 at 144.
int32_t TPageControl::TabHeight() {
  Canvas().Font = EffectiveFont();
  Canvas().Font.PixelsPerInch = CurrentPPI();
  return Canvas().TextHeight(u"Mg") + MulDiv(8, CurrentPPI(), 96);
}

TRect TPageControl::TabRect(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= PageCount() || !FPages[static_cast<size_t>(AIndex)]->TabVisible) return {};
  const int32_t height = TabHeight();  // sets the canvas's font
  const int32_t pad = MulDiv(8, CurrentPPI(), 96);
  int32_t x = 2;
  for (int32_t i = 0; i <= AIndex; ++i) {
    const TTabSheet* page = FPages[static_cast<size_t>(i)];
    if (!page->TabVisible) continue;
    const int32_t width = Canvas().TextWidth(page->Caption) + 2 * pad;
    if (i == AIndex) {
      // Right-to-left layout mirrors the strip: in a control 289 wide, a first tab of width 50
      // spans 237 to 287 instead of 2 to 52.
      if (UseRightToLeftAlignment()) return {Width() - x - width, 0, Width() - x, height};
      return {x, 0, x + width, height};
    }
    x += width;
  }
  return {};
}

int32_t TPageControl::IndexOfTabAt(int32_t AX, int32_t AY) {
  for (int32_t i = 0; i < PageCount(); ++i)
    if (TabRect(i).Contains({AX, AY})) return i;
  return -1;
}

// Takes the tab strip off the top and the one-pixel frame off the other sides. The max calls keep
// a control smaller than its strip from yielding an inverted rectangle.
void TPageControl::AdjustClientRect(TRect& ARect) {
  ARect.Top += TabHeight();
  ARect.Left += 1;
  ARect.Right = std::max(ARect.Left, ARect.Right - 1);
  ARect.Bottom = std::max(ARect.Top, ARect.Bottom - 1);
  TWinControl::AdjustClientRect(ARect);
}

// Without this, dialog navigation would take the arrow keys before KeyDown sees them.
uint32_t TPageControl::GetDialogCode(uint16_t) { return DLGC_WANTARROWS; }

void TPageControl::KeyDown(uint16_t& AKey, TShiftState) {
  const bool rtl = UseRightToLeftAlignment();
  // Left and right follow the mirrored tabs in right-to-left layout, while up and down keep their
  // direction.
  if (AKey == VK_RIGHT || AKey == VK_DOWN) SelectNextPage(!(rtl && AKey == VK_RIGHT));
  else if (AKey == VK_LEFT || AKey == VK_UP) SelectNextPage(rtl && AKey == VK_LEFT);
  else return;
  AKey = 0;
}

void TPageControl::MouseDown(TMouseButton AButton, TShiftState, int32_t AX, int32_t AY) {
  if (AButton != mbLeft || !EnabledInTree()) return;
  const int32_t index = IndexOfTabAt(AX, AY);
  if (index < 0) return;
  SetFocus();
  ChangeTo(FPages[static_cast<size_t>(index)]);
}

bool TPageControl::DialogKey(uint16_t AKey, TShiftState AShift) {
  if (AKey != VK_TAB || !(AShift & ssCtrl) || !Showing() || !EnabledInTree()) return false;
  bool inside = false;
  // Focus counts when it is on this control or anywhere below it, so Ctrl+Tab works from a field
  // inside a page.
  for (TControl* c = FocusedControl(); c && !inside; c = c->Parent()) inside = c == this;
  if (!inside) return false;
  SelectNextPage(!(AShift & ssShift));
  return true;
}

void TPageControl::Paint() {
  TCanvas& canvas = Canvas();
  const int32_t height = TabHeight();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = Color;
  canvas.FillRect(ClientRect());
  FrameOf(canvas, {0, height - 1, Width(), Height()}, Edge);
  canvas.TextAlign = TA_LEFT | TA_TOP;
  for (int32_t i = 0; i < PageCount(); ++i) {
    const TRect tab = TabRect(i);
    if (tab.IsEmpty()) continue;
    const bool active = FPages[static_cast<size_t>(i)] == FActivePage;
    // Inactive tabs start two pixels lower, which makes the active one stand out.
    const TRect shown{tab.Left, active ? tab.Top : tab.Top + 2, tab.Right, tab.Bottom};
    canvas.Brush.Color = active ? clWindow : 0xF0F0F0;
    canvas.FillRect(shown);
    FrameOf(canvas, {shown.Left, shown.Top, shown.Right, shown.Bottom + (active ? 0 : 0)}, Edge);
    if (active) {
      canvas.Brush.Color = clWindow;
      // Paints over the page frame's top line between the tab's side edges, so that the active tab
      // opens into its page.
      canvas.FillRect({tab.Left + 1, tab.Bottom - 1, tab.Right - 1, tab.Bottom});
      if (Focused()) {
        canvas.Brush.Color = clHighlight;
        canvas.FillRect({tab.Left, tab.Top, tab.Right, tab.Top + 2});
      }
    }
    const std::u16string& caption = FPages[static_cast<size_t>(i)]->Caption;
    // TabRect has reloaded the whole font for this tab, colour included, so the colour is set on
    // each pass and after that call.
    canvas.Font.Color = EnabledInTree() ? EffectiveFont().Color : clGrayText;
    canvas.TextOut(tab.Left + (tab.Width() - canvas.TextWidth(caption)) / 2,
                   shown.Top + (shown.Height() - canvas.TextHeight(caption)) / 2, caption);
  }
}

}  // namespace Vcl
