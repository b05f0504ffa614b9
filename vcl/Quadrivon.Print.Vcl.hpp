#pragma once
// The VCL control's printing user interface: the page setup dialog (four tabs), the print dialog,
// the print preview (toolbar, live settings panel, fit zoom, page navigation) and printing on the
// current VCL printer. The forms are built in code at design sizes of 96 DPI, each converted with
// DpiScaled.
//
// What the forms show and write back, and the print loop, are the shared rules of
// Quadrivon.Frontend.Print: only fields the user changed are written, refused entries keep the
// dialog open with the reason shown under the fields, and printing reports failure (a cancelled
// dialog, nothing printed, a printer that is missing or refuses the job) as False with an
// "Error: ..." text rather than an exception.

#include <cstdint>
#include <memory>
#include <string>

#include "Quadrivon.Frontend.Print.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Types.hpp"
#include "Vcl.ComCtrls.hpp"
#include "Vcl.Controls.hpp"
#include "Vcl.ExtCtrls.hpp"
#include "Vcl.Forms.hpp"
#include "Vcl.StdCtrls.hpp"

namespace Quadrivon {
class TWorkbook;
}

namespace Quadrivon::Vcl {

using Frontend::PaperSizeFromName;
using Frontend::PaperSizeToName;

// AValue (pixels at 96 DPI) at the form's resolution: MulDiv(AValue, max(96, ppi), 96).
int32_t DpiScaled(const ::Vcl::TForm* AForm, int32_t AValue);

// A framed box with a caption, holding controls (the group boxes of the forms).
class TPrintGroupBox : public ::Vcl::TCustomControl {
 public:
  explicit TPrintGroupBox(::Vcl::TComponent* AOwner) : TCustomControl(AOwner) {}
  std::u16string Caption;

 protected:
  void Paint() override;
};

class TPageSetupForm : public ::Vcl::TForm {
 public:
  TPageSetupForm(::Vcl::TComponent* AOwner, TPageSetup* APageSetup);

  // The controls as fields; LoadFromPageSetup fills them, ApplyToPageSetup writes what changed.
  Frontend::TPageSetupFields ReadFields() const;
  void LoadFromPageSetup();
  // False, with the reason shown in ErrorLabel and the field's tab brought up, when a changed
  // entry is refused; nothing is written then.
  bool ApplyToPageSetup();

  ::Vcl::TPageControl* FTabs = nullptr;
  ::Vcl::TTabSheet *FPageTab = nullptr, *FMarginsTab = nullptr, *FHeaderTab = nullptr, *FSheetTab = nullptr;
  ::Vcl::TRadioGroup* FOrientation = nullptr;
  ::Vcl::TComboBox* FPaper = nullptr;
  ::Vcl::TEdit* FScale = nullptr;
  ::Vcl::TCheckBox* FFitToPage = nullptr;
  ::Vcl::TEdit *FFitW = nullptr, *FFitH = nullptr, *FML = nullptr, *FMR = nullptr, *FMT = nullptr, *FMB = nullptr,
               *FMH = nullptr, *FMF = nullptr;
  ::Vcl::TCheckBox *FCenterH = nullptr, *FCenterV = nullptr;
  ::Vcl::TEdit *FHdrL = nullptr, *FHdrC = nullptr, *FHdrR = nullptr, *FFtrL = nullptr, *FFtrC = nullptr,
               *FFtrR = nullptr, *FPrintArea = nullptr, *FTitleRows = nullptr, *FTitleCols = nullptr;
  ::Vcl::TCheckBox *FGridlines = nullptr, *FHeadings = nullptr;
  ::Vcl::TRadioGroup* FPageOrder = nullptr;
  ::Vcl::TCheckBox *FBlackWhite = nullptr, *FDraft = nullptr;
  ::Vcl::TButton *FOk = nullptr, *FCancel = nullptr;
  ::Vcl::TLabel* ErrorLabel = nullptr;

 private:
  void BuildControls();
  ::Vcl::TEdit* AddLabeledEdit(::Vcl::TTabSheet* ATab, const std::u16string& ACaption, int32_t AX, int32_t ARowTop,
                               int32_t AWidth);
  void OkClick();
  TPageSetup* FPageSetup;
  Frontend::TPageSetupFields FLoaded;
};

class TPrintDialogForm : public ::Vcl::TForm {
 public:
  TPrintDialogForm(::Vcl::TComponent* AOwner, const TPrintJobSettings& AJob);
  const TPrintJobSettings& Job() const noexcept { return FJob; }
  void LoadFromJob(const TPrintJobSettings& AJob);
  // False, with the reason in ErrorLabel, when the entries are refused (from after to).
  bool ApplyToJob(TPrintJobSettings& AJob);
  Frontend::TPrintJobFields ReadFields() const;

  ::Vcl::TRadioGroup* FWhat = nullptr;
  ::Vcl::TCheckBox* FIgnoreArea = nullptr;
  ::Vcl::TEdit *FFromPage = nullptr, *FToPage = nullptr, *FCopies = nullptr;
  ::Vcl::TCheckBox* FCollate = nullptr;
  ::Vcl::TButton *FOk = nullptr, *FCancel = nullptr;
  ::Vcl::TLabel* ErrorLabel = nullptr;

 private:
  void BuildControls();
  TPrintJobSettings FJob;
};

// The preview's state (page, zoom, fit, the settings written back) is Frontend::TPrintPreviewState;
// the form builds the controls, shows what the state gives them and paints the page.
class TPrintPreviewForm : public ::Vcl::TForm, private Frontend::IPrintPreviewView {
 public:
  TPrintPreviewForm(::Vcl::TComponent* AOwner, TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                    const TCellRange& ASelection, int32_t AActiveSheetIndex, const std::u16string& AFileName);
  ~TPrintPreviewForm() override;

