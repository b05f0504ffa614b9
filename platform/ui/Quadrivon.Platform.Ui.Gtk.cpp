#include "Quadrivon.Platform.Ui.Gtk.hpp"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#include <glib-unix.h>
#ifdef QDV_HAVE_XSHM
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.Thread.hpp"
#include "Quadrivon.Platform.Ui.Print.hpp"

namespace Quadrivon::Platform {

namespace {

std::string Utf8(std::u16string_view AText) {
  glong written = 0;
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(AText.data()), static_cast<glong>(AText.size()),
                                nullptr, &written, nullptr);
  std::string out = utf8 ? std::string(utf8, static_cast<size_t>(written)) : std::string();
  g_free(utf8);
  return out;
}

std::u16string Utf16(const char* AText, gssize ALength = -1) {
  if (!AText) return {};
  glong written = 0;
  gunichar2* utf16 = g_utf8_to_utf16(AText, static_cast<glong>(ALength), nullptr, &written, nullptr);
  std::u16string out =
      utf16 ? std::u16string(reinterpret_cast<const char16_t*>(utf16), static_cast<size_t>(written)) : std::u16string();
  g_free(utf16);
  return out;
}

uint32_t ShiftOf(GdkModifierType AState) {
  uint32_t shift = 0;
  if (AState & GDK_SHIFT_MASK) shift |= usShift;
  if (AState & GDK_CONTROL_MASK) shift |= usCtrl;
  if (AState & GDK_ALT_MASK) shift |= usAlt;
  if (AState & GDK_BUTTON1_MASK) shift |= usLeft;
  if (AState & GDK_BUTTON3_MASK) shift |= usRight;
  if (AState & GDK_BUTTON2_MASK) shift |= usMiddle;
  return shift;
}

// GDK key values as the virtual-key codes of the toolkit layer; 0 for keys it has no code for.
uint16_t VirtualKey(guint AKeyval) {
  switch (AKeyval) {
    case GDK_KEY_BackSpace: return 8;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return 9;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return 13;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return 16;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return 17;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R: return 18;
    case GDK_KEY_Escape: return 27;
    case GDK_KEY_space: return 32;
    case GDK_KEY_Page_Up: return 33;
    case GDK_KEY_Page_Down: return 34;
    case GDK_KEY_End: return 35;
    case GDK_KEY_Home: return 36;
    case GDK_KEY_Left: return 37;
    case GDK_KEY_Up: return 38;
    case GDK_KEY_Right: return 39;
    case GDK_KEY_Down: return 40;
    case GDK_KEY_Insert: return 45;
    case GDK_KEY_Delete: return 46;
    // The keypad's navigation keys (Num Lock off) are the keys they stand for.
    case GDK_KEY_KP_Page_Up: return 33;
    case GDK_KEY_KP_Page_Down: return 34;
    case GDK_KEY_KP_End: return 35;
    case GDK_KEY_KP_Home: return 36;
    case GDK_KEY_KP_Left: return 37;
    case GDK_KEY_KP_Up: return 38;
    case GDK_KEY_KP_Right: return 39;
    case GDK_KEY_KP_Down: return 40;
    case GDK_KEY_KP_Insert: return 45;
    case GDK_KEY_KP_Delete: return 46;
    case GDK_KEY_Menu: return 93;
    default: break;
  }
  if (AKeyval >= GDK_KEY_F1 && AKeyval <= GDK_KEY_F12) return static_cast<uint16_t>(112 + (AKeyval - GDK_KEY_F1));
  if (AKeyval >= GDK_KEY_a && AKeyval <= GDK_KEY_z) return static_cast<uint16_t>('A' + (AKeyval - GDK_KEY_a));
  if (AKeyval >= GDK_KEY_A && AKeyval <= GDK_KEY_Z) return static_cast<uint16_t>(AKeyval);
  if (AKeyval >= GDK_KEY_0 && AKeyval <= GDK_KEY_9) return static_cast<uint16_t>(AKeyval);
  return 0;
}

const char* CursorName(TUiCursor ACursor) {
  switch (ACursor) {
    case ucIBeam: return "text";
    case ucCross: return "crosshair";
    case ucHand: return "pointer";
    case ucSizeWE: return "ew-resize";
    case ucSizeNS: return "ns-resize";
    case ucSizeAll: return "move";
    case ucWait: return "wait";
    case ucNo: return "not-allowed";
    default: return "default";
  }
}

// The end of a wait on the main loop: Expired turns true after AMs (never, when negative); the
// timer goes with the object.
class TWaitLimit {
 public:
  explicit TWaitLimit(int32_t AMs)
      : FTimer(AMs < 0 ? 0
                       : g_timeout_add(
                             static_cast<guint>(AMs),
                             [](gpointer AExpired) -> gboolean {
                               *static_cast<bool*>(AExpired) = true;
                               return G_SOURCE_REMOVE;
                             },
                             &FExpired)) {}
  ~TWaitLimit() {
    if (!FExpired && FTimer != 0) g_source_remove(FTimer);
  }
  TWaitLimit(const TWaitLimit&) = delete;
  TWaitLimit& operator=(const TWaitLimit&) = delete;
  bool Expired() const noexcept { return FExpired; }

 private:
  bool FExpired = false;
  guint FTimer;
};

// Runs the main loop until ADone is set or ATimeoutMs passed, sleeping in it while nothing happens.
bool RunNested(const bool& ADone, int32_t ATimeoutMs) {
  const TWaitLimit limit(ATimeoutMs);
  while (!ADone && !limit.Expired()) g_main_context_iteration(nullptr, TRUE);
  return ADone;
}

// Popups are popovers of their owner, stripped of the theme's frame, padding and shadow: the
// popup's own painting is all that shows, at the place asked for.
constexpr const char* PopupCss =
    "popover.qdv-popup, popover.qdv-popup > contents { padding: 0; margin: 0; border: none;"
    " border-radius: 0; box-shadow: none; background: none; min-width: 0; min-height: 0;"
    " outline: none; }";

// The side of the square tiles the window's image is handed to GTK in: a paint renews the tiles
// it touched and GTK redraws and copies to the screen only those.
constexpr int32_t TileSide = 128;

// What the tiles draw: the window's backing image as it is when GTK renders them. A tile records
// a raster source that reads this, not a copy of its pixels, so a tile the screen already shows
// can stay the same node while the backing image changes under it (after a scroll the X server
// made itself). Shared by every copy of the pattern: GTK may hold a tile after its window went.
struct TBackingSource {
  int32_t Refs = 1;
  cairo_surface_t* Image = nullptr;  // referenced; null once the window is gone

  static TBackingSource* Ref(TBackingSource* ASource) {
    ++ASource->Refs;
    return ASource;
  }
  static void Unref(TBackingSource* ASource) {
    if (--ASource->Refs > 0) return;
    if (ASource->Image) cairo_surface_destroy(ASource->Image);
    delete ASource;
  }
  void SetImage(cairo_surface_t* AImage) {
    if (AImage) cairo_surface_reference(AImage);
    if (Image) cairo_surface_destroy(Image);
    Image = AImage;
  }

  // A pattern over the image, in the image's pixels.
  cairo_pattern_t* Pattern(int32_t AWidth, int32_t AHeight) {
    cairo_pattern_t* pattern =
        cairo_pattern_create_raster_source(Ref(this), CAIRO_CONTENT_COLOR, std::max(1, AWidth), std::max(1, AHeight));
    cairo_raster_source_pattern_set_acquire(pattern, &TBackingSource::Acquire, &TBackingSource::Release);
    cairo_raster_source_pattern_set_copy(pattern, &TBackingSource::Copied);
    cairo_raster_source_pattern_set_finish(pattern, &TBackingSource::Finished);
    return pattern;
  }

 private:
  static cairo_surface_t* Acquire(cairo_pattern_t*, void* AData, cairo_surface_t*, const cairo_rectangle_int_t*) {
    auto* source = static_cast<TBackingSource*>(AData);
    if (source->Image) {
      cairo_surface_flush(source->Image);
      return cairo_surface_reference(source->Image);
    }
    return cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);  // the window is gone: nothing to show
  }
  static void Release(cairo_pattern_t*, void*, cairo_surface_t* ASurface) { cairo_surface_destroy(ASurface); }
  static cairo_status_t Copied(cairo_pattern_t*, void* AData, const cairo_pattern_t*) {
    Ref(static_cast<TBackingSource*>(AData));
    return CAIRO_STATUS_SUCCESS;
  }
  static void Finished(cairo_pattern_t*, void* AData) { Unref(static_cast<TBackingSource*>(AData)); }
};

}  // namespace

struct TGtkUiBackend::TImpl {
  bool WatchingTermination = false;
  bool TerminationRequested = false;
  std::map<uint32_t, guint> Timers;
  uint32_t NextTimer = 1;
  TUiPoint Cursor;
  // Key to frame: when the first key or wheel step since the last frame arrived, and whether a
  // window painted.
  gint64 KeyAtUs = 0;
  bool PaintedSinceKey = false;
  int64_t LastKeyToFrameUs = -1;
  uint64_t KeyFrames = 0;
  // The top-level window of ours the user works in: the last one shown or activated that still
  // shows. The system's dialogs float over it.
  GtkWidget* LastActive = nullptr;
};

// --- windows ---

