#pragma once
// The rules of the printing dialogs, shared by both controls: what the page setup dialog, the
// print preview's settings panel and the print dialog show for a page setup or a print job (as
// the texts and flags of their controls), which edits they refuse, and how confirmed edits are
// written back; the paper names; the preview's zoom arithmetic; and the loop that prints a
// document's pages with copies, collation and one orientation for the job.
//
// Write-back compares the fields as loaded with the fields as edited and writes only those the
// user changed: confirming an untouched dialog, or opening and closing the preview, leaves the
// page setup exactly as it was (an unknown paper, a margin of 0.754 inches, a scale of 5 stay).
//
// Units: margins are inches, shown and read with two decimals at most ("0.754" reads 0.75);
// zoom is per cent; the print loop's pages are the print engine's, in 96-DPI pixels.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {
class TPrintDocument;
class TWorkbook;
}  // namespace Quadrivon

namespace Quadrivon::Frontend {

// ---- paper names ----

// "Letter", "Legal", "A3", "A4", "A5", "Executive", "Tabloid"; every other size by its own name
// ("B5", "Folio", "Custom", ...), so that a sheet's paper is never shown as another one.
std::u16string PaperSizeToName(TPaperSize ASize);
// Any name PaperSizeToName gives, ignoring case; psLetter for anything else.
TPaperSize PaperSizeFromName(std::u16string_view AName);
// The paper lists of the two forms; a paper outside the list is added at its end as its own entry.
enum TPaperListKind : uint8_t { plkPreview, plkPageSetup };
std::vector<std::u16string> PaperEntries(TPaperListKind AKind, TPaperSize ACurrent);
// A paper list as a form shows it: the entries and the one chosen (ACurrent's, else the first).
struct TPaperChoice {
  std::vector<std::u16string> Entries;
  int32_t Index = 0;
  // The chosen entry's text.
  const std::u16string& Text() const { return Entries[static_cast<size_t>(Index)]; }
};
TPaperChoice PaperChoice(TPaperListKind AKind, TPaperSize ACurrent);

// ---- page setup fields ----

// The controls of the page setup dialog; the preview panel uses a part of them (orientation,
// paper, scale, fit, the four page margins, gridlines, headings).
struct TPageSetupFields {
  int32_t OrientationIndex = 0;  // 1 landscape
  std::u16string Paper;
  std::u16string Scale;
  bool FitToPage = false;
  std::u16string FitWide, FitTall;
  std::u16string MarginLeft, MarginRight, MarginTop, MarginBottom, MarginHeader, MarginFooter;
  bool CenterHorizontally = false, CenterVertically = false;
  std::u16string HeaderLeft, HeaderCenter, HeaderRight, FooterLeft, FooterCenter, FooterRight;
  std::u16string PrintArea, TitleRows, TitleCols;
  bool Gridlines = false, Headings = false;
  int32_t PageOrderIndex = 0;  // 1 over, then down
  bool BlackAndWhite = false, DraftQuality = false;
  friend bool operator==(const TPageSetupFields&, const TPageSetupFields&) = default;
};

TPageSetupFields LoadPageSetupFields(const TPageSetup& APageSetup);

// Runs a page setup dialog (ADialog answers whether the user confirmed) and marks the workbook
// modified only when a field of APageSetup really changed; returns the dialog's answer.
bool EditPageSetup(TWorkbook& AWorkbook, const TPageSetup& APageSetup, const std::function<bool()>& ADialog);

// A refused edit: the field's label and why; empty Message when all is well.
struct TFieldRefusal {
  std::u16string Field;
  std::u16string Message;
  bool Refused() const noexcept { return !Message.empty(); }
};

// Checks the fields the user changed: "Rows to repeat:" needs "first:last" or one row number in
// 1..1048576 with first <= last; "Cols to repeat:" letters A..XFD likewise; a print area must be
// a cell reference. Numbers that cannot be read are not refused: they take the defaults below.
TFieldRefusal CheckPageSetupFields(const TPageSetupFields& ALoaded, const TPageSetupFields& AEdited);

// Writes the changed fields into APageSetup (after CheckPageSetupFields passed; a refused field is
// skipped). Scale: 100 when not a number, limited to 1..400. Fit pages: 1 when not a number, at
// least 1, at most 10,000. Margins: two decimals, 0..49 inches, the default (0.7, 0.7, 0.75, 0.75,
// 0.3, 0.3) when not a number. An unchanged paper entry keeps the sheet's paper.
void ApplyPageSetupFields(const TPageSetupFields& ALoaded, const TPageSetupFields& AEdited, TPageSetup& APageSetup);
// A dialog's OK: checks AEdited against ALoaded and, when nothing is refused, writes the changed
// fields into APageSetup and takes AEdited as loaded. The refusal (empty when written) is what the
// dialog shows.
TFieldRefusal ConfirmPageSetupFields(TPageSetupFields& ALoaded, const TPageSetupFields& AEdited,
                                     TPageSetup& APageSetup);

// The margin as the forms show it: at most two decimals, no trailing zeros ("0.75", "1", "0.7").
std::u16string FormatMargin(double AInches);
// A margin text: two decimals; false when not a finite number from 0 to 49.
bool ParseMargin(std::u16string_view AText, double& AInches);
// A whole number text (spaces around allowed); huge values saturate at +-2147483647; false when
// not a number.
bool ParseWhole(std::u16string_view AText, int64_t& AValue);

// ---- print job fields ----

struct TPrintJobFields {
  int32_t WhatIndex = 1;  // 0 selection, 1 active sheet, 2 entire workbook
  bool IgnorePrintArea = false;
  std::u16string FromPage, ToPage, Copies;
  bool Collate = true;
  friend bool operator==(const TPrintJobFields&, const TPrintJobFields&) = default;
};

constexpr int32_t MaxCopies = 999;

TPrintJobFields LoadPrintJobFields(const TPrintJobSettings& AJob);
// From greater than to is refused ("Pages from:"); so are page numbers that are negative.
TFieldRefusal CheckPrintJobFields(const TPrintJobFields& AFields);
// Page numbers: 0 (no limit) when empty or not a number. Copies: 1 when not a number or below 1,
// at most MaxCopies.
void ApplyPrintJobFields(const TPrintJobFields& AFields, TPrintJobSettings& AJob);
// A dialog's OK: checks AFields and, when nothing is refused, writes them into AJob.
TFieldRefusal ConfirmPrintJobFields(const TPrintJobFields& AFields, TPrintJobSettings& AJob);

// ---- dialog keys ----

// Whether a key that a printing dialog's controls left closes the dialog as its Cancel button
// does: Escape without Ctrl or Alt. Keys are Windows virtual-key codes; the modifier mask is 1
// Shift, 2 Ctrl, 4 Alt. A dropped list takes its Escape before the dialog sees it.
bool CancelsPrintDialog(uint16_t AKey, int32_t AMods) noexcept;
// Whether such a key presses the dialog's default button (OK): Enter without Ctrl or Alt. A
// button with the focus, or a dropped list, takes its Enter before the dialog sees it.
bool AcceptsPrintDialog(uint16_t AKey, int32_t AMods) noexcept;

// ---- preview zoom ----

constexpr int32_t PreviewZoomStep = 25;
constexpr int32_t PreviewZoomMin = 25;
constexpr int32_t PreviewZoomMax = 400;

// The zoom that fits the page into the view area less APadding on each axis: 10..400, or 100
// when the page has no size or the area left is under 50 pixels on either axis.
int32_t PreviewFitZoom(int32_t APaperWidthPx, int32_t APaperHeightPx, int32_t AViewWidth, int32_t AViewHeight,
                       int32_t APadding);
int32_t PreviewZoomIn(int32_t AZoom) noexcept;
int32_t PreviewZoomOut(int32_t AZoom) noexcept;

// ---- the print loop ----

// The page indexes in printing order: collated copies print whole documents one after another
// (0 1 2 0 1 2), uncollated ones each page's copies together (0 0 1 1 2 2). Copies limited to
// 1..MaxCopies.
std::vector<int32_t> PrintPageOrder(int32_t APageCount, int32_t ACopies, bool ACollate);

// What the loop asks of a printer. Begin opens the document (the first page comes with it),
// NewPage starts each later page, Render paints page AIndex of the document, End delivers,
// Abort drops what was begun.
struct TPrintLoopSink {
  std::function<void(bool ALandscape)> Begin;
  std::function<void()> NewPage;
  std::function<void(int32_t AIndex)> Render;
  std::function<void()> End;
  std::function<void()> Abort;
};

// Prints ADoc through ASink: the whole job in the orientation of its first page (landscape when
// wider than high). Returns the number of pages printed, 0 when the document is null or empty
// (nothing begun). An error raised after Begin aborts the document and reaches the caller.
int32_t RunPrintLoop(const TPrintDocument* ADoc, int32_t ACopies, bool ACollate, const TPrintLoopSink& ASink);

// The preview's scale box. While "Fit to page" is checked it shows the scale the fit gives, which
// is shown and never written into the sheet; once the box is unchecked, the sheet's own scale comes
// back into it, since that is what the pages and print then use. A scale the user types is the
// box's own and is written as any other setting.
class TPreviewScaleBox {
 public:
  // The text read as the page setup's scale: the sheet's own (AOwn) while the box shows a fitted one.
  const std::u16string& ScaleText(const std::u16string& ABoxText, const std::u16string& AOwn) const noexcept {
    return FShowsFit ? AOwn : ABoxText;
  }
  // After the document was built: the text the box is to show now, empty when it stays as it is.
  // AFitted: the scale the fit gave (empty when not fitting or there are no pages).
  std::u16string AfterBuild(const std::u16string& AFitted, const std::u16string& AOwn);
  // The user typed a scale, or the settings were loaded again.
  void Reset() noexcept { FShowsFit = false; }
  bool ShowsFit() const noexcept { return FShowsFit; }

