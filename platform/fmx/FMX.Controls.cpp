/*
 * Implements the tree links, geometry, layout, focus and event forwarding of controls. SetParent
 * is where a parent link changes: it notifies the old parent, the new parent and then the object,
 * and TControl's overrides of those hooks refresh anchors, layout and painting. Size changes run
 * down the tree, since SetBounds lays out the children and AlignChildren calls SetBounds on those
 * it places, while FAligning stops a child from asking its parent again. Repainting ends in
 * InvalidateRect, which gives the form a rectangle in the form's coordinates. Event handlers may
 * destroy a control, which is what the FAlive token tells.
 */
#include "FMX.Controls.hpp"

#include <algorithm>
#include <cmath>

#include "FMX.Forms.hpp"

namespace Fmx {

namespace {

// NaN and infinity become 0. A NaN let through would never equal itself, so the unchanged test in
// SetBounds could not stop a repeated layout.
float Sane(float A) { return std::isfinite(A) ? std::clamp(A, -1.0e7f, 1.0e7f) : 0.0f; }
// Also raises negatives to 0: -5 stays -5 as a position but becomes 0 as a size.
float SaneSize(float A) { return std::isfinite(A) ? std::clamp(A, 0.0f, 1.0e7f) : 0.0f; }

}  // namespace

// --- TFmxObject ---

TFmxObject::TFmxObject(TComponent* AOwner) : TComponent(AOwner) {}

// Walks a copy of the list, because each SetParent call erases the child from FChildren. Derived
// parts are already gone here, so the removal hook that runs is the empty one of this class and no
// layout starts.
TFmxObject::~TFmxObject() {
  // Children that are not owned by a component stay alive; they only lose their parent.
  for (TFmxObject* child : std::vector<TFmxObject*>(FChildren)) child->SetParent(nullptr);
  if (FParent) SetParent(nullptr);
}

// Refuses itself and its own descendants: with A holding B and B holding C, A->SetParent(C) walks
// C, B, A and returns without a change.
void TFmxObject::SetParent(TFmxObject* AParent) {
  if (AParent == FParent || AParent == this) return;
  for (TFmxObject* p = AParent; p; p = p->FParent)
    if (p == this) return;  // no cycles
  TFmxObject* old = FParent;
  // Both links are cut before the old parent hears of it, so a layout it starts in DoRemoveObject
  // no longer finds this child.
  if (old) {
    std::erase(old->FChildren, this);
    FParent = nullptr;
    old->DoRemoveObject(this);
  }
  FParent = AParent;
  if (AParent) {
    AParent->FChildren.push_back(this);
    AParent->DoAddObject(this);
  }
  ParentChanged();
}

// The place among the siblings, 0 being the bottom one, or -1 without a parent.
int32_t TFmxObject::Index() const {
  if (!FParent) return -1;
  const auto it = std::find(FParent->FChildren.begin(), FParent->FChildren.end(), this);
  return static_cast<int32_t>(it - FParent->FChildren.begin());
}

void TFmxObject::BringToFront() {
  if (!FParent) return;
  auto& list = FParent->FChildren;
  std::erase(list, this);
  list.push_back(this);
  FParent->ChildrenOrderChanged();
}

void TFmxObject::SendToBack() {
  if (!FParent) return;
  auto& list = FParent->FChildren;
  std::erase(list, this);
  list.insert(list.begin(), this);
  FParent->ChildrenOrderChanged();
}

// --- TControl ---

TControl::TControl(TComponent* AOwner) : TFmxObject(AOwner) {}

// The token goes false first, so callers further up the stack that hold a copy of it can stop
// before they touch members. The form is told while the parent link still stands, because Form()
// finds it by walking the parents.
TControl::~TControl() {
  *FAlive = false;
  FDestroying = true;
  if (TForm* form = Form(); form && form != this) form->ControlRemoved(this);
  // Detaching must happen here and not be left to the base destructor: the parent's DoRemoveObject
  // casts the child to TControl, which succeeds only while this destructor is still running.
  if (Parent()) {
    Repaint();
    SetParent(nullptr);
  }
}

TControl* TControl::ParentControl() const { return dynamic_cast<TControl*>(Parent()); }

TForm* TControl::Form() const {
  for (TFmxObject* p = Parent(); p; p = p->Parent())
    if (auto* form = dynamic_cast<TForm*>(p)) return form;
  return nullptr;
}

int32_t TControl::ControlsCount() const {
  int32_t n = 0;
  for (TFmxObject* child : FChildren)
    if (dynamic_cast<TControl*>(child)) ++n;
  return n;
}

// The index counts only children that are controls, as the count falls only after a successful
// cast. With a plain object, A and B as children, index 1 gives B. An index out of range gives
// null.
TControl* TControl::Controls(int32_t AIndex) const {
  for (TFmxObject* child : FChildren)
    if (auto* c = dynamic_cast<TControl*>(child); c && AIndex-- == 0) return c;
  return nullptr;
}

void TControl::SetBounds(float ALeft, float ATop, float AWidth, float AHeight) {
  ALeft = Sane(ALeft);
  ATop = Sane(ATop);
  AWidth = SaneSize(AWidth);
  AHeight = SaneSize(AHeight);
  // This early return also ends layout recursion: a child placed where it already is causes no
  // further work.
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  // Invalidates the old rectangle; the call at the end does the same for the new one, so both
  // places are redrawn.
  Repaint();
  const bool resized = AWidth != FWidth || AHeight != FHeight;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  RememberAnchors();
  if (resized) {
    // A copy of the shared pointer, since the member itself goes away with the control if a
    // handler destroys it.
    auto alive = FAlive;
    Resize();
    if (*alive && OnResize) OnResize(this);
    if (!*alive) return;
    AlignChildren();
    if (*alive && OnResized) OnResized(this);
    if (!*alive) return;
  }
  Repaint();
  // An aligned control keeps its place: the parent lays it out again.
  if (FAlign != TAlignLayout::None) RequestParentRealign();
}

// Stores the gaps to the parent's right and bottom edges. In a parent 200 wide, a control at 150
// with width 40 keeps a right gap of 10. Skipped while the parent is laying out, because a place
// given by the layout must not redefine the gaps.
void TControl::RememberAnchors() {
  if (TControl* parent = ParentControl(); parent && !parent->FAligning) {
    FParentWidth = parent->FWidth;
    FParentHeight = parent->FHeight;
    FAnchorRight = parent->FWidth - (FLeft + FWidth);
    FAnchorBottom = parent->FHeight - (FTop + FHeight);
  }
}

// A layout already under way in the parent will not be restarted by the children it moves.
void TControl::RequestParentRealign() {
  if (TControl* parent = ParentControl(); parent && !parent->FAligning) parent->AlignChildren();
}

// Sums the offsets up the parent chain and stops before the form, whose own position is no part of
// form coordinates.
TMatrix TControl::AbsoluteMatrix() const {
  float x = 0, y = 0;
  for (const TControl* c = this; c; c = c->ParentControl()) {
    if (dynamic_cast<const TForm*>(c)) break;
    x += c->FLeft;
    y += c->FTop;
  }
  return TMatrix::CreateTranslation(x, y);
}

TPointF TControl::LocalToAbsolute(TPointF APoint) const { return AbsoluteMatrix().Transform(APoint); }

TPointF TControl::AbsoluteToLocal(TPointF APoint) const {
  // The matrix is a pure translation, so subtracting its offsets inverts it. A scale or rotation
  // added to AbsoluteMatrix would need a real inverse here.
  const TMatrix m = AbsoluteMatrix();
  return {APoint.X - m.m31, APoint.Y - m.m32};
}

TRectF TControl::AbsoluteRect() const {
  const TPointF p = LocalToAbsolute({0, 0});
  return {p.X, p.Y, p.X + FWidth, p.Y + FHeight};
}

// Scales form units to device pixels and adds the window's origin: at scale 2 with the window at
// 100, an absolute X of 30 gives 160. Without a window the form coordinates are returned unscaled,
// and ScreenToLocal mirrors both cases.
TPointF TControl::LocalToScreen(TPointF APoint) const {
  const TPointF abs = LocalToAbsolute(APoint);
  TForm* form = Form();
  if (!form || !form->Window()) return abs;
  const Quadrivon::Platform::TUiRect bounds = form->Window()->Bounds();
  return {bounds.Left + abs.X * form->WindowScale(), bounds.Top + abs.Y * form->WindowScale()};
}

TPointF TControl::ScreenToLocal(TPointF APoint) const {
  TForm* form = Form();
  if (!form || !form->Window()) return AbsoluteToLocal(APoint);
  const Quadrivon::Platform::TUiRect bounds = form->Window()->Bounds();
  return AbsoluteToLocal(
      {(APoint.X - bounds.Left) / form->WindowScale(), (APoint.Y - bounds.Top) / form->WindowScale()});
}

void TControl::SetAlign(TAlignLayout AAlign) {
  if (AAlign == FAlign) return;
  FAlign = AAlign;
  RequestParentRealign();
}

void TControl::SetAnchors(TAnchors AAnchors) {
  FAnchors = AAnchors;
  RememberAnchors();
}

void TControl::SetMargins(const TBounds& AMargins) {
  if (AMargins == FMargins) return;
  FMargins = AMargins;
  if (FAlign != TAlignLayout::None) RequestParentRealign();
}

void TControl::SetPadding(const TBounds& APadding) {
  if (APadding == FPadding) return;
  FPadding = APadding;
  // Padding shapes the room for this control's own children, so it lays them out itself, whereas
  // margins concern the parent's layout.
  AlignChildren();
}

void TControl::Realign() { AlignChildren(); }

// Places the visible children in three passes: the Most edge group, the plain edge group, then all
// the rest in the room left over. FAligning is set throughout, which blocks re-entry and keeps the
// children's SetBounds calls from asking for another layout or storing new anchor gaps.
void TControl::AlignChildren() {
  if (FAligning) return;
  FAligning = true;
  auto alive = FAlive;
  const float w = FWidth, h = FHeight;
  TRectF room(FPadding.Left, FPadding.Top, std::max(FPadding.Left, w - FPadding.Right),
              std::max(FPadding.Top, h - FPadding.Bottom));
  // A separate list, because placing a child runs resize code that may reorder FChildren. Hidden
  // children are left out and so take up no room.
  std::vector<TControl*> children;
  for (TFmxObject* child : FChildren)
    if (auto* c = dynamic_cast<TControl*>(child); c && c->FVisible) children.push_back(c);
  const auto place = [](TControl* C, float L, float T, float W, float H) {
    C->SetBounds(L, T, std::max(0.0f, W), std::max(0.0f, H));
  };
  // Each placed child shrinks the room for the next one, so child order decides the corners. In
  // 200 by 100 without margins, a Left child 50 wide followed by a Top child 20 high gets the full
  // 100 in height, and the Top child gets 150 in width. The min and max calls stop the room from
  // turning inside out when the strips exceed it.
  const auto edges = [&](TAlignLayout ATop, TAlignLayout ABottom, TAlignLayout ALeft, TAlignLayout ARight) {
    for (TControl* c : children) {
      const TBounds& m = c->FMargins;
      const float roomW = std::max(0.0f, room.Width()), roomH = std::max(0.0f, room.Height());
      if (c->FAlign == ATop) {
        place(c, room.Left + m.Left, room.Top + m.Top, roomW - m.Left - m.Right, c->FHeight);
        room.Top = std::min(room.Bottom, room.Top + m.Top + c->FHeight + m.Bottom);
      } else if (c->FAlign == ABottom) {
        place(c, room.Left + m.Left, room.Bottom - m.Bottom - c->FHeight, roomW - m.Left - m.Right, c->FHeight);
        room.Bottom = std::max(room.Top, room.Bottom - (m.Top + c->FHeight + m.Bottom));
      } else if (c->FAlign == ALeft) {
        place(c, room.Left + m.Left, room.Top + m.Top, c->FWidth, roomH - m.Top - m.Bottom);
        room.Left = std::min(room.Right, room.Left + m.Left + c->FWidth + m.Right);
      } else if (c->FAlign == ARight) {
        place(c, room.Right - m.Right - c->FWidth, room.Top + m.Top, c->FWidth, roomH - m.Top - m.Bottom);
        room.Right = std::max(room.Left, room.Right - (m.Left + c->FWidth + m.Right));
      }
    }
  };
  edges(TAlignLayout::MostTop, TAlignLayout::MostBottom, TAlignLayout::MostLeft, TAlignLayout::MostRight);
  edges(TAlignLayout::Top, TAlignLayout::Bottom, TAlignLayout::Left, TAlignLayout::Right);
  const float roomW = std::max(0.0f, room.Width()), roomH = std::max(0.0f, room.Height());
  for (TControl* c : children) {
    const TBounds& m = c->FMargins;
    const float innerW = roomW - m.Left - m.Right, innerH = roomH - m.Top - m.Bottom;
    switch (c->FAlign) {
      case TAlignLayout::Client: place(c, room.Left + m.Left, room.Top + m.Top, innerW, innerH); break;
      case TAlignLayout::Contents: place(c, m.Left, m.Top, w - m.Left - m.Right, h - m.Top - m.Bottom); break;
      case TAlignLayout::Center:
        place(c, room.Left + m.Left + (innerW - c->FWidth) / 2, room.Top + m.Top + (innerH - c->FHeight) / 2, c->FWidth,
              c->FHeight);
        break;
      case TAlignLayout::VertCenter:
        place(c, room.Left + m.Left, room.Top + m.Top + (innerH - c->FHeight) / 2, innerW, c->FHeight);
        break;
      case TAlignLayout::HorzCenter:
        place(c, room.Left + m.Left + (innerW - c->FWidth) / 2, room.Top + m.Top, c->FWidth, innerH);
        break;
      case TAlignLayout::Horizontal: place(c, room.Left + m.Left, c->FTop, innerW, c->FHeight); break;
      case TAlignLayout::Vertical: place(c, c->FLeft, room.Top + m.Top, c->FWidth, innerH); break;
      case TAlignLayout::Fit:
      case TAlignLayout::FitLeft:
      case TAlignLayout::FitRight: {
        // A control with a zero side has no proportions to keep, and the division below would fail
        // on it.
        if (c->FWidth <= 0 || c->FHeight <= 0) {
          place(c, room.Left + m.Left, room.Top + m.Top, 0, 0);
          break;
        }
        // The smaller ratio lets the whole control fit with its proportions kept. A 100 by 50
        // control in a 300 by 100 room has ratios 3 and 2, so it becomes 200 by 100, and Fit
        // centres it at x 50.
        const float k = std::max(0.0f, std::min(innerW / c->FWidth, innerH / c->FHeight));
        const float fw = c->FWidth * k, fh = c->FHeight * k;
        float x = room.Left + m.Left + (innerW - fw) / 2;
        if (c->FAlign == TAlignLayout::FitLeft) x = room.Left + m.Left;
        if (c->FAlign == TAlignLayout::FitRight) x = room.Left + m.Left + innerW - fw;
        place(c, x, room.Top + m.Top + (innerH - fh) / 2, fw, fh);
        break;
      }
      case TAlignLayout::None:
      case TAlignLayout::Scale: {
        // Anchors: a right or bottom anchor keeps the distance to that edge; with the opposite
        // anchor too, the control stretches.
        if (c->FParentWidth == w && c->FParentHeight == h) break;
        // With a stored right gap of 10, a control at 150 with width 40 and a parent grown from
        // 200 to 300: the right anchor alone moves it to 250, while left and right together keep
        // 150 and widen it to 140.
        float l = c->FLeft, t = c->FTop, cw = c->FWidth, ch = c->FHeight;
        if (c->FAnchors & akRight) {
          if (c->FAnchors & akLeft) cw = std::max(0.0f, w - c->FAnchorRight - l);
          else l = w - c->FAnchorRight - cw;
        }
        if (c->FAnchors & akBottom) {
          if (c->FAnchors & akTop) ch = std::max(0.0f, h - c->FAnchorBottom - t);
          else t = h - c->FAnchorBottom - ch;
        }
        const float keepRight = c->FAnchorRight, keepBottom = c->FAnchorBottom;
        place(c, l, t, cw, ch);
        c->FAnchorRight = keepRight;
        c->FAnchorBottom = keepBottom;
        // Records the size these gaps were applied at, so the next layout at the same size leaves
        // the control alone.
        c->FParentWidth = w;
        c->FParentHeight = h;
        break;
      }
      default: break;
    }
    // A child's resize handler may have destroyed this control, and then even FAligning must not
    // be written.
    if (!*alive) return;
  }
  // Cleared before the hook, so bounds that an override of DoRealign gives a child are stored as
  // its new anchor gaps.
  FAligning = false;
  DoRealign();
}

void TControl::DoRealign() {}

void TControl::DoAddObject(TFmxObject* AObject) {
  if (auto* c = dynamic_cast<TControl*>(AObject)) {
    // The child is already in the list, so the count less one is its own place: the third control
    // gets 2. A control that already has a tab order keeps it.
    if (c->FTabOrder < 0) c->FTabOrder = ControlsCount() - 1;
    // The gaps are taken against the new parent before any layout, since those from an earlier
    // parent mean nothing here.
    c->FParentWidth = FWidth;
    c->FParentHeight = FHeight;
    c->FAnchorRight = FWidth - (c->FLeft + c->FWidth);
    c->FAnchorBottom = FHeight - (c->FTop + c->FHeight);
    if (c->FAlign != TAlignLayout::None) AlignChildren();
    c->Repaint();
  }
}

// Runs once the child has lost its parent, so the child can no longer find the form to repaint
// itself. This control invalidates the vacated area for it.
void TControl::DoRemoveObject(TFmxObject* AObject) {
  auto* c = dynamic_cast<TControl*>(AObject);
  if (!c) return;
  if (TForm* form = Form()) {
    form->ControlRemoved(c);
    // Where the control was, in the form's coordinates.
    TRectF where = c->BoundsRect();
    const TPointF origin = LocalToAbsolute({0, 0});
    where.Offset(origin.X, origin.Y);
    form->InvalidateFormRect(where);
  }
  if (c->FAlign != TAlignLayout::None) AlignChildren();
}

// Drops the canvas made while off a form, so Canvas() chooses again for the new place in the tree.
void TControl::ParentChanged() { FMeasureCanvas.reset(); }

// Child order sets both the painting order and the order in which edges are handed out, so both
// are redone.
void TControl::ChildrenOrderChanged() {
  Repaint();
  AlignChildren();
}

void TControl::SetOpacity(float AOpacity) {
  // A value that is not finite counts as fully opaque.
  AOpacity = std::isfinite(AOpacity) ? std::clamp(AOpacity, 0.0f, 1.0f) : 1.0f;
  if (AOpacity == FOpacity) return;
  FOpacity = AOpacity;
  Repaint();
}

// Opacities multiply up the chain: 0.5 inside a parent of 0.5 gives 0.25.
float TControl::AbsoluteOpacity() const {
  float o = 1;
  for (const TControl* c = this; c; c = c->ParentControl()) o *= c->FOpacity;
  return o;
}

void TControl::SetClipChildren(bool AClip) {
  if (AClip == FClipChildren) return;
  FClipChildren = AClip;
  Repaint();
}

void TControl::SetVisible(bool AVisible) {
  if (AVisible == FVisible) return;
  // Hiding must repaint before the flag changes, because InvalidateRect ignores a hidden control;
  // showing repaints after it for the same reason.
  if (!AVisible) {
    Repaint();
    if (TForm* form = Form(); form && form != this) form->ControlRemoved(this);
  }
  FVisible = AVisible;
  if (AVisible) Repaint();
  if (FAlign != TAlignLayout::None) RequestParentRealign();
  VisibleChanged();
}

// The form's own visible flag is not counted, only those of the controls below it.
bool TControl::IsVisibleOnForm() const {
  for (const TControl* c = this; c; c = c->ParentControl()) {
    if (!c->FVisible && !dynamic_cast<const TForm*>(c)) return false;
  }
  return Form() != nullptr;
}

void TControl::SetEnabled(bool AEnabled) {
  if (AEnabled == FEnabled) return;
  FEnabled = AEnabled;
  if (!AEnabled)
    if (TForm* form = Form(); form && form != this) form->ControlRemoved(this);
  Repaint();
}

bool TControl::AbsoluteEnabled() const {
  for (const TControl* c = this; c; c = c->ParentControl())
    if (!c->FEnabled) return false;
  return true;
}

// Moves this control among its siblings and renumbers them all from 0. With A, B, C at 0, 1, 2,
// C->SetTabOrder(0) gives C 0, A 1, B 2. An order past the end puts it last, and without a parent
// control the number is simply stored.
void TControl::SetTabOrder(int32_t AOrder) {
  if (AOrder < 0) AOrder = 0;
  TControl* parent = ParentControl();
  if (!parent) {
    FTabOrder = AOrder;
    return;
  }
  // The siblings keep a gap-free order with this control moved to AOrder.
  std::vector<TControl*> siblings;
  for (TFmxObject* child : parent->FChildren)
    if (auto* c = dynamic_cast<TControl*>(child); c && c != this) siblings.push_back(c);
  // The stable sort keeps siblings with equal tab orders in child order.
  std::stable_sort(siblings.begin(), siblings.end(),
                   [](const TControl* A, const TControl* B) { return A->FTabOrder < B->FTabOrder; });
  const auto at = static_cast<size_t>(std::min<int64_t>(AOrder, static_cast<int64_t>(siblings.size())));
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), this);
  for (size_t i = 0; i < siblings.size(); ++i) siblings[i]->FTabOrder = static_cast<int32_t>(i);
}