namespace {

class TGtkUiWindow;

// The widget a window paints into: a plain widget whose snapshot hands GTK the window's image
// tile by tile, reusing the tiles no paint touched.
struct QdvCanvas {
  GtkWidget Parent;
  TGtkUiWindow* Window;
};
struct QdvCanvasClass {
  GtkWidgetClass ParentClass;
};
G_DEFINE_TYPE(QdvCanvas, qdv_canvas, GTK_TYPE_WIDGET)

class TGtkUiWindow final : public IUiWindow {
 public:
  TGtkUiWindow(TGtkUiBackend::TImpl* AImpl, TUiWindowKind AKind, IUiWindowEvents* AEvents, TGtkUiWindow* AOwner)
      : FImpl(AImpl), FKind(AKind), FEvents(AEvents) {
    FArea = GTK_WIDGET(g_object_new(qdv_canvas_get_type(), nullptr));
    g_object_ref_sink(FArea);
    reinterpret_cast<QdvCanvas*>(FArea)->Window = this;
    gtk_widget_set_focusable(FArea, AKind == uwkToplevel);
    gtk_widget_set_can_focus(FArea, AKind == uwkToplevel);
    g_signal_connect(FArea, "notify::scale-factor", G_CALLBACK(&TGtkUiWindow::OnScale), this);
    g_signal_connect(FArea, "realize", G_CALLBACK(&TGtkUiWindow::OnRealize), this);
    g_signal_connect(FArea, "unrealize", G_CALLBACK(&TGtkUiWindow::OnUnrealize), this);
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    g_signal_connect(click, "pressed", G_CALLBACK(&TGtkUiWindow::OnPressed), this);
    g_signal_connect(click, "released", G_CALLBACK(&TGtkUiWindow::OnReleased), this);
    gtk_widget_add_controller(FArea, GTK_EVENT_CONTROLLER(click));
    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion", G_CALLBACK(&TGtkUiWindow::OnMotion), this);
    // Entering is a move to where the pointer entered (a pointer that jumps in moves no more).
    g_signal_connect(motion, "enter", G_CALLBACK(&TGtkUiWindow::OnMotion), this);
    g_signal_connect(motion, "leave", G_CALLBACK(&TGtkUiWindow::OnLeave), this);
    gtk_widget_add_controller(FArea, motion);
    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    g_signal_connect(scroll, "scroll", G_CALLBACK(&TGtkUiWindow::OnScroll), this);
    gtk_widget_add_controller(FArea, scroll);
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&TGtkUiWindow::OnKeyPressed), this);
    g_signal_connect(keys, "key-released", G_CALLBACK(&TGtkUiWindow::OnKeyReleased), this);
    gtk_widget_add_controller(FArea, keys);
    FIm = gtk_im_multicontext_new();
    g_signal_connect(FIm, "commit", G_CALLBACK(&TGtkUiWindow::OnCommit), this);
    g_signal_connect(FIm, "preedit-changed", G_CALLBACK(&TGtkUiWindow::OnPreEditChanged), this);
    g_signal_connect(FIm, "preedit-end", G_CALLBACK(&TGtkUiWindow::OnPreEditEnd), this);
    gtk_im_context_set_client_widget(FIm, FArea);
    if (AKind == uwkPopup) SetOwner(AOwner);
    if (!FWindow) BuildNative();
    // A dialog floats over the window it belongs to, and a window manager centres it there.
    if (AKind == uwkToplevel && AOwner && AOwner->FWindow && !AOwner->FParented)
      gtk_window_set_transient_for(GTK_WINDOW(FWindow), GTK_WINDOW(AOwner->FWindow));
  }

  ~TGtkUiWindow() override {
    FEvents = nullptr;
    for (TGtkUiWindow* popup : std::vector<TGtkUiWindow*>(FPopups)) popup->OwnerGone();
    if (FOwner) std::erase(FOwner->FPopups, this);
    FOwner = nullptr;
    gtk_im_context_set_client_widget(FIm, nullptr);
    g_object_unref(FIm);
    DropNative();
    DisconnectClock();
    reinterpret_cast<QdvCanvas*>(FArea)->Window = nullptr;
    g_object_unref(FArea);
    DropTiles();
    cairo_region_destroy(FDirty);
    cairo_region_destroy(FUnshown);
    FSource->SetImage(nullptr);
    TBackingSource::Unref(FSource);
    DropBacking();
  }

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override {
    AWidth = std::clamp(AWidth, 1, 16384);
    AHeight = std::clamp(AHeight, 1, 16384);
    FBounds = {ALeft, ATop, ALeft + AWidth, ATop + AHeight};
    const TGtkScale scale = Scale();
    gtk_widget_set_size_request(FArea, scale.LengthToGtk(AWidth), scale.LengthToGtk(AHeight));
    if (FParented) Place();
    else if (FWindow)
      gtk_window_set_default_size(GTK_WINDOW(FWindow), scale.LengthToGtk(AWidth), scale.LengthToGtk(AHeight));
    EnsureBacking(AWidth, AHeight);
  }
  TUiRect Bounds() const override { return FBounds; }

  void Show(bool AActivate) override {
    if (FKind == uwkPopup && !FOwner && FOwnerLost) return;  // its owner is gone: nothing to float over
    if (!FWindow) BuildNative();
    FVisible = true;
    if (FParented) {
      Place();
      gtk_popover_popup(GTK_POPOVER(FWindow));
    } else if (AActivate && FKind == uwkToplevel) {
      FImpl->LastActive = FWindow;
      gtk_window_present(GTK_WINDOW(FWindow));
      gtk_widget_grab_focus(FArea);
    } else {
      gtk_widget_set_visible(FWindow, TRUE);
    }
    ApplyInputShape();
    Invalidate(nullptr);
  }
  void Hide() override {
    FVisible = false;
    for (TGtkUiWindow* popup : FPopups) popup->Hide();  // they float over nothing now
    if (!FWindow) return;
    if (FImpl->LastActive == FWindow)
      FImpl->LastActive = FParented ? nullptr : GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(FWindow)));
    if (FParented) gtk_popover_popdown(GTK_POPOVER(FWindow));
    else gtk_widget_set_visible(FWindow, FALSE);
  }
  bool Visible() const override { return FVisible; }

  void Invalidate(const TUiRect* ARect) override {
    const int32_t width = FBounds.Width(), height = FBounds.Height();
    cairo_rectangle_int_t rect{0, 0, width, height};
    if (ARect) {
      const int32_t left = std::max(0, ARect->Left), top = std::max(0, ARect->Top);
      const int32_t right = std::min(width, ARect->Right), bottom = std::min(height, ARect->Bottom);
      if (right <= left || bottom <= top) return;
      rect = {left, top, right - left, bottom - top};
    }
    if (rect.width <= 0 || rect.height <= 0) return;
    cairo_region_union_rectangle(FDirty, &rect);
    gtk_widget_queue_draw(FArea);
  }

  // Paints what is marked into the backing image now, rectangle by rectangle; the screen follows
  // at the next frame, for the tiles painted.
  void Update() override {
    if (cairo_region_is_empty(FDirty) || !FBacking || !FEvents) return;
    cairo_region_t* dirty = FDirty;
    FDirty = cairo_region_create();
    // Many small rectangles paint as the one around them.
    const int count = cairo_region_num_rectangles(dirty);
    std::vector<cairo_rectangle_int_t> rects;
    if (count > UiMaxPaintRects) {
      cairo_rectangle_int_t all;
      cairo_region_get_extents(dirty, &all);
      rects.push_back(all);
    } else {
      for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(dirty, i, &r);
        rects.push_back(r);
      }
    }
    cairo_region_destroy(dirty);
    for (const cairo_rectangle_int_t& r : rects) {
      if (!FEvents || !FBacking) break;
      cairo_t* cr = cairo_create(FBacking);
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      cairo_clip(cr);
      FEvents->UiPaint(cr, {r.x, r.y, r.x + r.width, r.y + r.height});
      cairo_destroy(cr);
      cairo_region_union_rectangle(FUnshown, &r);
    }
    if (FBacking) cairo_surface_flush(FBacking);
    gtk_widget_queue_draw(FArea);
  }

  // The picture moves in the backing image; the screen follows at the next frame, for the tiles
  // of the area.
  void Scroll(const TUiRect& AArea, int32_t ADx, int32_t ADy) override {
    if (!FBacking) return Invalidate(&AArea);
    const int32_t width = cairo_image_surface_get_width(FBacking), height = cairo_image_surface_get_height(FBacking);
    const TUiRect area{std::max(AArea.Left, 0), std::max(AArea.Top, 0), std::min(AArea.Right, width),
                       std::min(AArea.Bottom, height)};
    if (area.Empty() || (ADx == 0 && ADy == 0)) return;
    if (std::abs(ADx) >= area.Width() || std::abs(ADy) >= area.Height()) return Invalidate(&area);
    MoveImagePixels(FBacking, area, ADx, ADy);
    MoveDirtyRegion(FDirty, area, ADx, ADy);
    if (!ScrollOnScreen(area, ADx, ADy)) {
      const cairo_rectangle_int_t moved{area.Left, area.Top, area.Width(), area.Height()};
      cairo_region_union_rectangle(FUnshown, &moved);
    }
    gtk_widget_queue_draw(FArea);
  }

  void SetCursor(TUiCursor ACursor) override { gtk_widget_set_cursor_from_name(FArea, CursorName(ACursor)); }
  void SetCapture(bool) override {}  // GTK grabs the pointer for the length of a press itself
  void SetTitle(const std::u16string& ATitle) override {
    FTitle = Utf8(ATitle);
    if (FWindow && !FParented) gtk_window_set_title(GTK_WINDOW(FWindow), FTitle.c_str());
  }
  void Maximize() override {
    if (FKind != uwkToplevel) return;
    FMaximized = true;
    if (FWindow && !FParented) gtk_window_maximize(GTK_WINDOW(FWindow));
  }
  int32_t PixelsPerInch() const override { return 96 * Scale().Whole(); }
  TGtkScale Scale() const noexcept { return {FArea ? gtk_widget_get_scale_factor(FArea) : 1}; }
  bool Focused() const override {
    return FWindow && !FParented && gtk_window_is_active(GTK_WINDOW(FWindow)) && gtk_widget_has_focus(FArea);
  }
  void Focus() override {
    if (!FWindow || FParented || FKind != uwkToplevel) return;
    gtk_window_present(GTK_WINDOW(FWindow));
    gtk_widget_grab_focus(FArea);
  }

  void SetOwner(IUiWindow* AOwner) override {
    auto* owner = dynamic_cast<TGtkUiWindow*>(AOwner);
    if (owner == this || (owner == FOwner && FWindow)) return;
    if (FOwner) std::erase(FOwner->FPopups, this);
    FOwner = owner;
    if (FOwner) {
      FOwner->FPopups.push_back(this);
      FOwnerLost = false;
    }
    if (FKind != uwkPopup) return;
    const bool visible = FVisible;
    BuildNative();
    if (visible) Show(false);
  }
  IUiWindow* Owner() const override { return FOwner; }
  void SetInputTransparent(bool ATransparent) override {
    FTransparent = ATransparent;
    ApplyInputShape();
  }
  bool InputTransparent() const override { return FTransparent; }

  cairo_surface_t* Backing() const noexcept { return FBacking; }
  GtkWidget* Widget() const noexcept { return FWindow; }
  GtkWidget* Area() const noexcept { return FArea; }

  // GTK's snapshot of the canvas: the window's image, tile by tile.
  void Snapshot(GtkSnapshot* ASnapshot) {
    Update();
    if (!FBacking) return;
    if (FImpl->KeyAtUs) FImpl->PaintedSinceKey = true;
    const int32_t width = cairo_image_surface_get_width(FBacking), height = cairo_image_surface_get_height(FBacking);
    const int32_t columns = (width + TileSide - 1) / TileSide, rows = (height + TileSide - 1) / TileSide;
    // The image holds device pixels; GTK places nodes in its own units.
    const double unit = 1.0 / Scale().Whole();
    if (FTileColumns != columns || FTileRows != rows) {
      DropTiles();
      FTileColumns = columns;
      FTileRows = rows;
      FTiles.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), nullptr);
    }
    // What the screen does not show yet goes to it: straight to the window where the X server
    // takes our pixels, else through GTK, by renewing the tiles it touches.
    if (!cairo_region_is_empty(FUnshown) && !PutOnScreen(FUnshown))
      for (int i = 0, count = cairo_region_num_rectangles(FUnshown); i < count; ++i) {
        cairo_rectangle_int_t rect;
        cairo_region_get_rectangle(FUnshown, i, &rect);
        MarkTiles(rect);
      }
    cairo_region_destroy(FUnshown);
    FUnshown = cairo_region_create();
    for (int32_t row = 0; row < rows; ++row) {
      for (int32_t column = 0; column < columns; ++column) {
        GskRenderNode*& tile = FTiles[static_cast<size_t>(row) * static_cast<size_t>(columns) + column];
        if (!tile) {
          const int32_t x = column * TileSide, y = row * TileSide;
          const int32_t w = std::min(TileSide, width - x), h = std::min(TileSide, height - y);
          const graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(x * unit), static_cast<float>(y * unit),
                                                            static_cast<float>(w * unit), static_cast<float>(h * unit));
          tile = gsk_cairo_node_new(&bounds);
          cairo_t* cr = gsk_cairo_node_get_draw_context(tile);
          cairo_scale(cr, unit, unit);
          cairo_pattern_t* pixels = FSource->Pattern(width, height);
          cairo_set_source(cr, pixels);
          cairo_pattern_destroy(pixels);
          cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
          cairo_rectangle(cr, x, y, w, h);
          cairo_fill(cr);
          cairo_destroy(cr);
        }
        gtk_snapshot_append_node(ASnapshot, tile);
      }
    }
  }
  // The canvas's size in GTK units.
  void Allocated(int32_t AGtkWidth, int32_t AGtkHeight) {
    const int32_t width = std::max(1, Scale().ToDevice(AGtkWidth)), height = std::max(1, Scale().ToDevice(AGtkHeight));
    FBounds.Right = FBounds.Left + width;
    FBounds.Bottom = FBounds.Top + height;
    EnsureBacking(width, height);
  }

  // The canvas's top-left corner on the X screen; false off X11 or before it is shown.
  bool ScreenOrigin(int32_t& AX, int32_t& AY) const;
  // Where the canvas's top-left corner is in its native surface, in device pixels; false before
  // it is shown.
  bool SurfaceOrigin(int32_t& AX, int32_t& AY) const;

 private:
  // The native window: a popover of the owner's canvas for an owned popup, else a window.
  void BuildNative() {
    DropNative();
    if (FKind == uwkPopup && FOwner) {
      FWindow = gtk_popover_new();
      g_object_ref_sink(FWindow);
      gtk_widget_add_css_class(FWindow, "qdv-popup");
      gtk_popover_set_autohide(GTK_POPOVER(FWindow), FALSE);
      gtk_popover_set_has_arrow(GTK_POPOVER(FWindow), FALSE);
      gtk_popover_set_position(GTK_POPOVER(FWindow), GTK_POS_BOTTOM);
      gtk_widget_set_halign(FWindow, GTK_ALIGN_START);
      gtk_popover_set_child(GTK_POPOVER(FWindow), FArea);
      gtk_widget_set_parent(FWindow, FOwner->FArea);
      g_signal_connect(FWindow, "map", G_CALLBACK(&TGtkUiWindow::OnPopupMap), this);
      FParented = true;
      Place();
    } else {
      FWindow = gtk_window_new();
      g_object_ref_sink(FWindow);
      gtk_window_set_child(GTK_WINDOW(FWindow), FArea);
      if (FKind == uwkPopup) gtk_window_set_decorated(GTK_WINDOW(FWindow), FALSE);
      if (!FTitle.empty()) gtk_window_set_title(GTK_WINDOW(FWindow), FTitle.c_str());
      if (FMaximized) gtk_window_maximize(GTK_WINDOW(FWindow));
      if (FBounds.Width() > 0)
        gtk_window_set_default_size(GTK_WINDOW(FWindow), Scale().LengthToGtk(FBounds.Width()),
                                    Scale().LengthToGtk(FBounds.Height()));
      g_signal_connect(FWindow, "close-request", G_CALLBACK(&TGtkUiWindow::OnCloseRequest), this);
      g_signal_connect(FWindow, "notify::is-active", G_CALLBACK(&TGtkUiWindow::OnActive), this);
    }
  }
  void DropNative() {
    if (!FWindow) return;
    if (FImpl->LastActive == FWindow) FImpl->LastActive = nullptr;
    g_signal_handlers_disconnect_by_data(FWindow, this);
    DisconnectSurface();
    if (FParented) {
      gtk_popover_set_child(GTK_POPOVER(FWindow), nullptr);
      if (gtk_widget_get_parent(FWindow)) gtk_widget_unparent(FWindow);
    } else {
      gtk_window_set_child(GTK_WINDOW(FWindow), nullptr);
      gtk_window_destroy(GTK_WINDOW(FWindow));
    }
    g_object_unref(FWindow);
    FWindow = nullptr;
    FParented = false;
  }
  // The owner goes: the popup hides and lets go of the owner's widgets while they still exist.
  void OwnerGone() {
    FVisible = false;
    FOwner = nullptr;
    FOwnerLost = true;
    DropNative();
  }
  // The popup's top-left corner at its bounds, counted from the owner's.
  void Place() {
    if (!FParented || !FOwner) return;
    const TGtkScale scale = FOwner->Scale();
    const GdkRectangle at{scale.OffsetToGtk(FBounds.Left - FOwner->FBounds.Left),
                          scale.OffsetToGtk(FBounds.Top - FOwner->FBounds.Top) - 1, 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(FWindow), &at);
  }
  // An input-transparent window takes no part of the pointer: its input region is empty.
  void ApplyInputShape() {
    if (!FWindow || !gtk_widget_get_realized(FWindow)) return;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(FWindow));
    if (!surface) return;
    if (FSurface != surface) {
      DisconnectSurface();
      FSurface = surface;
      g_object_add_weak_pointer(G_OBJECT(FSurface), reinterpret_cast<gpointer*>(&FSurface));
      // GTK sets a popover's input region at each layout: ours is set after it.
      FLayoutHandler = g_signal_connect_after(FSurface, "layout", G_CALLBACK(&TGtkUiWindow::OnSurfaceLayout), this);
    }
    if (FTransparent) {
      cairo_region_t* none = cairo_region_create();
      gdk_surface_set_input_region(surface, none);
      cairo_region_destroy(none);
    } else if (!FParented) {
      gdk_surface_set_input_region(surface, nullptr);
    }
  }
  void DisconnectSurface() {
    if (!FSurface) return;
    if (FLayoutHandler) g_signal_handler_disconnect(FSurface, FLayoutHandler);
    g_object_remove_weak_pointer(G_OBJECT(FSurface), reinterpret_cast<gpointer*>(&FSurface));
    FSurface = nullptr;
    FLayoutHandler = 0;
  }
  void DisconnectClock() {
    if (!FClock) return;
    g_signal_handler_disconnect(FClock, FClockHandler);
    g_object_remove_weak_pointer(G_OBJECT(FClock), reinterpret_cast<gpointer*>(&FClock));
    FClock = nullptr;
    FClockHandler = 0;
  }
