/*
 * Simulates a window system in memory, so toolkit code can run and be checked without a display.
 * The input methods of a window call straight into its event handler, while invalidated areas
 * gather in a region until a message turn or an explicit update paints them into a Cairo image
 * surface. The backend keeps plain pointers to windows that callers own, together with the focus,
 * the task queue and a clock that moves when a caller advances it. Dialogs and modal loops take
 * their answers from queues, which must be filled before the code that opens them runs. Window and
 * backend unlink from each other on destruction, so either may go first.
 */
#include "Quadrivon.Platform.Ui.Headless.hpp"

#include <algorithm>
#include <cstdlib>

#include "Quadrivon.Platform.Thread.hpp"

namespace Quadrivon::Platform {

namespace {

// At four bytes a pixel, a window with both sides at this limit needs 1 GiB for its image.
constexpr int32_t MaxWindowSide = 16384;
constexpr uint64_t DoubleClickMs = 500;

// A region's rectangles, or the one around them when there are more than AMaxApart.
std::vector<TUiRect> RegionRects(const cairo_region_t* ARegion, int AMaxApart) {
  std::vector<TUiRect> rects;
  const int count = cairo_region_num_rectangles(ARegion);
  cairo_rectangle_int_t r;
  // The surrounding rectangle can include clean pixels. With AMaxApart 1, dirty squares
  // (0,0)-(10,10) and (90,90)-(100,100) come back as (0,0)-(100,100), so the handler repaints the
  // gap as well.
  if (count > AMaxApart) {
    cairo_region_get_extents(ARegion, &r);
    rects.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
    return rects;
  }
  for (int i = 0; i < count; ++i) {
    cairo_region_get_rectangle(ARegion, i, &r);
    rects.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
  }
  return rects;
}

uint32_t ButtonShift(TUiMouseButton AButton) {
  return AButton == umbLeft ? usLeft : AButton == umbRight ? usRight : usMiddle;
}

}  // namespace

// --- window ---

THeadlessUiWindow::THeadlessUiWindow(THeadlessUiBackend* ABackend, TUiWindowKind AKind, IUiWindowEvents* AEvents)
    : FBackend(ABackend), FKind(AKind), FEvents(AEvents), FDirty(cairo_region_create()) {}

// Leaves the owner's popup list first, then cuts off its own popups, which other code owns and
// which may live on. The loop runs over a copy, so a change to the list during the calls cannot
// upset the iteration.
THeadlessUiWindow::~THeadlessUiWindow() {
  SetOwner(nullptr);
  for (THeadlessUiWindow* popup : std::vector<THeadlessUiWindow*>(FPopups)) popup->OwnerGone();
  if (FBackend) FBackend->Forget(this);
  if (FSurface) cairo_surface_destroy(FSurface);
  cairo_region_destroy(FDirty);
}

// A move alone changes just the position: no event, no repaint. The size is compared after
// clamping, so asking twice for a width of 20000 resizes once, to 16384.
void THeadlessUiWindow::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  AWidth = std::clamp(AWidth, 0, MaxWindowSide);
  AHeight = std::clamp(AHeight, 0, MaxWindowSide);
  const bool resized = AWidth != FBounds.Width() || AHeight != FBounds.Height();
  FBounds = {ALeft, ATop, ALeft + AWidth, ATop + AHeight};
  if (!resized) return;
  if (FSurface) cairo_surface_destroy(FSurface);
  // Stays null for a window with an empty side or when Cairo cannot create the image; painting,
  // scrolling and pixel reads check for that.
  FSurface = nullptr;
  if (AWidth > 0 && AHeight > 0) {
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, AWidth, AHeight);
    if (cairo_surface_status(FSurface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(FSurface);
      FSurface = nullptr;
    }
  }
  // The new surface is in place before the handler hears of the size, so a handler that paints at
  // once draws into the right image.
  if (FEvents) FEvents->UiResize(AWidth, AHeight);
  Invalidate(nullptr);
}

