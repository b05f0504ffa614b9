#pragma once
// TFmxQuadrivonFormulaBar: the strip across the top of the FireMonkey spreadsheet: an address box
// naming the selection and, beside it, the active cell's content in a formula editor. Both are
// in-place rich editors in the formula-bar look, each in a rounded frame. The bar writes the
// edited cell through a TCellEditCommand run by the workbook's undo manager, and only when the text
// (or its formatting) changed: clicking in and out writes nothing. Committed text is read as the
// cell editor reads it (TGridController::ValueFromEditText), so TRUE, error words and numbers
// keep their kind. The address text, the cell text and the commit rule are the front ends' shared
// ones (Quadrivon.Frontend.FormulaBar).

#include <cstdint>
#include <string>

#include "FMX.Layouts.hpp"
#include "FMX.Objects.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.InplaceRichEdit.Fmx.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon::Fmx {

class TFmxQuadrivonGridView;

class TFmxQuadrivonFormulaBar : public ::Fmx::TLayout {
 public:
  explicit TFmxQuadrivonFormulaBar(::Fmx::TComponent* AOwner);

  void Link(TWorkbook* AWorkbook, TGridController* AController);
  // The grid view whose data validation a commit passes first (none: no validation).
  void SetGridView(TFmxQuadrivonGridView* AView) noexcept { FView = AView; }
  void UpdateFromSelection();
  void SyncPlainText(std::u16string_view AText);
  std::u16string GetPlainText() const;
  TRichTextRuns GetRuns() const;
  bool HasRichFormatting() const;
  bool HasFormulaEditFocus() const;
  bool HasEditFocus() const;
  void ApplyEditFont(const TCellFontInfo& AFont);
  void RefreshLayout() { DoResize(); }
  void ApplyTheme(const TQuadrivonUiTheme* ATheme);
  void ApplyFont(const ::Fmx::TFont* AFont);
  float PreferredHeight();
  void FitToFont();
  float TargetHeight() const noexcept { return FTargetHeight; }
  void SetTargetHeight(float AValue);
  // True when a cell was written.
  bool CommitFormulaEdit();
  std::u16string SelectionIndicatorText() const;
  bool EditStarted() const noexcept { return FEditStarted; }

  TFmxQuadrivonInplaceRichEdit* AddressEdit() const noexcept { return FAddressEdit; }
  TFmxQuadrivonInplaceRichEdit* FormulaEdit() const noexcept { return FFormulaEdit; }
  ::Fmx::TRectangle* AddressFrame() const noexcept { return FAddressFrame; }
  ::Fmx::TRectangle* FormulaFrame() const noexcept { return FFormulaFrame; }

  ::Fmx::TNotifyEvent OnFormulaEdited;
  ::Fmx::TNotifyEvent OnCancelled;
  ::Fmx::TNotifyEvent OnTextChanged;

 protected:
  void Resize() override;

 private:
  void ConfigureEditor(TFmxQuadrivonInplaceRichEdit* AEditor, bool AReadOnly);
  void DoResize();
  void SyncEditFrame(::Fmx::TRectangle* AFrame, TFmxQuadrivonInplaceRichEdit* AEditor, float AX, float AY, float AW,
                     float AH);
  static float FrameCornerRadius(float AHeight) noexcept;
  void EnsureEditStarted();
  void SyncFocusedBorder();
  void FormulaChanged();
  void FormulaCancel();
  void FormulaEnter();
  void FormulaExit();

  TWorkbook* FWorkbook = nullptr;
  TGridController* FController = nullptr;
  ::Fmx::TRectangle* FBarBg;
  ::Fmx::TRectangle* FAddressFrame;
  ::Fmx::TRectangle* FFormulaFrame;
  TFmxQuadrivonInplaceRichEdit* FAddressEdit;
  TFmxQuadrivonInplaceRichEdit* FFormulaEdit;
  bool FUpdating = false;
  bool FEditStarted = false;
  bool FCommitting = false;
  TFmxQuadrivonGridView* FView = nullptr;
  TCell FOldCell;
  TCellAddress FEditAddress;
  int32_t FEditSheetIndex = -1;
  std::u16string FLoadedText;
  TRichTextRuns FLoadedRuns;
  TCellFontInfo FBarFont;
  uint32_t FBarText = 0xFF000000;
  float FTargetHeight = 0;
};

}  // namespace Quadrivon::Fmx
