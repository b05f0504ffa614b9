/*
 * Builds the tree of components and controls and ties it to platform windows through forms. Window
 * events enter through the form's Ui methods, which find a target by hit test, mouse capture or
 * focus, then call its virtual method and its event handler. Changes travel the other way: an
 * invalidated rectangle climbs to the form and on to its window, and painting later walks down
 * from the form. Handlers may destroy controls, so much of the code takes an alive token before a
 * call and tests it before going on. The file also keeps one shared pointer to the active form,
 * from which the focused control is derived.
 */
#include "Vcl.Controls.hpp"

#include "Vcl.Menus.hpp"

#include <algorithm>

namespace Vcl {

namespace P = Quadrivon::Platform;

namespace {

// Not owned. Show, a gained focus and arriving keys set it; Hide, a lost focus and the form's
// destructor clear it, so that it never outlives the form it names.
TForm* GActiveForm = nullptr;

TMouseButton ToButton(P::TUiMouseButton AButton) {
  return AButton == P::umbLeft ? mbLeft : AButton == P::umbRight ? mbRight : mbMiddle;
}

// Several cursors can share one platform shape, as crHSplit does with crSizeWE, and a value
// without its own case falls back to the platform's default.
P::TUiCursor ToUiCursor(TCursor ACursor) {
  switch (ACursor) {
    case crArrow: return P::ucArrow;
    case crCross: return P::ucCross;
    case crIBeam: return P::ucIBeam;
    case crSizeNS: return P::ucSizeNS;
    case crSizeWE:
    case crHSplit: return P::ucSizeWE;
    case crHandPoint: return P::ucHand;
    case crSizeAll: return P::ucSizeAll;
    default: return P::ucDefault;
  }
}

}  // namespace

// --- TComponent ---

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  // From here on the owner deletes this component, unless it is deleted earlier and takes itself
  // off the list.
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner) std::erase(FOwner->FComponents, this);
}

// Deletes the owned components from the newest to the oldest. The list is read afresh on each
// round, because one component's destructor may delete others, which then erase themselves from
// it.
void TComponent::DestroyComponents() {
  FDestroying = true;
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    FComponents.pop_back();
    // The entry is already popped, so the link is cut to keep the child's destructor from
    // searching this list again.
    last->FOwner = nullptr;
    delete last;
  }
}

// --- TControl ---

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

// Leaves the form's books and the parent's list while the parent chain is still whole, since
// ParentForm and the window coordinates are both found by climbing it. For a form itself
// ParentForm gives null here, because its TForm part has already been destroyed.
TControl::~TControl() {
  *FAlive = false;
  FDestroying = true;
  if (TForm* form = ParentForm()) form->ControlRemoved(this);
  if (FParent) {
    InvalidateRect(ClientRect());
    FParent->RemoveControl(this);
  }
  FCanvas.SetHandle(nullptr);
}

// Moves the control between parents. The old form forgets it and its old area is invalidated
// before the unlinking, as both steps climb the old chain. The new scale, anchor distances and
// reading direction are taken only after it has been inserted.
void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent || AParent == this) return;
  if (FParent) {
    if (TForm* form = ParentForm()) form->ControlRemoved(this);
    Invalidate();
    FParent->RemoveControl(this);
  }
  FParent = AParent;
  if (FParent) {
    FParent->InsertControl(this);
    // Only the scale is taken over; the bounds are not converted to it.
    FCurrentPPI = FParent->FCurrentPPI;
    // The anchors work from the distance between the control's right and bottom edges and the
    // parent's. At left 10 and width 80 in a parent 300 wide, the distance kept is 210.
    FAnchorRight = FParent->FWidth - (FLeft + FWidth);
    FAnchorBottom = FParent->FHeight - (FTop + FHeight);
    if (FAlign != alNone) FParent->AlignControls();
    if (FParentBiDiMode && FParent->FBiDiMode != FBiDiMode) ApplyBiDiMode(FParent->FBiDiMode);
    Invalidate();
  }
  // Runs last, when the whole chain up to a possible form is in place, so that CreateWnd is called
  // for this control and the windowed ones inside it.
  if (auto* win = dynamic_cast<TWinControl*>(this)) win->UpdateHandles(ParentForm() != nullptr);
}

// Lists the properties by name with a getter and a setter each. The setters of the bounds,
// alignment, visibility and direction go through the ordinary methods, so a value set this way
// also moves, lays out and repaints. The lambdas hold this, so the list must not be used after the
// control is gone.
void TControl::GetPublishedProperties(TPublishedList& AList) {
  AList.push_back(PublishInt(
      u"Left", [this] { return FLeft; },
      [this](int64_t V) { SetBounds(static_cast<int32_t>(V), FTop, FWidth, FHeight); }));
  AList.push_back(PublishInt(
      u"Top", [this] { return FTop; },
      [this](int64_t V) { SetBounds(FLeft, static_cast<int32_t>(V), FWidth, FHeight); }));
  AList.push_back(PublishInt(
      u"Width", [this] { return FWidth; },
      [this](int64_t V) { SetBounds(FLeft, FTop, static_cast<int32_t>(V), FHeight); }));
  AList.push_back(PublishInt(
      u"Height", [this] { return FHeight; },
      [this](int64_t V) { SetBounds(FLeft, FTop, FWidth, static_cast<int32_t>(V)); }));
  AList.push_back(PublishEnum(
      u"Align", {u"alNone", u"alTop", u"alBottom", u"alLeft", u"alRight", u"alClient"}, [this] { return FAlign; },
      [this](int32_t V) { SetAlign(static_cast<TAlign>(V)); }, alNone));
  // The mask keeps the four lowest bits, so a value of 31 is stored as 15.
  AList.push_back(PublishInt(
      u"Anchors", [this] { return Anchors; }, [this](int64_t V) { Anchors = static_cast<TAnchors>(V & 15); },
      akLeft | akTop));
  AList.push_back(PublishBool(
      u"Visible", [this] { return FVisible; }, [this](bool V) { SetVisible(V); }, true));
  AList.push_back(PublishBool(
      u"Enabled", [this] { return Enabled; }, [this](bool V) { Enabled = V; }, true));
  AList.push_back(PublishString(
      u"Hint", [this] { return Hint; }, [this](const std::u16string& V) { Hint = V; }));
  AList.push_back(PublishBool(
      u"ShowHint", [this] { return ShowHint; }, [this](bool V) { ShowHint = V; }, false));
  AList.push_back(PublishInt(
      u"Color", [this] { return Color; }, [this](int64_t V) { Color = static_cast<TColor>(V & 0xFFFFFF); }));
  AList.push_back(PublishBool(
      u"ParentColor", [this] { return ParentColor; }, [this](bool V) { ParentColor = V; }, false));
  AList.push_back(PublishBool(
      u"DoubleBuffered", [this] { return DoubleBuffered; }, [this](bool V) { DoubleBuffered = V; }, false));
  AList.push_back(PublishString(
      u"Font.Name", [this] { return Font.Name; }, [this](const std::u16string& V) { Font.Name = V; }, u"Segoe UI"));
  AList.push_back(PublishInt(
      u"Font.Height", [this] { return Font.Height; },
      [this](int64_t V) { Font.Height = static_cast<int32_t>(std::clamp<int64_t>(V, -4096, 4096)); }, -12));
  AList.push_back(PublishInt(
      u"Font.Color", [this] { return Font.Color; },
      [this](int64_t V) { Font.Color = static_cast<TColor>(V & 0xFFFFFF); }, 0));
  AList.push_back(PublishBool(
      u"ParentFont", [this] { return ParentFont; }, [this](bool V) { ParentFont = V; }, true));
  AList.push_back(PublishEnum(
      u"BiDiMode", {u"bdLeftToRight", u"bdRightToLeft", u"bdRightToLeftNoAlign", u"bdRightToLeftReadingOnly"},
      [this] { return FBiDiMode; }, [this](int32_t V) { SetBiDiMode(static_cast<TBiDiMode>(V)); }));
  // Must directly follow the BiDiMode entry, as it changes the last one in the list. The flag is
  // worked out once, when the list is built: an inherited direction is marked as not stored.
  AList.back().Stored = !FParentBiDiMode;
  AList.push_back(PublishBool(
      u"ParentBiDiMode", [this] { return FParentBiDiMode; }, [this](bool V) { SetParentBiDiMode(V); }, true));
  // Pointers to members let one loop publish all four limits. Each lambda copies its pointer,
  // because the array and the loop variable are gone by the time a property is read or set.
  const std::pair<const char16_t*, int32_t TSizeConstraints::*> limits[] = {
      {u"Constraints.MinWidth", &TSizeConstraints::MinWidth},
      {u"Constraints.MinHeight", &TSizeConstraints::MinHeight},
      {u"Constraints.MaxWidth", &TSizeConstraints::MaxWidth},
      {u"Constraints.MaxHeight", &TSizeConstraints::MaxHeight}};
  for (const auto& [name, member] : limits)
    AList.push_back(PublishInt(
        name, [this, m = member] { return Constraints.*m; },
        [this, m = member](int64_t V) { Constraints.*m = static_cast<int32_t>(std::clamp<int64_t>(V, 0, 1 << 20)); },
        0));
  AList.push_back(PublishBool(
      u"AlignWithMargins", [this] { return AlignWithMargins; }, [this](bool V) { AlignWithMargins = V; }, false));
  const std::pair<const char16_t*, int32_t TMargins::*> sides[] = {{u"Margins.Left", &TMargins::Left},
                                                                   {u"Margins.Top", &TMargins::Top},
                                                                   {u"Margins.Right", &TMargins::Right},
                                                                   {u"Margins.Bottom", &TMargins::Bottom}};
  for (const auto& [name, member] : sides)
    AList.push_back(PublishInt(
        name, [this, m = member] { return Margins.*m; },
        [this, m = member](int64_t V) {
          // Unlike the constraints and the padding, a margin may be negative, down to -1048576;
          // this lets an aligned control reach beyond its share of the space.
          Margins.*m = static_cast<int32_t>(std::clamp<int64_t>(V, -(1 << 20), 1 << 20));
        },
        3));
}

