// TFmxQuadrivonGridView's in-place editing: when an edit may start, opening and placing the
// editor, committing through the controller after data validation (with the mini bar's fill as a
// second undo step), cancelling, leaving by Enter, Tab and the arrows, reference picking, the
// formula-bar mirror and editing a drawing's name, a chart's title and its legend.

#include <algorithm>
#include <cmath>

#include "FMX.DialogService.Sync.hpp"
#include "FMX.Forms.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Frontend.Commands.hpp"
#include "Quadrivon.Frontend.FormulaBar.hpp"
#include "Quadrivon.GridView.Fmx.hpp"
#include "Quadrivon.Platform.Ui.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Fmx {

// Refuses in three steps: no controller or a read-only view, then the controller's own rule for
// the active cell, then OnBeforeEdit, whose handler can clear the flag. The event runs every time
// the question gets this far, not once per edit: KeyDown asks before it looks at the character,
// and SyncFormulaBarPreview asks on each call. A handler should therefore only answer and not
// count edits.
bool TFmxQuadrivonGridView::CanStartEdit() {
  if (!FController || ReadOnly) return false;
  const TGridSelection& sel = FController->Selection();
  if (!FController->CanEditCell(sel.ActiveCol(), sel.ActiveRow())) return false;
  bool allowed = true;
  if (OnBeforeEdit) OnBeforeEdit(this, sel.ActiveCol(), sel.ActiveRow(), allowed);
  return allowed;
}

// The typed character replaces the cell's content, because AHasText makes ShowEditor take this
// text instead of the cell's. KeyDown has already asked CanStartEdit. The controller may still
// decline, so the editor opens only once IsEditing confirms the edit.
void TFmxQuadrivonGridView::StartEditFromKey(char16_t AKeyChar) {
  FController->StartEdit(emEnter);
  if (FController->IsEditing()) ShowEditor(std::u16string_view(&AKeyChar, 1), emEnter, true, true);
}

// Opens on the cell's own text: AHasText is false, so ShowEditor loads it and, in emEdit mode,
// asks for all of it to be selected.
void TFmxQuadrivonGridView::StartEditF2() {
  FController->StartEdit(emEdit);
  if (FController->IsEditing()) ShowEditor({}, emEdit, true, false);
}

// An empty AInitialText counts as no text and loads the cell's content, so a caller cannot open a
// blank editor over a filled cell this way. An edit the controller already has running is kept,
// not started a second time.
void TFmxQuadrivonGridView::BeginInplaceEdit(std::u16string_view AInitialText) {
  if (!CanStartEdit()) return;
  if (!FController->IsEditing()) FController->StartEdit(emEdit);
  if (!FController->IsEditing()) return;
  ShowEditor(AInitialText, emEdit, true, !AInitialText.empty());
}

std::u16string TFmxQuadrivonGridView::GetEditPlainText() const {
  return FRichEdit->Visible() ? FRichEdit->GetPlainText() : std::u16string();
}

void TFmxQuadrivonGridView::SetEditPlainText(std::u16string_view AText) {
  if (FRichEdit->Visible()) FRichEdit->SetPlainTextQuiet(AText);
}

// True means that no edit is left open. A formula-bar preview is dropped without writing, since
// the bar commits its own text; an interactive edit is committed and gives false when it was
// refused.
bool TFmxQuadrivonGridView::FinishEditing() {
  if (FFormulaBarPreview) {
    EndFormulaBarPreview();
    return true;
  }
  return !FRichEdit->Visible() || CommitActiveEditor();
}

bool TFmxQuadrivonGridView::IsEditingNow() const {
  return FController && FController->IsEditing() && FRichEdit->Visible();
}

