/*
 * Shows the active cell in a strip of two editors laid over rounded frames: a read-only selection
 * box and an editable formula box. UpdateFromSelection loads the cell and keeps the loaded text
 * and runs as the baseline for a later commit. The first user change makes EnsureEditStarted
 * record address, sheet index and old cell, and CommitFormulaEdit turns that record into an
 * undoable command. FUpdating keeps the bar's own loads from counting as user changes, and
 * FCommitting stops a commit from running inside another. Layout passes through DoResize, which
 * mirrors the boxes on a right-to-left sheet.
 */
#include "Quadrivon.FormulaBar.Fmx.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.Frontend.FormulaBar.hpp"
#include "Quadrivon.GridView.Fmx.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Fmx {

using ::Fmx::TBrushKind;

namespace {

// Holds a flag true for the length of a scope, so early returns and exceptions clear it too. The
// destructor writes false and does not bring back an earlier value.
struct TFlag {
  bool& F;
  explicit TFlag(bool& AFlag) : F(AFlag) { F = true; }
  ~TFlag() { F = false; }
};

}  // namespace

TFmxQuadrivonFormulaBar::TFmxQuadrivonFormulaBar(::Fmx::TComponent* AOwner)
    : TLayout(AOwner),
      FBarBg(new ::Fmx::TRectangle(this)),
      FAddressFrame(new ::Fmx::TRectangle(this)),
      FFormulaFrame(new ::Fmx::TRectangle(this)),
      FAddressEdit(new TFmxQuadrivonInplaceRichEdit(this)),
      FFormulaEdit(new TFmxQuadrivonInplaceRichEdit(this)) {
  SetHeight(28);
  SetAlign(::Fmx::TAlignLayout::Top);
  // The bar font must be set before the ConfigureEditor calls below, which load the editors with
  // it.
  FBarFont = TCellFontInfo::Default();
  FBarFont.Name = u"Segoe UI";
  FBarFont.Size = 9;
  FBarBg->SetParent(this);
  FBarBg->SetAlign(::Fmx::TAlignLayout::Contents);
  FBarBg->HitTest = false;
  FBarBg->Stroke().Kind = TBrushKind::None;
  FBarBg->Fill() = ::Fmx::TBrush(TBrushKind::Solid, 0xFFFFFFFF);
  FBarBg->SendToBack();
  for (::Fmx::TRectangle* frame : {FAddressFrame, FFormulaFrame}) {
    frame->SetParent(this);
    frame->HitTest = false;
    frame->SetXRadius(4);
    frame->SetYRadius(4);
    frame->Stroke().Kind = TBrushKind::Solid;
    frame->Stroke().Thickness = 1;
    frame->Stroke().Color = 0xFFC0C0C0;
    frame->Fill() = ::Fmx::TBrush(TBrushKind::Solid, 0xFFFFFFFF);
  }
  FAddressEdit->SetParent(this);
  // Starting bounds for both editors; DoResize later puts them inside their frames.
  FAddressEdit->SetBounds(4, 2, 72, 22);
  ConfigureEditor(FAddressEdit, true);
  FFormulaEdit->SetParent(this);
  FFormulaEdit->SetBounds(82, 2, std::max(100.0f, Width() - 86), 22);
  FFormulaEdit->SetAnchors(::Fmx::akLeft | ::Fmx::akTop | ::Fmx::akRight);
  ConfigureEditor(FFormulaEdit, false);
  // Has to follow ConfigureEditor, which makes an editable box a tab stop.
  FFormulaEdit->TabStop = false;
  // The handlers are attached after the first load, so that load cannot reach them.
  FFormulaEdit->OnChanged = [this](::Fmx::TObject*) { FormulaChanged(); };
  FFormulaEdit->OnCancel = [this](::Fmx::TObject*) { FormulaCancel(); };
  FFormulaEdit->OnCommit = [this](::Fmx::TObject*) { CommitFormulaEdit(); };
  FFormulaEdit->OnEnter = [this](::Fmx::TObject*) { FormulaEnter(); };
  FFormulaEdit->OnExit = [this](::Fmx::TObject*) { FormulaExit(); };
}

