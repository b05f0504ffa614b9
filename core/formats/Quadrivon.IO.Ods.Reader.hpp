#pragma once
// Loading an OpenDocument spreadsheet (.ods) into a workbook: the sheets with their columns and
// rows (also inside row and column groups and header containers, whose depth becomes the outline
// level), cells of every value type with their styles and number formats, rich text, comments,
// hyperlinks, merges, print ranges, conditional formats
// (comparisons, text tests, formulas, top and bottom, averages, duplicates, errors, dates, colour
// scales, data bars, icon sets), validations, named ranges and expressions, database ranges (as
// tables with their filter buttons), the 1904 null date, and from settings.xml the active sheet
// and per sheet the cursor, scroll position, frozen panes, zoom and grid lines. A folded outline
// group marks the row or column after it collapsed.
//
// Loading renews the workbook first. Every part is inflated under the same caps as the XLSX
// reader's (a ZIP bomb fails fast). content.xml is read as it inflates (on a helper thread a few
// pieces ahead), its rows parsed and stored as they come (a large table's plain rows scanned in
// stretches on helper threads), so it is never held whole. Input that
// is not a ZIP archive, or a ZIP archive that is not an ODS package (no content.xml and no ODS
// mimetype), raises EOdsFormatError; a part that is not well-formed XML raises EXmlParseError
// (the sheets read until then stay). Repeat counts of any size are bounded: runs of values are
// replicated up to the sheet's limits within an overall budget, runs that carry only formatting
// are stored when short, empty runs store nothing. Every load leaves at least one sheet, the one
// settings.xml names active (else the first), and the workbook not modified.

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

class EOdsFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TOdsReader {
 public:
  TOdsReader() = delete;

  // What the load left out (rows past the sheet's last one holding values) adds a line to
  // AMessages, when given; the load itself succeeded.
  static void LoadFromStream(TWorkbook& AWorkbook, std::istream& AStream,
                             std::vector<std::string>* AMessages = nullptr);
  static void LoadFromBytes(TWorkbook& AWorkbook, std::vector<uint8_t> ABytes);
  // AHelpers threads scan the rows of a large table ahead while this one stores them (0: one
  // pass); the other forms take as many as the machine's cores allow.
  static void LoadFromBytes(TWorkbook& AWorkbook, std::vector<uint8_t> ABytes, unsigned AHelpers,
                            std::vector<std::string>* AMessages = nullptr);
  // A ZIP package on disk is read as its parts are needed, never held whole. "File not found:
  // <name>" (EInOutError) for a file that does not exist.
  static void LoadFromFile(TWorkbook& AWorkbook, const std::string& AFileName,
                           std::vector<std::string>* AMessages = nullptr);

  // The copies repeat counts may add to a load (cells of repeated runs and rows, and formulas
  // among them; 2,000,000 and 100,000) for the loads that follow, lowered or put back (0: the
  // default). For the fuzz targets: their many small inputs each ask for the whole budget, and
  // spend seconds on it under the sanitizers.
  static void SetRepeatBudgetsForTesting(int64_t ACells, int64_t AFormulas) noexcept;
};

}  // namespace Quadrivon
