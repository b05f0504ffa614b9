#pragma once
// The FMX control's printing user interface: the page setup dialog (four tabs), the print
// dialog, the print preview (toolbar, live settings panel, fit zoom, page navigation) and
// printing on the FMX printer. Forms are built in code in FMX form units.
//
// What the forms show and write back, and the print loop, are the shared rules of
// Quadrivon.Frontend.Print: only fields the user changed are written (a paper outside the list,
// such as Executive or Tabloid, stays as it is), and fields a form does not show are never
// touched. The preview shows each page as a bitmap rendered at its zoom; printing paints each
// page as vectors onto the printer's canvas, placed over the whole printer page, on paper of the
// document's own size and orientation, so text stays text and a landscape page prints landscape.
//
// ExecutePrint reports failure as False: a cancelled dialog, a job that selects no page, no
// printer (the message "No printers are installed or the printer is unavailable." is shown once)
// or a printer that fails (its reason shown).

#include <cstdint>
#include <memory>
#include <string>

#include "FMX.Edit.hpp"
#include "FMX.Forms.hpp"
#include "FMX.Layouts.hpp"
#include "FMX.ListBox.hpp"
#include "FMX.Objects.hpp"
#include "FMX.StdCtrls.hpp"
#include "FMX.TabControl.hpp"
#include "Quadrivon.Frontend.Print.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {
class TWorkbook;
}

namespace Quadrivon::Fmx {

using Frontend::PaperSizeFromName;
using Frontend::PaperSizeToName;

// The message shown when printing cannot start.
inline constexpr char16_t NoPrinterMessage[] = u"No printers are installed or the printer is unavailable.";

class TFmxPageSetupForm : public ::Fmx::TForm {
 public:
  TFmxPageSetupForm(::Fmx::TComponent* AOwner, TPageSetup* APageSetup);

  Frontend::TPageSetupFields ReadFields() const;
  void LoadFromPageSetup();
  // False, with the reason in ErrorLabel, when a changed entry is refused; nothing is written then.
  bool ApplyToPageSetup();

  ::Fmx::TTabControl* FTabs = nullptr;
  ::Fmx::TComboBox *FOrientation = nullptr, *FPaper = nullptr;
  ::Fmx::TEdit *FScale = nullptr, *FFitW = nullptr, *FFitH = nullptr;
  ::Fmx::TCheckBox *FFitToPage = nullptr, *FGridlines = nullptr, *FHeadings = nullptr, *FCenterH = nullptr,
                   *FCenterV = nullptr;
  ::Fmx::TEdit *FML = nullptr, *FMR = nullptr, *FMT = nullptr, *FMB = nullptr, *FHdrC = nullptr, *FFtrC = nullptr,
               *FPrintArea = nullptr;
  ::Fmx::TButton *FOk = nullptr, *FCancel = nullptr;
  ::Fmx::TLabel* ErrorLabel = nullptr;

 private:
  void BuildControls();
  TPageSetup* FPageSetup;
  Frontend::TPageSetupFields FLoaded;
};

class TFmxPrintDialogForm : public ::Fmx::TForm {
 public:
  TFmxPrintDialogForm(::Fmx::TComponent* AOwner, const TPrintJobSettings& AJob);
  const TPrintJobSettings& Job() const noexcept { return FJob; }
  void LoadFromJob(const TPrintJobSettings& AJob);
  Frontend::TPrintJobFields ReadFields() const;
  // False, with the reason in ErrorLabel, when the entries are refused.
  bool ApplyToJob(TPrintJobSettings& AJob);

  ::Fmx::TComboBox* FWhat = nullptr;
  ::Fmx::TCheckBox *FIgnoreArea = nullptr, *FCollate = nullptr;
  ::Fmx::TEdit *FFromPage = nullptr, *FToPage = nullptr, *FCopies = nullptr;
  ::Fmx::TButton *FOk = nullptr, *FCancel = nullptr;
  ::Fmx::TLabel* ErrorLabel = nullptr;

 private:
  void BuildControls();
  TPrintJobSettings FJob;
};

// The preview's state (page, zoom, fit, the settings written back) is Frontend::TPrintPreviewState;
// the form builds the controls, shows what the state gives them and renders the page.
class TFmxPrintPreviewForm : public ::Fmx::TForm, private Frontend::IPrintPreviewView {
 public:
  TFmxPrintPreviewForm(::Fmx::TComponent* AOwner, TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                       const TCellRange& ASelection, int32_t AActiveSheetIndex, const std::u16string& AFileName);
  ~TFmxPrintPreviewForm() override;

