#pragma once
// PDF export of a workbook: the print engine's pages, painted by the page renderer on a PDF canvas
// per page, with the document's fonts embedded. Output only.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TWorkbook;

class TPdfIO {
 public:
  // AFileName is the name the header codes &F and &Z show. Raises EPdfError "PDF export requires a
  // workbook" without a workbook and "Nothing to export to PDF" when the job selects no page; a
  // job whose pages pass the print engine's cap (kMaxPages) is refused before any page is painted.
  // ADPI below 1 means 96. APageCount, when given, receives the number of pages written.
  static void SaveToStream(TWorkbook* AWorkbook, std::ostream& AStream, const TPrintJobSettings& AJob,
                           const TCellRange& ASelection, int32_t AActiveSheetIndex, const std::u16string& AFileName,
                           int32_t ADPI, int32_t* APageCount = nullptr);
  // The same with at most AHelpers threads besides the calling one to paint pages and as many to
  // deflate their streams (the other form takes the spare cores); the bytes written do not depend
  // on AHelpers. AMessages, when given, receives what the layout tells the user (a paper that
  // cannot be printed, see TPrintEngine::BuildDocument).
  static void SaveToStream(TWorkbook* AWorkbook, std::ostream& AStream, const TPrintJobSettings& AJob,
                           const TCellRange& ASelection, int32_t AActiveSheetIndex, const std::u16string& AFileName,
                           int32_t ADPI, int32_t* APageCount, unsigned AHelpers,
                           std::vector<std::string>* AMessages = nullptr);
  // Through the safe save: the target is replaced only when the whole export succeeded.
  static void SaveToFile(TWorkbook* AWorkbook, const std::string& AFileName, const TPrintJobSettings& AJob,
                         const TCellRange& ASelection, int32_t AActiveSheetIndex, int32_t ADPI,
                         int32_t* APageCount = nullptr, std::vector<std::string>* AMessages = nullptr);
};

}  // namespace Quadrivon
