/*
 * Builds, scrolls and themes a strip of sheet tabs, and drags the grip that sets its width.
 * RebuildTabs is the hub: it lays out the workbook's sheets, reuses or composes the tab shapes,
 * then scrolls the active one into view. FScrollPos is the shared scroll state; arrows, timer,
 * paging button and rebuild change it and go through ApplyScrollPos, which clamps it, moves
 * FContent and refreshes the buttons. A click goes through ClickTab, which lets the owner refuse
 * before the sheet changes. The splitter takes its neighbours out of the parent's alignment on
 * mouse down, places them by hand while dragging, and gives the alignments back on mouse up.
 */
#include "Quadrivon.SheetTabs.Fmx.hpp"

#include <algorithm>
#include <cmath>

#include "FMX.Forms.hpp"
#include "Quadrivon.FmxCanvas.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Fmx {

using ::Fmx::TAlignLayout;
using ::Fmx::TBrushKind;
using ::Fmx::TRectangle;

namespace {

// Only the lower corners are rounded, so the active tab seems to hang from the strip's top edge.
constexpr ::Fmx::TCorners BottomCorners =
    ::Fmx::CornerBit(::Fmx::TCorner::BottomLeft) | ::Fmx::CornerBit(::Fmx::TCorner::BottomRight);

// The shape ignores the mouse until the caller says otherwise, so decoration never takes a click
// from the tab below it. A fill of 0 means no brush at all. The owner decides who frees the shape,
// the parent where it is drawn.
TRectangle* Shape(::Fmx::TComponent* AOwner, ::Fmx::TFmxObject* AParent, uint32_t AFill) {
  auto* rect = new TRectangle(AOwner);
  rect->SetParent(AParent);
  rect->HitTest = false;
  rect->Stroke().Kind = TBrushKind::None;
  rect->Fill() = ::Fmx::TBrush(AFill == 0 ? TBrushKind::None : TBrushKind::Solid, AFill);
  return rect;
}

// The side alignment sets the height and keeps the width of 1; the margins leave 6 units clear
// above and below, so a 22-unit tab gets a 10-unit line.
TRectangle* Divider(::Fmx::TComponent* AOwner, ::Fmx::TFmxObject* AParent, TAlignLayout AAlign, uint32_t AColor) {
  TRectangle* divider = Shape(AOwner, AParent, AColor);
  divider->SetWidth(1);
  divider->SetMargins({0, 6, 0, 6});
  divider->SetAlign(AAlign);
  return divider;
}

}  // namespace

