#pragma once
// The headless window system: windows are off-screen Cairo image surfaces that tests read back
// pixel by pixel, input is synthetic, timers run on a virtual clock that only AdvanceClock moves,
// modal dialogs take scripted answers and "open" records the link instead of opening it.
//
// Focus: showing a top-level window with activation focuses it; popups never take the focus.
// Stacking: popups lie above top-level windows, and of two windows of a kind the one shown last
// lies above; WindowAt and the screen-level input find the window under a screen point as the
// window system would, passing through input-transparent windows.
// A second press of the left button within 500 ms of the first, at the same point, carries
// usDouble.

#include <deque>
#include <map>
#include <optional>

#include "Quadrivon.Platform.Ui.Print.hpp"
#include "Quadrivon.Platform.Ui.hpp"

namespace Quadrivon::Platform {

class THeadlessUiBackend;

class THeadlessUiWindow final : public IUiWindow {
 public:
  THeadlessUiWindow(THeadlessUiBackend* ABackend, TUiWindowKind AKind, IUiWindowEvents* AEvents);
  ~THeadlessUiWindow() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  TUiRect Bounds() const override { return FBounds; }
  void Show(bool AActivate) override;
  void Hide() override;
  bool Visible() const override { return FVisible; }
  void Invalidate(const TUiRect* ARect) override;
  void Update() override;
  void Scroll(const TUiRect& AArea, int32_t ADx, int32_t ADy) override;
  void SetCursor(TUiCursor ACursor) override { FCursor = ACursor; }
  void SetCapture(bool ACapture) override { FCaptured = ACapture; }
  void SetTitle(const std::u16string& ATitle) override { FTitle = ATitle; }
  // Recorded only: the headless backend has no screen to fill.
  void Maximize() override { FMaximized = true; }
  bool Maximized() const noexcept { return FMaximized; }
  int32_t PixelsPerInch() const override { return FPPI; }
  bool Focused() const override;
  void Focus() override;
  void SetOwner(IUiWindow* AOwner) override;
  IUiWindow* Owner() const override { return FOwner; }
  void SetInputTransparent(bool ATransparent) override { FTransparent = ATransparent; }
  bool InputTransparent() const override { return FTransparent; }

  // Synthetic input, in window coordinates; the pointer moves there first.
  void MouseDown(TUiMouseButton AButton, int32_t AX, int32_t AY, uint32_t AShift = 0);
  void MouseMove(int32_t AX, int32_t AY, uint32_t AShift = 0);
  void MouseUp(TUiMouseButton AButton, int32_t AX, int32_t AY, uint32_t AShift = 0);
  void MouseWheel(int32_t ADelta, int32_t AX, int32_t AY, uint32_t AShift = 0);
  void MouseLeave();
  void KeyDown(uint16_t AKey, uint32_t AShift = 0);
  void KeyUp(uint16_t AKey, uint32_t AShift = 0);
  void TypeText(std::u16string_view AText);
  // An input method's composition: the pre-edit text as it grows, then the committed text.
  void PreEdit(const std::u16string& AText, int32_t ACaret);
  void Compose(std::u16string_view ACommitted);
  // A scale change, as when the window moves to another monitor.
  void SetPixelsPerInch(int32_t APPI);

  // Read-back of what the last paint left (0x00BBGGRR; 0 outside).
  uint32_t PixelColor(int32_t AX, int32_t AY) const;
  bool SavePng(const std::string& APath) const;
  cairo_surface_t* Surface() const noexcept { return FSurface; }
  TUiCursor Cursor() const noexcept { return FCursor; }
  const std::u16string& Title() const noexcept { return FTitle; }
  bool Captured() const noexcept { return FCaptured; }
  TUiWindowKind Kind() const noexcept { return FKind; }
  bool NeedsPaint() const noexcept { return !cairo_region_is_empty(FDirty); }
  // The rectangles marked for the next paint, and those the last Update painted with one paint
  // each: as in the GTK backend, the marked region's rectangles, or the one around them when
  // there are more than UiMaxPaintRects.
  std::vector<TUiRect> DirtyRects() const;
  const std::vector<TUiRect>& PaintedRects() const noexcept { return FPainted; }

 private:
  friend class THeadlessUiBackend;
  void Detach() noexcept { FBackend = nullptr; }
  void OwnerGone() noexcept;

  THeadlessUiBackend* FBackend;
  TUiWindowKind FKind;
  IUiWindowEvents* FEvents;
  TUiRect FBounds;
  cairo_region_t* FDirty;
  std::vector<TUiRect> FPainted;
  cairo_surface_t* FSurface = nullptr;
  bool FVisible = false;
  bool FCaptured = false;
  bool FMaximized = false;
  TUiCursor FCursor = ucDefault;
  std::u16string FTitle;
  int32_t FPPI = 96;
  uint64_t FLastDownMs = 0;
  TUiPoint FLastDownAt{-1000000, -1000000};
  bool FHasLastDown = false;
  THeadlessUiWindow* FOwner = nullptr;
  std::vector<THeadlessUiWindow*> FPopups;  // the popups this window owns
  bool FTransparent = false;
  bool FOwnerLost = false;
  uint64_t FShownOrder = 0;
};

class THeadlessUiBackend final : public IUiBackend {
 public:
  THeadlessUiBackend();
  ~THeadlessUiBackend() override;

