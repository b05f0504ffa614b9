/*
 * Builds the page setup dialog, the print dialog and the print preview from hand-placed controls,
 * and paints laid-out pages on a bitmap or on the printer. The forms turn their controls into
 * plain field records and back, and leave the checking of those fields to functions of the F
 * namespace. A dialog writes nothing to its caller's object until its modal loop has ended with OK
 * and its Apply method is called. In the preview, control events go to FState, which gets the form
 * itself at construction and so can read fields and show pages through it. Printing from the
 * preview or from ExecutePrint ends in PrintPages, which borrows the global printer's paper
 * settings and puts them back.
 */
#include "Quadrivon.Print.Fmx.hpp"

#include <algorithm>
#include <cmath>

#include "FMX.DialogService.Sync.hpp"
#include "FMX.Printer.hpp"
#include "Quadrivon.FmxCanvas.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Fmx {

namespace F = Quadrivon::Frontend;
using ::Fmx::TButton;
using ::Fmx::TCheckBox;
using ::Fmx::TComboBox;
using ::Fmx::TComponent;
using ::Fmx::TControl;
using ::Fmx::TEdit;
using ::Fmx::TLabel;

namespace {

// Two relations are set here: AOwner frees the control, AParent shows it and gives the origin of
// its coordinates. The pointer returned is therefore only borrowed, and callers must not delete
// it.
template <typename T>
T* Make(TComponent* AOwner, TControl* AParent, float AX, float AY, float AWidth, float AHeight) {
  T* control = new T(AOwner);
  control->SetParent(AParent);
  control->SetBounds(AX, AY, AWidth, AHeight);
  return control;
}

TLabel* AddLabelAt(TComponent* AOwner, TControl* AParent, const std::u16string& AText, float AX, float AY,
                   float AWidth = 120) {
  TLabel* label = Make<TLabel>(AOwner, AParent, AX, AY, AWidth, 17);
  label->SetText(AText);
  return label;
}

TEdit* AddEditAt(TComponent* AOwner, TControl* AParent, float AX, float AY, float AWidth) {
  return Make<TEdit>(AOwner, AParent, AX, AY, AWidth, 22);
}

TCheckBox* AddCheckAt(TComponent* AOwner, TControl* AParent, const std::u16string& AText, float AX, float AY,
                      float AWidth) {
  TCheckBox* box = Make<TCheckBox>(AOwner, AParent, AX, AY, AWidth, 19);
  box->SetText(AText);
  return box;
}

TComboBox* AddComboAt(TComponent* AOwner, TControl* AParent, std::vector<std::u16string> AItems, float AX, float AY,
                      float AWidth) {
  TComboBox* box = Make<TComboBox>(AOwner, AParent, AX, AY, AWidth, 22);
  box->Items = std::move(AItems);
  return box;
}

// With the default mrNone a click does not close the form by itself. The OK buttons rely on this:
// their handlers check the fields first and set the modal result only when nothing is refused.
TButton* AddButtonAt(TComponent* AOwner, TControl* AParent, const std::u16string& AText, float AX, float AY,
                     float AWidth, int32_t AModalResult = ::Fmx::mrNone) {
  TButton* button = Make<TButton>(AOwner, AParent, AX, AY, AWidth, 22);
  button->SetText(AText);
  button->ModalResult = AModalResult;
  return button;
}

// The keys of a dialog that its controls left: Escape presses ACancel and Enter AOk (when given),
// as on the VCL dialogs.
void PressButtonsOnKeys(::Fmx::TForm& AForm, TButton* AOk, TButton* ACancel) {
  // The handler keeps the two button pointers by value, so both buttons must exist before this
  // call and live as long as the form. The forms here own their buttons, which ensures that.
  AForm.OnKeyDownPreview = [AOk, ACancel](::Fmx::TObject*, uint16_t& AKey, char16_t& AKeyChar,
                                          ::Fmx::TShiftState AShift) {
    // Packs the modifiers as 2 for Ctrl and 4 for Alt, so Ctrl+Alt gives 6. Shift is not passed
    // on, so a key means the same here with or without it.
    const int32_t mods = ((AShift & ::Fmx::ssCtrl) ? 2 : 0) | ((AShift & ::Fmx::ssAlt) ? 4 : 0);
    // Cancel is asked first and would win if both tests took the same key.
    TButton* pressed = F::CancelsPrintDialog(AKey, mods)                ? ACancel
                       : AOk != nullptr && F::AcceptsPrintDialog(AKey, mods) ? AOk
                                                                            : nullptr;
    // A key that presses no button is left unchanged for the focused control.
    if (!pressed) return;
    // Clearing both the key and its character marks the keystroke as used, so the focused control
    // does not act on it as well.
    AKey = 0;
    AKeyChar = 0;
    pressed->Click();
  };
}

// The entries go in before the index, because the index counts in the new list.
void ShowPaper(TComboBox* ABox, const F::TPaperChoice& AChoice) {
  ABox->Items = AChoice.Entries;
  ABox->SetItemIndex(AChoice.Index);
}

// What the forms' shared control code needs of this toolkit.
struct TKit {
  using TChoice = TComboBox;
  using TCombo = TComboBox;
  using TEdit = ::Fmx::TEdit;
  using TCheck = TCheckBox;
  static void Check(TCheck* ABox, bool AValue) { ABox->SetIsChecked(AValue); }
  static bool Checked(const TCheck* ABox) { return ABox->IsChecked(); }
  // The qualified name is needed: inside the struct a plain ShowPaper would find this member and
  // call itself without end.
  static void ShowPaper(TCombo* ABox, const F::TPaperChoice& AChoice) { Quadrivon::Fmx::ShowPaper(ABox, AChoice); }
  static std::u16string PaperText(const TCombo* ABox) { return ABox->Selected(); }
  // Anything but the selection or the whole workbook is the active sheet.
  static int32_t WhatIndex(const TChoice* ABox) {
    // The numbers are positions in WhatItems. A box with nothing selected has index -1 and so
    // counts as 1, the active sheet.
    return ABox->ItemIndex() == 0 || ABox->ItemIndex() == 2 ? ABox->ItemIndex() : 1;
  }
};
using TPageControls = F::TPageControls<TKit>;
using TJobControls = F::TJobControls<TKit>;

// The shared controls of a form that has them under these names.
template <class TFormWithControls>
TPageControls PageControlsOf(const TFormWithControls& AForm) {
  // The controls are matched by position, and neighbours such as the four margin edits share one
  // type, so the compiler would not notice two of them swapped. The form must have built its
  // controls before this is called.
  return {AForm.FOrientation, AForm.FPaper, AForm.FScale, AForm.FFitToPage, AForm.FFitW,      AForm.FFitH,
          AForm.FML,          AForm.FMR,    AForm.FMT,    AForm.FMB,        AForm.FGridlines, AForm.FHeadings};
}

// Matched by position like the page controls: FFromPage, FToPage and FCopies are all edits, so
// their order here decides which value is which.
template <class TFormWithControls>
TJobControls JobControlsOf(const TFormWithControls& AForm) {
  return {AForm.FWhat, AForm.FIgnoreArea, AForm.FFromPage, AForm.FToPage, AForm.FCopies, AForm.FCollate};
}

// The order is fixed: TKit::WhatIndex relies on the selection being 0, the active sheet 1 and the
// whole workbook 2.
const std::vector<std::u16string> WhatItems{u"Selection", u"Active sheet", u"Entire workbook"};
const std::vector<std::u16string> OrientationItems{u"Portrait", u"Landscape"};

}  // namespace