// One disabled ancestor is enough to make the answer false, whatever the control's own flag says.
bool TControl::EnabledInTree() const {
  for (const TControl* control = this; control; control = control->FParent)
    if (!control->Enabled) return false;
  return true;
}

// Climbs while the control at hand takes its parent's font, and stops at the first one with a font
// of its own or at the root. The reference is to that control's field, so it follows later changes
// and is valid only as long as that control.
const TFont& TControl::EffectiveFont() const {
  const TControl* control = this;
  while (control->ParentFont && control->FParent) control = control->FParent;
  return control->Font;
}

// An explicit choice ends the inheriting, even when the mode stays the same; ApplyBiDiMode alone
// leaves the flag as it is, which is how an inherited mode arrives.
void TControl::SetBiDiMode(TBiDiMode AMode) {
  FParentBiDiMode = false;
  ApplyBiDiMode(AMode);
}

void TControl::SetParentBiDiMode(bool AValue) {
  FParentBiDiMode = AValue;
  if (AValue && FParent) ApplyBiDiMode(FParent->FBiDiMode);
}

// Passes the mode down to the children that inherit theirs. The walk ends at a child with its own
// mode and at one that already has the new mode, so nothing below either of them is visited.
void TControl::ApplyBiDiMode(TBiDiMode AMode) {
  if (AMode == FBiDiMode) return;
  FBiDiMode = AMode;
  auto alive = AliveToken();
  Perform(CM_BIDIMODECHANGED);
  if (!*alive) return;
  Invalidate();
  // Goes over a copy, because the children's CM_BIDIMODECHANGED handlers may add or remove
  // controls in the real list.
  if (auto* win = dynamic_cast<TWinControl*>(this))
    for (TControl* child : std::vector<TControl*>(win->FControls))
      if (child->FParentBiDiMode) child->ApplyBiDiMode(AMode);
}

// Null when the topmost control is not a form, which is the usual state of a control not yet
// placed on one. A form without a parent finds itself.
TForm* TControl::ParentForm() const {
  const TControl* control = this;
  while (control->FParent) control = control->FParent;
  return dynamic_cast<TForm*>(const_cast<TControl*>(control));
}

// Sets all four bounds at once, within the constraints. The minimum is applied after the maximum
// and so wins over it: with MaxWidth 50 and MinWidth 80, the width becomes 80. A negative size
// becomes 0, and a limit of 0 means no maximum.
void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  if (Constraints.MaxWidth > 0) AWidth = std::min(AWidth, Constraints.MaxWidth);
  if (Constraints.MaxHeight > 0) AHeight = std::min(AHeight, Constraints.MaxHeight);
  AWidth = std::max({0, AWidth, Constraints.MinWidth});
  AHeight = std::max({0, AHeight, Constraints.MinHeight});
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  // The area being left must be invalidated before the fields change; the new area follows at the
  // end.
  if (FParent) Invalidate();
  const bool resized = AWidth != FWidth || AHeight != FHeight;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  // A move made by code sets new anchor distances. AlignControls, which also moves controls
  // through here, puts the old ones back afterwards.
  if (FParent) {
    FAnchorRight = FParent->FWidth - (FLeft + FWidth);
    FAnchorBottom = FParent->FHeight - (FTop + FHeight);
  }
  if (resized) Resize();
  Invalidate();
  // An aligned control keeps its place: the parent lays it out again.
  if (FParent && FAlign != alNone && !FParent->FAligning) FParent->AlignControls();
}

void TControl::SetAlign(TAlign AAlign) {
  if (AAlign == FAlign) return;
  FAlign = AAlign;
  if (FParent) FParent->AlignControls();
}

// InvalidateRect ignores a hidden control, so hiding invalidates before the flag changes and
// showing does so after. The parent then lays out again, because a hidden aligned control takes no
// space.
void TControl::SetVisible(bool AVisible) {
  if (AVisible == FVisible) return;
  if (!AVisible) Invalidate();
  FVisible = AVisible;
  if (AVisible) Invalidate();
  if (FParent && FAlign != alNone) FParent->AlignControls();
  VisibleChanged();
}

// True only when the control and all its ancestors have their visible flag set; whether the form's
// window is on the screen is not asked.
bool TControl::Showing() const {
  for (const TControl* control = this; control; control = control->FParent)
    if (!control->FVisible) return false;
  return true;
}