#ifdef GDK_WINDOWING_X11
  // The X window the canvas shows in, where GTK's Cairo renderer draws into it: there the screen
  // keeps what it was given until GTK draws again, and GTK draws only where its nodes changed.
  // (Another renderer keeps the pixels it uploaded for each node and redraws the whole window at
  // each frame, so only new nodes bring new pixels to it.)
  struct TXTarget {
    Display* XDisplay = nullptr;
    ::Window Xid = 0;
    int32_t X = 0, Y = 0;       // the canvas's top-left corner in the X window
    Visual* XVisual = nullptr;  // null when the window does not take our pixels as they are
    int Depth = 24;
  };
  bool XTarget(TXTarget& ATarget) {
    if (FTiles.empty() || !FVisible || !FWindow || !gtk_widget_get_realized(FWindow)) return false;
    GtkNative* native = GTK_NATIVE(FWindow);
    GdkSurface* surface = gtk_native_get_surface(native);
    GskRenderer* renderer = gtk_native_get_renderer(native);
    if (!surface || !GDK_IS_X11_SURFACE(surface) || !gdk_surface_get_mapped(surface) || !renderer ||
        !GSK_IS_CAIRO_RENDERER(renderer) || !SurfaceOrigin(ATarget.X, ATarget.Y))
      return false;
    ATarget.XDisplay = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    ATarget.Xid = gdk_x11_surface_get_xid(surface);
    if (FVisualOf != ATarget.Xid) {
      // Our image's pixels are xxRRGGBB words: a window of 24 or 32 bits in that order takes them
      // as they are (with 32, the unused byte is set opaque first).
      XWindowAttributes attributes{};
      FVisualOf = ATarget.Xid;
      FVisual = nullptr;
      if (XGetWindowAttributes(ATarget.XDisplay, ATarget.Xid, &attributes) &&
          (attributes.depth == 24 || attributes.depth == 32) && attributes.visual &&
          attributes.visual->red_mask == 0xFF0000 && attributes.visual->green_mask == 0xFF00 &&
          attributes.visual->blue_mask == 0xFF) {
        FVisual = attributes.visual;
        FDepth = attributes.depth;
      }
    }
    ATarget.XVisual = FVisual;
    ATarget.Depth = FDepth;
    return true;
  }
