#pragma once
// TQuadrivonInplaceRichEdit: the one text editor of the VCL front end, an own-drawn control over
// a TRichTextDocument laid out by a TRichTextLayout. It serves as the cell editor of the grid view
// (each run in its own font, the cell's alignment, indent, margins, wrapping and reading order,
// right-to-left and mixed text shaped line by line) and, after ApplyFormulaBarChrome, as the two
// single-line editors of the formula bar (one font of a fixed pixel height, left to right).
//
// It never commits or cancels anything itself: every Enter, Tab and arrow key is offered first to
// the formula-key handler (completion and point mode); the keys that end an edit go to the
// navigate handler (or the commit handler when there is none) and Escape to the cancel handler.
// Formulas are painted in the colours of their parts. Undo and redo belong to the document.
//
// Caret and selection positions are UTF-16 indexes; they never split a surrogate pair typed on
// the keyboard. Lengths are device pixels.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.RichText.Document.hpp"
#include "Quadrivon.RichText.Layout.hpp"
#include "Quadrivon.RichTextRun.hpp"
#include "Vcl.Controls.hpp"

namespace Quadrivon {
class TQuadrivonUiTheme;
}

namespace Quadrivon::Vcl {

class TUniscribeRichTextShaper;

using TRichNavigateEvent = std::function<void(::Vcl::TComponent* Sender, uint16_t AKey, bool AShift)>;
using TRichFormulaKeyEvent = std::function<bool(::Vcl::TComponent* Sender, uint16_t& AKey, ::Vcl::TShiftState AShift)>;

class TQuadrivonInplaceRichEdit : public ::Vcl::TCustomControl {
 public:
  explicit TQuadrivonInplaceRichEdit(::Vcl::TComponent* AOwner);
  ~TQuadrivonInplaceRichEdit() override;

  // ---- configuration ----
  void ApplyTheme(const TQuadrivonUiTheme* ATheme);
  // Below 72 is stored as 72; fonts and pads are computed at no less than 96.
  void SetScaleDpi(int32_t ADpi);
  int32_t ScaleDpi() const noexcept { return FScaleDpi; }
  void SetAlignment(const TCellAlignmentInfo& AAlign, const TCellFontInfo& AFont);
  void SetWrap(bool AWrap);
  bool Wrap() const noexcept { return FWrap; }
  THorizontalAlignment HAlign() const noexcept { return FHAlign; }
  TVerticalAlignment VAlign() const noexcept { return FVAlign; }
  // Single line, left aligned, vertically centred, left to right, every run in the default font
  // at AFontHeightPx pixels. Stays on for the life of the editor.
  void ApplyFormulaBarChrome(int32_t AFontHeightPx);
  bool FormulaBarChrome() const noexcept { return FFormulaBarChrome; }
  // The cell's font as the default font of the text (what the cell editor starts with).
  void SetCellFont(std::u16string_view AName, float ASizePoints, bool ABold, bool AItalic, uint32_t AColor);
  void SetDefaultFont(const TCellFontInfo& AFont);
  const TCellFontInfo& DefaultFont() const noexcept { return FDefaultFont; }
  void SetBackground(::Vcl::TColor AColor) noexcept;
  ::Vcl::TColor SelectionColor() const noexcept { return FSelectionColor; }
  ::Vcl::TColor CaretColor() const noexcept { return FCaretColor; }
  ::Vcl::TColor EditorTextColor() const noexcept { return FEditorTextColor; }

  // ---- fonts of the runs (rfm* masks) ----
  void ApplyFont(const TCellFontInfo& AFont, int32_t AMask);
  void GrowFont(float ADelta);
  TCellFontInfo FontAtCaret() const { return FDoc->FontAtCaret(); }
  void ToggleBold();
  void ToggleItalic();
  void ToggleUnderline();

  // ---- content ----
  // Loads the runs (or APlain when they hold no text) and shows the editor with the caret at the
  // end, or everything selected.
  void BeginEdit(const TRichTextRuns& ARuns, std::u16string_view APlain, const TCellFontInfo& ADefaultFont,
                 TGridEditMode AMode, bool ASelectAll);
  void BeginEditPlain(std::u16string_view AText, bool ASelectAll, TGridEditMode AMode);
  // Shows content without starting an edit: caret at the start, no timer.
  void LoadContent(const TRichTextRuns& ARuns, std::u16string_view APlain, const TCellFontInfo& ADefaultFont);
  void ClearDocument();
  std::u16string PlainText() const { return FDoc->GetPlainText(); }
  std::u16string GetPlainText() const { return FDoc->GetPlainText(); }
  TRichTextRuns GetRuns() const { return FDoc->ExportRuns(); }
  bool HasRichFormatting() const { return FDoc->HasRichFormatting(); }
  // Replaces the text without an undo step and without OnChanged; the caret keeps its place.
  void SetPlainTextQuiet(std::u16string_view AText);
  bool IsFormulaEdit() const;
  TGridEditMode EditMode() const noexcept { return FEditMode; }
  int32_t CaretPos() const noexcept { return FDoc->Caret(); }
  int32_t SelStart() const noexcept { return FDoc->GetSelStart(); }
  int32_t SelLength() const noexcept { return FDoc->GetSelLength(); }
  void SetSelection(int32_t AStart, int32_t ALength);
  // Replaces ALength characters at AStart with AText (one undo step); the caret goes after it.
  void ReplaceTextAt(int32_t AStart, int32_t ALength, std::u16string_view AText);
  // Types AText over the selection, as the keyboard does.
  void InsertText(std::u16string_view AText);
  bool TryUndo();
  bool TryRedo();
  bool Undo() { return TryUndo(); }
  bool Redo() { return TryRedo(); }
  TRichTextDocument& Document() noexcept { return *FDoc; }
  TRichTextLayout& Layout();