// Read-only decides focus, tab stop and rich formatting together. Just the plain text is handed
// back to the editor, so character runs are not carried over.
void TFmxQuadrivonFormulaBar::ConfigureEditor(TFmxQuadrivonInplaceRichEdit* AEditor, bool AReadOnly) {
  AEditor->SetVisible(true);
  AEditor->ReadOnly = AReadOnly;
  AEditor->TabStop = !AReadOnly;
  AEditor->CanFocus = !AReadOnly;
  AEditor->SetWrap(false);
  AEditor->ApplyFormulaBarChrome();
  AEditor->AllowRichFormatting = !AReadOnly;
  // Loading the text again shows it in the bar font; a focusable editor takes the focus.
  TFlag updating(FUpdating);
  AEditor->BeginEditPlain(AEditor->GetPlainText(), FBarFont, emEdit, false);
}

// With a null workbook or controller the reload returns at once and the boxes keep what they show.
void TFmxQuadrivonFormulaBar::Link(TWorkbook* AWorkbook, TGridController* AController) {
  FWorkbook = AWorkbook;
  FController = AController;
  UpdateFromSelection();
}

std::u16string TFmxQuadrivonFormulaBar::SelectionIndicatorText() const {
  return Frontend::SelectionIndicatorText(FWorkbook, FController);
}

// Drops a started edit without storing it, so a caller that wants to keep the edit must commit
// first.
void TFmxQuadrivonFormulaBar::UpdateFromSelection() {
  if (!FWorkbook || !FController || !FFormulaEdit) return;
  FEditStarted = false;
  {
    TFlag updating(FUpdating);
    FAddressEdit->SetPlainTextQuiet(SelectionIndicatorText());
    const TWorksheet* sheet = FController->ActiveSheet();
    if (!sheet) {
      FFormulaEdit->SetPlainTextQuiet(u"");
    } else {
      const TCellAddress address =
          TCellAddress::Create(FController->Selection().ActiveCol(), FController->Selection().ActiveRow());
      const TCell cell = sheet->GetCell(address);
      const std::u16string text = Frontend::FormulaBarCellText(*sheet, address, &FWorkbook->StyleSheet());
      // A formula is shown as plain text even if its cell carries rich text; runs are loaded for
      // other cells that have them.
      if (cell.Value.Kind == cvkFormula || cell.RichText.empty()) FFormulaEdit->SetPlainTextQuiet(text);
      else FFormulaEdit->LoadContent(cell.RichText, text, FBarFont);
    }
    // Read back from the editor, not taken from the cell, because the commit compares this
    // baseline with what the editor returns.
    FLoadedText = FFormulaEdit->GetPlainText();
    FLoadedRuns = FFormulaEdit->GetRuns();
  }
  // The active sheet may now have the other reading direction, which swaps the boxes.
  DoResize();
}

// Takes over text from outside without starting an edit or raising OnTextChanged. Equal text
// leaves the editor untouched, and the loaded baseline stays as it was.
void TFmxQuadrivonFormulaBar::SyncPlainText(std::u16string_view AText) {
  if (FFormulaEdit->GetPlainText() == AText) return;
  TFlag updating(FUpdating);
  FFormulaEdit->SetPlainTextQuiet(AText);
}

std::u16string TFmxQuadrivonFormulaBar::GetPlainText() const {
  return FFormulaEdit ? FFormulaEdit->GetPlainText() : std::u16string();
}
TRichTextRuns TFmxQuadrivonFormulaBar::GetRuns() const {
  return FFormulaEdit ? FFormulaEdit->GetRuns() : TRichTextRuns{};
}
bool TFmxQuadrivonFormulaBar::HasRichFormatting() const { return FFormulaEdit && FFormulaEdit->HasRichFormatting(); }
bool TFmxQuadrivonFormulaBar::HasFormulaEditFocus() const { return FFormulaEdit && FFormulaEdit->IsFocused(); }
bool TFmxQuadrivonFormulaBar::HasEditFocus() const {
  return HasFormulaEditFocus() || (FAddressEdit && FAddressEdit->IsFocused());
}

