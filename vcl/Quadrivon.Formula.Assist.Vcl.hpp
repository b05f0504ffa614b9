#pragma once
// The completion list under the in-place editor while a formula is typed: function names, defined
// names and sheet names that complete the name before the caret. The list lives in a popup window
// that never takes the focus from the editor; the editor offers it every key first. The popup's
// parent is the editor's form, so that the list is placed against it and goes with it.
#include <cstdint>
#include <memory>

#include "Quadrivon.InplaceRichEdit.hpp"
#include "Vcl.Controls.hpp"
#include "Vcl.StdCtrls.hpp"

namespace Quadrivon {
class TWorkbook;
}

namespace Quadrivon::Vcl {

class TFormulaAssistForm : public ::Vcl::TForm {
 public:
  TFormulaAssistForm() : TForm(nullptr, ::Vcl::fsPopup) {}
};

class TQuadrivonFormulaAssistPopup {
 public:
  static constexpr int32_t MaxItems = 12;
  TQuadrivonFormulaAssistPopup();
  ~TQuadrivonFormulaAssistPopup();
  TQuadrivonFormulaAssistPopup(const TQuadrivonFormulaAssistPopup&) = delete;
  TQuadrivonFormulaAssistPopup& operator=(const TQuadrivonFormulaAssistPopup&) = delete;

  void Attach(TQuadrivonInplaceRichEdit* AEditor, TWorkbook* AWorkbook) noexcept;
  void SetEnabled(bool AEnabled);
  void UpdateFromEditor();
  void Hide();
  bool Visible() const;
  // Up, Down, Tab, Enter and Escape while the list shows; true (and AKey 0) when handled.
  bool HandleKey(uint16_t& AKey, ::Vcl::TShiftState AShift);
  // Moves the editor's caret to the next (previous) argument of the call around it.
  bool TryTabArgument(bool ABackward);
  ::Vcl::TListBox* List() const noexcept { return FList; }
  TFormulaAssistForm* Form() const noexcept { return FForm.get(); }

 private:
  void ApplySelected();
  std::unique_ptr<TFormulaAssistForm> FForm;
  ::Vcl::TListBox* FList;
  TQuadrivonInplaceRichEdit* FEditor = nullptr;
  TWorkbook* FWorkbook = nullptr;
  int32_t FPrefixStart = 0;
  bool FEnabled = true;
};

}  // namespace Quadrivon::Vcl
