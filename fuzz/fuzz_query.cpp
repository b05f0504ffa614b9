// libFuzzer target for the QUERY language: any query text parses or is refused against a few
// named columns without a crash or a hang, and what parses names only those columns.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Quadrivon.Formula.Query.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::u16string text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(AData), ASize));
  static const std::vector<std::u16string> headers = {u"Name", u"Region", u"Amount", u"Date"};
  TQueryAst ast;
  if (!ParseQuery(text, headers, ast)) return 0;
  for (const int32_t col : ast.GroupCols)
    if (col < 0 || col >= static_cast<int32_t>(headers.size())) __builtin_trap();
  if (ast.LimitN < 0 || ast.OffsetN < 0) __builtin_trap();
  return 0;
}