void THeadlessUiWindow::SetOwner(IUiWindow* AOwner) {
  // A window of another backend casts to null and so counts as no owner.
  auto* owner = dynamic_cast<THeadlessUiWindow*>(AOwner);
  if (owner == FOwner || owner == this) return;
  if (FOwner) std::erase(FOwner->FPopups, this);
  FOwner = owner;
  if (FOwner) {
    FOwner->FPopups.push_back(this);
    // A new owner lifts the ban on showing that OwnerGone set.
    FOwnerLost = false;
  }
}

// Leaves the dying owner's popup list alone, since that owner is being destroyed. A popup that
// never had an owner does not get this mark and can still be shown.
void THeadlessUiWindow::OwnerGone() noexcept {
  Hide();
  FOwner = nullptr;
  FOwnerLost = true;
}

void THeadlessUiWindow::Show(bool AActivate) {
  if (FKind == uwkPopup && !FOwner && FOwnerLost) return;  // its owner is gone: nothing to float over
  FVisible = true;
  // Showing again takes a fresh, higher number, which raises the window above others of its kind
  // in WindowAt.
  if (FBackend) FShownOrder = ++FBackend->FShowOrder;
  Invalidate(nullptr);
  if (AActivate && FKind == uwkToplevel && FBackend) FBackend->SetFocusedWindow(this);
}

// Popups go down with their owner, at any depth, but Show does not bring them back.
void THeadlessUiWindow::Hide() {
  FVisible = false;
  for (THeadlessUiWindow* popup : FPopups) popup->Hide();
  if (FBackend && FBackend->FFocused == this) FBackend->SetFocusedWindow(nullptr);
}

void THeadlessUiWindow::Invalidate(const TUiRect* ARect) {
  const TUiRect all{0, 0, FBounds.Width(), FBounds.Height()};
  TUiRect area = ARect ? *ARect : all;
  // Clipped to the window, so a rectangle wholly outside ends up empty and marks nothing.
  area = {std::max(area.Left, 0), std::max(area.Top, 0), std::min(area.Right, all.Right),
          std::min(area.Bottom, all.Bottom)};
  if (area.Empty()) return;
  const cairo_rectangle_int_t rect{area.Left, area.Top, area.Width(), area.Height()};
  cairo_region_union_rectangle(FDirty, &rect);
}

std::vector<TUiRect> THeadlessUiWindow::DirtyRects() const { return RegionRects(FDirty, UiMaxPaintRects); }

void THeadlessUiWindow::Update() {
  if (cairo_region_is_empty(FDirty) || !FSurface || !FEvents) return;
  FPainted = RegionRects(FDirty, UiMaxPaintRects);
  // The region is replaced before painting, so whatever the handler invalidates while it paints
  // lands in the new one and waits for the next update instead of being lost.
  cairo_region_destroy(FDirty);
  FDirty = cairo_region_create();
  for (const TUiRect& r : FPainted) {
    // Checked for each rectangle because the handler may resize the window, which replaces or
    // drops the surface. The Cairo context holds its own reference, so the image being drawn on
    // survives until cairo_destroy.
    if (!FSurface || !FEvents) break;
    cairo_t* cr = cairo_create(FSurface);
    cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
    cairo_clip(cr);
    FEvents->UiPaint(cr, r);
    cairo_destroy(cr);
  }
  if (FSurface) cairo_surface_flush(FSurface);
}

void THeadlessUiWindow::Scroll(const TUiRect& AArea, int32_t ADx, int32_t ADy) {
  const TUiRect area{std::max(AArea.Left, 0), std::max(AArea.Top, 0), std::min(AArea.Right, FBounds.Width()),
                     std::min(AArea.Bottom, FBounds.Height())};
  if (area.Empty() || (ADx == 0 && ADy == 0)) return;
  // A shift as long as the area leaves no old pixel to reuse, so the area is repainted instead.
  if (!FSurface || std::abs(ADx) >= area.Width() || std::abs(ADy) >= area.Height()) return Invalidate(&area);
  MoveImagePixels(FSurface, area, ADx, ADy);
  // Areas still waiting for paint hold stale pixels that have just moved, so the dirty region has
  // to follow the image.
  MoveDirtyRegion(FDirty, area, ADx, ADy);
}