// Scales by AM/AD: from 96 to 144, a width of 80 becomes 120. A control without a parent changes
// only its scale and keeps its bounds. Factors that are equal, zero or negative do nothing.
void TControl::ChangeScale(int32_t AM, int32_t AD) {
  if (AM <= 0 || AD <= 0 || AM == AD) return;
  FCurrentPPI = MulDiv(FCurrentPPI, AM, AD);
  if (FParent) SetBounds(MulDiv(FLeft, AM, AD), MulDiv(FTop, AM, AD), MulDiv(FWidth, AM, AD), MulDiv(FHeight, AM, AD));
}

// Stops at the topmost control without adding its Left and Top, since a form's position is a place
// on the screen and not an offset within its window.
TPoint TControl::ClientToWindow(TPoint APoint) const {
  for (const TControl* control = this; control->FParent; control = control->FParent) {
    APoint.X += control->FLeft;
    APoint.Y += control->FTop;
  }
  return APoint;
}

TPoint TControl::ClientToScreen(TPoint APoint) const {
  APoint = ClientToWindow(APoint);
  if (TForm* form = ParentForm(); form && form->Window()) {
    const P::TUiRect bounds = form->Window()->Bounds();
    APoint.X += bounds.Left;
    APoint.Y += bounds.Top;
  }
  return APoint;
}

// Converts the client origin to the screen and subtracts it, which undoes ClientToScreen without a
// second climb of its own. At an origin of (100, 50), the screen point (130, 60) becomes (30, 10).
TPoint TControl::ScreenToClient(TPoint APoint) const {
  const TPoint origin = ClientToScreen({0, 0});
  return {APoint.X - origin.X, APoint.Y - origin.Y};
}

void TControl::Invalidate() { InvalidateRect(ClientRect()); }

void TControl::InvalidateRect(const TRect& ARect) {
  if (!FVisible) return;
  TForm* form = ParentForm();
  if (!form) return;
  const TPoint origin = ClientToWindow({0, 0});
  form->InvalidateWindowRect(
      {ARect.Left + origin.X, ARect.Top + origin.Y, ARect.Right + origin.X, ARect.Bottom + origin.Y});
}

// A control that is not showing has nothing in the window to move, so the rectangle is only marked
// for repainting.
void TControl::ScrollRect(const TRect& ARect, int32_t ADx, int32_t ADy) {
  TForm* form = ParentForm();
  if (!form || !Showing()) return InvalidateRect(ARect);
  const TPoint origin = ClientToWindow({0, 0});
  form->ScrollWindowRect({ARect.Left + origin.X, ARect.Top + origin.Y, ARect.Right + origin.X, ARect.Bottom + origin.Y},
                         ADx, ADy);
}

