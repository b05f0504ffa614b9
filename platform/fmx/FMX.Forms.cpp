#include "FMX.Forms.hpp"

#include <algorithm>
#include <cmath>

#include "FMX.Menus.hpp"

namespace Fmx {

namespace P = Quadrivon::Platform;

namespace {

TForm* GActiveForm = nullptr;

// The hint's window: the text on a pale face with a border.
class THintForm final : public TForm {
 public:
  THintForm(TForm* AParent) : TForm(nullptr, TFormStyle::Popup) {
    Fill.Color = 0xFFFFFFE1;
    SetPopupParent(AParent);
    if (Window()) Window()->SetInputTransparent(true);
  }
  std::u16string Text;

 protected:
  void Paint() override {
    TForm::Paint();
    TCanvas& canvas = *Canvas();
    canvas.Stroke = TStrokeBrush(TBrushKind::Solid, 0xFF767676);
    canvas.DrawRect({0.5f, 0.5f, std::max(0.5f, Width() - 0.5f), std::max(0.5f, Height() - 0.5f)}, 1);
    canvas.Fill = TBrush(TBrushKind::Solid, TAlphaColors::Black);
    canvas.FillText({4, 2, Width() - 4, Height() - 2}, Text, false, 1, 0, TTextAlign::Leading, TTextAlign::Center);
  }
};

// The control whose hint shows for a control under the pointer: itself or the nearest parent
// with ShowHint and a hint.
TControl* HintSource(TControl* AControl) {
  for (TControl* c = AControl; c; c = c->ParentControl())
    if (c->ShowHint && !c->Hint.empty()) return c;
  return nullptr;
}

TMouseButton ToButton(P::TUiMouseButton AButton) {
  return AButton == P::umbLeft    ? TMouseButton::mbLeft
         : AButton == P::umbRight ? TMouseButton::mbRight
                                  : TMouseButton::mbMiddle;
}

P::TUiCursor ToUiCursor(TCursor ACursor) {
  switch (ACursor) {
    case crArrow: return P::ucArrow;
    case crCross: return P::ucCross;
    case crIBeam: return P::ucIBeam;
    case crSizeNS:
    case crVSplit: return P::ucSizeNS;
    case crSizeWE:
    case crHSplit: return P::ucSizeWE;
    case crHandPoint: return P::ucHand;
    case crSizeAll: return P::ucSizeAll;
    default: return P::ucDefault;
  }
}

uint32_t ButtonFlag(TMouseButton AButton) {
  return AButton == TMouseButton::mbLeft ? ssLeft : AButton == TMouseButton::mbRight ? ssRight : ssMiddle;
}

float ScaleOfPpi(int32_t APpi) { return APpi > 0 ? static_cast<float>(APpi) / 96.0f : 1.0f; }

// Device pixels for a logical length (at least 0, at most platform/ui's largest window).
int32_t DeviceLength(float ALogical, float AScale) {
  const double v = static_cast<double>(ALogical) * AScale;
  if (!std::isfinite(v) || v <= 0) return 0;
  return static_cast<int32_t>(std::min(std::lround(v), 32767L));
}

}  // namespace

// --- TForm ---

TForm::TForm(TComponent* AOwner, TFormStyle AStyle) : TControl(AOwner), FStyle(AStyle) {
  P::IUiWindow* ownerWindow = nullptr;
  TForm* ownerForm = nullptr;
  if (auto* ownerControl = dynamic_cast<TControl*>(AOwner)) ownerForm = ownerControl->Form();
  if (ownerForm) ownerWindow = ownerForm->Window();
  // A popup floats over the form of the control that owns it; a dialog belongs to that form.
  FWindow = P::UiBackend().CreateWindow(AStyle == TFormStyle::Popup ? P::uwkPopup : P::uwkToplevel, this, ownerWindow);
  FScale = FWindow ? ScaleOfPpi(FWindow->PixelsPerInch()) : 1.0f;
  // A popup is drawn at the scale of the form it floats over.
  if (AStyle == TFormStyle::Popup && ownerForm) FScale = ownerForm->FScale;
  FMeasureCanvas.SetTarget(nullptr, FScale);
  if (AStyle == TFormStyle::Popup && ownerForm) SetPopupParent(ownerForm, dynamic_cast<TControl*>(AOwner));
}

TForm::~TForm() {
  // The hint's timer and window are owned components: they go with the rest.
  FHintTimer = nullptr;
  FHintWindow = nullptr;
  DestroyComponents();
  // Controls still parented here (not owned by the form) lose their parent while the form is whole.
  for (TFmxObject* child : std::vector<TFmxObject*>(FChildren)) child->SetParent(nullptr);
  SetPopupParent(nullptr);
  for (TForm* popup : FPopupForms) {
    popup->FPopupParent = nullptr;
    popup->FPopupAnchor = nullptr;
    popup->FAnchorAlive.reset();
  }
  FPopupForms.clear();
  FFocused = FCaptured = FHot = FPressed = nullptr;
  if (GActiveForm == this) GActiveForm = nullptr;
  if (Application()->MainForm == this) Application()->MainForm = nullptr;
  FWindow.reset();
}

void TForm::SetCaption(const std::u16string& ACaption) {
  FCaption = ACaption;
  if (FWindow) FWindow->SetTitle(ACaption);
}

void TForm::SetBounds(float ALeft, float ATop, float AWidth, float AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  SyncWindowBounds();
}

void TForm::SyncWindowBounds() {
  if (!FWindow || FSyncingBounds) return;
  FSyncingBounds = true;
  FWindow->SetBounds(static_cast<int32_t>(std::lround(std::clamp(FLeft * FScale, -1.0e6f, 1.0e6f))),
                     static_cast<int32_t>(std::lround(std::clamp(FTop * FScale, -1.0e6f, 1.0e6f))),
                     DeviceLength(FWidth, FScale), DeviceLength(FHeight, FScale));
  FSyncingBounds = false;
}

void TForm::Show() {
  SyncWindowBounds();
  if (!FWindow) return;
  if (FStyle == TFormStyle::Popup) {
    FWindow->Show(false);
  } else {
    FWindow->Show(true);
    GActiveForm = this;
    if (!FFocused) SelectNext(nullptr, true);
  }
  if (OnShow) OnShow(this);
}

void TForm::Hide() {
  CancelHint();
  const bool wasVisible = FWindow && FWindow->Visible();
  if (FWindow) FWindow->Hide();
  if (FCaptured) SetCaptured(nullptr);
  if (GActiveForm == this) GActiveForm = nullptr;
  if (wasVisible && OnHide) OnHide(this);
}

void TForm::Close() {
  if (FModal) {
    if (FModalResult == mrNone) FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caHide || action == caFree) Hide();
  if (action == caFree) {
    auto alive = AliveToken();
    P::UiBackend().PostTask([this, alive] {
      if (*alive) delete this;
    });
  }
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

// The window hides itself when this says yes; a modal run ends through its loop as before.
bool TForm::UiCloseQuery() { return FModal || CloseQuery(); }

int32_t TForm::ShowModal() {
  if (FModal) return mrCancel;
  FModalResult = mrNone;
  FModal = true;
  TForm* const previous = GActiveForm;
  Show();
  struct TEnd {
    TForm* Form;
    TForm* Previous;
    ~TEnd() {
      Form->FModal = false;
      Form->Hide();
      if (Previous) GActiveForm = Previous;
    }
  } end{this, previous};
  const int32_t result = P::UiBackend().RunModal(FModalResult);
  FModalResult = result == mrNone ? mrCancel : result;
  return FModalResult;
}

bool TForm::Active() const { return GActiveForm == this; }

void TForm::SetFocused(TControl* AControl) {
  if (AControl == FFocused) return;
  if (AControl && (AControl->Form() != this || !AControl->CanFocus)) return;
  TControl* old = FFocused;
  FFocused = AControl;
  if (old) {
    auto alive = AliveToken();
    old->DoExit();
    if (!*alive || FFocused != AControl) return;  // the exit moved the focus elsewhere
  }
  if (AControl) AControl->DoEnter();
}

void TForm::SelectNext(TControl* ACurrent, bool AForward) {
  std::vector<TControl*> list;
  GetTabList(list);
  if (list.empty()) return;
  const auto n = static_cast<int64_t>(list.size());
  int64_t start = -1;
  for (int64_t i = 0; i < n; ++i)
    if (list[static_cast<size_t>(i)] == ACurrent) start = i;
  if (start < 0) start = AForward ? -1 : n;
  for (int64_t step = 1; step <= n; ++step) {
    const int64_t i = ((start + (AForward ? step : -step)) % n + n) % n;
    TControl* candidate = list[static_cast<size_t>(i)];
    if (candidate == ACurrent) break;
    if (candidate->SetFocus()) return;
  }
}

void TForm::SetCaptured(TControl* AControl) {
  FCaptured = AControl;
  if (FWindow) FWindow->SetCapture(AControl != nullptr);
}

TControl* TForm::ObjectAtPoint(TPointF APoint) {
  // Depth first from the top of the z-order; a control without hit testing lets the point through
  // to what lies below but its children still take it.
  std::function<TControl*(TControl*, TPointF)> find = [&](TControl* AControl, TPointF ALocal) -> TControl* {
    if (!AControl->Visible() || !AControl->Enabled()) return nullptr;
    const bool inside = AControl->LocalRect().Contains(ALocal);
    if (AControl->ClipChildren() && !inside) return nullptr;
    for (int32_t i = AControl->ChildrenCount() - 1; i >= 0; --i) {
      auto* child = dynamic_cast<TControl*>(AControl->Children(i));
      if (!child) continue;
      if (TControl* hit = find(child, {ALocal.X - child->Position().X, ALocal.Y - child->Position().Y})) return hit;
    }
    return inside && AControl->HitTest ? AControl : nullptr;
  };
  for (int32_t i = ChildrenCount() - 1; i >= 0; --i) {
    auto* child = dynamic_cast<TControl*>(Children(i));
    if (!child) continue;
    if (TControl* hit = find(child, {APoint.X - child->Position().X, APoint.Y - child->Position().Y})) return hit;
  }
  return nullptr;
}

void TForm::SetPopupParent(TForm* AParent, TControl* AAnchor) {
  if (AParent == this) return;
  if (AParent != FPopupParent) {
    if (FPopupParent) std::erase(FPopupParent->FPopupForms, this);
    FPopupParent = AParent;
    if (AParent) AParent->FPopupForms.push_back(this);
    if (AParent) SetScale(AParent->FScale);
    if (FWindow && FStyle == TFormStyle::Popup) FWindow->SetOwner(AParent ? AParent->Window() : nullptr);
  }
  FPopupAnchor = AParent ? AAnchor : nullptr;
  FAnchorAlive = FPopupAnchor ? FPopupAnchor->AliveToken() : nullptr;
}

TForm* TForm::KeyPopup() const {
  for (auto it = FPopupForms.rbegin(); it != FPopupForms.rend(); ++it)
    if ((*it)->TakesOwnerKeys && (*it)->Window() && (*it)->Window()->Visible()) return *it;
  return nullptr;
}

P::TUiRect TForm::DeviceRect(const TRectF& ARect) const {
  const auto lo = [this](float V) {
    return static_cast<int32_t>(std::clamp(std::floor(static_cast<double>(V) * FScale), -1.0e6, 1.0e6));
  };
  const auto hi = [this](float V) {
    return static_cast<int32_t>(std::clamp(std::ceil(static_cast<double>(V) * FScale), -1.0e6, 1.0e6));
  };
  // One pixel more on each side for antialiased edges.
  return {lo(ARect.Left) - 1, lo(ARect.Top) - 1, hi(ARect.Right) + 1, hi(ARect.Bottom) + 1};
}

void TForm::InvalidateFormRect(const TRectF& ARect) {
  if (!FWindow || !std::isfinite(ARect.Left) || !std::isfinite(ARect.Right) || !std::isfinite(ARect.Top) ||
      !std::isfinite(ARect.Bottom))
    return;
  const P::TUiRect rect = DeviceRect(ARect);
  if (rect.Empty()) return;
  FWindow->Invalidate(&rect);
}

void TForm::UpdateWindow() {
  if (FWindow) FWindow->Update();
}

void TForm::ControlRemoved(TControl* AControl) {
  const auto inside = [&](TControl* AWho) {
    for (TControl* c = AWho; c; c = c->ParentControl())
      if (c == AControl) return true;
    return false;
  };
  if (inside(FFocused)) FFocused = nullptr;
  if (inside(FCaptured)) SetCaptured(nullptr);
  if (inside(FHot)) {
    FHot = nullptr;
    CancelHint();
  }
  if (inside(FPressed)) FPressed = nullptr;
}

void TForm::Paint() {
  FPaintCanvas->Fill = Fill;
  FPaintCanvas->FillRect(LocalRect(), 1);
}

void TForm::PaintTree(TControl* AControl, TCanvas& ACanvas, cairo_t* ACr, const TMatrix& AOrigin) {
  const bool isForm = dynamic_cast<TForm*>(AControl) != nullptr;
  if (!AControl->Visible() && !isForm) return;
  if (AControl->Opacity() <= 0) return;
  // A control outside what is being painted is left out, and its children with it when they
  // cannot reach outside it (clipped, or none).
  if (!isForm && (AControl->ClipChildren() || AControl->ChildrenCount() == 0)) {
    ACanvas.SetMatrix(AOrigin);
    const TRectF clip = ACanvas.ClipRect();  // in the form's logical units
    const TRectF r = AControl->AbsoluteRect();
    // One device pixel of slack for antialiased edges and strokes centred on the border.
    const float slack = 1 / ACanvas.Scale();
    if (r.Right + slack < clip.Left || r.Left - slack > clip.Right || r.Bottom + slack < clip.Top ||
        r.Top - slack > clip.Bottom)
      return;
  }
  auto alive = AControl->AliveToken();
  const int32_t depth = ACanvas.StateDepth();
  ACanvas.SaveState();
  const bool group = AControl->Opacity() < 1;
  if (group) cairo_push_group(ACr);
  try {
    ACanvas.SetMatrix(AControl->AbsoluteMatrix() * AOrigin);
    ACanvas.Fill = TBrush(TBrushKind::Solid, TAlphaColors::Black);
    ACanvas.Stroke = TStrokeBrush();
    ACanvas.Font = TFont();
    AControl->PaintControl(ACanvas);
  } catch (...) {
    // The control's own states go; the painting of the rest goes on.
    ACanvas.RestoreToDepth(depth + 1);
    Application()->HandleException(AControl, std::current_exception());
  }
  ACanvas.RestoreToDepth(depth + 1);
  if (*alive) {
    if (AControl->ClipChildren()) {
      ACanvas.SetMatrix(AControl->AbsoluteMatrix() * AOrigin);
      ACanvas.IntersectClipRect(AControl->LocalRect());
    }
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(ACr, &x1, &y1, &x2, &y2);
    if (x2 > x1 && y2 > y1) {
      std::vector<TControl*> children;
      for (int32_t i = 0; i < AControl->ChildrenCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(AControl->Children(i))) children.push_back(c);
      for (TControl* child : children) PaintTree(child, ACanvas, ACr, AOrigin);
    }
  }
  if (group) {
    cairo_pop_group_to_source(ACr);
    cairo_save(ACr);
    cairo_identity_matrix(ACr);
    cairo_paint_with_alpha(ACr, AControl->Opacity());
    cairo_restore(ACr);
  }
  ACanvas.RestoreToDepth(depth);
}

void TForm::PaintTo(cairo_t* ACr, float AScale) { PaintSubtree(this, ACr, AScale); }

void TForm::PaintSubtree(TControl* AControl, cairo_t* ACr, float AScale) {
  if (!ACr || !AControl) return;
  TCanvas canvas(ACr, AScale);
  if (!canvas.BeginScene()) return;
  // The control's corner at the origin: its absolute place taken back.
  const TPointF at = AControl->LocalToAbsolute({0, 0});
  PaintTree(AControl, canvas, ACr, TMatrix::CreateTranslation(-at.X, -at.Y));
  canvas.EndScene();
}

void TForm::UiPaint(cairo_t* ACr, const P::TUiRect&) { PaintTo(ACr, FScale); }

TPointF TForm::ToLogical(int32_t AX, int32_t AY) const { return {AX / FScale, AY / FScale}; }

TControl* TForm::MouseTarget(float AX, float AY, TPointF& ALocal) {
  TControl* target = FCaptured ? FCaptured : ObjectAtPoint({AX, AY});
  if (!target) target = this;
  ALocal = target == this ? TPointF{AX, AY} : target->AbsoluteToLocal({AX, AY});
  return target;
}

bool TForm::HintShowing() const { return FHintWindow && FHintWindow->Window() && FHintWindow->Window()->Visible(); }

void TForm::CancelHint() {
  if (FHintTimer) FHintTimer->SetEnabled(false);
  if (HintShowing()) FHintWindow->Hide();
}

void TForm::ShowHintNow() {
  if (FHintTimer) FHintTimer->SetEnabled(false);
  TControl* source = HintSource(FHot);
  if (!source || !FWindow || !FWindow->Visible()) return;
  FHintText = source->Hint;
  if (!FHintWindow) {
    auto* hint = new THintForm(this);
    hint->ChangeOwner(this);
    hint->Stored = false;
    FHintWindow = hint;
  }
  auto* hint = static_cast<THintForm*>(FHintWindow);
  hint->Text = FHintText;
  TCanvas& measure = FMeasureCanvas;
  measure.Font = TFont();
  const float w = measure.TextWidth(FHintText) + 10, h = measure.TextHeight(FHintText) + 6;
  const P::TUiPoint at = P::UiBackend().CursorPos();
  hint->SetBounds(at.X / FScale, at.Y / FScale + 20, w, h);
  hint->Show();
  hint->Repaint();
}

void TForm::SetHot(TControl* AControl) {
  if (AControl == FHot) return;
  CancelHint();
  TControl* old = FHot;
  FHot = AControl;
  if (HintSource(AControl)) {
    if (!FHintTimer) {
      FHintTimer = new TTimer(this);
      FHintTimer->Stored = false;
      FHintTimer->SetEnabled(false);
      FHintTimer->OnTimer = [this](TObject*) { ShowHintNow(); };
    }
    FHintTimer->SetInterval(std::max<uint32_t>(1, Application()->HintPause));
    FHintTimer->SetEnabled(true);
  }
  if (old) old->DoMouseLeave();
  if (AControl && AControl != this) AControl->DoMouseEnter();
  TCursor cursor = crDefault;
  for (TControl* c = AControl; c && cursor == crDefault; c = c->ParentControl()) cursor = c->Cursor;
  if (FWindow) FWindow->SetCursor(ToUiCursor(cursor));
}

void TForm::UiMouseDown(P::TUiMouseButton AButton, uint32_t AShift, int32_t AX, int32_t AY) {
  CancelHint();
  const TPointF at = ToLogical(AX, AY);
  TPointF local;
  TControl* target = MouseTarget(at.X, at.Y, local);
  // A press outside a dropped list closes it; a press on the control it drops from is that
  // control's to handle.
  for (TForm* popup : std::vector<TForm*>(FPopupForms)) {
    if (!popup->TakesOwnerKeys || !popup->Window() || !popup->Window()->Visible()) continue;
    bool onAnchor = false;
    TControl* anchor = popup->FAnchorAlive && *popup->FAnchorAlive ? popup->FPopupAnchor : nullptr;
    for (TControl* c = target; c && !onAnchor; c = c->ParentControl()) onAnchor = c == anchor;
    if (!onAnchor) popup->Hide();
  }
  if (!target->AbsoluteEnabled()) return;
  auto alive = target->AliveToken();
  // A press gives the focus to the control (or the nearest parent that takes it).
  for (TControl* c = target; c && c != this; c = c->ParentControl())
    if (c->CanFocus) {
      c->SetFocus();
      break;
    }
  if (!*alive) return;
  const TMouseButton button = ToButton(AButton);
  if (button == TMouseButton::mbLeft) {
    FPressed = target;
    if (target->AutoCapture) SetCaptured(target);
  }
  // The shift state names the buttons held, the one pressed included, whatever the backend says.
  FButtonsDown |= ButtonFlag(button);
  AShift |= FButtonsDown;
  target->MouseDown(button, AShift, local.X, local.Y);
  if (*alive && (AShift & ssDouble)) target->DblClick();
}

void TForm::UiMouseMove(uint32_t AShift, int32_t AX, int32_t AY) {
  const TPointF at = ToLogical(AX, AY);
  TPointF local;
  TControl* target = MouseTarget(at.X, at.Y, local);
  if (!FCaptured) SetHot(target == this ? nullptr : target);
  target->MouseMove(AShift | FButtonsDown, local.X, local.Y);
}

void TForm::UiMouseUp(P::TUiMouseButton AButton, uint32_t AShift, int32_t AX, int32_t AY) {
  const TPointF at = ToLogical(AX, AY);
  TPointF local;
  TControl* target = MouseTarget(at.X, at.Y, local);
  auto alive = target->AliveToken();
  const TMouseButton button = ToButton(AButton);
  FButtonsDown &= ~ButtonFlag(button);
  const bool click = button == TMouseButton::mbLeft && FPressed == target && target->LocalRect().Contains(local);
  if (button == TMouseButton::mbLeft) {
    FPressed = nullptr;
    if (FCaptured == target) SetCaptured(nullptr);
  }
  target->MouseUp(button, AShift, local.X, local.Y);
  if (*alive && click && target->AbsoluteEnabled()) target->Click();
  // After a captured drag the pointer may rest over another control.
  if (!FCaptured) {
    TControl* under = ObjectAtPoint(at);
    SetHot(under);
  }
  if (*alive && button == TMouseButton::mbRight) {
    for (TControl* c = target; c; c = c->ParentControl()) {
      if (!c->PopupMenu) continue;
      const TPointF screen = target->LocalToScreen(local);
      c->PopupMenu->PopupComponent = c;
      c->PopupMenu->Popup(screen.X, screen.Y);
      break;
    }
  }
}

void TForm::UiMouseWheel(int32_t ADelta, uint32_t AShift, int32_t AX, int32_t AY) {
  const TPointF at = ToLogical(AX, AY);
  TPointF local;
  TControl* target = MouseTarget(at.X, at.Y, local);
  for (TControl* c = target; c; c = c->ParentControl()) {
    bool handled = false;
    auto alive = AliveToken();
    c->MouseWheel(AShift, ADelta, handled);
    if (handled || !*alive) return;
  }
}

void TForm::UiMouseLeave() {
  if (!FCaptured) SetHot(nullptr);
}

void TForm::UiFocusLost() {
  // A release the window never saw (the focus went elsewhere mid-drag) ends the press.
  FButtonsDown = 0;
  FPressed = nullptr;
  if (FCaptured) SetCaptured(nullptr);
}

void TForm::DispatchKey(uint16_t AKey, char16_t AChar, uint32_t AShift) {
  auto alive = AliveToken();
  if (TForm* popup = KeyPopup()) {
    uint16_t key = AKey;
    char16_t ch = AChar;
    auto popupAlive = popup->AliveToken();
    // The popup's focused control first, then the popup itself.
    if (popup->FFocused) popup->FFocused->KeyDown(key, ch, AShift);
    if (*alive && *popupAlive && (key != 0 || ch != 0)) popup->KeyDown(key, ch, AShift);
    if (!*alive || (key == 0 && ch == 0)) return;
    AKey = key;
    AChar = ch;
  }
  uint16_t key = AKey;
  char16_t ch = AChar;
  if (FFocused) {
    FFocused->KeyDown(key, ch, AShift);
    if (!*alive || (key == 0 && ch == 0)) return;
  }
  // Tab moves the focus along the tab list when the focused control left it.
  if (key == vkTab && !(AShift & (ssCtrl | ssAlt))) {
    SelectNext(FFocused, !(AShift & ssShift));
    return;
  }
  if (OnKeyDownPreview) OnKeyDownPreview(this, key, ch, AShift);
  if (*alive && (key != 0 || ch != 0)) TControl::KeyDown(key, ch, AShift);
}

// Without a window manager the window system can report a focus-out late, after a dialog closed
// and this form was made active again: the form it names inactive still gets the keys. Keys that
// arrive make it the active form again (unless a modal form runs).
void TForm::KeysArrive() {
  if (FStyle == TFormStyle::Popup || GActiveForm == this || (GActiveForm && GActiveForm->FModal)) return;
  GActiveForm = this;
}

void TForm::UiKeyDown(uint16_t AKey, uint32_t AShift) {
  if (AKey == 0) return;
  KeysArrive();
  CancelHint();
  DispatchKey(AKey, 0, AShift);
}

void TForm::UiKeyUp(uint16_t AKey, uint32_t AShift) {
  uint16_t key = AKey;
  char16_t ch = 0;
  if (TForm* popup = KeyPopup()) {
    TControl* taker = popup->FFocused ? popup->FFocused : popup;
    taker->KeyUp(key, ch, AShift);
    if (key == 0) return;
  }
  if (FFocused) FFocused->KeyUp(key, ch, AShift);
  else TControl::KeyUp(key, ch, AShift);
}

void TForm::UiChar(char16_t AChar) {
  // Control characters came as their virtual keys already (Enter, Tab, Backspace, Escape).
  if (AChar < 32 || AChar == 127) return;
  KeysArrive();
  DispatchKey(0, AChar, 0);
}

void TForm::UiPreEdit(const std::u16string& AText, int32_t ACaret) {
  if (FFocused) FFocused->PreEditChanged(AText, ACaret);
}

void TForm::UiResize(int32_t AWidth, int32_t AHeight) {
  const float w = AWidth / FScale, h = AHeight / FScale;
  if (DeviceLength(FWidth, FScale) == AWidth && DeviceLength(FHeight, FScale) == AHeight) return;
  FSyncingBounds = true;
  TControl::SetBounds(FLeft, FTop, w, h);
  FSyncingBounds = false;
}

void TForm::UiScaleChanged(int32_t APixelsPerInch) {
  // A popup keeps the scale of the form it floats over.
  if (FStyle == TFormStyle::Popup && FPopupParent) return;
  SetScale(ScaleOfPpi(APixelsPerInch));
}

void TForm::SetScale(float AScale) {
  if (AScale == FScale) return;
  FScale = AScale;
  FMeasureCanvas.SetTarget(nullptr, FScale);
  // The logical size stays; the window grows or shrinks with the scale.
  SyncWindowBounds();
  if (FWindow) FWindow->Invalidate(nullptr);
  for (TForm* popup : FPopupForms) popup->SetScale(AScale);
}

void TForm::UiFocusChanged(bool AFocused) {
  if (AFocused) {
    GActiveForm = this;
    return;
  }
  if (GActiveForm == this) GActiveForm = nullptr;
  UiFocusLost();
}

// --- TApplication ---

void TApplication::HandleException(TObject* Sender, std::exception_ptr AError) {
  if (OnException) OnException(Sender, AError);
}

void TApplication::ProcessMessages() { P::UiBackend().ProcessMessages(); }

TApplication* Application() {
  static TApplication app;
  return &app;
}

TForm* ActiveForm() { return GActiveForm; }

}  // namespace Fmx
