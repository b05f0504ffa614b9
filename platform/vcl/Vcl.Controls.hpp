#pragma once
// The VCL control classes over platform/ui: components with owners, controls with parents and
// integer bounds, alignment and anchors, painting through a TCanvas, mouse, wheel and keyboard
// input with shift states, the dialog-code query that decides who gets Tab, Enter, Esc and the
// arrows, posted messages, focus and tab order, mouse capture, cursors, hints and timers.
//
// Only forms own a native window; every other control is drawn into its form's window and
// receives input from it, in its own client coordinates. Everything runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Platform.Ui.hpp"
#include "Vcl.Classes.hpp"
#include "Vcl.Graphics.hpp"

namespace Vcl {

class TComponent;
class TControl;
class TWinControl;
class TForm;
class TPopupMenu;

using TNotifyEvent = std::function<void(TComponent* Sender)>;

enum TShiftStateFlag : uint32_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,
};
using TShiftState = uint32_t;

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
using TMouseEvent =
    std::function<void(TComponent* Sender, TMouseButton AButton, uint32_t AShift, int32_t AX, int32_t AY)>;
using TMouseMoveEvent = std::function<void(TComponent* Sender, uint32_t AShift, int32_t AX, int32_t AY)>;
// AMousePos in the control's client coordinates; AHandled set: no popup menu shows.
using TContextPopupEvent = std::function<void(TComponent* Sender, TPoint AMousePos, bool& AHandled)>;
// AKey may be changed; 0 means the key was used up.
using TKeyEvent = std::function<void(TComponent* Sender, uint16_t& AKey, uint32_t AShift)>;
using TKeyPressEvent = std::function<void(TComponent* Sender, char16_t& AKey)>;
// Called for each child a component streams with it.
using TGetChildProc = std::function<void(TComponent* AChild)>;

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Text direction of a control. Right-to-left modes mirror reading order; all but
// bdRightToLeftReadingOnly also put the text at the right.
enum TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

// Space around a control aligned with AlignWithMargins, or inside a parent (Padding), in pixels.
struct TMargins {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TMargins&, const TMargins&) = default;
};

// Size limits that SetBounds keeps; 0 means no limit.
struct TSizeConstraints {
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  friend bool operator==(const TSizeConstraints&, const TSizeConstraints&) = default;
};
enum TAnchorKind : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t;

enum TCursor : int16_t {
  crDefault = 0,
  crArrow = -2,
  crCross = -3,
  crIBeam = -4,
  crSizeNESW = -6,
  crSizeNS = -7,
  crSizeNWSE = -8,
  crSizeWE = -9,
  crHSplit = -14,
  crHandPoint = -21,
  crSizeAll = -22,
};

// Virtual-key codes the controls use.
enum TVirtualKey : uint16_t {
  VK_BACK = 8,
  VK_TAB = 9,
  VK_RETURN = 13,
  VK_SHIFT = 16,
  VK_CONTROL = 17,
  VK_MENU = 18,
  VK_ESCAPE = 27,
  VK_SPACE = 32,
  VK_PRIOR = 33,
  VK_NEXT = 34,
  VK_END = 35,
  VK_HOME = 36,
  VK_LEFT = 37,
  VK_UP = 38,
  VK_RIGHT = 39,
  VK_DOWN = 40,
  VK_INSERT = 45,
  VK_DELETE = 46,
  VK_F2 = 113,
  VK_F4 = 115,
};

// Answers of the dialog-code query.
enum TDialogCode : uint32_t {
  DLGC_WANTARROWS = 1,
  DLGC_WANTTAB = 2,
  DLGC_WANTALLKEYS = 4,
  DLGC_WANTCHARS = 0x80,
  DLGC_WANTRETURN = 0x1000,  // Enter is the control's (a memo's line break), not the default button's
};

// Notifications sent through Perform.
enum TControlMessage : uint32_t {
  CM_BIDIMODECHANGED = 0xB03C,  // the control's BiDiMode changed
};

enum TControlStyleFlag : uint32_t { csCaptureMouse = 1, csOpaque = 2, csAcceptsControls = 4, csDoubleClicks = 8 };

struct TMessage {
  uint32_t Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

class TComponent {
 public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return FOwner; }
  int32_t ComponentCount() const noexcept { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t AIndex) const { return FComponents.at(static_cast<size_t>(AIndex)); }
  std::u16string Name;
  bool Destroying() const noexcept { return FDestroying; }
  // The component is being read from a property bag: setters store, Loaded applies.
  bool Loading() const noexcept { return FLoading; }
  void SetLoading(bool ALoading) noexcept { FLoading = ALoading; }

