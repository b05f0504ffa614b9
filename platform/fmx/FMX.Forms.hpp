#pragma once
// FireMonkey forms over platform/ui windows: a form is a control that owns a window, paints its
// tree into it through one TCanvas at the window's scale (pixels per inch over 96: whole numbers
// under GTK, any value such as 1.5 headless) and turns the window's input into the controls'
// input (hit testing, capture, hover, focus, the tab list, keys as virtual keys or KeyChars).
// A form's size and its controls' geometry are logical units; the window gets them times the
// scale, and a scale change keeps the logical size.
//
// A painting control that raises leaves the canvas as balanced as it found it: the form restores
// the states it saved and hands the exception to Application()->OnException (dropped when none).
// ShowModal runs platform/ui's modal loop (scripted results headless).

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FMX.Controls.hpp"
#include "Quadrivon.Platform.Ui.hpp"

namespace Fmx {

enum class TFormStyle : uint8_t { Normal, Popup };

using TCloseAction = uint8_t;
enum : TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& AAction)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& ACanClose)>;

class TForm : public TControl, public Quadrivon::Platform::IUiWindowEvents {
 public:
  explicit TForm(TComponent* AOwner, TFormStyle AStyle = TFormStyle::Normal);
  ~TForm() override;

  TForm* Form() const override { return const_cast<TForm*>(this); }
  TFormStyle FormStyle() const noexcept { return FStyle; }
  std::u16string Caption() const { return FCaption; }
  void SetCaption(const std::u16string& ACaption);
  // The background painted under the controls.
  TBrush Fill{TBrushKind::Solid, TAlphaColors::White};

  // Client size in logical units; the window follows (times the scale).
  float ClientWidth() const noexcept { return FWidth; }
  float ClientHeight() const noexcept { return FHeight; }
  void SetClientSize(float AWidth, float AHeight) { SetBounds(FLeft, FTop, AWidth, AHeight); }
  void SetBounds(float ALeft, float ATop, float AWidth, float AHeight) override;
  // Device pixels per logical unit: the window's pixels per inch over 96.
  float WindowScale() const noexcept { return FScale; }

  void Show();
  void Hide();
  // Ends a modal run with mrCancel when no result was set; otherwise, when CloseQuery allows it,
  // OnClose decides (hide by default).
  void Close();
  // Whether the form may close: OnCloseQuery's answer (true without a handler). Asked before a
  // modeless form closes, by Close or by the window system's close button.
  virtual bool CloseQuery();
  // Shows the form and runs the modal loop until ModalResult is set, hides it and returns the
  // result. A form already running modally returns mrCancel at once.
  int32_t ShowModal();
  int32_t ModalResult() const noexcept { return FModalResult; }
  void SetModalResult(int32_t AValue) noexcept { FModalResult = AValue; }
  bool IsModal() const noexcept { return FModal; }
  bool Active() const;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  // The focused control (null: the form itself takes the keys).
  TControl* Focused() const noexcept { return FFocused; }
  void SetFocused(TControl* AControl);
  TControl* ActiveControl() const noexcept { return FFocused; }
  // Moves the focus to the next (or previous) control of the tab list after ACurrent, wrapping.
  void SelectNext(TControl* ACurrent, bool AForward);
  TControl* Captured() const noexcept { return FCaptured; }
  void SetCaptured(TControl* AControl);
  // The topmost visible, enabled control with hit testing at a point of the form (null: none).
  TControl* ObjectAtPoint(TPointF APoint);

  // A popup form: floats over its parent form's window, never takes the focus, hides for good
  // with its parent. With TakesOwnerKeys it takes the parent's keys first while it shows (a
  // dropped list); a press in the parent outside the anchor control hides it.
  void SetPopupParent(TForm* AParent, TControl* AAnchor = nullptr);
  TForm* PopupParent() const noexcept { return FPopupParent; }
  bool TakesOwnerKeys = false;
  TForm* KeyPopup() const;

  Quadrivon::Platform::IUiWindow* Window() const noexcept { return FWindow.get(); }
  // The device-pixel rectangle of a logical one (grown to whole pixels).
  Quadrivon::Platform::TUiRect DeviceRect(const TRectF& ARect) const;
  void InvalidateFormRect(const TRectF& ARect);
  // Paints what is invalid now.
  void UpdateWindow();
  // A canvas for measuring at the form's scale outside a paint.
  TCanvas& MeasureCanvas() noexcept { return FMeasureCanvas; }
  // Paints the whole form into a Cairo context whose user space is device pixels at AScale.
  void PaintTo(cairo_t* ACr, float AScale);
  // Paints a control and its children with the control's top-left corner at the context's origin.
  static void PaintSubtree(TControl* AControl, cairo_t* ACr, float AScale);
  void ControlRemoved(TControl* AControl);
  // Key events the focused control and the tab keys left.
  TKeyEvent OnKeyDownPreview;

  // Hints: resting the pointer on a control with ShowHint and a Hint (its own or the nearest
  // parent's) for Application()->HintPause shows the text in a popup under the pointer that lets
  // the pointer through; a press, a key or leaving the control hides it.
  bool HintShowing() const;
  const std::u16string& HintText() const noexcept { return FHintText; }
  TForm* HintWindow() const noexcept { return FHintWindow; }
  void CancelHint();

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
  static void PaintTree(TControl* AControl, TCanvas& ACanvas, cairo_t* ACr, const TMatrix& AOrigin);
  TControl* MouseTarget(float AX, float AY, TPointF& ALocal);
  void SetHot(TControl* AControl);
  void SyncWindowBounds();
  void DispatchKey(uint16_t AKey, char16_t AChar, uint32_t AShift);
  TPointF ToLogical(int32_t AX, int32_t AY) const;
  void ShowHintNow();
  void SetScale(float AScale);
  void UiFocusLost();
  // Keys reach this form: it is the one the user types into (see the .cpp).
  void KeysArrive();

  TFormStyle FStyle;
  std::u16string FCaption;
  std::unique_ptr<Quadrivon::Platform::IUiWindow> FWindow;
  float FScale = 1;
  TCanvas FMeasureCanvas;
  TControl* FFocused = nullptr;
  TControl* FCaptured = nullptr;
  TControl* FHot = nullptr;
  TControl* FPressed = nullptr;
  uint32_t FButtonsDown = 0;  // ssLeft, ssRight, ssMiddle of the buttons held
  bool FSyncingBounds = false;
  int32_t FModalResult = 0;
  bool FModal = false;
  TForm* FPopupParent = nullptr;
  TControl* FPopupAnchor = nullptr;
  std::shared_ptr<const bool> FAnchorAlive;
  std::vector<TForm*> FPopupForms;
  TTimer* FHintTimer = nullptr;
  TForm* FHintWindow = nullptr;
  std::u16string FHintText;
};

class TApplication : public TComponent {
 public:
  TApplication() : TComponent(nullptr) {}
  // Exceptions the framework caught (a control's paint that raised).
  std::function<void(TObject* Sender, std::exception_ptr AError)> OnException;
  void HandleException(TObject* Sender, std::exception_ptr AError);
  // One turn of the event loop.
  void ProcessMessages();
  TForm* MainForm = nullptr;
  // Milliseconds the pointer rests before a hint shows.
  uint32_t HintPause = 500;
};

TApplication* Application();
// The form that has the focus, or null.
TForm* ActiveForm();

}  // namespace Fmx
