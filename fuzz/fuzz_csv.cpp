// libFuzzer target for CSV import: any bytes import into a sheet without a crash or a hang, every
// cell stays inside the sheet and every text inside the cell text limit; the text splitter used
// for pasting keeps the same limits.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string bytes(reinterpret_cast<const char*>(AData), ASize);
  {
    TWorkbook book;
    std::istringstream in(bytes);
    const TCsvImportResult result = TCsvIO::ImportSheet(book, in, 0);
    if (result.DroppedRows < 0 || result.DroppedColumns < 0 || result.CutFields < 0) __builtin_trap();
    book.GetSheet(0)->ForEachCell([](const TCellAddress& AAddress, const TCell& ACell) {
      if (!AAddress.IsValid() || ACell.Value.Text.size() > MaxCsvFieldLength) __builtin_trap();
    });
  }
  const std::u16string text = Utf8ToUtf16(bytes);
  std::vector<TCsvRow> rows;
  ParseDelimitedBody(text, DetectTextDelimiter(text), rows);
  for (const TCsvRow& row : rows) {
    if (row.empty() || row.size() > static_cast<std::size_t>(MaxColumns)) __builtin_trap();
    for (const std::u16string& field : row)
      if (field.size() > MaxCsvFieldLength) __builtin_trap();
  }
  return 0;
}
