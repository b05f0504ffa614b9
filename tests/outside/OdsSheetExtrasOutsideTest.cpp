// Sheet parts besides cells in ODS, against LibreOffice in both directions.
//
// Consumer: comments, hyperlinks, conditional formats, print area, row groups and the 1904 null
// date of an ODS we write, converted by LibreOffice to XLSX and read by openpyxl.
// Producer: the same parts written by openpyxl into an XLSX, converted by LibreOffice to ODS and
// read by us.
// LibreOffice headless opens no view, so it neither applies nor writes view settings (active
// sheet, frozen panes, zoom, cursor); those are checked by our own round trips only.

#include <filesystem>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"

namespace OdsSheetExtrasOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using namespace QdvTest;

namespace {

// Sends sheet parts through LibreOffice in both directions and checks what arrives. BuildBook
// fills an empty book with one example of each part, and the first test saves that book as ODS,
// converts it to XLSX and compares openpyxl's JSON dump with the same literals. The second test
// starts from an XLSX that the script writes, converts it to ODS and loads it with our reader, so
// BuildBook plays no part there. The expected values are repeated by hand, so a changed part needs
// the matching change in its checks.
void BuildBook(TWorkbook& ABook) {
  ABook.NewWorkbook();
  ABook.SetDate1904(true);
  TWorksheet& s = *ABook.GetSheet(0);
  s.SetName(u"Parts Sheet");
  for (int32_t row = 1; row <= 10; ++row) s.SetCellValue(TCellAddress::Create(1, row), TCellValue::FromNumber(row));
  s.SetCellValue(TCellAddress::FromA1(u"B1"), TCellValue::FromText(u"site"));
  // The column comes first here and in SetComment: 2, 1 is B1, while 3, 2 below is C2.
  s.SetHyperlink(2, 1, u"https://example.org/page");
  s.Comments().SetComment(1, 1, u"Ann", u"check this");
  // C2 gets no value anywhere, so this comment has to survive without a filled cell under it.
  s.Comments().SetComment(3, 2, u"Bo", u"on an empty cell");
  TConditionalFormatRule big;
  big.Ranges = {TCellRange::FromA1(u"A1:A10")};
  big.Operator_ = cfoGreaterThan;
  big.Formula1 = u"5";
  big.HasFill = true;
  big.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFC7CEu));
  // The order of the two AddRule calls matters, because the test expects this rule at index 0 and
  // the between rule at index 1.
  s.ConditionalFormats().AddRule(big);
  TConditionalFormatRule mid;
  mid.Ranges = {TCellRange::FromA1(u"A1:A10")};
  mid.Operator_ = cfoBetween;
  mid.Formula1 = u"2";
  mid.Formula2 = u"4";
  mid.HasBold = true;
  mid.Bold = true;
  s.ConditionalFormats().AddRule(mid);
  s.SetFrozenRows(2);
  s.SetFrozenCols(1);
  s.PageSetup().SetPrintArea(TCellRange::FromA1(u"A1:B10"));
  // Only rows 3 to 6 get a level; the test compares the whole set of levels, so a level on another
  // row would fail it.
  for (int32_t row = 3; row <= 6; ++row) s.Sizing().SetRowOutlineLevel(row, 1);
  TWorksheet& o = *ABook.AddSheet(u"Second");
  o.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(1));
  ABook.SetActiveSheetIndex(1);
}

}  // namespace

