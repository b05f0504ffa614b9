#pragma once
// Small ODS packages built in memory for the reader's tests, and workbooks passed through a file
// format in memory.

#include <zip.h>

#include <sstream>
#include <string>
#include <vector>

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

// A workbook as our ODS writer writes it, and ODS bytes read into a workbook.
inline std::string SaveOds(Quadrivon::TWorkbook& ABook) {
  std::ostringstream out(std::ios::binary);
  Quadrivon::TOdsWriter::SaveToStream(ABook, out);
  return out.str();
}

inline void LoadOds(Quadrivon::TWorkbook& ABook, const std::string& ABytes,
                    std::vector<std::string>* AMessages = nullptr) {
  std::istringstream in(ABytes, std::ios::binary);
  Quadrivon::TOdsReader::LoadFromStream(ABook, in, AMessages);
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

// One part of a ZIP package, inflated; empty when the package or the part cannot be read.
inline std::string ZipPartOf(const std::string& APackage, const char* AName) {
  zip_error_t error;
  zip_source_t* src = zip_source_buffer_create(APackage.data(), APackage.size(), 0, &error);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!z) return {};
  zip_stat_t st;
  std::string part;
  if (zip_stat(z, AName, 0, &st) == 0) {
    part.resize(st.size);
    zip_file_t* f = zip_fopen(z, AName, 0);
    if (zip_fread(f, part.data(), st.size) != static_cast<zip_int64_t>(st.size)) part.clear();
    zip_fclose(f);
  }
  zip_close(z);
  return part;
}

}  // namespace OdsTest
