// libFuzzer target for the XLSX writer, fed by the native reader: whatever a native document
// loads as, the workbook saves as a package whose every XML part is well formed and which our
// reader loads again. A name the format cannot carry may be refused with EXlsxWriteError.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

// Font lookup (the maximum digit width of a package's default font) goes through fontconfig,
// whose caches live for the whole process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Every .xml and .rels entry of the package parses as XML.
void CheckXmlParts(const std::string& APackage) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(APackage.data(), APackage.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) __builtin_trap();
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) __builtin_trap();
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!file || zip_fread(file, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
      __builtin_trap();
    zip_fclose(file);
    try {
      LoadXmlDocument(std::string_view(bytes));
    } catch (const std::exception&) {
      __builtin_trap();
    }
  }
  zip_discard(archive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  TWorkbook book;
  std::istringstream in(std::string(reinterpret_cast<const char*>(AData), ASize));
  try {
    TQdvIO::LoadFromStream(book, in);
  } catch (const EQdvFormatError&) {
    return 0;
  }
  std::ostringstream out;
  try {
    TXlsxWriter::SaveToStream(book, out);
  } catch (const EXlsxWriteError&) {
    return 0;
  }
  const std::string package = out.str();
  CheckXmlParts(package);
  TWorkbook again;
  try {
    TXlsxReader::LoadFromBytes(again, std::vector<uint8_t>(package.begin(), package.end()));
  } catch (const std::exception&) {
    __builtin_trap();
  }
  return 0;
}