// Starts the edit first, so that a change of font alone can also be committed. A selection limits
// the font to itself; without one the whole text gets it.
void TFmxQuadrivonFormulaBar::ApplyEditFont(const TCellFontInfo& AFont) {
  if (!FFormulaEdit || FUpdating) return;
  EnsureEditStarted();
  TRichTextDocument& doc = FFormulaEdit->Document();
  if (doc.GetSelLength() > 0) {
    FFormulaEdit->ApplyFont(AFont, 63);
    return;
  }
  // Taken before SelectAll changes the selection. With the caret at 3 in a text of 8 characters,
  // all 8 get the font and the caret returns to 3.
  const int32_t caret = doc.Caret();
  doc.SelectAll();
  FFormulaEdit->ApplyFont(AFont, 63);
  doc.SetSelection(caret, 0);
  FFormulaEdit->Repaint();
}

// ---- layout ----

float TFmxQuadrivonFormulaBar::FrameCornerRadius(float AHeight) noexcept {
  return std::min(4.0f, std::max(2.0f, AHeight / 4));
}

// The editor sits 3 units inside its frame and in front of it, or the frame's fill would cover the
// text. A frame 25 high leaves 19 for the editor, which never gets less than 8 either way.
void TFmxQuadrivonFormulaBar::SyncEditFrame(::Fmx::TRectangle* AFrame, TFmxQuadrivonInplaceRichEdit* AEditor, float AX,
                                            float AY, float AW, float AH) {
  AFrame->SetBounds(AX, AY, AW, AH);
  AFrame->SetXRadius(FrameCornerRadius(AH));
  AFrame->SetYRadius(FrameCornerRadius(AH));
  AFrame->SendToBack();
  AEditor->SetBounds(AX + 3, AY + 3, std::max(8.0f, AW - 6), std::max(8.0f, AH - 6));
  AEditor->BringToFront();
}

void TFmxQuadrivonFormulaBar::DoResize() {
  if (!FAddressEdit || !FFormulaEdit) return;
  const float w = Width(), h = Height();
  const float fh = std::max(FFormulaEdit->ChromeContentHeight() + 6, h - 3);
  // What remains after the address box (110), the gap (6) and the margins (2 + 2). A width of 600
  // gives 480: left to right the box spans 118 to 598; right to left it spans 2 to 482, with the
  // address box at 488. Below a width of 220 it stays 100 wide.
  const float formulaW = std::max(100.0f, w - 110 - 6 - 4);
  const TWorksheet* sheet = FController ? FController->ActiveSheet() : nullptr;
  if (sheet && sheet->RightToLeft()) {
    SyncEditFrame(FAddressFrame, FAddressEdit, w - 110 - 2, 2, 110, fh);
    SyncEditFrame(FFormulaFrame, FFormulaEdit, 2, 2, formulaW, fh);
  } else {
    SyncEditFrame(FAddressFrame, FAddressEdit, 2, 2, 110, fh);
    SyncEditFrame(FFormulaFrame, FFormulaEdit, 2 + 110 + 6, 2, formulaW, fh);
  }
  // Must come last: SyncEditFrame sends the frames to the back, which puts them behind the
  // background.
  FBarBg->SendToBack();
}

void TFmxQuadrivonFormulaBar::Resize() {
  TLayout::Resize();
  DoResize();
}

