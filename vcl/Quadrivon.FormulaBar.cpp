/*
 * Shows the address and content of the active cell in two editors and writes an edited content
 * back through the undo manager. UpdateFromSelection loads the cell and keeps what the editor then
 * holds; the first change makes FormulaChanged record the cell, its sheet and its old value, and
 * CommitFormulaEdit compares and stores against these. FUpdating marks loading so that it is not
 * taken for typing, and FCommitting stops a commit from starting within another. Sizes come from
 * the font and the screen's PPI, and Resize lays out both frames.
 */
#include "Quadrivon.FormulaBar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <cairo.h>

#include "Quadrivon.Frontend.FormulaBar.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Vcl {

namespace {

// Multiplies in 64 bits and rounds halves away from zero: 3 * 144 / 96 is 4.5 and gives 5, and -3
// gives -5. A divisor of zero or less returns the value unchanged.
int32_t MulDivRound(int32_t AValue, int32_t AMul, int32_t ADiv) noexcept {
  if (ADiv <= 0) return AValue;
  const int64_t p = static_cast<int64_t>(AValue) * AMul;
  return static_cast<int32_t>((p >= 0 ? p + ADiv / 2 : p - ADiv / 2) / ADiv);
}

// 0x00BBGGRR to an opaque ARGB colour.
TColorRef OpaqueArgb(::Vcl::TColor AColor) noexcept {
  // Red and blue trade places while green stays: pure red, 0x0000FF, becomes 0xFFFF0000.
  return TColorRef::FromARGB(0xFF000000u | ((AColor & 0xFF) << 16) | (AColor & 0xFF00) | ((AColor >> 16) & 0xFF));
}

void SetSource(cairo_t* ACr, ::Vcl::TColor AColor) {
  cairo_set_source_rgb(ACr, (AColor & 0xFF) / 255.0, ((AColor >> 8) & 0xFF) / 255.0, ((AColor >> 16) & 0xFF) / 255.0);
}

// A rectangle with round corners of diameter E, clockwise from the top-left corner.
void RoundedPath(cairo_t* ACr, double AX, double AY, double AW, double AH, double ARadius) {
  // The diameter is held to the shorter side so that the corners cannot overlap: a radius of 4 in
  // a box 6 wide gives a diameter of 6 and a radius of 3. Below one pixel a plain rectangle is
  // drawn.
  const double e = std::min({2 * ARadius, AW, AH});
  cairo_new_path(ACr);
  if (e < 1) {
    cairo_rectangle(ACr, AX, AY, AW, AH);
    return;
  }
  const double r = e / 2;
  // Cairo joins the current point to the start of each arc with a line, so the four arcs also
  // yield the straight sides. Angles grow clockwise because Y points down.
  cairo_arc(ACr, AX + r, AY + r, r, M_PI, 1.5 * M_PI);
  cairo_arc(ACr, AX + AW - r, AY + r, r, 1.5 * M_PI, 2 * M_PI);
  cairo_arc(ACr, AX + AW - r, AY + AH - r, r, 0, 0.5 * M_PI);
  cairo_arc(ACr, AX + r, AY + AH - r, r, 0.5 * M_PI, M_PI);
  cairo_close_path(ACr);
}

}  // namespace

