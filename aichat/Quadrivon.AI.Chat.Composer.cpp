// The chat composer: its layout, the busy state, progress and the send keys.

#include "Quadrivon.AI.Chat.Composer.hpp"

#include <algorithm>

#include "Quadrivon.Strings.hpp"

namespace Quadrivon::Vcl {

TQuadrivonAIChatComposer::TQuadrivonAIChatComposer(::Vcl::TComponent* AOwner) : TFrame(AOwner) {
  // The start bounds of the children follow from this size and the padding: 360 - 8 - 8 = 344
  // wide, the buttons at 132 - 4 - 32 = 96, and the memo from 6 + 28 = 34 for 62 pixels down to
  // 96.
  SetBounds(0, 0, 360, 132);
  Padding = {8, 6, 8, 4};
  ParentBackground = false;

  FProgressHost = new ::Vcl::TPanel(this);
  FProgressHost->SetParent(this);
  FProgressHost->SetBounds(8, 6, 344, ProgressRowHeight);
  FProgressHost->SetAlign(::Vcl::alTop);
  FProgressHost->SetTabOrder(0);

  FLblProgress = new ::Vcl::TLabel(this);
  FLblProgress->SetParent(FProgressHost);
  FLblProgress->AutoSize = false;
  FLblProgress->SetBounds(0, 0, 344, 14);
  FLblProgress->SetAlign(::Vcl::alTop);
  FLblProgress->EllipsisPosition = ::Vcl::epEndEllipsis;
  FLblProgress->ParentFont = false;
  FLblProgress->Font.Name = u"Segoe UI";
  FLblProgress->Font.Height = -11;
  FLblProgress->Font.Color = ::Vcl::clGrayText;
  FLblProgress->SetCaption(u"Working...");

  FProgressBar = new ::Vcl::TProgressBar(this);
  FProgressBar->SetParent(FProgressHost);
  FProgressBar->SetBounds(0, 14, 344, 10);
  FProgressBar->SetAlign(::Vcl::alClient);
  FProgressBar->SetRange(0, 100);

  FButtons = new ::Vcl::TPanel(this);
  FButtons->SetParent(this);
  FButtons->SetBounds(8, 96, 344, 32);
  FButtons->SetAlign(::Vcl::alBottom);
  FButtons->Padding = {0, 3, 0, 3};
  FButtons->SetTabOrder(1);

  FBtnStop = new ::Vcl::TButton(this);
  FBtnStop->SetParent(FButtons);
  FBtnStop->SetBounds(244, 3, 100, 26);
  FBtnStop->AlignWithMargins = true;
  FBtnStop->Margins = {8, 0, 0, 0};
  FBtnStop->SetAlign(::Vcl::alRight);
  FBtnStop->Caption = u"Stop";
  FBtnStop->Enabled = false;
  FBtnStop->SetTabOrder(0);
  FBtnStop->OnClick = [this](::Vcl::TComponent*) { BtnStopClick(); };

  FBtnSend = new ::Vcl::TButton(this);
  FBtnSend->SetParent(FButtons);
  FBtnSend->SetBounds(0, 3, 236, 26);
  FBtnSend->SetAlign(::Vcl::alClient);
  FBtnSend->Caption = u"Send  (Ctrl+Enter)";
  FBtnSend->SetTabOrder(1);
  FBtnSend->OnClick = [this](::Vcl::TComponent*) { BtnSendClick(); };

  FMemo = new ::Vcl::TMemo(this);
  FMemo->SetParent(this);
  FMemo->SetBounds(8, 34, 344, 62);
  FMemo->SetAlign(::Vcl::alClient);
  FMemo->ParentFont = false;
  FMemo->Font.Name = u"Segoe UI";
  FMemo->Font.Height = -13;
  FMemo->Font.Color = ::Vcl::clWindowText;
  FMemo->ScrollBars = ::Vcl::ssVertical;
  // Plain Enter makes a new line in the prompt; MemoKeyDown reacts to Enter only together with
  // Ctrl.
  FMemo->WantReturns = true;
  FMemo->SetTabOrder(1);
  FMemo->OnKeyDown = [this](::Vcl::TComponent*, uint16_t& AKey, uint32_t AShift) { MemoKeyDown(AKey, AShift); };

  // Idle: the progress row hidden and without height.
  FProgressHost->SetVisible(false);
  // The height has to be 0 and not just hidden: SetProgress and ClearProgress take it as the
  // amount the frame has grown. With 28 left here the first report would not enlarge the frame,
  // and the clearing would still shrink it.
  FProgressHost->SetBounds(FProgressHost->Left(), FProgressHost->Top(), FProgressHost->Width(), 0);
  AlignControls();
}

void TQuadrivonAIChatComposer::Clear() { FMemo->Clear(); }
std::u16string TQuadrivonAIChatComposer::Text() const { return FMemo->Text(); }
void TQuadrivonAIChatComposer::SetText(std::u16string_view AText) { FMemo->SetText(AText); }

// There is no separate flag, so disabling Send by other means also counts as busy.
bool TQuadrivonAIChatComposer::Busy() const noexcept { return !FBtnSend->Enabled; }

void TQuadrivonAIChatComposer::SetBusy(bool AValue) {
  FBtnSend->Enabled = !AValue;
  FBtnStop->Enabled = AValue;
  FMemo->ReadOnly = AValue;
  FBtnSend->Invalidate();
  FBtnStop->Invalidate();
  if (!AValue) ClearProgress();
}

void TQuadrivonAIChatComposer::SetProgress(int32_t APercent, const std::u16string& AStatus, bool AIndeterminate) {
  const int32_t h = FProgressHost->Height();
  if (!FProgressHost->Visible() || h < ProgressRowHeight) {
    // Grows by the part of the row that is missing, so a frame of 132 becomes 160 at the first
    // report and keeps that height at the next ones.
    if (h < ProgressRowHeight) SetBounds(Left(), Top(), Width(), Height() + ProgressRowHeight - h);
    FProgressHost->SetBounds(FProgressHost->Left(), FProgressHost->Top(), FProgressHost->Width(), ProgressRowHeight);
    FProgressHost->SetVisible(true);
  }
  const int32_t p = std::clamp(APercent, 0, 100);
  FLblProgress->SetCaption(AIndeterminate ? AStatus : IntToText(p) + u"%  " + AStatus);
  if (AIndeterminate) {
    FProgressBar->SetStyle(::Vcl::pbstMarquee);
    FProgressBar->SetMarqueeInterval(30);
    FProgressBar->SetPosition(0);
  } else {
    // The style is set before the position, so a change from the marquee to a percentage ends with
    // the bar at p.
    FProgressBar->SetStyle(::Vcl::pbstNormal);
    FProgressBar->SetPosition(p);
  }
  AlignControls();
  Invalidate();
}

void TQuadrivonAIChatComposer::ClearProgress() {
  // Kept before the row loses its height; 0 means the frame has not grown, which makes repeated
  // calls harmless to its size.
  const int32_t h = FProgressHost->Height();
  FProgressHost->SetVisible(false);
  FProgressHost->SetBounds(FProgressHost->Left(), FProgressHost->Top(), FProgressHost->Width(), 0);
  // A frame of 160 goes back to 132. One of 120 would come to 92 and stops at 100.
  if (h > 0) SetBounds(Left(), Top(), Width(), std::max(MinHeight, Height() - h));
  FProgressBar->SetStyle(::Vcl::pbstNormal);
  FProgressBar->SetPosition(0);
  FLblProgress->SetCaption(u"");
  AlignControls();
  Invalidate();
}

void TQuadrivonAIChatComposer::ApplyChrome(::Vcl::TColor APanelBg, ::Vcl::TColor AEditBg, ::Vcl::TColor AText,
                                           const std::u16string& AFontName) {
  // With the parent's background switched off, the panel colours set here are the ones that show.
  ParentBackground = false;
  Color = APanelBg;
  FButtons->ParentBackground = false;
  FButtons->Color = APanelBg;
  FProgressHost->Color = APanelBg;
  FLblProgress->Font.Color = AText;
  FMemo->Color = AEditBg;
  FMemo->Font.Color = AText;
  // An empty name keeps the present font. The name goes to the memo only; the label takes just the
  // text colour.
  if (!AFontName.empty()) FMemo->Font.Name = AFontName;
  Invalidate();
}

void TQuadrivonAIChatComposer::MemoKeyDown(uint16_t& AKey, ::Vcl::TShiftState AShift) {
  if (AKey != ::Vcl::VK_RETURN || !(AShift & ::Vcl::ssCtrl)) return;
  // Cleared before the busy test, so the key counts as handled even when nothing is sent and the
  // memo, which accepts returns, does not act on it as well.
  AKey = 0;
  if (!Busy()) BtnSendClick();
}

// MemoKeyDown tests Busy before it calls this, and a disabled button raises no click. Other
// callers have to test Busy themselves.
void TQuadrivonAIChatComposer::BtnSendClick() {
  if (OnSend) OnSend(this);
}

void TQuadrivonAIChatComposer::BtnStopClick() {
  if (OnStop) OnStop(this);
}

}  // namespace Quadrivon::Vcl
