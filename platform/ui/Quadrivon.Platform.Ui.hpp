#pragma once
// What the toolkit layers (platform/vcl) need of a window system, behind one interface with
// interchangeable backends: native windows painted through Cairo, mouse, wheel and keyboard
// input, cursors, timers, tasks posted to the event loop, modal dialogs and the shell's "open".
//
// Units: window positions and sizes are device pixels; key codes are the virtual-key numbers
// the toolkit layer uses (VK_TAB 9, VK_RETURN 13, ...); shift states are TUiShift bits.
// Everything is called on the main thread (see Quadrivon.Platform.Thread.hpp); the event loop
// runs the calls that worker threads hand over with Synchronize and Queue.

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quadrivon::Platform {

struct TUiRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const noexcept { return Right - Left; }
  int32_t Height() const noexcept { return Bottom - Top; }
  bool Empty() const noexcept { return Right <= Left || Bottom <= Top; }
};

struct TUiPoint {
  int32_t X = 0, Y = 0;
};

enum TUiShift : uint32_t {
  usShift = 1,
  usAlt = 2,
  usCtrl = 4,
  usLeft = 8,
  usRight = 16,
  usMiddle = 32,
  usDouble = 64,
};

enum TUiMouseButton : uint8_t { umbLeft, umbRight, umbMiddle };

enum TUiCursor : int16_t {
  ucDefault = 0,
  ucArrow,
  ucIBeam,
  ucCross,
  ucHand,
  ucSizeWE,
  ucSizeNS,
  ucSizeAll,
  ucWait,
  ucNo,
};

enum TUiWindowKind : uint8_t {
  uwkToplevel,  // a top-level window that takes the focus when shown
  uwkPopup,     // a floating window that never takes the focus, placed against its owner
};

// What a window reports; implemented by the toolkit layer. Coordinates are the window's own.
class IUiWindowEvents {
 public:
  virtual ~IUiWindowEvents() = default;
  // ACr is clipped to ADirty and holds the window's pixels.
  virtual void UiPaint(cairo_t* ACr, const TUiRect& ADirty) = 0;
  virtual void UiMouseDown(TUiMouseButton AButton, uint32_t AShift, int32_t AX, int32_t AY) = 0;
  virtual void UiMouseMove(uint32_t AShift, int32_t AX, int32_t AY) = 0;
  virtual void UiMouseUp(TUiMouseButton AButton, uint32_t AShift, int32_t AX, int32_t AY) = 0;
  // ADelta in wheel units of 120 per notch, positive away from the user.
  virtual void UiMouseWheel(int32_t ADelta, uint32_t AShift, int32_t AX, int32_t AY) = 0;
  virtual void UiMouseLeave() = 0;
  virtual void UiKeyDown(uint16_t AKey, uint32_t AShift) = 0;
  virtual void UiKeyUp(uint16_t AKey, uint32_t AShift) = 0;
  // Typed or composed text, one UTF-16 unit per call.
  virtual void UiChar(char16_t AChar) = 0;
  // The text an input method is composing (not yet committed), with the caret's place in it in
  // UTF-16 units; empty when composing ends. Committed text still arrives through UiChar.
  virtual void UiPreEdit(const std::u16string& AText, int32_t ACaret) {
    (void)AText;
    (void)ACaret;
  }
  virtual void UiResize(int32_t AWidth, int32_t AHeight) = 0;
  virtual void UiScaleChanged(int32_t APixelsPerInch) = 0;
  virtual void UiFocusChanged(bool AFocused) = 0;
  // The user asked the window system to close the window (its close button): true lets the window
  // hide, false keeps it as it is (a question was answered "Cancel").
  virtual bool UiCloseQuery() { return true; }
};

// A window's events with nothing done for input, focus, size or scale: for windows that only
// paint, or want a few events (they override those).
class TUiPaintOnlyEvents : public IUiWindowEvents {
 public:
  void UiMouseDown(TUiMouseButton, uint32_t, int32_t, int32_t) override {}
  void UiMouseMove(uint32_t, int32_t, int32_t) override {}
  void UiMouseUp(TUiMouseButton, uint32_t, int32_t, int32_t) override {}
  void UiMouseWheel(int32_t, uint32_t, int32_t, int32_t) override {}
  void UiMouseLeave() override {}
  void UiKeyDown(uint16_t, uint32_t) override {}
  void UiKeyUp(uint16_t, uint32_t) override {}
  void UiChar(char16_t) override {}
  void UiResize(int32_t, int32_t) override {}
  void UiScaleChanged(int32_t) override {}
  void UiFocusChanged(bool) override {}
};