void TFmxQuadrivonFormulaBar::ApplyTheme(const TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  FBarBg->Fill().Color = ColorRefToARGB(ATheme->FormulaBarBackground(), 0xFF);
  for (::Fmx::TRectangle* frame : {FAddressFrame, FFormulaFrame}) {
    frame->SetXRadius(FrameCornerRadius(frame->Height()));
    frame->SetYRadius(FrameCornerRadius(frame->Height()));
    frame->Stroke().Thickness = 1;
    frame->Stroke().Color = ColorRefToARGB(ATheme->MiniBarBorder(), 0xFF);
    frame->Fill().Color = ColorRefToARGB(ATheme->FormulaBarEditBackground(), 0xFF);
  }
  // The loop set both borders to 1; this gives a focused box its thicker border again.
  SyncFocusedBorder();
  // Kept apart from FBarFont, because ApplyFont builds that font anew and needs the theme's text
  // colour again.
  FBarText = ColorRefToARGB(ATheme->FormulaBarText(), 0xFF);
  FBarFont.Color = TColorRef::FromARGB(FBarText);
  for (TFmxQuadrivonInplaceRichEdit* editor : {FAddressEdit, FFormulaEdit}) {
    editor->ApplyTheme(ATheme);
    editor->BackgroundColor = ColorRefToARGB(ATheme->FormulaBarEditBackground(), 0xFF);
  }
  Repaint();
}

// An empty family falls back to Segoe UI and a size of 0 or less to 9. The height is fitted last,
// since it depends on the editor's content height in the new font.
void TFmxQuadrivonFormulaBar::ApplyFont(const ::Fmx::TFont* AFont) {
  if (!AFont) return;
  TCellFontInfo font = TCellFontInfo::Default();
  font.Name = AFont->Family.empty() ? std::u16string(u"Segoe UI") : AFont->Family;
  font.Size = AFont->Size > 0 ? AFont->Size : 9;
  font.Bold = AFont->IsBold();
  font.Italic = AFont->IsItalic();
  font.Underline = (AFont->StyleExt.SimpleStyle & ::Fmx::fsUnderline) ? usSingle : usNone;
  font.Color = TColorRef::FromARGB(FBarText);
  FBarFont = font;
  {
    TFlag updating(FUpdating);
    const std::u16string address = FAddressEdit->GetPlainText(), formula = FFormulaEdit->GetPlainText();
    ConfigureEditor(FAddressEdit, true);
    ConfigureEditor(FFormulaEdit, false);
    // ConfigureEditor has just made the formula box a tab stop again.
    FFormulaEdit->TabStop = false;
    FAddressEdit->SetPlainTextQuiet(address);
    FFormulaEdit->SetPlainTextQuiet(formula);
  }
  FitToFont();
  Repaint();
}

// Content height plus the top offset (2), the editor's insets (3 + 3) and 1 below. Content 16
// gives 25, from which DoResize makes a frame of 22 and an editor of exactly 16.
float TFmxQuadrivonFormulaBar::PreferredHeight() {
  return (FFormulaEdit ? FFormulaEdit->ChromeContentHeight() : 12) + 2 + 6 + 1;
}

// Negative values count as 0, which means the preferred height. A change under half a unit is
// ignored: after 30, a call with 30.4 does nothing.
void TFmxQuadrivonFormulaBar::SetTargetHeight(float AValue) {
  AValue = std::max(0.0f, AValue);
  if (std::abs(AValue - FTargetHeight) < 0.5f) return;
  FTargetHeight = AValue;
  FitToFont();
}

// The target can raise the height but not push it below the preferred one: with 25 preferred, a
// target of 20 gives 25 and 40 gives 40. While the bar is hidden nothing happens, and a stored
// target waits for the next call.
void TFmxQuadrivonFormulaBar::FitToFont() {
  if (!Visible()) return;
  const float preferred = PreferredHeight();
  // DoResize follows explicitly, so the boxes are placed even when this height equals the present
  // one.
  SetHeight(FTargetHeight > 0 ? std::max(preferred, FTargetHeight) : preferred);
  DoResize();
}

// ---- editing ----

void TFmxQuadrivonFormulaBar::EnsureEditStarted() {
  // Later calls during the same edit change nothing, so the edit stays with the cell it began on
  // even if the selection moves.
  if (FEditStarted || !FWorkbook || !FController) return;
  const TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet) return;
  FEditAddress = TCellAddress::Create(FController->Selection().ActiveCol(), FController->Selection().ActiveRow());
  FEditSheetIndex = FWorkbook->ActiveSheetIndex();
  FOldCell = sheet->GetCell(FEditAddress);
  FEditStarted = true;
}

