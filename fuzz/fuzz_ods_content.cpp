// libFuzzer target for the ODS reader's content part: any bytes as content.xml of a package
// either load or raise the reader's own errors, never crash or hang, and a load leaves at least
// one sheet.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Quadrivon.IO.Ods.Package.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  std::ostringstream out(std::ios::binary);
  TOdsZipWriter zip(out);
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  zip.AddDeflated("content.xml", std::string(reinterpret_cast<const char*>(AData), ASize));
  zip.Close();
  const std::string package = out.str();
  TWorkbook book;
  try {
    TOdsReader::LoadFromBytes(book, std::vector<uint8_t>(package.begin(), package.end()), 0);
  } catch (const EOdsFormatError&) {
  } catch (const EXmlParseError&) {
  } catch (const EXlsxPackageError&) {
  }
  if (book.SheetCount() < 1) __builtin_trap();
  return 0;
}
