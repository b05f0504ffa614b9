#pragma once
// TQuadrivonAIChatComposerFmx: the FireMonkey prompt input under the chat view: a progress row
// at the top (status label and bar, hidden until the first report), a memo for the prompt, Send
// along the bottom and Stop at the right. It never talks to the agent: it raises OnSend and
// OnStop, and the application reads Text, clears the memo, sets Busy and reports progress.
// While Busy, Send is disabled and neither the button nor Ctrl+Enter sends. UI thread only.

#include <cstdint>
#include <string>

#include "FMX.Layouts.hpp"
#include "FMX.Memo.hpp"
#include "FMX.StdCtrls.hpp"

namespace Quadrivon::Fmx {

class TQuadrivonAIChatComposerFmx : public ::Fmx::TLayout {
 public:
  explicit TQuadrivonAIChatComposerFmx(::Fmx::TComponent* AOwner);

  static constexpr float MinHeight = 100;
  static constexpr float ProgressRowHeight = 28;

  ::Fmx::TMemo* Memo() const noexcept { return FMemo; }
  ::Fmx::TButton* BtnSend() const noexcept { return FBtnSend; }
  ::Fmx::TButton* BtnStop() const noexcept { return FBtnStop; }
  ::Fmx::TLayout* ProgressHost() const noexcept { return FProgressHost; }
  ::Fmx::TLabel* LblProgress() const noexcept { return FLblProgress; }
  ::Fmx::TProgressBar* ProgressBar() const noexcept { return FProgressBar; }

  void Clear();
  std::u16string Text() const { return FMemo->Text(); }
  void SetText(const std::u16string& AText) { FMemo->SetText(AText); }
  // Busy: Send disabled, Stop enabled, the memo read-only; leaving it hides the progress row.
  bool Busy() const noexcept { return !FBtnSend->Enabled(); }
  void SetBusy(bool AValue);
  // "%d%%  status" with the percentage clamped to 0..100, or the status alone and a fixed partial
  // bar when indeterminate; the composer grows by the row the first time.
  void SetProgress(int32_t APercent, const std::u16string& AStatus, bool AIndeterminate);
  void ClearProgress();

  // Sender is always the composer.
  ::Fmx::TNotifyEvent OnSend;
  ::Fmx::TNotifyEvent OnStop;

  // Ctrl+Enter sends (when not busy) and is consumed.
  void MemoKeyDown(uint16_t& AKey, char16_t& AKeyChar, ::Fmx::TShiftState AShift);
  void BtnSendClick();
  void BtnStopClick();

 private:
  ::Fmx::TMemo* FMemo = nullptr;
  ::Fmx::TButton* FBtnSend = nullptr;
  ::Fmx::TButton* FBtnStop = nullptr;
  ::Fmx::TLayout* FProgressHost = nullptr;
  ::Fmx::TLabel* FLblProgress = nullptr;
  ::Fmx::TProgressBar* FProgressBar = nullptr;
};

}  // namespace Quadrivon::Fmx
