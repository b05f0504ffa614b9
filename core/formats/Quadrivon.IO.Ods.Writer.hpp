#pragma once
// Saving a workbook as an OpenDocument spreadsheet (ODF 1.2 package): mimetype (first, stored),
// manifest, meta, styles, settings and content. The content holds every sheet (hidden ones
// marked), its column widths and row heights, hidden columns and rows and their outline groups
// (nested group elements, folded ones not displayed), its print ranges, cells of every value type
// with their formats as automatic cell styles (equal formats share one style; number formats as
// data styles), rich text as styled spans, comments as annotations, hyperlinks as links around the
// cell's text, formulas in OpenFormula form with their cached results, merges as spanned and
// covered cells, conditional formats (comparisons, text tests, formulas, top and bottom, averages,
// duplicates, errors and dates as conditions applying named styles of styles.xml; colour scales,
// data bars and icon sets), validations, named ranges and expressions, tables as database ranges
// and sheet filters, the 1904 null date and the iteration of cycles. settings.xml holds the active
// sheet and, per sheet, the cursor, scroll position, frozen panes or a split, zoom and grid lines.
//
// The workbook is not changed except that its modified flag is cleared after a complete save.
// A failing stream raises EOdsWriteError; SaveToFile goes through a temporary file beside the
// target, so a failure leaves the target as it was.

#include <ostream>
#include <string>
#include <vector>

#include "Quadrivon.IO.Ods.Package.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

class TOdsWriter {
 public:
  TOdsWriter() = delete;

  static void SaveToStream(TWorkbook& AWorkbook, std::ostream& AStream);
  // AHelpers: threads that write the rows of a large sheet beside the calling one (0: none).
  static void SaveToStream(TWorkbook& AWorkbook, std::ostream& AStream, unsigned AHelpers);
  static void SaveToFile(TWorkbook& AWorkbook, const std::string& AFileName);
  // The same, and AMessages (may be null) receives the one line of LeftOut when it is not empty.
  static void SaveToFile(TWorkbook& AWorkbook, const std::string& AFileName, std::vector<std::string>* AMessages);
  // What an ODS file of the workbook does not keep, for the user, in one line; empty when it
  // keeps everything the workbook holds.
  static std::string LeftOut(const TWorkbook& AWorkbook);
};

}  // namespace Quadrivon
