#pragma once
// Small ODS packages built in memory for the reader's tests.

#include <sstream>
#include <string>

#include "Quadrivon.IO.Ods.Package.hpp"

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

}  // namespace OdsTest