// The bar is passed to both editors as owner and as parent. The events are connected after the
// editors have been set up, so that setting them up does not run the handlers.
TQuadrivonFormulaBar::TQuadrivonFormulaBar(::Vcl::TComponent* AOwner) : TCustomControl(AOwner) {
  Color = 0xFFFFFF;
  FAddressEdit = new TQuadrivonInplaceRichEdit(this);
  FAddressEdit->SetParent(this);
  FAddressEdit->SetBounds(2, 2, 72, 22);
  FAddressEdit->ReadOnly = true;
  FAddressEdit->TabStop = false;
  FFormulaEdit = new TQuadrivonInplaceRichEdit(this);
  FFormulaEdit->SetParent(this);
  FFormulaEdit->SetBounds(82, 2, 400, 22);
  FFormulaEdit->Anchors = ::Vcl::akLeft | ::Vcl::akTop | ::Vcl::akRight;
  FFormulaEdit->TabStop = false;
  FFont.Name = u"Segoe UI";
  FFont.SetSize(9);
  FBarFont.Name = u"Segoe UI";
  FBarFont.Size = 9.0f;
  if (const TQuadrivonUiTheme* theme = QuadrivonDefaultUiTheme()) FFocusColor = theme->EditorFocusRing();
  // Both editors draw every run in the bar's font at a fixed pixel height.
  ConfigureEditor(FAddressEdit, true);
  ConfigureEditor(FFormulaEdit, false);
  // ConfigureEditor makes a writable editor a tab stop, which has to be taken back here and after
  // every later call.
  FFormulaEdit->TabStop = false;
  FAddressEdit->OnEnter = [this](::Vcl::TComponent*) { Invalidate(); };
  FAddressEdit->OnExit = [this](::Vcl::TComponent*) { Invalidate(); };
  FFormulaEdit->OnChanged = [this](::Vcl::TComponent*) { FormulaChanged(); };
  FFormulaEdit->OnCancel = [this](::Vcl::TComponent*) { FormulaCancel(); };
  // Only Enter and Tab store the text; another navigation key leaves the edit open.
  FFormulaEdit->OnNavigate = [this](::Vcl::TComponent*, uint16_t AKey, bool) {
    if (AKey == ::Vcl::VK_RETURN || AKey == ::Vcl::VK_TAB) CommitFormulaEdit();
  };
  FFormulaEdit->OnExit = [this](::Vcl::TComponent*) { FormulaExit(); };
  FFormulaEdit->OnEnter = [this](::Vcl::TComponent*) {
    // The grid's own rules decide whether this cell may be written from here.
    FFormulaEdit->ReadOnly = FView && !FView->CanStartEdit();
    Invalidate();
    if (!FUpdating && OnTextChanged) OnTextChanged(this);
  };
  SetBounds(0, 0, 500, 28);
}

// Sets everything that depends on the font or on whether the editor may be written. It overwrites
// ReadOnly and TabStop, so a caller that needs other values sets them afterwards.
void TQuadrivonFormulaBar::ConfigureEditor(TQuadrivonInplaceRichEdit* AEdit, bool AReadOnly) {
  AEdit->SetVisible(true);
  AEdit->ReadOnly = AReadOnly;
  AEdit->TabStop = !AReadOnly;
  AEdit->SetWrap(false);
  AEdit->SetDefaultFont(FBarFont);
  AEdit->ApplyFormulaBarChrome(std::max(12, std::abs(FFont.Height)));
  AEdit->AllowRichFormatting = !AReadOnly;
}

// ---------------------------------------------------------------- sizing and layout

int32_t TQuadrivonFormulaBar::Scaled(int32_t AValue) const noexcept {
  // Sizes are given for 96 PPI, and a lower PPI counts as 96: 3 pixels become 5 at 144 PPI.
  return MulDivRound(AValue, std::max(96, CurrentPPI()), 96);
}

int32_t TQuadrivonFormulaBar::FormulaBarGridGap() const noexcept { return std::max(1, Scaled(1)); }

// The frame holds the glyph height plus two margins above and below: at 96 PPI a glyph of 16
// pixels gives 16 + 4 + 6 = 26.
int32_t TQuadrivonFormulaBar::FrameHeight() {
  const int32_t glyph = FFormulaEdit ? FFormulaEdit->SelectionGlyphHeight() : std::max(12, std::abs(FFont.Height));
  return glyph + 2 * std::max(2, Scaled(2)) + 2 * std::max(3, Scaled(3));
}

// With that frame of 26 the bar wants 2 + 26 + 1 = 29 pixels: padding above, the frame, and the
// gap to the grid.
int32_t TQuadrivonFormulaBar::PreferredHeight() { return std::max(2, Scaled(2)) + FrameHeight() + FormulaBarGridGap(); }

// A target height can only make the bar taller than its font needs, never lower. The layout is
// refreshed even if the height stays, since the font may have changed the inner sizes.
void TQuadrivonFormulaBar::FitToFont() {
  if (!Visible()) return;
  int32_t h = PreferredHeight();
  if (FTargetHeight > 0) h = std::max(h, FTargetHeight);
  if (h != Height()) SetBounds(Left(), Top(), Width(), h);
  RefreshLayout();
}