 private:
  bool FShowsFit = false;
};

// ---- the forms' controls ----

// The page controls the page setup dialog and the preview's panel both have, and the print job's
// controls the print dialog and the panel both have: shown and read the same way in each toolkit.
// TKit names the toolkit's control types (TChoice for orientation and "print what", TCombo for the
// paper, TEdit, TCheck) and the calls that differ: Check(check, bool), Checked(check),
// ShowPaper(combo, choice), PaperText(combo) and WhatIndex(choice).
template <class TKit>
struct TPageControls {
  typename TKit::TChoice* Orientation;
  typename TKit::TCombo* Paper;
  typename TKit::TEdit* Scale;
  typename TKit::TCheck* FitToPage;
  typename TKit::TEdit *FitW, *FitH, *ML, *MR, *MT, *MB;
  typename TKit::TCheck *Gridlines, *Headings;

  void Show(const TPageSetupFields& AFields, const TPaperChoice& APaper) const {
    Orientation->SetItemIndex(AFields.OrientationIndex);
    TKit::ShowPaper(Paper, APaper);
    Scale->SetText(AFields.Scale);
    TKit::Check(FitToPage, AFields.FitToPage);
    FitW->SetText(AFields.FitWide);
    FitH->SetText(AFields.FitTall);
    ML->SetText(AFields.MarginLeft);
    MR->SetText(AFields.MarginRight);
    MT->SetText(AFields.MarginTop);
    MB->SetText(AFields.MarginBottom);
    TKit::Check(Gridlines, AFields.Gridlines);
    TKit::Check(Headings, AFields.Headings);
  }
  // ABase with these controls' fields read over it.
  TPageSetupFields Read(TPageSetupFields ABase) const {
    ABase.OrientationIndex = Orientation->ItemIndex() == 1 ? 1 : 0;
    ABase.Paper = TKit::PaperText(Paper);
    ABase.Scale = Scale->Text();
    ABase.FitToPage = TKit::Checked(FitToPage);
    ABase.FitWide = FitW->Text();
    ABase.FitTall = FitH->Text();
    ABase.MarginLeft = ML->Text();
    ABase.MarginRight = MR->Text();
    ABase.MarginTop = MT->Text();
    ABase.MarginBottom = MB->Text();
    ABase.Gridlines = TKit::Checked(Gridlines);
    ABase.Headings = TKit::Checked(Headings);
    return ABase;
  }
};

template <class TKit>
struct TJobControls {
  typename TKit::TChoice* What;
  typename TKit::TCheck* IgnoreArea;
  typename TKit::TEdit *FromPage, *ToPage, *Copies;
  typename TKit::TCheck* Collate;

