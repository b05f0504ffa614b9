#pragma once
// TQuadrivonAIHost: the assistant's host over one VCL spreadsheet control. The rules are the
// shared control host's (Frontend::TControlAIHost); this class gives it the VCL control's grid
// repaint, clipboard, clipboard pictures, printing and preview. Main thread only.
#include <memory>

#include "Quadrivon.Frontend.AIHost.hpp"

namespace Quadrivon::Vcl {

class TQuadrivon;

using Frontend::TQuadrivonAIConfirmEvent;

class TQuadrivonAIHost final : public Frontend::TControlAIHost, public std::enable_shared_from_this<TQuadrivonAIHost> {
  struct TKey {};

 public:
  // Raises "TQuadrivonAIHost: spreadsheet is nil" for a null control. The control learns of the
  // new host and detaches it when it goes.
  static std::shared_ptr<TQuadrivonAIHost> Create(TQuadrivon* ASpreadsheet);
  TQuadrivonAIHost(TKey, TQuadrivon* ASpreadsheet);

  // The control served; null once it has been destroyed.
  TQuadrivon* Spreadsheet() const noexcept { return FSpreadsheet; }
  void Detach() noexcept override;

 private:
  TQuadrivon* FSpreadsheet;
};

}  // namespace Quadrivon::Vcl
