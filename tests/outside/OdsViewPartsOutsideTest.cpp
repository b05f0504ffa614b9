// A print area of several ranges in an ODS we write, converted by LibreOffice to XLSX and read by
// openpyxl: every range arrives.

#include <filesystem>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"

namespace OdsViewPartsOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using namespace QdvTest;

// Saves a book whose print area has two separate ranges as ODS, lets LibreOffice turn it into XLSX
// and compares the print area that openpyxl dumps. Each step needs the file of the one before, so
// a failed conversion or script ends the test at once.
TEST(OdsViewPartsOutside, LibreOfficeKeepsEveryPrintRange) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  s.SetName(u"Parts");
  for (int32_t row = 1; row <= 8; ++row) s.SetCellValue(TCellAddress::Create(1, row), TCellValue::FromNumber(row));
  // The second range lies apart from the first and covers cells without values, so neither range
  // can stand in for the other.
  s.PageSetup().SetPrintAreaParts({TCellRange::FromA1(u"A1:B3"), TCellRange::FromA1(u"D5:E6")});
  const std::string file = folder / "ranges.ods";
  TOdsWriter::SaveToFile(book, file);
  const std::string xlsxDir = folder / "xlsx";
  std::filesystem::create_directories(xlsxDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, file, xlsxDir, "xlsx"));
  ASSERT_TRUE(RunScript(folder, "ods_sheet_extras.py", {"dump", xlsxDir + "/ranges.xlsx", folder / "ranges.json"}));
  const nlohmann::json got = ReadJson(folder / "ranges.json");
  // The order counts too, since JSON arrays compare element by element.
  EXPECT_EQ(got["sheets"][0]["print_area"], nlohmann::json::array({"$A$1:$B$3", "$D$5:$E$6"})) << got.dump();
}

}  // namespace OdsViewPartsOutsideTestFile
