/*
 * Builds the prompt input and turns its clicks and keys into two events. The state lives in the
 * controls: Busy reads the enabled flag of Send, and the height of the progress host tells whether
 * the composer has already grown for the row. SetProgress adds that height once and ClearProgress
 * takes it back, so repeated reports do not add up. Ending the busy state also goes through
 * ClearProgress.
 */
#include "Quadrivon.AI.Chat.Composer.Fmx.hpp"

#include <algorithm>

namespace Quadrivon::Fmx {

TQuadrivonAIChatComposerFmx::TQuadrivonAIChatComposerFmx(::Fmx::TComponent* AOwner) : TLayout(AOwner) {
  SetHeight(132);
  FProgressHost = new ::Fmx::TLayout(this);
  FProgressHost->SetParent(this);
  FProgressHost->SetHeight(0);
  FProgressHost->SetAlign(::Fmx::TAlignLayout::Top);
  FProgressHost->SetMargins({8, 2, 8, 0});
  FProgressHost->SetVisible(false);

  FLblProgress = new ::Fmx::TLabel(FProgressHost);
  FLblProgress->SetParent(FProgressHost);
  FLblProgress->SetHeight(16);
  FLblProgress->SetAlign(::Fmx::TAlignLayout::Top);
  FLblProgress->TextSettings().Font.Size = 12;

  FProgressBar = new ::Fmx::TProgressBar(FProgressHost);
  FProgressBar->SetParent(FProgressHost);
  FProgressBar->SetHeight(6);
  FProgressBar->SetAlign(::Fmx::TAlignLayout::Bottom);
  FProgressBar->SetMax(100);

  FBtnSend = new ::Fmx::TButton(this);
  FBtnSend->SetParent(this);
  FBtnSend->SetHeight(30);
  FBtnSend->SetAlign(::Fmx::TAlignLayout::Bottom);
  FBtnSend->SetMargins({8, 2, 100, 4});
  FBtnSend->SetText(u"Send");
  FBtnSend->OnClick = [this](::Fmx::TObject*) { BtnSendClick(); };

  FBtnStop = new ::Fmx::TButton(this);
  FBtnStop->SetParent(this);
  FBtnStop->SetWidth(88);
  FBtnStop->SetAlign(::Fmx::TAlignLayout::Right);
  FBtnStop->SetMargins({0, 78, 8, 4});
  FBtnStop->SetText(u"Stop");
  FBtnStop->SetEnabled(false);
  FBtnStop->OnClick = [this](::Fmx::TObject*) { BtnStopClick(); };

  FMemo = new ::Fmx::TMemo(this);
  FMemo->SetParent(this);
  FMemo->SetAlign(::Fmx::TAlignLayout::Client);
  FMemo->SetMargins({8, 4, 8, 36});
  FMemo->WordWrap = true;
  FMemo->OnKeyDown = [this](::Fmx::TObject*, uint16_t& AKey, char16_t& AKeyChar, ::Fmx::TShiftState AShift) {
    MemoKeyDown(AKey, AKeyChar, AShift);
  };
}

void TQuadrivonAIChatComposerFmx::Clear() { FMemo->SetText(u""); }

void TQuadrivonAIChatComposerFmx::SetBusy(bool AValue) {
  FBtnSend->SetEnabled(!AValue);
  FBtnStop->SetEnabled(AValue);
  FMemo->ReadOnly = AValue;
  if (!AValue) ClearProgress();
}

void TQuadrivonAIChatComposerFmx::SetProgress(int32_t APercent, const std::u16string& AStatus, bool AIndeterminate) {
  // The first report takes a composer of 132 to 132 + 28 - 0 = 160. Later reports find the row at
  // 28 and visible and leave the height alone.
  if (!FProgressHost->Visible() || FProgressHost->Height() < ProgressRowHeight) {
    if (FProgressHost->Height() < ProgressRowHeight) SetHeight(Height() + ProgressRowHeight - FProgressHost->Height());
    FProgressHost->SetHeight(ProgressRowHeight);
    FProgressHost->SetVisible(true);
  }
  const int32_t p = std::clamp(APercent, 0, 100);
  if (AIndeterminate) {
    FLblProgress->SetText(AStatus);
    FProgressBar->SetValue(35);
  } else {
    const std::string percent = std::to_string(p);
    // The digits are plain ASCII, so widening them char by char gives valid UTF-16.
    FLblProgress->SetText(std::u16string(percent.begin(), percent.end()) + u"%  " + AStatus);
    FProgressBar->SetValue(static_cast<float>(p));
  }
}

void TQuadrivonAIChatComposerFmx::ClearProgress() {
  // Read before the row is set to 0, as it tells how much to give back: 160 - 28 = 132. A second
  // call finds 0 and does not shrink the composer again.
  const float h = FProgressHost->Height();
  FProgressHost->SetVisible(false);
  FProgressHost->SetHeight(0);
  if (h > 0) SetHeight(std::max(MinHeight, Height() - h));
  FProgressBar->SetValue(0);
  FLblProgress->SetText(u"");
}

void TQuadrivonAIChatComposerFmx::MemoKeyDown(uint16_t& AKey, char16_t& AKeyChar, ::Fmx::TShiftState AShift) {
  (void)AKeyChar;
  if (AKey != 13 || (AShift & ::Fmx::ssCtrl) == 0) return;
  // Consumed while busy too, so that Ctrl+Enter never reaches the memo as input.
  AKey = 0;
  if (!Busy()) BtnSendClick();
}

void TQuadrivonAIChatComposerFmx::BtnSendClick() {
  // MemoKeyDown has checked this already; the test here covers the click handler and direct
  // callers.
  if (Busy()) return;
  if (OnSend) OnSend(this);
}

void TQuadrivonAIChatComposerFmx::BtnStopClick() {
  if (OnStop) OnStop(this);
}

}  // namespace Quadrivon::Fmx
