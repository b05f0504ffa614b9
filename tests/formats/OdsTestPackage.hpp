#pragma once
// Small ODS packages built in memory for the reader's tests, and workbooks passed through a file
// format in memory.

#include <sstream>
#include <string>

#include "Quadrivon.IO.Ods.Package.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"

namespace OdsTest {

// A package of the mimetype entry and the given content part.
inline std::string PackageOf(const std::string& AContent) {
  std::ostringstream out(std::ios::binary);
  Quadrivon::TOdsZipWriter zip(out);
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  zip.AddDeflated("content.xml", AContent);
  zip.Close();
  return out.str();
}

// AFrom saved as ODS (or XLSX) and read back into ATo.
inline void ThroughOds(Quadrivon::TWorkbook& AFrom, Quadrivon::TWorkbook& ATo) {
  std::ostringstream out(std::ios::binary);
  Quadrivon::TOdsWriter::SaveToStream(AFrom, out);
  std::istringstream in(out.str(), std::ios::binary);
  Quadrivon::TOdsReader::LoadFromStream(ATo, in);
}

inline void ThroughXlsx(Quadrivon::TWorkbook& AFrom, Quadrivon::TWorkbook& ATo) {
  std::ostringstream out(std::ios::binary);
  Quadrivon::TXlsxWriter::SaveToStream(AFrom, out);
  std::istringstream in(out.str(), std::ios::binary);
  Quadrivon::TXlsxReader::LoadFromStream(ATo, in);
}

}  // namespace OdsTest