  void Show(const TPrintJobFields& AFields) const {
    What->SetItemIndex(AFields.WhatIndex);
    TKit::Check(IgnoreArea, AFields.IgnorePrintArea);
    FromPage->SetText(AFields.FromPage);
    ToPage->SetText(AFields.ToPage);
    Copies->SetText(AFields.Copies);
    TKit::Check(Collate, AFields.Collate);
  }
  TPrintJobFields Read() const {
    TPrintJobFields f;
    f.WhatIndex = TKit::WhatIndex(What);
    f.IgnorePrintArea = TKit::Checked(IgnoreArea);
    f.FromPage = FromPage->Text();
    f.ToPage = ToPage->Text();
    f.Copies = Copies->Text();
    f.Collate = TKit::Checked(Collate);
    return f;
  }
};

// ---- the print preview ----

// What the preview's state asks of its form: the settings panel's controls and the page view.
class IPrintPreviewView {
 public:
  // The panel's page fields (orientation, scale, fit, the four margins, gridlines, headings) and
  // the paper list with its choice; AFields.Paper is not shown.
  virtual void ShowPageFields(const TPageSetupFields& AFields, const TPaperChoice& APaper) = 0;
  // ABase with the panel's page fields as they stand over it (Scale: the scale box's text).
  virtual TPageSetupFields ReadPageFields(const TPageSetupFields& ABase) const = 0;
  virtual void ShowJobFields(const TPrintJobFields& AFields) = 0;
  virtual TPrintJobFields ReadJobFields() const = 0;
  virtual void ShowScale(const std::u16string& AText) = 0;
  virtual bool FitToPageChecked() const = 0;
  virtual void UncheckFitToPage() = 0;
  // The page view's area and the padding a fitted page keeps; false while there is no view.
  virtual bool ViewArea(int32_t& AWidth, int32_t& AHeight, int32_t& APadding) const = 0;
  // Shows page AIndex of ADoc at AZoom per cent, centred; a null ADoc shows no page.
  virtual void ShowPage(const TPrintDocument* ADoc, int32_t AIndex, int32_t AZoom) = 0;
  // Centres the page shown again after the view area changed size.
  virtual void PlaceShownPage() = 0;
  virtual void ShowStatus(const std::u16string& AText) = 0;