  TPageSetup* ActivePageSetup() const { return FState.ActivePageSetup(); }
  const TPrintDocument* Document() const noexcept { return FState.Document(); }
  int32_t PageIndex() const noexcept { return FState.PageIndex(); }
  int32_t Zoom() const noexcept { return FState.Zoom(); }
  bool FitPreview() const noexcept { return FState.FitPreview(); }
  const TPrintJobSettings& Job() const noexcept { return FState.Job(); }
  std::u16string StatusText() const { return FLbl ? FLbl->Text() : std::u16string(); }
  ::Fmx::TImage* Image() const noexcept { return FImg; }
  // The last print's failure ("Error: ..."), empty after a print that went through.
  const std::u16string& LastError() const noexcept { return FState.LastError(); }

  void LoadSettings() { FState.LoadSettings(); }
  void ApplySettings() { FState.ApplySettings(); }
  void RebuildDocument() { FState.RebuildDocument(); }
  void UpdateView() { FState.UpdateView(); }
  int32_t FitZoom() const { return FState.FitZoom(); }
  void FitPage() { FState.FitPage(); }
  void PrevClick() { FState.PrevPage(); }
  void NextClick() { FState.NextPage(); }
  void ZoomInClick() { FState.ZoomIn(); }
  void ZoomOutClick() { FState.ZoomOut(); }
  void PrintClick();
  void MorePageSetupClick();

  ::Fmx::TComboBox *FOrientation = nullptr, *FPaper = nullptr, *FWhat = nullptr;
  ::Fmx::TEdit *FScale = nullptr, *FFitW = nullptr, *FFitH = nullptr, *FML = nullptr, *FMR = nullptr, *FMT = nullptr,
               *FMB = nullptr, *FFromPage = nullptr, *FToPage = nullptr, *FCopies = nullptr;
  ::Fmx::TCheckBox *FFitToPage = nullptr, *FGridlines = nullptr, *FHeadings = nullptr, *FIgnoreArea = nullptr,
                   *FCollate = nullptr;

 private:
  void BuildControls();
  void BuildSettingsPanel(::Fmx::TControl* APanel);
  void PlacePage(float AWidth, float AHeight);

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

  ::Fmx::TImage* FImg = nullptr;
  ::Fmx::TLabel* FLbl = nullptr;
  ::Fmx::TScrollBox* FScroll = nullptr;
  Frontend::TPrintPreviewState FState;
};

class TQuadrivonPrintFmx {
 public:
  TQuadrivonPrintFmx() = delete;
  // False at once without a page setup; True after OK (the changed fields written).
  static bool ShowPageSetup(::Fmx::TComponent* AOwner, TPageSetup* APageSetup);
  // The preview, modally; True. The page setup and the workbook's Modified flag change only when
  // the user changed a setting.
  static bool ShowPrintPreview(::Fmx::TComponent* AOwner, TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                               const TCellRange& ASelection, int32_t AActiveSheetIndex,
                               const std::u16string& AFileName);
  // The print dialog when AShowDialog, then prints on the FMX printer. True when pages went to the
  // printer; False when the dialog was cancelled, the job selects no page, no printer exists or
  // the printer failed, with AError (when given) set to "Error: ..." in each case. Nothing is
  // shown: the caller tells the user.
  static bool ExecutePrint(::Fmx::TComponent* AOwner, TWorkbook* AWorkbook, TPrintJobSettings& AJob,
                           const TCellRange& ASelection, int32_t AActiveSheetIndex, const std::u16string& AFileName,
                           bool AShowDialog, std::u16string* AError = nullptr);
  // Prints ADoc on the FMX printer: copies (collated or not) on the paper and orientation of its
  // first page, the printer's own settings restored afterwards. Returns the pages printed: 0 for
  // a null or empty document, and 0 when the printer cannot begin (NoPrinterMessage shown).
  // A failure after the document began aborts it and raises ::Fmx::EPrinter.
  static int32_t PrintDocument(const TPrintDocument* ADoc, int32_t ACopies, bool ACollate = true);
  // Builds the job's pages and prints them on the current printer without a dialog or message.
  // False when there is no printer, nothing to print or the printer failed; AError then says why
  // ("Error: ..."). The job is never changed; copies are held to what the dialog allows.
  static bool ExecutePrint(TWorkbook* AWorkbook, const TPrintJobSettings& AJob, const TCellRange& ASelection,
                           int32_t AActiveSheetIndex, const std::u16string& AFileName, std::u16string* AError);
  // Paints page AIndex of ADoc at 96 DPI, zoomed by AZoom, into a new white bitmap.
  static std::unique_ptr<::Fmx::TBitmap> RenderPageBitmap(const TPrintDocument* ADoc, int32_t AIndex, float AZoom);

 private:
  // PrintDocument's work; AQuiet lets a printer that cannot begin raise instead of showing why.
  static int32_t PrintPages(const TPrintDocument* ADoc, int32_t ACopies, bool ACollate, bool AQuiet);
};

}  // namespace Quadrivon::Fmx