  // ---- metrics for the hosts ----
  float ContentWidth();
  float ContentHeight();
  THorizontalAlignment EffectiveHAlign() const;
  int32_t PadLeft() const noexcept { return FPadL; }
  int32_t PadRight() const noexcept { return FPadR; }
  int32_t PadTop() const noexcept { return FPadT; }
  int32_t PadBottom() const noexcept { return FPadB; }
  void ReflowAfterHostResize();
  int32_t SelectionGlyphHeight();
  int32_t ChromeContentHeight() { return SelectionGlyphHeight(); }
  int32_t MeasuredLineHeight();
  float ContentOriginX();
  float ContentOriginY();

  // The caret shows for 500 ms and hides for 500 ms while the editor has the focus.
  bool CaretShown() const noexcept { return FCaretVisible; }
  bool CaretTimerRunning() const;
  uint16_t NavKey() const noexcept { return FNavKey; }
  bool NavShift() const noexcept { return FNavShift; }

  // A read-only editor moves the caret, selects and copies but changes nothing.
  bool ReadOnly = false;
  bool AllowRichFormatting = true;

  ::Vcl::TNotifyEvent OnCancel;
  ::Vcl::TNotifyEvent OnCommit;
  ::Vcl::TNotifyEvent OnChanged;
  ::Vcl::TNotifyEvent OnSelectionChanged;
  TRichNavigateEvent OnNavigate;
  TRichFormulaKeyEvent OnFormulaKey;

  uint32_t GetDialogCode(uint16_t AKey) override;
  void KeyDown(uint16_t& AKey, ::Vcl::TShiftState AShift) override;
  void KeyPress(char16_t& AKey) override;
  void MouseDown(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseMove(::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;

 protected:
  void Paint() override;
  void Resize() override;
  void DoEnter() override;
  void DoExit() override;

 private:
  struct TResolvedFont {
    std::u16string Name;
    float Size = 11.0f;  // points
    int32_t Em = 15;     // pixels
    bool Bold = false, Italic = false;
  };
  TCellFontInfo DisplayFont(const TCellFontInfo& AFont) const;
  TResolvedFont Resolve(std::u16string_view AName, float ASize, bool ABold, bool AItalic) const;
  void ApplyFontToCanvas(const TCellFontInfo& AFont, ::Vcl::TCanvas& ACanvas) const;
  float ChromeSizePts() const noexcept;
  float MeasureText(std::u16string_view AText, std::u16string_view AName, float ASize, bool ABold, bool AItalic) const;
  float MeasureLineHeight(std::u16string_view AName, float ASize, bool ABold, bool AItalic) const;
  float MeasureAscent(std::u16string_view AName, float ASize, bool ABold, bool AItalic) const;
  void UpdatePads(const TCellAlignmentInfo& AAlign, const TCellFontInfo& AFont);
  void RebuildLayout();
  void EnsureLayout();
  void NotifyChanged();
  void NotifySelectionChanged();
  void EndEdit(uint16_t AKey, bool AShift);
  bool AllowsInCellNavigation();
  void CopyRichToClipboard();
  void CutRichToClipboard();
  void PasteRichFromClipboard();
  void SelectWordAt(int32_t AIndex);
  void CaretTimerTick();
  int32_t TextOutYForLine(int32_t ALine, float AY);
  int32_t DefaultTextHeight();
  void PaintFormula(int32_t AOx, int32_t AOy);
  void PaintRuns(int32_t AOx, int32_t AOy);
  void PaintShaped(int32_t AOx, int32_t AOy);
  ::Vcl::TColor RunColor(const TCellFontInfo& AFont) const;
  void ContentArea(float& AWidth, float& AHeight) const;

  std::unique_ptr<TRichTextDocument> FDoc;
  std::unique_ptr<TRichTextLayout> FLayout;
  std::shared_ptr<TUniscribeRichTextShaper> FUniscribe;
  ::Vcl::TTimer* FCaretTimer = nullptr;
  bool FCaretVisible = true;
  bool FSelecting = false;
  int32_t FDragAnchor = 0;
  TGridEditMode FEditMode = emEdit;
  uint16_t FNavKey = 0;
  bool FNavShift = false;
  bool FWrap = false;
  bool FFormulaBarChrome = false;
  int32_t FChromeFontHeight = 0;
  bool FSuppressChanged = false;
  THorizontalAlignment FHAlign = haLeft;
  TVerticalAlignment FVAlign = vaTop;
  TReadingOrder FReadingOrder = roContext;
  int32_t FPadL = 3, FPadR = 3, FPadT = 1, FPadB = 1;
  TCellAlignmentInfo FAlignInfo;
  TCellFontInfo FPadFont;
  TCellFontInfo FDefaultFont;
  int32_t FScaleDpi = 96;
  ::Vcl::TColor FSelectionColor = 0xFFD6B4;  // RGB 180, 214, 255
  ::Vcl::TColor FCaretColor = 0x000000;
  ::Vcl::TColor FEditorTextColor = 0x000000;
  bool FLayoutDirty = true;
  char16_t FPendingHigh = 0;
};

}  // namespace Quadrivon::Vcl
