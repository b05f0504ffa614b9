// ODS files against LibreOffice, in both directions.
//
// Consumer: the ODS files we write, converted by LibreOffice to XLSX, read by openpyxl with the
// same values, formulas, number formats, merges, validations and names; converted to CSV (as
// shown) with the same texts we show.
// Producer: an XLSX we write (every value type, styles, number formats, merges, validations,
// names, row groups, hidden and repeated rows) converted by LibreOffice to ODS; we read that ODS
// and show what LibreOffice shows in its own CSV export of the same file.

#include <filesystem>
#include <sstream>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace OdsOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using namespace QdvTest;

namespace {

// "Sheet1" CSV rows as LibreOffice writes them: "," between fields, quotes around fields that
// need them, doubled quotes inside.
std::vector<std::vector<std::string>> ParseCsv(const std::string& AText) {
  // Parsing starts with one open, empty row, so rows.back() is valid from the first character on.
  // Text with nothing in it leaves that row empty, and the last check drops it, giving no rows.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    // Inside quotes a comma or line break belongs to the field. The fixture's A13 holds a newline,
    // so without this its text would split into two rows and the rows below would no longer match
    // their sheet row numbers.
    if (quoted) {
      // Two quotes in a row stand for one, and the extra ++i skips the second. This test has to
      // come before the closing-quote test, or the first of the pair would end the quoted part.
      if (c == '"' && i + 1 < AText.size() && AText[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one row end. Without the skip the LF would add a row holding one empty
      // field.
      if (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
      rows.back().push_back(field);
      field.clear();
      // The next row is opened at once, so text that ends with a line break leaves an empty row
      // behind. For "a,b\n" the rows are then {a,b} and {}, and the second is popped after the
      // loop.
      rows.emplace_back();
    } else {
      field += c;
      any = true;
    }
  }
  // Text without a final line break still has a field pending here. For "a," the field is empty
  // but the row already holds "a", so the empty second field is kept too.
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  (void)any;
  return rows;
}

// Converts to CSV, every sheet as shown, one file per sheet ("<stem>-<sheet>.csv").
bool ConvertToCsvAsShown(const TTempFolder& AFolder, const std::string& AInput, const std::string& AOutDir) {
  // The profile lies in the test's own temporary folder, so the run neither reads nor changes the
  // user's settings and doesn't hand its work to a LibreOffice that is already open.
  const std::string profile = "file://" + (AFolder / "lo-profile");
  // The options after the filter name are read by position. The empty one between two commas has
  // to stay, or the later ones, which ask for shown texts and for every sheet, would shift.
  const std::string command = std::string(HangGuard) + Soffice + " -env:UserInstallation=" + Quoted(profile) +
                              " --headless --norestore --convert-to " +
                              Quoted("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1") +
                              " --outdir " + Quoted(AOutDir) + ' ' + Quoted(AInput) + " >/dev/null 2>&1";
  // The program's output is discarded, so a failure is known here just by its exit status. Whether
  // the CSV files exist shows when the tests read them.
  return std::system(command.c_str()) == 0;
}

// Builds a cell for the fixtures. With a number format code the override starts from the default
// format, not from the style AStyle names, so a font or fill of that style isn't copied into it.
// The calls here pass a code or a style, not both.
TCell Value(TCellValue AValue, const char16_t* ACode = nullptr, int32_t AStyle = 0) {
  TCell c;
  c.Value = std::move(AValue);
  c.StyleIndex = AStyle;
  if (ACode) {
    c.FormatOverride = TCellFormat::Default();
    c.FormatOverride.NumberFormat = ACode;
    c.HasFormatOverride = true;
  }
  return c;
}

void Put(TWorksheet& ASheet, const char16_t* AAddress, const TCell& ACell) {
  ASheet.SetCell(TCellAddress::FromA1(AAddress), ACell);
}

// Fills the workbook that both value tests share. One writes it straight to ODS, the other sends
// it through XLSX, and both compare with literal cells, formulas and rule positions, so a change
// here has to be followed in both.
void BuildFixture(TWorkbook& ABook) {
  ABook.NewWorkbook();
  TWorksheet& s = *ABook.GetSheet(0);
  s.SetName(u"Values");
  TCellFormat bold = TCellFormat::Default();
  bold.Font.Bold = true;
  bold.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFFF00u));
  // The format is registered once in the style sheet and its index shared by A1 and B1. The index
  // has meaning only with this workbook's style sheet.
  const int32_t boldStyle = ABook.StyleSheet().AddCellXf(bold);
  Put(s, u"A1", Value(TCellValue::FromText(u"Kind"), nullptr, boldStyle));
  Put(s, u"B1", Value(TCellValue::FromText(u"Value"), nullptr, boldStyle));
  Put(s, u"A2", Value(TCellValue::FromText(u"number")));
  Put(s, u"B2", Value(TCellValue::FromNumber(1234.5), u"#,##0.00"));
  Put(s, u"A3", Value(TCellValue::FromText(u"percent")));
  Put(s, u"B3", Value(TCellValue::FromNumber(0.256), u"0.0%"));
  Put(s, u"A4", Value(TCellValue::FromText(u"date")));
  // Serial 45352 is March 1, 2024, and the .75 added in B5 makes it 18:00 of that day. The
  // fraction in B6 is 12.5 / 24, so it shows as 12:30:00.
  Put(s, u"B4", Value(TCellValue::FromNumber(45352), u"m/d/yyyy"));
  Put(s, u"A5", Value(TCellValue::FromText(u"datetime")));
  Put(s, u"B5", Value(TCellValue::FromNumber(45352.75), u"yyyy-mm-dd hh:mm"));
  Put(s, u"A6", Value(TCellValue::FromText(u"time")));
  Put(s, u"B6", Value(TCellValue::FromNumber(0.5208333333333334), u"h:mm:ss"));
  Put(s, u"A7", Value(TCellValue::FromText(u"boolean")));
  Put(s, u"B7", Value(TCellValue::FromBoolean(true)));
  Put(s, u"A8", Value(TCellValue::FromText(u"negative")));
  // The second section takes negative numbers and puts them in parentheses instead of writing a
  // minus sign. 99.125 lies exactly halfway between 99.12 and 99.13, so comparing the texts also
  // compares how the two programs round a tie.
  Put(s, u"B8", Value(TCellValue::FromNumber(-99.125), u"0.00;[Red](0.00)"));
  Put(s, u"A9", Value(TCellValue::FromText(u"formula")));
  TCell sum = Value(TCellValue::FromFormula(u"=SUM(B2,B8)*2"));
  // The result is set by hand and has to agree with the formula: (1234.5 - 99.125) * 2 = 2270.75.
  // The text we show for B9 comes from it and is compared with LibreOffice's.
  sum.SetCachedResult(TCellValue::FromNumber(2270.75));
  Put(s, u"B9", sum);
  Put(s, u"A10", Value(TCellValue::FromText(u"text formula")));
  // OpenDocument formulas separate arguments with semicolons where this one has commas. The
  // semicolon inside the text must survive that exchange in both directions unchanged.
  TCell text = Value(TCellValue::FromFormula(u"=IF(B2>0,\"pos;itive\",\"neg\")"));
  text.SetCachedResult(TCellValue::FromText(u"pos;itive"));
  Put(s, u"B10", text);
  Put(s, u"A11", Value(TCellValue::FromText(u"error")));
  TCell error = Value(TCellValue::FromFormula(u"=1/0"));
  error.SetCachedResult(TCellValue::FromError(ceDiv0));
  Put(s, u"B11", error);
  Put(s, u"A12", Value(TCellValue::FromText(u"scientific")));
  Put(s, u"B12", Value(TCellValue::FromNumber(12345.678), u"0.00E+00"));
  // OpenDocument collapses runs of spaces in plain text and holds line breaks as markup. The
  // double space and the newline come back only if they are written in their special forms.
  Put(s, u"A13", Value(TCellValue::FromText(u"spaces  and\nlines")));
  Put(s, u"A14", Value(TCellValue::FromText(u"merged")));
  s.MergeRange(TCellRange::FromA1(u"A14:B15"));
  // Repeated rows: identical rows one after another.
  for (int32_t row = 20; row <= 40; ++row) {
    s.SetCell(TCellAddress::Create(1, row), Value(TCellValue::FromText(u"same")));
    s.SetCell(TCellAddress::Create(2, row), Value(TCellValue::FromNumber(7)));
  }
  // These rows have the same cells as their neighbours but other row properties. The run 20 to 40
  // therefore falls into 20-21, 22-24, 25, 26-30 and 31-40, and rows joined by their cells alone
  // would lose or spread the level and the hidden row.
  for (int32_t row = 22; row <= 30; ++row) s.Sizing().SetRowOutlineLevel(row, 1);
  s.Sizing().SetRowHidden(25, true);
  TDataValidationRule list;
  list.Ranges = {TCellRange::FromA1(u"C2:C5")};
  list.ValidationType = dvtList;
  // The inner quotes are part of the formula: they mark a list written in place, not a reference
  // to cells.
  list.Formula1 = u"\"Low,High\"";
  list.AllowBlank = true;
  list.ShowInputMessage = true;
  list.Prompt = u"Choose";
  s.Validations().AddRule(list);
  TDataValidationRule whole;
  whole.Ranges = {TCellRange::FromA1(u"D2")};
  whole.ValidationType = dvtWhole;
  whole.Operator_ = dvoBetween;
  whole.Formula1 = u"1";
  whole.Formula2 = u"10";
  s.Validations().AddRule(whole);
  TWorksheet& o = *ABook.AddSheet(u"Other Sheet");
  Put(o, u"A1", Value(TCellValue::FromNumber(5)));
  // 5 from this sheet plus 1234.5 from Values gives 1239.5. The reference without a sheet name has
  // to stay on Other Sheet.
  TCell cross = Value(TCellValue::FromFormula(u"=A1+Values!B2"));
  cross.SetCachedResult(TCellValue::FromNumber(1239.5));
  Put(o, u"A2", cross);
  // Amounts is a plain range and Twice a calculation. OpenDocument keeps the two as different
  // elements, so the pair covers both.
  ABook.SetNamedFormula(u"Amounts", u"=Values!$B$2:$B$3");
  ABook.SetNamedFormula(u"Twice", u"=Values!$B$2*2");
}

// Sheets count from 0, but columns and rows from 1. The text is returned as UTF-8 so that it can
// be compared directly with the CSV fields.
std::string Shown(const TWorkbook& ABook, int ASheet, int32_t ACol, int32_t ARow) {
  return U8(ABook.GetSheet(ASheet)->GetDisplayText(TCellAddress::Create(ACol, ARow), &ABook.StyleSheet()));
}

}  // namespace

