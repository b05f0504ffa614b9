#pragma once
// The sheet tab strip of the VCL control and the splitter beside it. The strip shows one
// own-drawn tab per shown sheet of its workbook in a clipped viewport that scrolls sideways (two
// arrow buttons that repeat while held, the wheel, and a "..." button that pages), with a "+"
// button that asks the host for a new sheet. It changes nothing of the workbook but the active
// sheet index. The splitter drags the strip's width against the scroll bar.
//
// Where tabs go, how wide they are, how the strip scrolls and what a drag allows are the shared
// rules of Quadrivon.Frontend.SheetTabs; these classes hold the widgets and paint.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Quadrivon.Frontend.SheetTabs.hpp"
#include "Quadrivon.Grid.Events.hpp"
#include "Vcl.Controls.hpp"
#include "Vcl.StdCtrls.hpp"

namespace Quadrivon {
class TWorkbook;
class TQuadrivonUiTheme;
}  // namespace Quadrivon

namespace Quadrivon::Vcl {

using TQuadrivonSheetTabClickEvent = std::function<void(::Vcl::TComponent* Sender, int32_t ASheetIndex)>;

// The strip's viewport: a plain panel whose children are clipped to it.
class TClipPanel : public ::Vcl::TPanel {
 public:
  explicit TClipPanel(::Vcl::TComponent* AOwner);
};

// One own-drawn tab; Tag holds the sheet's index (-1 for the "+" and "..." buttons).
class TSheetTab : public ::Vcl::TCustomControl {
 public:
  explicit TSheetTab(::Vcl::TComponent* AOwner);

  std::u16string TabCaption;
  bool Active = false;
  bool Hidden = false;
  bool IsNew = false;
  bool ShowDivider = false;
  ::Vcl::TColor ActiveBg = 0xFFFFFF;
  ::Vcl::TColor BarBg = 0xF0F0F0;
  ::Vcl::TColor Accent = 0x467321;
  ::Vcl::TColor TextColor = 0x000000;
  ::Vcl::TColor MutedColor = 0x6D6D6D;
  ::Vcl::TColor DividerColor = 0xC0C0C0;
  ::Vcl::TFont Font;
  int32_t Tag = -1;
  bool RightToLeft = false;

  // The caption as painted after shortening with an ellipsis to the width it has.
  std::u16string FittedCaption();

  void MouseUp(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;

 protected:
  void Paint() override;

 private:
  ::Vcl::TRect CaptionRect();
};

class TTabArrowButton;

class TQuadrivonSheetTabs : public ::Vcl::TPanel {
 public:
  explicit TQuadrivonSheetTabs(::Vcl::TComponent* AOwner);
  ~TQuadrivonSheetTabs() override;

  void Link(TWorkbook* AWorkbook);
  void RefreshTabs() { RebuildTabs(); }
  void ApplyTheme(const TQuadrivonUiTheme* ATheme);
  void ApplyFont(const ::Vcl::TFont* AFont);
  int32_t PreferredHeight() const;
  void FitToFont();
  // Arrow colours for the scroll position; with ASyncMore also the "..." button.
  void UpdateScrollButtons(bool ASyncMore);

  bool ShowNewButton() const noexcept { return FShowNewButton; }
  void SetShowNewButton(bool AValue);
  bool ShowHiddenSheets() const noexcept { return FShowHiddenSheets; }
  void SetShowHiddenSheets(bool AValue);
  // The strip reads right to left (its BiDi mode).
  bool RightToLeft = false;
  ::Vcl::TFont Font;

  ::Vcl::TNotifyEvent OnSheetChanged;
  // Before a click makes the sheet at ASheetIndex the active one; clearing AAllow keeps the sheet.
  std::function<void(::Vcl::TComponent* Sender, int32_t ASheetIndex, bool& AAllow)> OnSheetChanging;
  TQuadrivonSheetTabClickEvent OnSheetTabClick;
  ::Vcl::TNotifyEvent OnNewSheet;

  bool DoMouseWheel(::Vcl::TShiftState AShift, int32_t ADelta, ::Vcl::TPoint AMousePos) override;

