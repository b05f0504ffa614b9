/*
 * Turns the layout of a workbook's sheets into tab controls, and mouse, wheel and timer input into
 * scrolling or a change of the active sheet. RebuildTabs deletes and recreates the tabs, while
 * scrolling only moves the one panel that holds them, through ApplyScrollPos. The arrows, the
 * wheel, the repeat timer and the paging button share the scroll state FScroll, whose viewport
 * width is a copy that goes stale when the strip is realigned, so it is refreshed before the
 * position is clamped. The splitter is a separate control that sets the width of its ResizeControl
 * during a drag and, if that is a tab strip, has it update its buttons at the end.
 */
#include "Quadrivon.SheetTabs.hpp"

#include <algorithm>

#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Graphics.hpp"

namespace Quadrivon::Vcl {

using namespace ::Vcl;
namespace F = Quadrivon::Frontend;

namespace {

constexpr TColor GrayText = 0x6D6D6D;

TRect ToRect(const F::TTabRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }

// The longest start of AText that fits AWidth with "…" after it (the whole text when it fits).
std::u16string FitWithEllipsis(TCanvas& ACanvas, const std::u16string& AText, int32_t AWidth) {
  // Text that fits comes back untouched, so the search below runs only when something must be cut.
  if (ACanvas.TextWidth(AText) <= AWidth) return AText;
  // Binary search on the prefix length. A length of 0 is not measured, so when even the ellipsis
  // is too wide the result is still the ellipsis alone.
  std::size_t lo = 0, hi = AText.size();
  while (lo < hi) {  // the largest prefix length whose text with the ellipsis fits
    // Rounds up so that the range shrinks on each pass: with lo 3 and hi 4, mid is 4, whereas
    // rounding down would give 3 and leave lo at 3 forever.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (ACanvas.TextWidth(AText.substr(0, mid) + u"\u2026") <= AWidth) lo = mid;
    else hi = mid - 1;
  }
  // A UTF-16 high surrogate at the end of the prefix would be half a character, so it is dropped
  // as well.
  if (lo > 0 && AText[lo - 1] >= 0xD800 && AText[lo - 1] <= 0xDBFF) --lo;  // keep pairs whole
  return AText.substr(0, lo) + u"\u2026";
}

void CentreText(TCanvas& ACanvas, const TRect& ARect, const std::u16string& AText) {
  ACanvas.TextAlign = TA_LEFT | TA_TOP;
  ACanvas.TransparentText = true;
  // In a 100 pixel wide rectangle, 40 pixel text starts 30 pixels in. Text wider than the
  // rectangle gets a negative offset and sticks out on both sides.
  const int32_t x = ARect.Left + (ARect.Width() - ACanvas.TextWidth(AText)) / 2;
  // An empty text is measured as "X" to have a line height to centre with.
  const int32_t y = ARect.Top + (ARect.Height() - ACanvas.TextHeight(AText.empty() ? u"X" : AText)) / 2;
  ACanvas.TextOut(x, y, AText);
}

}  // namespace

// An arrow button whose glyph colour says whether its direction can scroll.
class TTabArrowButton : public TSpeedButton {
 public:
  using TSpeedButton::TSpeedButton;
  // Kept apart from Font.Color, so that the strip can recolour the arrow for the scroll state
  // while its font stays as it is.
  TColor GlyphColor = GrayText;
  TFont Font;