// Members are initialised in the order the class declares them, so FViewport already exists when
// FContent takes it as its owner.
TFmxQuadrivonSheetTabs::TFmxQuadrivonSheetTabs(::Fmx::TComponent* AOwner)
    : TLayout(AOwner),
      FViewport(new ::Fmx::TLayout(this)),
      FContent(new ::Fmx::TLayout(FViewport)),
      FBarBg(new TRectangle(this)),
      FNavHost(new ::Fmx::TLayout(this)),
      FBtnPrev(new ::Fmx::TSpeedButton(this)),
      FBtnNext(new ::Fmx::TSpeedButton(this)),
      FBtnMore(nullptr),
      FBtnNew(new ::Fmx::TSpeedButton(this)),
      FScrollTimer(new ::Fmx::TTimer(this)) {
  SetHeight(22);
  SetAlign(TAlignLayout::Bottom);
  SetClipChildren(true);
  SetPadding({2, 0, 2, 0});
  FBarBg->SetParent(this);
  FBarBg->SetAlign(TAlignLayout::Contents);
  FBarBg->HitTest = false;
  FBarBg->Stroke().Kind = TBrushKind::None;
  FBarBg->Fill() = ::Fmx::TBrush(TBrushKind::Solid, 0xFFF0F0F0);
  FBarBg->SendToBack();
  FNavHost->SetParent(this);
  FNavHost->SetAlign(TAlignLayout::Left);
  FNavHost->SetWidth(28);
  FNavHost->HitTest = false;
  for (auto* button : {FBtnPrev, FBtnNext}) {
    button->SetParent(FNavHost);
    button->SetWidth(14);
    button->SetText(button == FBtnPrev ? u"<" : u">");
    StyleButton(button, 0xFF888888);
    button->OnMouseDown = [this, button](::Fmx::TObject*, ::Fmx::TMouseButton AButton, ::Fmx::TShiftState, float,
                                         float) {
      if (AButton == ::Fmx::TMouseButton::mbLeft) PressArrow(button == FBtnNext);
    };
    button->OnMouseUp = [this](::Fmx::TObject*, ::Fmx::TMouseButton, ::Fmx::TShiftState, float, float) {
      ReleaseArrow();
    };
    // Leaving the button stops the repeat just as releasing it does, so the strip does not run on
    // once the pointer slips off.
    button->OnMouseLeave = [this](::Fmx::TObject*) { ReleaseArrow(); };
  }
  FBtnPrev->SetAlign(TAlignLayout::Left);
  // The right arrow fills what the left one leaves of FNavHost, so later only the host's and the
  // left arrow's widths need setting.
  FBtnNext->SetAlign(TAlignLayout::Client);
  FBtnNew->SetParent(this);
  FBtnNew->SetAlign(TAlignLayout::Right);
  FBtnNew->SetWidth(32);
  FBtnNew->SetText(u"+");
  FBtnNew->OnClick = [this](::Fmx::TObject*) {
    if (OnNewSheet) OnNewSheet(this);
  };
  FBtnMore = new ::Fmx::TSpeedButton(this);
  FBtnMore->SetParent(this);
  FBtnMore->SetAlign(TAlignLayout::Right);
  FBtnMore->SetWidth(26);
  FBtnMore->SetText(u"...");
  FBtnMore->SetVisible(false);
  FBtnMore->OnClick = [this](::Fmx::TObject*) { MoreButtonClick(); };
  StyleButton(FBtnNew, FTabTextMuted);
  StyleButton(FBtnMore, FTabTextMuted);
  FViewport->SetParent(this);
  FViewport->SetAlign(TAlignLayout::Client);
  FViewport->SetClipChildren(true);
  FViewport->OnResized = [this](::Fmx::TObject*) { ViewportResize(); };
  FContent->SetParent(FViewport);
  FContent->SetBounds(0, 0, 10, Height());
  FScrollTimer->SetEnabled(false);
  // The wait before the first repeat; ScrollRepeatTimer shortens it to 50 ms from then on.
  FScrollTimer->SetInterval(350);
  FScrollTimer->OnTimer = [this](::Fmx::TObject*) { ScrollRepeatTimer(); };
}

// The timer is owned by the strip and freed later by the base class, so it is stopped first and
// cannot tick into members that are gone.
TFmxQuadrivonSheetTabs::~TFmxQuadrivonSheetTabs() { FScrollTimer->SetEnabled(false); }

void TFmxQuadrivonSheetTabs::StyleButton(::Fmx::TSpeedButton* AButton, uint32_t AColor) {
  // With no styled settings, the font and colour set below apply instead of those of the control's
  // style.
  AButton->StyledSettings = 0;
  AButton->Flat = true;
  // A click on a strip button leaves the keyboard focus where it was.
  AButton->CanFocus = false;
  ::Fmx::TTextSettings& settings = AButton->TextSettings();
  settings.Font.Family = FUiFontName;
  settings.Font.Size = FUiFontSize;
  settings.Font.SetStyle(FTabFontStyle);
  settings.FontColor = AColor;
  settings.HorzAlign = ::Fmx::TTextAlign::Center;
}

// The workbook is kept as a plain pointer and not owned, so it must stay alive while linked.
// Linking null empties the strip: the rebuild finds no sheets, frees the old tabs and scrolls back
// to 0.
void TFmxQuadrivonSheetTabs::Link(TWorkbook* AWorkbook) {
  FWorkbook = AWorkbook;
  RebuildTabs();
}

// The part of the tabs that does not fit: 500 units of content in a view of 300 give 200, and 0
// when all of it fits.
float TFmxQuadrivonSheetTabs::MaxScroll() const noexcept { return std::max(0.0f, FContentWidth - FViewport->Width()); }

::Fmx::TRectangle* TFmxQuadrivonSheetTabs::TabOf(int32_t ASheetIndex) const {
  // Searched by sheet index because the position in FTabs can differ from it when hidden sheets
  // are left out.
  for (const TTab& tab : FTabs)
    if (tab.SheetIndex == ASheetIndex) return tab.Rect;
  return nullptr;
}

