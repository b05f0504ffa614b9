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

void TPrinter::Load() {
  if (FLoaded) return;
  FLoaded = true;
  std::vector<TEntry> own;
  for (TEntry& e : FEntries)
    if (e.Sink) own.push_back(std::move(e));
  FEntries = std::move(own);
  int32_t defaultIndex = -1;
  for (const P::TUiCupsDestination& d : P::CupsDestinations(5000)) {
    const bool taken = std::any_of(FEntries.begin(), FEntries.end(), [&](const TEntry& e) { return e.Name == d.Name; });
    if (taken) continue;
    if (d.IsDefault) defaultIndex = static_cast<int32_t>(FEntries.size());
    FEntries.push_back({d.Name, nullptr});
  }
  FNames.clear();
  for (const TEntry& e : FEntries) FNames.push_back(e.Name);
  if (FIndex >= static_cast<int32_t>(FEntries.size())) FIndex = -1;
  if (FIndex < 0 && !FEntries.empty()) FIndex = defaultIndex >= 0 ? defaultIndex : 0;
}

const std::vector<std::u16string>& TPrinter::Printers() {
  Load();
  return FNames;
}

void TPrinter::Refresh() {
  const std::u16string current =
      FIndex >= 0 && FIndex < static_cast<int32_t>(FEntries.size()) ? FEntries[FIndex].Name : std::u16string();
  FLoaded = false;
  FIndex = -1;
  Load();
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Name == current) FIndex = static_cast<int32_t>(i);
}

int32_t TPrinter::PrinterIndex() {
  Load();
  return FIndex;
}

void TPrinter::SetPrinterIndex(int32_t AIndex) {
  Load();
  if (AIndex < -1 || AIndex >= static_cast<int32_t>(FEntries.size())) throw EPrinter("Printer index out of range");
  FIndex = AIndex;
}

std::u16string TPrinter::PrinterName() {
  Load();
  return FIndex >= 0 ? FEntries[static_cast<size_t>(FIndex)].Name : std::u16string();
}

void TPrinter::SetPrinterName(const std::u16string& AName) {
  Load();
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Name == AName) {
      FIndex = static_cast<int32_t>(i);
      return;
    }
  throw EPrinter("Printer " + P::ToUtf8(AName) + " is not available");
}

void TPrinter::UseDestination(const std::u16string& AName) {
  Load();
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Name == AName) {
      FIndex = static_cast<int32_t>(i);
      return;
    }
  FEntries.push_back({AName, nullptr});
  FNames.push_back(AName);
  FIndex = static_cast<int32_t>(FEntries.size()) - 1;
}

void TPrinter::AddPrinter(std::shared_ptr<P::IUiPrinter> APrinter) {
  if (!APrinter) return;
  const std::u16string name = APrinter->Name();
  for (TEntry& e : FEntries)
    if (e.Name == name) {
      e.Sink = std::move(APrinter);
      return;
    }
  FEntries.insert(
      FEntries.begin() + static_cast<std::ptrdiff_t>(std::count_if(FEntries.begin(), FEntries.end(),
                                                                   [](const TEntry& e) { return e.Sink != nullptr; })),
      TEntry{name, std::move(APrinter)});
  FNames.clear();
  for (const TEntry& e : FEntries) FNames.push_back(e.Name);
  if (FIndex < 0) FIndex = 0;
}

void TPrinter::RemovePrinter(const std::u16string& AName) {
  const std::u16string current = PrinterName();
  std::erase_if(FEntries, [&](const TEntry& e) { return e.Name == AName && e.Sink; });
  FNames.clear();
  FIndex = -1;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    FNames.push_back(FEntries[i].Name);
    if (FEntries[i].Name == current) FIndex = static_cast<int32_t>(i);
  }
  if (FIndex < 0 && !FEntries.empty()) FIndex = 0;
}

std::shared_ptr<P::IUiPrinter> TPrinter::Sink() {
  Load();
  if (FIndex < 0) return nullptr;
  TEntry& e = FEntries[static_cast<size_t>(FIndex)];
  if (e.Sink) return e.Sink;
  return std::make_shared<P::TUiCupsPrinter>(e.Name, SpoolTimeoutMs);
}

int32_t TPrinter::PixelsPerInch() {
  if (FPrinting) return FDPI;
  const std::shared_ptr<P::IUiPrinter> sink = Sink();
  return sink ? std::max(1, sink->DefaultDPI()) : 96;
}

int32_t TPrinter::PageWidth() {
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

void SetPrinter(std::unique_ptr<TPrinter> APrinter) { ThePrinter() = std::move(APrinter); }

bool TPrintDialog::Execute() {
  P::TUiPrintDialog dialog;
  dialog.Printer = Printer()->PrinterName();
  dialog.Copies = std::max(1, Copies);
  dialog.Collate = Collate;
  if (!P::UiBackend().PrintDialog(dialog)) return false;
  if (!dialog.OutputFile.empty()) {
    auto file = std::make_shared<P::TUiPdfFilePrinter>(P::ToUtf8(dialog.OutputFile), u"Print to File");
    Printer()->AddPrinter(file);
    Printer()->SetPrinterName(file->Name());
  } else if (!dialog.Printer.empty()) {
    Printer()->UseDestination(dialog.Printer);
  }
  Copies = std::clamp(dialog.Copies, 1, 999);
  Collate = dialog.Collate;
  return true;
}

}  // namespace Vcl