bool TControl::IsFocused() const {
  TForm* form = Form();
  return form && form->Focused() == this;
}

bool TControl::SetFocus() {
  TForm* form = Form();
  if (!form || !CanFocus || !IsVisibleOnForm() || !AbsoluteEnabled()) return false;
  form->SetFocused(this);
  // Read back from the form, so true means the control holds the focus when the call ends.
  return form->Focused() == this;
}

void TControl::ResetFocus() {
  if (TForm* form = Form(); form && form->Focused() == this) form->SetFocused(nullptr);
}

// A hidden or disabled child drops out with everything below it, while one that merely cannot take
// the focus still has its children listed. A control comes before its descendants.
void TControl::GetTabList(std::vector<TControl*>& AList) const {
  std::vector<TControl*> children;
  for (TFmxObject* child : FChildren)
    if (auto* c = dynamic_cast<TControl*>(child); c && c->FVisible && c->FEnabled) children.push_back(c);
  std::stable_sort(children.begin(), children.end(),
                   [](const TControl* A, const TControl* B) { return A->FTabOrder < B->FTabOrder; });
  for (TControl* c : children) {
    if (c->CanFocus && c->TabStop) AList.push_back(c);
    c->GetTabList(AList);
  }
}

void TControl::Capture() {
  if (TForm* form = Form()) form->SetCaptured(this);
}

