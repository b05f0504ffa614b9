// libFuzzer target: any bytes as a number-format code must give a text for every value,
// never a crash, a hang or an exception; the fill split must agree with the whole text.
// Input bytes are read as UTF-8 (invalid sequences become U+FFFD).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::u16string code = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(AData), ASize));
  static const double kValues[] = {0.0,
                                   -1.5,
                                   0.123,
                                   1234.5678,
                                   45000.25,
                                   -45000.25,
                                   2958465.99999,
                                   1e300,
                                   -1e-300,
                                   9.3e18,
                                   std::numeric_limits<double>::quiet_NaN()};
  for (double value : kValues) {
    const std::u16string text = FormatNumber(value, code);
    std::u16string left, right;
    // Without a cell width to fill, the fill shows nothing: the whole text is the two sides.
    if (TryFormatNumberFillSplit(value, code, left, right) && left + right != text) __builtin_trap();
    uint32_t color = 0;
    NumberFormatColor(value, code, color);
  }
  FormatCellValue(TCellValue::FromText(u"text"), code);
  IsDateTimeNumberFormat(code);
  IsTextNumberFormat(code);
  return 0;
}