// ---- page setup dialog ----

TFmxPageSetupForm::TFmxPageSetupForm(TComponent* AOwner, TPageSetup* APageSetup)
    : TForm(AOwner), FPageSetup(APageSetup) {
  // The controls must be built before loading, which writes straight into them. APageSetup is kept
  // as a pointer and not owned; it must outlive the form, since ApplyToPageSetup writes to it
  // after the dialog has closed.
  SetCaption(u"Page Setup");
  SetClientSize(480, 420);
  BuildControls();
  LoadFromPageSetup();
}

void TFmxPageSetupForm::BuildControls() {
  FTabs = new ::Fmx::TTabControl(this);
  FTabs->SetParent(this);
  FTabs->SetAlign(::Fmx::TAlignLayout::Client);
  // Adds a tab and fills it with a layout, which becomes the parent for that tab's controls. The
  // order of the calls below fixes the tab indexes, from 0 for Page to 3 for Sheet.
  const auto tab = [this](const std::u16string& AText) {
    ::Fmx::TLayout* layout = new ::Fmx::TLayout(this);
    layout->SetParent(FTabs->Add(AText));
    layout->SetAlign(::Fmx::TAlignLayout::Client);
    return layout;
  };
  TControl* page = tab(u"Page");
  TControl* margins = tab(u"Margins");
  TControl* header = tab(u"Header/Footer");
  TControl* sheet = tab(u"Sheet");

  AddLabelAt(this, page, u"Orientation", 16, 16);
  FOrientation = AddComboAt(this, page, OrientationItems, 140, 12, 160);
  AddLabelAt(this, page, u"Paper", 16, 50);
  FPaper = AddComboAt(this, page, {}, 140, 46, 160);
  AddLabelAt(this, page, u"Scale %", 16, 84);
  FScale = AddEditAt(this, page, 140, 80, 60);
  FFitToPage = AddCheckAt(this, page, u"Fit to page", 16, 120, 160);
  AddLabelAt(this, page, u"Pages wide", 16, 156);
  FFitW = AddEditAt(this, page, 140, 152, 40);
  AddLabelAt(this, page, u"Pages tall", 16, 190);
  FFitH = AddEditAt(this, page, 140, 186, 40);

  // Holds the addresses of the member pointers, so that the loop can fill the members themselves.
  // Both arrays must keep the same order. Rows are 34 apart: for Top, i is 2, which puts the label
  // at 16 + 68 = 84 and the edit at 80.
  TEdit** edges[] = {&FML, &FMR, &FMT, &FMB};
  const char16_t* names[] = {u"Left", u"Right", u"Top", u"Bottom"};
  for (int i = 0; i < 4; ++i) {
    AddLabelAt(this, margins, names[i], 16, 16 + 34.0f * i);
    *edges[i] = AddEditAt(this, margins, 140, 12 + 34.0f * i, 60);
  }
  FCenterH = AddCheckAt(this, margins, u"Center horizontally", 16, 160, 200);
  FCenterV = AddCheckAt(this, margins, u"Center vertically", 16, 190, 200);

  AddLabelAt(this, header, u"Header center", 16, 16);
  FHdrC = AddEditAt(this, header, 140, 12, 280);
  AddLabelAt(this, header, u"Footer center", 16, 50);
  FFtrC = AddEditAt(this, header, 140, 46, 280);

  AddLabelAt(this, sheet, u"Print area", 16, 16);
  FPrintArea = AddEditAt(this, sheet, 140, 12, 280);
  FGridlines = AddCheckAt(this, sheet, u"Gridlines", 16, 60, 160);
  FHeadings = AddCheckAt(this, sheet, u"Row and column headings", 16, 90, 220);

  // The message and the two buttons have the form as parent, not a tab, so they stay in view
  // whichever tab is open. They are created after the tab control, which fills the form, and so
  // lie in front of it.
  ErrorLabel = AddLabelAt(this, this, u"", 16, 420 - 66, 270);
  ErrorLabel->TextSettings().FontColor = 0xFFC00000;
  FOk = AddButtonAt(this, this, u"OK", 480 - 180, 420 - 70, 75);
  FOk->OnClick = [this](::Fmx::TObject*) {
    const F::TFieldRefusal refusal = F::CheckPageSetupFields(FLoaded, ReadFields());
    // Set before the test, so that each press of OK replaces the message of the press before.
    ErrorLabel->SetText(refusal.Message);
    if (refusal.Refused()) {
      // Index 3 is the Sheet tab, which holds the print area. Returning without a modal result
      // keeps the dialog open with its entries intact.
      FTabs->SetTabIndex(3);
      return;
    }
    SetModalResult(::Fmx::mrOk);
  };
  FCancel = AddButtonAt(this, this, u"Cancel", 480 - 95, 420 - 70, 75, ::Fmx::mrCancel);
  // Comes after both buttons are made, since the key handler copies their pointers.
  PressButtonsOnKeys(*this, FOk, FCancel);
  FTabs->SetTabIndex(0);
}