  // After its properties were read: ends loading and lets the component apply them.
  virtual void Loaded() { FLoading = false; }
  // The properties streamed by name, the base class's first (see Vcl.Classes.hpp).
  virtual void GetPublishedProperties(TPublishedList& AList) { (void)AList; }
  // Properties stored beside the published ones; derived classes call the base first.
  virtual void DefineProperties(TFiler& AFiler) { (void)AFiler; }
  // The children streamed with this component when ARoot is the root being written; none here.
  virtual void GetChildren(const TGetChildProc& AProc, TComponent* ARoot) {
    (void)AProc;
    (void)ARoot;
  }

 protected:
  // Derived destructors call this first, so that owned components go while the owner is whole.
  void DestroyComponents();
  bool FDestroying = false;
  bool FLoading = false;

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;  // owned, in creation order
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const noexcept { return FParent; }
  virtual void SetParent(TWinControl* AParent);
  TForm* ParentForm() const;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  int32_t Left() const noexcept { return FLeft; }
  int32_t Top() const noexcept { return FTop; }
  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  int32_t ClientWidth() const noexcept { return FWidth; }
  int32_t ClientHeight() const noexcept { return FHeight; }
  TRect ClientRect() const noexcept { return {0, 0, FWidth, FHeight}; }
  TRect BoundsRect() const noexcept { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }

  TAlign Align() const noexcept { return FAlign; }
  void SetAlign(TAlign AAlign);
  TAnchors Anchors = akLeft | akTop;
  uint32_t ControlStyle = 0;

  // Space kept around the control when it is aligned and AlignWithMargins is set.
  TMargins Margins{3, 3, 3, 3};
  bool AlignWithMargins = false;
  // Kept by SetBounds.
  TSizeConstraints Constraints;

  bool Visible() const noexcept { return FVisible; }
  void SetVisible(bool AVisible);
  bool Enabled = true;
  // Enabled, with every parent enabled.
  bool EnabledInTree() const;
  // The font the widgets draw their text with; with ParentFont, the nearest parent's that is not
  // ParentFont (the control's own at the top).
  TFont Font;
  bool ParentFont = true;
  const TFont& EffectiveFont() const;

  TBiDiMode BiDiMode() const noexcept { return FBiDiMode; }
  // Sends CM_BIDIMODECHANGED to the control and to the children that follow it.
  void SetBiDiMode(TBiDiMode AMode);
  // Takes the parent's mode now and whenever the parent's changes.
  bool ParentBiDiMode() const noexcept { return FParentBiDiMode; }
  void SetParentBiDiMode(bool AValue);
  bool UseRightToLeftReading() const noexcept { return FBiDiMode != bdLeftToRight; }
  bool UseRightToLeftAlignment() const noexcept {
    return FBiDiMode == bdRightToLeft || FBiDiMode == bdRightToLeftNoAlign;
  }
  TCursor Cursor = crDefault;
  std::u16string Hint;
  bool ShowHint = false;
  TColor Color = 0xF0F0F0;
  // With ParentColor the control paints in its parent's Color, taken again before each paint.
  bool ParentColor = false;
  // Kept for form files: every form paints off-screen and shows whole pictures only.
  bool DoubleBuffered = false;
  // The menu a right click on the control shows, or on a child that has no menu of its own and
  // does not handle OnContextPopup. Null after the menu is destroyed.
  TPopupMenu* PopupMenu() const noexcept;
  void SetPopupMenu(TPopupMenu* AMenu);

  // Pixels per inch the control is laid out for; ChangeScale moves it.
  int32_t CurrentPPI() const noexcept { return FCurrentPPI; }
  virtual void ChangeScale(int32_t AM, int32_t AD);

  // Window and screen coordinates.
  TPoint ClientToWindow(TPoint APoint) const;
  TPoint ScreenToClient(TPoint APoint) const;
  TPoint ClientToScreen(TPoint APoint) const;

  // Visible, with every parent visible.
  bool Showing() const;

  void Invalidate();
  void InvalidateRect(const TRect& ARect);
  // Moves what the control shows inside ARect (client coordinates) by (ADx, ADy) in the window's
  // picture; what the move uncovers is invalid, and invalid areas inside ARect move along. A
  // control that is not showing invalidates ARect instead.
  void ScrollRect(const TRect& ARect, int32_t ADx, int32_t ADy);
  // Paints what is invalid now.
  void Update();
  void Repaint();

  bool MouseCapture() const;
  void SetMouseCapture(bool ACapture);
  // The control held the mouse capture and no longer does (released, or taken by another).
  virtual void MouseCaptureLost() {}