// The dividers, body and label are owned by Rect and go with it. An inactive tab has no shadow and
// a reused one has handed its pointers on; deleting null does nothing, so both cases pass through
// here.
void TFmxQuadrivonSheetTabs::FreeTab(TTab& ATab) {
  delete ATab.Shadow;
  delete ATab.Rect;
  ATab.Shadow = ATab.Rect = nullptr;
}

void TFmxQuadrivonSheetTabs::ComposeTab(TTab& ATab, float AHeight) {
  ++FTabsCreated;
  if (ATab.Active) {
    // The muted text colour with its alpha replaced by 0x30, about 19 percent: 0xFF888888 becomes
    // 0x30888888. Made before the tab's rectangle, so it lies beneath it.
    ATab.Shadow = Shape(FContent, FContent, (FTabTextMuted & 0x00FFFFFF) | 0x30000000);
    ATab.Shadow->SetXRadius(6);
    ATab.Shadow->SetYRadius(6);
    ATab.Shadow->SetCorners(BottomCorners);
    // One unit right of and below the body. For a tab at 100 with width 80, the body's margins of
    // 4 put it at 104 to 176, and the shadow runs from 105 to 177.
    ATab.Shadow->SetBounds(ATab.Left + 5, 1, ATab.Width - 8, AHeight);
  }
  TRectangle* rect = Shape(FContent, FContent, 0);
  ATab.Rect = rect;
  rect->Tag = ATab.SheetIndex;
  rect->HitTest = true;
  rect->Cursor = ::Fmx::crHandPoint;
  rect->SetBounds(ATab.Left, 0, ATab.Width, AHeight);
  // The handlers capture this copy, not ATab, because the record is moved into FTabs after
  // composing and a reference to it would dangle.
  const int32_t index = ATab.SheetIndex;
  rect->OnClick = [this, index](::Fmx::TObject*) { ClickTab(index); };
  ::Fmx::TControl* captionParent = rect;
  if (ATab.Active) {
    Divider(rect, rect, TAlignLayout::Left, FTabTextMuted);
    Divider(rect, rect, TAlignLayout::Right, FTabTextMuted);
    TRectangle* body = Shape(rect, rect, FTabActive);
    body->SetMargins({4, 0, 4, 0});
    body->SetAlign(TAlignLayout::Client);
    body->SetXRadius(6);
    body->SetYRadius(6);
    body->SetCorners(BottomCorners);
    TRectangle* accent = Shape(body, body, FTabAccent);
    accent->SetHeight(2);
    accent->SetMargins({12, 0, 12, 2});
    accent->SetAlign(TAlignLayout::Bottom);
    captionParent = body;
  } else if (ATab.Divider) {
    Divider(rect, rect, TAlignLayout::Right, FTabTextMuted);
  }
  auto* caption = new ::Fmx::TLabel(rect);
  caption->SetParent(captionParent);
  caption->SetAlign(TAlignLayout::Client);
  caption->StyledSettings = 0;
  ::Fmx::TTextSettings& settings = caption->TextSettings();
  settings.HorzAlign = settings.VertAlign = ::Fmx::TTextAlign::Center;
  settings.Font.Family = FUiFontName;
  settings.Font.Size = FUiFontSize;
  settings.Font.SetStyle(FTabFontStyle | (ATab.Hidden ? ::Fmx::fsItalic : 0));
  // Hidden is tested before active, so a hidden sheet keeps the muted colour even while it is the
  // active one.
  settings.FontColor = ATab.Hidden ? FTabTextMuted : ATab.Active ? 0xFF000000 : FTabText;
  caption->SetText(ATab.Caption);
  // The label covers its parent and takes the mouse itself, so it needs the same cursor and
  // handler as the rectangle. The rectangle's own handler serves the margins beside an active
  // tab's body.
  caption->HitTest = true;
  caption->Cursor = ::Fmx::crHandPoint;
  caption->Tag = index;
  caption->OnClick = [this, index](::Fmx::TObject*) { ClickTab(index); };
}