void TControl::Update() {
  if (TForm* form = ParentForm()) form->UpdateWindow();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

bool TControl::MouseCapture() const {
  TForm* form = ParentForm();
  return form && form->CaptureControl() == this;
}

// Giving up the capture works only for the control that holds it, so one control cannot end
// another's drag by releasing.
void TControl::SetMouseCapture(bool ACapture) {
  TForm* form = ParentForm();
  if (!form) return;
  if (ACapture) form->SetCaptureControl(this);
  else if (form->CaptureControl() == this) form->SetCaptureControl(nullptr);
}

// Runs the message at once, before returning, unlike PostMessage, which queues it. The result
// stays 0 unless a handler sets it.
intptr_t TControl::Perform(uint32_t AMsg, intptr_t AWParam, intptr_t ALParam) {
  TMessage message{AMsg, AWParam, ALParam, 0};
  WndProc(message);
  return message.Result;
}

void TControl::WndProc(TMessage& AMessage) { DefaultHandler(AMessage); }

void TControl::DefaultHandler(TMessage&) {}

// The menu is not owned and may be destroyed first; its alive token, taken when the menu was set,
// turns the stale pointer into null.
TPopupMenu* TControl::PopupMenu() const noexcept {
  return FPopupMenuAlive && *FPopupMenuAlive ? FPopupMenu : nullptr;
}

void TControl::SetPopupMenu(TPopupMenu* AMenu) {
  FPopupMenu = AMenu;
  FPopupMenuAlive = AMenu ? AMenu->AliveToken() : nullptr;
}

// The canvas has a drawing context only during Paint. The parent's colour is copied at every
// paint, and since parents are painted before their children, a new colour runs down a chain of
// ParentColor controls in a single pass.
void TControl::PaintControl(cairo_t* ACr) {
  if (ParentColor && FParent) Color = FParent->Color;
  FCanvas.SetHandle(ACr);
  FCanvas.Font.PixelsPerInch = FCurrentPPI;
  Paint();
  FCanvas.SetHandle(nullptr);
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::MouseDown(TMouseButton, TShiftState, int32_t, int32_t) {}
void TControl::MouseMove(TShiftState, int32_t, int32_t) {}
void TControl::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {}
// False means not handled, which lets the form offer the wheel to the parent next.
bool TControl::DoMouseWheel(TShiftState, int32_t, TPoint) { return false; }
void TControl::KeyDown(uint16_t&, TShiftState) {}
void TControl::KeyUp(uint16_t&, TShiftState) {}
void TControl::KeyPress(char16_t&) {}

// --- TWinControl ---

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

// Destroys the owned components first, while this is still a TWinControl and its child list
// exists, so that the controls among them can take themselves out. The loop after it counts on
// SetParent(nullptr) shortening the list each time.
TWinControl::~TWinControl() {
  DestroyComponents();
  // Children that another component owns stay alive but lose their parent.
  while (!FControls.empty()) FControls.back()->SetParent(nullptr);
}

void TWinControl::InsertControl(TControl* AControl) {
  FControls.push_back(AControl);
  // A control without a tab order yet goes behind its windowed siblings: with two of them and a
  // label already there, it gets 2. One that comes from another parent keeps the order it had.
  if (auto* win = dynamic_cast<TWinControl*>(AControl); win && win->FTabOrder < 0) {
    int32_t count = 0;
    for (TControl* control : FControls)
      if (dynamic_cast<TWinControl*>(control) && control != AControl) ++count;
    win->FTabOrder = count;
  }
}

void TWinControl::RemoveControl(TControl* AControl) { std::erase(FControls, AControl); }

// Acts only when the state changes, so CreateWnd runs once for each arrival on a form, parents
// before children. Leaving the form resets the flag down the subtree, so that a later arrival
// creates again. The children are copied, as CreateWnd may add some.
void TWinControl::UpdateHandles(bool AOnForm) {
  if (AOnForm == FHandleAllocated || Destroying()) return;
  FHandleAllocated = AOnForm;
  auto alive = AliveToken();
  if (AOnForm && !dynamic_cast<TForm*>(this)) CreateWnd();
  if (!*alive) return;
  for (TControl* child : std::vector<TControl*>(FControls))
    if (auto* win = dynamic_cast<TWinControl*>(child)) win->UpdateHandles(AOnForm);
}

// Passes on only the direct children that ARoot owns; one owned by another component is left out
// although it sits here.
void TWinControl::GetChildren(const TGetChildProc& AProc, TComponent* ARoot) {
  for (TControl* control : FControls)
    if (control->Owner() == ARoot) AProc(control);
}

void TWinControl::GetPublishedProperties(TPublishedList& AList) {
  TControl::GetPublishedProperties(AList);
  AList.push_back(PublishBool(
      u"TabStop", [this] { return TabStop; }, [this](bool V) { TabStop = V; }));
  AList.push_back(PublishInt(
      u"TabOrder", [this] { return FTabOrder; },
      [this](int64_t V) { SetTabOrder(static_cast<int32_t>(std::clamp<int64_t>(V, 0, 1 << 20))); }));
  const std::pair<const char16_t*, int32_t TMargins::*> sides[] = {{u"Padding.Left", &TMargins::Left},
                                                                   {u"Padding.Top", &TMargins::Top},
                                                                   {u"Padding.Right", &TMargins::Right},
                                                                   {u"Padding.Bottom", &TMargins::Bottom}};
  for (const auto& [name, member] : sides)
    AList.push_back(PublishInt(
        name, [this, m = member] { return Padding.*m; },
        [this, m = member](int64_t V) { Padding.*m = static_cast<int32_t>(std::clamp<int64_t>(V, 0, 1 << 20)); }, 0));
  AList.push_back(PublishBool(
      u"ParentBackground", [this] { return ParentBackground; }, [this](bool V) { ParentBackground = V; }, true));
}

// The padding never turns the rectangle inside out: a width of 10 with 8 on each side gives Left 8
// and Right 8, an empty width.
void TWinControl::AdjustClientRect(TRect& ARect) {
  ARect.Left += Padding.Left;
  ARect.Top += Padding.Top;
  ARect.Right = std::max(ARect.Left, ARect.Right - Padding.Right);
  ARect.Bottom = std::max(ARect.Top, ARect.Bottom - Padding.Bottom);
}

void TWinControl::SetTabOrder(int32_t AOrder) { FTabOrder = std::max(0, AOrder); }

// Every ancestor counts too: a control on a hidden or disabled panel is refused, and so is one
// that is not on a form.
bool TWinControl::CanFocus() const {
  if (Destroying()) return false;
  for (const TControl* control = this; control; control = control->FParent)
    if (!control->Visible() || !control->Enabled) return false;
  return ParentForm() != nullptr;
}

bool TWinControl::Focused() const { return FocusedControl() == this; }

// Changes only which control its own form regards as active; the form is not activated, so Focused
// stays false while another form is the active one.
void TWinControl::SetFocus() {
  TForm* form = ParentForm();
  if (!form || !CanFocus()) return;
  form->SetActiveControl(this);
}

uint32_t TWinControl::GetDialogCode(uint16_t) { return 0; }

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// Searches from the last child to the first, because later children are painted over earlier ones.
// The point is relative to this control and is shifted for each level down. Disabled controls are
// found as well, and when no child holds the point the answer is this control itself.
TControl* TWinControl::ControlAtPos(TPoint APoint) {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* control = *it;
    if (!control->Visible() || !control->BoundsRect().Contains(APoint)) continue;
    if (auto* win = dynamic_cast<TWinControl*>(control))
      return win->ControlAtPos({APoint.X - control->FLeft, APoint.Y - control->FTop});
    return control;
  }
  return this;
}

// Lays out the children in two passes. In the first, each visible edge-aligned child takes a strip
// off the remaining rectangle, in list order. In 100 by 200, a top child 20 high leaves the area
// from y 20, a left child 30 wide then gets 30 by 180, and a client child ends with 70 by 180.
void TWinControl::AlignControls() {
  // SetBounds on a child can lead back here through its own resize handling; the flag stops that
  // from starting a second layout inside the first.
  if (FAligning) return;
  FAligning = true;
  TRect rest = ClientRect();
  AdjustClientRect(rest);
  const auto marginsOf = [](const TControl* AControl) {
    return AControl->AlignWithMargins ? AControl->Margins : TMargins{};
  };
  for (TControl* control : FControls) {
    if (!control->Visible()) continue;
    const TMargins m = marginsOf(control);
    const int32_t across = std::max(0, rest.Width() - m.Left - m.Right);
    const int32_t down = std::max(0, rest.Height() - m.Top - m.Bottom);
    switch (control->FAlign) {
      case alTop:
        control->SetBounds(rest.Left + m.Left, rest.Top + m.Top, across, control->FHeight);
        // The height is read again after SetBounds, because the child's constraints may have
        // changed it; the next child must start where this one really ends.
        rest.Top += control->FHeight + m.Top + m.Bottom;
        break;
      case alBottom:
        control->SetBounds(rest.Left + m.Left, rest.Bottom - m.Bottom - control->FHeight, across, control->FHeight);
        rest.Bottom -= control->FHeight + m.Top + m.Bottom;
        break;
      case alLeft:
        control->SetBounds(rest.Left + m.Left, rest.Top + m.Top, control->FWidth, down);
        rest.Left += control->FWidth + m.Left + m.Right;
        break;
      case alRight:
        control->SetBounds(rest.Right - m.Right - control->FWidth, rest.Top + m.Top, control->FWidth, down);
        rest.Right -= control->FWidth + m.Left + m.Right;
        break;
      // Client and unaligned children wait for the second pass, since a client child needs what
      // all the others leave, whatever its place in the list.
      default: break;
    }
  }
  for (TControl* control : FControls) {
    if (control->FAlign == alClient && control->Visible()) {
      const TMargins m = marginsOf(control);
      control->SetBounds(rest.Left + m.Left, rest.Top + m.Top, std::max(0, rest.Width() - m.Left - m.Right),
                         std::max(0, rest.Height() - m.Top - m.Bottom));
    } else if (control->FAlign == alNone) {
      // The distances are saved because SetBounds overwrites them. With left 10, width 50 and
      // right distance 40, shrinking the parent from 100 to 30 gives a width of 0 and would record
      // 20; with 40 put back, the width returns to 50 when the parent is 100 wide again.
      const int32_t right = control->FAnchorRight, bottom = control->FAnchorBottom;
      int32_t left = control->FLeft, top = control->FTop, width = control->FWidth, height = control->FHeight;
      // Both side anchors stretch the control, the right one alone moves it. When a parent grows
      // from 300 to 400, a control at left 10, 80 wide and with distance 210 becomes 180 wide with
      // both, or moves to left 110 with only the right.
      if (control->Anchors & akRight) {
        if (control->Anchors & akLeft) width = FWidth - right - left;
        else left = FWidth - right - width;
      }
      if (control->Anchors & akBottom) {
        if (control->Anchors & akTop) height = FHeight - bottom - top;
        else top = FHeight - bottom - height;
      }
      control->SetBounds(left, top, width, height);
      control->FAnchorRight = right;
      control->FAnchorBottom = bottom;
    }
  }
  FAligning = false;
}

// The children are laid out first, so an OnResize handler finds them in their new places.
void TWinControl::Resize() {
  AlignControls();
  TControl::Resize();
}

void TWinControl::VisibleChanged() {
  // Each descendant is told although its own flag is unchanged, because whether it is showing
  // depends on its ancestors. The copy allows a child to alter the list.
  for (TControl* control : std::vector<TControl*>(FControls)) control->VisibleChanged();
}

// Appends each child followed directly by its own descendants, so a panel's controls come together
// before the panel's next sibling. Nothing is filtered here; SelectNext decides what can take the
// focus.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& AList) {
  std::vector<TWinControl*> children;
  for (TControl* control : FControls)
    if (auto* win = dynamic_cast<TWinControl*>(control)) children.push_back(win);
  // The sort is stable, so children with equal tab orders keep the order in which they were
  // inserted.
  std::stable_sort(children.begin(), children.end(),
                   [](const TWinControl* A, const TWinControl* B) { return A->FTabOrder < B->FTabOrder; });
  for (TWinControl* child : children) {
    AList.push_back(child);
    child->GetTabOrderList(AList);
  }
}

