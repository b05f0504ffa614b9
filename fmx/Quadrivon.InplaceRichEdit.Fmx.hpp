#pragma once
// TFmxQuadrivonInplaceRichEdit: the FireMonkey front end's text editor, drawn entirely by us. It
// keeps its text in a core TRichTextDocument, lays it out with a core TRichTextLayout and paints
// the result on the control's canvas. One class serves the in-cell editor of the grid view, the
// address box and formula editor of the formula bar (the formula-bar look), and the target of the
// floating font bar.
//
// The editor never writes a cell: Enter, Tab and (when typing over a cell) the arrows raise
// OnNavigate (else OnCommit) with NavKey and NavShift; Escape raises OnCancel; losing the focus
// raises OnExit. The owner commits or cancels and hides it. Text is measured at the grid's zoom
// with the grid canvas's font rule, so a cell looks the same while it is edited; without a form to
// measure on, widths are estimated (half the font size a character, 1.35 of it a line).
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FMX.Controls.hpp"
#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.RichText.Document.hpp"
#include "Quadrivon.RichText.Layout.hpp"
#include "Quadrivon.UiTheme.hpp"

namespace Quadrivon::Fmx {

class TFmxQuadrivonInplaceRichEdit : public ::Fmx::TControl {
 public:
  explicit TFmxQuadrivonInplaceRichEdit(::Fmx::TComponent* AOwner);
  ~TFmxQuadrivonInplaceRichEdit() override;

  // ---- editing ----
  void BeginEdit(const TRichTextRuns& ARuns, std::u16string_view APlain, const TCellFontInfo& ADefaultFont,
                 TGridEditMode AMode, bool ASelectAll);
  void BeginEditPlain(std::u16string_view AText, const TCellFontInfo& ADefaultFont, TGridEditMode AMode,
                      bool ASelectAll);
  void LoadContent(const TRichTextRuns& ARuns, std::u16string_view APlain, const TCellFontInfo& ADefaultFont);
  void SetPlainTextQuiet(std::u16string_view AText);
  void ReplaceTextAt(int32_t AStart, int32_t ALen, std::u16string_view AText);
  std::u16string GetPlainText() const { return FDoc.GetPlainText(); }
  TRichTextRuns GetRuns() const { return FDoc.ExportRuns(); }
  bool HasRichFormatting() const { return FDoc.HasRichFormatting(); }
  bool IsFormulaEdit() const;
  void ApplyFont(const TCellFontInfo& AFont, int32_t AMask);
  void GrowFont(float ADelta);
  TCellFontInfo FontAtCaret() const { return FDoc.FontAtCaret(); }
  void ToggleBold();
  void ToggleItalic();
  void ToggleUnderline();
  void SetWrap(bool AWrap);
  bool AllowsInCellNavigation();
  void ApplyTheme(const TQuadrivonUiTheme* ATheme);

  TRichTextDocument& Document() noexcept { return FDoc; }
  const TRichTextLayout& Layout() const noexcept { return FLayout; }
  TGridEditMode EditMode() const noexcept { return FEditMode; }
  bool Wrap() const noexcept { return FWrap; }
  bool AllowRichFormatting = true;
  bool ReadOnly = false;
  uint32_t BackgroundColor = 0xFFFFFFFF;
  THorizontalAlignment HAlign() const noexcept { return FHAlign; }
  TVerticalAlignment VAlign() const noexcept { return FVAlign; }
  uint16_t NavKey() const noexcept { return FNavKey; }
  bool NavShift() const noexcept { return FNavShift; }
  bool CaretVisible() const noexcept { return FCaretVisible; }
  ::Fmx::TTimer* CaretTimer() const noexcept { return FCaretTimer; }
  int32_t DragAnchor() const noexcept { return FDragAnchor; }
  void SelectWordAt(int32_t AIndex);

  ::Fmx::TNotifyEvent OnCommit;
  ::Fmx::TNotifyEvent OnCancel;
  ::Fmx::TNotifyEvent OnNavigate;
  ::Fmx::TNotifyEvent OnChanged;
  // The selection changed and the text did not (Ctrl+A).
  ::Fmx::TNotifyEvent OnSelectionChanged;