void TFmxQuadrivonSheetTabs::RebuildTabs() {
  // A call that arrives while a rebuild is running is dropped, since FTabs is half moved at that
  // point.
  if (FRebuilding || !FContent) return;
  FRebuilding = true;
  // Clears the flag on every way out, exceptions included; otherwise no later rebuild would run.
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FRebuilding};
  std::vector<TTab> fresh;
  if (FWorkbook) {
    // Text is measured on a scratch canvas in the strip's font.
    ::Fmx::TCanvas measure;
    ApplyFmxCellFont(&measure.Font, FUiFontName, FUiFontSize, (FTabFontStyle & ::Fmx::fsBold) != 0,
                     (FTabFontStyle & ::Fmx::fsItalic) != 0);
    // Widths are rounded up to whole units, so a caption measuring 41.2 counts as 42 and is not
    // cut short.
    const Frontend::TSheetTabLayout layout = Frontend::LayoutSheetTabs(
        FWorkbook, FShowHiddenSheets, false,
        [&](std::u16string_view AText) { return static_cast<int32_t>(std::ceil(measure.TextWidth(AText))); });
    const TWorksheet* active = FWorkbook->ActiveSheet();
    const bool rtl = active && active->RightToLeft();
    FContentWidth = static_cast<float>(layout.ContentWidth);
    for (const Frontend::TSheetTabSlot& slot : layout.Tabs) {
      TTab tab;
      tab.SheetIndex = slot.SheetIndex;
      tab.Caption = FWorkbook->GetSheet(slot.SheetIndex)->Name();
      // For a right-to-left active sheet the slots are mirrored: with 300 units of content, a slot
      // at 0 of width 80 lands at 300 - 0 - 80 = 220.
      tab.Left = static_cast<float>(rtl ? layout.ContentWidth - slot.Left - slot.Width : slot.Left);
      tab.Width = static_cast<float>(slot.Width);
      tab.Active = slot.Active;
      tab.Hidden = slot.Hidden;
      tab.Divider = slot.ShowDivider;
      fresh.push_back(std::move(tab));
    }
  } else {
    FContentWidth = 0;
  }
  const float height = std::max(18.0f, FViewport->Height());
  FContent->SetBounds(-FScrollPos, 0, std::max(FContentWidth, FViewport->Width()), height);
  SyncNewButton();
  // Tabs whose sheet, caption, place and look are unchanged are kept; the others are made anew.
  std::vector<TTab> old = std::move(FTabs);
  FTabs.clear();
  for (TTab& tab : fresh) {
    // Colours and font are not compared, which is why ApplyTheme and ApplyFont free all tabs
    // before rebuilding. The height is, because the shapes are sized when composed. An old tab
    // whose Rect is null has already been taken.
    auto same = std::find_if(old.begin(), old.end(), [&](const TTab& AOld) {
      return AOld.Rect && AOld.SheetIndex == tab.SheetIndex && AOld.Caption == tab.Caption && AOld.Left == tab.Left &&
             AOld.Width == tab.Width && AOld.Active == tab.Active && AOld.Hidden == tab.Hidden &&
             AOld.Divider == tab.Divider && AOld.Rect->Height() == height;
    });
    if (same != old.end()) {
      tab.Rect = same->Rect;
      tab.Shadow = same->Shadow;
      // Ownership passes to the new record; without this the clean-up loop below would delete
      // shapes still in use.
      same->Rect = nullptr;
      same->Shadow = nullptr;
    } else {
      ComposeTab(tab, height);
    }
    FTabs.push_back(std::move(tab));
  }
  for (TTab& tab : old) FreeTab(tab);
  const auto active = std::find_if(FTabs.begin(), FTabs.end(), [](const TTab& ATab) { return ATab.Active; });
  // Each rebuild brings the active tab back into view, even if the user had scrolled away from it.
  // Without an active tab, the old position is only clamped to the new content.
  if (active != FTabs.end()) EnsureTabVisible(active->Left, active->Width);
  else ApplyScrollPos();
}

// Scrolls no further than needed. With a view of 300 at position 0, a tab at 280 of width 80 ends
// at 360, so the position becomes 60; a tab already in view moves nothing.
void TFmxQuadrivonSheetTabs::EnsureTabVisible(float ALeft, float AWidth) {
  const float view = FViewport->Width();
  if (ALeft < FScrollPos) FScrollPos = ALeft;
  else if (ALeft + AWidth > FScrollPos + view) FScrollPos = ALeft + AWidth - view;
  ApplyScrollPos();
}

