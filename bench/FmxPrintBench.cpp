// Printing from the FMX side: one preview page of a 100-page sheet rendered at 100 % into its
// bitmap, and the 100 pages painted to the PDF file sink. Targets: a preview page under 100 ms,
// 100 pages to PDF under 3 s.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FMX.Printer.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Platform.Ui.Print.hpp"
#include "Quadrivon.Print.Fmx.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

// 100 pages of 30 rows by 6 columns, numbers and texts.
struct TFmxPrintSetup {
  // Installs the backend first, then fills the sheet and lays it out once, so the benchmarks time
  // only rendering or printing and not the layout.
  TFmxPrintSetup() {
    Backend = std::make_shared<Platform::THeadlessUiBackend>();
    Platform::SetUiBackend(Backend);
    Book = std::make_unique<TWorkbook>();
    TWorksheet* sheet = Book->SheetCount() > 0 ? Book->GetSheet(0) : Book->AddSheet(u"Sheet1");
    for (int32_t row = 1; row <= 3000; ++row) {
      for (int32_t col = 1; col <= 6; ++col)
        sheet->SetCellValue({col, row}, col % 2 ? TCellValue::FromNumber(row * 7.0 + col)
                                                : TCellValue::FromText(u"Line " + std::u16string(1, u'A' + col)));
      // Breaks fall at rows 31, 61 and so on up to 2971. These 99 breaks divide the 3,000 rows
      // into 100 pages.
      if (row % 30 == 1 && row > 1) sheet->PageSetup().AddRowBreak(row);
    }
    Doc = TPrintEngine::BuildDocument(Book.get(), TPrintJobSettings::Default(), TCellRange::Create(1, 1, 1, 1), 0, 96,
                                      u"");
  }
  ~TFmxPrintSetup() {
    // The document was built from a raw pointer to Book, so it is released first; Book itself goes
    // after this body, with the other members.
    Doc.reset();
    ::Fmx::SetPrinter(nullptr);
    Platform::SetUiBackend(nullptr);
  }
  std::shared_ptr<Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<TWorkbook> Book;
  std::unique_ptr<TPrintDocument> Doc;
};

void BM_FmxPreviewPageAt100(benchmark::State& AState) {
  TFmxPrintSetup setup;
  int32_t page = 0;
  for (auto _ : AState) {
    auto bitmap = Quadrivon::Fmx::TQuadrivonPrintFmx::RenderPageBitmap(setup.Doc.get(), page, 1.0f);
    benchmark::DoNotOptimize(bitmap->Width());
    // Moves through the pages and wraps to 0 after the last, so the time is an average over
    // different pages and the index stays in range.
    page = (page + 1) % setup.Doc->Count();
  }
  AState.counters["pages"] = setup.Doc->Count();
}
BENCHMARK(BM_FmxPreviewPageAt100)->Unit(benchmark::kMillisecond);

void BM_FmxHundredPagesToPdf(benchmark::State& AState) {
  TFmxPrintSetup setup;
  // The process id in the name keeps benchmark runs at the same time from writing to one file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("qdv-fmxprint-bench-" + std::to_string(::getpid()) + ".pdf")).string();
  ::Fmx::Printer()->AddPrinter(std::make_shared<Platform::TUiPdfFilePrinter>(path, u"Bench PDF"));
  int32_t printed = 0;
  for (auto _ : AState) printed = Quadrivon::Fmx::TQuadrivonPrintFmx::PrintDocument(setup.Doc.get(), 1);
  AState.counters["pages"] = printed;
  std::filesystem::remove(path);
}
// The pass count is fixed at three, so the library does not repeat this slow job to find a count
// of its own.
BENCHMARK(BM_FmxHundredPagesToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