#endif

  // Sends what ARegion holds of the backing image to the window itself, past GTK; false, with
  // nothing sent, where this cannot be done.
  bool PutOnScreen(const cairo_region_t* ARegion) {
#ifdef GDK_WINDOWING_X11
    TXTarget target;
    if (!FBacking || !XTarget(target) || !target.XVisual) return false;
    cairo_surface_flush(FBacking);
    const int32_t width = cairo_image_surface_get_width(FBacking), height = cairo_image_surface_get_height(FBacking);
    unsigned char* data = cairo_image_surface_get_data(FBacking);
    const int32_t stride = cairo_image_surface_get_stride(FBacking);
    XImage* image = nullptr;
#ifdef QDV_HAVE_XSHM
    if (FShmDisplay == target.XDisplay)
      image = XShmCreateImage(target.XDisplay, target.XVisual, static_cast<unsigned>(target.Depth), ZPixmap,
                              reinterpret_cast<char*>(data), &FShm, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
    const bool shared = image && image->bytes_per_line == stride && image->bits_per_pixel == 32;
    if (image && !shared) {
      image->data = nullptr;
      XDestroyImage(image);
      image = nullptr;
    }
#else
    const bool shared = false;
#endif
    if (!image)
      image = XCreateImage(target.XDisplay, target.XVisual, static_cast<unsigned>(target.Depth), ZPixmap, 0,
                           reinterpret_cast<char*>(data), static_cast<unsigned>(width), static_cast<unsigned>(height),
                           32, stride);
    if (!image) return false;
    // The words are in this machine's byte order; Xlib turns them round for a server of the other.
    image->byte_order = G_BYTE_ORDER == G_LITTLE_ENDIAN ? LSBFirst : MSBFirst;
    GC gc = XCreateGC(target.XDisplay, target.Xid, 0, nullptr);
    const cairo_rectangle_int_t whole{0, 0, width, height};
    cairo_region_t* region = cairo_region_copy(ARegion);
    cairo_region_intersect_rectangle(region, &whole);
    for (int i = 0, count = cairo_region_num_rectangles(region); i < count; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region, i, &r);
      if (target.Depth == 32)  // opaque: the byte cairo leaves unused is the window's alpha
        for (int32_t y = r.y; y < r.y + r.height; ++y) {
          auto* pixel = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride) + r.x;
          for (int32_t x = 0; x < r.width; ++x) pixel[x] |= 0xFF000000u;
        }
#ifdef QDV_HAVE_XSHM
      if (shared)
        XShmPutImage(target.XDisplay, target.Xid, gc, image, r.x, r.y, target.X + r.x, target.Y + r.y,
                     static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), False);
      else
#endif
        XPutImage(target.XDisplay, target.Xid, gc, image, r.x, r.y, target.X + r.x, target.Y + r.y,
                  static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
    }
    cairo_surface_mark_dirty(FBacking);
    cairo_region_destroy(region);
    XFreeGC(target.XDisplay, gc);
    image->data = nullptr;  // the backing image's, not the XImage's
    XDestroyImage(image);
    // The server reads shared pixels when it gets to the request: the next paint waits for it.
    if (shared) XSync(target.XDisplay, False);
    else XFlush(target.XDisplay);
    return true;
#else
    (void)ARegion;
    return false;
#endif
  }

  // The scroll on the screen itself: the X server moves the window's pixels, and what the screen
  // did not show yet moves along and is still to be sent (the band the scroll uncovers is marked
  // dirty already). The tiles stay the same nodes, so GTK finds nothing changed and sends none of
  // their pixels again; they read the backing image when GTK draws them, which now holds what the
  // screen shows. False, with nothing done, where this cannot be done: then the whole area is to
  // be sent.
  bool ScrollOnScreen(const TUiRect& AArea, int32_t ADx, int32_t ADy) {
#ifdef GDK_WINDOWING_X11
    TXTarget target;
    if (!XTarget(target)) return false;
    const cairo_rectangle_int_t area{AArea.Left, AArea.Top, AArea.Width(), AArea.Height()};
    MoveDirtyRegion(FUnshown, AArea, ADx, ADy);
    // The part of the area that stays in it, before the move.
    const int32_t left = AArea.Left + std::max(0, -ADx), top = AArea.Top + std::max(0, -ADy);
    const int32_t width = AArea.Width() - std::abs(ADx), height = AArea.Height() - std::abs(ADy);
    XGCValues values{};
    values.graphics_exposures = True;
    values.subwindow_mode = ClipByChildren;
    GC gc = XCreateGC(target.XDisplay, target.Xid, GCGraphicsExposures | GCSubwindowMode, &values);
    XCopyArea(target.XDisplay, target.Xid, target.Xid, gc, target.X + left, target.Y + top,
              static_cast<unsigned>(width), static_cast<unsigned>(height), target.X + left + ADx, target.Y + top + ADy);
    XFreeGC(target.XDisplay, gc);
    XSync(target.XDisplay, False);
    // What the server could not copy (covered by another window, or outside the window) it
    // reports as graphics exposures of the places it could not fill; an exposure still waiting
    // means the screen lost pixels the copy may have moved.
    struct TSeen {
      ::Window Xid;
      bool Exposed = false;
    } seen{target.Xid};
    XEvent event;
    while (XCheckIfEvent(
        target.XDisplay, &event,
        [](Display*, XEvent* AEvent, XPointer ASeen) -> Bool {
          auto* s = reinterpret_cast<TSeen*>(ASeen);
          if (AEvent->type == GraphicsExpose) return AEvent->xgraphicsexpose.drawable == s->Xid;
          if (AEvent->type == NoExpose) return AEvent->xnoexpose.drawable == s->Xid;
          if (AEvent->type == Expose && AEvent->xexpose.window == s->Xid) s->Exposed = true;
          return False;
        },
        reinterpret_cast<XPointer>(&seen))) {
      if (event.type != GraphicsExpose) continue;
      const cairo_rectangle_int_t lost{event.xgraphicsexpose.x - target.X, event.xgraphicsexpose.y - target.Y,
                                       event.xgraphicsexpose.width, event.xgraphicsexpose.height};
      cairo_region_union_rectangle(FUnshown, &lost);
    }
    if (seen.Exposed) cairo_region_union_rectangle(FUnshown, &area);
    return true;
#else
    (void)AArea;
    (void)ADx;
    (void)ADy;
    return false;
#endif
  }
  void MarkTiles(const cairo_rectangle_int_t& ARect) {
    if (FTiles.empty()) return;
    const int32_t c0 = std::max(0, ARect.x / TileSide), r0 = std::max(0, ARect.y / TileSide);
    const int32_t c1 = std::min(FTileColumns - 1, (ARect.x + ARect.width - 1) / TileSide);
    const int32_t r1 = std::min(FTileRows - 1, (ARect.y + ARect.height - 1) / TileSide);
    for (int32_t row = r0; row <= r1; ++row)
      for (int32_t column = c0; column <= c1; ++column) {
        GskRenderNode*& tile = FTiles[static_cast<size_t>(row) * static_cast<size_t>(FTileColumns) + column];
        if (tile) gsk_render_node_unref(tile);
        tile = nullptr;
      }
  }
  void DropTiles() {
    for (GskRenderNode* tile : FTiles)
      if (tile) gsk_render_node_unref(tile);
    FTiles.clear();
    FTileColumns = FTileRows = 0;
  }
  // The backing image in memory the X server shares (MIT-SHM), so that sending its pixels to the
  // window is a copy inside the server; null where the server cannot share memory with us.
  cairo_surface_t* SharedBacking(int32_t AWidth, int32_t AHeight) {
#if defined(GDK_WINDOWING_X11) && defined(QDV_HAVE_XSHM)
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    Display* x = gdk_x11_display_get_xdisplay(display);
    if (!XShmQueryExtension(x)) return nullptr;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, AWidth);
    XShmSegmentInfo shm{};
    shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(stride) * static_cast<size_t>(AHeight), IPC_CREAT | 0600);
    if (shm.shmid < 0) return nullptr;
    shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    if (shm.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(shm.shmid, IPC_RMID, nullptr);
      return nullptr;
    }
    shm.readOnly = True;
    // A server on another machine refuses the segment (with an error we take here).
    gdk_x11_display_error_trap_push(display);
    const Status sent = XShmAttach(x, &shm);
    XSync(x, False);
    const bool attached = gdk_x11_display_error_trap_pop(display) == 0 && sent;
    // Gone once both sides let go of it.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
      shmdt(shm.shmaddr);
      return nullptr;
    }
    cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(shm.shmaddr),
                                                                 CAIRO_FORMAT_RGB24, AWidth, AHeight, stride);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(image);
      XShmDetach(x, &shm);
      XSync(x, False);
      shmdt(shm.shmaddr);
      return nullptr;
    }
    FShm = shm;
    FShmDisplay = x;
    return image;