  // Sends a message at once through the control's message handling.
  intptr_t Perform(uint32_t AMsg, intptr_t AWParam = 0, intptr_t ALParam = 0);

  // Whether the control still exists: the token goes false when it is destroyed, so that posted
  // messages and timers that outlive it do nothing.
  std::shared_ptr<const bool> AliveToken() const noexcept { return FAlive; }

  TNotifyEvent OnResize;
  TNotifyEvent OnClick;
  // Raised by the form after the control's own handling of the press, release or leave.
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseLeave;
  // Raised by the form after the control's own handling of the move, or of the double click's
  // second press.
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnDblClick;
  // A right click released over the control or a child of it that neither handled the event nor
  // showed a menu (see PopupMenu).
  TContextPopupEvent OnContextPopup;

  // Enter, Escape or Ctrl+Tab that the focused control left: the form offers it to the focused
  // control and then to every showing, enabled control until one takes it (a default or cancel
  // button, a page control). True when taken.
  virtual bool DialogKey(uint16_t AKey, TShiftState AShift) {
    (void)AKey;
    (void)AShift;
    return false;
  }

  // Name, bounds, Align, Anchors, Visible, Enabled, Hint, ShowHint, Color, ParentColor, the font's
  // name, height and colour, ParentFont, BiDiMode, ParentBiDiMode, Constraints, AlignWithMargins,
  // Margins and DoubleBuffered.
  void GetPublishedProperties(TPublishedList& AList) override;

  // Called by the form. Paint draws on Canvas(), in client coordinates.
  void PaintControl(cairo_t* ACr);
  virtual void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY);
  virtual void MouseMove(TShiftState AShift, int32_t AX, int32_t AY);
  virtual void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY);
  virtual void DblClick() {}
  // True when the wheel was handled; ADelta is 120 per notch, positive away from the user.
  virtual bool DoMouseWheel(TShiftState AShift, int32_t ADelta, TPoint AMousePos);
  virtual void MouseLeave() {}
  virtual void KeyDown(uint16_t& AKey, TShiftState AShift);
  virtual void KeyUp(uint16_t& AKey, TShiftState AShift);
  virtual void KeyPress(char16_t& AKey);
  virtual void WndProc(TMessage& AMessage);

  // The canvas of the paint in progress (also usable outside a paint for measuring).
  TCanvas& Canvas() noexcept { return FCanvas; }

 protected:
  virtual void Paint() {}
  virtual void Resize();
  // The control or one of its parents was shown or hidden.
  virtual void VisibleChanged() {}
  // Messages the control does not know end here.
  virtual void DefaultHandler(TMessage& AMessage);

  TWinControl* FParent = nullptr;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  int32_t FCurrentPPI = 96;
  TCanvas FCanvas;

 private:
  friend class TWinControl;
  friend class TForm;
  TAlign FAlign = alNone;
  bool FVisible = true;
  TBiDiMode FBiDiMode = bdLeftToRight;
  bool FParentBiDiMode = true;
  void ApplyBiDiMode(TBiDiMode AMode);
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  TPopupMenu* FPopupMenu = nullptr;
  std::shared_ptr<const bool> FPopupMenuAlive;
  // Distances kept for the right and bottom anchors.
  int32_t FAnchorRight = 0, FAnchorBottom = 0;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int32_t ControlCount() const noexcept { return static_cast<int32_t>(FControls.size()); }
  TControl* Controls(int32_t AIndex) const { return FControls.at(static_cast<size_t>(AIndex)); }

  bool TabStop = false;
  int32_t TabOrder() const noexcept { return FTabOrder; }
  void SetTabOrder(int32_t AOrder);

  bool CanFocus() const;
  bool Focused() const;
  void SetFocus();
  // The keys the control wants for itself, asked before the form uses Tab, Enter, Esc or the
  // arrows for moving the focus or its default buttons; DLGC_* flags.
  virtual uint32_t GetDialogCode(uint16_t AKey);
  // The text an input method composes for the focused control, with its caret in UTF-16 units;
  // empty when the composition ends (the committed text then comes as KeyPress).
  virtual void PreEditChanged(const std::u16string& AText, int32_t ACaret) {
    (void)AText;
    (void)ACaret;
  }

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  // Raised by the form before the control's own key handling; setting the key to 0 ends it there.
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;

  // Space kept free inside the control's edges when it lays out aligned children.
  TMargins Padding;
  // Whether the control lets its parent's background show instead of filling its own colour
  // (frames and scroll boxes; a panel always paints its colour).
  bool ParentBackground = true;

  // The control's window exists: it sits on a form. CreateWnd runs once each time it comes to sit
  // on one (parents first), after the control has its place there.
  bool HandleAllocated() const noexcept { return FHandleAllocated; }
  // The controls on this one that ARoot owns.
  void GetChildren(const TGetChildProc& AProc, TComponent* ARoot) override;
  // TabStop, TabOrder, Padding and ParentBackground besides the control's.
  void GetPublishedProperties(TPublishedList& AList) override;

  // The deepest visible, enabled control at a client point (this control when no child is there).
  TControl* ControlAtPos(TPoint APoint);
  // Lays out the aligned and anchored children.
  void AlignControls();
  // Tab order of the focusable descendants.
  void GetTabOrderList(std::vector<TWinControl*>& AList);

 protected:
  friend class TControl;
  friend class TForm;
  virtual void DoEnter();
  virtual void DoExit();
  void Resize() override;
  void VisibleChanged() override;
  virtual void CreateWnd() {}
  // The area aligned children share: the client rectangle less Padding by default.
  virtual void AdjustClientRect(TRect& ARect);
  // Painted over the children (scroll bars, focus marks).
  virtual void PaintOverChildren() {}

 private:
  void InsertControl(TControl* AControl);
  // Runs CreateWnd down the tree when it came to sit on a form, clears the flag when it left.
  void UpdateHandles(bool AOnForm);
  bool FHandleAllocated = false;
  void RemoveControl(TControl* AControl);
  std::vector<TControl*> FControls;  // z-order, bottom first
  int32_t FTabOrder = -1;
  bool FAligning = false;
};

