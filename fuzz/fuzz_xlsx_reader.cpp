// libFuzzer target for XLSX reading. The first byte picks what the rest is: a whole package, a
// worksheet part, a shared-strings part or a styles part. Whatever the bytes, reading ends
// normally or with an exception; never a crash, a hang or unbounded memory.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.SharedStrings.hpp"
#include "Quadrivon.IO.Xlsx.Styles.hpp"
#include "Quadrivon.IO.Xlsx.Worksheet.hpp"

using namespace Quadrivon;

// Font lookup (the maximum digit width of a package's default font) goes through fontconfig,
// whose caches live for the whole process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize == 0) return 0;
  const std::span<const uint8_t> rest(AData + 1, ASize - 1);
  TXlsxArchiveLimits limits;
  limits.MaxPartBytes = 16 << 20;
  limits.MaxTotalBytes = 64 << 20;
  try {
    switch (AData[0] % 4) {
      case 0: {
        TWorkbook book;
        TXlsxReader::LoadFromBytes(book, std::vector<uint8_t>(rest.begin(), rest.end()), limits);
        break;
      }
      case 1: {
        TWorkbook book;
        TSharedStringTable strings;
        strings.Add(u"text");
        ReadWorksheetPart(rest, *book.GetSheet(0), strings, book.StyleSheet(), {{u"rId1", u"http://example.com"}});
        break;
      }
      case 2: {
        TSharedStringTable strings;
        strings.LoadFromXml(rest);
        break;
      }
      default: {
        TQuadrivonStyleSheet styles;
        TQuadrivonTheme theme;
        TXlsxStylesReader(styles, theme).LoadFromBytes(rest);
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