#else
    (void)AWidth;
    (void)AHeight;
    return nullptr;
#endif
  }
  void DropBacking() {
    if (!FBacking) return;
    // Whatever still holds the image finds it finished, not its memory gone.
    cairo_surface_finish(FBacking);
    cairo_surface_destroy(FBacking);
    FBacking = nullptr;
#if defined(GDK_WINDOWING_X11) && defined(QDV_HAVE_XSHM)
    if (FShmDisplay) {
      XShmDetach(FShmDisplay, &FShm);
      XSync(FShmDisplay, False);
      shmdt(FShm.shmaddr);
      FShm = {};
      FShmDisplay = nullptr;
    }
#endif
  }
  void EnsureBacking(int32_t AWidth, int32_t AHeight) {
    if (FBacking && cairo_image_surface_get_width(FBacking) == AWidth &&
        cairo_image_surface_get_height(FBacking) == AHeight)
      return;
    DropBacking();
    FBacking = SharedBacking(AWidth, AHeight);
    if (!FBacking) FBacking = cairo_image_surface_create(CAIRO_FORMAT_RGB24, AWidth, AHeight);
    FSource->SetImage(FBacking);
    DropTiles();
    if (FEvents) FEvents->UiResize(AWidth, AHeight);
    Invalidate(nullptr);
  }

  static void OnScale(GObject*, GParamSpec*, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf);
    // The same GTK size now holds another count of device pixels.
    if (gtk_widget_get_width(self->FArea) > 0)
      self->Allocated(gtk_widget_get_width(self->FArea), gtk_widget_get_height(self->FArea));
    if (self->FEvents) self->FEvents->UiScaleChanged(self->PixelsPerInch());
  }
  static void OnRealize(GtkWidget* AArea, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf);
    self->DisconnectClock();
    self->FClock = gtk_widget_get_frame_clock(AArea);
    if (!self->FClock) return;
    g_object_add_weak_pointer(G_OBJECT(self->FClock), reinterpret_cast<gpointer*>(&self->FClock));
    self->FClockHandler = g_signal_connect(self->FClock, "after-paint", G_CALLBACK(&TGtkUiWindow::OnAfterPaint), self);
  }
  static void OnUnrealize(GtkWidget*, gpointer ASelf) { static_cast<TGtkUiWindow*>(ASelf)->DisconnectClock(); }
  static void OnAfterPaint(GdkFrameClock*, gpointer ASelf) {
    TGtkUiBackend::TImpl* impl = static_cast<TGtkUiWindow*>(ASelf)->FImpl;
    if (!impl->KeyAtUs || !impl->PaintedSinceKey) return;
    impl->LastKeyToFrameUs = g_get_monotonic_time() - impl->KeyAtUs;
    ++impl->KeyFrames;
    impl->KeyAtUs = 0;
    impl->PaintedSinceKey = false;
  }
  static void OnPopupMap(GtkWidget*, gpointer ASelf) { static_cast<TGtkUiWindow*>(ASelf)->ApplyInputShape(); }
  static void OnSurfaceLayout(GdkSurface*, int, int, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf);
    if (self->FTransparent) self->ApplyInputShape();
  }
  static TUiMouseButton Button(GtkGesture* AGesture) {
    const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(AGesture));
    return button == 3 ? umbRight : button == 2 ? umbMiddle : umbLeft;
  }
  static uint32_t StateOf(GtkEventController* AController) {
    return ShiftOf(gtk_event_controller_get_current_event_state(AController));
  }
  // Where pointer input goes: an input-transparent popup hands what still reaches it to its
  // owner, in the owner's coordinates.
  IUiWindowEvents* PointerTarget(double& AX, double& AY) {
    if (!FTransparent || !FOwner) return FEvents;
    AX += FBounds.Left - FOwner->FBounds.Left;
    AY += FBounds.Top - FOwner->FBounds.Top;
    return FOwner->FEvents;
  }
  // The window of this one's family (its first owner, and the popups of each) whose native surface
  // the pointer event at hand came to; AX, AY (GTK units) become that window's. GTK keeps one
  // pointer focus for a window and all the popovers of its widgets: once a popup shows or hides
  // under the pointer, that focus can still name the canvas the pointer was over before, and GTK
  // then hands the popup's press, the moves while it is held, its release and the wheel to that
  // canvas, in the popup's coordinates (a press the owner takes for one outside its popups).
  TGtkUiWindow* Receiver(GtkEventController* AController, double& AX, double& AY) {
    GdkEvent* event = gtk_event_controller_get_current_event(AController);
    GdkSurface* surface = event ? gdk_event_get_surface(event) : nullptr;
    if (!surface || surface == NativeSurface()) return this;
    TGtkUiWindow* root = this;
    while (root->FOwner) root = root->FOwner;
    TGtkUiWindow* receiver = root->WithSurface(surface);
    double x = 0, y = 0, left = 0, top = 0;
    if (!receiver || receiver == this || !gdk_event_get_position(event, &x, &y) ||
        !receiver->CanvasInSurface(left, top))
      return this;
    AX = x - left;
    AY = y - top;
    return receiver;
  }
  GdkSurface* NativeSurface() const {
    return FWindow && gtk_widget_get_realized(FWindow) ? gtk_native_get_surface(GTK_NATIVE(FWindow)) : nullptr;
  }
  TGtkUiWindow* WithSurface(GdkSurface* ASurface) {
    if (NativeSurface() == ASurface) return this;
    for (TGtkUiWindow* popup : FPopups)
      if (TGtkUiWindow* found = popup->WithSurface(ASurface)) return found;
    return nullptr;
  }
  // The canvas's top-left corner in its native surface, in GTK units.
  bool CanvasInSurface(double& AX, double& AY) const {
    if (!FWindow || !gtk_widget_get_realized(FWindow)) return false;
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(FWindow), &nx, &ny);
    graphene_point_t inNative{};
    const graphene_point_t origin = GRAPHENE_POINT_INIT(0.0f, 0.0f);
    if (!gtk_widget_compute_point(FArea, FWindow, &origin, &inNative)) return false;
    AX = nx + inNative.x;
    AY = ny + inNative.y;
    return true;
  }
  static void OnPressed(GtkGestureClick* AGesture, int APresses, double AX, double AY, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf)->Receiver(GTK_EVENT_CONTROLLER(AGesture), AX, AY);
    AX = self->Scale().ToDevice(AX);
    AY = self->Scale().ToDevice(AY);
    self->Track(AX, AY);
    uint32_t shift = StateOf(GTK_EVENT_CONTROLLER(AGesture));
    if (APresses >= 2) shift |= usDouble;
    if (IUiWindowEvents* target = self->PointerTarget(AX, AY))
      target->UiMouseDown(Button(GTK_GESTURE(AGesture)), shift, static_cast<int32_t>(AX), static_cast<int32_t>(AY));
  }
  static void OnReleased(GtkGestureClick* AGesture, int, double AX, double AY, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf)->Receiver(GTK_EVENT_CONTROLLER(AGesture), AX, AY);
    AX = self->Scale().ToDevice(AX);
    AY = self->Scale().ToDevice(AY);
    self->Track(AX, AY);
    if (IUiWindowEvents* target = self->PointerTarget(AX, AY))
      target->UiMouseUp(Button(GTK_GESTURE(AGesture)), StateOf(GTK_EVENT_CONTROLLER(AGesture)),
                        static_cast<int32_t>(AX), static_cast<int32_t>(AY));
  }
  static void OnMotion(GtkEventControllerMotion* AController, double AX, double AY, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf)->Receiver(GTK_EVENT_CONTROLLER(AController), AX, AY);
    AX = self->Scale().ToDevice(AX);
    AY = self->Scale().ToDevice(AY);
    self->Track(AX, AY);
    if (IUiWindowEvents* target = self->PointerTarget(AX, AY))
      target->UiMouseMove(StateOf(GTK_EVENT_CONTROLLER(AController)), static_cast<int32_t>(AX),
                          static_cast<int32_t>(AY));
  }
  static void OnLeave(GtkEventControllerMotion*, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf);
    if (self->FEvents && !self->FTransparent) self->FEvents->UiMouseLeave();
  }
  static gboolean OnScroll(GtkEventControllerScroll* AController, double, double ADy, gpointer ASelf) {
    double unused = 0;
    auto* self = static_cast<TGtkUiWindow*>(ASelf)->Receiver(GTK_EVENT_CONTROLLER(AController), unused, unused);
    double x = self->FImpl->Cursor.X - self->FBounds.Left, y = self->FImpl->Cursor.Y - self->FBounds.Top;
    IUiWindowEvents* target = self->PointerTarget(x, y);
    if (!target || !std::isfinite(ADy)) return FALSE;
    if (!self->FImpl->KeyAtUs) {
      self->FImpl->KeyAtUs = g_get_monotonic_time();
      self->FImpl->PaintedSinceKey = false;
    }
    const double delta = std::clamp(-ADy * 120.0, -1.0e6, 1.0e6);
    target->UiMouseWheel(static_cast<int32_t>(delta), StateOf(GTK_EVENT_CONTROLLER(AController)),
                         static_cast<int32_t>(x), static_cast<int32_t>(y));
    return TRUE;
  }
  static gboolean OnKeyPressed(GtkEventControllerKey* AController, guint AKeyval, guint, GdkModifierType AState,
                               gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf);
    if (!self->FEvents) return FALSE;
    if (!self->FImpl->KeyAtUs) {
      self->FImpl->KeyAtUs = g_get_monotonic_time();
      self->FImpl->PaintedSinceKey = false;
    }
    const uint16_t key = VirtualKey(AKeyval);
    uint32_t shift = ShiftOf(AState);
    if (AKeyval == GDK_KEY_ISO_Left_Tab) shift |= usShift;
    if (key) self->FEvents->UiKeyDown(key, shift);
    if (!self->FEvents) return TRUE;
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(AController));
    if (event && gtk_im_context_filter_keypress(self->FIm, event)) return TRUE;
    // The control keys that type a character of their own.
    if (!(shift & (usCtrl | usAlt))) {
      if (key == 8 || key == 9 || key == 13 || key == 27) self->FEvents->UiChar(static_cast<char16_t>(key));
    }
    return TRUE;
  }
  static gboolean OnKeyReleased(GtkEventControllerKey*, guint AKeyval, guint, GdkModifierType AState, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf);
    if (const uint16_t key = VirtualKey(AKeyval); key && self->FEvents) self->FEvents->UiKeyUp(key, ShiftOf(AState));
    return TRUE;
  }
  static void OnCommit(GtkIMContext*, const char* AText, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf);
    for (char16_t unit : Utf16(AText))
      if (self->FEvents) self->FEvents->UiChar(unit);
  }
  static void OnPreEditChanged(GtkIMContext* AContext, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf);
    char* text = nullptr;
    int caret = 0;  // in characters
    gtk_im_context_get_preedit_string(AContext, &text, nullptr, &caret);
    const std::u16string composed = Utf16(text ? text : "");
    const char* caretAt = text ? g_utf8_offset_to_pointer(text, std::max(0, caret)) : nullptr;
    const int32_t caretUnits = text ? static_cast<int32_t>(Utf16(text, static_cast<gssize>(caretAt - text)).size()) : 0;
    g_free(text);
    if (self->FEvents) self->FEvents->UiPreEdit(composed, caretUnits);
  }
  static void OnPreEditEnd(GtkIMContext*, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf);
    if (self->FEvents) self->FEvents->UiPreEdit({}, 0);
  }
  static gboolean OnCloseRequest(GtkWindow*, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf);
    if (!self->FEvents || self->FEvents->UiCloseQuery()) self->Hide();
    return TRUE;
  }
  static void OnActive(GObject*, GParamSpec*, gpointer ASelf) {
    auto* self = static_cast<TGtkUiWindow*>(ASelf);
    const bool active = gtk_window_is_active(GTK_WINDOW(self->FWindow));
    if (active && self->FKind == uwkToplevel) self->FImpl->LastActive = self->FWindow;
    if (active) gtk_im_context_focus_in(self->FIm);
    else gtk_im_context_focus_out(self->FIm);
    if (self->FEvents) self->FEvents->UiFocusChanged(active);
  }
  void Track(double AX, double AY) {
    if (std::isfinite(AX) && std::isfinite(AY))
      FImpl->Cursor = {FBounds.Left + static_cast<int32_t>(std::clamp(AX, -1.0e6, 1.0e6)),
                       FBounds.Top + static_cast<int32_t>(std::clamp(AY, -1.0e6, 1.0e6))};
  }

  TGtkUiBackend::TImpl* FImpl;
  TUiWindowKind FKind;
  IUiWindowEvents* FEvents;
  GtkWidget* FWindow = nullptr;
  GtkWidget* FArea = nullptr;
  GtkIMContext* FIm = nullptr;
  std::string FTitle;
  bool FMaximized = false;
  bool FParented = false;
  bool FVisible = false;
  bool FTransparent = false;
  bool FOwnerLost = false;
  TGtkUiWindow* FOwner = nullptr;
  std::vector<TGtkUiWindow*> FPopups;
  GdkSurface* FSurface = nullptr;
  gulong FLayoutHandler = 0;
  GdkFrameClock* FClock = nullptr;
  gulong FClockHandler = 0;
  TUiRect FBounds;
  cairo_region_t* FDirty = cairo_region_create();
  // Painted into the backing image, not yet on the screen.
  cairo_region_t* FUnshown = cairo_region_create();
  cairo_surface_t* FBacking = nullptr;
  TBackingSource* FSource = new TBackingSource;
