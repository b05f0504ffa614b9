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

TPrinter::~TPrinter() {
  if (FPrinting) Abort();
}

void TPrinter::Names() {
  FNames.clear();
  for (const TEntry& e : FEntries) FNames.push_back(e.Name);
}

void TPrinter::Load() {
  if (FLoaded) return;
  FLoaded = true;
  std::erase_if(FEntries, [](const TEntry& e) { return !e.Sink; });
  int32_t defaultIndex = -1;
  for (const P::TUiCupsDestination& d : P::CupsDestinations(5000)) {
    if (std::any_of(FEntries.begin(), FEntries.end(), [&](const TEntry& e) { return e.Name == d.Name; })) continue;
    if (d.IsDefault) defaultIndex = static_cast<int32_t>(FEntries.size());
    FEntries.push_back({d.Name, nullptr});
  }
  Names();
  if (FIndex >= static_cast<int32_t>(FEntries.size())) FIndex = -1;
  if (FIndex < 0 && !FEntries.empty()) FIndex = defaultIndex >= 0 ? defaultIndex : 0;
}

const std::vector<std::u16string>& TPrinter::Printers() {
  Load();
  return FNames;
}

void TPrinter::Refresh() {
  const std::u16string current = FLoaded ? PrinterName() : std::u16string();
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

void TPrinter::AddPrinter(std::shared_ptr<P::IUiPrinter> APrinter) {
  if (!APrinter) return;
  const std::u16string name = APrinter->Name();
  for (TEntry& e : FEntries)
    if (e.Name == name) {
      e.Sink = std::move(APrinter);
      return;
    }
  const auto own = std::count_if(FEntries.begin(), FEntries.end(), [](const TEntry& e) { return e.Sink != nullptr; });
  FEntries.insert(FEntries.begin() + own, TEntry{name, std::move(APrinter)});
  Names();
  if (FIndex >= own) ++FIndex;
  if (FIndex < 0) FIndex = 0;
}

void TPrinter::RemovePrinter(const std::u16string& AName) {
  const std::u16string current = FIndex >= 0 ? FEntries[static_cast<size_t>(FIndex)].Name : std::u16string();
  std::erase_if(FEntries, [&](const TEntry& e) { return e.Name == AName && e.Sink; });
  Names();
  FIndex = -1;
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Name == current) FIndex = static_cast<int32_t>(i);
  if (FIndex < 0 && !FEntries.empty()) FIndex = 0;
}

std::shared_ptr<P::IUiPrinter> TPrinter::Sink() {
  Load();
  if (FIndex < 0) return nullptr;
  TEntry& e = FEntries[static_cast<size_t>(FIndex)];
  if (e.Sink) return e.Sink;
  return std::make_shared<P::TUiCupsPrinter>(e.Name, SpoolTimeoutMs);
}

int32_t TPrinter::DPI() {
  if (FPrinting) return FDPI;
  const std::shared_ptr<P::IUiPrinter> sink = Sink();
  return sink ? std::max(1, sink->DefaultDPI()) : 96;
}

int32_t TPrinter::PageWidth() {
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
  FDPI = info.DPI;
  FOpen = std::move(sink);
  FPrinting = true;
  FPageNumber = 1;
}

void TPrinter::NewPage() {
  if (!FPrinting) throw EPrinter("Printer is not printing");
  FCanvas.SetTarget(nullptr, 1);
  try {
    FCanvas.SetTarget(FOpen->NewPage(), 1);
  } catch (const std::exception& e) {
    throw EPrinter(e.what());
  }
  ++FPageNumber;
}

void TPrinter::EndDoc() {
  if (!FPrinting) throw EPrinter("Printer is not printing");
  FCanvas.SetTarget(nullptr, 1);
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