// FLoaded remembers the fields as first shown. ReadFields starts from it, and both the check and
// the final write get it beside the current fields.
void TFmxPageSetupForm::LoadFromPageSetup() {
  if (!FPageSetup) return;
  FLoaded = F::LoadPageSetupFields(*FPageSetup);
  const F::TPaperChoice paper = F::PaperChoice(F::plkPageSetup, FPageSetup->PaperSize());
  // The box is read back as the text of its selected entry (TKit::PaperText), so the loaded paper
  // is kept in the wording of the choice shown rather than in that of the page setup.
  FLoaded.Paper = paper.Text();
  const F::TPageSetupFields& f = FLoaded;
  PageControlsOf(*this).Show(f, paper);
  FCenterH->SetIsChecked(f.CenterHorizontally);
  FCenterV->SetIsChecked(f.CenterVertically);
  FHdrC->SetText(f.HeaderCenter);
  FFtrC->SetText(f.FooterCenter);
  FPrintArea->SetText(f.PrintArea);
}

F::TPageSetupFields TFmxPageSetupForm::ReadFields() const {
  // Fields this dialog does not show keep their loaded texts, so they are never written.
  F::TPageSetupFields f = PageControlsOf(*this).Read(FLoaded);
  f.CenterHorizontally = FCenterH->IsChecked();
  f.CenterVertically = FCenterV->IsChecked();
  f.HeaderCenter = FHdrC->Text();
  f.FooterCenter = FFtrC->Text();
  f.PrintArea = FPrintArea->Text();
  return f;
}

// Reads the controls again, so it must run while the form still exists; ShowPageSetup calls it
// after the modal loop has returned mrOk. False means that there was no page setup or that a field
// was refused.
bool TFmxPageSetupForm::ApplyToPageSetup() {
  if (!FPageSetup) return false;
  const F::TFieldRefusal refusal = F::ConfirmPageSetupFields(FLoaded, ReadFields(), *FPageSetup);
  ErrorLabel->SetText(refusal.Message);
  return !refusal.Refused();
}

// ---- print dialog ----

TFmxPrintDialogForm::TFmxPrintDialogForm(TComponent* AOwner, const TPrintJobSettings& AJob) : TForm(AOwner) {
  // AJob only supplies the starting values here. The caller's job changes when ApplyToJob is
  // called, so a cancelled dialog leaves it as it was.
  SetCaption(u"Print");
  SetClientSize(360, 300);
  BuildControls();
  LoadFromJob(AJob);
}

