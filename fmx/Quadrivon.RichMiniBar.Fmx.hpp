#pragma once
// TFmxQuadrivonRichMiniBar: the small floating font bar the FMX grid view shows above the in-cell
// editor while a cell's text is edited. It changes the font of the linked editor's selection (or
// of the text about to be typed): family, size, bold, italic, underline, colour (cycling through
// eight colours), one point larger or smaller. Its fill button cycles through five fills and only
// reports the choice (OnFillColor); the grid view takes it over for the cell at commit. Every
// action gives the editor the focus back.
//
// The family and size lists are drop-down lists (combo boxes, children of the bar): a press opens
// the list and a pick applies. The bar paints its buttons and the colour and fill strips itself; a
// press on a button's place runs its action.

#include <cstdint>
#include <string>
#include <vector>

#include "FMX.Controls.hpp"
#include "FMX.ListBox.hpp"
#include "Quadrivon.InplaceRichEdit.Fmx.hpp"
#include "Quadrivon.UiTheme.hpp"

namespace Quadrivon::Fmx {

class TFmxQuadrivonRichMiniBar : public ::Fmx::TControl {
 public:
  explicit TFmxQuadrivonRichMiniBar(::Fmx::TComponent* AOwner);

  void LinkEditor(TFmxQuadrivonInplaceRichEdit* AEditor) noexcept { FEditor = AEditor; }
  // Above the editor rectangle (in the bar's parent's coordinates), or 4 below it when there is no
  // room above.
  void ShowAbove(const ::Fmx::TRectF& AEditorLocalRect);
  void SyncFromEditor();
  void ApplyTheme(const TQuadrivonUiTheme* ATheme);

  uint32_t FillColor = 0xFFFFFF00;
  ::Fmx::TNotifyEvent OnFillColor;

  // ---- the actions (also run by presses on the bar) ----
  void FontChange(int32_t AItemIndex);
  void SizeChange(int32_t AItemIndex);
  void BoldClick();
  void ItalicClick();
  void UnderlineClick();
  void ColorClick();
  void GrowClick();
  void ShrinkClick();
  void FillClick();

  ::Fmx::TComboBox* FontCombo() const noexcept { return FFontCombo; }
  ::Fmx::TComboBox* SizeCombo() const noexcept { return FSizeCombo; }
  const std::vector<std::u16string>& FontItems() const noexcept { return FFontCombo->Items; }
  const std::vector<std::u16string>& SizeItems() const noexcept { return FSizeCombo->Items; }
  int32_t FontIndex() const noexcept { return FFontCombo->ItemIndex(); }
  int32_t SizeIndex() const noexcept { return FSizeCombo->ItemIndex(); }
  uint32_t ColorBarColor() const noexcept { return FColorBar; }
  uint32_t FillBarColor() const noexcept { return FFillBar; }

  void MouseDown(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) override;

 protected:
  void Paint() override;

 private:
  void Refocus();

  TFmxQuadrivonInplaceRichEdit* FEditor = nullptr;
  // Selects AIndex in the list without applying it.
  void ShowIndex(::Fmx::TComboBox* ACombo, int32_t AIndex);

  ::Fmx::TComboBox* FFontCombo = nullptr;
  ::Fmx::TComboBox* FSizeCombo = nullptr;
  uint32_t FColorBar = 0xFFFF0000;
  uint32_t FFillBar = 0xFFFFFF00;
  uint32_t FBackground = 0xFFF0F0F0;
  uint32_t FBorder = 0xFFA0A0A0;
  bool FUpdating = false;
};

}  // namespace Quadrivon::Fmx