bool THeadlessUiWindow::Focused() const { return FBackend && FBackend->FFocused == this; }

void THeadlessUiWindow::Focus() {
  if (FBackend && FKind == uwkToplevel) FBackend->SetFocusedWindow(this);
}

void THeadlessUiWindow::MouseDown(TUiMouseButton AButton, int32_t AX, int32_t AY, uint32_t AShift) {
  if (!FBackend) return;
  FBackend->SetCursorPos(FBounds.Left + AX, FBounds.Top + AY);
  uint32_t shift = AShift | ButtonShift(AButton);
  const uint64_t now = FBackend->NowMs();
  if (AButton == umbLeft) {
    // A second left press counts as double up to 500 ms later and 2 pixels away on each axis:
    // (10,10) at 1000 ms, then (12,9) at 1400 ms. Forgetting the press afterwards makes a third
    // quick one start a new pair rather than a second double.
    if (FHasLastDown && now - FLastDownMs <= DoubleClickMs && std::abs(FLastDownAt.X - AX) <= 2 &&
        std::abs(FLastDownAt.Y - AY) <= 2) {
      shift |= usDouble;
      FHasLastDown = false;
    } else {
      FHasLastDown = true;
      FLastDownMs = now;
      FLastDownAt = {AX, AY};
    }
  }
  if (FEvents) FEvents->UiMouseDown(AButton, shift, AX, AY);
}

void THeadlessUiWindow::MouseMove(int32_t AX, int32_t AY, uint32_t AShift) {
  if (!FBackend) return;
  FBackend->SetCursorPos(FBounds.Left + AX, FBounds.Top + AY);
  if (FEvents) FEvents->UiMouseMove(AShift, AX, AY);
}

void THeadlessUiWindow::MouseUp(TUiMouseButton AButton, int32_t AX, int32_t AY, uint32_t AShift) {
  if (!FBackend) return;
  FBackend->SetCursorPos(FBounds.Left + AX, FBounds.Top + AY);
  if (FEvents) FEvents->UiMouseUp(AButton, AShift, AX, AY);
}

void THeadlessUiWindow::MouseWheel(int32_t ADelta, int32_t AX, int32_t AY, uint32_t AShift) {
  if (FEvents) FEvents->UiMouseWheel(ADelta, AShift, AX, AY);
}

void THeadlessUiWindow::MouseLeave() {
  if (FEvents) FEvents->UiMouseLeave();
}

void THeadlessUiWindow::KeyDown(uint16_t AKey, uint32_t AShift) {
  if (FEvents) FEvents->UiKeyDown(AKey, AShift);
}

void THeadlessUiWindow::KeyUp(uint16_t AKey, uint32_t AShift) {
  if (FEvents) FEvents->UiKeyUp(AKey, AShift);
}

void THeadlessUiWindow::TypeText(std::u16string_view AText) {
  for (char16_t c : AText)
    if (FEvents) FEvents->UiChar(c);
}

void THeadlessUiWindow::PreEdit(const std::u16string& AText, int32_t ACaret) {
  if (FEvents) FEvents->UiPreEdit(AText, ACaret);
}

// Plays an input method: for "abc" the handler sees the pre-edits "a", "ab" and "abc" with the
// caret at 1, 2 and 3, then an empty one that ends the composition, and last the committed
// characters.
void THeadlessUiWindow::Compose(std::u16string_view ACommitted) {
  for (std::size_t i = 1; i <= ACommitted.size(); ++i)
    PreEdit(std::u16string(ACommitted.substr(0, i)), static_cast<int32_t>(i));
  PreEdit({}, 0);
  TypeText(ACommitted);
}

// Tells the handler and nothing more; bounds and image keep their size until someone calls
// SetBounds.
void THeadlessUiWindow::SetPixelsPerInch(int32_t APPI) {
  if (APPI < 1 || APPI == FPPI) return;
  FPPI = APPI;
  if (FEvents) FEvents->UiScaleChanged(APPI);
}