void TFmxPrintDialogForm::BuildControls() {
  AddLabelAt(this, this, u"Print what", 16, 16);
  FWhat = AddComboAt(this, this, WhatItems, 140, 12, 180);
  FIgnoreArea = AddCheckAt(this, this, u"Ignore print area", 16, 56, 200);
  AddLabelAt(this, this, u"Pages from", 16, 96);
  FFromPage = AddEditAt(this, this, 140, 92, 50);
  AddLabelAt(this, this, u"to", 200, 96, 30);
  FToPage = AddEditAt(this, this, 230, 92, 50);
  AddLabelAt(this, this, u"Copies", 16, 136);
  FCopies = AddEditAt(this, this, 140, 132, 50);
  FCollate = AddCheckAt(this, this, u"Collate", 210, 134, 100);
  ErrorLabel = AddLabelAt(this, this, u"", 16, 180, 320);
  ErrorLabel->TextSettings().FontColor = 0xFFC00000;
  FOk = AddButtonAt(this, this, u"OK", 160, 220, 75);
  FOk->OnClick = [this](::Fmx::TObject*) {
    const F::TFieldRefusal refusal = F::CheckPrintJobFields(ReadFields());
    ErrorLabel->SetText(refusal.Message);
    if (!refusal.Refused()) SetModalResult(::Fmx::mrOk);
  };
  FCancel = AddButtonAt(this, this, u"Cancel", 250, 220, 75, ::Fmx::mrCancel);
  PressButtonsOnKeys(*this, FOk, FCancel);
}

void TFmxPrintDialogForm::LoadFromJob(const TPrintJobSettings& AJob) {
  FJob = AJob;
  JobControlsOf(*this).Show(F::LoadPrintJobFields(AJob));
}

F::TPrintJobFields TFmxPrintDialogForm::ReadFields() const { return JobControlsOf(*this).Read(); }

// Meant to be called after the dialog was closed with OK. FJob takes over the job only once the
// fields were accepted, so after a refusal it still holds the earlier settings.
bool TFmxPrintDialogForm::ApplyToJob(TPrintJobSettings& AJob) {
  const F::TFieldRefusal refusal = F::ConfirmPrintJobFields(ReadFields(), AJob);
  ErrorLabel->SetText(refusal.Message);
  if (refusal.Refused()) return false;
  FJob = AJob;
  return true;
}

// ---- print preview ----

TFmxPrintPreviewForm::TFmxPrintPreviewForm(TComponent* AOwner, TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                                           const TCellRange& ASelection, int32_t AActiveSheetIndex,
                                           const std::u16string& AFileName)
    : TForm(AOwner), FState(*this, AWorkbook, AJob, ASelection, AActiveSheetIndex, AFileName) {
  // FState was constructed with this form before any control existed, so the order here matters:
  // build the controls, let FState load its settings, and only then build the document from them.
  SetCaption(u"Print Preview");
  SetClientSize(1100, 750);
  // The room for the page is measured on the scroll box, so fitting is done when the form is
  // shown, and only if FState.FitPreview() asks for it.
  OnShow = [this](::Fmx::TObject*) {
    if (FState.FitPreview()) FState.FitPage();
  };
  BuildControls();
  FState.LoadSettings();
  FState.RebuildDocument();
}

// Frees the controls while FState is still alive. Left to the base class destructor, they would go
// after the members had been destroyed, and a late OnResize or OnChange would call into a dead
// FState.
TFmxPrintPreviewForm::~TFmxPrintPreviewForm() { DestroyComponents(); }

// The aligned parts share out the client area: the toolbar takes 40 at the top, the settings 300
// at the left and the page view the rest. From 1100 by 750 this leaves the view 800 by 710.
void TFmxPrintPreviewForm::BuildControls() {
  ::Fmx::TLayout* tool = new ::Fmx::TLayout(this);
  tool->SetParent(this);
  tool->SetHeight(40);
  tool->SetAlign(::Fmx::TAlignLayout::Top);
  const auto button = [this, tool](const std::u16string& AText, float ALeft, float AWidth, auto AClick) {
    TButton* b = AddButtonAt(this, tool, AText, ALeft, 6, AWidth);
    // The handler outlives this call, so it keeps its own copy of the member function pointer
    // along with the form.
    b->OnClick = [this, AClick](::Fmx::TObject*) { (this->*AClick)(); };
  };
  button(u"Print...", 8, 75, &TFmxPrintPreviewForm::PrintClick);
  button(u"Previous", 96, 75, &TFmxPrintPreviewForm::PrevClick);
  button(u"Next", 180, 75, &TFmxPrintPreviewForm::NextClick);
  button(u"Zoom +", 268, 70, &TFmxPrintPreviewForm::ZoomInClick);
  button(u"Zoom -", 346, 70, &TFmxPrintPreviewForm::ZoomOutClick);
  button(u"Fit page", 424, 80, &TFmxPrintPreviewForm::FitPage);
  // There is no OK button here, hence the nullptr: the form takes no accepting key, and a
  // cancelling one presses Close, whose mrCancel ends the modal loop.
  PressButtonsOnKeys(*this, nullptr, AddButtonAt(this, tool, u"Close", 512, 6, 70, ::Fmx::mrCancel));
  FLbl = AddLabelAt(this, tool, u"", 600, 10, 300);

  ::Fmx::TScrollBox* side = new ::Fmx::TScrollBox(this);
  side->SetParent(this);
  side->SetWidth(300);
  side->SetAlign(::Fmx::TAlignLayout::Left);
  ::Fmx::TLayout* panel = new ::Fmx::TLayout(this);
  side->AddContent(panel);
  panel->SetBounds(0, 0, 280, 720);
  BuildSettingsPanel(panel);

  FScroll = new ::Fmx::TScrollBox(this);
  FScroll->SetParent(this);
  FScroll->SetAlign(::Fmx::TAlignLayout::Client);
  FScroll->OnResize = [this](::Fmx::TObject*) { FState.ViewResized(); };
  FImg = new ::Fmx::TImage(this);
  FScroll->AddContent(FImg);
  // A size of 1 by 1 stands for no page. PlaceShownPage tests for it, and ShowPage goes back to it
  // when there is no document.
  FImg->SetBounds(20, 20, 1, 1);
  // The bitmap is drawn at its own size, not stretched. PlacePage gives the control the size of
  // the bitmap, so zooming means rendering the page anew.
  FImg->SetWrapMode(::Fmx::TImageWrapMode::Original);
}