void TControl::ReleaseCapture() {
  // Does nothing unless this control holds the capture, so it cannot end another control's.
  if (TForm* form = Form(); form && form->Captured() == this) form->SetCaptured(nullptr);
}

bool TControl::IsCaptured() const {
  TForm* form = Form();
  return form && form->Captured() == this;
}

void TControl::Repaint() { InvalidateRect(LocalRect()); }

void TControl::InvalidateRect(const TRectF& ARect) {
  if (!FVisible) return;
  TForm* form = Form();
  if (!form) return;
  const TPointF origin = LocalToAbsolute({0, 0});
  TRectF r = ARect;
  r.Offset(origin.X, origin.Y);
  form->InvalidateFormRect(r);
}

float TControl::Scale() const {
  TForm* form = Form();
  return form ? form->WindowScale() : 1.0f;
}

std::unique_ptr<TBitmap> TControl::MakeScreenshot() {
  const float scale = Scale();
  // Rounds up so a partly covered last pixel is kept: a width of 10.5 at scale 1.5 gives 15.75,
  // hence 16 pixels.
  auto bitmap = std::make_unique<TBitmap>(static_cast<int32_t>(std::ceil(FWidth * scale)),
                                          static_cast<int32_t>(std::ceil(FHeight * scale)));
  bitmap->BitmapScale = scale;
  if (bitmap->IsEmpty()) return bitmap;
  cairo_t* cr = cairo_create(bitmap->Surface());
  TForm::PaintSubtree(this, cr, scale);
  cairo_destroy(cr);
  return bitmap;
}