// The controller must already be editing, because the cell is taken from EditCol and EditRow.
// AInteractive false makes a preview: the editor only shows AText, takes no focus and raises no
// OnEditStart. AHasText says whether AText replaces the cell's text, which is how an empty text is
// told from none.
void TFmxQuadrivonGridView::ShowEditor(std::u16string_view AText, TGridEditMode AMode, bool AInteractive,
                                       bool AHasText) {
  if (!FController || !FWorkbook || ReadOnly) return;
  TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet) return;
  // Focus moves while the editor opens, and EditorExit would take that for leaving the edit and
  // commit it. The guard clears the flag on every way out.
  FOpeningEditor = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FOpeningEditor};
  // Forgets the reference span of the previous edit. Otherwise the first cell picked would
  // overwrite characters at an old position instead of going in at the caret.
  FPointRefStart = -1;
  FPointRefLen = 0;
  const TCellAddress address = TCellAddress::Create(FController->EditCol(), FController->EditRow());
  const TCell cell = sheet->GetCell(address);
  const TCellFormat format = sheet->ResolveFormat(address, &FWorkbook->StyleSheet());
  const bool preview = !AInteractive;
  std::u16string text;
  if (preview || AHasText) {
    text = AText;
  } else {
    // What the formula bar shows: a formula (in R1C1 on a sheet that shows R1C1), else the text.
    text = Frontend::FormulaBarCellText(*sheet, address, &FWorkbook->StyleSheet());
  }
  const bool selectAll = !AHasText && AMode == emEdit && !preview;
  // Must come before RepositionEditor, which returns at once for a hidden editor.
  FRichEdit->SetVisible(true);
  // A preview must leave the typing in the formula bar, so it can be reached neither by Tab nor by
  // focus. HideEditor turns both back on for the next edit.
  FRichEdit->TabStop = !preview;
  FRichEdit->CanFocus = !preview;
  FFormulaBarPreview = preview;
  // A fill picked in an earlier edit that was cancelled must not be applied to this cell.
  FPendingFill = false;
  FRichEdit->SetAlignment(format.Alignment, format.Font);
  // The first placement gives the editor its scale and width before the text is laid out; the
  // second, after loading, fits the box to the content.
  RepositionEditor();
  // The cell's rich runs are loaded only for an interactive edit of its own non-empty text. Given
  // text, previews and formulas go in plain, in the cell's resolved font.
  if (preview || AHasText) FRichEdit->BeginEditPlain(text, format.Font, AMode, false);
  else if (cell.Value.Kind == cvkFormula) FRichEdit->BeginEditPlain(text, format.Font, AMode, selectAll);
  else if (!cell.RichText.empty() && !text.empty())
    FRichEdit->BeginEdit(cell.RichText, text, format.Font, AMode, selectAll);
  else FRichEdit->BeginEditPlain(text, format.Font, AMode, selectAll);
  RepositionEditor();
  if (preview) {
    FRichEdit->BringToFront();
  } else {
    PositionMiniBar();
    FRichEdit->BringToFront();
    FRichEdit->SetFocus();
    if (OnEditStart) OnEditStart(this);
  }
}

