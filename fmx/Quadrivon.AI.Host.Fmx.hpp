#pragma once
// TFmxQuadrivonAIHost: the assistant's host over one FireMonkey spreadsheet control, the twin of
// the VCL TQuadrivonAIHost. The rules are the shared control host's (Frontend::TControlAIHost);
// this class gives it the FireMonkey control's grid repaint, clipboard, clipboard pictures,
// printing and preview. Printing uses the default print job; there is no print dialog to ask.
// Main thread only.
#include <memory>

#include "Quadrivon.Frontend.AIHost.hpp"

namespace Quadrivon::Fmx {

class TFmxQuadrivon;

using Frontend::TQuadrivonAIConfirmEvent;

class TFmxQuadrivonAIHost final : public Frontend::TControlAIHost,
                                  public std::enable_shared_from_this<TFmxQuadrivonAIHost> {
  struct TKey {};

 public:
  // Raises "TFmxQuadrivonAIHost: spreadsheet is nil" for a null control. The control learns of
  // the new host and detaches it when it goes.
  static std::shared_ptr<TFmxQuadrivonAIHost> Create(TFmxQuadrivon* ASpreadsheet);
  TFmxQuadrivonAIHost(TKey, TFmxQuadrivon* ASpreadsheet);

  // The control served; null once it has been destroyed.
  TFmxQuadrivon* Spreadsheet() const noexcept { return FSpreadsheet; }
  void Detach() noexcept override;

 private:
  TFmxQuadrivon* FSpreadsheet;
};

}  // namespace Quadrivon::Fmx
