// Number formats of several sections, spans of time, cell lines, turned and indented text,
// formulas over a span of sheets and page setup in ODS, against LibreOffice in both directions.
//
// Consumer: an ODS we write, converted by LibreOffice to XLSX and read by openpyxl.
// Producer: the same parts written by openpyxl into an XLSX, converted by LibreOffice to ODS and
// read by us.

#include <filesystem>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"

namespace OdsPrintAndFormatsOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using namespace QdvTest;

namespace {

// One row of the format table. The builder writes Value with Code at Address, and the reading test
// expects the same Code there from the script's workbook, so the table and the script have to
// agree.
struct TFormatCase {
  const char16_t* Address;
  double Value;
  const char16_t* Code;
};
// A1 has sections for positive, negative, zero and text. In A2 150 meets the condition >100 and
// shows as 150.0. The final comma in A3 divides by a thousand, giving 1,234.6. The empty third
// section of A4 shows nothing for zero. In B1 1.75 days are 42 hours, and [h] lets them run past
// 24: 42:00:00.
const TFormatCase Formats[] = {{u"A1", 5, u"0;-0;\"zero\";\"txt: \"@"},
                               {u"A2", 150, u"[>100][Green]0.0;[<0][Red]-0.0;0.00"},
                               {u"A3", 1234567.891, u"#,##0.0,"},
                               {u"A4", 0, u"0.00;-0.00;;@"},
                               {u"B1", 1.75, u"[h]:mm:ss"}};
// The name is both the text of the cell and the style name expected from openpyxl. The position
// sets the row, thin in C1 to hair in C7, so the order has to match the script's workbook as well.
const std::pair<TBorderLineStyle, const char*> Lines[] = {
    {blsThin, "thin"},     {blsMedium, "medium"}, {blsThick, "thick"}, {blsDashed, "dashed"},
    {blsDotted, "dotted"}, {blsDouble, "double"}, {blsHair, "hair"}};

void PutFormatted(TWorksheet& ASheet, const char16_t* AAddress, TCellValue AValue, const TCellFormat& AFormat) {
  TCell c;
  c.Value = std::move(AValue);
  c.FormatOverride = AFormat;
  c.HasFormatOverride = true;
  ASheet.SetCell(TCellAddress::FromA1(AAddress), c);
}

void BuildBook(TWorkbook& ABook) {
  ABook.NewWorkbook();
  // This reference is used again at the end, after two sheets have been added, so it relies on
  // sheets keeping their address while the workbook grows.
  TWorksheet& s = *ABook.GetSheet(0);
  s.SetName(u"Print");
  for (const TFormatCase& f : Formats) {
    TCellFormat format = TCellFormat::Default();
    format.NumberFormat = f.Code;
    PutFormatted(s, f.Address, TCellValue::FromNumber(f.Value), format);
  }
  int32_t row = 1;
  for (const auto& [style, name] : Lines) {
    TCellFormat format = TCellFormat::Default();
    format.Border.Bottom = {style, TColorRef::FromARGB(0xFF000000u)};
    // The address string is a temporary that lives until the call ends, which is long enough for
    // c_str().
    PutFormatted(s, (u"C" + IntToText(row++)).c_str(), TCellValue::FromText(Utf8ToUtf16(name)), format);
  }
  TCellFormat stacked = TCellFormat::Default();
  // These are the rotation values of XLSX: 255 means stacked letters, and values above 90 turn the
  // text downwards, so 135 is 45 degrees down.
  stacked.Alignment.TextRotation = 255;
  PutFormatted(s, u"D1", TCellValue::FromText(u"stacked"), stacked);
  TCellFormat down = TCellFormat::Default();
  down.Alignment.TextRotation = 135;
  PutFormatted(s, u"D2", TCellValue::FromText(u"down"), down);
  TCellFormat indent = TCellFormat::Default();
  indent.Alignment.Horizontal = haLeft;
  indent.Alignment.Indent = 3;
  PutFormatted(s, u"D3", TCellValue::FromText(u"indent"), indent);
  TPageSetup& page = s.PageSetup();
  page.SetOrientation(poLandscape);
  page.SetPaperSize(psA4);
  page.SetScalePercent(80);
  // Margins are in inches. The six values differ from one another, so two sides exchanged on the
  // way would be noticed.
  page.SetMarginLeft(0.5);
  page.SetMarginRight(0.6);
  page.SetMarginTop(1.2);
  page.SetMarginBottom(1.1);
  page.SetMarginHeader(0.4);
  page.SetMarginFooter(0.35);
  // The three parts are left, centre and right. The empty ones matter too: they are expected back
  // as null from the XLSX.
  page.SetHeader({u"", u"&A report", u""});
  page.SetFooter({u"&D", u"", u"Page &P of &N"});
  page.SetPrintGridlines(true);
  page.SetCenterHorizontally(true);
  page.SetTitleRows(1, 2);
  page.SetTitleCols(1, 1);
  // Both sheets lie next to each other after Print, so the span North:South takes in exactly these
  // two and the sum is 2 + 3 = 5.
  ABook.AddSheet(u"North")->SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(2));
  ABook.AddSheet(u"South")->SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(3));
  TCell sum;
  sum.Value = TCellValue::FromFormula(u"=SUM(North:South!A1)");
  sum.SetCachedResult(TCellValue::FromNumber(5));
  s.SetCell(TCellAddress::FromA1(u"E1"), sum);
}

}  // namespace

