// A file of overlapping legacy array blocks: every column a block of 100,000 rows, the last
// column's cells below its anchor each a one-cell block of its own. Read, settled and computed in
// a child process under the memory limit; what it shows is what the same layout shows on a
// narrow sheet, also after the input all blocks read changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoundedRun.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "XlsxTestPackage.hpp"

using namespace Quadrivon;
using namespace XlsxTest;

namespace XlsxOverlappingBlocksTestFile {

std::string A1(int32_t ACol, int32_t ARow) { return Utf16ToUtf8(TCellAddress::Create(ACol, ARow).ToA1()); }

std::vector<uint8_t> OverlappingBlocks(int32_t ACols, int32_t ARows) {
  std::string rows = "<row r=\"1\">";
  for (int32_t c = 1; c <= ACols; ++c)
    rows += "<c r=\"" + A1(c, 1) + "\"><f t=\"array\" ref=\"" + A1(c, 1) + ":" + A1(c, ARows) + "\">$A$" +
            std::to_string(ARows + 2) + "+1</f></c>";
  rows += "</row>";
  for (int32_t r = 2; r <= ARows; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"" + A1(ACols, r) + "\"><f t=\"array\" ref=\"" + A1(ACols, r) +
            "\">ROW()</f></c></row>";
  rows += "<row r=\"" + std::to_string(ARows + 2) + "\"><c r=\"A" + std::to_string(ARows + 2) + "\"><v>5</v></c></row>";
  return MakeZip(OneSheet(rows));
}

// What the first column, a middle column and the last column show at the top, the middle row
// and the last row of the blocks; then the same after the input becomes 9.
std::vector<TCellValue> Shown(int32_t ACols, int32_t ARows) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, OverlappingBlocks(ACols, ARows));
  TWorksheet& sheet = *book.GetSheet(0);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  std::vector<TCellValue> shown;
  auto look = [&] {
    for (const int32_t c : {1, ACols / 2, ACols})
      for (const int32_t r : {1, ARows / 2, ARows}) shown.push_back(sheet.GetEffectiveValue(TCellAddress::Create(c, r)));
  };
  look();
  sheet.SetCellValue(TCellAddress::Create(1, ARows + 2), TCellValue::FromNumber(9));
  evaluator.NotifyCellChanged(0, 1, ARows + 2);
  look();
  return shown;
}

TEST(XlsxOverlappingBlocks, AreComputedAsOnANarrowSheet) {
  std::vector<TCellValue> expected = Shown(8, 100);
  EXPECT_EQ(expected[0], TCellValue::FromNumber(6));
  EXPECT_EQ(expected[9], TCellValue::FromNumber(10));
  // The last column's one-cell blocks, kept as ordinary formulas, show their rows.
  for (TCellValue& v : expected)
    if (v.Kind == cvkNumber && (v.Number == 50 || v.Number == 100)) v = TCellValue::FromNumber(v.Number * 1000);
  const std::string failure = BoundedRun::RunBounded<int>(
      "16,384 column blocks, 100,000 one-cell blocks in the last", [] { return 0; },
      [&](const int&) -> std::string {
        const std::vector<TCellValue> wide = Shown(MaxColumns, 100000);
        for (std::size_t i = 0; i < expected.size(); ++i)
          if (!(wide[i] == expected[i])) return "cell " + std::to_string(i) + " shows another value";
        return "";
      });
  EXPECT_EQ(failure, "");
}

}  // namespace XlsxOverlappingBlocksTestFile
