#pragma once
// TQuadrivonFormulaBar: the strip above the grid with the name box (the name or address of the
// selection, read only) and the formula editor (the active cell's content). A change in the
// formula editor starts an edit that Enter, Tab or leaving the editor commits as one cell-edit
// undo step and Escape drops. The bar commits only what the grid's own editor may: its editor is
// read only when the bound grid view refuses editing (read-only view, locked cell of a protected
// sheet), and a commit passes the cell's data validation with the same message boxes.
#include <cstdint>
#include <functional>
#include <string>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.InplaceRichEdit.hpp"
#include "Vcl.Controls.hpp"

namespace Quadrivon {
class TWorkbook;
class TGridController;
class TQuadrivonUiTheme;
}  // namespace Quadrivon

namespace Quadrivon::Vcl {

class TQuadrivonGridView;

class TQuadrivonFormulaBar : public ::Vcl::TCustomControl {
 public:
  explicit TQuadrivonFormulaBar(::Vcl::TComponent* AOwner);

  void Link(TWorkbook* AWorkbook, TGridController* AController);
  // The grid view whose editing rules (read only, protection, validation) the bar follows.
  void SetGridView(TQuadrivonGridView* AView) noexcept { FView = AView; }
  void UpdateFromSelection();
  void SyncPlainText(const std::u16string& AText);
  std::u16string GetPlainText() const { return FFormulaEdit->PlainText(); }
  std::u16string AddressText() const { return FAddressEdit->PlainText(); }
  bool HasEditFocus() const { return FAddressEdit->Focused() || FFormulaEdit->Focused(); }
  bool HasFormulaEditFocus() const { return FFormulaEdit->Focused(); }
  bool EditStarted() const noexcept { return FEditStarted; }
  TQuadrivonInplaceRichEdit* FormulaEdit() const noexcept { return FFormulaEdit; }
  TQuadrivonInplaceRichEdit* AddressEdit() const noexcept { return FAddressEdit; }
  // Writes the edit; false when there was nothing to write or validation refused it.
  bool CommitFormulaEdit();
  // The name of a defined name (not a print area or print titles) or table whose range is
  // exactly the selection, else the selection's address.
  std::u16string SelectionIndicatorText() const;
  void ApplyTheme(const TQuadrivonUiTheme* ATheme);
  // Applies every attribute of AFont to the selection, or to the whole text when nothing is
  // selected; this starts an edit of the cell like typing does.
  void ApplyEditFont(const TCellFontInfo& AFont);

  ::Vcl::TNotifyEvent OnFormulaEdited;
  ::Vcl::TNotifyEvent OnCancelled;
  ::Vcl::TNotifyEvent OnTextChanged;

 protected:
  void Paint() override;
  void Resize() override;

 private:
  bool NameForRange(const TCellRange& ARange, std::u16string& AName) const;
  void FormulaChanged();
  void FormulaCancel();
  void FormulaExit();

  TWorkbook* FWorkbook = nullptr;
  TGridController* FController = nullptr;
  TQuadrivonGridView* FView = nullptr;
  TQuadrivonInplaceRichEdit* FAddressEdit = nullptr;
  TQuadrivonInplaceRichEdit* FFormulaEdit = nullptr;
  bool FUpdating = false;
  ::Vcl::TColor FFrameColor = 0xC0C0C0;
  bool FEditStarted = false;
  bool FCommitting = false;
  TCell FOldCell;
  TCellAddress FEditAddress;
  int32_t FEditSheetIndex = -1;
};

}  // namespace Quadrivon::Vcl