// One ODS file is converted twice: to XLSX for stored values, formulas and formats, and to CSV for
// the shown texts. The output names come from the stem "ours", so renaming the file means renaming
// the paths read below.
TEST(OdsOutside, LibreOfficeReadsTheOdsWeWrite) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  TWorkbook book;
  BuildFixture(book);
  const std::string file = folder / "ours.ods";
  TOdsWriter::SaveToFile(book, file);
  // As XLSX, through openpyxl.
  const std::string xlsxDir = folder / "xlsx";
  std::filesystem::create_directories(xlsxDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, file, xlsxDir, "xlsx"));
  ASSERT_TRUE(RunScript(folder, "xlsx_written.py", {xlsxDir + "/ours.xlsx", folder / "ours.json"}));
  const nlohmann::json got = ReadJson(folder / "ours.json");
  const nlohmann::json& cells = got["sheets"][0]["cells"];
  EXPECT_EQ(cells["B2"]["value"], "1234.5");
  EXPECT_EQ(cells["B2"]["format"], "#,##0.00");
  EXPECT_EQ(cells["B3"]["format"], "0.0%");
  EXPECT_EQ(cells["B4"]["format"], "m/d/yyyy");
  EXPECT_EQ(cells["B7"]["value"], true);
  EXPECT_EQ(cells["B9"]["value"], "=SUM(B2,B8)*2");
  EXPECT_EQ(cells["B10"]["value"], "=IF(B2>0,\"pos;itive\",\"neg\")");
  EXPECT_EQ(cells["B11"]["value"], "=1/0");
  EXPECT_EQ(cells["B12"]["format"], "0.00E+00");
  EXPECT_EQ(cells["A13"]["value"], "spaces  and\nlines");
  EXPECT_EQ(cells["A1"]["font"]["bold"], true);
  EXPECT_EQ(cells["A1"]["fill"]["fg"]["rgb"], "FFFFFF00");
  EXPECT_EQ(got["sheets"][0]["merges"], nlohmann::json::array({"A14:B15"}));
  // The count must hold before [0] and [1] are read, because on a const json an index past the end
  // is undefined.
  ASSERT_EQ(got["sheets"][0]["validations"].size(), 2u);
  EXPECT_EQ(got["sheets"][0]["validations"][0]["type"], "list");
  EXPECT_EQ(got["sheets"][0]["validations"][0]["formula1"], "\"Low,High\"");
  EXPECT_EQ(got["sheets"][0]["validations"][0]["sqref"], "C2:C5");
  EXPECT_EQ(got["sheets"][0]["validations"][1]["type"], "whole") << got["sheets"][0]["validations"].dump();
  EXPECT_EQ(got["sheets"][1]["cells"]["A2"]["value"], "=A1+Values!B2");
  // Names as they were spelt.
  EXPECT_EQ(got["names"]["Amounts"], "Values!$B$2:$B$3") << got["names"].dump();
  // The names were set with a leading "=", which the XLSX side leaves out.
  EXPECT_EQ(got["names"]["Twice"], "Values!$B$2*2");
  // As CSV, every cell shown as we show it.
  const std::string csvDir = folder / "csv";
  std::filesystem::create_directories(csvDir);
  ASSERT_TRUE(ConvertToCsvAsShown(folder, file, csvDir));
  const auto rows = ParseCsv(ReadText(csvDir + "/ours-Values.csv"));
  // The loop below reads rows by index up to 40, so fewer rows would read past the end. Rows 20 to
  // 40 have equal cells, so a row lost among them shows in this count and not in the texts.
  ASSERT_GE(rows.size(), 40u);
  for (int32_t r = 1; r <= 40; ++r)
    for (int32_t c = 1; c <= 2; ++c) {
      // A row may be shorter than two fields. A missing field counts as empty text, which is what
      // a blank cell has to show.
      const std::string lo = static_cast<size_t>(c - 1) < rows[static_cast<size_t>(r - 1)].size()
                                 ? rows[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)]
                                 : std::string();
      EXPECT_EQ(Shown(book, 0, c, r), lo) << "row " << r << " col " << c;
    }
}