class IUiWindow {
 public:
  virtual ~IUiWindow() = default;
  // Screen position and size.
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) = 0;
  virtual TUiRect Bounds() const = 0;
  // AActivate false shows the window without taking the focus (popups never take it).
  virtual void Show(bool AActivate) = 0;
  // Hides the window and the popups it owns.
  virtual void Hide() = 0;
  virtual bool Visible() const = 0;
  // Marks an area (the whole window when null) for the next paint.
  virtual void Invalidate(const TUiRect* ARect) = 0;
  // Paints what is marked, now.
  virtual void Update() = 0;
  // Moves the window's picture inside AArea by (ADx, ADy): what showed at (x, y) shows at
  // (x + ADx, y + ADy). What leaves AArea is lost, what the move uncovers is marked for the next
  // paint, and marked areas inside AArea move along with the picture. Nothing is painted now.
  virtual void Scroll(const TUiRect& AArea, int32_t ADx, int32_t ADy) = 0;
  virtual void SetCursor(TUiCursor ACursor) = 0;
  virtual void SetCapture(bool ACapture) = 0;
  virtual void SetTitle(const std::u16string& ATitle) = 0;
  // A top-level window shown maximized (now, or when it shows next), as far as the window system
  // maximizes windows; its bounds follow through UiResize.
  virtual void Maximize() = 0;
  virtual int32_t PixelsPerInch() const = 0;
  virtual bool Focused() const = 0;
  virtual void Focus() = 0;
  // A popup's owner: the window it floats over. A popup is placed against its owner (its bounds
  // are screen coordinates, counted from the owner's), keeps the owner's focus and goes with it:
  // when the owner is destroyed, the popup hides and shows no more until it gets another owner.
  // A popup without an owner cannot be placed and shows where the window system puts it.
  virtual void SetOwner(IUiWindow* AOwner) = 0;
  virtual IUiWindow* Owner() const = 0;
  // A window the pointer goes through: presses, moves and the wheel reach what lies below it (a
  // hint over a cell never takes the click meant for the cell).
  virtual void SetInputTransparent(bool ATransparent) = 0;
  virtual bool InputTransparent() const = 0;
};

enum TUiDialogKind : uint8_t { udkWarning, udkError, udkInformation, udkConfirmation, udkCustom };

// One line of a file dialog's type list: "Workbooks" with {"*.qdv", "*.xlsx"}.
struct TUiFileFilter {
  std::u16string Name;
  std::vector<std::u16string> Patterns;
};

struct TUiFileDialog {
  bool Save = false;  // a save dialog (asks before replacing a file) rather than an open one
  std::u16string Title;
  std::u16string FileName;  // proposed in, chosen out
  std::vector<TUiFileFilter> Filters;
};

struct TUiPrintDialog;

class IUiBackend {
 public:
  virtual ~IUiBackend() = default;
  // AOwner, when given, is the window a popup floats over, or the one a top-level window (a dialog)
  // belongs to and is kept above.
  virtual std::unique_ptr<IUiWindow> CreateWindow(TUiWindowKind AKind, IUiWindowEvents* AEvents, IUiWindow* AOwner) = 0;
  // Milliseconds of the backend's clock (the virtual clock of the headless backend).
  virtual uint64_t NowMs() = 0;
  // ATick runs on the main thread every AIntervalMs (at least 1) until StopTimer; 0 on failure.
  virtual uint32_t StartTimer(uint32_t AIntervalMs, std::function<void()> ATick) = 0;
  virtual void StopTimer(uint32_t AId) = 0;
  // Runs ATask on the main thread from the event loop, after what is already pending.
  virtual void PostTask(std::function<void()> ATask) = 0;
  // One turn of the event loop without waiting: handed-over calls, posted tasks, due timers,
  // pending paints. True when anything ran.
  virtual bool ProcessMessages() = 0;
  // The pointer's screen position.
  virtual TUiPoint CursorPos() = 0;
  // Modal dialogs. AButtons are captions; the result is the index of the button chosen (-1 when
  // the dialog was dismissed). ADefault is the button Enter chooses (and the one that has the
  // focus first); an index out of range stands for the first. Enter in InputQuery is OK.
  virtual int32_t MessageDialog(const std::u16string& AText, TUiDialogKind AKind,
                                const std::vector<std::u16string>& AButtons, int32_t ADefault) = 0;
  virtual bool InputQuery(const std::u16string& ACaption, const std::u16string& APrompt, std::u16string& AValue) = 0;
  // AColor is 0x00BBGGRR in and out.
  virtual bool ColorDialog(uint32_t& AColor) = 0;
  // The native file chooser, modal; false when the user cancelled. ADialog.FileName holds the
  // chosen file's path afterwards.
  virtual bool FileDialog(TUiFileDialog& ADialog) = 0;
  // The loop of our own modal forms: runs the event loop until AResult is not 0 (the form sets it
  // when it closes) and returns it. The headless backend runs what is pending and then takes its
  // next scripted result (0, a dismissed form, when none is left).
  virtual int32_t RunModal(const int32_t& AResult) = 0;
  // The system print dialog, modal: the printer and the copies; false when the user cancelled.
  virtual bool PrintDialog(TUiPrintDialog& ADialog) = 0;
  // In place of the shell's "open" of a document or link: whether the desktop took the address.
  virtual bool OpenUrl(const std::u16string& AUrl) = 0;
};

// For the backends: a paint renders the marked region's rectangles one by one, up to this many;
// a region of more rectangles is painted as the one around them.
constexpr int UiMaxPaintRects = 24;

// For the backends: the button a message or input dialog answers when the user presses Escape:
// Cancel, else No, else the only button; -1 (dismissed) when none of these stands.
int32_t DialogEscapeAnswer(const std::vector<std::u16string>& AButtons);

// For the backends: the scroll of a window's picture. MoveImagePixels moves the pixels of an
// image surface inside AArea (clipped to the image) by (ADx, ADy), leaving what the move uncovers
// as it was; MoveDirtyRegion moves the part of a region inside AArea likewise, drops what leaves
// AArea and adds what the move uncovers.
void MoveImagePixels(cairo_surface_t* AImage, const TUiRect& AArea, int32_t ADx, int32_t ADy);
void MoveDirtyRegion(cairo_region_t* ARegion, const TUiRect& AArea, int32_t ADx, int32_t ADy);

// The backend in use; a headless backend is made on first use when none was set.
IUiBackend& UiBackend();
void SetUiBackend(std::shared_ptr<IUiBackend> ABackend);

}  // namespace Quadrivon::Platform
