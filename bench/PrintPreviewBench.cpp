// Printing from the VCL control: the preview of a 100-page sheet (built and first page painted,
// then the next page painted) and the 100 pages printed to the PDF file sink. Targets: first page
// under 300 ms, next page under 50 ms, 100 pages to PDF under 2 s.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Platform.Ui.Print.hpp"
#include "Quadrivon.Print.Vcl.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Printers.hpp"

using namespace Quadrivon;

namespace {

// 100 pages: 4,000 rows of 8 columns with a page break every 40 rows.
std::unique_ptr<TWorkbook> HundredPages() {
  auto book = std::make_unique<TWorkbook>();
  // Uses the first sheet when the new workbook already has one and adds one otherwise, so the data
  // has a sheet either way.
  TWorksheet* sheet = book->SheetCount() > 0 ? book->GetSheet(0) : book->AddSheet(u"Sheet1");
  for (int32_t row = 1; row <= 4000; ++row) {
    for (int32_t col = 1; col <= 8; ++col) {
      // Odd columns hold numbers and even ones short texts: row 1 starts with 11 in column 1 and
      // "Item C" in column 2, since the letter is 'A' plus the column number.
      if (col % 2) sheet->SetCellValue({col, row}, TCellValue::FromNumber(row * 10.0 + col));
      else sheet->SetCellValue({col, row}, TCellValue::FromText(u"Item " + std::u16string(1, u'A' + col)));
    }
    // The condition holds at rows 41, 81 and so on to 3961, which gives 99 breaks and so 100
    // blocks of 40 rows. Row 1 is left out because nothing stands before it.
    if (row % 40 == 1 && row > 1) sheet->PageSetup().AddRowBreak(row);
  }
  return book;
}

// Declare it first in a benchmark: locals are destroyed in reverse order, so forms and bitmaps go
// while the backend is still installed and the workbook still exists.
struct TPreviewSetup {
  TPreviewSetup() {
    Backend = std::make_shared<Platform::THeadlessUiBackend>();
    Platform::SetUiBackend(Backend);
    Book = HundredPages();
  }
  ~TPreviewSetup() { Platform::SetUiBackend(nullptr); }
  std::shared_ptr<Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<TWorkbook> Book;
};

void BM_PreviewFirstPage(benchmark::State& AState) {
  TPreviewSetup setup;
  ::Vcl::TBitmap target(1100, 1400);
  for (auto _ : AState) {
    // Built inside the loop, so each iteration pays for a new form as well as for painting its
    // page.
    Quadrivon::Vcl::TPrintPreviewForm form(nullptr, setup.Book.get(), TPrintJobSettings::Default(),
                                           TCellRange::Create(1, 1, 1, 1), 0, u"");
    form.RenderShownPage(target.Canvas());
    benchmark::DoNotOptimize(form.Document()->Count());
  }
}
BENCHMARK(BM_PreviewFirstPage)->Unit(benchmark::kMillisecond);

void BM_PreviewNextPage(benchmark::State& AState) {
  TPreviewSetup setup;
  ::Vcl::TBitmap target(1100, 1400);
  Quadrivon::Vcl::TPrintPreviewForm form(nullptr, setup.Book.get(), TPrintJobSettings::Default(),
                                         TCellRange::Create(1, 1, 1, 1), 0, u"");
  for (auto _ : AState) {
    form.NextClick();
    form.RenderShownPage(target.Canvas());
  }
  AState.counters["pages"] = form.Document()->Count();
}
BENCHMARK(BM_PreviewNextPage)->Unit(benchmark::kMillisecond);

void BM_PrintHundredPagesToPdf(benchmark::State& AState) {
  TPreviewSetup setup;
  const std::string path = (std::filesystem::temp_directory_path() / "qdv-bench-print.pdf").string();
  ::Vcl::SetPrinter(nullptr);
  ::Vcl::Printer()->AddPrinter(std::make_shared<Platform::TUiPdfFilePrinter>(path, u"Bench PDF"));
  ::Vcl::Printer()->SetPrinterName(u"Bench PDF");
  // Built once before the loop, which leaves only the printing in the measured time.
  auto doc = TPrintEngine::BuildDocument(setup.Book.get(), TPrintJobSettings::Default(), TCellRange::Create(1, 1, 1, 1),
                                         0, 96, u"");
  for (auto _ : AState) benchmark::DoNotOptimize(Quadrivon::Vcl::TQuadrivonPrintVcl::PrintDocument(doc.get(), 1));
  AState.counters["pages"] = doc->Count();
  ::Vcl::SetPrinter(nullptr);
  // A file that does not exist is no error here, but any other failure to remove it throws.
  std::filesystem::remove(path);
}
BENCHMARK(BM_PrintHundredPagesToPdf)->Unit(benchmark::kMillisecond);

}  // namespace