// --- TForm ---

TForm::TForm(TComponent* AOwner, TFormStyle AStyle) : TWinControl(AOwner), FStyle(AStyle) {
  // A popup floats over the form of the control that owns it.
  P::IUiWindow* ownerWindow = nullptr;
  if (auto* ownerControl = dynamic_cast<TControl*>(AOwner))
    if (TForm* ownerForm = ownerControl->ParentForm()) ownerWindow = ownerForm->Window();
  // The form passes itself as the receiver of the window's events. The backend may give no window,
  // which is why the methods below test FWindow and the scale falls back to 96.
  FWindow = P::UiBackend().CreateWindow(AStyle == fsPopup ? P::uwkPopup : P::uwkToplevel, this, ownerWindow);
  FCurrentPPI = FWindow ? FWindow->PixelsPerInch() : 96;
  Color = 0xF0F0F0;
  UpdateHandles(true);
  if (AStyle == fsPopup)
    if (auto* ownerControl = dynamic_cast<TControl*>(AOwner))
      if (TForm* ownerForm = ownerControl->ParentForm()) SetPopupParent(ownerForm, ownerControl);
}

// Destroys the owned components while this is still a full TForm, so that a dying control can find
// the form and be forgotten by it. The window goes last.
TForm::~TForm() {
  DestroyComponents();
  SetPopupParent(nullptr);
  // Popups of this form lose their parent; their windows hide with ours.
  for (TForm* popup : FPopupForms) {
    // The popups are only unlinked, not deleted, since their owner decides their lifetime. The
    // anchor may die with this form, so its pointer and token go as well.
    popup->FPopupParent = nullptr;
    popup->FPopupAnchor = nullptr;
    popup->FAnchorAlive.reset();
  }
  FPopupForms.clear();
  // Children owned elsewhere are detached later, in the base destructor, when ParentForm no longer
  // finds this form and ControlRemoved is not called; the pointers are therefore dropped here.
  FActiveControl = nullptr;
  FCapture = nullptr;
  FHot = nullptr;
  if (GActiveForm == this) GActiveForm = nullptr;
  FWindow.reset();  // no more window events from here on
}

// The flag stops a second push to the window while one is running. UiResize holds it too, so that
// a size reported by the window is not sent straight back by a resize handler.
void TForm::SyncWindowBounds() {
  if (!FWindow || FSyncingBounds) return;
  FSyncingBounds = true;
  FWindow->SetBounds(FLeft, FTop, FWidth, FHeight);
  FSyncingBounds = false;
}

// The window gets the bounds as SetBounds left them in the fields, with the constraints applied.
// SetBounds alone does not move the window; that waits for the next Show.
void TForm::SetFormBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  SetBounds(ALeft, ATop, AWidth, AHeight);
  SyncWindowBounds();
}

void TForm::SetWindowState(TWindowState AValue) {
  FWindowState = AValue;
  if (AValue == wsMaximized && FWindow && FStyle != fsPopup) FWindow->Maximize();
}

// A popup is shown without taking activation, title or focus, so the keys keep arriving at the
// form below it. A top-level form becomes the active one at once, without waiting for the focus
// event, and picks its first tab stop if no control is active.
void TForm::Show() {
  SyncWindowBounds();
  if (!FWindow) return;
  if (FStyle == fsPopup) {
    FWindow->Show(false);
    return;
  }
  if (!Caption.empty()) FWindow->SetTitle(Caption);
  FWindow->Show(true);
  GActiveForm = this;
  if (!FActiveControl) SelectNext(nullptr, true, true);
}

void TForm::ShowNoActivate() {
  SyncWindowBounds();
  if (FWindow) FWindow->Show(false);
}

void TForm::Hide() {
  // Read before the window is hidden, so that OnHide runs only for a form that was really showing.
  const bool wasVisible = FWindow && FWindow->Visible();
  if (FWindow) FWindow->Hide();
  if (GActiveForm == this) GActiveForm = nullptr;
  if (wasVisible && OnHide) OnHide(this);
}

// A modal form is not hidden here: setting a result makes the loop in ShowModal end, and a result
// that is already chosen is kept. OnCloseQuery is asked only outside a modal run.
void TForm::Close() {
  if (FModal) {
    if (FModalResult == 0) FModalResult = 2;  // mrCancel
    return;
  }
  if (CloseQuery()) Hide();
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

// The window hides itself when this says yes; a modal run ends through its loop as before.
bool TForm::UiCloseQuery() { return FModal || CloseQuery(); }

// Returns only when the modal loop has ended. A form that is already modal gives 2 at once instead
// of starting a second loop, and a loop that ends with a result of 0 counts as 2 as well.
int32_t TForm::ShowModal() {
  if (FModal) return 2;
  FModalResult = 0;
  FModal = true;
  // Must be read before Show, which puts this form in its place.
  TForm* const previous = GActiveForm;
  Show();
  // The clean-up sits in a destructor so that it also runs when an exception leaves the loop. Hide
  // clears the active form, so the previous one is put back after it.
  struct TEnd {
    TForm* Form;
    TForm* Previous;
    ~TEnd() {
      Form->FModal = false;
      Form->Hide();
      if (Previous) GActiveForm = Previous;
    }
  } end{this, previous};
  const int32_t result = Quadrivon::Platform::UiBackend().RunModal(FModalResult);
  FModalResult = result == 0 ? 2 : result;
  return FModalResult;
}

bool TForm::Active() const { return GActiveForm == this; }

// With an unchanged parent only the anchor is replaced. A new parent gets the form in its popup
// list, and the window's owner follows for forms of the popup style only. Null leaves the list and
// drops the anchor.
void TForm::SetPopupParent(TForm* AParent, TControl* AAnchor) {
  if (AParent == this) return;
  if (AParent != FPopupParent) {
    if (FPopupParent) std::erase(FPopupParent->FPopupForms, this);
    FPopupParent = AParent;
    if (AParent) AParent->FPopupForms.push_back(this);
    if (FWindow && FStyle == fsPopup) FWindow->SetOwner(AParent ? AParent->Window() : nullptr);
  }
  FPopupAnchor = AParent ? AAnchor : nullptr;
  FAnchorAlive = FPopupAnchor ? FPopupAnchor->AliveToken() : nullptr;
}

TControl* TForm::PopupAnchor() const { return FAnchorAlive && *FAnchorAlive ? FPopupAnchor : nullptr; }

// The popup shown over this form that gets its keys first, such as a dropped list. The one
// attached last wins, and hidden ones are passed over.
TForm* TForm::KeyPopup() const {
  for (auto it = FPopupForms.rbegin(); it != FPopupForms.rend(); ++it)
    if ((*it)->TakesOwnerKeys && (*it)->Window() && (*it)->Window()->Visible()) return *it;
  return nullptr;
}

// Null is accepted and leaves no active control. The field changes before DoExit runs, so the
// OnExit handler already sees the new control as the active one.
void TForm::SetActiveControl(TWinControl* AControl) {
  if (AControl == FActiveControl) return;
  if (AControl && (AControl->ParentForm() != this || !AControl->CanFocus())) return;
  TWinControl* old = FActiveControl;
  FActiveControl = AControl;
  if (old) {
    old->DoExit();
    old->Invalidate();
  }
  if (AControl) {
    AControl->DoEnter();
    AControl->Invalidate();
  }
}

void TForm::SelectNext(TWinControl* ACurrent, bool AForward, bool ACheckTabStop) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return;
  const auto n = static_cast<int64_t>(list.size());
  int64_t start = -1;
  for (int64_t i = 0; i < n; ++i)
    if (list[static_cast<size_t>(i)] == ACurrent) start = i;
  // Without a current control the search begins just outside the list, so that the first step
  // lands on the first entry going forward, or on the last one going back.
  if (start < 0) start = AForward ? -1 : n;
  for (int64_t step = 1; step <= n; ++step) {
    // The second addition of n makes a negative remainder positive. Among 4 controls, going back
    // from 0 gives -1, then 3; going forward from 3 gives 4 % 4, which is 0.
    const int64_t i = ((start + (AForward ? step : -step)) % n + n) % n;
    TWinControl* candidate = list[static_cast<size_t>(i)];
    if (candidate == ACurrent) break;
    if ((!ACheckTabStop || candidate->TabStop) && candidate->CanFocus()) {
      candidate->SetFocus();
      return;
    }
  }
}