 protected:
  ~IPrintPreviewView() = default;
};

// The print preview's state, the same in both controls: the document built from the workbook, the
// job and the panel's settings; the page shown, the zoom and whether it fits the view; the scale
// box; and how panel edits reach the sheet's page setup (only what changed, and only when not
// refused, marking the workbook modified) and the preview's own job.
class TPrintPreviewState {
 public:
  TPrintPreviewState(IPrintPreviewView& AView, TWorkbook* AWorkbook, const TPrintJobSettings& AJob,
                     const TCellRange& ASelection, int32_t AActiveSheetIndex, const std::u16string& AFileName);
  ~TPrintPreviewState();
  TPrintPreviewState(const TPrintPreviewState&) = delete;
  TPrintPreviewState& operator=(const TPrintPreviewState&) = delete;

  TPageSetup* ActivePageSetup() const;
  const TPrintDocument* Document() const noexcept { return FDoc.get(); }
  int32_t PageIndex() const noexcept { return FPageIndex; }
  int32_t Zoom() const noexcept { return FZoom; }
  bool FitPreview() const noexcept { return FFitPreview; }
  const TPrintJobSettings& Job() const noexcept { return FJob; }
  // The last print's failure ("Error: ..."), empty after a print that went through.
  const std::u16string& LastError() const noexcept { return FLastError; }

  // The panel shows the active sheet's page setup and the job.
  void LoadSettings();
  // The panel's edits written: the page setup's changed fields, the job as typed.
  void ApplySettings();
  void RebuildDocument();
  // The page shown again (index held to the pages, zoom refitted when fitting) with its status.
  void UpdateView();
  int32_t FitZoom() const;
  void FitPage();
  void PrevPage();
  void NextPage();
  void ZoomIn();
  void ZoomOut();
  // The panel's change events: ignored while the state itself writes to the panel.
  void SettingChanged();
  void ScaleChanged();
  void ViewResized();
  // The full page setup dialog (ADialog answers whether the user confirmed) over the panel's edits.
  void MorePageSetup(const std::function<bool(TPageSetup&)>& ADialog);
  // Prints the document through APrint (pages printed for the document, copies, collate). A print
  // of no page fails with "Error: " + ANothingPrinted, a raised error with its text; the failure is
  // shown as the status and kept in LastError. True when pages were printed.
  bool Print(const std::function<int32_t(const TPrintDocument*, int32_t, bool)>& APrint,
             std::u16string_view ANothingPrinted);

 private:
  void SyncFitScale();

  IPrintPreviewView& FView;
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
  TPrintJobSettings FJob;
  // The panel's page fields as last loaded or written: only what differs from them is written.
  TPageSetupFields FLoaded;
  TPreviewScaleBox FScaleBox;
  std::u16string FLastError;
};

}  // namespace Quadrivon::Frontend