// Fills the panel with the same page and job controls as the two dialogs, under the same member
// names, so PageControlsOf and JobControlsOf work on this form too.
void TFmxPrintPreviewForm::BuildSettingsPanel(TControl* APanel) {
  AddLabelAt(this, APanel, u"Page settings", 12, 8, 240);
  AddLabelAt(this, APanel, u"Orientation", 12, 40);
  FOrientation = AddComboAt(this, APanel, OrientationItems, 120, 36, 140);
  AddLabelAt(this, APanel, u"Paper size", 12, 74);
  FPaper = AddComboAt(this, APanel, {}, 120, 70, 140);
  AddLabelAt(this, APanel, u"Scale %", 12, 108);
  FScale = AddEditAt(this, APanel, 120, 104, 64);
  FFitToPage = AddCheckAt(this, APanel, u"Fit to page", 12, 138, 200);
  AddLabelAt(this, APanel, u"Pages wide", 12, 172);
  FFitW = AddEditAt(this, APanel, 120, 168, 48);
  AddLabelAt(this, APanel, u"tall", 178, 172, 30);
  FFitH = AddEditAt(this, APanel, 210, 168, 48);
  AddLabelAt(this, APanel, u"Margins (in)", 12, 202);
  TEdit** edges[] = {&FML, &FMR, &FMT, &FMB};
  const char16_t* names[] = {u"L", u"R", u"T", u"B"};
  for (int i = 0; i < 4; ++i) {
    AddLabelAt(this, APanel, names[i], 12 + 74.0f * i, 230, 16);
    *edges[i] = AddEditAt(this, APanel, 28 + 74.0f * i, 226, 48);
  }
  FGridlines = AddCheckAt(this, APanel, u"Gridlines", 12, 260, 120);
  FHeadings = AddCheckAt(this, APanel, u"Headings", 140, 260, 120);
  TButton* more = AddButtonAt(this, APanel, u"More page setup...", 12, 294, 250);
  more->OnClick = [this](::Fmx::TObject*) { MorePageSetupClick(); };
  AddLabelAt(this, APanel, u"Print settings", 12, 338, 240);
  AddLabelAt(this, APanel, u"Print what", 12, 370);
  FWhat = AddComboAt(this, APanel, WhatItems, 120, 366, 140);
  FIgnoreArea = AddCheckAt(this, APanel, u"Ignore print area", 12, 400, 240);
  AddLabelAt(this, APanel, u"Pages from", 12, 434);
  FFromPage = AddEditAt(this, APanel, 120, 430, 48);
  AddLabelAt(this, APanel, u"to", 178, 434, 24);
  FToPage = AddEditAt(this, APanel, 204, 430, 48);
  AddLabelAt(this, APanel, u"Copies", 12, 468);
  FCopies = AddEditAt(this, APanel, 120, 464, 48);
  FCollate = AddCheckAt(this, APanel, u"Collate", 180, 464, 100);

  // The handlers are attached last, when the panel is complete, because reading the fields back
  // goes through the whole set of controls.
  const auto changed = [this](::Fmx::TObject*) { FState.SettingChanged(); };
  for (TComboBox* c : {FOrientation, FPaper, FWhat}) c->OnChange = changed;
  for (TEdit* e : {FFitW, FFitH, FML, FMR, FMT, FMB, FFromPage, FToPage, FCopies}) e->OnChange = changed;
  for (TCheckBox* c : {FFitToPage, FGridlines, FHeadings, FIgnoreArea, FCollate}) c->OnChange = changed;
  // The scale is left out of the list of edits above, so a change to it reaches FState as
  // ScaleChanged and not as SettingChanged.
  FScale->OnChange = [this](::Fmx::TObject*) { FState.ScaleChanged(); };
}