// Places the editor over the merged rectangle of the edited cell. The controller gives that
// rectangle in grid pixels, so the client area's origin is added. It must run again after each
// change of text, scroll or size, and the mini bar is moved along at the end.
void TFmxQuadrivonGridView::RepositionEditor() {
  if (!FController || !FRichEdit->Visible()) return;
  FRichEdit->SetRenderScale(static_cast<float>(FController->Viewport().EffectiveDPI()) / 96);
  const TGridRect cell = FController->GetMergedCellRect(FController->EditCol(), FController->EditRow());
  const ::Fmx::TRectF& client = FGridClientRect;
  const float rl = cell.Left + client.Left, rt = cell.Top + client.Top, rr = cell.Right + client.Left,
              rb = cell.Bottom + client.Top;
  const float rw = rr - rl, rh = rb - rt;
  // One pixel stays free on each side so the cell's border shows: a cell of 80 by 20 gives 78 by
  // 18. The floor of 4 keeps a tiny cell's editor from collapsing.
  const float w = std::max(4.0f, rw - 2), h = std::max(4.0f, rh - 2);
  float width, height;
  // Wrapped text keeps the cell's width and grows downwards; unwrapped text grows sideways. The
  // width is set before ContentHeight is read, since the line breaks depend on it, and the
  // half-pixel tolerance spares a needless width change.
  if (FRichEdit->Wrap()) {
    if (std::abs(FRichEdit->Width() - std::max(4.0f, w)) > 0.5f) FRichEdit->SetWidth(std::max(4.0f, w));
    width = w;
    height = std::max(h, FRichEdit->ContentHeight() + 6);
  } else {
    width = std::max(w, FRichEdit->ContentWidth() + 8);
    height = std::max(h, FRichEdit->ContentHeight());
  }
  const float top = rt + 1;
  if (top + height > client.Bottom) height = std::max(4.0f, client.Bottom - top);
  float left;
  switch (FRichEdit->EffectiveHAlign()) {
    case haCenter:
      // Centred text grows to both sides. With a cell at 100, 80 wide, and a box of 120, left is
      // 100 + (80 - 120) / 2 = 80, or the client's left edge if that lies further right.
      left = std::max(client.Left, rl + (rw - width) / 2);
      if (left + width > client.Right) width = std::max(4.0f, client.Right - left);
      break;
    case haRight:
      // Right-aligned text grows leftwards with its right edge one pixel inside the cell. With the
      // cell ending at 180, a width of 120 and the client starting at 60, left would be 59; it
      // becomes 60 and the width 119, so the right edge stays at 179.
      left = rr - width - 1;
      if (left < client.Left) {
        width = rr - client.Left - 1;
        left = client.Left;
      }
      break;
    default:
      left = rl + 1;
      if (left + width > client.Right) width = std::max(4.0f, client.Right - left);
      break;
  }
  // The floor is applied again because the right-aligned branch can give a width under 4, even a
  // negative one, when the cell lies beyond the client's left edge.
  FRichEdit->SetBounds(left, top, std::max(4.0f, width), std::max(4.0f, height));
  PositionMiniBar();
}

// The mini bar offers character formatting, so it stays hidden when rich text is off, for a
// preview and for a formula.
void TFmxQuadrivonGridView::PositionMiniBar() {
  if (!FRichEdit->Visible()) return;
  if (!FAllowRichTextEdit || FFormulaBarPreview || FRichEdit->IsFormulaEdit()) {
    FMiniBar->SetVisible(false);
    return;
  }
  FMiniBar->ShowAbove(FRichEdit->BoundsRect());
}

// Undoes what ShowEditor set up, but leaves the controller's edit state alone: callers end that
// themselves with CommitEdit or CancelEdit. The document is cleared here, so text and runs must be
// read before this call.
void TFmxQuadrivonGridView::HideEditor() {
  FFormulaBarPreview = false;
  FRichEdit->TabStop = true;
  FRichEdit->CanFocus = true;
  FRichEdit->SetVisible(false);
  FRichEdit->Document().Clear();
  FMiniBar->SetVisible(false);
  if (FController) InvalidateCell(FController->EditCol(), FController->EditRow());
}

bool TFmxQuadrivonGridView::ValidateEditText(const std::u16string& AText) {
  if (!FController) return true;
  return ValidateTextAt(FController->EditCol(), FController->EditRow(), AText);
}

