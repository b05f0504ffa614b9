// Our ODS files as LibreOffice reads them, against LibreOffice's own reading of the same workbook
// saved as XLSX: both opened by LibreOffice (recalculating every formula on load) and written
// out as XLSX, then read by openpyxl. Values, number formats, fills, the formats of rows and
// columns, column widths, page margins, charts and names must come out the same. Then a few
// workbooks of the excel-calc corpus the same way, cell for cell.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace OdsAsOthersReadOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using namespace QdvTest;
using nlohmann::json;

// An XLSX file as openpyxl reads it, as JSON; null when the script failed.
json ReadWithOpenpyxl(const TTempFolder& AFolder, const std::string& AFile) {
  const std::string out = AFile + ".json";
  return RunScript(AFolder, "ods_as_others_read.py", {AFile, out}) ? ReadJson(out) : json();
}

// AInputs converted to XLSX in one run of LibreOffice, each read back by openpyxl as JSON.
std::vector<json> AsLibreOfficeReadsThem(const TTempFolder& AFolder, const std::vector<std::string>& AInputs) {
  const std::string outDir = AFolder / "lo";
  fs::create_directories(outDir);
  std::string command = std::string(HangGuard) + Soffice +
                        " -env:UserInstallation=" + Quoted("file://" + (AFolder / "lo-profile")) +
                        " --headless --norestore --convert-to xlsx" + " --outdir " + Quoted(outDir);
  for (const std::string& input : AInputs) command += ' ' + Quoted(input);
  const int status = std::system((command + " >" + Quoted(AFolder / "soffice.log") + " 2>&1").c_str());
  std::vector<json> read;
  for (const std::string& input : AInputs) {
    const std::string produced = outDir + "/" + fs::path(input).stem().string() + ".xlsx";
    if (status != 0 || !fs::exists(produced)) {
      ADD_FAILURE() << "LibreOffice did not convert " << input << ":\n" << ReadText(AFolder / "soffice.log");
      return {};
    }
    read.push_back(ReadWithOpenpyxl(AFolder, produced));
    if (read.back().is_null()) return {};
  }
  return read;
}

int32_t FilledStyle(TWorkbook& ABook, uint32_t AArgb, const char16_t* ANumberFormat = u"General") {
  TCellFormat format = ABook.StyleSheet().GetCellXf(0);
  if (AArgb != 0) format.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(AArgb));
  format.NumberFormat = ANumberFormat;
  return ABook.StyleSheet().AddCellXf(format);
}

void Put(TWorksheet& ASheet, const char16_t* AAt, const TCellValue& AValue, int32_t AStyle = 0) {
  ASheet.StoreValueQuietly(TCellAddress::FromA1(AAt), AValue, AStyle);
}

void PutFormula(TWorksheet& ASheet, const char16_t* AAt, const char16_t* AFormula) {
  TCell cell = TCell::CreateEmpty();
  cell.Value = TCellValue::FromFormula(AFormula);
  ASheet.SetCell(TCellAddress::FromA1(AAt), cell);
}

