// Rewrites formulas as a row or column insert or delete on Sheet1 would: one formula per
// line on standard input (UTF-8), the rewritten formula per line on standard output.
// Used by scripts/check-rewrite-libreoffice.sh to compare our rewriting with LibreOffice's.
//
//   rewrite_formula rows|columns AT DELTA     (DELTA > 0 inserts, DELTA < 0 deletes)

#include <cstdio>
#include <iostream>
#include <string>

#include "Quadrivon.Structure.hpp"

using namespace Quadrivon;

int main(int argc, char** argv) {
  int32_t at = 0, delta = 0;
  const std::string axis = argc == 4 ? argv[1] : "";
  if ((axis != "rows" && axis != "columns") || !TryParseInt32(Widen(argv[2]), at) ||
      !TryParseInt32(Widen(argv[3]), delta)) {
    std::fprintf(stderr, "usage: rewrite_formula rows|columns AT DELTA < formulas\n");
    return 2;
  }
  const TShiftAxis shiftAxis = axis == "rows" ? saRows : saColumns;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << Utf16ToUtf8(AdjustFormula(Utf8ToUtf16(line), u"Sheet1", true, shiftAxis, at, delta)) << '\n';
  }
  return 0;
}
