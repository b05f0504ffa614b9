#pragma once
// A workbook saved as XLSX in memory, and the parts of what was saved, for the writer's tests.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"

namespace XlsxTest {

inline std::vector<uint8_t> SavedXlsx(Quadrivon::TWorkbook& ABook) {
  std::ostringstream out;
  Quadrivon::TXlsxWriter::SaveToStream(ABook, out);
  const std::string s = out.str();
  return {s.begin(), s.end()};
}

// The part's text; "(missing)" when the package has no such part.
inline std::string SavedPart(const std::vector<uint8_t>& APackage, const std::string& AName) {
  Quadrivon::TXlsxArchive archive(APackage);
  if (!archive.HasPart(AName)) return "(missing)";
  const std::vector<uint8_t> bytes = archive.ReadPart(AName);
  return std::string(bytes.begin(), bytes.end());
}

// How often APiece stands in AText, overlapping ones counted.
inline std::size_t CountIn(const std::string& AText, const std::string& APiece) {
  std::size_t n = 0;
  for (std::size_t at = AText.find(APiece); at != std::string::npos; at = AText.find(APiece, at + 1)) ++n;
  return n;
}

}  // namespace XlsxTest