class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}
};

enum TFormStyle : uint8_t { fsNormal, fsPopup };

enum TWindowState : uint8_t { wsNormal, wsMaximized };

class TForm : public TWinControl, public Quadrivon::Platform::IUiWindowEvents {
 public:
  explicit TForm(TComponent* AOwner, TFormStyle AStyle = fsNormal);
  ~TForm() override;

  TFormStyle FormStyle() const noexcept { return FStyle; }
  // Moves and sizes the window as well.
  void SetFormBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  // Shows the window and makes it the active form (a popup is shown without activation).
  void Show();
  // Shows the window without taking the focus.
  void ShowNoActivate();
  void Hide();
  // Ends a modal run with mrCancel when no result was set; otherwise hides the form unless
  // CloseQuery says no.
  void Close();
  // Whether the form may close: OnCloseQuery's answer (true without a handler). Asked before a
  // modeless form closes, by Close or by the window system's close button.
  virtual bool CloseQuery();
  std::function<void(TComponent* Sender, bool& ACanClose)> OnCloseQuery;
  // wsMaximized shows the window maximized (from the next show on, or at once when it shows).
  TWindowState WindowState() const noexcept { return FWindowState; }
  void SetWindowState(TWindowState AValue);
  // With KeyPreview the form's own OnKeyDown sees each key before the focused control does; a key
  // it sets to 0 goes no further.
  bool KeyPreview = false;
  // Raised after a shown form was hidden (by Hide, Close or a press outside a popup).
  TNotifyEvent OnHide;
  // The window's title, given to the window each time the form shows (an empty one leaves the
  // window's title as it is).
  std::u16string Caption;
  // Caption besides the control's.
  void GetPublishedProperties(TPublishedList& AList) override;

  // Shows the form and runs the modal loop until ModalResult is set (a button, Close), then hides
  // it and returns the result. A form already running modally returns mrCancel (2) at once.
  int32_t ShowModal();
  int32_t ModalResult() const noexcept { return FModalResult; }
  // Any value but 0 ends a modal run.
  void SetModalResult(int32_t AValue) noexcept { FModalResult = AValue; }
  bool Modal() const noexcept { return FModal; }

  TWinControl* ActiveControl() const noexcept { return FActiveControl; }
  void SetActiveControl(TWinControl* AControl);
  // Moves the focus to the next (or previous) tab stop after ACurrent, wrapping around.
  void SelectNext(TWinControl* ACurrent, bool AForward, bool ACheckTabStop);
  bool Active() const;