// Callers may overshoot either end, as the clamp here brings the position back. The content moves
// the opposite way, hence the minus sign.
void TFmxQuadrivonSheetTabs::ApplyScrollPos() {
  FScrollPos = std::clamp(FScrollPos, 0.0f, MaxScroll());
  FContent->SetPosition({-FScrollPos, 0});
  UpdateScrollButtons(true);
}

void TFmxQuadrivonSheetTabs::ViewportResize() {
  FContent->SetHeight(FViewport->Height());
  FScrollPos = std::clamp(FScrollPos, 0.0f, MaxScroll());
  FContent->SetPosition({-FScrollPos, 0});
  // The "..." button is left alone here: showing or hiding it changes the viewport's width and
  // would cause another resize from within this one. While the splitter drags, the arrow colours
  // wait too.
  if (!FDraggingStrip) UpdateScrollButtons(false);
}

void TFmxQuadrivonSheetTabs::SetStripDragging(bool AValue) {
  if (FDraggingStrip == AValue) return;
  FDraggingStrip = AValue;
  // Makes up for the button updates held back during the drag.
  if (!AValue) UpdateScrollButtons(true);
}

void TFmxQuadrivonSheetTabs::UpdateScrollButtons(bool AWithMore) {
  // Half a unit of tolerance keeps rounding from lighting an arrow with nothing left to show: with
  // a maximum of 200, position 199.6 already counts as the end.
  FBtnPrev->TextSettings().FontColor = FScrollPos > 0.5f ? FTabScrollEnabled : FTabScrollDisabled;
  FBtnNext->TextSettings().FontColor = MaxScroll() - 0.5f > FScrollPos ? FTabScrollEnabled : FTabScrollDisabled;
  if (AWithMore) SyncMoreButton();
}

void TFmxQuadrivonSheetTabs::SyncNewButton() {
  FBtnNew->SetVisible(FShowNewButton);
  StyleButton(FBtnNew, FTabTextMuted);
  FBtnNew->SetWidth(std::max(28.0f, FUiFontSize + 16));
}

void TFmxQuadrivonSheetTabs::SyncMoreButton() {
  // Showing the button narrows the viewport, which raises MaxScroll, so the button cannot switch
  // itself off again. Content of 310 in a view of 300 shows it; at 28 wide it leaves a view of 272
  // and a maximum of 38.
  const bool visible = MaxScroll() > 0.5f;
  if (FBtnMore->Visible() == visible) return;
  FBtnMore->SetVisible(visible);
  if (visible) {
    StyleButton(FBtnMore, FTabTextMuted);
    FBtnMore->SetWidth(std::max(28.0f, FUiFontSize + 16));
  }
}

void TFmxQuadrivonSheetTabs::ApplyScrollButtonFont() {
  // Size 10 gives 14 per arrow and 28 for the pair, the constructor's widths; size 16 gives 20 and
  // 40. The arrow colours are not touched, as UpdateScrollButtons sets them by position.
  const float w = std::max(14.0f, FUiFontSize + 4);
  FNavHost->SetWidth(2 * w);
  FBtnPrev->SetWidth(w);
  for (auto* button : {FBtnPrev, FBtnNext}) {
    ::Fmx::TTextSettings& settings = button->TextSettings();
    settings.Font.Family = FUiFontName;
    settings.Font.Size = FUiFontSize;
    settings.Font.SetStyle(FTabFontStyle);
  }
  SyncNewButton();
  SyncMoreButton();
}

void TFmxQuadrivonSheetTabs::PressArrow(bool ANext) {
  const float delta = ANext ? 100.0f : -100.0f;
  const float max = MaxScroll();
  // Nothing happens when all tabs fit or the strip is already at the end the arrow points to.
  if (max <= 0 || (delta < 0 && FScrollPos <= 0) || (delta > 0 && FScrollPos >= max)) return;
  FScrollDelta = delta;
  FScrollPos += delta;
  ApplyScrollPos();
  // The repeat starts only if the clamped position is strictly between the ends. With a maximum of
  // 250, stepping on from 200 gives 300, clamped to 250, and no timer runs.
  if (FScrollPos > 0 && FScrollPos < MaxScroll()) {
    FScrollTimer->SetInterval(350);
    FScrollTimer->SetEnabled(true);
  }
}

