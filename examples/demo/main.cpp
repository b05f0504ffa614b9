// Quadrivon demo host: builds a few values, formats them with a handful of number-format
// codes and prints the texts a cell would show.
#include <cstdio>

#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.Types.hpp"

using namespace Quadrivon;

int main() {
  const TCellValue values[] = {TCellValue::FromNumber(1234.5),  TCellValue::FromNumber(-0.256),
                               TCellValue::FromNumber(45000.75), TCellValue::FromNumber(1.0 / 3),
                               TCellValue::FromBoolean(true),    TCellValue::FromText(u"Quadrivon")};
  const char16_t* codes[] = {u"General", u"#,##0.00", u"0.0%", u"m/d/yyyy h:mm", u"# ?/?", u"$#,##0_);[Red]($#,##0)"};
  std::printf("%-12s", "value");
  for (const char16_t* code : codes) std::printf(" | %-22s", Utf16ToUtf8(code).c_str());
  std::printf("\n");
  for (const auto& v : values) {
    std::printf("%-12s", Utf16ToUtf8(v.ToDisplayString()).c_str());
    for (const char16_t* code : codes) std::printf(" | %-22s", Utf16ToUtf8(FormatCellValue(v, code)).c_str());
    std::printf("\n");
  }
  return 0;
}