#ifdef GDK_WINDOWING_X11
  ::Window FVisualOf = 0;  // the X window FVisual was found for
  Visual* FVisual = nullptr;
  int FDepth = 24;
#ifdef QDV_HAVE_XSHM
  XShmSegmentInfo FShm{};
  Display* FShmDisplay = nullptr;  // set while the backing image lies in FShm
#endif
#endif
  std::vector<GskRenderNode*> FTiles;
  int32_t FTileColumns = 0, FTileRows = 0;
};

bool TGtkUiWindow::ScreenOrigin(int32_t& AX, int32_t& AY) const {
#ifdef GDK_WINDOWING_X11
  if (!FWindow || !gtk_widget_get_realized(FWindow)) return false;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(FWindow));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
  double left = 0, top = 0;
  if (!CanvasInSurface(left, top)) return false;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  ::Window child = 0;
  int rx = 0, ry = 0;
  XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display),
                        static_cast<int>(std::lround(Scale().ToDevice(left))),
                        static_cast<int>(std::lround(Scale().ToDevice(top))), &rx, &ry, &child);
  // X coordinates count device pixels.
  AX = rx;
  AY = ry;
  return true;
#else
  (void)AX;
  (void)AY;
  return false;
#endif
}

bool TGtkUiWindow::SurfaceOrigin(int32_t& AX, int32_t& AY) const {
  double left = 0, top = 0;
  if (!CanvasInSurface(left, top)) return false;
  const double x = Scale().ToDevice(left), y = Scale().ToDevice(top);
  // A canvas off the pixel grid cannot have its pixels moved as they are.
  if (x != std::floor(x) || y != std::floor(y)) return false;
  AX = static_cast<int32_t>(x);
  AY = static_cast<int32_t>(y);
  return true;
}

void qdv_canvas_snapshot(GtkWidget* AWidget, GtkSnapshot* ASnapshot) {
  if (TGtkUiWindow* window = reinterpret_cast<QdvCanvas*>(AWidget)->Window) window->Snapshot(ASnapshot);
}

void qdv_canvas_size_allocate(GtkWidget* AWidget, int AWidth, int AHeight, int) {
  if (TGtkUiWindow* window = reinterpret_cast<QdvCanvas*>(AWidget)->Window) window->Allocated(AWidth, AHeight);
}

void qdv_canvas_class_init(QdvCanvasClass* AClass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(AClass);
  widget->snapshot = qdv_canvas_snapshot;
  widget->size_allocate = qdv_canvas_size_allocate;
}

void qdv_canvas_init(QdvCanvas* ACanvas) { ACanvas->Window = nullptr; }

// --- the system clipboard ---

// Reads one MIME type of the clipboard into memory, pumping the loop while the transfer runs.
bool ReadMime(GdkClipboard* AClipboard, const char* AMime, std::string& AData) {
  struct TRead {
    bool Done = false;
    GInputStream* Stream = nullptr;
    GOutputStream* Memory = nullptr;
    bool Ok = false;
  } read;
  const char* mimes[] = {AMime, nullptr};
  gdk_clipboard_read_async(
      AClipboard, mimes, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* ASource, GAsyncResult* AResult, gpointer AData) {
        auto* r = static_cast<TRead*>(AData);
        r->Stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(ASource), AResult, nullptr, nullptr);
        r->Done = true;
      },
      &read);
  if (!RunNested(read.Done, 2000) || !read.Stream) {
    if (read.Stream) g_object_unref(read.Stream);
    return false;
  }
  read.Memory = g_memory_output_stream_new_resizable();
  read.Done = false;
  g_output_stream_splice_async(
      read.Memory, read.Stream,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr,
      [](GObject* ASource, GAsyncResult* AResult, gpointer AData) {
        auto* r = static_cast<TRead*>(AData);
        r->Ok = g_output_stream_splice_finish(G_OUTPUT_STREAM(ASource), AResult, nullptr) >= 0;
        r->Done = true;
      },
      &read);
  const bool finished = RunNested(read.Done, 5000);
  if (finished && read.Ok) {
    auto* memory = G_MEMORY_OUTPUT_STREAM(read.Memory);
    AData.assign(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                 g_memory_output_stream_get_data_size(memory));
  }
  g_object_unref(read.Stream);
  if (finished) g_object_unref(read.Memory);  // else the pending splice still holds it
  return finished && read.Ok;
}

bool Offers(GdkClipboard* AClipboard, const char* AMime) {
  return gdk_content_formats_contain_mime_type(gdk_clipboard_get_formats(AClipboard), AMime);
}

// The fragment of an HTML Format block: between the fragment markers, else everything.
std::string HtmlFragmentOf(std::string_view AData) {
  while (!AData.empty() && AData.back() == '\0') AData.remove_suffix(1);
  const size_t start = AData.find("<!--StartFragment-->");
  if (start == std::string_view::npos) return std::string(AData);
  const std::string_view rest = AData.substr(start + 20);
  return std::string(rest.substr(0, rest.find("<!--EndFragment-->")));
}