void TForm::InvalidateWindowRect(const TRect& ARect) {
  if (!FWindow) return;
  const P::TUiRect rect{ARect.Left, ARect.Top, ARect.Right, ARect.Bottom};
  FWindow->Invalidate(&rect);
}

void TForm::ScrollWindowRect(const TRect& ARect, int32_t ADx, int32_t ADy) {
  if (!FWindow) return;
  FWindow->Scroll({ARect.Left, ARect.Top, ARect.Right, ARect.Bottom}, ADx, ADy);
}

void TForm::UpdateWindow() {
  if (FWindow) FWindow->Update();
}

// The new holder is stored before the old one hears of its loss, so its handler sees the present
// state. Setting the same control again notifies nobody.
void TForm::SetCaptureControl(TControl* AControl) {
  TControl* const old = FCapture;
  FCapture = AControl;
  if (FWindow) FWindow->SetCapture(AControl != nullptr);
  if (old && old != AControl) old->MouseCaptureLost();
}

// Forgets the control and everything inside it, found by climbing from each remembered control. It
// must therefore run before the control is unlinked from its parent. Neither OnExit nor
// OnMouseLeave is called.
void TForm::ControlRemoved(TControl* AControl) {
  const auto inside = [&](TControl* AWho) {
    for (TControl* c = AWho; c; c = c->Parent())
      if (c == AControl) return true;
    return false;
  };
  if (inside(FActiveControl)) FActiveControl = nullptr;
  if (inside(FCapture)) SetCaptureControl(nullptr);
  if (inside(FHot)) FHot = nullptr;
}

void TForm::Paint() {
  Canvas().Brush.Color = Color;
  Canvas().Brush.Style = bsSolid;
  Canvas().FillRect(ClientRect());
}

// Each control draws with its own top left corner as the origin and is clipped to its bounds
// within its parent's clip. Children follow in list order, so the last one lies on top, matching
// the search in ControlAtPos. The form itself is not shifted, as its Left and Top are screen
// coordinates.
void TForm::PaintTree(TControl* AControl, cairo_t* ACr) {
  if (!AControl->Visible()) return;
  cairo_save(ACr);
  if (AControl != this) {
    cairo_translate(ACr, AControl->FLeft, AControl->FTop);
    cairo_rectangle(ACr, 0, 0, AControl->FWidth, AControl->FHeight);
    cairo_clip(ACr);
  }
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(ACr, &x1, &y1, &x2, &y2);
  // An empty clip skips the control with all its children, which keeps a small repaint from
  // calling every Paint.
  if (x2 > x1 && y2 > y1) {
    AControl->PaintControl(ACr);
    if (auto* win = dynamic_cast<TWinControl*>(AControl)) {
      for (TControl* child : std::vector<TControl*>(win->FControls)) PaintTree(child, ACr);
      // PaintControl has already detached the canvas, so it is attached again for what must appear
      // over the children.
      win->FCanvas.SetHandle(ACr);
      win->FCanvas.Font.PixelsPerInch = win->FCurrentPPI;
      win->PaintOverChildren();
      win->FCanvas.SetHandle(nullptr);
    }
  }
  cairo_restore(ACr);
}

void TForm::UiPaint(cairo_t* ACr, const P::TUiRect&) { PaintTree(this, ACr); }

// A control that holds the capture gets the mouse wherever it is, so the client point may lie
// outside it: for a control at (50, 20) and a pointer at (30, 25), it is (-20, 5).
TControl* TForm::MouseTarget(int32_t AX, int32_t AY, TPoint& AClient) {
  TControl* target = FCapture ? FCapture : ControlAtPos({AX, AY});
  const TPoint origin = target->ClientToWindow({0, 0});
  AClient = {AX - origin.X, AY - origin.Y};
  return target;
}

// The new control is stored before the old one's leave handlers run, so one that asks again finds
// the current state. Nothing happens, and the cursor is not set again, while the mouse stays on
// the same control.
void TForm::SetHot(TControl* AControl) {
  if (AControl == FHot) return;
  TControl* old = FHot;
  FHot = AControl;
  if (old) {
    auto alive = old->AliveToken();
    old->MouseLeave();
    if (*alive && old->OnMouseLeave) old->OnMouseLeave(old);
  }
  if (FWindow && AControl) FWindow->SetCursor(ToUiCursor(AControl->Cursor));
}

void TForm::UiMouseDown(P::TUiMouseButton AButton, uint32_t AShift, int32_t AX, int32_t AY) {
  TPoint client;
  TControl* target = MouseTarget(AX, AY, client);
  // A press outside a dropped list closes it; a press on the control it drops from is that
  // control's to handle.
  for (TForm* popup : std::vector<TForm*>(FPopupForms)) {
    if (!popup->TakesOwnerKeys || !popup->Window() || !popup->Window()->Visible()) continue;
    bool onAnchor = false;
    // Climbs from the pressed control, so a press on something inside the anchor counts as one on
    // the anchor.
    for (TControl* c = target; c && !onAnchor; c = c->Parent()) onAnchor = c == popup->PopupAnchor();
    if (!onAnchor) popup->Hide();
  }
  // Comes after the popups are closed, so a press on a disabled control still closes a dropped
  // list.
  if (!target->Enabled) return;
  auto alive = target->AliveToken();
  // The capture is set before any handler runs, so a control that starts dragging in MouseDown
  // keeps getting the moves outside its bounds, and a handler may still release it.
  if ((target->ControlStyle & csCaptureMouse) && AButton == P::umbLeft) SetCaptureControl(target);
  // The second press of a double click gets DblClick first and then an ordinary MouseDown too,
  // unless the control was destroyed in between.
  if (AShift & ssDouble) {
    target->DblClick();
    if (*alive && target->OnDblClick) target->OnDblClick(target);
  }
  if (*alive) target->MouseDown(ToButton(AButton), AShift, client.X, client.Y);
  if (*alive && target->OnMouseDown) target->OnMouseDown(target, ToButton(AButton), AShift, client.X, client.Y);
}