// A workbook of what users' files hold and an ODS save once lost: structured references with
// lookups, an error value, formatted rows and a formatted column, set widths, a run of equal rows,
// a header and a footer, a 3-D pie with category labels, a name into another workbook.
void BuildFixture(TWorkbook& ABook) {
  TWorksheet& s = *ABook.GetSheet(0);
  s.SetName(u"Data");
  const char16_t* items[] = {u"Apple", u"Pear", u"Plum", u"Fig"};
  Put(s, u"A1", TCellValue::FromText(u"Item"));
  Put(s, u"B1", TCellValue::FromText(u"Sales"));
  for (int32_t r = 2; r <= 5; ++r) {
    s.StoreValueQuietly(TCellAddress::Create(1, r), TCellValue::FromText(items[r - 2]), 0);
    s.StoreValueQuietly(TCellAddress::Create(2, r), TCellValue::FromNumber(r * 12.5), 0);
  }
  s.Tables().Add(std::make_unique<TSheetTable>(u"Table6", TCellRange::FromA1(u"A1:B5")));
  s.RefreshTableColumnNames();
  PutFormula(s, u"D1", u"=SUBTOTAL(109,Table6[Sales])");
  PutFormula(s, u"D2", u"=INDEX(Table6[Sales],MATCH(\"Pear\",Table6[Item],0))");
  PutFormula(s, u"D3", u"=SUM(IFERROR(B2:B5/(B2:B5-25),0))");
  PutFormula(s, u"D4", u"=VLOOKUP(\"Plum\",Table6,2,FALSE)*2");
  Put(s, u"E2", TCellValue::FromError(ceNA));
  // Bands of rows and a column of dates, with cells of their own in them.
  s.Sizing().SetRowFormat(7, 9, FilledStyle(ABook, 0xFFDDEEFF));
  Put(s, u"A8", TCellValue::FromText(u"band"), FilledStyle(ABook, 0xFFDDEEFF));
  s.Sizing().SetColumnFormat(6, 6, FilledStyle(ABook, 0, u"yyyy-mm-dd"), false);
  Put(s, u"F2", TCellValue::FromNumber(45000), FilledStyle(ABook, 0, u"yyyy-mm-dd"));
  s.Sizing().SetColWidthChars(1, 36.14);
  s.Sizing().SetColWidthChars(2, 18.88);
  for (int32_t r = 20; r <= 219; ++r)
    for (int32_t c = 1; c <= 3; ++c) s.StoreValueQuietly(TCellAddress::Create(c, r), TCellValue::FromNumber(0), 0);
  TPageSetup& page = s.PageSetup();
  page.SetMarginTop(1.0);
  page.SetMarginHeader(0.5);
  page.SetMarginBottom(0.6);
  page.SetMarginFooter(0.3);
  page.SetHeader({u"", u"&A", u""});
  page.SetFooter({u"", u"Page &P", u""});
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  chart->ChartType = sctPie;
  chart->ChartIs3D = true;
  chart->PlotLabels.Assigned = chart->PlotLabels.ShowCatName = chart->PlotLabels.ShowPercent = true;
  chart->Anchor.Kind = dakOneCell;
  chart->Anchor.FromCol = 8;
  chart->Anchor.FromRow = 2;
  chart->Anchor.ExtCxEmu = 4 * EmuPerInch;
  chart->Anchor.ExtCyEmu = 3 * EmuPerInch;
  TSheetChartSeries series;
  series.ValuesFormula = u"Data!$B$2:$B$5";
  series.CategoriesFormula = u"Data!$A$2:$A$5";
  chart->SetSeries({series});
  s.Drawings().Add(std::move(chart));
  TExternalLinkPart link;
  const std::string linkXml =
      "<externalLink xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><externalBook r:id=\"rId1\">"
      "<sheetNames><sheetName val=\"Prices\"/></sheetNames></externalBook></externalLink>";
  const std::string linkRels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath\" "
      "Target=\"file:///tmp/prices.xlsx\" TargetMode=\"External\"/></Relationships>";
  link.Xml.assign(linkXml.begin(), linkXml.end());
  link.RelsXml.assign(linkRels.begin(), linkRels.end());
  ABook.ExternalLinks().push_back(std::move(link));
  ABook.SetNamedFormula(u"Far", u"=[1]Prices!$B$2*2");
  TFormulaEvaluator(&ABook).RecalculateAll();
}

TEST(OdsAsOthersRead, LibreOfficeFindsInOurOdsWhatItFindsInTheWorkbook) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  RecalculatingProfile(folder);
  TWorkbook book;
  BuildFixture(book);
  const std::string xlsx = folder / "original.xlsx", ods = folder / "ours.ods";
  TXlsxWriter::SaveToFile(book, xlsx);
  TOdsWriter::SaveToFile(book, ods);
  const std::vector<json> read = AsLibreOfficeReadsThem(folder, {xlsx, ods});
  ASSERT_EQ(read.size(), 2u);
  const json& want = read[0]["sheets"][0];
  const json& got = read[1]["sheets"][0];
  // Every value, computed anew from the formulas.
  for (const auto& [at, cell] : want["cells"].items()) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(got["cells"].contains(at));
    EXPECT_EQ(got["cells"][at]["value"], cell["value"]);
    EXPECT_EQ(got["cells"][at]["format"], cell["format"]);
    EXPECT_EQ(got["cells"][at]["fill"], cell["fill"]);
  }
  EXPECT_EQ(got["cells"]["D1"]["value"], 175);
  EXPECT_EQ(got["cells"]["D4"]["value"], 100);
  EXPECT_EQ(got["cells"]["E2"]["value"], "#N/A");
  // The rows' and the column's own formats; the widths as the workbook gives them.
  for (const char* row : {"7", "9"}) {
    ASSERT_TRUE(want["rows"].contains(row) && got["rows"].contains(row)) << got["rows"].dump();
    EXPECT_EQ(got["rows"][row]["fill"], want["rows"][row]["fill"]) << row;
  }
  ASSERT_TRUE(want["columns"].contains("F") && got["columns"].contains("F")) << got["columns"].dump();
  EXPECT_EQ(got["columns"]["F"]["format"], want["columns"]["F"]["format"]) << got["columns"].dump();
  for (const char* column : {"A", "B"}) {
    SCOPED_TRACE(column);
    ASSERT_TRUE(want["columns"].contains(column) && got["columns"].contains(column)) << got["columns"].dump();
    EXPECT_NEAR(got["columns"][column]["width"].get<double>(), want["columns"][column]["width"].get<double>(), 0.15);
  }
  // LibreOffice gives the header and footer blocks of our file a point less than of its own.
  for (const char* margin : {"top", "bottom", "header", "footer"})
    EXPECT_NEAR(got["margins"][margin].get<double>(), want["margins"][margin].get<double>(), 1.1 / 72) << margin;
  // The name into another workbook names it, not an error.
  ASSERT_TRUE(read[1]["names"].contains("Far")) << read[1]["names"].dump();
  EXPECT_EQ(read[1]["names"]["Far"].get<std::string>().find("#REF"), std::string::npos) << read[1]["names"].dump();
  EXPECT_EQ(read[1]["names"]["Far"], read[0]["names"]["Far"]) << read[0]["names"].dump();
  ASSERT_EQ(got["charts"].size(), 1u);
  EXPECT_EQ(got["charts"][0], want["charts"][0]);
}

