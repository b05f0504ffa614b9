/*
 * Runs print jobs page by page on a chosen sink. FChoice keeps the list and the choice; BeginDoc
 * takes the chosen sink into FOpen and points the canvas at its first page, NewPage moves the
 * canvas on, and EndDoc or Abort lets both go. The job holds its own sink and resolution, so
 * choosing another printer meanwhile does not disturb it. Standard exceptions from the sink while
 * a job begins, turns a page or ends come out as EPrinter. The print dialog at the end works on
 * the shared printer.
 */
#include "Vcl.Printers.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.Platform.Ui.hpp"
#include "Quadrivon.Platform.Unicode.hpp"

namespace Vcl {

namespace P = Quadrivon::Platform;

TPrinter::TPrinter() = default;

TPrinter::~TPrinter() {
  if (FPrinting) Abort();
}

const std::vector<std::u16string>& TPrinter::Printers() { return FChoice.Names(); }

void TPrinter::Refresh() { FChoice.Refresh(); }

int32_t TPrinter::PrinterIndex() { return FChoice.Index(); }

void TPrinter::SetPrinterIndex(int32_t AIndex) {
  if (!FChoice.SetIndex(AIndex)) throw EPrinter("Printer index out of range");
}

std::u16string TPrinter::PrinterName() { return FChoice.Name(); }

void TPrinter::SetPrinterName(const std::u16string& AName) {
  if (!FChoice.SetName(AName)) throw EPrinter("Printer " + P::ToUtf8(AName) + " is not available");
}

void TPrinter::UseDestination(const std::u16string& AName) { FChoice.UseDestination(AName); }

void TPrinter::AddPrinter(std::shared_ptr<P::IUiPrinter> APrinter) { FChoice.Add(std::move(APrinter)); }

void TPrinter::RemovePrinter(const std::u16string& AName) { FChoice.Remove(AName); }

std::shared_ptr<P::IUiPrinter> TPrinter::Sink() { return FChoice.Sink(SpoolTimeoutMs); }

int32_t TPrinter::PixelsPerInch() {
  // During a job the resolution is the one BeginDoc fixed, so page sizes hold steady; otherwise it
  // is the chosen sink's, or 96 without a printer.
  if (FPrinting) return FDPI;
  const std::shared_ptr<P::IUiPrinter> sink = Sink();
  return sink ? std::max(1, sink->DefaultDPI()) : 96;
}

int32_t TPrinter::PageWidth() {
  // Landscape swaps the sides: 8.5 by 11 inches at 300 dots per inch is 3300 wide and 2550 high.
  const double w = Orientation == poLandscape ? PaperHeightInches : PaperWidthInches;
  return static_cast<int32_t>(std::lround(w * PixelsPerInch()));
}

int32_t TPrinter::PageHeight() {
  const double h = Orientation == poLandscape ? PaperWidthInches : PaperHeightInches;
  return static_cast<int32_t>(std::lround(h * PixelsPerInch()));
}

void TPrinter::BeginDoc() {
  if (FPrinting) throw EPrinter("Printing in progress");
  std::shared_ptr<P::IUiPrinter> sink = Sink();
  if (!sink) throw EPrinter("There is no default printer currently selected");
  P::TUiPrintDocumentInfo info;
  info.Title = Title;
  info.PaperWidthInches = PaperWidthInches;
  info.PaperHeightInches = PaperHeightInches;
  info.Orientation = Orientation == poLandscape ? P::upoLandscape : P::upoPortrait;
  info.DPI = std::max(1, sink->DefaultDPI());
  try {
    sink->BeginDoc(info);
    // The first page opens here, so callers use NewPage from the second page on. The members below
    // change after this has succeeded, which leaves a failed start not printing.
    FCanvas.SetHandle(sink->NewPage());
  } catch (const std::exception& e) {
    sink->Abort();
    FCanvas.SetHandle(nullptr);
    throw EPrinter(e.what());
  }
  FDPI = info.DPI;
  FOpen = std::move(sink);
  FPrinting = true;
  FAborted = false;
  FPageNumber = 1;
}

void TPrinter::NewPage() {
  if (!FPrinting) throw EPrinter("Printer is not printing");
  // The canvas leaves the finished page before the sink starts another. If that fails, the job
  // stays open without a page and the page number stands.
  FCanvas.SetHandle(nullptr);
  try {
    FCanvas.SetHandle(FOpen->NewPage());
  } catch (const std::exception& e) {
    throw EPrinter(e.what());
  }
  ++FPageNumber;
}

void TPrinter::EndDoc() {
  if (!FPrinting) throw EPrinter("Printer is not printing");
  FCanvas.SetHandle(nullptr);
  // The job counts as closed before the sink delivers it, so a failure below still allows a new
  // BeginDoc.
  FPrinting = false;
  const std::shared_ptr<P::IUiPrinter> sink = std::move(FOpen);
  try {
    sink->EndDoc();
  } catch (const std::exception& e) {
    sink->Abort();
    throw EPrinter(e.what());
  }
}

void TPrinter::Abort() {
  FCanvas.SetHandle(nullptr);
  if (FOpen) FOpen->Abort();
  FOpen.reset();
  FPrinting = false;
  FAborted = true;
}

namespace {
std::unique_ptr<TPrinter>& ThePrinter() {
  static std::unique_ptr<TPrinter> printer;
  return printer;
}
}  // namespace

TPrinter* Printer() {
  if (!ThePrinter()) ThePrinter() = std::make_unique<TPrinter>();
  return ThePrinter().get();
}

// The old printer is destroyed, aborting a job still open; pointers from Printer() to it become
// invalid.
void SetPrinter(std::unique_ptr<TPrinter> APrinter) { ThePrinter() = std::move(APrinter); }

bool TPrintDialog::Execute() {
  P::TUiPrintDialog dialog;
  dialog.Printer = Printer()->PrinterName();
  dialog.Copies = std::max(1, Copies);
  dialog.Collate = Collate;
  // Cancelling leaves the printer, Copies and Collate as they were.
  if (!P::UiBackend().PrintDialog(dialog)) return false;
  if (!dialog.OutputFile.empty()) {
    auto file = std::make_shared<P::TUiPdfFilePrinter>(P::ToUtf8(dialog.OutputFile), u"Print to File");
    // Added before it is chosen, since SetPrinterName raises for a name not on offer.
    Printer()->AddPrinter(file);
    Printer()->SetPrinterName(file->Name());
  } else if (!dialog.Printer.empty()) {
    Printer()->UseDestination(dialog.Printer);
  }
  // A count of 0 becomes 1 and 1200 becomes 999.
  Copies = std::clamp(dialog.Copies, 1, 999);
  Collate = dialog.Collate;
  return true;
}

}  // namespace Vcl