void TForm::UiMouseMove(uint32_t AShift, int32_t AX, int32_t AY) {
  TPoint client;
  TControl* target = MouseTarget(AX, AY, client);
  // During a capture the control under the mouse stays as it was, so no leave events or cursor
  // changes interrupt a drag.
  if (!FCapture) SetHot(target);
  auto alive = target->AliveToken();
  target->MouseMove(AShift, client.X, client.Y);
  if (*alive && target->OnMouseMove) target->OnMouseMove(target, AShift, client.X, client.Y);
}

void TForm::UiMouseUp(P::TUiMouseButton AButton, uint32_t AShift, int32_t AX, int32_t AY) {
  TPoint client;
  TControl* target = MouseTarget(AX, AY, client);
  auto alive = target->AliveToken();
  // The target was found before the release, so the button-up still goes to the capturing control
  // when the mouse is outside it.
  if (AButton == P::umbLeft && FCapture == target) SetCaptureControl(nullptr);
  if (*alive) target->MouseUp(ToButton(AButton), AShift, client.X, client.Y);
  if (*alive && target->OnMouseUp) target->OnMouseUp(target, ToButton(AButton), AShift, client.X, client.Y);
  if (*alive && AButton == P::umbRight) ContextPopup(target, AX, AY);
}

// Climbs from the pressed control to the form until a handler says it has handled the click or a
// control has a menu. The point is worked out anew for each control, so a handler gets it in its
// own client coordinates.
void TForm::ContextPopup(TControl* ATarget, int32_t AX, int32_t AY) {
  for (TControl* control = ATarget; control; control = control->Parent()) {
    const TPoint origin = control->ClientToWindow({0, 0});
    const TPoint at{AX - origin.X, AY - origin.Y};
    auto alive = control->AliveToken();
    bool handled = false;
    if (control->OnContextPopup) control->OnContextPopup(control, at, handled);
    if (handled || !*alive) return;
    if (TPopupMenu* menu = control->PopupMenu()) {
      menu->Popup(this, control->ClientToScreen(at), control);
      return;
    }
  }
}

void TForm::UiMouseWheel(int32_t ADelta, uint32_t AShift, int32_t AX, int32_t AY) {
  // The wheel follows the focus and not the mouse; the control under the mouse is asked only when
  // no control is active. The first one up the chain that answers true ends it.
  TControl* target = FActiveControl ? static_cast<TControl*>(FActiveControl) : ControlAtPos({AX, AY});
  const TPoint screen = ClientToScreen({AX, AY});
  for (TControl* control = target; control; control = control->Parent()) {
    if (control->DoMouseWheel(AShift, ADelta, screen)) return;
  }
}

void TForm::UiMouseLeave() {
  if (!FCapture) SetHot(nullptr);
}

// Without a window manager the window system can report a focus-out late, after a dialog closed
// and this form was made active again: the form it names inactive still gets the keys. Keys that
// arrive make it the active form again (unless a modal form runs), so that the focused control
// counts as focused and an editor that hides hands the focus back.
void TForm::KeysArrive() {
  if (FStyle == fsPopup || GActiveForm == this || (GActiveForm && GActiveForm->Modal())) return;
  GActiveForm = this;
}

// Offers the key in stages: an open popup, the form's preview, the target's OnKeyDown, the dialog
// keys, then the target's KeyDown. In the first three, setting the key to 0 ends the handling; a
// key changed by the preview or by OnKeyDown goes on in its new form.
void TForm::UiKeyDown(uint16_t AKey, uint32_t AShift) {
  KeysArrive();
  // Dropped at each new key, so that a character that never came cannot cost a later one.
  FSwallowChar = 0;
  if (TForm* popup = KeyPopup()) {
    uint16_t key = AKey;
    TWinControl* taker = popup->FActiveControl ? popup->FActiveControl : popup;
    taker->KeyDown(key, AShift);
    if (key == 0) return;
  }
  if (KeyPreview && OnKeyDown && FActiveControl && FActiveControl != this) {
    auto alive = AliveToken();
    uint16_t key = AKey;
    OnKeyDown(this, key, AShift);
    if (key == 0 || !*alive) return;
    AKey = key;
  }
  // Chosen after the preview, whose handler may have moved the focus.
  TWinControl* target = FActiveControl ? FActiveControl : this;
  auto alive = target->AliveToken();
  if (target->OnKeyDown) {
    uint16_t key = AKey;
    target->OnKeyDown(target, key, AShift);
    // Also stops when the handler moved the focus, so that the key is not handled on behalf of a
    // control that has just lost it.
    if (key == 0 || !*alive || target != (FActiveControl ? FActiveControl : this)) return;
    AKey = key;
  }
  // The dialog keys move the focus or press the default buttons unless the focused control asks
  // for them.
  const bool dialogKey =
      AKey == VK_TAB || AKey == VK_RETURN || AKey == VK_ESCAPE || (AKey >= VK_LEFT && AKey <= VK_DOWN);
  const uint32_t code = FActiveControl ? FActiveControl->GetDialogCode(AKey) : 0;
  // Shift is allowed through, because Shift+Tab goes backwards; with Ctrl or Alt the key is no
  // longer an ordinary dialog key.
  if (dialogKey && !(AShift & (ssCtrl | ssAlt))) {
    bool wanted = (code & DLGC_WANTALLKEYS) != 0;
    if (AKey == VK_TAB) wanted = wanted || (code & DLGC_WANTTAB);
    if (AKey == VK_RETURN) wanted = wanted || (code & DLGC_WANTRETURN);
    if (AKey >= VK_LEFT && AKey <= VK_DOWN) wanted = wanted || (code & DLGC_WANTARROWS);
    if (!wanted && FActiveControl && AKey == VK_TAB) {
      SelectNext(FActiveControl, !(AShift & ssShift), true);
      return;
    }
    if (!wanted && FActiveControl && AKey >= VK_LEFT && AKey <= VK_DOWN) {
      const bool forward = AKey == VK_RIGHT || AKey == VK_DOWN;
      // Arrows also reach controls that are not tab stops, as the buttons of a group may be, while
      // Tab above visits tab stops only.
      SelectNext(FActiveControl, forward, false);
      return;
    }
    if (!wanted && (AKey == VK_RETURN || AKey == VK_ESCAPE) && BroadcastDialogKey(AKey, AShift)) {
      // The character that follows has the same code as the key, 13 for Enter and 27 for Escape,
      // so UiChar can recognise it. If nobody took the key, it goes on to the target's KeyDown
      // instead.
      FSwallowChar = static_cast<char16_t>(AKey);
      return;
    }
  } else if (AKey == VK_TAB && (AShift & ssCtrl) && !(code & DLGC_WANTALLKEYS)) {
    if (BroadcastDialogKey(AKey, AShift)) return;
  }
  if (!*alive) return;
  uint16_t key = AKey;
  target->KeyDown(key, AShift);
}

