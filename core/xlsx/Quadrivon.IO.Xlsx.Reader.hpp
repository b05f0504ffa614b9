#pragma once
// Loading of an XLSX package into a workbook: the theme, the styles, the shared strings, the
// workbook part with its sheets, their states, the active tab, the workbook protection, the
// defined names (workbook-wide and sheet-local, with their spelling and visibility) and print
// areas, the links to other workbooks (kept as their parts are), and every worksheet part with
// its tables, comments, conditional formats, protection and drawings (pictures, shapes, charts
// and ink, Quadrivon.IO.Xlsx.Drawings) and the pivot definitions (the standard pivot parts, then
// this system's side part, Quadrivon.IO.Xlsx.Pivots); other parts of a package (properties,
// calculation chain, custom XML) are ignored. A "sheet" entry without a relationship
// id is left out and the other sheets load. A drawing, chart or picture that cannot be read is
// left out or replaced by a placeholder, with one line in AMessages (when given) saying which.
//
// Loading renews the workbook first. An encrypted workbook raises EXlsxPackageError saying so.
// A package that is not a ZIP archive, a part that is not
// well-formed XML, a missing workbook part and a worksheet whose part is missing all raise an
// exception (EXlsxPackageError or EXmlParseError naming the part); what was read before the
// failure stays in the workbook, nothing of its earlier content does. After a complete load the
// workbook is not modified.

#include <istream>
#include <string>
#include <vector>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

class TXlsxReader {
 public:
  TXlsxReader() = delete;

  static void LoadFromStream(TWorkbook& AWorkbook, std::istream& AStream, const TXlsxArchiveLimits& ALimits = {},
                             std::vector<std::string>* AMessages = nullptr);
  // "File not found: <name>" for a file that does not exist.
  static void LoadFromFile(TWorkbook& AWorkbook, const std::string& AFileName, const TXlsxArchiveLimits& ALimits = {},
                           std::vector<std::string>* AMessages = nullptr);
  // The package's bytes already in memory.
  static void LoadFromBytes(TWorkbook& AWorkbook, std::vector<uint8_t> ABytes, const TXlsxArchiveLimits& ALimits = {},
                            std::vector<std::string>* AMessages = nullptr);
};

// Replaces the theme's colours (when the part names at least four) and fonts from a theme part.
void ReadXlsxTheme(std::span<const uint8_t> ABytes, TQuadrivonTheme& ATheme);

}  // namespace Quadrivon
