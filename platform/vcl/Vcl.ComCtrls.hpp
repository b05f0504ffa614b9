#pragma once
// TProgressBar (a position between Min and Max, or a marquee that runs on a timer while shown)
// and TPageControl with its TTabSheet pages (a row of tabs over the active page).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Vcl.Controls.hpp"

namespace Vcl {

enum TProgressBarStyle : uint8_t { pbstNormal, pbstMarquee };

class TProgressBar : public TControl {
 public:
  explicit TProgressBar(TComponent* AOwner);

  int32_t Min() const noexcept { return FMin; }
  int32_t Max() const noexcept { return FMax; }
  // Max below Min is taken as Min; the position stays inside.
  void SetRange(int32_t AMin, int32_t AMax);
  int32_t Position() const noexcept { return FPosition; }
  void SetPosition(int32_t APosition);
  int32_t Step = 10;
  void StepIt() { SetPosition(FPosition + Step); }
  TProgressBarStyle Style() const noexcept { return FStyle; }
  void SetStyle(TProgressBarStyle AStyle);
  // Milliseconds between the marquee's moves.
  uint32_t MarqueeInterval() const noexcept { return FMarqueeInterval; }
  void SetMarqueeInterval(uint32_t AInterval);
  // Where the marquee's block starts, in pixels from the left (for tests).
  int32_t MarqueeOffset() const noexcept { return FMarqueeOffset; }
  bool MarqueeRunning() const;

 protected:
  void Paint() override;
  void VisibleChanged() override;

 private:
  void UpdateTimer();
  int32_t FMin = 0, FMax = 100, FPosition = 0;
  TProgressBarStyle FStyle = pbstNormal;
  uint32_t FMarqueeInterval = 10;
  int32_t FMarqueeOffset = 0;
  TTimer* FTimer = nullptr;  // owned as a component while the marquee can run
};

class TPageControl;

class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;

  std::u16string Caption;
  TPageControl* PageControl() const noexcept { return FPageControl; }
  // Makes the sheet a page of APageControl (its parent too); null takes it out.
  void SetPageControl(TPageControl* APageControl);
  void SetParent(TWinControl* AParent) override;
  // The sheet's place among its page control's pages, -1 without one.
  int32_t PageIndex() const;
  // A page without its tab cannot be chosen by the user.
  bool TabVisible = true;

 protected:
  void Paint() override;

 private:
  friend class TPageControl;
  TPageControl* FPageControl = nullptr;
};

using TTabChangingEvent = std::function<void(TComponent* Sender, bool& AAllowChange)>;

class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;

  int32_t PageCount() const noexcept { return static_cast<int32_t>(FPages.size()); }
  TTabSheet* Pages(int32_t AIndex) const { return FPages.at(static_cast<size_t>(AIndex)); }
  TTabSheet* ActivePage() const noexcept { return FActivePage; }
  // Shows the page (one of ours, or null) and hides the others; no events.
  void SetActivePage(TTabSheet* APage);
  int32_t ActivePageIndex() const;
  void SetActivePageIndex(int32_t AIndex);
  // The next (or previous) page with a tab, wrapping around, as the user moves: OnChanging may
  // refuse, OnChange follows a change.
  void SelectNextPage(bool AGoForward);
  // The tab of a page in client coordinates (empty for a page without a tab).
  TRect TabRect(int32_t AIndex);
  int32_t TabHeight();
  // The page whose tab holds a client point, -1 when none.
  int32_t IndexOfTabAt(int32_t AX, int32_t AY);

  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

  uint32_t GetDialogCode(uint16_t AKey) override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  // Ctrl+Tab and Ctrl+Shift+Tab move between pages while the focus is inside.
  bool DialogKey(uint16_t AKey, TShiftState AShift) override;

 protected:
  void Paint() override;
  void AdjustClientRect(TRect& ARect) override;

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* APage);
  void RemovePage(TTabSheet* APage);
  // A user's choice: OnChanging, the change, OnChange.
  void ChangeTo(TTabSheet* APage);
  std::vector<TTabSheet*> FPages;
  TTabSheet* FActivePage = nullptr;
};

}  // namespace Vcl