// Zero means that no target is set, and negative values count as zero.
void TQuadrivonFormulaBar::SetTargetHeight(int32_t AValue) {
  AValue = std::max(0, AValue);
  if (AValue == FTargetHeight) return;
  FTargetHeight = AValue;
  FitToFont();
}

void TQuadrivonFormulaBar::SetBiDiRightToLeft(bool AValue) {
  if (AValue == FBiDiRightToLeft) return;
  FBiDiRightToLeft = AValue;
  RefreshLayout();
}

// Either the bar's own setting or the direction of the active sheet is enough to mirror the
// layout.
bool TQuadrivonFormulaBar::UseRightToLeftAlignment() const {
  return FBiDiRightToLeft || (FController && TGridViewport::SheetRightToLeft(FController->ActiveSheet()));
}

void TQuadrivonFormulaBar::ChangeScale(int32_t AM, int32_t AD) {
  TCustomControl::ChangeScale(AM, AD);
  if (AM <= 0 || AD <= 0 || AM == AD) return;
  // The height keeps its sign through the rounding: -12 scaled from 96 to 144 becomes -18.
  FFont.Height = MulDivRound(FFont.Height, AM, AD);
  FFont.PixelsPerInch = std::max(96, CurrentPPI());
  for (TQuadrivonInplaceRichEdit* edit : {FAddressEdit, FFormulaEdit})
    edit->ApplyFormulaBarChrome(std::max(12, std::abs(FFont.Height)));
  FitToFont();
  // A form scales its controls one after the other, the editors after the bar: the layout is
  // made again once all of them are done.
  if (!FRelayoutPending && ParentForm()) {
    // The flag lets one message at a time wait in the queue, however often the scale changes
    // before it is handled.
    FRelayoutPending = true;
    ::Vcl::PostMessage(this, CMRelayout);
  }
}

void TQuadrivonFormulaBar::WndProc(::Vcl::TMessage& AMessage) {
  if (AMessage.Msg == CMRelayout) {
    // Cleared before the layout, so that a scale change arriving during it can post a new message.
    FRelayoutPending = false;
    FitToFont();
    RefreshLayout();
    Invalidate();
    return;
  }
  TCustomControl::WndProc(AMessage);
}

// Both pointers are borrowed. If either is null the editors keep their present text, because
// UpdateFromSelection then returns at once.
void TQuadrivonFormulaBar::Link(TWorkbook* AWorkbook, TGridController* AController) {
  FWorkbook = AWorkbook;
  FController = AController;
  UpdateFromSelection();
}

std::u16string TQuadrivonFormulaBar::SelectionIndicatorText() const {
  return Frontend::SelectionIndicatorText(FWorkbook, FController);
}

void TQuadrivonFormulaBar::UpdateFromSelection() {
  if (!FWorkbook || !FController) return;
  // While this is set, FormulaChanged ignores the changes that loading causes. The guard resets it
  // on every way out, the early return for a missing sheet included.
  FUpdating = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FUpdating};
  // Loading another content gives up an open edit without storing it; a caller that wants to keep
  // the text commits first.
  FEditStarted = false;
  FAddressEdit->SetPlainTextQuiet(SelectionIndicatorText());
  const TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet) {
    FFormulaEdit->SetPlainTextQuiet(u"");
    FLoadedText.clear();
    FLoadedRuns = FFormulaEdit->GetRuns();
    return;
  }
  const TCellAddress addr =
      TCellAddress::Create(FController->Selection().ActiveCol(), FController->Selection().ActiveRow());
  const TCell cell = sheet->GetCell(addr);
  const std::u16string text = Frontend::FormulaBarCellText(*sheet, addr, &FWorkbook->StyleSheet());
  // Only a cell that is not a formula is loaded with its rich text; a formula is edited as plain
  // text.
  if (cell.Value.Kind != cvkFormula && !cell.RichText.empty())
    FFormulaEdit->LoadContent(cell.RichText, text, FFormulaEdit->DefaultFont());
  else FFormulaEdit->BeginEditPlain(text, false, emEdit);
  // Text and runs are read back from the editor and not taken from the cell, so that the commit
  // compares two states in the editor's own form.
  FLoadedText = FFormulaEdit->PlainText();
  FLoadedRuns = FFormulaEdit->GetRuns();
  FFormulaEdit->ReadOnly = FView && !FView->CanStartEdit();
  // A selection on another sheet may have changed the reading direction, which Resize last saw as
  // FLaidOutRightToLeft.
  if (FLaidOutRightToLeft != UseRightToLeftAlignment()) RefreshLayout();
}