TEST(OdsPrintAndFormatsOutside, LibreOfficeReadsWhatWeWrite) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  TWorkbook book;
  BuildBook(book);
  const std::string file = folder / "print.ods";
  TOdsWriter::SaveToFile(book, file);
  const std::string xlsxDir = folder / "xlsx";
  std::filesystem::create_directories(xlsxDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, file, xlsxDir, "xlsx"));
  ASSERT_TRUE(RunScript(folder, "ods_print_and_formats.py", {"dump", xlsxDir + "/print.xlsx", folder / "print.json"}));
  const nlohmann::json got = ReadJson(folder / "print.json");
  const nlohmann::json& s = got["sheets"][0];
  const nlohmann::json& cells = s["cells"];
  // LibreOffice's own spellings of the same codes.
  EXPECT_EQ(cells["A1"]["format"], "0;\\-0;\"zero\";\"txt: \"@") << cells.dump();
  EXPECT_EQ(cells["A2"]["format"], "[>100][GREEN]0.0;[<0][RED]\\-0.0;0.00");
  EXPECT_EQ(cells["A3"]["format"], "#,##0.0,");
  // The empty section comes back as an empty quoted text, which shows nothing for zero just the
  // same.
  EXPECT_EQ(cells["A4"]["format"], "0.00;\\-0.00;\"\";@");
  // The span has to arrive as a number of days, since get<double>() throws on a text.
  EXPECT_NEAR(cells["B1"]["value"].get<double>(), 1.75, 1e-9);
  int32_t row = 1;
  for (const auto& [style, name] : Lines) {
    const std::string address = "C" + std::to_string(row++);
    EXPECT_EQ(cells[address]["bottom"], name) << address;
  }
  EXPECT_EQ(cells["D1"]["rotation"], 255);
  EXPECT_EQ(cells["D2"]["rotation"], 135);
  EXPECT_EQ(cells["D3"]["indent"], 3);
  // The single cell of the span comes back as the range A1:A1, which names the same cell.
  EXPECT_EQ(cells["E1"]["value"], "=SUM(North:South!A1:A1)");
  EXPECT_EQ(s["orientation"], "landscape");
  EXPECT_EQ(s["paper"], 9);
  EXPECT_EQ(s["scale"], 80);
  const std::vector<double> margins = s["margins"].get<std::vector<double>>();
  // The order is left, right, top, bottom, header, footer, so indexes 2 and 3, which get the wider
  // tolerance, are top and bottom.
  const double want[] = {0.5, 0.6, 1.2, 1.1, 0.4, 0.35};
  ASSERT_EQ(margins.size(), 6u);
  // LibreOffice measures the header's own line from its font: the top and bottom margins come
  // back within a few hundredths of an inch.
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(margins[i], want[i], i == 2 || i == 3 ? 0.03 : 1e-3) << i;
  EXPECT_EQ(s["header"], nlohmann::json::array({nullptr, "&A report", nullptr}));
  EXPECT_EQ(s["footer"], nlohmann::json::array({"&D", nullptr, "Page &P of &N"}));
  EXPECT_EQ(s["gridlines"], true);
  EXPECT_EQ(s["centred"], true);
  // Title rows 1 to 2 and title column 1 come back as whole-row and whole-column ranges.
  EXPECT_EQ(s["titles"], nlohmann::json::array({"$1:$2", "$A:$A"}));
  // A sheet without a header or footer gets none of LibreOffice's own.
  EXPECT_EQ(got["sheets"][1]["header"], nlohmann::json::array({nullptr, nullptr, nullptr}));
  EXPECT_EQ(got["sheets"][1]["footer"], nlohmann::json::array({nullptr, nullptr, nullptr}));
}

