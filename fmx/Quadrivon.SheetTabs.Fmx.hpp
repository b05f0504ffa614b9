#pragma once
// TFmxQuadrivonSheetTabs, the FireMonkey sheet tab strip, and TFmxQuadrivonTabSplitter, the grip
// beside it that drags the strip's width. One tab per shown sheet (hidden ones on request, in
// italics), the active sheet on a raised body with an accent bar, sideways scrolling with
// repeating arrow buttons and a paging "..." button, and a "+" button asking for a new sheet. The
// tabs are composed of framework shapes and a label; the layout, scroll and splitter arithmetic is
// the front ends' shared one (Quadrivon.Frontend.SheetTabs), here in float units without DPI
// scaling. A rebuild keeps the tabs of sheets whose look did not change and re-creates only the
// others. No mouse-wheel scrolling.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FMX.Layouts.hpp"
#include "FMX.Objects.hpp"
#include "FMX.StdCtrls.hpp"
#include "Quadrivon.Frontend.SheetTabs.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon::Fmx {

using TFmxSheetTabClickEvent = std::function<void(::Fmx::TObject* Sender, int32_t ASheetIndex)>;

class TFmxQuadrivonSheetTabs : public ::Fmx::TLayout {
 public:
  explicit TFmxQuadrivonSheetTabs(::Fmx::TComponent* AOwner);
  ~TFmxQuadrivonSheetTabs() override;

  void Link(TWorkbook* AWorkbook);
  void RefreshTabs() { RebuildTabs(); }
  void ApplyTheme(const TQuadrivonUiTheme* ATheme);
  void ApplyFont(const ::Fmx::TFont* AFont);
  float PreferredHeight() const noexcept { return std::max(20.0f, FUiFontSize + 8); }
  float PreferredStripWidth() const;
  void FitToFont();
  bool StripDragging() const noexcept { return FDraggingStrip; }
  void SetStripDragging(bool AValue);
  bool ShowNewButton() const noexcept { return FShowNewButton; }
  void SetShowNewButton(bool AValue);
  bool ShowHiddenSheets() const noexcept { return FShowHiddenSheets; }
  void SetShowHiddenSheets(bool AValue);

  ::Fmx::TNotifyEvent OnSheetChanged;
  // Before a click makes the sheet at ASheetIndex the active one; clearing AAllow keeps the sheet.
  std::function<void(::Fmx::TObject* Sender, int32_t ASheetIndex, bool& AAllow)> OnSheetChanging;
  TFmxSheetTabClickEvent OnSheetTabClick;
  ::Fmx::TNotifyEvent OnNewSheet;

  // ---- for the owner and tests ----
  float ScrollPos() const noexcept { return FScrollPos; }
  float MaxScroll() const noexcept;
  float ContentWidth() const noexcept { return FContentWidth; }
  int32_t TabCount() const noexcept { return static_cast<int32_t>(FTabs.size()); }
  // The tab rectangle of a sheet (its Tag is the sheet index), or null.
  ::Fmx::TRectangle* TabOf(int32_t ASheetIndex) const;
  int32_t TabsCreated() const noexcept { return FTabsCreated; }
  ::Fmx::TSpeedButton* PrevButton() const noexcept { return FBtnPrev; }
  ::Fmx::TSpeedButton* NextButton() const noexcept { return FBtnNext; }
  ::Fmx::TSpeedButton* MoreButton() const noexcept { return FBtnMore; }
  ::Fmx::TSpeedButton* NewButton() const noexcept { return FBtnNew; }
  ::Fmx::TTimer* ScrollTimer() const noexcept { return FScrollTimer; }
  void ClickTab(int32_t ASheetIndex);
  void PressArrow(bool ANext);
  void ReleaseArrow();
  void MoreButtonClick();

 private:
  struct TTab {
    int32_t SheetIndex = -1;
    std::u16string Caption;
    float Left = 0, Width = 0;
    bool Active = false, Hidden = false, Divider = false;
    ::Fmx::TRectangle* Shadow = nullptr;
    ::Fmx::TRectangle* Rect = nullptr;
  };
  void RebuildTabs();
  void ComposeTab(TTab& ATab, float AHeight);
  void FreeTab(TTab& ATab);
  void ApplyScrollPos();
  void ViewportResize();
  void UpdateScrollButtons(bool AWithMore);
  void SyncNewButton();
  void SyncMoreButton();
  void ApplyScrollButtonFont();
  void StyleButton(::Fmx::TSpeedButton* AButton, uint32_t AColor);
  void ScrollRepeatTimer();
  void EnsureTabVisible(float ALeft, float AWidth);

  TWorkbook* FWorkbook = nullptr;
  ::Fmx::TLayout* FViewport;
  ::Fmx::TLayout* FContent;
  ::Fmx::TRectangle* FBarBg;
  ::Fmx::TLayout* FNavHost;
  ::Fmx::TSpeedButton* FBtnPrev;
  ::Fmx::TSpeedButton* FBtnNext;
  ::Fmx::TSpeedButton* FBtnMore;
  ::Fmx::TSpeedButton* FBtnNew;
  ::Fmx::TTimer* FScrollTimer;
  std::vector<TTab> FTabs;
  float FScrollPos = 0, FContentWidth = 0, FScrollDelta = 0;
  bool FRebuilding = false;
  bool FDraggingStrip = false;
  bool FShowNewButton = true;
  bool FShowHiddenSheets = false;
  uint32_t FTabActive = 0xFFFFFFFF, FTabAccent = 0xFF217346, FTabText = 0xFF000000, FTabTextMuted = 0xFF888888,
           FTabScrollEnabled = 0xFF333333, FTabScrollDisabled = 0xFFAAAAAA;
  std::u16string FUiFontName = u"Segoe UI";
  float FUiFontSize = 10;
  ::Fmx::TFontStyles FTabFontStyle = 0;
  int32_t FTabsCreated = 0;
};

class TFmxQuadrivonTabSplitter : public ::Fmx::TLayout {
 public:
  explicit TFmxQuadrivonTabSplitter(::Fmx::TComponent* AOwner);
  void ApplyTheme(uint32_t ABar, uint32_t AGrip);
  float MinSize = 80;
  ::Fmx::TNotifyEvent OnMoved;

  void MouseDown(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) override;
  void MouseMove(::Fmx::TShiftState AShift, float AX, float AY) override;
  void MouseUp(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) override;

 protected:
  void Resize() override;

 private:
  ::Fmx::TControl* ResizeTarget() const;
  ::Fmx::TControl* FindScrollBar() const;

  ::Fmx::TRectangle* FBar;
  ::Fmx::TCircle* FDots[3] = {};
  bool FDown = false;
  float FDownAbsX = 0, FDownW = 0;
  ::Fmx::TControl* FTarget = nullptr;
  ::Fmx::TControl* FScrollBar = nullptr;
  ::Fmx::TAlignLayout FTargetAlign{}, FSelfAlign{}, FScrollAlign{};
};

}  // namespace Quadrivon::Fmx