// Off a form, the canvas is made on first use and lives only until the parent changes, so callers
// should not hold on to the pointer.
TCanvas* TControl::Canvas() {
  if (FPaintCanvas) return FPaintCanvas;
  if (TForm* form = Form()) return &form->MeasureCanvas();
  if (!FMeasureCanvas) FMeasureCanvas = std::make_unique<TCanvas>();
  return FMeasureCanvas.get();
}

void TControl::PaintControl(TCanvas& ACanvas) {
  FPaintCanvas = &ACanvas;
  // Clears the pointer on leaving the scope, an exception included, so Canvas() does not return a
  // canvas whose paint has ended.
  struct TReset {
    TControl* Self;
    std::shared_ptr<bool> Alive;
    ~TReset() {
      if (*Alive) Self->FPaintCanvas = nullptr;
    }
  } reset{this, FAlive};
  Paint();
  if (*FAlive && OnPaint) OnPaint(this, &ACanvas, LocalRect());
}

void TControl::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  if (OnMouseDown) OnMouseDown(this, AButton, AShift, AX, AY);
  if (AButton == TMouseButton::mbLeft) FPressed = true;
}

void TControl::MouseMove(TShiftState AShift, float AX, float AY) {
  if (OnMouseMove) OnMouseMove(this, AShift, AX, AY);
}