class TGtkSystemClipboard final : public ISystemClipboard {
 public:
  TGtkSystemClipboard() : FClipboard(gdk_display_get_clipboard(gdk_display_get_default())) {
    g_object_ref(FClipboard);
    FHandler = g_signal_connect(FClipboard, "changed", G_CALLBACK(&TGtkSystemClipboard::OnChanged), this);
  }
  ~TGtkSystemClipboard() override {
    g_signal_handler_disconnect(FClipboard, FHandler);
    g_object_unref(FClipboard);
  }
  bool SetText(std::u16string_view AText) override {
    gdk_clipboard_set_text(FClipboard, Utf8(AText).c_str());
    return true;
  }
  bool SetItems(const std::vector<TClipboardItem>& AItems, std::u16string_view AText) override {
    std::vector<GdkContentProvider*> providers;
    providers.push_back(gdk_content_provider_new_typed(G_TYPE_STRING, Utf8(AText).c_str()));
    for (const TClipboardItem& item : AItems) {
      std::string bytes;
      const char* mime = nullptr;
      if (item.Format == ClipboardFormatHtml) {
        bytes = HtmlFragmentOf(item.Data);
        mime = "text/html";
      } else if (item.Format == ClipboardFormatPng) {
        bytes = item.Data;
        mime = "image/png";
      } else if (item.Format == ClipboardFormatDib) {
        bytes = BmpFileFromDib(item.Data);
        mime = bytes.empty() ? nullptr : "image/bmp";
      }
      if (!mime) continue;
      GBytes* data = g_bytes_new(bytes.data(), bytes.size());
      providers.push_back(gdk_content_provider_new_for_bytes(mime, data));
      g_bytes_unref(data);
    }
    GdkContentProvider* all = gdk_content_provider_new_union(providers.data(), providers.size());
    const bool ok = gdk_clipboard_set_content(FClipboard, all);
    g_object_unref(all);
    return ok;
  }
  bool TryGetText(std::u16string& AText) override {
    if (!Offers(FClipboard, "text/plain;charset=utf-8") && !Offers(FClipboard, "text/plain") &&
        !Offers(FClipboard, "UTF8_STRING") &&
        !gdk_content_formats_contain_gtype(gdk_clipboard_get_formats(FClipboard), G_TYPE_STRING))
      return false;
    std::string data;
    if (!ReadMime(FClipboard,
                  Offers(FClipboard, "text/plain;charset=utf-8") ? "text/plain;charset=utf-8" : "text/plain", data))
      return false;
    AText = Utf16(data.data(), static_cast<gssize>(data.size()));
    return true;
  }
  bool TryGetData(std::string_view AFormat, std::string& AData) override {
    if (AFormat == ClipboardFormatDib) {
      // A BMP file without its file header.
      if (!Offers(FClipboard, "image/bmp") || !ReadMime(FClipboard, "image/bmp", AData)) return false;
      if (AData.size() <= BmpFileHeaderSize || AData.compare(0, 2, "BM") != 0) {
        AData.clear();
        return false;
      }
      AData.erase(0, BmpFileHeaderSize);
      return true;
    }
    const char* mime = AFormat == ClipboardFormatHtml  ? "text/html"
                       : AFormat == ClipboardFormatPng ? "image/png"
                                                       : nullptr;
    if (!mime || !Offers(FClipboard, mime)) return false;
    return ReadMime(FClipboard, mime, AData);
  }
  uint64_t Generation() override { return FGeneration; }

 private:
  static void OnChanged(GdkClipboard* AClipboard, gpointer ASelf) {
    if (!gdk_clipboard_is_local(AClipboard)) ++static_cast<TGtkSystemClipboard*>(ASelf)->FGeneration;
  }
  GdkClipboard* FClipboard;
  gulong FHandler = 0;
  uint64_t FGeneration = 0;
};

// --- modal dialogs of our own: a label, an optional entry and a row of buttons ---

// Enter chooses the button that has the focus, else ADefault (the first when out of range), which
// has the focus first unless there is an entry to type into. The dialog is dismissed (-1) when
// AStop turns true: the session is ending.
// The space between a message box's edges and what it holds, in pixels.
constexpr int DialogMargin = 18;

int32_t RunDialog(GtkWidget* AParent, const std::u16string& ATitle, const std::u16string& AText,
                  const std::vector<std::u16string>& AButtons, int32_t ADefault, std::u16string* AEntryText,
                  const bool& AStop) {
  GtkWidget* window = gtk_window_new();
  g_object_ref_sink(window);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  if (AParent) gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(AParent));
  gtk_window_set_title(GTK_WINDOW(window), Utf8(ATitle).c_str());
  // The question stands off the window's edges, its buttons in a row at the right under it, as
  // message boxes are laid out.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_margin_start(box, DialogMargin);
  gtk_widget_set_margin_end(box, DialogMargin);
  gtk_widget_set_margin_top(box, DialogMargin);
  gtk_widget_set_margin_bottom(box, DialogMargin);
  GtkWidget* label = gtk_label_new(Utf8(AText).c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_append(GTK_BOX(box), label);
  GtkWidget* entry = nullptr;
  if (AEntryText) {
    entry = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(entry), Utf8(*AEntryText).c_str());
    gtk_box_append(GTK_BOX(box), entry);
  }
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(row, GTK_ALIGN_END);
  struct TState {
    int32_t Chosen = -1;
    int32_t Escape = -1;
    int32_t Default = 0;
    GtkWidget* Window = nullptr;
    bool Done = false;
  } state;
  state.Window = window;
  state.Default = ADefault >= 0 && static_cast<size_t>(ADefault) < AButtons.size() ? ADefault : 0;
  GtkWidget* defaultButton = nullptr;
  for (size_t i = 0; i < AButtons.size(); ++i) {
    GtkWidget* button = gtk_button_new_with_label(Utf8(AButtons[i]).c_str());
    if (static_cast<int32_t>(i) == state.Default) defaultButton = button;
    g_object_set_data(G_OBJECT(button), "qdv-index", GINT_TO_POINTER(static_cast<int>(i)));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* AButton, gpointer AState) {
                       auto* s = static_cast<TState*>(AState);
                       s->Chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(AButton), "qdv-index"));
                       s->Done = true;
                     }),
                     &state);
    gtk_box_append(GTK_BOX(row), button);
  }
  gtk_box_append(GTK_BOX(box), row);
  gtk_window_set_child(GTK_WINDOW(window), box);
  g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer AState) -> gboolean {
                     static_cast<TState*>(AState)->Done = true;
                     return TRUE;
                   }),
                   &state);
  // Escape answers Cancel (No where there is no Cancel), from the entry as from the buttons.
  state.Escape = DialogEscapeAnswer(AButtons);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(
      keys, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey*, guint AKey, guint, GdkModifierType, gpointer AState) -> gboolean {
        auto* s = static_cast<TState*>(AState);
        if (AKey == GDK_KEY_Escape) {
          s->Chosen = s->Escape;
        } else if (AKey == GDK_KEY_Return || AKey == GDK_KEY_KP_Enter || AKey == GDK_KEY_ISO_Enter) {
          GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(s->Window));
          s->Chosen = focus && GTK_IS_BUTTON(focus) ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(focus), "qdv-index"))
                                                    : s->Default;
        } else {
          return FALSE;
        }
        s->Done = true;
        return TRUE;
      }),
      &state);
  gtk_widget_add_controller(window, keys);
  if (entry) gtk_window_set_focus(GTK_WINDOW(window), entry);
  else if (defaultButton) gtk_window_set_focus(GTK_WINDOW(window), defaultButton);
  gtk_window_present(GTK_WINDOW(window));
  while (!state.Done && !AStop) g_main_context_iteration(nullptr, TRUE);
  if (entry && AEntryText && state.Chosen == 0) *AEntryText = Utf16(gtk_editable_get_text(GTK_EDITABLE(entry)));
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(window);
  return state.Chosen;
}

}  // namespace

// --- backend ---

bool TGtkUiBackend::Available() {
  static const bool available = [] {
    if (!gtk_init_check()) return false;
#ifdef GDK_WINDOWING_X11
    // On X11 our windows send their pixels to the X server themselves and have it move them on a
    // scroll, which GTK's Cairo renderer lets them do; a GL renderer draws every window whole
    // each frame (without a GPU, under Xvfb or a remote display, that alone takes longer than a
    // frame). GTK takes its renderer from GSK_RENDERER when a window first shows: the user's
    // choice there stands.
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) g_setenv("GSK_RENDERER", "cairo", FALSE);
#endif
    return true;
  }();
  return available;
}

TGtkUiBackend::TGtkUiBackend() : FImpl(std::make_unique<TImpl>()) {
  Available();
  SetWakeMainThread([] { g_main_context_wakeup(nullptr); });
  BridgeClipboard();
  if (GdkDisplay* display = gdk_display_get_default()) {
    static GtkCssProvider* css = nullptr;
    if (!css) {
      css = gtk_css_provider_new();
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_css_provider_load_from_data(css, PopupCss, -1);
      gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css),
                                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }
}

TGtkUiBackend::~TGtkUiBackend() {
  SetWakeMainThread(nullptr);
  Clipboard().SetSystemClipboard(nullptr);
  for (const auto& [id, source] : FImpl->Timers) g_source_remove(source);
}

bool TGtkUiBackend::SaveWindowPng(IUiWindow* AWindow, const std::string& APath) {
  auto* window = dynamic_cast<TGtkUiWindow*>(AWindow);
  return window && window->Backing() &&
         cairo_surface_write_to_png(window->Backing(), APath.c_str()) == CAIRO_STATUS_SUCCESS;
}

uint32_t TGtkUiBackend::WindowPixel(IUiWindow* AWindow, int32_t AX, int32_t AY) {
  auto* window = dynamic_cast<TGtkUiWindow*>(AWindow);
  cairo_surface_t* surface = window ? window->Backing() : nullptr;
  if (!surface || AX < 0 || AY < 0 || AX >= cairo_image_surface_get_width(surface) ||
      AY >= cairo_image_surface_get_height(surface))
    return 0;
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const uint32_t pixel = reinterpret_cast<const uint32_t*>(data + AY * cairo_image_surface_get_stride(surface))[AX];
  return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}

void TGtkUiBackend::BridgeClipboard() {
  if (gdk_display_get_default()) Clipboard().SetSystemClipboard(std::make_shared<TGtkSystemClipboard>());
}

std::unique_ptr<IUiWindow> TGtkUiBackend::CreateWindow(TUiWindowKind AKind, IUiWindowEvents* AEvents,
                                                       IUiWindow* AOwner) {
  return std::make_unique<TGtkUiWindow>(FImpl.get(), AKind, AEvents, dynamic_cast<TGtkUiWindow*>(AOwner));
}

uint64_t TGtkUiBackend::NowMs() { return static_cast<uint64_t>(g_get_monotonic_time() / 1000); }

namespace {
struct TTimerTick {
  std::function<void()> Tick;
};
}  // namespace

