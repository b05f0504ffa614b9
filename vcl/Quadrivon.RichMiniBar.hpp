#pragma once
// TQuadrivonRichMiniBar: the small floating font bar the grid view shows above the cell editor
// while a cell's text is edited. It changes the fonts of the editor's runs (name, size, bold,
// italic, underline, colour, one point larger or smaller) and picks a fill colour for the cell,
// which it hands to the host through OnFillColor. It never keeps the focus: after every command
// the focus goes back to the editor.
#include <cstdint>
#include <string>
#include <string_view>

#include "Vcl.Controls.hpp"
#include "Vcl.Dialogs.hpp"
#include "Vcl.StdCtrls.hpp"

namespace Quadrivon {
class TQuadrivonUiTheme;
}

namespace Quadrivon::Vcl {

class TQuadrivonInplaceRichEdit;

class TQuadrivonRichMiniBar : public ::Vcl::TCustomControl {
 public:
  explicit TQuadrivonRichMiniBar(::Vcl::TComponent* AOwner);

  void LinkEditor(TQuadrivonInplaceRichEdit* AEditor) noexcept { FEditor = AEditor; }
  TQuadrivonInplaceRichEdit* Editor() const noexcept { return FEditor; }
  // Shows the bar above the editor whose rectangle, in the parent's coordinates, is given; below it
  // when there is no room above.
  void ShowAbove(const ::Vcl::TRect& AEditorClientRect);
  // Fills the controls from the font at the editor's caret.
  void SyncFromEditor();
  void RefreshLayout();
  void ApplyTheme(const TQuadrivonUiTheme* ATheme);
  void ChangeScale(int32_t AM, int32_t AD) override;

  ::Vcl::TColor FillColor() const noexcept { return FFillColor; }
  void SetFillColor(::Vcl::TColor AColor) noexcept { FFillColor = AColor; }
  ::Vcl::TNotifyEvent OnFillColor;

  // The controls, built on first use (null before).
  ::Vcl::TComboBox* FontCombo() const noexcept { return FFontCombo; }
  ::Vcl::TComboBox* SizeCombo() const noexcept { return FSizeCombo; }
  ::Vcl::TSpeedButton* BoldButton() const noexcept { return FBoldBtn; }
  ::Vcl::TSpeedButton* ItalicButton() const noexcept { return FItalicBtn; }
  ::Vcl::TSpeedButton* UnderlineButton() const noexcept { return FUnderlineBtn; }
  ::Vcl::TSpeedButton* ColorButton() const noexcept { return FColorBtn; }
  ::Vcl::TSpeedButton* FillButton() const noexcept { return FFillBtn; }
  ::Vcl::TSpeedButton* GrowButton() const noexcept { return FGrowBtn; }
  ::Vcl::TSpeedButton* ShrinkButton() const noexcept { return FShrinkBtn; }
  ::Vcl::TPanel* ColorBar() const noexcept { return FColorBar; }
  ::Vcl::TPanel* FillBar() const noexcept { return FFillBar; }

 protected:
  void Paint() override;

 private:
  void EnsureUI();
  void BuildUI();
  void LayoutControls();
  int32_t S(int32_t AValue) const noexcept;
  void SetComboText(::Vcl::TComboBox* ACombo, std::u16string_view AText);
  void FocusEditor();
  void FontChanged();
  void SizeChanged();
  void StyleClicked(int32_t AMask);
  void ColorClicked();
  void GrowClicked(float ADelta);
  void FillClicked();
  void SelectAllWhenEmpty();

  TQuadrivonInplaceRichEdit* FEditor = nullptr;
  ::Vcl::TPanel* FHost = nullptr;
  ::Vcl::TComboBox* FFontCombo = nullptr;
  ::Vcl::TComboBox* FSizeCombo = nullptr;
  ::Vcl::TSpeedButton *FBoldBtn = nullptr, *FItalicBtn = nullptr, *FUnderlineBtn = nullptr;
  ::Vcl::TSpeedButton *FColorBtn = nullptr, *FFillBtn = nullptr, *FGrowBtn = nullptr, *FShrinkBtn = nullptr;
  ::Vcl::TPanel* FColorBar = nullptr;
  ::Vcl::TPanel* FFillBar = nullptr;
  bool FUpdating = false;
  ::Vcl::TColorDialog FColorDialog;
  ::Vcl::TColorDialog FFillDialog;
  ::Vcl::TColor FFillColor = 0x0000FFFF;
  ::Vcl::TColor FBgColor = 0x00F0F0F0;
  ::Vcl::TColor FBorderColor = 0x00A0A0A0;
};

}  // namespace Quadrivon::Vcl