// The flag falls after the handler, so Pressed() still tells OnMouseUp that the press began here.
void TControl::MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  if (OnMouseUp) OnMouseUp(this, AButton, AShift, AX, AY);
  if (AButton == TMouseButton::mbLeft) FPressed = false;
}

void TControl::MouseWheel(TShiftState AShift, int32_t AWheelDelta, bool& AHandled) {
  if (OnMouseWheel) OnMouseWheel(this, AShift, AWheelDelta, AHandled);
}

// Key and character go on by reference, so zeros set by the handler reach the caller as well.
void TControl::KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) {
  if (OnKeyDown) OnKeyDown(this, AKey, AKeyChar, AShift);
}

void TControl::KeyUp(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) {
  if (OnKeyUp) OnKeyUp(this, AKey, AKeyChar, AShift);
}

// Only the text is kept; an override that draws the caret has to store its position itself.
void TControl::PreEditChanged(const std::u16string& AText, int32_t) {
  FPreEdit = AText;
  Repaint();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::DoEnter() {
  Repaint();
  if (OnEnter) OnEnter(this);
}

void TControl::DoExit() {
  // Drops unfinished composition text before the repaint, so it is not drawn once the focus has
  // left.
  FPreEdit.clear();
  Repaint();
  if (OnExit) OnExit(this);
}

void TControl::DoMouseEnter() {
  // Set before the handler runs, so IsMouseOver() already answers true inside it.
  FMouseOver = true;
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::DoMouseLeave() {
  FMouseOver = false;
  if (OnMouseLeave) OnMouseLeave(this);
}

}  // namespace Fmx