// Workbooks of the corpus: LibreOffice computes from our ODS the values it computes from the
// file, or where it computes another there, the value the file kept from the program that made it.
TEST(OdsAsOthersRead, CorpusWorkbooksComputeAlike) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  const char* const files[] = {"LOOKUP_AND_REFERENCE/HVLOOKUP.xlsx", "LOOKUP_AND_REFERENCE/MATCH.xlsx",
                               "LOGICAL/IFERROR.xlsx", "TEXT/TEXTJOIN.xlsx", "DATE_AND_TIME/DAYS_DAYS360.xlsx"};
  TTempFolder folder;
  RecalculatingProfile(folder);
  std::vector<std::string> inputs;
  for (const char* file : files) {
    const fs::path source = fs::path(CorpusDir()) / "excel-calc" / file;
    ASSERT_TRUE(fs::exists(source)) << source;
    const std::string stem = fs::path(file).stem().string();
    fs::copy_file(source, folder / (stem + ".xlsx"));
    TWorkbook book;
    TXlsxReader::LoadFromFile(book, source.string());
    TFormulaEvaluator(&book).RecalculateAll();
    TOdsWriter::SaveToFile(book, folder / (stem + "-ours.ods"));
    inputs.push_back(folder / (stem + ".xlsx"));
    inputs.push_back(folder / (stem + "-ours.ods"));
  }
  const std::vector<json> read = AsLibreOfficeReadsThem(folder, inputs);
  ASSERT_EQ(read.size(), inputs.size());
  int64_t cells = 0, alike = 0;
  for (size_t i = 0; i < read.size(); i += 2) {
    SCOPED_TRACE(inputs[i]);
    const json kept = ReadWithOpenpyxl(folder, inputs[i]);
    ASSERT_EQ(read[i]["sheets"].size(), read[i + 1]["sheets"].size());
    for (size_t s = 0; s < read[i]["sheets"].size(); ++s)
      for (const auto& [at, cell] : read[i]["sheets"][s]["cells"].items()) {
        ++cells;
        const json& ours = read[i + 1]["sheets"][s]["cells"];
        const json original = kept["sheets"][s]["cells"].value(at, json())["value"];
        if (ours.contains(at) && (ours[at]["value"] == cell["value"] || ours[at]["value"] == original)) ++alike;
        else
          std::printf("    %s sheet %zu %s: %s | %s\n", inputs[i].c_str(), s, at.c_str(), cell["value"].dump().c_str(),
                      ours.value(at, json()).dump().c_str());
      }
  }
  std::printf("  LibreOffice on our ODS of %zu corpus workbooks: %lld of %lld cells alike\n", inputs.size() / 2,
              static_cast<long long>(alike), static_cast<long long>(cells));
  EXPECT_GT(cells, 0);
  // One cell differs: MATCH of an empty cell finds a cell holding an empty text in our file, where
  // LibreOffice reads the original's as no text at all.
  EXPECT_GE(alike, 845);
}

}  // namespace OdsAsOthersReadOutsideTestFile
