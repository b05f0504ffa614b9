#pragma once
// Saving a workbook as an XLSX package: content types, relationships, the workbook part with its
// sheets, protection, defined names (with their scope, spelling and visibility) and links to
// other workbooks, the theme, the document properties, the styles with the differential formats
// of the conditional formats, the shared strings and every worksheet with its tables, comments
// (and the legacy drawing that shows them) and conditional formats. Parts are streamed into the archive one after
// another through a small buffer, so memory stays bounded by the workbook itself.
//
// A save changes the workbook in three ways that stay afterwards: cells with a format of their
// own get a style index instead (equal own formats share one new cell format), the print-area
// and print-title names are rebuilt from the sheets' page setups, and the modified flag is
// cleared once the package is complete.
//
// A workbook whose names the format cannot carry is refused before anything is written, with
// EXlsxWriteError naming what is wrong: a sheet name that is empty, longer than 31 characters,
// holds one of : \ / ? * [ ] or a control character, begins or ends with an apostrophe, or is used
// twice (ignoring case); a defined name that is not a valid name (letters, digits, "_", "." and
// "\", not starting with a digit or ".", not a cell reference). Everything else is written as a
// valid package: texts are escaped as Quadrivon.IO.XmlWriter describes, link targets that
// hold control characters are percent-encoded.

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

class EXlsxWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a save treats macros: as the workbook keeps them; left out (a file named .xlsx cannot hold
// them); or a macro-enabled workbook even without a macro project (a file named .xlsm must be one).
enum TXlsxMacroMode : uint8_t { xmmAsKept, xmmMacroFree, xmmMacroEnabled };

class TXlsxWriter {
 public:
  TXlsxWriter() = delete;

  static void SaveToStream(TWorkbook& AWorkbook, std::ostream& AStream);
  // xmmMacroFree writes a workbook that keeps a macro project as a plain one: the project, its
  // signatures and the macro-enabled content type are left out (the workbook keeps them for a
  // later save), and AMessages, when given, is told so.
  static void SaveToStream(TWorkbook& AWorkbook, std::ostream& AStream, TXlsxMacroMode AMacros,
                           std::vector<std::string>* AMessages);
  // Through a temporary file beside the target, which replaces the target only when complete.
  // A name ending in ".xlsx" or ".xltx" cannot hold macros: such a file is written macro-free; a
  // name ending in ".xlsm" is written macro-enabled.
  static void SaveToFile(TWorkbook& AWorkbook, const std::string& AFileName,
                         std::vector<std::string>* AMessages = nullptr);
};

// Raise EXlsxWriteError for a name the format cannot carry (see above).
void CheckXlsxSheetNames(const TWorkbook& AWorkbook);
void CheckXlsxDefinedName(std::u16string_view AName);

}  // namespace Quadrivon