// True lets the text through; without a workbook or sheet there is nothing to check against. The
// array-block refusal comes first and cannot be overruled by a handler. After it, OnDataValidation
// may change the message and style, which are references into the refusal, or decide alone by
// setting handled, and only then does accept count.
bool TFmxQuadrivonGridView::ValidateTextAt(int32_t ACol, int32_t ARow, const std::u16string& AText) {
  if (!FController || !FWorkbook) return true;
  TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet) return true;
  const int32_t col = ACol, row = ARow;
  // Part of a legacy array formula's block takes no text of its own.
  if (TGridController::ChangesPartOfArray(*sheet, TCellAddress::Create(col, row), AText)) {
    ::Fmx::TDialogServiceSync::MessageDialog(std::u16string(ArrayPartRefusalMessage), ::Fmx::mtError, ::Fmx::mbOKOnly,
                                             ::Fmx::mbOK);
    return false;
  }
  TValidationRefusal refusal;
  if (!ValidationRefuses(*FWorkbook, *sheet, col, row, AText, refusal)) return true;
  std::u16string& title = refusal.Title;
  std::u16string& message = refusal.Message;
  TDataValidationErrorStyle& style = refusal.Style;
  bool accept = false, handled = false;
  if (OnDataValidation) OnDataValidation(this, col, row, AText, refusal.Rule, title, message, style, accept, handled);
  if (handled) return accept;
  using ::Fmx::TDialogServiceSync;
  // The style decides the outcome: a warning passes only on Yes, information is shown and passes,
  // and the remaining case refuses.
  switch (style) {
    case dvesWarning:
      return TDialogServiceSync::MessageDialog(message, ::Fmx::mtWarning, ::Fmx::mbYesNo, ::Fmx::mbYes) == ::Fmx::mrYes;
    case dvesInformation:
      TDialogServiceSync::MessageDialog(message, ::Fmx::mtInformation, ::Fmx::mbOKOnly, ::Fmx::mbOK);
      return true;
    default: TDialogServiceSync::MessageDialog(message, ::Fmx::mtError, ::Fmx::mbOKOnly, ::Fmx::mbOK); return false;
  }
}

// True means no edit is open any more, which includes having had none. False means that the text
// was not taken and callers must not move on: RichNavigate keeps the selection and MouseDown drops
// the press.
bool TFmxQuadrivonGridView::CommitActiveEditor() {
  if (!FController || !FController->IsEditing()) return true;
  if (FCommitting) return false;
  // With the editor hidden there is no text to take: nothing is written.
  if (!FRichEdit->Visible()) return false;
  // A validation dialog takes the focus from the editor, which would bring EditorExit here again
  // in the middle of the commit. The flag blocks that second run.
  FCommitting = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FCommitting};
  const int32_t col = FController->EditCol(), row = FController->EditRow();
  const std::u16string text = FRichEdit->GetPlainText();
  const TRichTextRuns runs = FRichEdit->GetRuns();
  const bool hasRich = FRichEdit->HasRichFormatting();
  if (!ValidateEditText(text)) return false;
  // A false result counts as a refusal only while the controller is still editing. If the edit has
  // ended, the clean-up below still has to run.
  if (!FController->CommitEdit(text, runs, hasRich) && FController->IsEditing()) return false;  // too long
  TWorksheet* sheet = FController->ActiveSheet();
  if (FPendingFill && FWorkbook && sheet && FPendingFillColor != 0) {
    // The fill chosen on the mini bar is a step of its own after the text.
    const TCellAddress address = TCellAddress::Create(col, row);
    // Read after the text was committed, so undoing the fill brings back the new text without the
    // fill, and a second undo brings back the old text.
    const TCell old = sheet->GetCell(address);
    TCell filled = old;
    // A cell without a format of its own starts from its resolved format. Otherwise switching the
    // override on for the fill would lose the font and alignment it had from its styles.
    if (!filled.HasFormatOverride) filled.FormatOverride = sheet->ResolveFormat(address, &FWorkbook->StyleSheet());
    filled.HasFormatOverride = true;
    filled.FormatOverride.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(FPendingFillColor));
    FWorkbook->UndoManager().ExecuteCommand(
        std::make_shared<TCellEditCommand>(FWorkbook, FWorkbook->ActiveSheetIndex(), address, old, filled));
  }
  FPendingFill = false;
  HideEditor();
  // WorksheetChanged skips the height of the row being edited, so that row is adjusted here, once
  // the edit has ended.
  if (FAutoRowHeight && FController->AdjustAutoRowHeightForRow(row, true)) {
    RefreshLayout();
    RequestRepaint();
  } else {
    InvalidateCell(col, row);
  }
  if (OnEditCommit) OnEditCommit(this);
  if (OnCellChanged) OnCellChanged(this);
  return true;
}