  // A popup's parent: the form whose window owns the popup's window (the popup floats over it, is
  // placed against it and hides for good when it goes), and the control the popup belongs to. A
  // popup made for a control that sits on a form starts with that form; a popup opened from
  // another place sets it before it shows.
  void SetPopupParent(TForm* AParent, TControl* AAnchor = nullptr);
  TForm* PopupParent() const noexcept { return FPopupParent; }
  TControl* PopupAnchor() const;
  // A popup that takes its parent's keys while it shows (a drop-down list, a menu): the parent
  // keeps the focus and offers every key and character to the popup first (to its active control,
  // else to the popup itself); what the popup leaves goes on as usual. A press in the parent
  // outside the anchor closes such a popup.
  bool TakesOwnerKeys = false;
  // The shown popup of this form that takes its keys, or null.
  TForm* KeyPopup() const;

  Quadrivon::Platform::IUiWindow* Window() const noexcept { return FWindow.get(); }
  TControl* CaptureControl() const noexcept { return FCapture; }
  // Offers a dialog key as DialogKey says; true when a control took it.
  bool BroadcastDialogKey(uint16_t AKey, TShiftState AShift);
  // The components the form owns that are not controls, then its own controls (as a stream root).
  void GetChildren(const TGetChildProc& AProc, TComponent* ARoot) override;

  // Called by controls.
  void InvalidateWindowRect(const TRect& ARect);
  void ScrollWindowRect(const TRect& ARect, int32_t ADx, int32_t ADy);
  void SetCaptureControl(TControl* AControl);
  void ControlRemoved(TControl* AControl);
  void UpdateWindow();

  // IUiWindowEvents
  void UiPaint(cairo_t* ACr, const Quadrivon::Platform::TUiRect& ADirty) override;
  void UiMouseDown(Quadrivon::Platform::TUiMouseButton AButton, uint32_t AShift, int32_t AX, int32_t AY) override;
  void UiMouseMove(uint32_t AShift, int32_t AX, int32_t AY) override;
  void UiMouseUp(Quadrivon::Platform::TUiMouseButton AButton, uint32_t AShift, int32_t AX, int32_t AY) override;
  void UiMouseWheel(int32_t ADelta, uint32_t AShift, int32_t AX, int32_t AY) override;
  void UiMouseLeave() override;
  void UiKeyDown(uint16_t AKey, uint32_t AShift) override;
  void UiKeyUp(uint16_t AKey, uint32_t AShift) override;
  void UiChar(char16_t AChar) override;
  void UiPreEdit(const std::u16string& AText, int32_t ACaret) override;
  void UiResize(int32_t AWidth, int32_t AHeight) override;
  void UiScaleChanged(int32_t APixelsPerInch) override;
  void UiFocusChanged(bool AFocused) override;
  bool UiCloseQuery() override;

 protected:
  void Paint() override;

 private:
  // Keys reach this form: it is the one the user types into (see the .cpp).
  void KeysArrive();
  void PaintTree(TControl* AControl, cairo_t* ACr);
  TControl* MouseTarget(int32_t AX, int32_t AY, TPoint& AClient);
  void SetHot(TControl* AControl);
  void SyncWindowBounds();
  // A right click released at a window point: OnContextPopup or the menu of the control there or
  // of the nearest parent that has one.
  void ContextPopup(TControl* ATarget, int32_t AX, int32_t AY);

  TFormStyle FStyle;
  TWindowState FWindowState = wsNormal;
  std::unique_ptr<Quadrivon::Platform::IUiWindow> FWindow;
  TWinControl* FActiveControl = nullptr;
  TControl* FCapture = nullptr;
  TControl* FHot = nullptr;
  bool FSyncingBounds = false;
  TForm* FPopupParent = nullptr;
  int32_t FModalResult = 0;
  bool FModal = false;
  TControl* FPopupAnchor = nullptr;
  char16_t FSwallowChar = 0;  // the character of a key a dialog key already used
  std::shared_ptr<const bool> FAnchorAlive;
  std::vector<TForm*> FPopupForms;  // the popups whose parent this form is
};

// A timer on the backend's clock; OnTimer runs on the main thread.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  void GetPublishedProperties(TPublishedList& AList) override;
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool AEnabled);
  uint32_t Interval() const noexcept { return FInterval; }
  // 0 stops the timer, as it does in the VCL.
  void SetInterval(uint32_t AInterval);
  TNotifyEvent OnTimer;

 private:
  void Restart();
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  uint32_t FId = 0;
};

// Leaves a message for the control; it is dispatched once, from the event loop, unless the
// control is gone by then. False without a control.
bool PostMessage(TControl* AControl, uint32_t AMsg, intptr_t AWParam = 0, intptr_t ALParam = 0);

// The pointer's screen position.
TPoint MouseCursorPos();
// The form that has the focus, or null.
TForm* ActiveForm();
// The control that has the focus, or null.
TWinControl* FocusedControl();

}  // namespace Vcl