TEST(OdsOutside, WeReadTheOdsLibreOfficeWrites) {
  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  TTempFolder folder;
  TWorkbook source;
  BuildFixture(source);
  const std::string xlsx = folder / "fixture.xlsx";
  // XLSX is just the way to bring the fixture to LibreOffice, so a failure below can also come
  // from the XLSX writer.
  TXlsxWriter::SaveToFile(source, xlsx);
  const std::string odsDir = folder / "ods";
  std::filesystem::create_directories(odsDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, xlsx, odsDir, "ods"));
  const std::string ods = odsDir + "/fixture.ods";
  const std::string csvDir = folder / "csv";
  std::filesystem::create_directories(csvDir);
  // The CSV is made from the same ODS that we read, not from the XLSX. Both sides then show one
  // file, and losses in the first conversion don't count as differences.
  ASSERT_TRUE(ConvertToCsvAsShown(folder, ods, csvDir));

  TWorkbook book;
  TOdsReader::LoadFromFile(book, ods);
  ASSERT_EQ(book.SheetCount(), 2);
  EXPECT_EQ(book.GetSheet(1)->Name(), u"Other Sheet");
  const char* const sheetFiles[] = {"/fixture-Values.csv", "/fixture-Other Sheet.csv"};
  for (int sheet = 0; sheet < 2; ++sheet) {
    const auto rows = ParseCsv(ReadText(csvDir + sheetFiles[sheet]));
    // Without this an empty CSV would run no comparisons and pass.
    ASSERT_FALSE(rows.empty()) << sheetFiles[sheet];
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c)
        EXPECT_EQ(Shown(book, sheet, static_cast<int32_t>(c + 1), static_cast<int32_t>(r + 1)), rows[r][c])
            << "sheet " << sheet << " row " << r + 1 << " col " << c + 1;
  }
  const TWorksheet& s = *book.GetSheet(0);
  // Values and formulas as the source had them.
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"B7")).Value, TCellValue::FromBoolean(true));
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"B9")).Value.Formula, u"=SUM(B2,B8)*2");
  // 2270.75 has an exact binary form, so comparing without a tolerance holds.
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"B9")).CachedValue.Number, 2270.75);
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"B11")).CachedValue, TCellValue::FromError(ceDiv0));
  EXPECT_EQ(book.GetSheet(1)->GetCell(TCellAddress::FromA1(u"A2")).Value.Formula, u"=A1+Values!B2");
  // Each address is resolved with the style sheet of its own workbook, since the two number their
  // styles separately. The codes of B5 and B6 aren't compared here, only their texts in the loop
  // above.
  for (const char16_t* a : {u"B2", u"B3", u"B4", u"B8", u"B12"}) {
    const TCellAddress address = TCellAddress::FromA1(a);
    EXPECT_EQ(U8(s.ResolveFormat(address, &book.StyleSheet()).NumberFormat),
              U8(source.GetSheet(0)->ResolveFormat(address, &source.StyleSheet()).NumberFormat))
        << U8(a);
  }
  EXPECT_TRUE(s.ResolveFormat(TCellAddress::FromA1(u"A1"), &book.StyleSheet()).Font.Bold);
  // Merges, validations, names, the rows after the group and the hidden row.
  ASSERT_EQ(s.Merges().Items().size(), 1u);
  EXPECT_EQ(s.Merges().Items()[0].AsRange(), TCellRange::FromA1(u"A14:B15"));
  ASSERT_EQ(s.Validations().Count(), 2);
  EXPECT_EQ(s.Validations().GetRule(0).ValidationType, dvtList);
  EXPECT_EQ(s.Validations().GetRule(0).Formula1, u"\"Low,High\"");
  EXPECT_EQ(s.Validations().GetRule(0).Ranges, std::vector<TCellRange>{TCellRange::FromA1(u"C2:C5")});
  EXPECT_EQ(s.Validations().GetRule(1).ValidationType, dvtWhole);
  EXPECT_EQ(s.Validations().GetRule(1).Formula2, u"10");
  std::u16string formula;
  // The same variable receives both formulas, so a failed lookup has to stop the test before an
  // old value is compared.
  ASSERT_TRUE(book.FindNamedFormula(u"Amounts", formula));
  EXPECT_EQ(formula, u"=Values!$B$2:$B$3");
  ASSERT_TRUE(book.FindNamedFormula(u"Twice", formula));
  EXPECT_EQ(formula, u"=Values!$B$2*2");
  // Row 40 ends the repeated run and row 31 is the first after the group. A wrong repeat count
  // would move them away from these places.
  EXPECT_EQ(Shown(book, 0, 2, 40), "7");
  EXPECT_EQ(Shown(book, 0, 1, 31), "same");
  EXPECT_TRUE(s.Sizing().IsRowHidden(25));
}