// Also called when the pointer merely passes over an arrow, where there is nothing to stop.
void TFmxQuadrivonSheetTabs::ReleaseArrow() {
  FScrollDelta = 0;
  FScrollTimer->SetEnabled(false);
}

void TFmxQuadrivonSheetTabs::ScrollRepeatTimer() {
  // The end is checked before stepping, so the tick after the one that reached it turns the timer
  // off.
  if (FScrollDelta == 0 || (FScrollDelta < 0 && FScrollPos <= 0) || (FScrollDelta > 0 && FScrollPos >= MaxScroll())) {
    ReleaseArrow();
    return;
  }
  FScrollTimer->SetInterval(50);
  FScrollPos += FScrollDelta;
  ApplyScrollPos();
}

void TFmxQuadrivonSheetTabs::MoreButtonClick() {
  const float max = MaxScroll();
  if (max <= 0.5f) return;
  // At the end the button wraps round to the first tab, so repeated clicks cycle through the whole
  // strip.
  if (FScrollPos >= max - 0.5f) FScrollPos = 0;
  else {
    const float view = FViewport->Width();
    // Half the view but at least 220: a view of 600 moves 300, a view of 300 moves 220.
    // ApplyScrollPos cuts off the excess.
    FScrollPos += view > 0 ? std::max(220.0f, view / 2) : 220.0f;
  }
  ApplyScrollPos();
}

void TFmxQuadrivonSheetTabs::ClickTab(int32_t ASheetIndex) {
  // The index was fixed when the tab was composed, so it is checked against the workbook's present
  // sheet count.
  if (!FWorkbook || ASheetIndex < 0 || ASheetIndex >= FWorkbook->SheetCount()) return;
  bool allow = true;
  if (OnSheetChanging) OnSheetChanging(this, ASheetIndex, allow);
  if (!allow) return;
  FWorkbook->SetActiveSheetIndex(ASheetIndex);
  // Rebuilt before the events below, so their handlers find the strip showing the new sheet.
  // Clicking the tab that is already active takes the same path and raises the same events.
  RebuildTabs();
  // The handler may destroy this strip. The token is held in a local, so it can be asked
  // afterwards whether OnSheetChanged may still be touched.
  auto alive = AliveToken();
  if (OnSheetTabClick) OnSheetTabClick(this, ASheetIndex);
  if (*alive && OnSheetChanged) OnSheetChanged(this);
}

void TFmxQuadrivonSheetTabs::SetShowNewButton(bool AValue) {
  if (FShowNewButton == AValue) return;
  FShowNewButton = AValue;
  SyncNewButton();
  RebuildTabs();
}

void TFmxQuadrivonSheetTabs::SetShowHiddenSheets(bool AValue) {
  if (FShowHiddenSheets == AValue) return;
  FShowHiddenSheets = AValue;
  RebuildTabs();
}

void TFmxQuadrivonSheetTabs::ApplyTheme(const TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  FTabActive = ColorRefToARGB(ATheme->TabActive(), 0xFF);
  FTabAccent = ColorRefToARGB(ATheme->TabAccent(), 0xFF);
  FTabText = ColorRefToARGB(ATheme->TabText(), 0xFF);
  FTabTextMuted = ColorRefToARGB(ATheme->TabTextMuted(), 0xFF);
  FTabScrollEnabled = ColorRefToARGB(ATheme->TabScrollEnabled(), 0xFF);
  FTabScrollDisabled = ColorRefToARGB(ATheme->TabScrollDisabled(), 0xFF);
  FBarBg->Fill().Color = ColorRefToARGB(ATheme->TabBarBackground(), 0xFF);
  SyncNewButton();
  SyncMoreButton();
  for (TTab& tab : FTabs) FreeTab(tab);  // every tab takes the new colours
  FTabs.clear();
  RebuildTabs();
  UpdateScrollButtons(true);
  Repaint();
}