 protected:
  void Paint() override {
    TCanvas& canvas = Canvas();
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = Color;
    canvas.FillRect(ClientRect());
    canvas.Font = Font;
    canvas.Font.PixelsPerInch = CurrentPPI();
    // Set after the font is copied, because the copy brings its own colour along.
    canvas.Font.Color = GlyphColor;
    CentreText(canvas, ClientRect(), Caption);
  }
};

// ---- TClipPanel ----

TClipPanel::TClipPanel(TComponent* AOwner) : TPanel(AOwner) { BevelOuter = bvNone; }

// ---- TSheetTab ----

TSheetTab::TSheetTab(TComponent* AOwner) : TCustomControl(AOwner) {
  // csOpaque fits because Paint fills the whole client area. csCaptureMouse brings the release
  // here even when the pointer has left the tab, which is why MouseUp tests the position.
  ControlStyle |= csOpaque | csCaptureMouse | csDoubleClicks;
  Cursor = crHandPoint;
  Font.Name = u"Segoe UI";
  Font.SetSize(9);
}

// Asks for the layout with the same arguments as Paint, so the width used by FittedCaption is the
// width the caption is painted in.
TRect TSheetTab::CaptionRect() {
  const F::TSheetTabPaint paint = F::SheetTabPaint({0, 0, Width(), Height()}, Active, IsNew, ShowDivider, CurrentPPI());
  return ToRect(paint.Caption);
}

std::u16string TSheetTab::FittedCaption() {
  TCanvas& canvas = Canvas();
  canvas.Font = Font;
  canvas.Font.PixelsPerInch = CurrentPPI();
  // Italic goes on before measuring, as in Paint, since it can change the text width and so the
  // place where the caption is cut.
  if (Hidden) canvas.Font.Style |= fsItalic;
  return FitWithEllipsis(canvas, TabCaption, CaptionRect().Width());
}

// Paints from back to front: the bar colour, the body and its accent if the layout has a body, the
// dividers, then the caption shortened to its rectangle.
void TSheetTab::Paint() {
  TCanvas& canvas = Canvas();
  const F::TSheetTabPaint paint = F::SheetTabPaint({0, 0, Width(), Height()}, Active, IsNew, ShowDivider, CurrentPPI());
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = BarBg;
  canvas.FillRect(ClientRect());
  TColor caption = IsNew || Hidden ? MutedColor : TextColor;
  if (paint.HasBody) {
    canvas.Pen.Style = psClear;
    canvas.Brush.Color = ActiveBg;
    // RoundRect takes the full width and height of the corner ellipse, so the radius is doubled: a
    // radius of 4 is passed as 8.
    canvas.RoundRect(paint.Body.Left, paint.Body.Top, paint.Body.Right, paint.Body.Bottom, 2 * paint.Radius,
                     2 * paint.Radius);
    canvas.Pen.Style = psSolid;
    canvas.Brush.Color = Accent;
    canvas.FillRect(ToRect(paint.Accent));
    // On a body the caption is black or white, chosen from the body colour. This replaces the
    // muted colour a hidden sheet would otherwise have.
    caption = F::ActiveCaptionIsWhite(ActiveBg) ? 0xFFFFFF : 0x000000;
  }
  canvas.Brush.Color = DividerColor;
  // Each divider is a filled rectangle one pixel wide, from X to X + 1.
  for (const F::TTabLine& line : paint.Dividers) canvas.FillRect({line.X, line.Top, line.X + 1, line.Bottom});
  canvas.Font = Font;
  canvas.Font.PixelsPerInch = CurrentPPI();
  if (Hidden) canvas.Font.Style |= fsItalic;
  canvas.Font.Color = caption;
  const TRect r = ToRect(paint.Caption);
  CentreText(canvas, r, FitWithEllipsis(canvas, TabCaption, r.Width()));
}

// A click counts on release, and only for the left button with the pointer still inside, so
// dragging off the tab cancels it.
void TSheetTab::MouseUp(::Vcl::TMouseButton AButton, ::Vcl::TShiftState, int32_t AX, int32_t AY) {
  if (AButton != ::Vcl::mbLeft || !ClientRect().Contains({AX, AY}) || !OnClick) return;
  // A click on a sheet tab rebuilds the strip, which frees this tab: run a copy of the handler.
  const ::Vcl::TNotifyEvent click = OnClick;
  // No member of this tab may be used after this call, as the tab may be gone.
  click(this);
}

// ---- TQuadrivonSheetTabs ----

TQuadrivonSheetTabs::TQuadrivonSheetTabs(TComponent* AOwner) : TPanel(AOwner) {
  BevelOuter = bvNone;
  SetAlign(alBottom);
  SetBounds(0, 0, 200, 26);
  Color = FTabBarColor;
  Font.Name = u"Segoe UI";
  Font.SetSize(9);
  Font.Color = FTabText;

  const auto arrow = [this](const char16_t* ACaption) {
    auto* button = new TTabArrowButton(this);
    button->Caption = ACaption;
    button->SetAlign(alLeft);
    button->SetBounds(0, 0, 14, Height());
    button->Flat = true;
    button->Color = FTabBarColor;
    button->Font = Font;
    // With the mouse captured, a release outside the button still arrives here and stops the
    // repeat.
    button->ControlStyle |= csCaptureMouse;
    button->OnMouseDown = [this](TComponent* ASender, ::Vcl::TMouseButton AButton, uint32_t, int32_t, int32_t) {
      ArrowDown(ASender, AButton);
    };
    button->OnMouseUp = [this](TComponent*, ::Vcl::TMouseButton, uint32_t, int32_t, int32_t) { StopScrollRepeat(); };
    // Leaving the button ends the repeat just as releasing it does.
    button->OnMouseLeave = [this](TComponent*) { StopScrollRepeat(); };
    button->SetParent(this);
    return button;
  };
  FBtnPrev = arrow(u"\u2039");
  FBtnNext = arrow(u"\u203A");

  // "+" first, so that it is the rightmost.
  FBtnNew = new TSheetTab(this);
  FBtnNew->SetAlign(alRight);
  FBtnNew->SetBounds(0, 0, 36, Height());
  FBtnNew->TabCaption = u"+";
  FBtnNew->IsNew = true;
  FBtnNew->OnClick = [this](TComponent*) {
    if (OnNewSheet) OnNewSheet(this);
  };
  FBtnNew->SetParent(this);
  FBtnMore = new TSheetTab(this);
  FBtnMore->SetAlign(alRight);
  FBtnMore->SetBounds(0, 0, 28, Height());
  FBtnMore->TabCaption = u"...";
  FBtnMore->IsNew = true;
  // Stays hidden until SyncMoreButton finds that the scroll state calls for it.
  FBtnMore->SetVisible(false);
  FBtnMore->OnClick = [this](TComponent*) { MoreButtonClick(); };
  FBtnMore->SetParent(this);

  FViewport = new TClipPanel(this);
  FViewport->SetAlign(alClient);
  FViewport->Color = FTabBarColor;
  FViewport->SetParent(this);
  // Owned by the viewport, and in turn the owner of the tabs, so RebuildTabs can clear the strip
  // by deleting everything this panel owns.
  FContent = new TPanel(FViewport);
  FContent->BevelOuter = bvNone;
  FContent->Color = FTabBarColor;
  FContent->SetBounds(0, 0, 10, 20);
  FContent->SetParent(FViewport);
  // Assigned once the content panel exists, because ViewportResize moves that panel and its tabs.
  FViewport->OnResize = [this](TComponent*) { ViewportResize(); };

  FScrollTimer = new TTimer(this);
  // The timer runs only while an arrow is held; StartScrollRepeat sets its interval and turns it
  // on.
  FScrollTimer->SetEnabled(false);
  FScrollTimer->SetInterval(F::TSheetTabRepeat::FirstDelay);
  FScrollTimer->OnTimer = [this](TComponent*) { ScrollRepeatTimer(); };
  SyncNewButton();
}

// The repeat stops first because that needs the timer and the buttons. The components are then
// freed while the members their handlers use still exist.
TQuadrivonSheetTabs::~TQuadrivonSheetTabs() {
  StopScrollRepeat();
  DestroyComponents();
}

TSpeedButton* TQuadrivonSheetTabs::PrevButton() const noexcept { return FBtnPrev; }
TSpeedButton* TQuadrivonSheetTabs::NextButton() const noexcept { return FBtnNext; }
TColor TQuadrivonSheetTabs::PrevGlyphColor() const noexcept { return FBtnPrev->GlyphColor; }
TColor TQuadrivonSheetTabs::NextGlyphColor() const noexcept { return FBtnNext->GlyphColor; }

// Keeps the pointer without owning the workbook; null empties the strip. Scrolling restarts at 0,
// but the rebuild may move it again to show the active tab.
void TQuadrivonSheetTabs::Link(TWorkbook* AWorkbook) {
  FWorkbook = AWorkbook;
  FScroll.Position = 0;
  RebuildTabs();
}

// Measures in the strip's own font, which ApplyTabFont also gives to the tabs, so the layout
// widths match what is painted.
int32_t TQuadrivonSheetTabs::MeasureText(std::u16string_view AText) {
  TCanvas& canvas = Canvas();
  canvas.Font = Font;
  canvas.Font.PixelsPerInch = CurrentPPI();
  return canvas.TextWidth(AText);
}

int32_t TQuadrivonSheetTabs::ViewportClientWidth() const { return FViewport ? std::max(0, FViewport->Width()) : 0; }

// Works on a copy, so the query uses the current viewport width without changing FScroll.
int32_t TQuadrivonSheetTabs::MaxScroll() const {
  F::TSheetTabScroll s = FScroll;
  s.ViewportWidth = ViewportClientWidth();
  return s.MaxScroll();
}

// Only shown sheets have a tab, so a hidden sheet gives null unless hidden sheets are being shown.
TSheetTab* TQuadrivonSheetTabs::TabOfSheet(int32_t ASheetIndex) const {
  if (!FContent) return nullptr;
  for (int32_t i = 0; i < FContent->ControlCount(); ++i)
    if (auto* tab = dynamic_cast<TSheetTab*>(FContent->Controls(i)); tab && tab->Tag == ASheetIndex) return tab;
  return nullptr;
}

void TQuadrivonSheetTabs::RebuildTabs() {
  // A nested call made while tabs are being deleted or created does nothing, and neither does a
  // call during destruction.
  if (FRebuilding || !FContent || Destroying()) return;
  FRebuilding = true;
  // Clears the flag on every way out, exceptions included; a flag left set would block all later
  // rebuilds.
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{FRebuilding};
  while (FContent->ComponentCount() > 0) delete FContent->Components(0);
  FScroll.ViewportWidth = ViewportClientWidth();
  // Without a workbook the old tabs are already deleted, and a content width of 0 is applied to
  // the scroll state.
  if (!FWorkbook) {
    FScroll.ContentWidth = 0;
    ApplyScrollPos();
    return;
  }
  const F::TSheetTabLayout layout = F::LayoutSheetTabs(
      FWorkbook, FShowHiddenSheets, RightToLeft, [this](std::u16string_view AText) { return MeasureText(AText); });
  const int32_t tabHeight = std::max(F::SheetTabMinHeight, FViewport->Height());
  FScroll.ContentWidth = layout.ContentWidth;
  // The panel is at least as wide as the viewport: with 180 pixels of tabs in a 300 pixel viewport
  // it is 300 wide.
  FContent->SetBounds(-FScroll.Position, 0, std::max(layout.ContentWidth, FScroll.ViewportWidth), tabHeight);
  SyncNewButton();
  for (const F::TSheetTabSlot& slot : layout.Tabs) {
    auto* tab = new TSheetTab(FContent);
    tab->Tag = slot.SheetIndex;
    ApplyTabFont(tab);
    tab->TabCaption = FWorkbook->GetSheet(slot.SheetIndex)->Name();
    tab->Active = slot.Active;
    tab->Hidden = slot.Hidden;
    tab->ShowDivider = slot.ShowDivider;
    tab->ActiveBg = FTabActive;
    tab->BarBg = FTabBarColor;
    tab->Accent = FTabAccent;
    tab->TextColor = FTabText;
    tab->MutedColor = FTabTextMuted;
    tab->DividerColor = FTabTextMuted;
    tab->RightToLeft = layout.RightToLeft;
    // Slot positions are relative to the content panel, so scrolling does not have to touch the
    // tabs.
    tab->SetBounds(slot.Left, 0, slot.Width, tabHeight);
    tab->OnClick = [this](TComponent* ASender) { TabClick(static_cast<TSheetTab*>(ASender)); };
    tab->SetParent(FContent);
  }
  // Scrolls the active tab into view, so any rebuild can undo a scroll that had moved it out.
  // ActiveSlot is negative when no tab is active. The panel itself moves in the call below.
  if (layout.ActiveSlot >= 0) {
    const F::TSheetTabSlot& active = layout.Tabs[static_cast<std::size_t>(layout.ActiveSlot)];
    FScroll.EnsureVisible(active.Left, active.Width);
  }
  ApplyScrollPos();
}

// Puts the scroll position on screen by shifting the content panel left. At position 120 its left
// edge is at -120, and a tab at 150 within it shows at 30. Code that changes FScroll calls this
// afterwards.
void TQuadrivonSheetTabs::ApplyScrollPos() {
  if (!FContent) return;
  FScroll.ViewportWidth = ViewportClientWidth();
  FScroll.Clamp();
  FContent->SetBounds(-FScroll.Position, FContent->Top(), FContent->Width(), FContent->Height());
  UpdateScrollButtons(true);
}

void TQuadrivonSheetTabs::ScrollByDelta(int32_t ADelta) {
  FScroll.ScrollBy(ADelta);
  ApplyScrollPos();
}

// Adjusts the existing tabs instead of rebuilding them: their left edges and widths stay, and only
// the height follows the viewport.
void TQuadrivonSheetTabs::ViewportResize() {
  if (!FContent) return;
  FScroll.ViewportWidth = ViewportClientWidth();
  FScroll.Clamp();
  FContent->SetBounds(-FScroll.Position, 0, std::max(FScroll.ContentWidth, FScroll.ViewportWidth),
                      std::max(0, FViewport->Height()));
  for (int32_t i = 0; i < FContent->ControlCount(); ++i) {
    TControl* tab = FContent->Controls(i);
    tab->SetBounds(tab->Left(), 0, tab->Width(), std::max(F::SheetTabMinHeight, FViewport->Height()));
  }
  // The "..." button is left alone here, since showing or hiding it realigns the strip and would
  // resize the viewport again from within its own resize handler.
  UpdateScrollButtons(false);
}

void TQuadrivonSheetTabs::UpdateScrollButtons(bool ASyncMore) {
  if (!FBtnPrev || !FBtnNext) return;
  FScroll.ViewportWidth = ViewportClientWidth();
  const TColor prev = FScroll.PrevEnabled() ? FTabScrollEnabled : FTabScrollDisabled;
  const TColor next = FScroll.NextEnabled() ? FTabScrollEnabled : FTabScrollDisabled;
  // Repaints an arrow only when its colour really changes, as this runs on each scroll step.
  if (FBtnPrev->GlyphColor != prev) {
    FBtnPrev->GlyphColor = prev;
    FBtnPrev->Invalidate();
  }
  if (FBtnNext->GlyphColor != next) {
    FBtnNext->GlyphColor = next;
    FBtnNext->Invalidate();
  }
  if (ASyncMore) SyncMoreButton();
}

// The tab takes the strip's font but keeps its own colour, which the font copy would overwrite.
void TQuadrivonSheetTabs::ApplyTabFont(TSheetTab* ATab) const {
  const TColor keep = ATab->Font.Color;
  ATab->Font = Font;
  ATab->Font.Color = keep;
}

void TQuadrivonSheetTabs::SetUpButtonTab(TSheetTab* ATab, TColor AText) {
  ATab->IsNew = true;
  ATab->Active = ATab->Hidden = ATab->ShowDivider = false;
  ATab->ActiveBg = FTabActive;
  ATab->BarBg = FTabBarColor;
  ATab->Accent = FTabAccent;
  ATab->TextColor = AText;
  ATab->MutedColor = FTabTextMuted;
  ATab->DividerColor = FTabTextMuted;
  ApplyTabFont(ATab);
}

void TQuadrivonSheetTabs::SyncMoreButton() {
  if (!FBtnMore) return;
  FScroll.ViewportWidth = ViewportClientWidth();
  const bool show = FScroll.MoreButtonVisible();
  // Stopping when the state already matches avoids a realignment on each scroll step.
  if (FBtnMore->Visible() == show) return;
  if (show) {
    FBtnMore->TabCaption = u"...";
    SetUpButtonTab(FBtnMore, FTabTextMuted);
    FBtnMore->SetBounds(FBtnMore->Left(), 0, F::MoreButtonWidth(MeasureText(u"...")), FBtnMore->Height());
  }
  FBtnMore->SetVisible(show);
  // Lets the viewport, which fills the remaining space, give up or take back the width of the
  // button.
  AlignControls();
  // The viewport's width changed with it: keep the position in range.
  FScroll.ViewportWidth = ViewportClientWidth();
  FScroll.Clamp();
  if (FContent) FContent->SetBounds(-FScroll.Position, 0, FContent->Width(), FContent->Height());
}

void TQuadrivonSheetTabs::SyncNewButton() {
  if (!FBtnNew) return;
  FBtnNew->TabCaption = u"+";
  SetUpButtonTab(FBtnNew, FTabText);
  FBtnNew->SetBounds(FBtnNew->Left(), 0, F::NewButtonWidth(MeasureText(u"+")), FBtnNew->Height());
  // Realigns only when the visibility changes. A caller that relies on a new width has to align
  // the strip itself, as ApplyScrollButtonFont does.
  if (FBtnNew->Visible() != FShowNewButton) {
    FBtnNew->SetVisible(FShowNewButton);
    AlignControls();
  }
  FBtnNew->Invalidate();
}

void TQuadrivonSheetTabs::SetShowNewButton(bool AValue) {
  if (AValue == FShowNewButton) return;
  FShowNewButton = AValue;
  RebuildTabs();
}

void TQuadrivonSheetTabs::SetShowHiddenSheets(bool AValue) {
  if (AValue == FShowHiddenSheets) return;
  FShowHiddenSheets = AValue;
  RebuildTabs();
}

// The host is asked first and can refuse. Then the sheet becomes active, the strip is rebuilt, and
// OnSheetTabClick and OnSheetChanged follow in that order. Clicking the tab that is already active
// goes through the same steps.
void TQuadrivonSheetTabs::TabClick(TSheetTab* ATab) {
  if (!FWorkbook || !ATab || ATab->Tag < 0) return;
  const int32_t index = ATab->Tag;  // the tab goes with the rebuild
  bool allow = true;
  if (OnSheetChanging) OnSheetChanging(this, index, allow);
  if (!allow) return;
  FWorkbook->SetActiveSheetIndex(index);
  // Deletes the clicked tab, so ATab must not be used from here on; the saved index stands in for
  // it.
  RebuildTabs();
  // Taken before the handler runs, because the handler may destroy the strip. The token is tested
  // before OnSheetChanged, so no member is read once the strip is gone.
  auto alive = AliveToken();
  if (OnSheetTabClick) OnSheetTabClick(this, index);
  if (*alive && OnSheetChanged) OnSheetChanged(this);
}

void TQuadrivonSheetTabs::MoreButtonClick() {
  FScroll.ViewportWidth = ViewportClientWidth();
  FScroll.MorePage(CurrentPPI());
  ApplyScrollPos();
}

bool TQuadrivonSheetTabs::DoMouseWheel(::Vcl::TShiftState, int32_t ADelta, TPoint) {
  FScroll.ViewportWidth = ViewportClientWidth();
  // False tells the caller that the strip did not use the wheel, and nothing is redrawn.
  if (!FScroll.Wheel(ADelta)) return false;
  ApplyScrollPos();
  return true;
}

void TQuadrivonSheetTabs::ArrowDown(TComponent* ASender, ::Vcl::TMouseButton AButton) {
  if (AButton != ::Vcl::mbLeft) return;
  // A negative step scrolls towards the first tab, a positive one towards the last.
  if (ASender == FBtnPrev) StartScrollRepeat(-F::TSheetTabRepeat::Step);
  else if (ASender == FBtnNext) StartScrollRepeat(F::TSheetTabRepeat::Step);
}

void TQuadrivonSheetTabs::StartScrollRepeat(int32_t ADelta) {
  FScroll.ViewportWidth = ViewportClientWidth();
  const int32_t interval = FRepeat.Start(FScroll, ADelta);
  ApplyScrollPos();
  // An interval of 0 means there is nothing to repeat, so the timer stays off and the button's
  // mouse capture is released.
  if (interval > 0) {
    FScrollTimer->SetInterval(static_cast<uint32_t>(interval));
    FScrollTimer->SetEnabled(true);
  } else {
    StopScrollRepeat();
  }
}

void TQuadrivonSheetTabs::ScrollRepeatTimer() {
  FScroll.ViewportWidth = ViewportClientWidth();
  const int32_t interval = FRepeat.Tick(FScroll);
  if (interval == 0) {
    StopScrollRepeat();
    return;
  }
  // Set again on each tick, so the pace can differ from the first delay.
  FScrollTimer->SetInterval(static_cast<uint32_t>(interval));
  ApplyScrollPos();
}

// Can be called when nothing is repeating: release, leaving the button, a finished repeat and the
// destructor all come here.
void TQuadrivonSheetTabs::StopScrollRepeat() {
  FRepeat.Stop();
  if (FScrollTimer) FScrollTimer->SetEnabled(false);
  for (TControl* button : {static_cast<TControl*>(FBtnPrev), static_cast<TControl*>(FBtnNext)})
    if (button && button->MouseCapture()) button->SetMouseCapture(false);
}

// Copies the colours and does not keep the theme. Tabs receive their colours only when they are
// created, hence the rebuild at the end; a null theme changes nothing.
void TQuadrivonSheetTabs::ApplyTheme(const TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  FTabBarColor = ATheme->TabBarBackground();
  FTabActive = ATheme->TabActive();
  FTabAccent = ATheme->TabAccent();
  FTabText = ATheme->TabText();
  FTabTextMuted = ATheme->TabTextMuted();
  FTabScrollEnabled = ATheme->TabScrollEnabled();
  FTabScrollDisabled = ATheme->TabScrollDisabled();
  Color = FTabBarColor;
  Font.Color = FTabText;
  FViewport->Color = FContent->Color = FTabBarColor;
  FBtnPrev->Color = FBtnNext->Color = FTabBarColor;
  SyncNewButton();
  SetUpButtonTab(FBtnMore, FTabTextMuted);
  RebuildTabs();
  UpdateScrollButtons(true);
  Invalidate();
}

// Takes over the font except its colour, which belongs to the theme. Height and button widths come
// before the rebuild, since they decide the viewport the tabs are laid out for.
void TQuadrivonSheetTabs::ApplyFont(const TFont* AFont) {
  if (!AFont) return;
  const TColor keep = Font.Color;
  Font = *AFont;
  Font.Color = keep;
  FitToFont();
  ApplyScrollButtonFont();
  RebuildTabs();
  UpdateScrollButtons(true);
}

int32_t TQuadrivonSheetTabs::PreferredHeight() const {
  TFont font = Font;
  font.PixelsPerInch = CurrentPPI();
  // Adding 0.5 before the cast rounds to the nearest pixel: 12.4 gives 12 and 12.5 gives 13.
  return F::SheetTabsPreferredHeight(static_cast<int32_t>(font.EmPixels() + 0.5));
}

void TQuadrivonSheetTabs::FitToFont() {
  // A hidden strip keeps its old height until this is called again while it is visible.
  if (Visible()) SetBounds(Left(), Top(), Width(), PreferredHeight());
}

void TQuadrivonSheetTabs::ApplyScrollButtonFont() {
  TFont font = Font;
  font.PixelsPerInch = CurrentPPI();
  const int32_t width = F::TabArrowButtonWidth(font.Size(), CurrentPPI());
  for (TTabArrowButton* button : {FBtnPrev, FBtnNext}) {
    const TColor keep = button->Font.Color;
    button->Font = Font;
    button->Font.Color = keep;
    button->SetBounds(button->Left(), button->Top(), width, button->Height());
  }
  SyncNewButton();
  SyncMoreButton();
  // Needed because the arrow widths have changed, and the two calls above align only when a button
  // appears or disappears.
  AlignControls();
}

// ---- TQuadrivonTabSplitter ----

TQuadrivonTabSplitter::TQuadrivonTabSplitter(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle |= csOpaque;
  Cursor = crHSplit;
  SetBounds(0, 0, 10, 26);
}

TQuadrivonTabSplitter::~TQuadrivonTabSplitter() {
  // With a null pointer, the cast at the end of EndDrag finds no strip to update.
  ResizeControl = nullptr;  // it may be gone already
  EndDrag();
  DestroyComponents();
}

void TQuadrivonTabSplitter::ApplyTheme(TColor ABar, TColor AGrip) {
  FBarColor = ABar;
  FGripColor = AGrip;
  Invalidate();
}

void TQuadrivonTabSplitter::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = FBarColor;
  canvas.FillRect(ClientRect());
  canvas.Pen.Style = psClear;
  canvas.Brush.Color = FGripColor;
  for (const F::TTabRect& dot : F::TabSplitterGripDots(Width(), Height(), CurrentPPI()))
    canvas.Ellipse(dot.Left, dot.Top, dot.Right, dot.Bottom);
  // Puts back the solid pen after the dots were drawn without an outline.
  canvas.Pen.Style = psSolid;
}

