/*
 * Turns the laid-out pages of a workbook into a PDF stream, painting them on the calling thread or
 * with helpers. Layout comes first, so a job with no pages or too many fails before the writer
 * exists. With helpers, the calling thread records a page's drawing calls, a helper replays them
 * into a detached page, and the calling thread writes the results in submission order. Fonts are
 * finalised after the last page and the writer is finished last. The file variant runs the same
 * export inside a temporary-file save.
 */
#include "Quadrivon.IO.Pdf.hpp"

#include <cmath>
#include <algorithm>
#include <memory>
#include <thread>

#include "Quadrivon.Grid.DeferredCanvas.hpp"
#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Pdf.Canvas.hpp"
#include "Quadrivon.IO.Pdf.Fonts.hpp"
#include "Quadrivon.IO.Pdf.Writer.hpp"
#include "Quadrivon.OrderedWork.hpp"
#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

static_assert(TPrintEngine::kMaxPages == 100000, "the export message states the cap");

namespace {
// Leaves one core to the calling thread and stops at six: 4 cores give 3 helpers, 16 give 6. Two
// cores or fewer, or an unknown count reported as 0, give none.
unsigned PdfHelpers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 2 ? std::min(cores - 1, 6u) : 0;
}
}  // namespace

void TPdfIO::SaveToStream(TWorkbook* AWorkbook, std::ostream& AStream, const TPrintJobSettings& AJob,
                          const TCellRange& ASelection, int32_t AActiveSheetIndex, const std::u16string& AFileName,
                          int32_t ADPI, int32_t* APageCount) {
  SaveToStream(AWorkbook, AStream, AJob, ASelection, AActiveSheetIndex, AFileName, ADPI, APageCount, PdfHelpers());
}