TEST(OdsSheetExtrasOutside, LibreOfficeReadsTheSheetPartsWeWrite) {
  // Both programs are needed, one to convert and one to read the result, so a machine that lacks
  // either skips the test instead of failing it.
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  TWorkbook book;
  BuildBook(book);
  const std::string file = folder / "parts.ods";
  TOdsWriter::SaveToFile(book, file);
  // The converted file keeps the base name parts and only changes its extension, so it gets a
  // directory of its own beside the source.
  const std::string xlsxDir = folder / "xlsx";
  std::filesystem::create_directories(xlsxDir);
  // A failed conversion ends the test here, since the later steps would have no file to read.
  ASSERT_TRUE(ConvertWithLibreOffice(folder, file, xlsxDir, "xlsx"));
  ASSERT_TRUE(RunScript(folder, "ods_sheet_extras.py", {"dump", xlsxDir + "/parts.xlsx", folder / "parts.json"}));
  const nlohmann::json got = ReadJson(folder / "parts.json");
  const nlohmann::json& s = got["sheets"][0];
  EXPECT_EQ(s["name"], "Parts Sheet");
  EXPECT_EQ(s["comments"]["A1"]["text"], "check this") << s["comments"].dump();
  EXPECT_EQ(s["comments"]["A1"]["author"], "Ann");
  EXPECT_EQ(s["comments"]["C2"]["text"], "on an empty cell");
  EXPECT_EQ(s["links"]["B1"], "https://example.org/page") << s["links"].dump();
  // The size is asserted, not just expected, because the lines below index elements 0 and 1, and
  // nlohmann does not check an index into a const array.
  ASSERT_EQ(s["conditions"].size(), 2u) << s["conditions"].dump();
  EXPECT_EQ(s["conditions"][0]["type"], "cellIs");
  EXPECT_EQ(s["conditions"][0]["operator"], "greaterThan");
  // The operands arrive as a list of strings: one for greaterThan, two for between.
  EXPECT_EQ(s["conditions"][0]["formula"], nlohmann::json::array({"5"}));
  EXPECT_EQ(s["conditions"][0]["sqref"], "A1:A10");
  EXPECT_EQ(s["conditions"][0]["fill"], "FFFFC7CE") << s["conditions"].dump();
  EXPECT_EQ(s["conditions"][1]["operator"], "between");
  EXPECT_EQ(s["conditions"][1]["formula"], nlohmann::json::array({"2", "4"}));
  EXPECT_EQ(s["conditions"][1]["bold"], true);
  EXPECT_EQ(s["print_area"], nlohmann::json::array({"$A$1:$B$10"}));
  // nlohmann builds an object from pairs that start with a string, so the row numbers are text
  // keys here.
  EXPECT_EQ(s["row_levels"], (nlohmann::json{{"3", 1}, {"4", 1}, {"5", 1}, {"6", 1}})) << s["row_levels"].dump();
  EXPECT_EQ(got["epoch1904"], true);
}

TEST(OdsSheetExtrasOutside, WeReadTheSheetPartsLibreOfficeWrites) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  const std::string xlsx = folder / "parts.xlsx";
  // The script's write mode makes the source workbook, so the literals checked below have to agree
  // with what it writes.
  ASSERT_TRUE(RunScript(folder, "ods_sheet_extras.py", {"write", xlsx}));
  const std::string odsDir = folder / "ods";
  std::filesystem::create_directories(odsDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, xlsx, odsDir, "ods"));
  TWorkbook book;
  TOdsReader::LoadFromFile(book, odsDir + "/parts.ods");
  ASSERT_EQ(book.SheetCount(), 2);
  const TWorksheet& s = *book.GetSheet(0);
  EXPECT_TRUE(book.Date1904());
  TCellComment comment;
  ASSERT_TRUE(s.Comments().TryGet(1, 1, comment));
  EXPECT_EQ(U8(comment.Text), "check this");  // LibreOffice keeps no author of an XLSX comment
  std::u16string target;
  ASSERT_TRUE(s.FindHyperlink(2, 1, target));
  EXPECT_EQ(U8(target), "https://example.org/page");
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"B1")).Value, TCellValue::FromText(u"site"));
  ASSERT_EQ(s.ConditionalFormats().Count(), 2);
  const TConditionalFormatRule big = s.ConditionalFormats().GetRule(0);
  EXPECT_EQ(big.Operator_, cfoGreaterThan);
  EXPECT_EQ(U8(big.Formula1), "5");
  EXPECT_EQ(big.Ranges, std::vector<TCellRange>{TCellRange::FromA1(u"A1:A10")});
  EXPECT_TRUE(big.HasFill);
  // The mask drops the alpha byte, so 0xFFFFC7CE and 0x00FFC7CE both pass as 0xFFC7CE.
  EXPECT_EQ(big.Fill.ForegroundColor.ARGB & 0xFFFFFFu, 0xFFC7CEu);
  const TConditionalFormatRule mid = s.ConditionalFormats().GetRule(1);
  EXPECT_EQ(mid.Operator_, cfoBetween);
  EXPECT_EQ(U8(mid.Formula1), "2");
  EXPECT_EQ(U8(mid.Formula2), "4");
  EXPECT_TRUE(mid.HasBold && mid.Bold);
  ASSERT_TRUE(s.PageSetup().HasPrintArea());
  EXPECT_EQ(s.PageSetup().PrintArea(), TCellRange::FromA1(u"A1:B10"));
  for (int32_t row = 3; row <= 6; ++row) EXPECT_EQ(s.Sizing().GetRowOutlineLevel(row), 1) << row;
  // Row 7 is the first one after the group and must be back at level 0; the columns below are
  // checked likewise, with C and D inside their group and E outside.
  EXPECT_EQ(s.Sizing().GetRowOutlineLevel(7), 0);
  EXPECT_EQ(s.Sizing().GetColOutlineLevel(3), 1);
  EXPECT_EQ(s.Sizing().GetColOutlineLevel(4), 1);
  EXPECT_EQ(s.Sizing().GetColOutlineLevel(5), 0);
}

}  // namespace OdsSheetExtrasOutsideTestFile