// The edit is started before listeners hear of the change, so the old cell is already recorded
// when they run.
void TFmxQuadrivonFormulaBar::FormulaChanged() {
  if (FUpdating || !FWorkbook || !FController) return;
  EnsureEditStarted();
  if (OnTextChanged) OnTextChanged(this);
}

// Returns true just when a command was executed. No started edit, a nested call, a missing or no
// longer active sheet, no cell to store and refused text all give false.
bool TFmxQuadrivonFormulaBar::CommitFormulaEdit() {
  if (!FEditStarted || !FWorkbook || !FController || FCommitting) return false;
  // If validation, the command or a listener leads back here, for example through FormulaExit, the
  // inner call returns false.
  TFlag committing(FCommitting);
  // Cleared up front, so the returns below end the edit; refused validation alone sets it again.
  FEditStarted = false;
  // The edit belongs to the sheet it began on.
  TWorksheet* sheet = FWorkbook->GetSheet(FEditSheetIndex);
  if (!sheet || FEditSheetIndex != FWorkbook->ActiveSheetIndex()) return false;
  TCell cell;
  if (!Frontend::FormulaBarCommitCell(FOldCell, FFormulaEdit->GetPlainText(), FFormulaEdit->GetRuns(),
                                      FFormulaEdit->HasRichFormatting(), FLoadedText, FLoadedRuns, *sheet,
                                      &FWorkbook->StyleSheet(), FEditAddress, cell))
    return false;
  // A text the cell's validation refuses is not stored, and the edit goes on.
  if (FView && !FView->ValidateTextAt(FEditAddress.Col, FEditAddress.Row, FFormulaEdit->GetPlainText())) {
    // Address, sheet index and old cell are still those of this edit, so the next attempt aims at
    // the same cell.
    FEditStarted = true;
    return false;
  }
  FWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TCellEditCommand>(FWorkbook, FEditSheetIndex, FEditAddress, FOldCell, cell));
  // The stored content becomes the new baseline for the next commit.
  FLoadedText = FFormulaEdit->GetPlainText();
  FLoadedRuns = FFormulaEdit->GetRuns();
  if (OnFormulaEdited) OnFormulaEdited(this);
  return true;
}

// The flag is cleared here as well because UpdateFromSelection returns before doing so when no
// workbook or controller is linked.
void TFmxQuadrivonFormulaBar::FormulaCancel() {
  FEditStarted = false;
  UpdateFromSelection();
  if (OnCancelled) OnCancelled(this);
}

// Gaining focus reports the text but starts no edit, so entering and leaving without a change
// commits nothing.
void TFmxQuadrivonFormulaBar::FormulaEnter() {
  SyncFocusedBorder();
  if (!FUpdating && OnTextChanged) OnTextChanged(this);
}

// The commit comes first: an OnCancelled listener that reloads the bar would otherwise discard the
// edit. OnCancelled is raised whether or not anything was stored.
void TFmxQuadrivonFormulaBar::FormulaExit() {
  CommitFormulaEdit();
  if (OnCancelled) OnCancelled(this);
  SyncFocusedBorder();
}

// A focused box gets a border of 2, otherwise 1. The corner radii are recomputed from the frames'
// present heights.
void TFmxQuadrivonFormulaBar::SyncFocusedBorder() {
  const auto sync = [](::Fmx::TRectangle* AFrame, const TFmxQuadrivonInplaceRichEdit* AEditor) {
    AFrame->SetXRadius(FrameCornerRadius(AFrame->Height()));
    AFrame->SetYRadius(FrameCornerRadius(AFrame->Height()));
    AFrame->Stroke().Thickness = AEditor->IsFocused() ? 2 : 1;
  };
  sync(FAddressFrame, FAddressEdit);
  sync(FFormulaFrame, FFormulaEdit);
}

}  // namespace Quadrivon::Fmx
