#pragma once
// The native workbook file (".qdv"): the whole workbook as one UTF-8 JSON document. TQdvIO
// writes it token by token straight into the stream and reads it back into a fresh workbook,
// which replaces the caller's content only when the whole document has been read.

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// EQdvFormatError (Quadrivon.IO.Files.hpp): a document that is not a well-formed native workbook file.

class TQdvIO {
 public:
  TQdvIO() = delete;

  // Writes the document from the stream's current position (a byte-order mark first when that
  // position is 0). The workbook, its modified flag included, is not changed. Raises
  // EInOutError when the stream fails.
  static void SaveToStream(const TWorkbook& AWorkbook, std::ostream& AStream);
  // Reads from the current position to the end. On success the workbook holds the document's
  // content (undo history emptied, not modified); on any error it raises and the workbook is
  // exactly as it was. What the load had to change (a sheet name no format can save...) goes to
  // AMessages, when given.
  static void LoadFromStream(TWorkbook& AWorkbook, std::istream& AStream, std::vector<std::string>* AMessages = nullptr);
  // Safe save through a temporary file; clears the modified flag once the file is in place.
  static void SaveToFile(TWorkbook& AWorkbook, const std::string& AFileName);
  // Raises EInOutError "File not found: <name>" for a missing file.
  static void LoadFromFile(TWorkbook& AWorkbook, const std::string& AFileName,
                           std::vector<std::string>* AMessages = nullptr);
};

}  // namespace Quadrivon