TEST(OdsOutside, ChartsOfLibreOfficeBecomeChartDrawings) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  const std::string xlsx = folder / "charts.xlsx";
  ASSERT_TRUE(RunScript(folder, "ods_chart_fixture.py", {xlsx}));
  const std::string odsDir = folder / "ods";
  std::filesystem::create_directories(odsDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, xlsx, odsDir, "ods"));
  TWorkbook book;
  TOdsReader::LoadFromFile(book, odsDir + "/charts.ods");
  const TSheetDrawingList& drawings = book.GetSheet(0)->Drawings();
  // The items are then taken by position, the column chart first and the pie second.
  ASSERT_EQ(drawings.Count(), 2);
  const TSheetDrawing& bars = *drawings.GetItem(0);
  EXPECT_EQ(bars.Kind, sdkChart);
  EXPECT_EQ(bars.ChartType, sctColumn);
  EXPECT_EQ(bars.Anchor.FromCol, 4);
  EXPECT_EQ(bars.Anchor.FromRow, 2);
  EXPECT_GT(bars.Anchor.ExtCxEmu, 0);
  ASSERT_EQ(bars.Series().size(), 1u);
  EXPECT_EQ(bars.Series()[0].Title, u"Qty");
  EXPECT_EQ(bars.Series()[0].Values, (std::vector<double>{3, 5, 2}));
  EXPECT_EQ(bars.Series()[0].Categories, (std::vector<std::u16string>{u"Apple", u"Pear", u"Plum"}));
  // The range comes back without "$" signs and without a leading "=".
  EXPECT_EQ(U8(bars.Series()[0].ValuesFormula), "Data!B2:B4");
  const TSheetDrawing& pie = *drawings.GetItem(1);
  EXPECT_EQ(pie.ChartType, sctPie);
  EXPECT_EQ(pie.Anchor.FromRow, 20);
}