void TFmxPrintPreviewForm::ShowPageFields(const F::TPageSetupFields& AFields, const F::TPaperChoice& APaper) {
  PageControlsOf(*this).Show(AFields, APaper);
}

// The panel has no controls for centering, header, footer or print area; those values come through
// from ABase.
F::TPageSetupFields TFmxPrintPreviewForm::ReadPageFields(const F::TPageSetupFields& ABase) const {
  return PageControlsOf(*this).Read(ABase);
}

void TFmxPrintPreviewForm::ShowJobFields(const F::TPrintJobFields& AFields) { JobControlsOf(*this).Show(AFields); }

F::TPrintJobFields TFmxPrintPreviewForm::ReadJobFields() const { return JobControlsOf(*this).Read(); }

void TFmxPrintPreviewForm::ShowScale(const std::u16string& AText) { FScale->SetText(AText); }

bool TFmxPrintPreviewForm::FitToPageChecked() const { return FFitToPage->IsChecked(); }

void TFmxPrintPreviewForm::UncheckFitToPage() { FFitToPage->SetIsChecked(false); }

// Returns false and leaves the arguments alone while there is no scroll box to measure.
bool TFmxPrintPreviewForm::ViewArea(int32_t& AWidth, int32_t& AHeight, int32_t& APadding) const {
  if (!FScroll) return false;
  AWidth = static_cast<int32_t>(FScroll->Width());
  AHeight = static_cast<int32_t>(FScroll->Height());
  // This is the sum of both sides: PlacePage keeps at least 20 free before the page, and the same
  // is reckoned after it. A view of 800 by 710 thus has 760 by 670 for the page.
  APadding = 40;
  return true;
}

void TFmxPrintPreviewForm::PlacePage(float AWidth, float AHeight) {
  if (!FScroll || !FImg) return;
  // Centers the page but never lets it start before 20. In a view 800 wide, a page of 600 starts
  // at 100; one of 1000 would start at -100, where its left edge could not be scrolled into view,
  // and so starts at 20.
  const float left = std::max(20.0f, (FScroll->Width() - AWidth) / 2);
  const float top = std::max(20.0f, (FScroll->Height() - AHeight) / 2);
  FImg->SetBounds(left, top, AWidth, AHeight);
  // Goes back to the top left corner, so a newly placed page is seen from its start and not at the
  // scroll position of the one before.
  FScroll->SetViewportPosition({0, 0});
}

// Does not return null: a missing document or an index out of range gives an empty bitmap. AZoom
// is a factor, not a percentage.
std::unique_ptr<::Fmx::TBitmap> TQuadrivonPrintFmx::RenderPageBitmap(const TPrintDocument* ADoc, int32_t AIndex,
                                                                     float AZoom) {
  if (!ADoc || AIndex < 0 || AIndex >= ADoc->Count()) return std::make_unique<::Fmx::TBitmap>();
  const TPrintPageInfo& page = ADoc->GetPage(AIndex);
  // Rounds to whole pixels and keeps at least 1, so a tiny zoom still gives a bitmap that can be
  // painted. A paper width of 816 at a zoom of 0.75 gives 612.
  const int32_t w = std::max(1, static_cast<int32_t>(std::lround(page.PaperWidthPx * AZoom)));
  const int32_t h = std::max(1, static_cast<int32_t>(std::lround(page.PaperHeightPx * AZoom)));
  auto bitmap = std::make_unique<::Fmx::TBitmap>(w, h);
  ::Fmx::TCanvas& canvas = bitmap->Canvas();
  if (canvas.BeginScene()) {
    try {
      canvas.Clear(0xFFFFFFFF);
      // The canvas gets the sheet's print scale, 85 percent as 0.85 and not below 0.01, while the
      // zoom goes to RenderPage separately. Being local to the try block, the grid canvas is gone
      // before EndScene on both paths.
      TFmxGridCanvas grid(&canvas, std::max(0.01f, page.ScalePercent / 100.0f), 0, 0, false);
      TPrintEngine::RenderPage(ADoc, AIndex, &grid, 96, AZoom);
    } catch (...) {
      // A scene that was begun must also be ended when painting throws; the exception then goes on
      // to the caller.
      canvas.EndScene();
      throw;
    }
    canvas.EndScene();
  }
  return bitmap;
}

void TFmxPrintPreviewForm::ShowPage(const TPrintDocument* ADoc, int32_t AIndex, int32_t AZoom) {
  if (!ADoc) {
    // Nothing to show: the page image goes blank rather than keeping a page of before.
    if (FImg) FImg->Bitmap().SetSize(0, 0);
    PlacePage(1, 1);
    return;
  }
  // FState counts the zoom in percent, the renderer in factors: 125 becomes 1.25.
  const float z = static_cast<float>(AZoom) / 100.0f;
  std::unique_ptr<::Fmx::TBitmap> bitmap = TQuadrivonPrintFmx::RenderPageBitmap(ADoc, AIndex, z);
  FImg->Bitmap().Assign(*bitmap);
  PlacePage(static_cast<float>(bitmap->Width()), static_cast<float>(bitmap->Height()));
}

