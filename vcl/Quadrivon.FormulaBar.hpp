#pragma once
// TQuadrivonFormulaBar: the strip above the grid with the name box (the name or address of the
// selection, read only) and the formula editor (the active cell's content). A change in the
// formula editor starts an edit that Enter, Tab or leaving the editor commits as one cell-edit
// undo step and Escape drops. The bar commits only what the grid's own editor may: its editor is
// read only when the bound grid view refuses editing (read-only view, locked cell of a protected
// sheet), and a commit passes the cell's data validation with the same message boxes.
//
// The bar sizes itself from its font and the pixels per inch it is laid out for: PreferredHeight
// is the height its font needs, FitToFont takes it (or TargetHeight when that is larger). Each
// editor sits in a rounded frame, drawn thicker in the focus colour while the editor has the
// focus. On a right-to-left sheet (or with SetBiDiRightToLeft) the name box is on the right.
#include <cstdint>
#include <functional>
#include <string>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.InplaceRichEdit.hpp"
#include "Vcl.Controls.hpp"
#include "Vcl.Graphics.hpp"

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
  std::u16string GetPlainText() const { return FFormulaEdit ? FFormulaEdit->PlainText() : std::u16string(); }
  TRichTextRuns GetRuns() const { return FFormulaEdit ? FFormulaEdit->GetRuns() : TRichTextRuns{}; }
  bool HasRichFormatting() const { return FFormulaEdit && FFormulaEdit->HasRichFormatting(); }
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
  // Takes AFont's name, size and style for the bar and both editors (keeping the bar's text
  // colour), then fits the height to it. Nil does nothing.
  void ApplyFont(const ::Vcl::TFont* AFont);
  const ::Vcl::TFont& Font() const noexcept { return FFont; }
  const TCellFontInfo& BarFont() const noexcept { return FBarFont; }

  // ---- sizing ----
  int32_t PreferredHeight();
  int32_t FormulaBarGridGap() const noexcept;
  // Only while visible: the height becomes PreferredHeight, or TargetHeight when that is larger.
  void FitToFont();
  int32_t TargetHeight() const noexcept { return FTargetHeight; }
  // Negative values count as 0; a change fits the bar again.
  void SetTargetHeight(int32_t AValue);
  void RefreshLayout() { Resize(); }
  // The frames of the name box and the formula editor, in client coordinates.
  ::Vcl::TRect AddressFrame() const noexcept { return FAddressFrame; }
  ::Vcl::TRect FormulaFrame() const noexcept { return FFormulaFrame; }
  // The name box goes right and the formula editor left of it: set by the owner, or by a sheet
  // shown right to left.
  void SetBiDiRightToLeft(bool AValue);
  bool UseRightToLeftAlignment() const;
  void ChangeScale(int32_t AM, int32_t AD) override;
  void WndProc(::Vcl::TMessage& AMessage) override;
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
  static constexpr uint32_t CMRelayout = 0x8071;
  int32_t Scaled(int32_t AValue) const noexcept;
  int32_t FrameHeight();
  void ConfigureEditor(TQuadrivonInplaceRichEdit* AEdit, bool AReadOnly);
  void PaintEditFrame(const ::Vcl::TRect& R, bool AFocused);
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
  ::Vcl::TColor FFocusColor = 0xFFBF00;
  ::Vcl::TFont FFont;
  TCellFontInfo FBarFont;
  int32_t FTargetHeight = 0;
  bool FBiDiRightToLeft = false;
  bool FLaidOutRightToLeft = false;
  bool FRelayoutPending = false;
  ::Vcl::TRect FAddressFrame, FFormulaFrame;
  // What the formula editor showed when it was loaded, to tell an edit that changed nothing.
  std::u16string FLoadedText;
  TRichTextRuns FLoadedRuns;
  bool FEditStarted = false;
  bool FCommitting = false;
  TCell FOldCell;
  TCellAddress FEditAddress;
  int32_t FEditSheetIndex = -1;
};

}  // namespace Quadrivon::Vcl