uint32_t THeadlessUiWindow::PixelColor(int32_t AX, int32_t AY) const {
  if (!FSurface || AX < 0 || AY < 0 || AX >= FBounds.Width() || AY >= FBounds.Height()) return 0;
  const unsigned char* data = cairo_image_surface_get_data(FSurface);
  const uint32_t pixel = reinterpret_cast<const uint32_t*>(data + AY * cairo_image_surface_get_stride(FSurface))[AX];
  // Cairo's RGB24 keeps red in bits 16 to 23, while the result has it lowest: 0x00112233 is
  // returned as 0x00332211.
  return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}

bool THeadlessUiWindow::SavePng(const std::string& APath) const {
  return FSurface && cairo_surface_write_to_png(FSurface, APath.c_str()) == CAIRO_STATUS_SUCCESS;
}

// --- backend ---

THeadlessUiBackend::THeadlessUiBackend() = default;

THeadlessUiBackend::~THeadlessUiBackend() {
  for (THeadlessUiWindow* window : FWindows) window->Detach();
}

std::unique_ptr<IUiWindow> THeadlessUiBackend::CreateWindow(TUiWindowKind AKind, IUiWindowEvents* AEvents,
                                                            IUiWindow* AOwner) {
  auto window = std::make_unique<THeadlessUiWindow>(this, AKind, AEvents);
  FWindows.push_back(window.get());
  if (AKind == uwkPopup) window->SetOwner(AOwner);
  return window;
}

// Drops the focus without an event, since the window is already in its destructor.
void THeadlessUiBackend::Forget(THeadlessUiWindow* AWindow) {
  std::erase(FWindows, AWindow);
  if (FFocused == AWindow) FFocused = nullptr;
}

void THeadlessUiBackend::SetFocusedWindow(THeadlessUiWindow* AWindow) {
  if (FFocused == AWindow) return;
  THeadlessUiWindow* old = FFocused;
  // Set before the handlers run, so they already see the new focus; the loser is told before the
  // winner.
  FFocused = AWindow;
  if (old && old->FEvents) old->FEvents->UiFocusChanged(false);
  if (AWindow && AWindow->FEvents) AWindow->FEvents->UiFocusChanged(true);
}

uint32_t THeadlessUiBackend::StartTimer(uint32_t AIntervalMs, std::function<void()> ATick) {
  if (!ATick) return 0;
  const uint32_t id = FNextTimerId++;
  TTimer timer;
  // At least 1 ms, otherwise a timer would stay due at the same moment and RunDueTimers would not
  // finish.
  timer.Interval = std::max<uint32_t>(1, AIntervalMs);
  timer.Due = FNow + timer.Interval;
  timer.Order = FTimerOrder++;
  timer.Tick = std::make_shared<std::function<void()>>(std::move(ATick));
  FTimers.emplace(id, std::move(timer));
  return id;
}

void THeadlessUiBackend::StopTimer(uint32_t AId) { FTimers.erase(AId); }

void THeadlessUiBackend::PostTask(std::function<void()> ATask) {
  if (ATask) FTasks.push_back(std::move(ATask));
}

// Fires each timer due at the present moment once, earliest due first.
bool THeadlessUiBackend::RunDueTimers() {
  bool ran = false;
  // The search starts over after each tick, because a tick can add or erase timers. Equal due
  // times go by starting order.
  for (;;) {
    uint32_t next = 0;
    const TTimer* best = nullptr;
    for (const auto& [id, timer] : FTimers) {
      if (timer.Due > FNow) continue;
      if (!best || timer.Due < best->Due || (timer.Due == best->Due && timer.Order < best->Order)) {
        best = &timer;
        next = id;
      }
    }
    if (!best) return ran;
    TTimer& timer = FTimers.at(next);
    timer.Due += timer.Interval;
    // With interval 10 and due time 10, a clock at 35 first gives 20, which is already past, so
    // the next due time becomes 45 and the missed ticks are skipped.
    if (timer.Due <= FNow) timer.Due = FNow + timer.Interval;  // a tick is never made up twice
    auto tick = timer.Tick;                                    // the tick may stop or restart its own timer
    (*tick)();
    ran = true;
  }
}

