#pragma once
// Printing for the FireMonkey control: the print loop of frontend/ on a printer of platform/ui
// (CUPS, a PDF file, PNG pages). Pages stay vector: each is painted through TFmxGridCanvas onto
// the printer's Cairo surface, so printed text stays text.
#include <cstdint>
#include <memory>
#include <string>

#include "Quadrivon.Platform.Ui.Print.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {
class TWorkbook;
class TPrintDocument;
}  // namespace Quadrivon

namespace Quadrivon::Fmx {

class TQuadrivonPrintFmx {
 public:
  TQuadrivonPrintFmx() = delete;

  // The printer jobs go to: the one the host set, else the default CUPS destination, else none.
  static void SetPrinter(std::shared_ptr<Platform::IUiPrinter> APrinter);
  static std::shared_ptr<Platform::IUiPrinter> Printer();

  // Prints the pages, ACopies times (collated or not); the number of pages printed. Raises
  // EUiPrintError when there is no printer; a job that fails midway is aborted and raises.
  static int32_t PrintDocument(const TPrintDocument* ADoc, int32_t ACopies, bool ACollate);

  // Builds the job's pages and prints them. False when there is no printer, nothing to print or
  // the printer failed; AError then says why ("Error: ..."). The job is never changed.
  static bool ExecutePrint(TWorkbook* AWorkbook, const TPrintJobSettings& AJob, const TCellRange& ASelection,
                           int32_t AActiveSheetIndex, const std::u16string& AFileName, std::u16string* AError);
};

}  // namespace Quadrivon::Fmx