  // Inside views for tests and the splitter.
  int32_t ScrollPos() const noexcept { return FScroll.Position; }
  int32_t ContentWidth() const noexcept { return FScroll.ContentWidth; }
  int32_t MaxScroll() const;
  TClipPanel* Viewport() const noexcept { return FViewport; }
  ::Vcl::TPanel* Content() const noexcept { return FContent; }
  ::Vcl::TSpeedButton* PrevButton() const noexcept;
  ::Vcl::TSpeedButton* NextButton() const noexcept;
  ::Vcl::TColor PrevGlyphColor() const noexcept;
  ::Vcl::TColor NextGlyphColor() const noexcept;
  TSheetTab* MoreButton() const noexcept { return FBtnMore; }
  TSheetTab* NewButton() const noexcept { return FBtnNew; }
  ::Vcl::TTimer* ScrollTimer() const noexcept { return FScrollTimer; }
  // The sheet tab of a sheet index, or null.
  TSheetTab* TabOfSheet(int32_t ASheetIndex) const;
  void MoreButtonClick();
  void TabClick(TSheetTab* ATab);

 private:
  void RebuildTabs();
  void ApplyScrollPos();
  void ScrollByDelta(int32_t ADelta);
  void ViewportResize();
  int32_t ViewportClientWidth() const;
  void SyncMoreButton();
  void SyncNewButton();
  void SetUpButtonTab(TSheetTab* ATab, ::Vcl::TColor AText);
  void ApplyTabFont(TSheetTab* ATab) const;
  void ApplyScrollButtonFont();
  void ArrowDown(::Vcl::TComponent* ASender, ::Vcl::TMouseButton AButton);
  void StartScrollRepeat(int32_t ADelta);
  void StopScrollRepeat();
  void ScrollRepeatTimer();
  int32_t MeasureText(std::u16string_view AText);

  TWorkbook* FWorkbook = nullptr;
  TClipPanel* FViewport = nullptr;
  ::Vcl::TPanel* FContent = nullptr;
  TTabArrowButton* FBtnPrev = nullptr;
  TTabArrowButton* FBtnNext = nullptr;
  TSheetTab* FBtnMore = nullptr;
  TSheetTab* FBtnNew = nullptr;
  ::Vcl::TTimer* FScrollTimer = nullptr;
  Frontend::TSheetTabScroll FScroll;
  Frontend::TSheetTabRepeat FRepeat;
  bool FRebuilding = false;
  bool FShowNewButton = true;
  bool FShowHiddenSheets = false;
  ::Vcl::TColor FTabBarColor = 0xF0F0F0;
  ::Vcl::TColor FTabActive = 0xFFFFFF;
  ::Vcl::TColor FTabAccent = 0x467321;
  ::Vcl::TColor FTabText = 0x000000;
  ::Vcl::TColor FTabTextMuted = 0x6D6D6D;
  ::Vcl::TColor FTabScrollEnabled = 0x000000;
  ::Vcl::TColor FTabScrollDisabled = 0xC0C0C0;
};

class TQuadrivonTabSplitter : public ::Vcl::TCustomControl {
 public:
  explicit TQuadrivonTabSplitter(::Vcl::TComponent* AOwner);
  ~TQuadrivonTabSplitter() override;

  void ApplyTheme(::Vcl::TColor ABar, ::Vcl::TColor AGrip);
  int32_t MinSize = Frontend::TabSplitterDefaultMinSize;
  ::Vcl::TControl* ResizeControl = nullptr;
  ::Vcl::TNotifyEvent OnMoved;
  bool Dragging() const noexcept { return FDown; }
  // The bottom panel's painting is held while dragging.
  bool ParentLocked() const noexcept { return FLockedParent != nullptr; }
  ::Vcl::TColor BarColor() const noexcept { return FBarColor; }
  ::Vcl::TColor GripColor() const noexcept { return FGripColor; }

  void MouseDown(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseMove(::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  // The drag ends when the mouse capture goes elsewhere, as it does on release.
  void MouseCaptureLost() override;

 protected:
  void Paint() override;

 private:
  void EndDrag();

  ::Vcl::TColor FGripColor = 0x6D6D6D;
  ::Vcl::TColor FBarColor = 0xF0F0F0;
  bool FDown = false;
  int32_t FDownX = 0;
  int32_t FDownW = 0;
  ::Vcl::TWinControl* FLockedParent = nullptr;
};

}  // namespace Quadrivon::Vcl
