/*
 * Builds the page setup dialog, the print dialog and the print preview as VCL forms in code, and
 * prints paginated documents on the current VCL printer. The two dialogs follow one path: controls
 * are built, filled from a page setup or job, read back into a fields record, then checked and
 * written by the Frontend functions. The preview instead hands its decisions to FState, which
 * calls back through the form's view methods to show fields, place the page and report status.
 * Control pointers are copied into shared control groups on demand, so a form must finish
 * BuildControls before anything loads or reads it. Printing runs through a sink of callbacks that
 * set up the shared printer object, whose orientation and paper size are put back afterwards.
 */
#include "Quadrivon.Print.Vcl.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.Platform.Ui.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.VclCanvas.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Dialogs.hpp"
#include "Vcl.Printers.hpp"

namespace Quadrivon::Vcl {

namespace F = Quadrivon::Frontend;
using ::Vcl::TButton;
using ::Vcl::TCheckBox;
using ::Vcl::TComboBox;
using ::Vcl::TComponent;
using ::Vcl::TEdit;
using ::Vcl::TForm;
using ::Vcl::TLabel;
using ::Vcl::TRadioGroup;
using ::Vcl::TTabSheet;
using ::Vcl::TWinControl;

namespace {

constexpr ::Vcl::TColor ButtonFace = 0xF0F0F0;

// Turns exception texts into UTF-16 for error messages; a null pointer becomes an empty string
// instead of being read.
std::u16string Utf16Of(const char* AText) { return Utf8ToUtf16(AText ? AText : ""); }

// The small builders every form uses: a control of type T on AParent at design bounds.
template <typename T>
T* Make(TForm* AForm, TWinControl* AParent, int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The form is the owner and frees the control, while AParent only decides where it appears. The
  // pointers kept in the form's fields must therefore not be deleted separately.
  T* control = new T(AForm);
  control->SetParent(AParent);
  // Callers pass design pixels at 96 DPI and scaling happens here once. A position taken from an
  // existing control is already scaled and has to be converted back first, as rightOf does in the
  // print dialog.
  control->SetBounds(DpiScaled(AForm, ALeft), DpiScaled(AForm, ATop), DpiScaled(AForm, AWidth),
                     DpiScaled(AForm, AHeight));
  return control;
}

TLabel* MakeLabel(TForm* AForm, TWinControl* AParent, const std::u16string& ACaption, int32_t ALeft, int32_t ATop) {
  TLabel* label = new TLabel(AForm);
  label->SetParent(AParent);
  // The 40 by 16 size is only a start. The caption is set afterwards, and the print dialog reads
  // the label's width back to place the edit beside it.
  label->SetBounds(DpiScaled(AForm, ALeft), DpiScaled(AForm, ATop), DpiScaled(AForm, 40), DpiScaled(AForm, 16));
  label->Transparent = true;
  label->SetCaption(ACaption);
  return label;
}

TButton* MakeButton(TForm* AForm, TWinControl* AParent, const std::u16string& ACaption, int32_t ALeft, int32_t ATop,
                    int32_t AWidth, int32_t AHeight) {
  TButton* button = Make<TButton>(AForm, AParent, ALeft, ATop, AWidth, AHeight);
  button->Caption = ACaption;
  button->TabStop = true;
  return button;
}

TCheckBox* MakeCheck(TForm* AForm, TWinControl* AParent, const std::u16string& ACaption, int32_t ALeft, int32_t ATop,
                     int32_t AWidth, int32_t AHeight) {
  TCheckBox* box = Make<TCheckBox>(AForm, AParent, ALeft, ATop, AWidth, AHeight);
  box->Caption = ACaption;
  box->TabStop = true;
  return box;
}

TRadioGroup* MakeRadio(TForm* AForm, TWinControl* AParent, const std::u16string& ACaption,
                       std::vector<std::u16string> AItems, int32_t ALeft, int32_t ATop, int32_t AWidth,
                       int32_t AHeight) {
  TRadioGroup* group = Make<TRadioGroup>(AForm, AParent, ALeft, ATop, AWidth, AHeight);
  group->Caption = ACaption;
  // AItems is taken by value, so the list can be moved into the group without another copy.
  group->SetItems(std::move(AItems));
  group->TabStop = true;
  return group;
}

TEdit* MakeEdit(TForm* AForm, TWinControl* AParent, int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TEdit* edit = Make<TEdit>(AForm, AParent, ALeft, ATop, AWidth, AHeight);
  edit->TabStop = true;
  return edit;
}

// The paper entry's text, or the paper list's first when nothing is chosen.
std::u16string PaperText(const TComboBox* ABox) {
  // Both ends of the range are tested, so -1 (no selection) or an index past the list falls
  // through to the box's own text instead of reading outside Items.
  const int32_t index = ABox->ItemIndex();
  if (index >= 0 && index < static_cast<int32_t>(ABox->Items.size())) return ABox->Items[static_cast<size_t>(index)];
  return ABox->Text();
}

void ShowPaper(TComboBox* ABox, const F::TPaperChoice& AChoice) {
  // The list is replaced before the index is set, because the index refers to the new entries.
  ABox->Items = AChoice.Entries;
  ABox->SetItemIndex(AChoice.Index);
}

// What the forms' shared control code needs of this toolkit.
struct TKit {
  using TChoice = TRadioGroup;
  using TCombo = TComboBox;
  using TEdit = ::Vcl::TEdit;
  using TCheck = TCheckBox;
  static void Check(TCheck* ABox, bool AValue) { ABox->SetChecked(AValue); }
  static bool Checked(const TCheck* ABox) { return ABox->Checked(); }
  // The full qualification is needed: inside TKit the plain name finds this static member first,
  // and the call would recurse without end. PaperText below is written the same way for the same
  // reason.
  static void ShowPaper(TCombo* ABox, const F::TPaperChoice& AChoice) { Quadrivon::Vcl::ShowPaper(ABox, AChoice); }
  static std::u16string PaperText(const TCombo* ABox) { return Quadrivon::Vcl::PaperText(ABox); }
  static int32_t WhatIndex(const TChoice* AGroup) { return AGroup->ItemIndex(); }
};
using TPageControls = F::TPageControls<TKit>;
using TJobControls = F::TJobControls<TKit>;

// The shared controls of a form that has them under these names.
template <class TFormWithControls>
TPageControls PageControlsOf(const TFormWithControls& AForm) {
  // The values are matched by position, so this order must follow the member order of
  // F::TPageControls. Swapping two edits, say FML and FMR, would still compile and silently
  // exchange the margins. The pointers are copied as they are now, so calling this before
  // BuildControls would hand out nulls.
  return {AForm.FOrientation, AForm.FPaper, AForm.FScale, AForm.FFitToPage, AForm.FFitW,      AForm.FFitH,
          AForm.FML,          AForm.FMR,    AForm.FMT,    AForm.FMB,        AForm.FGridlines, AForm.FHeadings};
}

template <class TFormWithControls>
TJobControls JobControlsOf(const TFormWithControls& AForm) {
  // Matched by position as well: FFromPage, FToPage and FCopies are all edits, so the compiler
  // would not notice a wrong order.
  return {AForm.FWhat, AForm.FIgnoreArea, AForm.FFromPage, AForm.FToPage, AForm.FCopies, AForm.FCollate};
}

// The dialogs' standard font: the desktop's dialog font as the office default maps it.
void DialogFont(TForm* AForm) {
  AForm->Font.Name = u"Segoe UI";
  // A negative height in VCL asks for the character height without internal leading. 12 pixels at
  // 96 DPI is 9 points (12 * 72 / 96).
  AForm->Font.Height = -DpiScaled(AForm, 12);
}

}  // namespace

int32_t DpiScaled(const TForm* AForm, int32_t AValue) {
  // Without a form the value is treated as 96 DPI and comes back unchanged.
  const int32_t ppi = AForm ? AForm->CurrentPPI() : 96;
  // The resolution is held at 96 or more, so layouts grow but do not shrink below the design size.
  // For example 20 at 144 DPI gives 20 * 144 / 96 = 30, while 20 at 72 DPI stays 20.
  return ::Vcl::MulDiv(AValue, std::max(96, ppi), 96);
}

void TPrintGroupBox::Paint() {
  ::Vcl::TCanvas& canvas = Canvas();
  canvas.Brush.Color = Color;
  canvas.FillRect(ClientRect());
  // The frame's top line is drawn half a text height down, so that it runs behind the middle of
  // the caption. With a text height of 16 the line lies at 8.
  const int32_t top = std::max(1, canvas.TextHeight(u"Ag") / 2);
  canvas.Pen.Color = 0xA0A0A0;
  // With a clear brush the rectangle draws its outline only; the solid style is set again right
  // after, because the later fill needs it.
  canvas.Brush.Style = ::Vcl::bsClear;
  canvas.Rectangle(0, top, Width(), Height());
  canvas.Brush.Style = ::Vcl::bsSolid;
  canvas.Font.Assign(EffectiveFont());
  canvas.Brush.Color = Color;
  const int32_t width = canvas.TextWidth(Caption);
  // Wipes the piece of the top line behind the caption, leaving a gap in the frame. It has to come
  // after the rectangle and before the text; with top at 8 the strip covers rows 0 to 16.
  canvas.FillRect({8, 0, 8 + width, top * 2});
  canvas.TextOut(8, 0, Caption);
}

// ---- page setup dialog ----

TPageSetupForm::TPageSetupForm(TComponent* AOwner, TPageSetup* APageSetup) : TForm(AOwner), FPageSetup(APageSetup) {
  // Loading writes straight through the control pointers, so the controls must exist first.
  BuildControls();
  LoadFromPageSetup();
}

TEdit* TPageSetupForm::AddLabeledEdit(TTabSheet* ATab, const std::u16string& ACaption, int32_t AX, int32_t ARowTop,
                                      int32_t AWidth) {
  // The label sits 4 pixels below the row's top so that its text lines up with the 26-pixel-high
  // edit. For AX 20 and row 28 the label is at (20, 32) and the edit at (170, 28).
  MakeLabel(this, ATab, ACaption, AX, ARowTop + 4);
  return MakeEdit(this, ATab, AX + 150, ARowTop, AWidth, 26);
}

void TPageSetupForm::BuildControls() {
  Caption = u"Page Setup";
  DialogFont(this);
  SetFormBounds(0, 0, DpiScaled(this, 560), DpiScaled(this, 540));
  ::Vcl::TPanel* buttons = new ::Vcl::TPanel(this);
  buttons->SetParent(this);
  buttons->BevelOuter = ::Vcl::bvNone;
  buttons->SetBounds(0, 0, ClientWidth(), DpiScaled(this, 56));
  buttons->SetAlign(::Vcl::alBottom);
  ErrorLabel = MakeLabel(this, buttons, u"", 12, 20);
  // A TColor holds its bytes as blue, green, red, so this value is a dark red.
  ErrorLabel->Font.Color = 0x0000C0;
  // The label stops following its parent's font to keep its own colour, so the form's font name
  // and height are copied over by hand in the next lines.
  ErrorLabel->ParentFont = false;
  ErrorLabel->Font.Name = Font.Name;
  ErrorLabel->Font.Height = Font.Height;
  FOk = MakeButton(this, buttons, u"OK", 560 - 190, 14, 80, 30);
  FOk->Default = true;
  // Tied to the right edge, both buttons keep their distance from it when the form is resized. On
  // the 560 design width OK spans 370 to 450 and Cancel 460 to 540.
  FOk->Anchors = ::Vcl::akTop | ::Vcl::akRight;
  // OK is given no ModalResult, unlike Cancel, which closes the form by itself. The dialog closes
  // on OK only when OkClick accepts the entries.
  FOk->OnClick = [this](TComponent*) { OkClick(); };
  FCancel = MakeButton(this, buttons, u"Cancel", 560 - 100, 14, 80, 30);
  FCancel->Cancel = true;
  FCancel->ModalResult = ::Vcl::mrCancel;
  FCancel->Anchors = ::Vcl::akTop | ::Vcl::akRight;

  FTabs = new ::Vcl::TPageControl(this);
  FTabs->SetParent(this);
  // Fills what the bottom-aligned button panel leaves free.
  FTabs->SetAlign(::Vcl::alClient);
  FTabs->TabStop = true;
  const auto tab = [this](const std::u16string& ACaption) {
    TTabSheet* sheet = new TTabSheet(this);
    sheet->Caption = ACaption;
    // Attaching the sheet to the page control makes it a tab, so the order of the calls below is
    // the order of the tabs.
    sheet->SetPageControl(FTabs);
    return sheet;
  };
  FPageTab = tab(u"Page");
  FMarginsTab = tab(u"Margins");
  FHeaderTab = tab(u"Header/Footer");
  FSheetTab = tab(u"Sheet");

  FOrientation = MakeRadio(this, FPageTab, u" Orientation ", {u"Portrait", u"Landscape"}, 20, 24, 230, 120);
  FBlackWhite = MakeCheck(this, FPageTab, u"Black and white", 280, 44, 250, 28);
  FDraft = MakeCheck(this, FPageTab, u"Draft quality", 280, 84, 250, 28);
  MakeLabel(this, FPageTab, u"Paper size:", 20, 169);
  FPaper = Make<TComboBox>(this, FPageTab, 170, 164, 200, 26);
  FPaper->TabStop = true;
  FScale = AddLabeledEdit(FPageTab, u"Adjust to %:", 20, 212, 72);
  FFitToPage = MakeCheck(this, FPageTab, u"Fit to page", 20, 256, 250, 28);
  FFitW = AddLabeledEdit(FPageTab, u"Pages wide:", 20, 300, 56);
  FFitH = AddLabeledEdit(FPageTab, u"Pages tall:", 20, 344, 56);

  FML = AddLabeledEdit(FMarginsTab, u"Left (in):", 20, 28, 80);
  FMR = AddLabeledEdit(FMarginsTab, u"Right (in):", 20, 72, 80);
  FMT = AddLabeledEdit(FMarginsTab, u"Top (in):", 20, 116, 80);
  FMB = AddLabeledEdit(FMarginsTab, u"Bottom (in):", 20, 160, 80);
  FMH = AddLabeledEdit(FMarginsTab, u"Header (in):", 20, 204, 80);
  FMF = AddLabeledEdit(FMarginsTab, u"Footer (in):", 20, 248, 80);
  FCenterH = MakeCheck(this, FMarginsTab, u"Center horizontally", 20, 304, 280, 28);
  FCenterV = MakeCheck(this, FMarginsTab, u"Center vertically", 20, 344, 280, 28);

  FHdrL = AddLabeledEdit(FHeaderTab, u"Header left:", 20, 28, 320);
  FHdrC = AddLabeledEdit(FHeaderTab, u"Header center:", 20, 72, 320);
  FHdrR = AddLabeledEdit(FHeaderTab, u"Header right:", 20, 116, 320);
  FFtrL = AddLabeledEdit(FHeaderTab, u"Footer left:", 20, 172, 320);
  FFtrC = AddLabeledEdit(FHeaderTab, u"Footer center:", 20, 216, 320);
  FFtrR = AddLabeledEdit(FHeaderTab, u"Footer right:", 20, 260, 320);

  FPrintArea = AddLabeledEdit(FSheetTab, u"Print area:", 20, 28, 300);
  FTitleRows = AddLabeledEdit(FSheetTab, u"Rows to repeat:", 20, 72, 160);
  FTitleCols = AddLabeledEdit(FSheetTab, u"Cols to repeat:", 20, 116, 160);
  FGridlines = MakeCheck(this, FSheetTab, u"Gridlines", 20, 168, 260, 28);
  FHeadings = MakeCheck(this, FSheetTab, u"Row and column headings", 20, 208, 300, 28);
  // The item order is part of the contract: ReadFields turns index 1 into 1 and anything else into
  // 0.
  FPageOrder = MakeRadio(this, FSheetTab, u" Page order ", {u"Down, then over", u"Over, then down"}, 20, 260, 300, 120);
  FTabs->SetActivePageIndex(0);
}

void TPageSetupForm::LoadFromPageSetup() {
  // Without a page setup the controls stay as built and FLoaded keeps its default values.
  if (!FPageSetup) return;
  // FLoaded is the baseline that OkClick and ApplyToPageSetup later pass along with the current
  // entries, so that edits can be told from values that were merely shown.
  FLoaded = F::LoadPageSetupFields(*FPageSetup);
  const F::TPaperChoice paper = F::PaperChoice(F::plkPageSetup, FPageSetup->PaperSize());
  // The baseline takes the wording of the paper choice shown in the combo box. ReadFields returns
  // text from that box, so an untouched paper can be compared with the same wording.
  FLoaded.Paper = paper.Text();
  const F::TPageSetupFields& f = FLoaded;
  PageControlsOf(*this).Show(f, paper);
  FMH->SetText(f.MarginHeader);
  FMF->SetText(f.MarginFooter);
  FCenterH->SetChecked(f.CenterHorizontally);
  FCenterV->SetChecked(f.CenterVertically);
  FHdrL->SetText(f.HeaderLeft);
  FHdrC->SetText(f.HeaderCenter);
  FHdrR->SetText(f.HeaderRight);
  FFtrL->SetText(f.FooterLeft);
  FFtrC->SetText(f.FooterCenter);
  FFtrR->SetText(f.FooterRight);
  FPrintArea->SetText(f.PrintArea);
  FTitleRows->SetText(f.TitleRows);
  FTitleCols->SetText(f.TitleCols);
  FPageOrder->SetItemIndex(f.PageOrderIndex);
  FBlackWhite->SetChecked(f.BlackAndWhite);
  FDraft->SetChecked(f.DraftQuality);
}

F::TPageSetupFields TPageSetupForm::ReadFields() const {
  // The shared controls are read onto an empty record and the fields that exist only in this
  // dialog are filled in below. A new field needs a line both here and in LoadFromPageSetup, or it
  // will differ from the baseline.
  F::TPageSetupFields f = PageControlsOf(*this).Read({});
  f.MarginHeader = FMH->Text();
  f.MarginFooter = FMF->Text();
  f.CenterHorizontally = FCenterH->Checked();
  f.CenterVertically = FCenterV->Checked();
  f.HeaderLeft = FHdrL->Text();
  f.HeaderCenter = FHdrC->Text();
  f.HeaderRight = FHdrR->Text();
  f.FooterLeft = FFtrL->Text();
  f.FooterCenter = FFtrC->Text();
  f.FooterRight = FFtrR->Text();
  f.PrintArea = FPrintArea->Text();
  f.TitleRows = FTitleRows->Text();
  f.TitleCols = FTitleCols->Text();
  // No selection (-1) counts as the first order, down then over.
  f.PageOrderIndex = FPageOrder->ItemIndex() == 1 ? 1 : 0;
  f.BlackAndWhite = FBlackWhite->Checked();
  f.DraftQuality = FDraft->Checked();
  return f;
}

bool TPageSetupForm::ApplyToPageSetup() {
  if (!FPageSetup) return false;
  // Compares the controls with the baseline and writes to the page setup in one call; the result
  // says whether an entry was refused.
  const F::TFieldRefusal refusal = F::ConfirmPageSetupFields(FLoaded, ReadFields(), *FPageSetup);
  ErrorLabel->SetCaption(refusal.Message);
  // The Sheet tab holds the print area and the rows and columns to repeat, so the message appears
  // next to those entries.
  if (refusal.Refused()) FTabs->SetActivePage(FSheetTab);
  return !refusal.Refused();
}

void TPageSetupForm::OkClick() {
  // Checked here so that a refused entry keeps the dialog open; written by ShowPageSetup.
  const F::TFieldRefusal refusal = F::CheckPageSetupFields(FLoaded, ReadFields());
  // This check gets no page setup to write to, so pressing OK with a refused entry changes nothing
  // but the message and the active tab.
  if (refusal.Refused()) {
    ErrorLabel->SetCaption(refusal.Message);
    FTabs->SetActivePage(FSheetTab);
    return;
  }
  // Ends ShowModal with mrOk, which is the signal for ShowPageSetup to call ApplyToPageSetup.
  SetModalResult(::Vcl::mrOk);
}

// ---- print dialog ----

TPrintDialogForm::TPrintDialogForm(TComponent* AOwner, const TPrintJobSettings& AJob) : TForm(AOwner) {
  BuildControls();
  LoadFromJob(AJob);
}

void TPrintDialogForm::BuildControls() {
  Caption = u"Print";
  DialogFont(this);
  SetFormBounds(0, 0, DpiScaled(this, 420), DpiScaled(this, 360));
  FWhat = MakeRadio(this, this, u" Print what ", {u"Selection", u"Active sheet", u"Entire workbook"}, 20, 20, 370, 120);
  FIgnoreArea = MakeCheck(this, this, u"Ignore print area", 20, 160, 280, 28);
  // Each edit starts 12 (design pixels) right of its label's measured width.
  const auto rightOf = [this](const TLabel* ALabel, int32_t AGap) {
    // Left and Width are real pixels, but MakeEdit expects design pixels and scales them again, so
    // they are converted back. At 144 DPI a label at 30 with width 96 ends at 126, which is 84 in
    // design pixels; adding 12 gives 96, which is scaled to 144, a real gap of 18.
    return ::Vcl::MulDiv(ALabel->Left() + ALabel->Width(), 96, std::max(96, CurrentPPI())) + AGap;
  };
  TLabel* from = MakeLabel(this, this, u"Pages from:", 20, 208);
  FFromPage = MakeEdit(this, this, rightOf(from, 12), 204, 64, 26);
  // Placed 16 design pixels after the first edit's right edge, using the same conversion back from
  // real pixels. The row is built from left to right because each position depends on the control
  // before it.
  TLabel* to =
      MakeLabel(this, this, u"to:",
                ::Vcl::MulDiv(FFromPage->Left() + FFromPage->Width(), 96, std::max(96, CurrentPPI())) + 16, 208);
  FToPage = MakeEdit(this, this, rightOf(to, 12), 204, 64, 26);
  TLabel* copies = MakeLabel(this, this, u"Copies:", 20, 256);
  FCopies = MakeEdit(this, this, rightOf(copies, 12), 252, 64, 26);
  FCollate =
      MakeCheck(this, this, u"Collate",
                ::Vcl::MulDiv(FCopies->Left() + FCopies->Width(), 96, std::max(96, CurrentPPI())) + 20, 254, 140, 28);
  ErrorLabel = MakeLabel(this, this, u"", 20, 290);
  ErrorLabel->ParentFont = false;
  ErrorLabel->Font.Name = Font.Name;
  ErrorLabel->Font.Height = Font.Height;
  ErrorLabel->Font.Color = 0x0000C0;
  FOk = MakeButton(this, this, u"OK", 420 - 190, 310, 80, 30);
  FOk->Default = true;
  FOk->Anchors = ::Vcl::akTop | ::Vcl::akRight;
  // The click only checks the entries and closes the dialog if they are accepted. The job itself
  // is written later, when the caller runs ApplyToJob.
  FOk->OnClick = [this](TComponent*) {
    const F::TFieldRefusal refusal = F::CheckPrintJobFields(ReadFields());
    ErrorLabel->SetCaption(refusal.Message);
    if (!refusal.Refused()) SetModalResult(::Vcl::mrOk);
  };
  FCancel = MakeButton(this, this, u"Cancel", 420 - 100, 310, 80, 30);
  FCancel->Cancel = true;
  FCancel->ModalResult = ::Vcl::mrCancel;
  FCancel->Anchors = ::Vcl::akTop | ::Vcl::akRight;
}

void TPrintDialogForm::LoadFromJob(const TPrintJobSettings& AJob) {
  // Job() returns this copy, which holds the loaded job until ApplyToJob accepts new entries.
  FJob = AJob;
  JobControlsOf(*this).Show(F::LoadPrintJobFields(AJob));
}

F::TPrintJobFields TPrintDialogForm::ReadFields() const { return JobControlsOf(*this).Read(); }

bool TPrintDialogForm::ApplyToJob(TPrintJobSettings& AJob) {
  const F::TFieldRefusal refusal = F::ConfirmPrintJobFields(ReadFields(), AJob);
  ErrorLabel->SetCaption(refusal.Message);
  // On a refusal FJob is left alone, so Job() still gives the last loaded or accepted settings.
  if (refusal.Refused()) return false;
  FJob = AJob;
  return true;
}

// ---- print preview ----

TPrintPreviewForm::TPrintPreviewForm(TComponent* AOwner, TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                                     const TCellRange& ASelection, int32_t AActiveSheetIndex,
                                     const std::u16string& AFileName)
    : TForm(AOwner), FState(*this, AWorkbook, AJob, ASelection, AActiveSheetIndex, AFileName) {
  Caption = u"Print Preview";
  SetFormBounds(0, 0, DpiScaled(this, 1100), DpiScaled(this, 750));
  SetWindowState(::Vcl::wsMaximized);
  // The controls come first because FState was given this form as its view in the initializer
  // list, and LoadSettings and RebuildDocument call back into it. Fitting comes last, as it needs
  // the document's page size.
  BuildControls();
  FState.LoadSettings();
  FState.RebuildDocument();
  if (FState.FitPreview()) FState.FitPage();
}

// The controls are destroyed while FState is still alive. Members are destroyed before the TForm
// base frees its owned components, so without this call a resize or change handler could run
// against a destroyed FState.
TPrintPreviewForm::~TPrintPreviewForm() { DestroyComponents(); }

void TPrintPreviewForm::BuildControls() {
  FTool = new ::Vcl::TPanel(this);
  FTool->SetParent(this);
  FTool->BevelOuter = ::Vcl::bvNone;
  FTool->SetBounds(0, 0, ClientWidth(), DpiScaled(this, 44));
  FTool->SetAlign(::Vcl::alTop);
  const auto button = [this](const std::u16string& ACaption, int32_t ALeft, int32_t AWidth, auto AClick) {
    TButton* b = MakeButton(this, FTool, ACaption, ALeft, 8, AWidth, 28);
    // Takes a member function pointer, so each toolbar button can name the method it runs. The
    // handler keeps its own copy of it because the lambda's parameters are gone by the time of a
    // click.
    b->OnClick = [this, AClick](TComponent*) { (this->*AClick)(); };
    return b;
  };
  FPrintBtn = button(u"Print\u2026", 8, 80, &TPrintPreviewForm::PrintClick);
  FPrevBtn = button(u"Previous", 96, 80, &TPrintPreviewForm::PrevClick);
  FNextBtn = button(u"Next", 184, 80, &TPrintPreviewForm::NextClick);
  FZoomInBtn = button(u"Zoom +", 272, 72, &TPrintPreviewForm::ZoomInClick);
  FZoomOutBtn = button(u"Zoom -", 352, 72, &TPrintPreviewForm::ZoomOutClick);
  FFitBtn = button(u"Fit page", 432, 80, &TPrintPreviewForm::FitPage);
  FCloseBtn = MakeButton(this, FTool, u"Close", 520, 8, 72, 28);
  // Close runs no method: its modal result ends ShowModal, and Cancel below lets Esc do the same.
  FCloseBtn->ModalResult = ::Vcl::mrCancel;
  FCloseBtn->Cancel = true;
  FLbl = MakeLabel(this, FTool, u"", 608, 14);
  BuildSettingsPanel();
  FScroll = new ::Vcl::TScrollBox(this);
  FScroll->SetParent(this);
  FScroll->Color = 0x808080;
  FScroll->ParentBackground = false;
  // The page area gets what remains beside the toolbar at the top and the settings panel at the
  // left.
  FScroll->SetAlign(::Vcl::alClient);
  FScroll->OnResize = [this](TComponent*) { FState.ViewResized(); };
  FPaint = new ::Vcl::TPaintBox(this);
  FPaint->SetParent(FScroll);
  // A size of 1 by 1 stands for no page shown. ShowPage returns to it when there is no document,
  // and PlaceShownPage skips a box of that width.
  FPaint->SetBounds(0, 0, 1, 1);
  FPaint->OnPaint = [this](TComponent*) { RenderShownPage(FPaint->Canvas()); };
}

void TPrintPreviewForm::BuildSettingsPanel() {
  FSide = new ::Vcl::TScrollBox(this);
  FSide->SetParent(this);
  // The panel is 300 wide and the group boxes end at 280, which leaves room at the right for a
  // vertical scroll bar. The boxes reach down to 690, so a low window needs one.
  FSide->SetBounds(0, 0, DpiScaled(this, 300), ClientHeight());
  FSide->SetAlign(::Vcl::alLeft);
  FSide->Color = ButtonFace;
  FSide->ParentBackground = false;
  FSide->HorzScrollBar().Visible = false;
  const auto group = [this](const std::u16string& ACaption, int32_t ATop, int32_t AHeight) {
    TPrintGroupBox* box = Make<TPrintGroupBox>(this, FSide, 10, ATop, 270, AHeight);
    box->Caption = ACaption;
    box->Color = ButtonFace;
    return box;
  };
  // One handler serves nearly all settings; the state then reads the panel back as a whole rather
  // than being told which control changed.
  const auto changed = [this](TComponent*) { FState.SettingChanged(); };
  TPrintGroupBox* page = group(u" Page settings ", 10, 390);
  FOrientation = MakeRadio(this, page, u" Orientation ", {u"Portrait", u"Landscape"}, 12, 28, 246, 70);
  // Two columns put the choices side by side, which the 70-pixel-high group has room for.
  FOrientation->Columns = 2;
  MakeLabel(this, page, u"Paper size", 12, 110);
  FPaper = Make<TComboBox>(this, page, 100, 106, 158, 24);
  MakeLabel(this, page, u"Scale %", 12, 140);
  FScale = MakeEdit(this, page, 100, 136, 64, 24);
  FFitToPage = MakeCheck(this, page, u"Fit to page", 12, 166, 200, 26);
  MakeLabel(this, page, u"Pages wide", 12, 200);
  FFitW = MakeEdit(this, page, 100, 196, 48, 24);
  MakeLabel(this, page, u"tall", 158, 200);
  FFitH = MakeEdit(this, page, 190, 196, 48, 24);
  MakeLabel(this, page, u"Margins (in)", 12, 226);
  MakeLabel(this, page, u"Left", 12, 252);
  FML = MakeEdit(this, page, 48, 248, 52, 24);
  MakeLabel(this, page, u"Right", 110, 252);
  FMR = MakeEdit(this, page, 150, 248, 52, 24);
  MakeLabel(this, page, u"Top", 12, 282);
  FMT = MakeEdit(this, page, 48, 278, 52, 24);
  MakeLabel(this, page, u"Bottom", 110, 282);
  FMB = MakeEdit(this, page, 160, 278, 52, 24);
  FGridlines = MakeCheck(this, page, u"Gridlines", 12, 308, 120, 26);
  FHeadings = MakeCheck(this, page, u"Headings", 140, 308, 120, 26);
  FMoreBtn = MakeButton(this, page, u"More page setup\u2026", 12, 342, 246, 28);
  FMoreBtn->OnClick = [this](TComponent*) { MorePageSetupClick(); };

  TPrintGroupBox* job = group(u" Print settings ", 410, 280);
  FWhat = MakeRadio(this, job, u" Print what ", {u"Selection", u"Active sheet", u"Entire workbook"}, 12, 28, 246, 100);
  FIgnoreArea = MakeCheck(this, job, u"Ignore print area", 12, 136, 240, 26);
  MakeLabel(this, job, u"Pages from", 12, 170);
  FFromPage = MakeEdit(this, job, 100, 166, 48, 24);
  MakeLabel(this, job, u"to", 158, 170);
  FToPage = MakeEdit(this, job, 180, 166, 48, 24);
  MakeLabel(this, job, u"Copies", 12, 200);
  FCopies = MakeEdit(this, job, 100, 196, 48, 24);
  FCollate = MakeCheck(this, job, u"Collate", 160, 196, 100, 26);

  // Handlers are attached after the last control is built. One firing earlier could make the state
  // read the panel through pointers that are still null.
  for (TEdit* e : {FFitW, FFitH, FML, FMR, FMT, FMB, FFromPage, FToPage, FCopies}) e->OnChange = changed;
  // The element type is spelled out because check boxes and radio groups are different pointer
  // types, from which no common list type could be deduced.
  for (::Vcl::TControl* c : std::initializer_list<::Vcl::TControl*>{FFitToPage, FGridlines, FHeadings, FIgnoreArea,
                                                                    FCollate, FOrientation, FWhat})
    c->OnClick = changed;
  FPaper->OnChange = changed;
  // The scale has its own route to the state, so a change to it can be treated differently from
  // other settings.
  FScale->OnChange = [this](TComponent*) { FState.ScaleChanged(); };
}

void TPrintPreviewForm::ShowPageFields(const F::TPageSetupFields& AFields, const F::TPaperChoice& APaper) {
  PageControlsOf(*this).Show(AFields, APaper);
}

F::TPageSetupFields TPrintPreviewForm::ReadPageFields(const F::TPageSetupFields& ABase) const {
  // ABase supplies what this panel has no controls for, such as header texts and centring. The
  // page setup dialog passes an empty record because it reads those fields itself.
  return PageControlsOf(*this).Read(ABase);
}

void TPrintPreviewForm::ShowJobFields(const F::TPrintJobFields& AFields) { JobControlsOf(*this).Show(AFields); }

F::TPrintJobFields TPrintPreviewForm::ReadJobFields() const { return JobControlsOf(*this).Read(); }

void TPrintPreviewForm::ShowScale(const std::u16string& AText) { FScale->SetText(AText); }

bool TPrintPreviewForm::FitToPageChecked() const { return FFitToPage->Checked(); }

void TPrintPreviewForm::UncheckFitToPage() { FFitToPage->SetChecked(false); }

bool TPrintPreviewForm::ViewArea(int32_t& AWidth, int32_t& AHeight, int32_t& APadding) const {
  // False means there is no view to measure yet, and the three output values are left untouched.
  if (!FScroll) return false;
  AWidth = FScroll->ViewWidth();
  AHeight = FScroll->ViewHeight();
  // Twice the margin of 20 that PlacePage keeps, one for each side, so a page fitted inside the
  // remaining area still has its border.
  APadding = DpiScaled(this, 40);
  return true;
}

void TPrintPreviewForm::PlacePage(int32_t AWidth, int32_t AHeight) {
  if (!FScroll || !FPaint) return;
  // Positions inside a scroll box are relative to the scrolled origin, so both bars go back to 0
  // before the page is placed. Otherwise the page would land shifted by the old scroll offset.
  FScroll->VertScrollBar().SetPosition(0);
  FScroll->HorzScrollBar().SetPosition(0);
  const int32_t m = DpiScaled(this, 20);
  // Centres the page but keeps at least the margin. In a view 1000 wide a page of 600 starts at
  // 200; a page of 1200 would start at -100 and is put at the margin instead, with the rest
  // reached by scrolling.
  const int32_t left = std::max(m, (FScroll->ViewWidth() - AWidth) / 2);
  const int32_t top = std::max(m, (FScroll->ViewHeight() - AHeight) / 2);
  FPaint->SetBounds(left, top, AWidth, AHeight);
  // The grey area around the page is repainted too, since the old page may have covered part of
  // it.
  FScroll->Invalidate();
}

void TPrintPreviewForm::ShowPage(const TPrintDocument* ADoc, int32_t AIndex, int32_t AZoom) {
  if (!ADoc) {
    PlacePage(1, 1);
    return;
  }
  // The paint box paints the page when it is drawn (RenderShownPage).
  const TPrintPageInfo& page = ADoc->GetPage(AIndex);
  // Page sizes are pixels at 96 DPI and the zoom is a percentage, so a page 816 wide at zoom 50
  // becomes 408. The lower limit of 1 keeps the box from vanishing at tiny zooms.
  const int32_t w = std::max(1, static_cast<int32_t>(std::lround(page.PaperWidthPx * AZoom / 100.0)));
  const int32_t h = std::max(1, static_cast<int32_t>(std::lround(page.PaperHeightPx * AZoom / 100.0)));
  PlacePage(w, h);
}

void TPrintPreviewForm::PlaceShownPage() {
  // Centres the page again at its present size, without recomputing the zoom.
  if (FPaint && FPaint->Width() > 1) PlacePage(FPaint->Width(), FPaint->Height());
}

void TPrintPreviewForm::ShowStatus(const std::u16string& AText) {
  if (FLbl) FLbl->SetCaption(AText);
}

void TPrintPreviewForm::RenderShownPage(::Vcl::TCanvas& ACanvas) {
  const TPrintDocument* doc = FState.Document();
  // A paint can arrive before a document is built or when the job selects no page; nothing is
  // drawn then.
  if (!doc || doc->Count() == 0 || !ACanvas.Handle()) return;
  const int32_t index = FState.PageIndex();
  const TPrintPageInfo& page = doc->GetPage(index);
  const float z = static_cast<float>(FState.Zoom()) / 100.0f;
  ::Vcl::TBitmap bitmap(std::max(1, static_cast<int32_t>(std::lround(page.PaperWidthPx * z))),
                        std::max(1, static_cast<int32_t>(std::lround(page.PaperHeightPx * z))));
  // The paper is painted white first, because the page content is drawn on top of it.
  bitmap.Canvas().Brush.Color = 0xFFFFFF;
  bitmap.Canvas().FillRect({0, 0, bitmap.Width(), bitmap.Height()});
  {
    // The sheet's print scale is expressed as a resolution: 100 percent gives 96 and 50 percent
    // gives 48. The preview zoom is kept apart from it and goes to RenderPage as z. Both limits of
    // 1 prevent a resolution of zero.
    const int32_t dpi = std::max(1, static_cast<int32_t>(std::lround(std::max(1, page.ScalePercent) * 96 / 100.0)));
    // The surrounding block ends this canvas's life before the bitmap's surface is flushed and
    // copied below.
    TVclGridCanvas canvas(&bitmap.Canvas(), dpi, true, 0, 0);
    TPrintEngine::RenderPage(doc, index, &canvas, 96, z);
  }
  // Finishes drawing still pending on the bitmap before it serves as the source.
  cairo_surface_flush(bitmap.Surface());
  cairo_t* cr = ACanvas.Handle();
  // Saving and restoring the context keeps the bitmap from staying behind as the source for later
  // drawing on this canvas.
  cairo_save(cr);
  cairo_set_source_surface(cr, bitmap.Surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void TPrintPreviewForm::MorePageSetupClick() {
  // The state picks the page setup and calls this back with it; the result is true only if the
  // dialog was confirmed and its entries were accepted.
  FState.MorePageSetup([this](TPageSetup& APageSetup) { return TQuadrivonPrintVcl::ShowPageSetup(this, &APageSetup); });
}

void TPrintPreviewForm::PrintClick() {
  // A failure (no printer, say) is told in a message box as well as in the toolbar.
  if (!FState.Print(&TQuadrivonPrintVcl::PrintDocument, u"nothing to print"))
    ::Vcl::MessageDlg(FState.LastError(), ::Vcl::mtError, ::Vcl::MsgButtons({::Vcl::mbOK}));
}

// ---- the class methods ----

bool TQuadrivonPrintVcl::ShowPageSetup(TComponent* AOwner, TPageSetup* APageSetup) {
  if (!APageSetup) return false;
  std::unique_ptr<TPageSetupForm> form = std::make_unique<TPageSetupForm>(AOwner, APageSetup);
  if (form->ShowModal() != ::Vcl::mrOk) return false;
  // The form object outlives its modal loop, so the controls can still be read here; it is freed
  // on return.
  return form->ApplyToPageSetup();
}

bool TQuadrivonPrintVcl::ShowPrintPreview(TComponent* AOwner, TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                                          const TCellRange& ASelection, int32_t AActiveSheetIndex,
                                          const std::u16string& AFileName) {
  auto form = std::make_unique<TPrintPreviewForm>(AOwner, AWorkbook, AJob, ASelection, AActiveSheetIndex, AFileName);
  form->ShowModal();
  return true;
}

int32_t TQuadrivonPrintVcl::PrintDocument(const TPrintDocument* ADoc, int32_t ACopies, bool ACollate) {
  // Leaving before the printer is touched means no empty job is started, and GetPage(0) below has
  // a page to return.
  if (!ADoc || ADoc->Count() == 0) return 0;
  ::Vcl::TPrinter* printer = ::Vcl::Printer();
  // The printer object is shared by the whole program, so its settings are remembered here and put
  // back whether printing succeeds or throws.
  const ::Vcl::TPrinterOrientation before = printer->Orientation;
  const double beforeW = printer->PaperWidthInches, beforeH = printer->PaperHeightInches;
  const auto restore = [&] {
    printer->Orientation = before;
    printer->PaperWidthInches = beforeW;
    printer->PaperHeightInches = beforeH;
  };
  F::TPrintLoopSink sink;
  // Begin stores the printer's scale here and Render reads it, so Begin has to run before the
  // first page is rendered.
  float scale = 1;
  sink.Begin = [&](bool ALandscape) {
    // The first page decides the paper for the whole job.
    const TPrintPageInfo& first = ADoc->GetPage(0);
    printer->Orientation = ALandscape ? ::Vcl::poLandscape : ::Vcl::poPortrait;
    // The paper as the document laid it out (96-DPI pixels), given portrait to the printer.
    double w = first.PaperWidthPx / 96.0, h = first.PaperHeightPx / 96.0;
    // A landscape page of 1056 by 816 pixels is 11 by 8.5 inches; swapped, it is given as 8.5 by
    // 11, and the orientation set above does the turning.
    if (ALandscape) std::swap(w, h);
    printer->PaperWidthInches = w;
    printer->PaperHeightInches = h;
    printer->Title = ADoc->FileName().empty() ? u"Quadrivon" : ADoc->FileName();
    // Orientation, paper and title are set before this call, because they describe the job that it
    // opens.
    printer->BeginDoc();
    int32_t d = printer->PixelsPerInch();
    // A printer that reports no resolution is treated as 96 DPI, giving a scale of 1. A 600 DPI
    // printer gives 6.25.
    if (d < 1) d = 96;
    scale = static_cast<float>(d) / 96.0f;
  };
  sink.NewPage = [&] { printer->NewPage(); };
  sink.Render = [&](int32_t AIndex) {
    const TPrintPageInfo& page = ADoc->GetPage(AIndex);
    // Worked out per page, since the pages of a workbook can have different print scales. It
    // matches the preview's calculation, so both lay out alike; only the last argument of
    // RenderPage differs, printer scale here and zoom there.
    const int32_t dpi = std::max(1, static_cast<int32_t>(std::lround(96.0 * std::max(1, page.ScalePercent) / 100.0)));
    TVclGridCanvas canvas(&printer->Canvas(), dpi, true, 0, 0);
    TPrintEngine::RenderPage(ADoc, AIndex, &canvas, 96, scale);
  };
  sink.End = [&] { printer->EndDoc(); };
  sink.Abort = [&] {
    // VCL's Abort raises an error when no job is running, so the state is tested first.
    if (printer->Printing()) printer->Abort();
  };
  int32_t printed = 0;
  try {
    printed = F::RunPrintLoop(ADoc, ACopies, ACollate, sink);
  } catch (...) {
    // The sink's Abort may already have ended the job, in which case this test skips a second one.
    // If it is still open it is closed here, before the settings are restored and the same
    // exception is passed on.
    if (printer->Printing()) printer->Abort();
    restore();
    throw;
  }
  restore();
  return printed;
}

bool TQuadrivonPrintVcl::ExecutePrint(TComponent* AOwner, TWorkbook* AWorkbook, TPrintJobSettings& AJob,
                                      const TCellRange& ASelection, int32_t AActiveSheetIndex,
                                      const std::u16string& AFileName, bool AShowDialog, std::u16string* AError) {
  // Sets the error text, if the caller wants one, and returns false, so each failing exit below is
  // a single return.
  const auto fail = [AError](const std::u16string& AText) {
    if (AError) *AError = u"Error: " + AText;
    return false;
  };
  // Cleared at the start so that a successful run does not leave an earlier message behind.
  if (AError) AError->clear();
  if (!AWorkbook) return fail(u"no workbook to print");
  if (AShowDialog) {
    {
      auto dialog = std::make_unique<TPrintDialogForm>(AOwner, AJob);
      // ApplyToJob runs only after OK, since the first test cuts the condition short. From here
      // AJob, which belongs to the caller, holds the new entries, even if the system dialog is
      // then cancelled.
      if (dialog->ShowModal() != ::Vcl::mrOk || !dialog->ApplyToJob(AJob)) return fail(u"printing was cancelled");
    }
    ::Vcl::TPrintDialog system;
    // The system dialog starts from the values just accepted, with at least one copy.
    system.Copies = std::max(1, AJob.Copies);
    system.Collate = AJob.Collate;
    try {
      if (!system.Execute()) return fail(u"printing was cancelled");
    } catch (const std::exception& e) {
      return fail(Utf16Of(e.what()));
    }
    // The system dialog has the last word on copies and collation. The number is limited to 1
    // through F::MaxCopies, so 0 becomes 1.
    AJob.Copies = std::clamp(system.Copies, 1, F::MaxCopies);
    AJob.Collate = system.Collate;
  }
  // Tested after the dialogs, so a cancelled dialog is reported as cancelled even when no printer
  // exists.
  if (!::Vcl::Printer()->Sink()) return fail(u"no printer is available");
  std::unique_ptr<TPrintDocument> doc;
  try {
    doc = TPrintEngine::BuildDocument(AWorkbook, AJob, ASelection, AActiveSheetIndex, 96, AFileName);
    if (!doc || doc->Count() == 0) return fail(u"nothing to print");
    // A count of zero is a failure of its own, apart from an empty document, which was caught one
    // step earlier.
    if (PrintDocument(doc.get(), AJob.Copies, AJob.Collate) == 0) return fail(u"nothing was printed");
  } catch (const std::exception& e) {
    // Layout and printer exceptions both end up here as text. For a printer error, PrintDocument
    // has already restored the printer's settings before passing it on.
    return fail(Utf16Of(e.what()));
  }
  return true;
}

}  // namespace Quadrivon::Vcl