// Takes over a text edited elsewhere without starting an edit here. An equal text returns early
// and leaves the editor's runs and caret alone, and the loaded text stays the cell's.
void TQuadrivonFormulaBar::SyncPlainText(const std::u16string& AText) {
  if (FFormulaEdit->PlainText() == AText) return;
  FUpdating = true;
  FFormulaEdit->SetPlainTextQuiet(AText);
  FUpdating = false;
}

void TQuadrivonFormulaBar::FormulaChanged() {
  if (FUpdating || !FWorkbook || !FController) return;
  // Only the first change records the target. A later move of the selection therefore cannot send
  // the text to another cell, and the old value is the one from before the edit.
  if (!FEditStarted) {
    if (const TWorksheet* sheet = FController->ActiveSheet()) {
      FEditAddress = TCellAddress::Create(FController->Selection().ActiveCol(), FController->Selection().ActiveRow());
      FEditSheetIndex = FWorkbook->ActiveSheetIndex();
      FOldCell = sheet->GetCell(FEditAddress);
      FEditStarted = true;
    }
  }
  if (OnTextChanged) OnTextChanged(this);
}

bool TQuadrivonFormulaBar::CommitFormulaEdit() {
  // If the focus leaves during a commit, FormulaExit calls this method again; FCommitting makes
  // that inner call return false.
  if (!FEditStarted || !FWorkbook || !FController || FCommitting) return false;
  FCommitting = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FCommitting};
  // The edit belongs to the sheet and cell it began on.
  if (FEditSheetIndex != FWorkbook->ActiveSheetIndex() || !FWorkbook->GetSheet(FEditSheetIndex)) {
    // After a change of sheet the edit is dropped and nothing is written, as its address would no
    // longer belong to the sheet shown.
    FEditStarted = false;
    return false;
  }
  const std::u16string text = FFormulaEdit->PlainText();
  const TRichTextRuns runs = FFormulaEdit->GetRuns();
  TCell cell;
  // The shared rules build the new cell from the old one, the text and the runs, and return false
  // when there is nothing to store. Only the unchanged case closes the edit below; otherwise it
  // stays open with its text.
  if (!Frontend::FormulaBarCommitCell(FOldCell, text, runs, FFormulaEdit->HasRichFormatting(), FLoadedText, FLoadedRuns,
                                      *FWorkbook->GetSheet(FEditSheetIndex), &FWorkbook->StyleSheet(), FEditAddress,
                                      cell)) {
    // Typed and taken back (or too long to store): the edit ends without an undo step.
    if (text == FLoadedText && runs == FLoadedRuns) {
      FEditStarted = false;
      if (OnCancelled) OnCancelled(this);
    }
    return false;
  }
  // A refused value leaves the edit open, so the text can be corrected and committed again.
  if (FView && !FView->ValidateTextAt(FEditAddress.Col, FEditAddress.Row, text)) return false;
  // The command gets the old cell recorded at the first change together with the new one, so that
  // undoing returns to the state before typing.
  FWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TCellEditCommand>(FWorkbook, FEditSheetIndex, FEditAddress, FOldCell, cell));
  FEditStarted = false;
  if (OnFormulaEdited) OnFormulaEdited(this);
  return true;
}

void TQuadrivonFormulaBar::FormulaCancel() {
  // Cleared here as well because UpdateFromSelection returns before doing so when no workbook or
  // controller is linked.
  FEditStarted = false;
  UpdateFromSelection();
  if (OnCancelled) OnCancelled(this);
}

// Leaving the editor stores an open edit. OnCancelled fires whatever the commit returned, so its
// handler must bear two calls in a row: an edit typed and taken back has already raised it once.
void TQuadrivonFormulaBar::FormulaExit() {
  CommitFormulaEdit();
  if (OnCancelled) OnCancelled(this);
  Invalidate();
}