  // ---- measuring and geometry ----
  void SetRenderScale(float AScale);
  float RenderScale() const noexcept { return FRenderScale; }
  void ApplyFormulaBarChrome();
  bool FormulaBarChrome() const noexcept { return FFormulaBarChrome; }
  void SetAlignment(const TCellAlignmentInfo& AAlign, const TCellFontInfo& AFont);
  float MeasuredLineHeight();
  float ChromeContentHeight();
  float ContentWidth();
  float ContentHeight();
  THorizontalAlignment EffectiveHAlign() const;
  float PadLeft() const noexcept { return FPadL; }
  float PadRight() const noexcept { return FPadR; }
  float PadTop() const noexcept { return FPadT; }
  float PadBottom() const noexcept { return FPadB; }
  void RebuildLayout();

  // The measuring callbacks of the layout.
  float MeasureText(std::u16string_view AText, std::u16string_view AFontName, float ASize, bool ABold, bool AItalic);
  float MeasureLineHeight(std::u16string_view AFontName, float ASize, bool ABold, bool AItalic);
  void MeasurePrefixes(std::u16string_view AText, std::u16string_view AFontName, float ASize, bool ABold, bool AItalic,
                       std::vector<float>& AWidths);

  void KeyDown(uint16_t& AKey, char16_t& AKeyChar, ::Fmx::TShiftState AShift) override;
  void MouseDown(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) override;
  void MouseMove(::Fmx::TShiftState AShift, float AX, float AY) override;
  void MouseUp(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) override;
  void DblClick() override;
  void DoEnter() override;
  void DoExit() override;

 protected:
  void Paint() override;

 private:
  void NotifyChanged();
  void NotifySelectionChanged();
  void TypeText(std::u16string_view AText);
  void Navigate(uint16_t AKey, bool AShift);
  void CaretTimerTick();
  void CopyRichToClipboard();
  void CutRichToClipboard();
  void PasteRichFromClipboard();
  void UpdatePads(const TCellAlignmentInfo& AAlign, const TCellFontInfo& AFont);
  float ScaledFontSize(float ASize);
  TCellFontInfo DisplayFont(const TCellFontInfo& AFont) const;
  float ContentOriginX() const;
  float ContentOriginY() const;
  int32_t IndexAtPointer(float AX, float AY);
  // A canvas to measure on: the paint's, or the form's measuring canvas; null off a form.
  ::Fmx::TCanvas* MeasureCanvas();
  void PaintFormula(::Fmx::TCanvas& ACanvas, float AOriginX, float AOriginY);
  void PaintRuns(::Fmx::TCanvas& ACanvas, float AOriginX, float AOriginY);

  // What the last layout was built from.
  struct TLayoutInputs {
    TRichTextRuns Runs;
    int32_t Caret, Anchor;
    float Width, Height;
    bool Wrap;
    float Scale;
    bool Chrome;
    TReadingOrder Order;
    bool OnForm;
    friend bool operator==(const TLayoutInputs&, const TLayoutInputs&) = default;
  };

  TRichTextDocument FDoc;
  TRichTextLayout FLayout;
  std::optional<TLayoutInputs> FLayoutInputs;
  ::Fmx::TTimer* FCaretTimer;
  bool FCaretVisible = true;
  bool FSelecting = false;
  int32_t FDragAnchor = 0;
  TGridEditMode FEditMode = emEdit;
  uint16_t FNavKey = 0;
  bool FNavShift = false;
  bool FWrap = false;
  bool FFormulaBarChrome = false;
  bool FSuppressChanged = false;
  THorizontalAlignment FHAlign = haLeft;
  TVerticalAlignment FVAlign = vaTop;
  TReadingOrder FReadingOrder = roContext;
  float FPadL = 3, FPadR = 3, FPadT = 1, FPadB = 1;
  float FRenderScale = 1;
  uint32_t FSelectionColor = 0xFFB4D6FF;
  uint32_t FCaretColor = 0xFF000000;
  uint32_t FEditorTextColor = 0xFF000000;
};

}  // namespace Quadrivon::Fmx
