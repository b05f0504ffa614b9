/*
 * Runs one print job at a time: takes the chosen page sink from FChoice, opens a document on it
 * and points the canvas at the sink's current page. The order is BeginDoc, drawing with NewPage
 * between pages, then EndDoc or Abort. The canvas loses its target when the job ends, so drawing
 * belongs between those calls. Standard exceptions from a sink that is starting, paging or
 * delivering come out as EPrinter.
 */
#include "FMX.Printer.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.Platform.Unicode.hpp"

namespace Fmx {

namespace P = Quadrivon::Platform;

namespace {
std::unique_ptr<TPrinter>& TheFmxPrinter() {
  static std::unique_ptr<TPrinter> printer;
  return printer;
}
}  // namespace

TPrinter* Printer() {
  std::unique_ptr<TPrinter>& printer = TheFmxPrinter();
  if (!printer) printer = std::make_unique<TPrinter>();
  return printer.get();
}

void SetPrinter(std::unique_ptr<TPrinter> APrinter) { TheFmxPrinter() = std::move(APrinter); }

// An unfinished document is aborted, not delivered. This also happens when SetPrinter replaces a
// printer in mid-job.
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

void TPrinter::AddPrinter(std::shared_ptr<P::IUiPrinter> APrinter) { FChoice.Add(std::move(APrinter)); }

void TPrinter::RemovePrinter(const std::u16string& AName) { FChoice.Remove(AName); }

std::shared_ptr<P::IUiPrinter> TPrinter::Sink() { return FChoice.Sink(SpoolTimeoutMs); }

int32_t TPrinter::DPI() {
  // During a job this is the resolution fixed by BeginDoc, so page sizes hold even if another
  // printer is chosen.
  if (FPrinting) return FDPI;
  const std::shared_ptr<P::IUiPrinter> sink = Sink();
  return sink ? std::max(1, sink->DefaultDPI()) : 96;
}

int32_t TPrinter::PageWidth() {
  // Landscape swaps the portrait sizes: at 300 DPI, 8.5 by 11 inches is 2550 pixels wide in
  // portrait and 3300 in landscape.
  const double w = Orientation == TPrinterOrientation::poLandscape ? PaperHeightInches : PaperWidthInches;
  return static_cast<int32_t>(std::lround(w * DPI()));
}

int32_t TPrinter::PageHeight() {
  const double h = Orientation == TPrinterOrientation::poLandscape ? PaperWidthInches : PaperHeightInches;
  return static_cast<int32_t>(std::lround(h * DPI()));
}

void TPrinter::BeginDoc() {
  if (FPrinting) throw EPrinter("Printing in progress");
  std::shared_ptr<P::IUiPrinter> sink = Sink();
  if (!sink) throw EPrinter("No printer is available");
  P::TUiPrintDocumentInfo info;
  info.Title = Title;
  info.PaperWidthInches = PaperWidthInches;
  info.PaperHeightInches = PaperHeightInches;
  info.Orientation = Orientation == TPrinterOrientation::poLandscape ? P::upoLandscape : P::upoPortrait;
  info.DPI = std::max(1, sink->DefaultDPI());
  try {
    sink->BeginDoc(info);
    FCanvas.SetTarget(sink->NewPage(), 1);
  } catch (const std::exception& e) {
    sink->Abort();
    FCanvas.SetTarget(nullptr, 1);
    throw EPrinter(e.what());
  }
  // State changes only after the sink has started and given its first page, so a failed start
  // leaves FPrinting false.
  FDPI = info.DPI;
  FOpen = std::move(sink);
  FPrinting = true;
  FPageNumber = 1;
}

void TPrinter::NewPage() {
  if (!FPrinting) throw EPrinter("Printer is not printing");
  FCanvas.SetTarget(nullptr, 1);
  try {
    // If this fails, the document stays open without a page and the page number does not advance.
    FCanvas.SetTarget(FOpen->NewPage(), 1);
  } catch (const std::exception& e) {
    throw EPrinter(e.what());
  }
  ++FPageNumber;
}

void TPrinter::EndDoc() {
  if (!FPrinting) throw EPrinter("Printer is not printing");
  FCanvas.SetTarget(nullptr, 1);
  // The job is closed here before the sink delivers it, so a failed delivery still leaves the
  // printer ready for another BeginDoc.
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
  FCanvas.SetTarget(nullptr, 1);
  if (FOpen) FOpen->Abort();
  FOpen.reset();
  FPrinting = false;
}

}  // namespace Fmx