void TQuadrivonFormulaBar::Resize() {
  TCustomControl::Resize();
  // Resizing can happen before the constructor has made both editors, when there is nothing to
  // place yet.
  if (!FAddressEdit || !FFormulaEdit) return;
  const int32_t w = Width();
  const int32_t pad = std::max(2, Scaled(2)), inset = std::max(3, Scaled(3)), nameW = Scaled(110),
                gap = std::max(6, Scaled(6));
  const int32_t top = pad, h = std::max(FrameHeight(), Height() - pad - FormulaBarGridGap());
  const bool rtl = UseRightToLeftAlignment();
  FLaidOutRightToLeft = rtl;
  // At 96 PPI and a width of 500 the address frame runs from 2 to 112 and the formula frame from
  // 118 to 498. Right to left they become 388 to 498 and 2 to 382.
  if (!rtl) {
    FAddressFrame = {pad, top, pad + nameW, top + h};
    FFormulaFrame = {pad + nameW + gap, top, std::max(pad + 1, w - pad), top + h};
  } else {
    FAddressFrame = {w - nameW - pad, top, w - pad, top + h};
    FFormulaFrame = {pad, top, std::max(pad + 1, w - nameW - gap - pad), top + h};
  }
  // The inset leaves a border around each editor in which the frame stays visible. Very small
  // frames still give an editor of 8 by 8 pixels.
  auto place = [inset](TQuadrivonInplaceRichEdit* AEdit, const ::Vcl::TRect& AFrame) {
    AEdit->SetBounds(AFrame.Left + inset, AFrame.Top + inset, std::max(8, AFrame.Width() - 2 * inset),
                     std::max(8, AFrame.Height() - 2 * inset));
    AEdit->ReflowAfterHostResize();
  };
  place(FAddressEdit, FAddressFrame);
  place(FFormulaEdit, FFormulaFrame);
  Invalidate();
}

void TQuadrivonFormulaBar::ApplyTheme(const TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  Color = ATheme->FormulaBarBackground();
  FFont.Color = ATheme->FormulaBarText();
  FBarFont.Color = OpaqueArgb(FFont.Color);
  // A border colour of 0 counts as not given and is replaced by grey.
  FFrameColor = ATheme->MiniBarBorder() ? ATheme->MiniBarBorder() : 0xC0C0C0;
  FFocusColor = ATheme->EditorFocusRing();
  for (TQuadrivonInplaceRichEdit* edit : {FAddressEdit, FFormulaEdit}) {
    edit->ApplyTheme(ATheme);
    edit->SetBackground(ATheme->FormulaBarEditBackground());
  }
  Invalidate();
}