void TPdfIO::SaveToStream(TWorkbook* AWorkbook, std::ostream& AStream, const TPrintJobSettings& AJob,
                          const TCellRange& ASelection, int32_t AActiveSheetIndex, const std::u16string& AFileName,
                          int32_t ADPI, int32_t* APageCount, unsigned AHelpers,
                          std::vector<std::string>* AMessages) {
  if (!AWorkbook) throw EPdfError("PDF export requires a workbook");
  const int32_t dpi = ADPI < 1 ? 96 : std::min(ADPI, 2400);
  const std::unique_ptr<TPrintDocument> doc =
      TPrintEngine::BuildDocument(AWorkbook, AJob, ASelection, AActiveSheetIndex, dpi, AFileName);
  if (!doc || doc->Count() == 0) throw EPdfError("Nothing to export to PDF");
  // Copied before the page cap is checked, so the caller has the layout messages even when the
  // export is refused.
  if (AMessages) AMessages->insert(AMessages->end(), doc->Messages().begin(), doc->Messages().end());
  // Refused before the first page is painted, rather than after hours of writing a file that
  // still lacks pages.
  if (doc->PagesLeftOut())
    throw EPdfError("The export needs more than 100,000 pages: set a print area, a larger paper or fit to fewer pages");
  TPdfWriter writer(AStream);
  writer.SetHelpers(std::min(AHelpers, 64u));
  TPdfFontCache fonts(writer);
  // Text sizes scaled for a page printed at another scale than 100 %.
  const auto paint = [&](int32_t AIndex, IGridCanvas* ACanvas) {
    const TPrintPageInfo& page = doc->GetPage(AIndex);
    // A percentage below 1 counts as 1, so the factor stays above zero. At 80 % text sizes are
    // multiplied by 0.8, while at 100 % the wrapper is skipped.
    const float s = static_cast<float>(std::max(1, page.ScalePercent)) / 100.0f;
    if (std::fabs(s - 1.0f) > 0.001f) {
      TFontScaleGridCanvas fontScaled(ACanvas, s);
      TPrintEngine::RenderPage(doc.get(), AIndex, &fontScaled, dpi, 1.0f);
    } else {
      TPrintEngine::RenderPage(doc.get(), AIndex, ACanvas, dpi, 1.0f);
    }
  };
  // A helper opens its own fonts before it paints: a few pages are painted here, not worth one; a
  // helper is taken for every eight pages.
  const unsigned painters = std::min({AHelpers, 64u, static_cast<unsigned>(doc->Count() / 8)});
  if (painters == 0) {
    for (int32_t i = 0; i < doc->Count(); ++i) {
      const TPrintPageInfo& page = doc->GetPage(i);
      TPdfGridCanvas canvas(writer, fonts, dpi, page.PaperHeightPx);
      canvas.BeginPage(page.PaperWidthPx, page.PaperHeightPx);
      try {
        paint(i, &canvas);
      } catch (...) {
        // The page is closed on the failure path too, before the exception leaves the loop.
        canvas.EndPage();
        throw;
      }
      canvas.EndPage();
    }
  } else {
    // The sheet is read and laid out here, page after page: its calls are kept and painted on
    // helper threads into pages of their own, which come back in order to be written.
    struct TPageWork {
      explicit TPageWork(IGridCanvas& AMeasure) : Calls(AMeasure) {}
      TDeferredGridCanvas Calls;
      int32_t WidthPx = 0, HeightPx = 0;
      TPdfPage Page;
    };
    // Declared before the queue and the spare items, so it outlives the recorders built on it.
    TPdfGridCanvas measure(fonts, dpi);
    // Runs on a helper thread. The writer is not captured: the finished page travels back in the
    // item, and the calling thread writes it.
    TOrderedWork<TPageWork> work(painters, [&fonts, dpi](TPageWork& AWork) {
      TPdfGridCanvas canvas(fonts, dpi);
      canvas.BeginPage(AWork.WidthPx, AWork.HeightPx);
      AWork.Calls.Replay(canvas);
      canvas.EndPage();
      AWork.Page = canvas.TakePage();
      AWork.Calls.Clear();
    });
    // Bounds the recorded and painted pages held in memory: with 3 painters, at most 8 stay
    // pending before the next page is recorded.
    const std::size_t ahead = 2 * static_cast<std::size_t>(painters) + 2;
    std::vector<std::unique_ptr<TPageWork>> spare;
    const auto writeNext = [&] {
      std::unique_ptr<TPageWork> done = work.TakeNext();
      TPdfGridCanvas::WritePage(writer, done->Page);
      done->Page = {};
      // The item goes back for reuse. Its calls were cleared by the helper and its page has just
      // been emptied, so nothing carries over to the next page.
      spare.push_back(std::move(done));
    };
    for (int32_t i = 0; i < doc->Count(); ++i) {
      std::unique_ptr<TPageWork> item;
      if (spare.empty()) {
        item = std::make_unique<TPageWork>(measure);
      } else {
        item = std::move(spare.back());
        spare.pop_back();
      }
      const TPrintPageInfo& page = doc->GetPage(i);
      item->WidthPx = page.PaperWidthPx;
      item->HeightPx = page.PaperHeightPx;
      paint(i, &item->Calls);
      work.Submit(std::move(item));
      while (work.Pending() > ahead) writeNext();
    }
    while (work.Pending() > 0) writeNext();
  }
  fonts.FinalizeAll();
  writer.Finish();
  // Set after the writer has finished; an export that throws leaves the caller's variable
  // untouched.
  if (APageCount) *APageCount = doc->Count();
}

void TPdfIO::SaveToFile(TWorkbook* AWorkbook, const std::string& AFileName, const TPrintJobSettings& AJob,
                        const TCellRange& ASelection, int32_t AActiveSheetIndex, int32_t ADPI, int32_t* APageCount,
                        std::vector<std::string>* AMessages) {
  // Checked here as well, before the save to a temporary file begins.
  if (!AWorkbook) throw EPdfError("PDF export requires a workbook");
  const std::u16string shownName = Utf8ToUtf16(AFileName);
  SaveToFileViaTemp(AFileName, [&](std::ostream& AStream) {
    SaveToStream(AWorkbook, AStream, AJob, ASelection, AActiveSheetIndex, shownName, ADPI, APageCount, PdfHelpers(),
                 AMessages);
  });
}

}  // namespace Quadrivon