// Centers the page again in a view of changed size, without rendering it. A width of 1 or less
// means that no page is shown.
void TFmxPrintPreviewForm::PlaceShownPage() {
  if (FImg && FImg->Width() > 1) PlacePage(FImg->Width(), FImg->Height());
}

void TFmxPrintPreviewForm::ShowStatus(const std::u16string& AText) {
  if (FLbl) FLbl->SetText(AText);
}

void TFmxPrintPreviewForm::MorePageSetupClick() {
  // FState supplies the page setup to edit, and the callback runs the modal dialog on it. Its
  // result is true only if the dialog was accepted and its fields were written.
  FState.MorePageSetup([this](TPageSetup& APageSetup) { return TQuadrivonPrintFmx::ShowPageSetup(this, &APageSetup); });
}

// PrintDocument is the variant that is not quiet, so a printer that cannot start is reported there
// in a message box.
void TFmxPrintPreviewForm::PrintClick() { FState.Print(&TQuadrivonPrintFmx::PrintDocument, u"nothing was printed"); }

// ---- the class methods ----

bool TQuadrivonPrintFmx::ShowPageSetup(TComponent* AOwner, TPageSetup* APageSetup) {
  if (!APageSetup) return false;
  auto form = std::make_unique<TFmxPageSetupForm>(AOwner, APageSetup);
  // The result is false for a cancelled dialog as well as for refused fields. The form stays alive
  // past ShowModal because its controls are read in the next step.
  if (form->ShowModal() != ::Fmx::mrOk) return false;
  return form->ApplyToPageSetup();
}

bool TQuadrivonPrintFmx::ShowPrintPreview(TComponent* AOwner, TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                                          const TCellRange& ASelection, int32_t AActiveSheetIndex,
                                          const std::u16string& AFileName) {
  auto form = std::make_unique<TFmxPrintPreviewForm>(AOwner, AWorkbook, AJob, ASelection, AActiveSheetIndex, AFileName);
  form->ShowModal();
  // True says only that the preview was shown, not that something was printed from it.
  return true;
}

// Returns the count that the print loop reports, or 0 for an empty document. The sink's callbacks
// capture locals by reference, so they are valid only during this call. AQuiet decides what
// happens when the printer fails before the job has begun: throw, or show a message and return 0.
int32_t TQuadrivonPrintFmx::PrintPages(const TPrintDocument* ADoc, int32_t ACopies, bool ACollate, bool AQuiet) {
  if (!ADoc || ADoc->Count() == 0) return 0;
  ::Fmx::TPrinter* printer = ::Fmx::Printer();
  // The printer object is shared by the whole program, so its orientation and paper size are saved
  // here and put back on each way out once the loop has been entered.
  const ::Fmx::TPrinterOrientation before = printer->Orientation;
  const double beforeW = printer->PaperWidthInches, beforeH = printer->PaperHeightInches;
  const auto restore = [&] {
    printer->Orientation = before;
    printer->PaperWidthInches = beforeW;
    printer->PaperHeightInches = beforeH;
  };
  bool began = false;
  F::TPrintLoopSink sink;
  sink.Begin = [&](bool ALandscape) {
    // The paper the document was laid out on (96-DPI pixels), portrait to the printer, with the
    // page's orientation: the page keeps its shape.
    const TPrintPageInfo& first = ADoc->GetPage(0);
    // Page 0 gives the paper for the whole job. A landscape page of 1056 by 816 pixels is 11 by
    // 8.5 inches; swapped, the printer gets 8.5 by 11 and the orientation turns it.
    double w = first.PaperWidthPx / 96.0, h = first.PaperHeightPx / 96.0;
    if (ALandscape) std::swap(w, h);
    printer->Orientation =
        ALandscape ? ::Fmx::TPrinterOrientation::poLandscape : ::Fmx::TPrinterOrientation::poPortrait;
    printer->PaperWidthInches = w;
    printer->PaperHeightInches = h;
    printer->Title = ADoc->FileName().empty() ? u"Quadrivon" : ADoc->FileName();
    printer->BeginDoc();
    // Set only after BeginDoc has returned, so a failure to start the job can be told from one in
    // the middle of it.
    began = true;
  };
  sink.NewPage = [&] { printer->NewPage(); };
  sink.Render = [&](int32_t AIndex) {
    // Painted as vectors with the placement a 96-DPI page picture stretched over the printer
    // page would have.
    const TPrintPageInfo& page = ADoc->GetPage(AIndex);
    ::Fmx::TCanvas& canvas = printer->Canvas();
    if (!canvas.BeginScene()) return;
    try {
      canvas.Clear(0xFFFFFFFF);
      // The matrix stretches the 96-DPI page over the printer's page, which is why RenderPage gets
      // a zoom of 1. A page 816 wide on a printer page of 5100 dots is scaled by 6.25. The lower
      // bound of 1 prevents a division by zero.
      canvas.SetMatrix(::Fmx::TMatrix::CreateScaling(
          static_cast<float>(printer->PageWidth()) / static_cast<float>(std::max(1, page.PaperWidthPx)),
          static_cast<float>(printer->PageHeight()) / static_cast<float>(std::max(1, page.PaperHeightPx))));
      TFmxGridCanvas grid(&canvas, std::max(0.01f, page.ScalePercent / 100.0f), 0, 0, false);
      TPrintEngine::RenderPage(ADoc, AIndex, &grid, 96, 1);
    } catch (...) {
      canvas.EndScene();
      throw;
    }
    canvas.EndScene();
  };
  sink.End = [&] { printer->EndDoc(); };
  sink.Abort = [&] {
    // The test keeps Abort from being called when no job is open, as when BeginDoc itself has
    // failed.
    if (printer->Printing()) printer->Abort();
  };
  int32_t printed = 0;
  try {
    printed = F::RunPrintLoop(ADoc, ACopies, ACollate, sink);
  } catch (const ::Fmx::EPrinter&) {
    // The loop may or may not have aborted the job already. Testing Printing() covers both cases,
    // and the job is closed before the settings are put back.
    if (printer->Printing()) printer->Abort();
    restore();
    // Once pages may have gone out, returning 0 would hide a broken job, so the error is passed
    // on. A quiet caller gets it in either case and tells the user itself.
    if (began || AQuiet) throw;
    ::Fmx::ShowMessage(NoPrinterMessage);
    return 0;
  } catch (...) {
    if (printer->Printing()) printer->Abort();
    restore();
    throw;
  }
  restore();
  return printed;
}

