// Quadrivon demo host: builds a few values and prints how they show.
#include <cstdio>

#include "Quadrivon.Types.hpp"

using namespace Quadrivon;

int main() {
  const TCellValue values[] = {TCellValue::FromNumber(1234.5), TCellValue::FromNumber(1.0 / 3),
                               TCellValue::FromNumber(1e20), TCellValue::FromBoolean(true),
                               TCellValue::FromError(ceDiv0), TCellValue::FromText(u"Quadrivon")};
  for (const auto& v : values) std::printf("%s\n", Utf16ToUtf8(v.ToDisplayString()).c_str());
  return 0;
}