  TPageSetup* ActivePageSetup() const { return FState.ActivePageSetup(); }
  const TPrintDocument* Document() const noexcept { return FState.Document(); }
  int32_t PageIndex() const noexcept { return FState.PageIndex(); }
  int32_t Zoom() const noexcept { return FState.Zoom(); }
  bool FitPreview() const noexcept { return FState.FitPreview(); }
  const TPrintJobSettings& Job() const noexcept { return FState.Job(); }
  std::u16string StatusText() const { return FLbl ? FLbl->Caption() : std::u16string(); }

  void LoadSettings() { FState.LoadSettings(); }
  void ApplySettings() { FState.ApplySettings(); }
  void RebuildDocument() { FState.RebuildDocument(); }
  void UpdateView() { FState.UpdateView(); }
  int32_t FitZoom() { return FState.FitZoom(); }
  void FitPage() { FState.FitPage(); }
  // Paints the page shown onto ACanvas at (0, 0), at the current zoom (what FPaint shows).
  void RenderShownPage(::Vcl::TCanvas& ACanvas);

  void PrevClick() { FState.PrevPage(); }
  void NextClick() { FState.NextPage(); }
  void ZoomInClick() { FState.ZoomIn(); }
  void ZoomOutClick() { FState.ZoomOut(); }
  void PrintClick();
  void MorePageSetupClick();
  // The last print's failure ("Error: ..."), empty after a print that went through.
  const std::u16string& LastError() const noexcept { return FState.LastError(); }

  ::Vcl::TPanel* FTool = nullptr;
  ::Vcl::TScrollBox* FSide = nullptr;
  ::Vcl::TScrollBox* FScroll = nullptr;
  ::Vcl::TPaintBox* FPaint = nullptr;
  ::Vcl::TLabel* FLbl = nullptr;
  ::Vcl::TButton *FPrintBtn = nullptr, *FPrevBtn = nullptr, *FNextBtn = nullptr, *FZoomInBtn = nullptr,
                 *FZoomOutBtn = nullptr, *FFitBtn = nullptr, *FCloseBtn = nullptr, *FMoreBtn = nullptr;
  ::Vcl::TRadioGroup* FOrientation = nullptr;
  ::Vcl::TComboBox* FPaper = nullptr;
  ::Vcl::TEdit* FScale = nullptr;
  ::Vcl::TCheckBox* FFitToPage = nullptr;
  ::Vcl::TEdit *FFitW = nullptr, *FFitH = nullptr, *FML = nullptr, *FMR = nullptr, *FMT = nullptr, *FMB = nullptr;
  ::Vcl::TCheckBox *FGridlines = nullptr, *FHeadings = nullptr;
  ::Vcl::TRadioGroup* FWhat = nullptr;
  ::Vcl::TCheckBox* FIgnoreArea = nullptr;
  ::Vcl::TEdit *FFromPage = nullptr, *FToPage = nullptr, *FCopies = nullptr;
  ::Vcl::TCheckBox* FCollate = nullptr;

 private:
  void BuildControls();
  void BuildSettingsPanel();
  void PlacePage(int32_t AWidth, int32_t AHeight);

  // The view the state drives.
  void ShowPageFields(const Frontend::TPageSetupFields& AFields, const Frontend::TPaperChoice& APaper) override;
  Frontend::TPageSetupFields ReadPageFields(const Frontend::TPageSetupFields& ABase) const override;
  void ShowJobFields(const Frontend::TPrintJobFields& AFields) override;
  Frontend::TPrintJobFields ReadJobFields() const override;
  void ShowScale(const std::u16string& AText) override;
  bool FitToPageChecked() const override;
  void UncheckFitToPage() override;
  bool ViewArea(int32_t& AWidth, int32_t& AHeight, int32_t& APadding) const override;
  void ShowPage(const TPrintDocument* ADoc, int32_t AIndex, int32_t AZoom) override;
  void PlaceShownPage() override;
  void ShowStatus(const std::u16string& AText) override;

  Frontend::TPrintPreviewState FState;
};

class TQuadrivonPrintVcl {
 public:
  TQuadrivonPrintVcl() = delete;
  // False at once without a page setup; True after OK (the changed fields written).
  static bool ShowPageSetup(::Vcl::TComponent* AOwner, TPageSetup* APageSetup);
  // Shows the preview modally; True. The page setup and the workbook's Modified flag change only
  // when the user changed a setting.
  static bool ShowPrintPreview(::Vcl::TComponent* AOwner, TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                               const TCellRange& ASelection, int32_t AActiveSheetIndex,
                               const std::u16string& AFileName);
  // The dialogs when AShowDialog, then prints. True when pages went to the printer; False, with
  // AError (when given) set to "Error: ...", when a dialog was cancelled, the job selects no page,
  // no printer exists or the printer failed.
  static bool ExecutePrint(::Vcl::TComponent* AOwner, TWorkbook* AWorkbook, TPrintJobSettings& AJob,
                           const TCellRange& ASelection, int32_t AActiveSheetIndex, const std::u16string& AFileName,
                           bool AShowDialog, std::u16string* AError = nullptr);
  // Prints on the current VCL printer: copies (collated or not) in the orientation of the first
  // page; returns the pages printed (0 for a null or empty document). Printer errors raise
  // ::Vcl::EPrinter after the document was aborted and the printer's orientation restored.
  static int32_t PrintDocument(const TPrintDocument* ADoc, int32_t ACopies, bool ACollate = true);
};

}  // namespace Quadrivon::Vcl