// The form of PrintPages without the quiet flag, with the arguments that FState.Print passes to
// its callback.
int32_t TQuadrivonPrintFmx::PrintDocument(const TPrintDocument* ADoc, int32_t ACopies, bool ACollate) {
  return PrintPages(ADoc, ACopies, ACollate, false);
}

bool TQuadrivonPrintFmx::ExecutePrint(TWorkbook* AWorkbook, const TPrintJobSettings& AJob, const TCellRange& ASelection,
                                      int32_t AActiveSheetIndex, const std::u16string& AFileName,
                                      std::u16string* AError) {
  // Stores the reason, if the caller wants one, and returns false, so that each failed check is a
  // single return statement.
  const auto fail = [AError](const std::u16string& AText) {
    if (AError) *AError = u"Error: " + AText;
    return false;
  };
  // Cleared first, so after success the text is empty and not left over from an earlier call.
  if (AError) AError->clear();
  if (!AWorkbook) return fail(u"no workbook to print");
  if (!::Fmx::Printer()->HasPrinter()) return fail(NoPrinterMessage);
  try {
    const std::unique_ptr<TPrintDocument> doc =
        TPrintEngine::BuildDocument(AWorkbook, AJob, ASelection, AActiveSheetIndex, 96, AFileName);
    if (!doc || doc->Count() == 0) return fail(u"nothing to print");
    // Job settings can arrive here without having passed the dialog's check, so the number is
    // brought into range: 0 copies becomes 1, and more than MaxCopies becomes MaxCopies.
    const int32_t copies = std::clamp(AJob.Copies, 1, F::MaxCopies);
    // Printing quietly makes a printer error arrive as an exception rather than as a message box,
    // and a count of 0 is reported as a failure too.
    if (PrintPages(doc.get(), copies, AJob.Collate, true) == 0) return fail(u"nothing was printed");
  } catch (const std::exception& e) {
    return fail(Utf8ToUtf16(e.what()));
  }
  return true;
}

bool TQuadrivonPrintFmx::ExecutePrint(TComponent* AOwner, TWorkbook* AWorkbook, TPrintJobSettings& AJob,
                                      const TCellRange& ASelection, int32_t AActiveSheetIndex,
                                      const std::u16string& AFileName, bool AShowDialog, std::u16string* AError) {
  std::u16string error;
  // Binds to the caller's string or to the local one, so the code below can write the reason
  // without testing for null.
  std::u16string& reason = AError ? *AError : error;
  reason.clear();
  if (!AWorkbook) {
    reason = u"Error: no workbook to print";
    return false;
  }
  if (AShowDialog) {
    auto dialog = std::make_unique<TFmxPrintDialogForm>(AOwner, AJob);
    // ApplyToJob runs only after OK. It writes the choices into the caller's AJob, where they stay
    // even if the printing then fails; fields refused at this point are reported as a cancellation
    // as well.
    if (dialog->ShowModal() != ::Fmx::mrOk || !dialog->ApplyToJob(AJob)) {
      reason = u"Error: printing was cancelled";
      return false;
    }
  }
  // A failure is the caller's to tell (the reason is in AError), as with the VCL twin.
  return ExecutePrint(AWorkbook, AJob, ASelection, AActiveSheetIndex, AFileName, &reason);
}

}  // namespace Quadrivon::Fmx
