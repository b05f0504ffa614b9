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

class TFmxPrintPreviewForm : public ::Fmx::TForm {
 public:
  TFmxPrintPreviewForm(::Fmx::TComponent* AOwner, TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                       const TCellRange& ASelection, int32_t AActiveSheetIndex, const std::u16string& AFileName);
  ~TFmxPrintPreviewForm() override;

  TPageSetup* ActivePageSetup() const;
  const TPrintDocument* Document() const noexcept { return FDoc.get(); }
  int32_t PageIndex() const noexcept { return FPageIndex; }
  int32_t Zoom() const noexcept { return FZoom; }
  bool FitPreview() const noexcept { return FFitPreview; }
  const TPrintJobSettings& Job() const noexcept { return FJob; }
  std::u16string StatusText() const { return FLbl ? FLbl->Text() : std::u16string(); }
  ::Fmx::TImage* Image() const noexcept { return FImg; }
  // The last print's failure ("Error: ..."), empty after a print that went through.
  const std::u16string& LastError() const noexcept { return FLastError; }

  void LoadSettings();
  void ApplySettings();
  void RebuildDocument();
  void UpdateView();
  int32_t FitZoom() const;
  void FitPage();
  void PrevClick();
  void NextClick();
  void ZoomInClick();
  void ZoomOutClick();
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
  void ScrollResize();
  void SettingChanged();
  void ScaleChanged();
  void SyncFitScale();
  void PlacePage(float AWidth, float AHeight);
  Frontend::TPageSetupFields ReadPageFields() const;
  Frontend::TPrintJobFields ReadJobFields() const;

  std::unique_ptr<TPrintDocument> FDoc;
  TWorkbook* FWorkbook;
  TCellRange FSelection;
  int32_t FActiveSheetIndex;
  std::u16string FFileName;
  int32_t FPageIndex = 0;
  int32_t FZoom = 100;
  bool FFitPreview = true;
  bool FUpdating = false;
  bool FLayouting = false;
  ::Fmx::TImage* FImg = nullptr;
  ::Fmx::TLabel* FLbl = nullptr;
  ::Fmx::TScrollBox* FScroll = nullptr;
  TPrintJobSettings FJob;
  Frontend::TPageSetupFields FLoaded;
  Frontend::TPreviewScaleBox FScaleBox;
  std::u16string FLastError;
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
  // the printer failed (the failure shown once as a message).
  static bool ExecutePrint(::Fmx::TComponent* AOwner, TWorkbook* AWorkbook, TPrintJobSettings& AJob,
                           const TCellRange& ASelection, int32_t AActiveSheetIndex, const std::u16string& AFileName,
                           bool AShowDialog);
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
