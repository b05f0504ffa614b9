#pragma once
// The FireMonkey control tree: TFmxObject (parent and children) and TControl, in float logical
// units. A control has a position in its parent, a size, an alignment (Client, Contents, the
// edges, the centres...) with margins and padding, anchors, opacity, clipping of its children,
// z-order (children paint in order, the last on top), visibility and enabledness, hit testing,
// mouse capture, a cursor and a hint, and takes the focus in the form's tab list.
//
// Only forms own a native window; every control is drawn into its form's window through the
// form's TCanvas, its matrix set to the control's place, and gets input from it in its own
// coordinates. Keys arrive through KeyDown as a virtual key with KeyChar 0, or as a character
// (typed, or committed by an input method) with Key 0; an input method's composition arrives
// through PreEditChanged. A handler consumes a key by setting Key and KeyChar to 0.
//
// Aligned children are laid out in child order within each alignment group, the edge groups
// (MostTop, MostBottom, MostLeft, MostRight, then Top, Bottom, Left, Right) taking their strip
// of the room left inside the padding; Client takes what remains, Contents the whole control
// regardless of padding and siblings. Sizes never go below 0.
// Everything runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FMX.Graphics.hpp"
#include "FMX.Types.hpp"

namespace Fmx {

class TControl;
class TForm;
class TPopupMenu;

struct TBounds {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool IsEmpty() const noexcept { return Left == 0 && Top == 0 && Right == 0 && Bottom == 0; }
  friend bool operator==(const TBounds&, const TBounds&) = default;
};

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton AButton, TShiftState AShift, float AX, float AY)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState AShift, float AX, float AY)>;
using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState AShift, int32_t AWheelDelta, bool& AHandled)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift)>;
using TOnPaintEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, const TRectF& ARect)>;

// An object of the tree: its parent and its children, in z-order (the first at the bottom).
// Lifetime is the owner's business, not the parent's: a parent that goes leaves its children
// without a parent (their owner frees them), so a child may be owned by anything, or be a member.
class TFmxObject : public TComponent {
 public:
  explicit TFmxObject(TComponent* AOwner);
  ~TFmxObject() override;

  TFmxObject* Parent() const noexcept { return FParent; }
  void SetParent(TFmxObject* AParent);
  int32_t ChildrenCount() const noexcept { return static_cast<int32_t>(FChildren.size()); }
  TFmxObject* Children(int32_t AIndex) const { return FChildren.at(static_cast<size_t>(AIndex)); }
  void AddObject(TFmxObject* AObject) {
    if (AObject) AObject->SetParent(this);
  }
  void RemoveObject(TFmxObject* AObject) {
    if (AObject && AObject->FParent == this) AObject->SetParent(nullptr);
  }
  // Children paint in this order: the last on top.
  void BringToFront();
  void SendToBack();
  int32_t Index() const;
  std::u16string StyleName;

 protected:
  // A child was added or removed (after the change).
  virtual void DoAddObject(TFmxObject* AObject) { (void)AObject; }
  virtual void DoRemoveObject(TFmxObject* AObject) { (void)AObject; }
  // The object got a new parent (or none).
  virtual void ParentChanged() {}
  virtual void ChildrenOrderChanged() {}
  std::vector<TFmxObject*> FChildren;

 private:
  TFmxObject* FParent = nullptr;
};

class TControl : public TFmxObject {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // The parent as a control (a form included), or null.
  TControl* ParentControl() const;
  // The form the control is on (itself for a form), or null.
  virtual TForm* Form() const;
  int32_t ControlsCount() const;
  TControl* Controls(int32_t AIndex) const;

  // Geometry, in the parent's coordinates.
  TPointF Position() const noexcept { return {FLeft, FTop}; }
  void SetPosition(TPointF APosition) { SetBounds(APosition.X, APosition.Y, FWidth, FHeight); }
  float Width() const noexcept { return FWidth; }
  float Height() const noexcept { return FHeight; }
  void SetWidth(float AWidth) { SetBounds(FLeft, FTop, AWidth, FHeight); }
  void SetHeight(float AHeight) { SetBounds(FLeft, FTop, FWidth, AHeight); }
  void SetSize(float AWidth, float AHeight) { SetBounds(FLeft, FTop, AWidth, AHeight); }
  virtual void SetBounds(float ALeft, float ATop, float AWidth, float AHeight);
  TRectF BoundsRect() const noexcept { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  TRectF LocalRect() const noexcept { return {0, 0, FWidth, FHeight}; }
  // In the form's coordinates.
  TRectF AbsoluteRect() const;
  TPointF LocalToAbsolute(TPointF APoint) const;
  TPointF AbsoluteToLocal(TPointF APoint) const;
  // Screen coordinates are the device pixels of the screen, as platform/ui reports them.
  TPointF LocalToScreen(TPointF APoint) const;
  TPointF ScreenToLocal(TPointF APoint) const;
  // The translation from the control's coordinates to the form's.
  TMatrix AbsoluteMatrix() const;

  TAlignLayout Align() const noexcept { return FAlign; }
  void SetAlign(TAlignLayout AAlign);
  TAnchors Anchors() const noexcept { return FAnchors; }
  void SetAnchors(TAnchors AAnchors);
  const TBounds& Margins() const noexcept { return FMargins; }
  void SetMargins(const TBounds& AMargins);
  const TBounds& Padding() const noexcept { return FPadding; }
  void SetPadding(const TBounds& APadding);
  // Lays out the aligned and anchored children now.
  void Realign();

  float Opacity() const noexcept { return FOpacity; }
  void SetOpacity(float AOpacity);
  float AbsoluteOpacity() const;
  bool ClipChildren() const noexcept { return FClipChildren; }
  void SetClipChildren(bool AClip);
  bool Visible() const noexcept { return FVisible; }
  void SetVisible(bool AVisible);
  // Visible with every parent, and on a form.
  bool IsVisibleOnForm() const;
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool AEnabled);
  bool AbsoluteEnabled() const;
  // Whether the control takes the pointer; children of a control without hit testing still do.
  bool HitTest = true;
  TCursor Cursor = crDefault;
  std::u16string Hint;
  bool ShowHint = false;
  // Shown at the pointer when the right button is released over the control (or a child
  // without a menu of its own); not owned.
  TPopupMenu* PopupMenu = nullptr;