void TFmxQuadrivonSheetTabs::ApplyFont(const ::Fmx::TFont* AFont) {
  if (!AFont) return;
  FUiFontName = AFont->Family;
  FUiFontSize = AFont->Size;
  FTabFontStyle = AFont->Style();
  // The height is settled before the tabs are rebuilt, because ComposeTab sizes them from the
  // viewport.
  FitToFont();
  ApplyScrollButtonFont();
  for (TTab& tab : FTabs) FreeTab(tab);
  FTabs.clear();
  RebuildTabs();
  UpdateScrollButtons(true);
  Repaint();
}

void TFmxQuadrivonSheetTabs::FitToFont() {
  // A hidden strip keeps its height. Size 10 asks for 20 units, size 16 for 24.
  if (Visible()) SetHeight(PreferredHeight());
}

// The width at which every tab shows without scrolling, counting only the buttons now visible: 300
// of tabs, 28 of arrows, 28 for "+" and 4 of padding make 360. The floor of 80 equals the
// splitter's default MinSize.
float TFmxQuadrivonSheetTabs::PreferredStripWidth() const {
  float width = FContentWidth + FNavHost->Width();
  if (FBtnMore->Visible()) width += FBtnMore->Width();
  if (FBtnNew->Visible()) width += FBtnNew->Width();
  width += Padding().Left + Padding().Right;
  return std::max(80.0f, width);
}

// ---- the splitter ----

TFmxQuadrivonTabSplitter::TFmxQuadrivonTabSplitter(::Fmx::TComponent* AOwner)
    : TLayout(AOwner), FBar(new TRectangle(this)) {
  SetWidth(10);
  HitTest = true;
  // Keeps the mouse moves coming once the pointer leaves the 10-unit grip during a drag.
  AutoCapture = true;
  Cursor = ::Fmx::crSizeWE;
  SetClipChildren(false);
  FBar->SetParent(this);
  FBar->SetAlign(TAlignLayout::Contents);
  FBar->HitTest = false;
  FBar->Stroke().Kind = TBrushKind::None;
  FBar->Fill() = ::Fmx::TBrush(TBrushKind::Solid, 0xFFF0F0F0);
  FBar->SendToBack();
  for (auto*& dot : FDots) {
    dot = new ::Fmx::TCircle(this);
    dot->SetParent(this);
    dot->SetSize(3, 3);
    dot->HitTest = false;
    dot->Stroke().Kind = TBrushKind::None;
    dot->Fill() = ::Fmx::TBrush(TBrushKind::Solid, 0xFF888888);
  }
}

void TFmxQuadrivonTabSplitter::ApplyTheme(uint32_t ABar, uint32_t AGrip) {
  FBar->Fill().Color = ABar;
  for (auto* dot : FDots) dot->Fill().Color = AGrip;
}

void TFmxQuadrivonTabSplitter::Resize() {
  TLayout::Resize();
  if (!FDots[2]) return;  // still being made
  // Three dots centred 5 units apart. In a grip of 10 by 22 they sit at x 3.5 and y 4.5, 9.5 and
  // 14.5.
  for (int i = 0; i < 3; ++i)
    FDots[i]->SetPosition(
        {Width() / 2 - FDots[i]->Width() / 2, Height() / 2 + static_cast<float>(5 * i - 5) - FDots[i]->Height() / 2});
}

::Fmx::TControl* TFmxQuadrivonTabSplitter::ResizeTarget() const {
  ::Fmx::TControl* parent = ParentControl();
  if (!parent) return nullptr;
  ::Fmx::TControl* best = nullptr;
  // Picks the nearest visible left-aligned sibling that ends at or before the splitter, with one
  // unit of slack for rounding.
  for (int32_t i = 0; i < parent->ControlsCount(); ++i) {
    ::Fmx::TControl* c = parent->Controls(i);
    if (c == this || !c->Visible() || c->Align() != TAlignLayout::Left) continue;
    if (c->Position().X + c->Width() > Position().X + 1) continue;
    if (!best || c->Position().X > best->Position().X) best = c;
  }
  return best;
}

::Fmx::TControl* TFmxQuadrivonTabSplitter::FindScrollBar() const {
  ::Fmx::TControl* parent = ParentControl();
  if (!parent) return nullptr;
  // The bar is known only by its Client alignment, not by its type, so this must run before
  // MouseDown takes the alignments away.
  for (int32_t i = 0; i < parent->ControlsCount(); ++i) {
    ::Fmx::TControl* c = parent->Controls(i);
    if (c != this && c != FTarget && c->Visible() && c->Align() == TAlignLayout::Client) return c;
  }
  return nullptr;
}