uint32_t TGtkUiBackend::StartTimer(uint32_t AIntervalMs, std::function<void()> ATick) {
  if (!ATick) return 0;
  const uint32_t id = FImpl->NextTimer++;
  auto* tick = new TTimerTick{std::move(ATick)};
  FImpl->Timers[id] = g_timeout_add_full(
      G_PRIORITY_DEFAULT, std::max<uint32_t>(1, AIntervalMs),
      [](gpointer AData) -> gboolean {
        static_cast<TTimerTick*>(AData)->Tick();
        return G_SOURCE_CONTINUE;
      },
      tick, [](gpointer AData) { delete static_cast<TTimerTick*>(AData); });
  return id;
}

void TGtkUiBackend::StopTimer(uint32_t AId) {
  const auto it = FImpl->Timers.find(AId);
  if (it == FImpl->Timers.end()) return;
  g_source_remove(it->second);
  FImpl->Timers.erase(it);
}

void TGtkUiBackend::PostTask(std::function<void()> ATask) {
  if (!ATask) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer AData) -> gboolean {
        (*static_cast<std::function<void()>*>(AData))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(ATask)),
      [](gpointer AData) { delete static_cast<std::function<void()>*>(AData); });
}

bool TGtkUiBackend::ProcessMessages() {
  bool ran = CheckSynchronize(0);
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) ran = true;
  return ran;
}

bool TGtkUiBackend::PumpUntil(const std::function<bool()>& APredicate, int32_t ATimeoutMs) {
  // The loop sleeps until something happens: an event, a timer, a posted task, a handed-over call
  // (which wakes it), or the end of the wait.
  const TWaitLimit limit(ATimeoutMs);
  bool held = false;
  for (;;) {
    CheckSynchronize(0);
    if ((held = APredicate()) || limit.Expired()) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  return held;
}

void TGtkUiBackend::WatchTermination() {
  if (FImpl->WatchingTermination) return;
  FImpl->WatchingTermination = true;
  for (int signal : {SIGINT, SIGTERM})
    g_unix_signal_add(
        signal,
        [](gpointer AImpl) -> gboolean {
          static_cast<TImpl*>(AImpl)->TerminationRequested = true;
          return G_SOURCE_CONTINUE;
        },
        FImpl.get());
}

bool TGtkUiBackend::TerminationRequested() const noexcept { return FImpl->TerminationRequested; }

int64_t TGtkUiBackend::LastKeyToFrameUs() const { return FImpl->LastKeyToFrameUs; }

uint64_t TGtkUiBackend::KeyFrames() const { return FImpl->KeyFrames; }

bool TGtkUiBackend::ScreenOrigin(IUiWindow* AWindow, TUiPoint& AOrigin) {
  auto* window = dynamic_cast<TGtkUiWindow*>(AWindow);
  return window && window->ScreenOrigin(AOrigin.X, AOrigin.Y);
}

uint32_t TGtkUiBackend::ScreenPixel(int32_t AX, int32_t AY) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return 0;
  Display* x = gdk_x11_display_get_xdisplay(display);
  XSync(x, False);
  XImage* image = XGetImage(x, DefaultRootWindow(x), AX, AY, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<uint32_t>(((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16));
#else
  (void)AX;
  (void)AY;
  return 0;
#endif
}

bool TGtkUiBackend::SaveScreenPng(const std::string& APath) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  XSync(x, False);
  const int width = DisplayWidth(x, DefaultScreen(x)), height = DisplayHeight(x, DefaultScreen(x));
  XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      reinterpret_cast<uint32_t*>(data + row * stride)[column] =
          static_cast<uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF);
  XDestroyImage(image);
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, APath.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
#else
  (void)APath;
  return false;
#endif
}

TUiPoint TGtkUiBackend::CursorPos() { return FImpl->Cursor; }

int32_t TGtkUiBackend::MessageDialog(const std::u16string& AText, TUiDialogKind,
                                     const std::vector<std::u16string>& AButtons, int32_t ADefault) {
  return RunDialog(FImpl->LastActive, u"Quadrivon", AText, AButtons, ADefault, nullptr, FImpl->TerminationRequested);
}

bool TGtkUiBackend::InputQuery(const std::u16string& ACaption, const std::u16string& APrompt, std::u16string& AValue) {
  return RunDialog(FImpl->LastActive, ACaption, APrompt, {u"OK", u"Cancel"}, 0, &AValue, FImpl->TerminationRequested) ==
         0;
}

bool TGtkUiBackend::ColorDialog(uint32_t& AColor) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog = gtk_color_chooser_dialog_new("Colour", GTK_WINDOW(FImpl->LastActive));
  const GdkRGBA start{(AColor & 0xFF) / 255.0f, ((AColor >> 8) & 0xFF) / 255.0f, ((AColor >> 16) & 0xFF) / 255.0f,
                      1.0f};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &start);
  struct TState {
    int Response = GTK_RESPONSE_NONE;
    bool Done = false;
  } state;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int AResponse, gpointer AState) {
                     auto* s = static_cast<TState*>(AState);
                     s->Response = AResponse;
                     s->Done = true;
                   }),
                   &state);
  gtk_window_present(GTK_WINDOW(dialog));
  while (!state.Done && !FImpl->TerminationRequested) g_main_context_iteration(nullptr, TRUE);
  GdkRGBA chosen{};
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &chosen);
  gtk_window_destroy(GTK_WINDOW(dialog));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (state.Response != GTK_RESPONSE_OK) return false;
  const auto channel = [](float AValue) {
    return static_cast<uint32_t>(std::lround(std::clamp(AValue, 0.0f, 1.0f) * 255));
  };
  AColor = channel(chosen.red) | (channel(chosen.green) << 8) | (channel(chosen.blue) << 16);
  return true;
}

bool TGtkUiBackend::OpenUrl(const std::u16string& AUrl) {
  return g_app_info_launch_default_for_uri(Utf8(AUrl).c_str(), nullptr, nullptr) != FALSE;
}

int32_t TGtkUiBackend::RunModal(const int32_t& AResult) {
  while (AResult == 0 && !FImpl->TerminationRequested) g_main_context_iteration(nullptr, TRUE);
  return AResult;
}

bool TGtkUiBackend::FileDialog(TUiFileDialog& ADialog) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const GtkFileChooserAction action = ADialog.Save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(Utf8(ADialog.Title).c_str(),
                                                             GTK_WINDOW(FImpl->LastActive), action,
                                                             ADialog.Save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  for (const TUiFileFilter& f : ADialog.Filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, Utf8(f.Name).c_str());
    for (const std::u16string& pattern : f.Patterns) gtk_file_filter_add_pattern(filter, Utf8(pattern).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    g_object_unref(filter);
  }
  if (!ADialog.FileName.empty()) {
    const std::string name = Utf8(ADialog.FileName);
    if (ADialog.Save && name.find('/') == std::string::npos) {
      gtk_file_chooser_set_current_name(chooser, name.c_str());
    } else {
      GFile* file = g_file_new_for_path(name.c_str());
      gtk_file_chooser_set_file(chooser, file, nullptr);
      g_object_unref(file);
    }
  }
  struct TState {
    int Response = GTK_RESPONSE_NONE;
    bool Done = false;
  } state;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog*, int AResponse, gpointer AState) {
                     auto* s = static_cast<TState*>(AState);
                     s->Response = AResponse;
                     s->Done = true;
                   }),
                   &state);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  while (!state.Done && !FImpl->TerminationRequested) g_main_context_iteration(nullptr, TRUE);
  bool chosen = false;
  if (state.Response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(chooser)) {
      if (char* path = g_file_get_path(file)) {
        ADialog.FileName = Utf16(path);
        chosen = true;
        g_free(path);
      }
      g_object_unref(file);
    }
  }
  if (!state.Done) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog));
  g_object_unref(dialog);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return chosen;
}

bool TGtkUiBackend::PrintDialog(TUiPrintDialog& ADialog) {
  GtkWidget* dialog = gtk_print_unix_dialog_new("Print", GTK_WINDOW(FImpl->LastActive));
  GtkPrintUnixDialog* print = GTK_PRINT_UNIX_DIALOG(dialog);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_n_copies(settings, std::max(1, ADialog.Copies));
  gtk_print_settings_set_collate(settings, ADialog.Collate);
  if (!ADialog.Printer.empty()) gtk_print_settings_set_printer(settings, Utf8(ADialog.Printer).c_str());
  gtk_print_unix_dialog_set_settings(print, settings);
  g_object_unref(settings);
  // The pages come from our own page range; the dialog offers copies and the printer.
  gtk_print_unix_dialog_set_manual_capabilities(
      print, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                               GTK_PRINT_CAPABILITY_GENERATE_PDF));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  struct TState {
    int Response = GTK_RESPONSE_NONE;
    bool Done = false;
  } state;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int AResponse, gpointer AState) {
                     auto* s = static_cast<TState*>(AState);
                     s->Response = AResponse;
                     s->Done = true;
                   }),
                   &state);
  gtk_window_present(GTK_WINDOW(dialog));
  while (!state.Done && !FImpl->TerminationRequested) g_main_context_iteration(nullptr, TRUE);
  bool chosen = false;
  if (state.Response == GTK_RESPONSE_OK) {
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(print);
    GtkPrintSettings* result = gtk_print_unix_dialog_get_settings(print);
    if (printer) {
      chosen = true;
      ADialog.Printer = Utf16(gtk_printer_get_name(printer));
      ADialog.OutputFile.clear();
      if (gtk_printer_is_virtual(printer)) {
        const char* uri = result ? gtk_print_settings_get(result, GTK_PRINT_SETTINGS_OUTPUT_URI) : nullptr;
        if (uri) {
          if (char* path = g_filename_from_uri(uri, nullptr, nullptr)) {
            ADialog.OutputFile = Utf16(path);
            g_free(path);
          }
        }
      }
    }
    if (result) {
      ADialog.Copies = std::max(1, gtk_print_settings_get_n_copies(result));
      ADialog.Collate = gtk_print_settings_get_collate(result) != FALSE;
      g_object_unref(result);
    }
  }
  gtk_window_destroy(GTK_WINDOW(dialog));
  return chosen;
}

}  // namespace Quadrivon::Platform
