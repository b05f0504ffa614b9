// libFuzzer target for the ODS reader's styles part: any bytes as styles.xml beside a small
// content part either load or raise the reader's own errors, never crash or hang.

#include <cstddef>
#include <cstdint>
#include <string>

#include "OdsFuzzPackage.hpp"

using namespace Quadrivon;

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// A table whose cells use the usual automatic and named style names, so that the styles apply.
const char* const Content =
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
    "<table:table table:name=\"S\" table:style-name=\"ta1\"><table:table-column table:style-name=\"co1\" "
    "table:default-cell-style-name=\"Default\"/><table:table-row table:style-name=\"ro1\"><table:table-cell "
    "table:style-name=\"ce1\" office:value-type=\"float\" office:value=\"1.5\"/><table:table-cell "
    "table:style-name=\"Heading\" office:value-type=\"string\"><text:p>t</text:p></table:table-cell>"
    "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  LoadOdsPartsOrTrap(
      {{"styles.xml", std::string(reinterpret_cast<const char*>(AData), ASize)}, {"content.xml", Content}});
  return 0;
}