TEST(OdsOutside, LibreOfficeKeepsTheChartsWeWrite) {
  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  TTempFolder folder;
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  s.SetName(u"Data");
  const char16_t* fruits[] = {u"Apple", u"Pear", u"Plum"};
  for (int32_t r = 1; r <= 3; ++r) {
    s.SetCell(TCellAddress::Create(1, r), Value(TCellValue::FromText(fruits[r - 1])));
    s.SetCell(TCellAddress::Create(2, r), Value(TCellValue::FromNumber(r * 2)));
  }
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  chart->ChartType = sctLine;
  chart->Title = u"Trend";
  chart->Anchor.Kind = dakOneCell;
  chart->Anchor.FromCol = 4;
  chart->Anchor.FromRow = 2;
  chart->Anchor.ExtCxEmu = 4 * EmuPerInch;
  chart->Anchor.ExtCyEmu = 3 * EmuPerInch;
  // The series gets formulas but no values or categories. The 2, 4, 6 and the fruit names expected
  // after the round trip therefore have to come from the cells.
  TSheetChartSeries series;
  series.ValuesFormula = u"Data!$B$1:$B$3";
  series.CategoriesFormula = u"Data!$A$1:$A$3";
  chart->SetSeries({series});
  // The list takes ownership, and chart is null from here on. Its properties have to be set before
  // this call.
  s.Drawings().Add(std::move(chart));
  auto shape = std::make_unique<TSheetDrawing>();
  shape->Kind = sdkShape;
  shape->Name = u"Box";
  shape->PresetGeom = u"ellipse";
  shape->FillColor = 0x0000FF;  // red, as 0x00BBGGRR
  shape->HasLine = false;
  shape->Anchor.Kind = dakOneCell;
  shape->Anchor.FromCol = 2;
  shape->Anchor.FromRow = 8;
  shape->Anchor.ExtCxEmu = EmuPerInch;
  shape->Anchor.ExtCyEmu = EmuPerInch / 2;
  s.Drawings().Add(std::move(shape));
  const std::string file = folder / "chart.ods";
  TOdsWriter::SaveToFile(book, file);
  // LibreOffice gives its output the name of the input, so a separate folder keeps its chart.ods
  // apart from ours.
  const std::string outDir = folder / "lo";
  std::filesystem::create_directories(outDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, file, outDir, "ods"));
  TWorkbook back;
  TOdsReader::LoadFromFile(back, outDir + "/chart.ods");
  ASSERT_EQ(back.GetSheet(0)->Drawings().Count(), 2);
  // The box was added second and is expected second again, so this also checks that the order of
  // drawings is kept.
  const TSheetDrawing& box = *back.GetSheet(0)->Drawings().GetItem(1);
  EXPECT_EQ(box.Kind, sdkShape);
  EXPECT_EQ(box.PresetGeom, u"ellipse");
  EXPECT_EQ(box.FillColor, 0x0000FFu);
  EXPECT_FALSE(box.HasLine);
  EXPECT_EQ(box.Anchor.FromCol, 2);
  EXPECT_EQ(box.Anchor.FromRow, 8);
  const TSheetDrawing& got = *back.GetSheet(0)->Drawings().GetItem(0);
  EXPECT_EQ(got.ChartType, sctLine);
  EXPECT_EQ(got.Title, u"Trend");
  EXPECT_EQ(got.Anchor.FromCol, 4);
  EXPECT_EQ(got.Anchor.FromRow, 2);
  ASSERT_EQ(got.Series().size(), 1u);
  EXPECT_EQ(got.Series()[0].Values, (std::vector<double>{2, 4, 6}));
  EXPECT_EQ(got.Series()[0].Categories, (std::vector<std::u16string>{u"Apple", u"Pear", u"Plum"}));
}

}  // namespace OdsOutsideTestFile