bool THeadlessUiBackend::ProcessMessages() {
  bool ran = CheckSynchronize(0);
  std::deque<std::function<void()>> tasks;
  // Tasks posted by a running task go to the emptied queue and wait for the next turn.
  tasks.swap(FTasks);
  for (auto& task : tasks) task();
  ran = ran || !tasks.empty();
  // The call stands on the left so that short-circuiting cannot skip the timers when something ran
  // before.
  ran = RunDueTimers() || ran;
  // Handlers may create or destroy windows while painting, hence the copy and the lookup before
  // each pointer is used.
  const std::vector<THeadlessUiWindow*> windows = FWindows;
  for (THeadlessUiWindow* window : windows) {
    if (std::find(FWindows.begin(), FWindows.end(), window) == FWindows.end()) continue;
    if (window->Visible() && window->NeedsPaint()) {
      window->Update();
      ran = true;
    }
  }
  return ran;
}

// The turn limit ends the loop even when a task keeps posting itself again.
void THeadlessUiBackend::ProcessAll(int32_t AMaxTurns) {
  for (int32_t i = 0; i < AMaxTurns && ProcessMessages(); ++i) {
  }
}

THeadlessUiWindow* THeadlessUiBackend::WindowAt(int32_t AScreenX, int32_t AScreenY) const {
  THeadlessUiWindow* best = nullptr;
  const auto above = [](const THeadlessUiWindow* A, const THeadlessUiWindow* B) {
    // A popup beats a top-level window whatever the order of showing; within one kind the latest
    // shown wins.
    if ((A->FKind == uwkPopup) != (B->FKind == uwkPopup)) return A->FKind == uwkPopup;
    return A->FShownOrder > B->FShownOrder;
  };
  for (THeadlessUiWindow* window : FWindows) {
    const TUiRect& b = window->FBounds;
    if (!window->FVisible || window->FTransparent || AScreenX < b.Left || AScreenX >= b.Right || AScreenY < b.Top ||
        AScreenY >= b.Bottom)
      continue;
    if (!best || above(window, best)) best = window;
  }
  return best;
}

bool THeadlessUiBackend::ClickAt(TUiMouseButton AButton, int32_t AScreenX, int32_t AScreenY, uint32_t AShift) {
  THeadlessUiWindow* window = WindowAt(AScreenX, AScreenY);
  if (!window) return false;
  // Worked out once, so the release goes to the same local point even if the press moved the
  // window.
  const TUiPoint local{AScreenX - window->FBounds.Left, AScreenY - window->FBounds.Top};
  window->MouseDown(AButton, local.X, local.Y, AShift);
  // The press may have destroyed the window; the release then goes nowhere.
  if (std::find(FWindows.begin(), FWindows.end(), window) != FWindows.end())
    window->MouseUp(AButton, local.X, local.Y, AShift);
  return true;
}

// Stops at each due time on the way instead of jumping: a 30 ms timer started at 0 and an advance
// of 100 give turns at 30, 60, 90 and 100. Work already pending runs before the clock moves.
void THeadlessUiBackend::AdvanceClock(uint64_t AMs) {
  const uint64_t target = FNow + AMs;
  ProcessMessages();
  for (;;) {
    uint64_t due = target;
    for (const auto& [id, timer] : FTimers) due = std::min(due, timer.Due);
    FNow = std::max(FNow, due);
    ProcessMessages();
    if (FNow >= target) break;
  }
}