void TQuadrivonTabSplitter::MouseDown(::Vcl::TMouseButton AButton, ::Vcl::TShiftState, int32_t AX, int32_t AY) {
  if (AButton != ::Vcl::mbLeft || !ResizeControl) return;
  FDown = true;
  // Screen coordinates, because the splitter can move along with the control it resizes, and
  // client coordinates would then shift under the pointer.
  FDownX = ClientToScreen({AX, AY}).X;
  // Each move is worked out from this starting width and not from the last one, so errors do not
  // add up during the drag.
  FDownW = ResizeControl->Width();
  SetMouseCapture(true);
  if (Parent() && Parent()->ParentForm()) FLockedParent = Parent();
}

void TQuadrivonTabSplitter::MouseMove(::Vcl::TShiftState, int32_t AX, int32_t AY) {
  if (!FDown || !ResizeControl) return;
  // Without a parent, -1 is passed in place of a width.
  const int32_t parentWidth = Parent() ? Parent()->ClientWidth() : -1;
  const int32_t width =
      F::TabSplitterDragWidth(FDownW, FDownX, ClientToScreen({AX, AY}).X, MinSize, parentWidth, Width());
  // Skips moves that change nothing, for example at a limit, so OnMoved fires only for a real
  // change of width.
  if (width == ResizeControl->Width()) return;
  ResizeControl->SetBounds(ResizeControl->Left(), ResizeControl->Top(), width, ResizeControl->Height());
  // Realigns the siblings so that they follow the new width at once.
  if (Parent()) Parent()->AlignControls();
  if (OnMoved) OnMoved(this);
}

void TQuadrivonTabSplitter::MouseUp(::Vcl::TMouseButton, ::Vcl::TShiftState, int32_t, int32_t) {
  if (MouseCapture()) SetMouseCapture(false);
  EndDrag();
}

void TQuadrivonTabSplitter::MouseCaptureLost() { EndDrag(); }

// Releasing the capture in MouseUp can bring MouseCaptureLost here as well, so this may run twice
// for one drag. The second run finds FDown false and no stored parent, and does nothing.
void TQuadrivonTabSplitter::EndDrag() {
  const bool wasDown = FDown;
  FDown = false;
  if (FLockedParent) {
    FLockedParent->Invalidate();
    FLockedParent = nullptr;
  }
  // Resizing during the drag updated only the arrow colours, so the "..." button is brought up to
  // date here. A resized control that is not a tab strip is left alone.
  if (wasDown && !Destroying())
    if (auto* tabs = dynamic_cast<TQuadrivonSheetTabs*>(ResizeControl)) tabs->UpdateScrollButtons(true);
}

}  // namespace Quadrivon::Vcl