// Takes over name, style and size, and keeps the bar's own text colour. A height in pixels is
// turned into points with the font's own PPI, so -12 at 96 gives 9 points; a height of 0 falls
// back on the point size.
void TQuadrivonFormulaBar::ApplyFont(const ::Vcl::TFont* AFont) {
  if (!AFont) return;
  // Sizes beyond what a cell font may have are held to 409 points.
  const double sizePt = std::min(
      409.0, AFont->Height != 0 ? std::max(1.0, std::abs(AFont->Height) * 72.0 / std::max(96, AFont->PixelsPerInch))
                                : std::max(1, AFont->Size()));
  FFont.Name = AFont->Name.empty() ? std::u16string(u"Segoe UI") : AFont->Name;
  FFont.Style = AFont->Style;
  FFont.PixelsPerInch = std::max(96, CurrentPPI());
  // A negative height means the character height in pixels: 9 points at 144 PPI become -18.
  FFont.Height = -std::max(1, static_cast<int32_t>(std::lround(sizePt * FFont.PixelsPerInch / 72.0)));
  FBarFont = TCellFontInfo{};
  FBarFont.Name = FFont.Name;
  FBarFont.Size = static_cast<float>(sizePt);
  FBarFont.Bold = (AFont->Style & ::Vcl::fsBold) != 0;
  FBarFont.Italic = (AFont->Style & ::Vcl::fsItalic) != 0;
  FBarFont.Underline = (AFont->Style & ::Vcl::fsUnderline) ? usSingle : usNone;
  FBarFont.Color = OpaqueArgb(FFont.Color);
  {
    // Setting the texts again must not look like typing, or a mere change of font would start an
    // edit.
    FUpdating = true;
    struct TGuard {
      bool& F;
      ~TGuard() { F = false; }
    } guard{FUpdating};
    // The texts (and the formula editor's runs) stay; only their font changes.
    const std::u16string address = FAddressEdit->PlainText(), formula = FFormulaEdit->PlainText();
    const bool rich = FFormulaEdit->HasRichFormatting();
    const TRichTextRuns runs = rich ? FFormulaEdit->GetRuns() : TRichTextRuns{};
    // Saved because ConfigureEditor makes the formula editor writable, even over a cell that may
    // not be edited.
    const bool readOnly = FFormulaEdit->ReadOnly;
    ConfigureEditor(FAddressEdit, true);
    ConfigureEditor(FFormulaEdit, false);
    FFormulaEdit->TabStop = false;
    FFormulaEdit->ReadOnly = readOnly;
    FAddressEdit->SetPlainTextQuiet(address);
    if (rich) FFormulaEdit->LoadContent(runs, formula, FBarFont);
    else FFormulaEdit->SetPlainTextQuiet(formula);
    // The runs may have changed with the font, so without an open edit they are read again;
    // otherwise the next commit could take the new font for a change. During an edit the reference
    // must stay what was loaded.
    if (!FEditStarted) {
      FLoadedText = FFormulaEdit->PlainText();
      FLoadedRuns = FFormulaEdit->GetRuns();
    }
  }
  FitToFont();
  RefreshLayout();
  Invalidate();
}

void TQuadrivonFormulaBar::ApplyEditFont(const TCellFontInfo& AFont) {
  if (FUpdating || !FFormulaEdit) return;
  // Called before the formatting so that the cell's old value is on record and the commit has an
  // edit to store, even if nothing was typed.
  FormulaChanged();
  if (FFormulaEdit->SelLength() > 0) return FFormulaEdit->ApplyFont(AFont, 63);
  // Without a selection the font goes to the whole text, and selecting all loses the caret, so it
  // is remembered and set again.
  const int32_t caret = FFormulaEdit->CaretPos();
  FFormulaEdit->Document().SelectAll();
  FFormulaEdit->ApplyFont(AFont, 63);
  FFormulaEdit->SetSelection(caret, 0);
}

void TQuadrivonFormulaBar::Paint() {
  auto& canvas = Canvas();
  canvas.Brush.Style = ::Vcl::bsSolid;
  canvas.Brush.Color = Color;
  canvas.FillRect(ClientRect());
  PaintEditFrame(FAddressFrame, FAddressEdit->Focused());
  PaintEditFrame(FFormulaFrame, FFormulaEdit->Focused());
}

// Fills and outlines one frame, thicker and in the focus colour when its editor has the focus.
// Frames under 4 pixels either way are skipped, which also covers the negative width a very narrow
// bar can give.
void TQuadrivonFormulaBar::PaintEditFrame(const ::Vcl::TRect& R, bool AFocused) {
  cairo_t* cr = Canvas().Handle();
  if (R.Width() < 4 || R.Height() < 4 || !cr) return;
  const double pen = AFocused ? 2.0 : 1.0;
  // The corner radius is at most a quarter of the height, but not under 2: at 96 PPI a frame 26
  // high gets 4, one 12 high gets 3.
  const int32_t radius = std::min(std::max(4, Scaled(4)), std::max(2, R.Height() / 4));
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // Cairo centres a line on its path, so the path is drawn in by half the pen; otherwise half of
  // the line would fall outside the frame.
  RoundedPath(cr, R.Left + pen / 2, R.Top + pen / 2, R.Width() - pen, R.Height() - pen,
              std::max(1.0, radius - pen / 2));
  SetSource(cr, FFormulaEdit ? FFormulaEdit->Color : 0xFFFFFF);
  // The path is kept after filling because the outline below is stroked along the same one.
  cairo_fill_preserve(cr);
  SetSource(cr, AFocused ? FFocusColor : FFrameColor);
  cairo_set_line_width(cr, pen);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace Quadrivon::Vcl