TEST(OdsPrintAndFormatsOutside, WeReadWhatLibreOfficeWrites) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  const std::string xlsx = folder / "print.xlsx";
  ASSERT_TRUE(RunScript(folder, "ods_print_and_formats.py", {"write", xlsx}));
  const std::string odsDir = folder / "ods";
  std::filesystem::create_directories(odsDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, xlsx, odsDir, "ods"));
  TWorkbook book;
  TOdsReader::LoadFromFile(book, odsDir + "/print.ods");
  ASSERT_EQ(book.SheetCount(), 3);
  const TWorksheet& s = *book.GetSheet(0);
  // Resolving gives the format in effect for the cell, wherever the reader stored it, so the
  // checks don't depend on a style or an override being used.
  auto format = [&](const char16_t* AAddress) {
    return s.ResolveFormat(TCellAddress::FromA1(AAddress), &book.StyleSheet());
  };
  // The codes must equal the table's to the letter. LibreOffice's spellings, such as the escaped
  // minus or GREEN in capitals, aren't accepted in this direction.
  for (const TFormatCase& f : Formats) EXPECT_EQ(U8(format(f.Address).NumberFormat), U8(f.Code)) << U8(f.Address);
  EXPECT_NEAR(s.GetCell(TCellAddress::FromA1(u"B1")).Value.Number, 1.75, 1e-9);
  int32_t row = 1;
  for (const auto& [style, name] : Lines)
    EXPECT_EQ(format((u"C" + IntToText(row++)).c_str()).Border.Bottom.Style, style) << name;
  EXPECT_EQ(format(u"D1").Alignment.TextRotation, 255);
  EXPECT_EQ(format(u"D2").Alignment.TextRotation, 135);
  EXPECT_EQ(format(u"D3").Alignment.Indent, 3);
  // Here the span has to end in A1, not in the A1:A1 that LibreOffice writes into an XLSX.
  EXPECT_EQ(U8(s.GetCell(TCellAddress::FromA1(u"E1")).Value.Formula), "=SUM(North:South!A1)");
  const TPageSetup& page = s.PageSetup();
  EXPECT_EQ(page.Orientation(), poLandscape);
  EXPECT_EQ(page.PaperSize(), psA4);
  EXPECT_EQ(page.ScalePercent(), 80);
  EXPECT_NEAR(page.MarginLeft(), 0.5, 1e-3);
  EXPECT_NEAR(page.MarginRight(), 0.6, 1e-3);
  // Top and bottom are held to the same narrow tolerance as the other margins, unlike the 0.03
  // inch allowed in the other direction.
  EXPECT_NEAR(page.MarginTop(), 1.2, 1e-3);
  EXPECT_NEAR(page.MarginBottom(), 1.1, 1e-3);
  EXPECT_NEAR(page.MarginHeader(), 0.4, 1e-3);
  EXPECT_NEAR(page.MarginFooter(), 0.35, 1e-3);
  EXPECT_EQ(U8(page.Header().Center), "&A report");
  EXPECT_EQ(U8(page.Footer().Left), "&D");
  EXPECT_EQ(U8(page.Footer().Right), "Page &P of &N");
  EXPECT_TRUE(page.PrintGridlines());
  EXPECT_TRUE(page.CenterHorizontally());
  // The second sheet has to stay without a centre header, so the first sheet's "&A report" must
  // not spread to it.
  EXPECT_TRUE(book.GetSheet(1)->PageSetup().Header().Center.empty());
}

}  // namespace OdsPrintAndFormatsOutsideTestFile
