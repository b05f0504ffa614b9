#include "Quadrivon.IO.Pdf.hpp"

#include <cmath>
#include <algorithm>
#include <memory>
#include <thread>

#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Pdf.Canvas.hpp"
#include "Quadrivon.IO.Pdf.Fonts.hpp"
#include "Quadrivon.IO.Pdf.Writer.hpp"
#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

static_assert(TPrintEngine::kMaxPages == 100000, "the export message states the cap");

namespace {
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
                          int32_t ADPI, int32_t* APageCount, unsigned AHelpers) {
  if (!AWorkbook) throw EPdfError("PDF export requires a workbook");
  const int32_t dpi = ADPI < 1 ? 96 : std::min(ADPI, 2400);
  const std::unique_ptr<TPrintDocument> doc =
      TPrintEngine::BuildDocument(AWorkbook, AJob, ASelection, AActiveSheetIndex, dpi, AFileName);
  if (!doc || doc->Count() == 0) throw EPdfError("Nothing to export to PDF");
  // Refused before the first page is painted, rather than after hours of writing a file that
  // still lacks pages.
  if (doc->PagesLeftOut())
    throw EPdfError("The export needs more than 100,000 pages: set a print area, a larger paper or fit to fewer pages");
  TPdfWriter writer(AStream);
  writer.SetHelpers(std::min(AHelpers, 64u));
  TPdfFontCache fonts(writer);
  for (int32_t i = 0; i < doc->Count(); ++i) {
    const TPrintPageInfo& page = doc->GetPage(i);
    TPdfGridCanvas canvas(writer, fonts, dpi, page.PaperHeightPx);
    const float s = static_cast<float>(std::max(1, page.ScalePercent)) / 100.0f;
    std::unique_ptr<TFontScaleGridCanvas> fontScaled;
    IGridCanvas* target = &canvas;
    if (std::fabs(s - 1.0f) > 0.001f) {
      fontScaled = std::make_unique<TFontScaleGridCanvas>(&canvas, s);
      target = fontScaled.get();
    }
    canvas.BeginPage(page.PaperWidthPx, page.PaperHeightPx);
    try {
      TPrintEngine::RenderPage(doc.get(), i, target, dpi, 1.0f);
    } catch (...) {
      canvas.EndPage();
      throw;
    }
    canvas.EndPage();
  }
  fonts.FinalizeAll();
  writer.Finish();
  if (APageCount) *APageCount = doc->Count();
}

void TPdfIO::SaveToFile(TWorkbook* AWorkbook, const std::string& AFileName, const TPrintJobSettings& AJob,
                        const TCellRange& ASelection, int32_t AActiveSheetIndex, int32_t ADPI, int32_t* APageCount) {
  if (!AWorkbook) throw EPdfError("PDF export requires a workbook");
  const std::u16string shownName = Utf8ToUtf16(AFileName);
  SaveToFileViaTemp(AFileName, [&](std::ostream& AStream) {
    SaveToStream(AWorkbook, AStream, AJob, ASelection, AActiveSheetIndex, shownName, ADPI, APageCount);
  });
}

}  // namespace Quadrivon