int32_t THeadlessUiBackend::MessageDialog(const std::u16string& AText, TUiDialogKind,
                                          const std::vector<std::u16string>& AButtons, int32_t ADefault) {
  FDialogTexts.push_back(AText);
  // The button noted as default is the first one when ADefault is out of range.
  const bool known = ADefault >= 0 && static_cast<size_t>(ADefault) < AButtons.size();
  FDialogDefaults.push_back(AButtons.empty() ? std::u16string() : AButtons[known ? static_cast<size_t>(ADefault) : 0]);
  if (FDialogAnswers.empty()) return -1;
  const int32_t answer = FDialogAnswers.front();
  FDialogAnswers.pop_front();
  // An answer that matches no button is used up and reported as -1, the same as having no answer
  // queued.
  return answer >= 0 && static_cast<size_t>(answer) < AButtons.size() ? answer : -1;
}

bool THeadlessUiBackend::InputQuery(const std::u16string&, const std::u16string& APrompt, std::u16string& AValue) {
  FDialogTexts.push_back(APrompt);
  if (FQueryAnswers.empty()) return false;
  std::optional<std::u16string> answer = std::move(FQueryAnswers.front());
  FQueryAnswers.pop_front();
  // An empty optional plays the user cancelling: the entry is consumed and AValue stays as it was.
  if (!answer) return false;
  AValue = std::move(*answer);
  return true;
}

bool THeadlessUiBackend::ColorDialog(uint32_t& AColor) {
  if (FColorAnswers.empty()) return false;
  const std::optional<uint32_t> answer = FColorAnswers.front();
  FColorAnswers.pop_front();
  if (!answer) return false;
  AColor = *answer & 0xFFFFFF;
  return true;
}

bool THeadlessUiBackend::FileDialog(TUiFileDialog& ADialog) {
  // Recorded before the answer is written in, so the copy shows what the caller asked for.
  FFileDialogs.push_back(ADialog);
  if (FFileAnswers.empty()) return false;
  const std::optional<std::u16string> answer = std::move(FFileAnswers.front());
  FFileAnswers.pop_front();
  if (!answer) return false;
  ADialog.FileName = *answer;
  return true;
}

bool THeadlessUiBackend::PrintDialog(TUiPrintDialog& ADialog) {
  FPrintDialogs.push_back(ADialog);
  if (FPrintAnswers.empty()) return false;
  std::optional<TUiPrintDialog> answer = std::move(FPrintAnswers.front());
  FPrintAnswers.pop_front();
  if (!answer) return false;
  // An answer without a printer name keeps the caller's choice; the other fields are replaced by
  // the answer's.
  if (answer->Printer.empty()) answer->Printer = ADialog.Printer;
  ADialog = *answer;
  return true;
}

// AResult is a reference that handlers may change through the caller's variable, so it is read
// anew before each step. A step can also end the loop by setting its own result, which then wins
// over AResult. When the steps run out the call returns, possibly with 0, rather than waiting.
int32_t THeadlessUiBackend::RunModal(const int32_t& AResult) {
  ProcessAll();
  while (AResult == 0 && !FModalSteps.empty()) {
    const std::function<void(int32_t&)> step = std::move(FModalSteps.front());
    // Removed before it runs, so a step that opens a nested modal loop hands it the steps that
    // follow.
    FModalSteps.pop_front();
    int32_t result = 0;
    step(result);
    ProcessAll();
    if (result != 0) return result;
  }
  return AResult;
}

// --- the backend in use ---

namespace {
std::shared_ptr<IUiBackend>& CurrentBackend() {
  static std::shared_ptr<IUiBackend> backend;
  return backend;
}
}  // namespace

// Creates a headless backend on first use, and again after SetUiBackend was given null. The
// reference does not keep the backend alive, so holding it across SetUiBackend is not allowed.
IUiBackend& UiBackend() {
  std::shared_ptr<IUiBackend>& backend = CurrentBackend();
  if (!backend) backend = std::make_shared<THeadlessUiBackend>();
  return *backend;
}

void SetUiBackend(std::shared_ptr<IUiBackend> ABackend) { CurrentBackend() = std::move(ABackend); }

// Null when a backend of another type is installed; with none installed, the call creates the
// headless one.
THeadlessUiBackend* HeadlessBackend() { return dynamic_cast<THeadlessUiBackend*>(&UiBackend()); }

}  // namespace Quadrivon::Platform