// Asks the active control first, then the others, until one takes the key.
bool TForm::BroadcastDialogKey(uint16_t AKey, TShiftState AShift) {
  auto alive = AliveToken();
  if (FActiveControl && FActiveControl->DialogKey(AKey, AShift)) return true;
  if (!*alive) return true;
  // The order is gathered before anyone is asked, as a DialogKey may change the tree. A parent's
  // children all come before what is inside them, the last child first, and a hidden or disabled
  // control leaves out everything within it.
  std::vector<TControl*> order;
  std::vector<TWinControl*> parents{this};
  while (!parents.empty()) {
    TWinControl* parent = parents.back();
    parents.pop_back();
    for (auto it = parent->FControls.rbegin(); it != parent->FControls.rend(); ++it) {
      TControl* child = *it;
      if (!child->Visible() || !child->Enabled) continue;
      order.push_back(child);
      if (auto* win = dynamic_cast<TWinControl*>(child)) parents.push_back(win);
    }
  }
  for (TControl* control : order) {
    if (control == FActiveControl || !*control->AliveToken()) continue;
    if (control->DialogKey(AKey, AShift)) return true;
    if (!*alive) return true;
  }
  return false;
}

void TForm::GetPublishedProperties(TPublishedList& AList) {
  TWinControl::GetPublishedProperties(AList);
  AList.push_back(PublishString(
      u"Caption", [this] { return Caption; }, [this](const std::u16string& V) { Caption = V; }));
}

// For its own root a form also gives the owned components that are not controls, such as timers,
// which have no parent to be found through. They come before the controls.
void TForm::GetChildren(const TGetChildProc& AProc, TComponent* ARoot) {
  if (ARoot == this)
    for (int32_t i = 0; i < ComponentCount(); ++i)
      if (!dynamic_cast<TControl*>(Components(i))) AProc(Components(i));
  TWinControl::GetChildren(AProc, ARoot);
}

void TForm::UiKeyUp(uint16_t AKey, uint32_t AShift) {
  if (TForm* popup = KeyPopup()) {
    uint16_t key = AKey;
    TWinControl* taker = popup->FActiveControl ? popup->FActiveControl : popup;
    taker->KeyUp(key, AShift);
    if (key == 0) return;
  }
  TWinControl* target = FActiveControl ? FActiveControl : this;
  uint16_t key = AKey;
  // A changed key goes on to KeyUp, and 0 stops it. No dialog keys are handled on release, as they
  // already acted on the press.
  if (target->OnKeyUp) {
    auto alive = target->AliveToken();
    target->OnKeyUp(target, key, AShift);
    if (key == 0 || !*alive) return;
  }
  target->KeyUp(key, AShift);
}

void TForm::UiChar(char16_t AChar) {
  KeysArrive();
  if (TForm* popup = KeyPopup()) {
    char16_t key = AChar;
    TWinControl* taker = popup->FActiveControl ? popup->FActiveControl : popup;
    taker->KeyPress(key);
    if (key == 0) return;
  }
  // A control that asks for tabs gets the character like any other.
  if (AChar == u'\t' && FActiveControl && !(FActiveControl->GetDialogCode(VK_TAB) & (DLGC_WANTTAB | DLGC_WANTALLKEYS)))
    return;  // the Tab key already moved the focus
  if (FSwallowChar != 0 && AChar == FSwallowChar) {
    FSwallowChar = 0;  // Enter or Escape already pressed a button
    return;
  }
  TWinControl* target = FActiveControl ? FActiveControl : this;
  char16_t key = AChar;
  if (target->OnKeyPress) {
    auto alive = target->AliveToken();
    target->OnKeyPress(target, key);
    if (key == 0 || !*alive) return;
  }
  target->KeyPress(key);
}

void TForm::UiPreEdit(const std::u16string& AText, int32_t ACaret) {
  TWinControl* target = FActiveControl ? FActiveControl : this;
  target->PreEditChanged(AText, ACaret);
}

void TForm::UiResize(int32_t AWidth, int32_t AHeight) {
  // Ends the echo when the window reports a size that the form itself has just set.
  if (AWidth == FWidth && AHeight == FHeight) return;
  FSyncingBounds = true;
  SetBounds(FLeft, FTop, AWidth, AHeight);
  FSyncingBounds = false;
}

void TForm::UiScaleChanged(int32_t APixelsPerInch) {
  const int32_t old = FCurrentPPI;
  if (APixelsPerInch <= 0 || APixelsPerInch == old) return;
  // All descendants are collected first, since scaling runs resize handlers that may change the
  // child lists. Parents come before their children, and each control is scaled once by the same
  // ratio.
  std::vector<TControl*> all;
  std::vector<TWinControl*> parents{this};
  while (!parents.empty()) {
    TWinControl* parent = parents.back();
    parents.pop_back();
    for (TControl* child : parent->FControls) {
      all.push_back(child);
      if (auto* win = dynamic_cast<TWinControl*>(child)) parents.push_back(win);
    }
  }
  // The form takes only the new scale here; its own bounds stay, as the window's size arrives
  // through UiResize.
  FCurrentPPI = APixelsPerInch;
  for (TControl* control : all) control->ChangeScale(APixelsPerInch, old);
  Invalidate();
}

void TForm::UiFocusChanged(bool AFocused) {
  // A late loss of focus must not clear another form that has become active in the meantime.
  if (AFocused) GActiveForm = this;
  else if (GActiveForm == this) GActiveForm = nullptr;
}

// --- TTimer ---

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { Restart(); }

TTimer::~TTimer() {
  // The running timer's callback holds this object, so it has to be stopped before the object
  // goes.
  if (FId) P::UiBackend().StopTimer(FId);
}

void TTimer::GetPublishedProperties(TPublishedList& AList) {
  AList.push_back(PublishBool(
      u"Enabled", [this] { return FEnabled; }, [this](bool V) { SetEnabled(V); }, true));
  AList.push_back(PublishInt(
      u"Interval", [this] { return FInterval; },
      [this](int64_t V) { SetInterval(static_cast<uint32_t>(std::clamp<int64_t>(V, 0, UINT32_MAX))); }, 1000));
}

void TTimer::SetEnabled(bool AEnabled) {
  if (AEnabled == FEnabled) return;
  FEnabled = AEnabled;
  Restart();
}

void TTimer::SetInterval(uint32_t AInterval) {
  if (AInterval == FInterval) return;
  FInterval = AInterval;
  Restart();
}

// Stops a running timer before starting one, so there is at most one, and any change begins a full
// new interval. An id of 0 means none is running; an interval of 0 leaves an enabled timer idle.
void TTimer::Restart() {
  if (FId) P::UiBackend().StopTimer(FId);
  FId = 0;
  if (FEnabled && FInterval > 0)
    FId = P::UiBackend().StartTimer(FInterval, [this] {
      // Looked up at each tick, so the handler may be set or replaced while the timer runs.
      if (OnTimer) OnTimer(this);
    });
}

// --- free functions ---

bool PostMessage(TControl* AControl, uint32_t AMsg, intptr_t AWParam, intptr_t ALParam) {
  // True means only that the message was queued. The task keeps the alive token and not the
  // control, so a message to a control destroyed before its turn is dropped silently.
  if (!AControl) return false;
  std::shared_ptr<const bool> alive = AControl->AliveToken();
  P::UiBackend().PostTask([alive, AControl, AMsg, AWParam, ALParam] {
    if (*alive) AControl->Perform(AMsg, AWParam, ALParam);
  });
  return true;
}

TPoint MouseCursorPos() {
  const P::TUiPoint point = P::UiBackend().CursorPos();
  return {point.X, point.Y};
}

TForm* ActiveForm() { return GActiveForm; }

// Null when no form is active, even if forms remember an active control.
TWinControl* FocusedControl() { return GActiveForm ? GActiveForm->ActiveControl() : nullptr; }

}  // namespace Vcl