void TFmxQuadrivonTabSplitter::MouseDown(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) {
  TLayout::MouseDown(AButton, AShift, AX, AY);
  if (AButton != ::Fmx::TMouseButton::mbLeft) return;
  FTarget = ResizeTarget();
  if (!FTarget) return;
  FDown = true;
  // In the parent's coordinates: the parent does not move while the splitter does.
  FDownAbsX = Position().X + AX;
  FDownW = FTarget->Width();
  if (auto* tabs = dynamic_cast<TFmxQuadrivonSheetTabs*>(FTarget)) tabs->SetStripDragging(true);
  FScrollBar = FindScrollBar();
  // Unaligned, each keeps the place the layout gave it (taken before any of them lets go, since
  // the parent lays the others out again at each change).
  const ::Fmx::TRectF target = FTarget->BoundsRect(), self = BoundsRect(),
                      scroll = FScrollBar ? FScrollBar->BoundsRect() : ::Fmx::TRectF();
  FTargetAlign = FTarget->Align();
  FSelfAlign = Align();
  FTarget->SetAlign(TAlignLayout::None);
  SetAlign(TAlignLayout::None);
  if (FScrollBar) {
    FScrollAlign = FScrollBar->Align();
    FScrollBar->SetAlign(TAlignLayout::None);
    FScrollBar->SetBounds(scroll.Left, scroll.Top, scroll.Width(), scroll.Height());
  }
  FTarget->SetBounds(target.Left, target.Top, target.Width(), target.Height());
  SetBounds(self.Left, self.Top, self.Width(), self.Height());
}

void TFmxQuadrivonTabSplitter::MouseMove(::Fmx::TShiftState AShift, float AX, float AY) {
  TLayout::MouseMove(AShift, AX, AY);
  if (!FDown || !FTarget) return;
  // AX is relative to the splitter, which moves along, so its position is added. Pressed at 300 +
  // 4 with width 300, a pointer at 324 gives 320, whether the splitter is still at 300 (AX 24) or
  // already at 320 (AX 4).
  float w = std::max(MinSize, FDownW + (Position().X + AX - FDownAbsX));
  // Leaves 48 units to the right of the splitter: a parent of 500 and a splitter of 10 allow 442.
  // In a parent too narrow for both, MinSize wins.
  if (::Fmx::TControl* parent = ParentControl()) w = std::min(w, std::max(MinSize, parent->Width() - Width() - 48));
  if (std::abs(w - FTarget->Width()) < 0.5f) return;
  const float x = FTarget->Position().X;
  FTarget->SetBounds(x, FTarget->Position().Y, w, FTarget->Height());
  SetBounds(x + w, Position().Y, Width(), Height());
  if (FScrollBar) {
    const float parentWidth = ParentControl() ? ParentControl()->Width() : 0;
    // The bar takes the rest of the parent: with 800 units, x 0, w 320 and a splitter of 10, it
    // starts at 330 and is 470 wide.
    FScrollBar->SetBounds(x + w + Width(), FScrollBar->Position().Y, std::max(0.0f, parentWidth - (x + w) - Width()),
                          FScrollBar->Height());
  }
  if (OnMoved) OnMoved(this);
}

void TFmxQuadrivonTabSplitter::MouseUp(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) {
  TLayout::MouseUp(AButton, AShift, AX, AY);
  if (FDown && FTarget) {
    // The target was left-aligned, and that alignment keeps a control's own width, so the dragged
    // width stays.
    FTarget->SetAlign(FTargetAlign);
    SetAlign(FSelfAlign);
    if (FScrollBar) FScrollBar->SetAlign(FScrollAlign);
    FScrollBar = nullptr;
  }
  FDown = false;
  // Comes after the alignments are back, so the strip updates its buttons for the final width.
  // With no target the cast gives null and nothing is called.
  if (auto* tabs = dynamic_cast<TFmxQuadrivonSheetTabs*>(FTarget)) tabs->SetStripDragging(false);
  FTarget = nullptr;
}

}  // namespace Quadrivon::Fmx
