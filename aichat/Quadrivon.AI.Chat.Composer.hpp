#pragma once
// TQuadrivonAIChatComposer: the input panel under the chat transcript view. A frame laid out in
// code: a progress row at the top (status label and progress bar, hidden until the first
// report), a multi-line memo for the prompt, and a row with "Send  (Ctrl+Enter)" and "Stop".
// It does not know the agent: it raises OnSend and OnStop, and the application reads Text, clears
// the memo, sets Busy and reports progress. While Busy, neither the Send button nor Ctrl+Enter
// sends. UI thread only.
#include <cstdint>
#include <string>

#include "Vcl.ComCtrls.hpp"
#include "Vcl.Controls.hpp"
#include "Vcl.Forms.hpp"
#include "Vcl.StdCtrls.hpp"

namespace Quadrivon::Vcl {

class TQuadrivonAIChatComposer : public ::Vcl::TFrame {
 public:
  explicit TQuadrivonAIChatComposer(::Vcl::TComponent* AOwner);

  // The frame never shrinks below this when the progress row goes.
  static constexpr int32_t MinHeight = 100;
  static constexpr int32_t ProgressRowHeight = 28;

  // The frame's children (owned by the frame).
  ::Vcl::TPanel* ProgressHost() const noexcept { return FProgressHost; }
  ::Vcl::TProgressBar* ProgressBar() const noexcept { return FProgressBar; }
  ::Vcl::TLabel* LblProgress() const noexcept { return FLblProgress; }
  ::Vcl::TPanel* Buttons() const noexcept { return FButtons; }
  ::Vcl::TButton* BtnSend() const noexcept { return FBtnSend; }
  ::Vcl::TButton* BtnStop() const noexcept { return FBtnStop; }
  ::Vcl::TMemo* Memo() const noexcept { return FMemo; }

  void Clear();
  std::u16string Text() const;
  void SetText(std::u16string_view AText);
  // Busy: Send disabled, Stop enabled, the memo read-only; leaving it hides the progress row.
  bool Busy() const noexcept;
  void SetBusy(bool AValue);
  // Shows the progress row (the frame grows by its height the first time): "%d%%  status" with
  // the percentage clamped to 0..100, or the status alone and a running marquee when
  // indeterminate.
  void SetProgress(int32_t APercent, const std::u16string& AStatus, bool AIndeterminate);
  void ClearProgress();
  void ApplyChrome(::Vcl::TColor APanelBg, ::Vcl::TColor AEditBg, ::Vcl::TColor AText, const std::u16string& AFontName);

  // Sender is always the composer.
  ::Vcl::TNotifyEvent OnSend;
  ::Vcl::TNotifyEvent OnStop;

  // Ctrl+Enter (other modifiers allowed) sends when not busy; the key is consumed either way.
  void MemoKeyDown(uint16_t& AKey, ::Vcl::TShiftState AShift);
  void BtnSendClick();
  void BtnStopClick();

 private:
  ::Vcl::TPanel* FProgressHost;
  ::Vcl::TProgressBar* FProgressBar;
  ::Vcl::TLabel* FLblProgress;
  ::Vcl::TPanel* FButtons;
  ::Vcl::TButton* FBtnSend;
  ::Vcl::TButton* FBtnStop;
  ::Vcl::TMemo* FMemo;
};

}  // namespace Quadrivon::Vcl