void TFmxQuadrivonGridView::CancelInplaceEdit() {
  if (FController) FController->CancelEdit();
  HideEditor();
  if (OnEditCancel) OnEditCancel(this);
}

// CancelInplaceEdit leaves the focus where it is, so it is given back to the grid here for the
// next keys.
void TFmxQuadrivonGridView::RichCancel() {
  CancelInplaceEdit();
  SetFocus();
}

// Leaving the editor commits it, except while it is being opened, during a commit, or in a
// preview, which has nothing of its own to write.
void TFmxQuadrivonGridView::EditorExit() {
  if (!FController || FOpeningEditor || FCommitting || FFormulaBarPreview) return;
  if (::Fmx::TForm* form = Form()) {
    // Into the mini bar (or one of its parts): the edit goes on.
    for (::Fmx::TControl* c = form->Focused(); c; c = c->ParentControl())
      if (c == FMiniBar) return;
  }
  if (!FController->IsEditing()) return;
  if (::Fmx::TForm* form = Form(); form && form->Focused() == this) {
    // The focus came to the grid, as a press on it gives it before the press is handled: the
    // press picks a reference (and gives the focus back) or commits itself. Focus that came any
    // other way commits a moment later, once the press, if any, is done.
    auto alive = AliveToken();
    // The token tells whether the view still exists when the task runs. Every condition is tested
    // again because the press may meanwhile have committed, cancelled, or picked a reference and
    // handed the focus back to the editor.
    Platform::UiBackend().PostTask([this, alive] {
      if (*alive && FController && FController->IsEditing() && FRichEdit->Visible() && !FRichEdit->IsFocused() &&
          !FCommitting && !FFormulaBarPreview)
        CommitActiveEditor();
    });
    return;
  }
  CommitActiveEditor();
}

// Commits first and moves afterwards, so a refused text keeps both the editor and the active cell
// in place. The focus returns to the grid at the end, as the editor that had it is now hidden.
void TFmxQuadrivonGridView::RichNavigate() {
  if (!FController) return;
  FPrevSelection = FController->Selection();
  CommitActiveEditor();
  if (FController->IsEditing()) return;  // refused: the edit stays open
  const uint16_t key = FRichEdit->NavKey();
  const bool shift = FRichEdit->NavShift();
  switch (key) {
    case ::Fmx::vkTab:
      if (TabKey == Frontend::tkNextControl) {
        ExitToNextControl(!shift);
        return;
      }
      FController->MoveActive(shift ? -1 : 1, 0, false);
      break;
    case ::Fmx::vkReturn: {
      // Shift turns the direction round. With a setting other than down or right, Enter commits
      // and the active cell stays.
      const int32_t sign = shift ? -1 : 1;
      if (FController->EnterMoves() == emDown) FController->MoveActive(0, sign, false);
      else if (FController->EnterMoves() == emRight) FController->MoveActive(sign, 0, false);
      break;
    }
    // On a right-to-left sheet the next column lies to the left, so the step is flipped for Left
    // and Right; Up and Down need no such change.
    case ::Fmx::vkLeft: FController->MoveActive(FController->RtlFlipColDelta(-1), 0, false); break;
    case ::Fmx::vkRight: FController->MoveActive(FController->RtlFlipColDelta(1), 0, false); break;
    case ::Fmx::vkUp: FController->MoveActive(0, -1, false); break;
    case ::Fmx::vkDown: FController->MoveActive(0, 1, false); break;
    default: break;
  }
  SyncScrollbarsFromViewport();
  RequestRepaint();
  if (OnSelectionChanged) OnSelectionChanged(this);
  SetFocus();
}