  // Focus and the tab list.
  bool CanFocus = false;
  bool TabStop = true;
  int32_t TabOrder() const noexcept { return FTabOrder; }
  void SetTabOrder(int32_t AOrder);
  bool IsFocused() const;
  // Takes the focus when the control can (CanFocus, visible and enabled on a form).
  bool SetFocus();
  // Gives the focus up (nothing has it afterwards).
  void ResetFocus();
  // The focusable controls below this one in tab order, depth first.
  void GetTabList(std::vector<TControl*>& AList) const;

  // Mouse capture: the captured control gets every move and release.
  bool AutoCapture = false;
  void Capture();
  void ReleaseCapture();
  bool IsCaptured() const;
  bool IsMouseOver() const noexcept { return FMouseOver; }
  bool Pressed() const noexcept { return FPressed; }

  void Repaint();
  void InvalidateRect(const TRectF& ARect);
  // The canvas of the paint in progress, else a canvas for measuring at the form's scale.
  TCanvas* Canvas();
  // Device pixels per logical unit of the form (1 off a form).
  float Scale() const;
  // The control and its children painted into a new bitmap at the form's scale (transparent
  // where nothing paints); empty for a control of no size.
  std::unique_ptr<TBitmap> MakeScreenshot();

  // Whether the control still exists: the token goes false when it is destroyed.
  std::shared_ptr<const bool> AliveToken() const noexcept { return FAlive; }

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TMouseWheelEvent OnMouseWheel;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TNotifyEvent OnResize;
  TNotifyEvent OnResized;
  TOnPaintEvent OnPaint;

  // Called by the form.
  void PaintControl(TCanvas& ACanvas);
  virtual void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY);
  virtual void MouseMove(TShiftState AShift, float AX, float AY);
  virtual void MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY);
  // ADelta is 120 per notch, positive away from the user.
  virtual void MouseWheel(TShiftState AShift, int32_t AWheelDelta, bool& AHandled);
  virtual void KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift);
  virtual void KeyUp(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift);
  // The text an input method composes, with its caret in UTF-16 units; empty when the composition
  // ends, committed or cancelled (committed text then comes as KeyChars).
  virtual void PreEditChanged(const std::u16string& AText, int32_t ACaret);
  virtual void Click();
  virtual void DblClick();
  virtual void DoEnter();
  virtual void DoExit();
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();
  // The pre-edit text last reported (for painting it under the caret).
  const std::u16string& PreEditText() const noexcept { return FPreEdit; }

 protected:
  virtual void Paint() {}
  // After a change of size (before the children are laid out again).
  virtual void Resize() {}
  // After the children were laid out.
  virtual void DoRealign();
  void DoAddObject(TFmxObject* AObject) override;
  void DoRemoveObject(TFmxObject* AObject) override;
  void ParentChanged() override;
  void ChildrenOrderChanged() override;
  // The control was shown or hidden, itself or through a parent.
  virtual void VisibleChanged() {}

  float FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TCanvas* FPaintCanvas = nullptr;

 private:
  friend class TForm;
  void AlignChildren();
  void RememberAnchors();
  void RequestParentRealign();

  TAlignLayout FAlign = TAlignLayout::None;
  TAnchors FAnchors = akLeft | akTop;
  TBounds FMargins;
  TBounds FPadding;
  float FOpacity = 1;
  bool FClipChildren = false;
  bool FVisible = true;
  bool FEnabled = true;
  bool FMouseOver = false;
  bool FPressed = false;
  bool FAligning = false;
  int32_t FTabOrder = -1;
  float FAnchorRight = 0, FAnchorBottom = 0;  // distances kept for the right and bottom anchors
  float FParentWidth = 0, FParentHeight = 0;  // the parent's size those distances were taken at
  std::u16string FPreEdit;
  std::unique_ptr<TCanvas> FMeasureCanvas;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace Fmx