  std::unique_ptr<IUiWindow> CreateWindow(TUiWindowKind AKind, IUiWindowEvents* AEvents, IUiWindow* AOwner) override;
  uint64_t NowMs() override { return FNow; }
  uint32_t StartTimer(uint32_t AIntervalMs, std::function<void()> ATick) override;
  void StopTimer(uint32_t AId) override;
  void PostTask(std::function<void()> ATask) override;
  bool ProcessMessages() override;
  TUiPoint CursorPos() override { return FCursor; }
  int32_t MessageDialog(const std::u16string& AText, TUiDialogKind AKind, const std::vector<std::u16string>& AButtons,
                        int32_t ADefault) override;
  bool InputQuery(const std::u16string& ACaption, const std::u16string& APrompt, std::u16string& AValue) override;
  bool ColorDialog(uint32_t& AColor) override;
  bool FileDialog(TUiFileDialog& ADialog) override;
  int32_t RunModal(const int32_t& AResult) override;
  bool PrintDialog(TUiPrintDialog& ADialog) override;
  // Records the address; answers as SetOpenUrlResult said (true at first).
  bool OpenUrl(const std::u16string& AUrl) override {
    FOpenedUrls.push_back(AUrl);
    return FOpenUrlResult;
  }

  // Moves the virtual clock by AMs, firing every timer at each moment it falls due, in time
  // order (timers due at the same moment in the order they were started), with a turn of the
  // event loop after each tick.
  void AdvanceClock(uint64_t AMs);
  void SetCursorPos(int32_t AX, int32_t AY) { FCursor = {AX, AY}; }
  // Runs turns of the event loop until nothing is left to do (at most AMaxTurns).
  void ProcessAll(int32_t AMaxTurns = 1000);
  // The visible window that takes the pointer at a screen point (input-transparent windows let
  // it through), or null.
  THeadlessUiWindow* WindowAt(int32_t AScreenX, int32_t AScreenY) const;
  // A press and release of AButton at a screen point, delivered to the window found there; false
  // when there is none.
  bool ClickAt(TUiMouseButton AButton, int32_t AScreenX, int32_t AScreenY, uint32_t AShift = 0);

  // Scripted answers, taken in order; with none left a dialog is dismissed (-1, false).
  void PushMessageDialogAnswer(int32_t AButton) { FDialogAnswers.push_back(AButton); }
  void PushInputQueryAnswer(std::optional<std::u16string> AValue) { FQueryAnswers.push_back(std::move(AValue)); }
  void PushColorDialogAnswer(std::optional<uint32_t> AColor) { FColorAnswers.push_back(AColor); }
  void PushFileDialogAnswer(std::optional<std::u16string> AFileName) { FFileAnswers.push_back(std::move(AFileName)); }
  // A modal form's result, or a step run inside the modal loop (a test's clicks and keys) that
  // sets the result itself.
  void PushModalResult(int32_t AResult) {
    FModalSteps.push_back([AResult](int32_t& AOut) { AOut = AResult; });
  }
  void PushModalStep(std::function<void()> AStep) {
    FModalSteps.push_back([Step = std::move(AStep)](int32_t&) { Step(); });
  }
  // The print dialog's answer: null cancels; otherwise the dialog's values become the answer's,
  // an empty printer name keeping the proposed one.
  void PushPrintDialogAnswer(std::optional<TUiPrintDialog> AAnswer) { FPrintAnswers.push_back(std::move(AAnswer)); }
  const std::vector<TUiPrintDialog>& PrintDialogs() const noexcept { return FPrintDialogs; }
  void SetOpenUrlResult(bool AAccepted) noexcept { FOpenUrlResult = AAccepted; }
  // The file dialogs shown, in order.
  const std::vector<TUiFileDialog>& FileDialogs() const noexcept { return FFileDialogs; }
  // The texts of the message dialogs and prompts shown, in order.
  const std::vector<std::u16string>& DialogTexts() const noexcept { return FDialogTexts; }
  // The caption of the default button of each message dialog shown, in order.
  const std::vector<std::u16string>& DialogDefaults() const noexcept { return FDialogDefaults; }
  const std::vector<std::u16string>& OpenedUrls() const noexcept { return FOpenedUrls; }

  THeadlessUiWindow* FocusedWindow() const noexcept { return FFocused; }
  const std::vector<THeadlessUiWindow*>& Windows() const noexcept { return FWindows; }
  size_t ActiveTimerCount() const noexcept { return FTimers.size(); }

 private:
  friend class THeadlessUiWindow;
  struct TTimer {
    uint32_t Interval = 1;
    uint64_t Due = 0;
    uint64_t Order = 0;
    std::shared_ptr<std::function<void()>> Tick;
  };
  void SetFocusedWindow(THeadlessUiWindow* AWindow);
  void Forget(THeadlessUiWindow* AWindow);
  bool RunDueTimers();

  uint64_t FNow = 0;
  uint64_t FTimerOrder = 0;
  uint64_t FShowOrder = 0;
  uint32_t FNextTimerId = 1;
  std::map<uint32_t, TTimer> FTimers;
  std::deque<std::function<void()>> FTasks;
  std::vector<THeadlessUiWindow*> FWindows;
  THeadlessUiWindow* FFocused = nullptr;
  TUiPoint FCursor;
  std::deque<int32_t> FDialogAnswers;
  std::deque<std::optional<std::u16string>> FQueryAnswers;
  std::deque<std::optional<uint32_t>> FColorAnswers;
  std::deque<std::optional<std::u16string>> FFileAnswers;
  std::deque<std::function<void(int32_t&)>> FModalSteps;
  std::vector<TUiFileDialog> FFileDialogs;
  std::deque<std::optional<TUiPrintDialog>> FPrintAnswers;
  std::vector<TUiPrintDialog> FPrintDialogs;
  bool FOpenUrlResult = true;
  std::vector<std::u16string> FDialogTexts;
  std::vector<std::u16string> FDialogDefaults;
  std::vector<std::u16string> FOpenedUrls;
};

// The process's headless backend when that is the one in use, else null.
THeadlessUiBackend* HeadlessBackend();

}  // namespace Quadrivon::Platform