// Tells typing from a picked reference. Typed text ends point mode and forgets the span, so the
// next picked cell is inserted at the caret; a change made by ApplyPointRef must keep both, or a
// drag could not replace its own reference.
void TFmxQuadrivonGridView::RichChanged() {
  if (!FApplyingPointRef) {
    if (FController) FController->EndPointMode();
    FPointRefStart = -1;
    FPointRefLen = 0;
  }
  RepositionEditor();
  if (FAllowRichTextEdit && !FFormulaBarPreview && !FRichEdit->IsFormulaEdit()) FMiniBar->SyncFromEditor();
  else if (FFormulaBarPreview || FRichEdit->IsFormulaEdit()) FMiniBar->SetVisible(false);
  if (OnEditTextChanged) OnEditTextChanged(this);
}

// The colour is only remembered here. CommitActiveEditor applies it after the text, and a colour
// of 0 adds no fill step.
void TFmxQuadrivonGridView::MiniBarFill() {
  FPendingFill = true;
  FPendingFillColor = FMiniBar->FillColor;
}

// With a selection only that part changes. Without one the whole text takes the font: everything
// is selected for the call and the caret is then put back where it was.
void TFmxQuadrivonGridView::ApplyEditFont(const TCellFontInfo& AFont) {
  if (!IsEditingNow()) return;
  TRichTextDocument& doc = FRichEdit->Document();
  if (doc.GetSelLength() > 0) {
    FRichEdit->ApplyFont(AFont, 63);
    return;
  }
  const int32_t caret = doc.Caret();
  doc.SelectAll();
  FRichEdit->ApplyFont(AFont, 63);
  doc.SetSelection(caret, 0);
  FRichEdit->RebuildLayout();
  FRichEdit->Repaint();
}

// ---- formula-bar mirror ----

void TFmxQuadrivonGridView::SyncFormulaBarPreview(std::u16string_view AText, const TRichTextRuns& ARuns,
                                                  bool AHasRich) {
  if (ReadOnly || !FController || !CanStartEdit()) return;
  // The first call opens the preview; later calls find the editor visible and only replace its
  // content.
  if (!FRichEdit->Visible()) {
    if (!FController->IsEditing()) FController->StartEdit(emEdit);
    if (!FController->IsEditing()) return;
    ShowEditor(AText, emEdit, false, true);
  }
  if (!FRichEdit->Visible()) return;
  if (FWorkbook && FController->ActiveSheet()) {
    const TCellFormat format = FController->ActiveSheet()->ResolveFormat(
        TCellAddress::Create(FController->EditCol(), FController->EditRow()), &FWorkbook->StyleSheet());
    // Runs are passed on only when the bar reports rich formatting; otherwise the text is shown in
    // the cell's resolved font.
    FRichEdit->LoadContent(AHasRich ? ARuns : TRichTextRuns{}, AText, format.Font);
  } else {
    FRichEdit->SetPlainTextQuiet(AText);
  }
  RepositionEditor();
  FRichEdit->Repaint();
}

// Cancels the controller's edit, so the preview writes nothing. It does nothing for an interactive
// edit, which callers may therefore leave to CommitActiveEditor.
void TFmxQuadrivonGridView::EndFormulaBarPreview() {
  if (!FFormulaBarPreview) return;
  FFormulaBarPreview = false;
  if (FController) FController->CancelEdit();
  HideEditor();
}

// ---- reference picking ----

bool TFmxQuadrivonGridView::CanPointPick() const {
  // Cells can be picked only while a formula is being typed. In any other text a press on a cell
  // commits the edit and selects that cell.
  return FController && FController->IsEditing() && !FFormulaBarPreview && FRichEdit->Visible() &&
         FRichEdit->IsFormulaEdit();
}

