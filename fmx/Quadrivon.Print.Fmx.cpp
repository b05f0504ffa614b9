#include "Quadrivon.Print.Fmx.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "FMX.Graphics.hpp"
#include "Quadrivon.FmxCanvas.hpp"
#include "Quadrivon.Frontend.Print.hpp"
#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon::Fmx {

namespace F = Quadrivon::Frontend;

namespace {

std::shared_ptr<Platform::IUiPrinter>& HostPrinter() {
  static std::shared_ptr<Platform::IUiPrinter> printer;
  return printer;
}

}  // namespace

void TQuadrivonPrintFmx::SetPrinter(std::shared_ptr<Platform::IUiPrinter> APrinter) {
  HostPrinter() = std::move(APrinter);
}

std::shared_ptr<Platform::IUiPrinter> TQuadrivonPrintFmx::Printer() {
  if (HostPrinter()) return HostPrinter();
  for (const Platform::TUiCupsDestination& destination : Platform::CupsDestinations(2000))
    if (destination.IsDefault) return std::make_shared<Platform::TUiCupsPrinter>(destination.Name);
  return nullptr;
}

int32_t TQuadrivonPrintFmx::PrintDocument(const TPrintDocument* ADoc, int32_t ACopies, bool ACollate) {
  if (!ADoc || ADoc->Count() == 0) return 0;
  const std::shared_ptr<Platform::IUiPrinter> printer = Printer();
  if (!printer) throw Platform::EUiPrintError("no printer is available");
  float scale = 1;
  cairo_t* page = nullptr;
  F::TPrintLoopSink sink;
  sink.Begin = [&](bool ALandscape) {
    const TPrintPageInfo& first = ADoc->GetPage(0);
    Platform::TUiPrintDocumentInfo info;
    // The paper as the page has it, handed over upright with the orientation beside it.
    double w = first.PaperWidthPx / 96.0, h = first.PaperHeightPx / 96.0;
    if (ALandscape) std::swap(w, h);
    info.PaperWidthInches = w > 0 ? w : 8.5;
    info.PaperHeightInches = h > 0 ? h : 11;
    info.Orientation = ALandscape ? Platform::upoLandscape : Platform::upoPortrait;
    info.Title = ADoc->FileName().empty() ? u"Quadrivon" : ADoc->FileName();
    info.DPI = std::max(1, printer->DefaultDPI());
    printer->BeginDoc(info);
    scale = static_cast<float>(info.DPI) / 96.0f;
  };
  sink.NewPage = [&] { page = printer->NewPage(); };
  sink.Render = [&](int32_t AIndex) {
    if (!page) page = printer->NewPage();
    const TPrintPageInfo& info = ADoc->GetPage(AIndex);
    ::Fmx::TCanvas canvas(page, 1);
    TFmxGridCanvas grid(&canvas, static_cast<float>(std::max(1, info.ScalePercent)) / 100.0f, 0, 0, false);
    TPrintEngine::RenderPage(ADoc, AIndex, &grid, 96, scale);
    page = nullptr;
  };
  sink.End = [&] { printer->EndDoc(); };
  sink.Abort = [&] {
    if (printer->Printing()) printer->Abort();
  };
  try {
    return F::RunPrintLoop(ADoc, ACopies, ACollate, sink);
  } catch (...) {
    if (printer->Printing()) printer->Abort();
    throw;
  }
}

bool TQuadrivonPrintFmx::ExecutePrint(TWorkbook* AWorkbook, const TPrintJobSettings& AJob, const TCellRange& ASelection,
                                      int32_t AActiveSheetIndex, const std::u16string& AFileName,
                                      std::u16string* AError) {
  const auto fail = [AError](const std::u16string& AText) {
    if (AError) *AError = u"Error: " + AText;
    return false;
  };
  if (AError) AError->clear();
  if (!AWorkbook) return fail(u"no workbook to print");
  if (!Printer()) return fail(u"no printer is available");
  try {
    const std::unique_ptr<TPrintDocument> doc =
        TPrintEngine::BuildDocument(AWorkbook, AJob, ASelection, AActiveSheetIndex, 96, AFileName);
    if (!doc || doc->Count() == 0) return fail(u"nothing to print");
    const int32_t copies = std::clamp(AJob.Copies, 1, F::MaxCopies);
    if (PrintDocument(doc.get(), copies, AJob.Collate) == 0) return fail(u"nothing was printed");
  } catch (const std::exception& e) {
    return fail(Utf8ToUtf16(e.what()));
  }
  return true;
}

}  // namespace Quadrivon::Fmx
