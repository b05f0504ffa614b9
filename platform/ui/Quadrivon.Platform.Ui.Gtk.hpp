#pragma once
// The GTK 4 window system: top-level windows and popups (popovers of their owner, placed against
// it and never taking the focus) painted through Cairo and handed to GTK in tiles, so that a paint
// redraws and copies to the screen only what it touched (on X11, where GTK's Cairo renderer is
// the default, the painted pixels go straight to the window, through shared memory with a local
// server, and the X server moves a scrolled picture itself), keys mapped to the virtual-key codes
// of the toolkit layer, input-method text (GtkIMContext) delivered as UTF-16 units, cursors,
// timers on the GLib main loop, scale changes as pixels per inch, message, input and colour
// dialogs run modally, and the system clipboard bridged to platform/clipboard (text/plain,
// text/html, image/png).
//
// Runs on X11 and Wayland; tests run it under Xvfb with GDK_BACKEND=x11 and GSK_RENDERER=cairo.
// GTK 4 does not tell where a top-level window is on the screen: window bounds start at (0, 0)
// and the pointer position is the last one seen in a window, in that window's coordinates.

#include <memory>
#include <string>

#include "Quadrivon.Platform.Ui.hpp"

namespace Quadrivon::Platform {

// Window lengths between the toolkit layers and GTK. The layers count device pixels (a window's
// PixelsPerInch grows with the scale, and so do the bounds they set and the backing image they
// paint); GTK counts its own units, Factor device pixels each. A device length becomes whole GTK
// units rounded up, so the area holds every pixel painted; an offset is rounded down.
struct TGtkScale {
  int32_t Factor = 1;  // 1 or more

  constexpr int32_t Whole() const noexcept { return Factor < 1 ? 1 : Factor; }
  constexpr int32_t LengthToGtk(int32_t ADevice) const noexcept {
    return ADevice <= 0 ? 0 : (ADevice + Whole() - 1) / Whole();
  }
  constexpr int32_t OffsetToGtk(int32_t ADevice) const noexcept {
    return ADevice >= 0 ? ADevice / Whole() : -((-ADevice + Whole() - 1) / Whole());
  }
  constexpr int32_t ToDevice(int32_t AGtk) const noexcept {
    const int64_t v = static_cast<int64_t>(AGtk) * Whole();
    return static_cast<int32_t>(v > 1000000000 ? 1000000000 : v < -1000000000 ? -1000000000 : v);
  }
  constexpr double ToDevice(double AGtk) const noexcept { return AGtk * Whole(); }
};

class TGtkUiBackend final : public IUiBackend {
 public:
  // Initialises GTK; check Available first.
  TGtkUiBackend();
  ~TGtkUiBackend() override;

  // GTK can open its display (gtk_init_check).
  static bool Available();

  std::unique_ptr<IUiWindow> CreateWindow(TUiWindowKind AKind, IUiWindowEvents* AEvents, IUiWindow* AOwner) override;
  uint64_t NowMs() override;
  uint32_t StartTimer(uint32_t AIntervalMs, std::function<void()> ATick) override;
  void StopTimer(uint32_t AId) override;
  void PostTask(std::function<void()> ATask) override;
  bool ProcessMessages() override;
  TUiPoint CursorPos() override;
  int32_t MessageDialog(const std::u16string& AText, TUiDialogKind AKind, const std::vector<std::u16string>& AButtons,
                        int32_t ADefault) override;
  bool InputQuery(const std::u16string& ACaption, const std::u16string& APrompt, std::u16string& AValue) override;
  bool ColorDialog(uint32_t& AColor) override;
  bool FileDialog(TUiFileDialog& ADialog) override;
  int32_t RunModal(const int32_t& AResult) override;
  // GtkPrintUnixDialog; a virtual printer (print to file) answers with its output file.
  bool PrintDialog(TUiPrintDialog& ADialog) override;
  bool OpenUrl(const std::u16string& AUrl) override;

  // Runs the main loop until APredicate holds or ATimeoutMs passed (never, when negative); true
  // when it held. The loop sleeps while nothing happens.
  bool PumpUntil(const std::function<bool()>& APredicate, int32_t ATimeoutMs);
  // SIGINT and SIGTERM from now on are taken through the main loop: they wake it and set
  // TerminationRequested, so a host waits without polling for them.
  void WatchTermination();
  bool TerminationRequested() const noexcept;
  // Writes what the window last painted (its backing image) as PNG; false for another backend's
  // window or when the file cannot be written.
  static bool SaveWindowPng(IUiWindow* AWindow, const std::string& APath);
  // The backing image's pixel as 0x00BBGGRR; 0 outside or for another backend's window.
  static uint32_t WindowPixel(IUiWindow* AWindow, int32_t AX, int32_t AY);
  // Key to screen: the microseconds from the last key press or wheel step that changed a window to
  // the end of the frame that showed it (-1 before any), and how many such frames there were.
  int64_t LastKeyToFrameUs() const;
  uint64_t KeyFrames() const;
  // Where the window's top-left pixel is on the X screen; false off X11 or before it shows.
  static bool ScreenOrigin(IUiWindow* AWindow, TUiPoint& AOrigin);
  // What the X server shows: a pixel of the screen as 0x00BBGGRR (0 off X11), or the whole screen
  // as PNG.
  static uint32_t ScreenPixel(int32_t AX, int32_t AY);
  static bool SaveScreenPng(const std::string& APath);
  // Plugs the GTK clipboard into platform/clipboard (done by the constructor).
  void BridgeClipboard();

  struct TImpl;

 private:
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace Quadrivon::Platform