void TFmxQuadrivonGridView::PickReference(int32_t ACol, int32_t ARow) {
  const bool fresh = !FController->IsPointMode();
  if (fresh) FController->BeginPointMode(ACol, ARow);
  else FController->UpdatePointMode(ACol, ARow);
  // Marks the coming text change as the picker's own, so RichChanged does not end the point mode
  // that was just begun.
  FApplyingPointRef = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FApplyingPointRef};
  ApplyPointRef(FController->PointRef(), fresh);
}

// Keeps the place of the reference so that it can be exchanged. After "=SUM(" with the caret at 5,
// picking B2 inserts at 5 and stores length 2; extending to B2:C4 replaces those 2 characters and
// stores 5, giving "=SUM(B2:C4".
void TFmxQuadrivonGridView::ApplyPointRef(const std::u16string& AText, bool ANew) {
  if (ANew || FPointRefStart < 0) {
    FPointRefStart = FRichEdit->Document().Caret();
    FPointRefLen = 0;
  }
  FRichEdit->ReplaceTextAt(FPointRefStart, FPointRefLen, AText);
  FPointRefLen = static_cast<int32_t>(AText.size());
}

// ---- drawings ----

void TFmxQuadrivonGridView::EditSelectedDrawing() {
  if (ReadOnly || !FController || !FWorkbook) return;
  TWorksheet* sheet = FController->ActiveSheet();
  const int32_t index = FController->SelectedDrawingIndex();
  TSheetDrawing* drawing = sheet ? sheet->Drawings().GetItem(index) : nullptr;
  if (!drawing) return;
  const int32_t sheetIndex = FWorkbook->ActiveSheetIndex();
  // With a chart's legend selected no dialog opens: each call moves the legend one place on, from
  // bottom to right, top, left and back to bottom. Top-right joins the round at top. ShowLegend is
  // passed unchanged as old and new value.
  if (drawing->Kind == sdkChart && FController->SelectedChartElement() == cekLegend) {
    TSheetChartLegendPos next = clpBottom;
    switch (drawing->LegendPos) {
      case clpBottom: next = clpRight; break;
      case clpRight: next = clpTop; break;
      case clpTop: next = clpLeft; break;
      case clpLeft: next = clpBottom; break;
      case clpTopRight: next = clpTop; break;
    }
    FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDrawingLegendCommand>(
        FWorkbook, sheetIndex, index, drawing->LegendPos, next, drawing->ShowLegend, drawing->ShowLegend));
    RequestRepaint();
    return;
  }
  const bool chart = drawing->Kind == sdkChart;
  // Charts show their title and other drawings their name, each falling back on the other when
  // empty. A chart without a title but named "Chart 1" therefore opens the dialog with "Chart 1".
  std::u16string value = chart ? (drawing->Title.empty() ? drawing->Name : drawing->Title)
                               : (drawing->Name.empty() ? drawing->Title : drawing->Name);
  const std::u16string old = value;
  std::vector<std::u16string> values{value};
  if (!::Fmx::TDialogServiceSync::InputQuery(u"Edit drawing", {chart ? u"Chart title:" : u"Object name:"}, values))
    return;
  value = values.empty() ? std::u16string() : values.front();
  // Accepting the text as it was shown adds no undo step, even when it came from the fallback.
  if (value == old) return;
  const std::u16string oldTitle = drawing->Title, oldName = drawing->Name;
  // Just one of the two strings changes: the title for a chart, the name for other drawings. The
  // other is passed as both old and new, so undo leaves it alone.
  FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDrawingTitleCommand>(
      FWorkbook, sheetIndex, index, oldTitle, chart ? value : oldTitle, oldName, chart ? oldName : value));
  RequestRepaint();
  if (OnCellChanged) OnCellChanged(this);
}

}  // namespace Quadrivon::Fmx
