// Files our XLSX writer produces, read by other programs: every part passes xmllint, openpyxl
// reads the same values, formulas, formats, fonts, fills, merges, validations, names and print
// areas, and LibreOffice converts the file to CSV with the same values.

#include <zip.h>

#include <fstream>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "QdvTest.hpp"
#include "../xlsx/XlsxWriterSamples.hpp"

namespace XlsxWriterOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using namespace XlsxWriterTest;

namespace {

// Checks saved workbooks from the outside in three ways. One test fills a sheet with awkward
// strings, unpacks the archive and runs a parser over each entry. Another dumps a full sample to
// JSON through a script and compares chosen fields. The last compares a CSV conversion with
// literal text. The tests share no state: each builds its own workbook in its own temporary
// folder, saves it before any tool runs, and skips when its tool is absent.
const char* const XmlLint = "/usr/bin/xmllint";

// Every entry of the archive into AFolder, as "part-N.xml"; their names in archive order.
std::vector<std::string> ExtractParts(const std::string& AArchive, const TTempFolder& AFolder) {
  std::vector<std::string> names;
  int error = 0;
  // ZIP_CHECKCONS makes libzip check the archive's structure more strictly, so an inconsistent
  // archive fails here. The failure is non-fatal and yields an empty list, which the caller's
  // count check then stops on.
  zip_t* z = zip_open(AArchive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!z) {
    ADD_FAILURE() << "libzip cannot open " << AArchive << " (" << error << ")";
    return names;
  }
  const zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    // An entry that cannot be opened counts as -1 bytes, so the size comparison below reports it,
    // while an empty entry gives 0 and passes.
    const zip_int64_t read = f ? zip_fread(f, bytes.data(), st.size) : -1;
    if (f) zip_fclose(f);
    EXPECT_EQ(read, static_cast<zip_int64_t>(st.size)) << st.name;
    // Files are numbered because entry names contain folders; index i ties part-i.xml to names[i],
    // which the caller relies on to name a failing part.
    std::ofstream(AFolder / ("part-" + std::to_string(i) + ".xml"), std::ios::binary) << bytes;
    names.push_back(st.name);
  }
  zip_close(z);
  return names;
}

// Puts the same few strings wherever the writer emits text: cells, cached formula results, rich
// runs, validation, links, headers, table, number format, font names, a defined name and the
// theme.
void FillHostileSheet(TWorkbook& ABook) {
  TWorksheet& s = *ABook.GetSheet(0);
  // Covers control characters, valid surrogate pairs, lone surrogates, the noncharacters FFFE and
  // FFFF, markup that must be escaped, and pure whitespace. The first string holds a NUL, where an
  // ordinary literal converted to std::u16string would end.
  const std::u16string hostile[] = {
      Lit(u"nul \x0000 bell \x0007 escape \x001B"),
      u"emoji \xD83D\xDE80\xD83C\xDF89 clef \xD834\xDD1E",
      Lit(u"lone \xD800 and \xDFFF end \xD801"),
      u"\xFFFE\xFFFF _x0041_ ]]> <!-- --> &lt;",
      u"\r\n\t ",
  };
  int32_t row = 1;
  for (const std::u16string& text : hostile) {
    Put(s, u"A" + IntToText(row), TextCell(text));
    Put(s, u"B" + IntToText(row), FormulaCell(u"=\"\"", TCellValue::FromText(text)));
    // The cell text is doubled because the two runs below each carry the text once, so the runs
    // joined together equal the cell's value.
    TCell rich = TextCell(text + text);
    TCellFontInfo font = TCellFontInfo::Default();
    font.Name = text;
    rich.RichText = {{text, font}, {text, TCellFontInfo::Default()}};
    Put(s, u"C" + IntToText(row), rich);
    ++row;
  }
  TDataValidationRule rule;
  rule.Ranges = {TCellRange::FromA1(u"D1:D4")};
  rule.ValidationType = dvtCustom;
  rule.Formula1 = hostile[0];
  rule.Prompt = hostile[2];
  rule.Error = hostile[3];
  s.Validations().AddRule(rule);
  s.SetHyperlink(1, 1, u"https://example.com/" + hostile[0]);
  s.SetHyperlink(1, 2, u"#" + hostile[1]);
  s.PageSetup().SetHeader({hostile[0], hostile[1], hostile[2]});
  auto table = std::make_unique<TSheetTable>(hostile[1], TCellRange::FromA1(u"F1:G3"));
  // One name for each column of F1:G3; the table is then moved into the sheet, so the local
  // pointer is empty afterwards.
  table->SetColumnNames({hostile[0], hostile[3]});
  s.Tables().Add(std::move(table));
  TCellFormat format = TCellFormat::Default();
  format.NumberFormat = hostile[0];
  format.Font.Name = hostile[2];
  Put(s, u"E1", NumberCell(1, ABook.StyleSheet().AddCellXf(format)));
  ABook.SetNamedFormula(u"Hostile", u"=\"" + hostile[0] + u"\"");
  ABook.Theme().SetMinorFont(hostile[1]);
}

}  // namespace

TEST(XlsxWriterOutside, EveryPartPassesXmllint) {
  if (!HaveProgram(XmlLint)) GTEST_SKIP() << "xmllint is not installed";
  TTempFolder folder;
  TWorkbook book;
  FillHostileSheet(book);
  const std::string file = folder / "hostile.xlsx";
  TXlsxWriter::SaveToFile(book, file);
  const std::vector<std::string> names = ExtractParts(file, folder);
  // Without a minimum count, an empty list would skip the loop and the test would pass having
  // checked nothing.
  ASSERT_GE(names.size(), 10u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string part = folder / ("part-" + std::to_string(i) + ".xml");
    const std::string log = folder / "xmllint.log";
    // xmllint exits with a non-zero status on a part that is not well-formed. The log is
    // overwritten for each part, so it is read right at the failing check.
    const int status =
        std::system((std::string(XmlLint) + " --noout " + Quoted(part) + " >" + Quoted(log) + " 2>&1").c_str());
    EXPECT_EQ(status, 0) << names[i] << ":\n" << ReadText(log);
  }
}

TEST(XlsxWriterOutside, OpenpyxlReadsWhatWeWrote) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  TWorkbook book;
  BuildFullWorkbook(book);
  const std::string file = folder / "full.xlsx";
  TXlsxWriter::SaveToFile(book, file);
  ASSERT_TRUE(RunScript(folder, "xlsx_written.py", {file, folder / "full.json"}));
  const nlohmann::json got = ReadJson(folder / "full.json");
  const nlohmann::json& first = got["sheets"][0];
  const nlohmann::json& cells = first["cells"];
  struct TValueCase {
    const char* Cell;
    nlohmann::json Value;
    const char* Type;
  };
  // Fractions are expected as text, so every digit counts: 0.30000000000000004 must not come back
  // as 0.3. 4111111111111111 is below 2^53, so a double holds it exactly. B4 expects the formula
  // itself, not its cached result.
  const TValueCase values[] = {
      {"A1", "Item", "s"},
      {"A2", "Tea & <biscuits> \"fresh\" 'daily'", "s"},
      {"B2", 4111111111111111, "n"},
      {"C2", "0.30000000000000004", "n"},
      {"A3", " leading and trailing ", "s"},
      {"B3", "-1e-07", "n"},
      {"B4", "=SUM(B2:B3)", "f"},
      {"A6", "E=mc2 H2O", "s"},
      {"A8", "#N/A", "e"},
      {"B8", false, "b"},
  };
  for (const TValueCase& c : values) {
    EXPECT_EQ(cells[c.Cell]["value"], c.Value) << c.Cell;
    EXPECT_EQ(cells[c.Cell]["type"], c.Type) << c.Cell;
  }
  EXPECT_EQ(cells["B2"]["format"], "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)");
  EXPECT_EQ(cells["C2"]["format"], "0.00%");
  EXPECT_EQ(cells["A1"]["font"]["bold"], true);
  EXPECT_EQ(cells["A1"]["font"]["color"]["theme"], 4);
  EXPECT_EQ(cells["A1"]["fill"]["pattern"], "solid");
  EXPECT_EQ(cells["A1"]["fill"]["fg"]["rgb"], "FFFFEB9C");
  EXPECT_EQ(cells["B2"]["font"]["vertAlign"], "superscript");
  EXPECT_EQ(cells["C2"]["font"]["vertAlign"], "subscript");
  EXPECT_EQ(cells["C2"]["font"]["underline"], "double");
  EXPECT_EQ(cells["B2"]["locked"], false);
  EXPECT_EQ(cells["C2"]["hidden"], true);
  EXPECT_EQ(cells["A2"]["link"], "https://example.com/a?b=1&c=2");
  EXPECT_EQ(first["merges"], nlohmann::json::array({"A10:C11"}));
  // Fatal on a wrong count, since the checks below index entries 0 and 1.
  ASSERT_EQ(first["validations"].size(), 2u);
  EXPECT_EQ(first["validations"][0]["type"], "list");
  EXPECT_EQ(first["validations"][0]["sqref"], "D2:D20 F1");
  EXPECT_EQ(first["validations"][0]["formula1"], "\"Low,High\"");
  EXPECT_EQ(first["validations"][1]["operator"], "notBetween");
  EXPECT_EQ(first["validations"][1]["formula2"], "$B$2*2");
  // Names are written as they were defined, case and all.
  EXPECT_EQ(got["names"]["Rate"], "0.5");
  EXPECT_EQ(got["names"]["Prices_All"], "'Styled'!$A$1:$C$4");
  EXPECT_EQ(first["print_area"], nlohmann::json::array({"$A$1:$C$8"}));
  EXPECT_EQ(first["print_title_rows"], "$1:$1");
  EXPECT_EQ(got["sheets"][1]["print_area"], nlohmann::json::array({"$A$1:$B$3"}));
  EXPECT_EQ(got["sheets"][1]["print_title_cols"], "$A:$B");
  EXPECT_EQ(got["sheets"][2]["state"], "hidden");
  EXPECT_EQ(got["active"], 1);
}

TEST(XlsxWriterOutside, LibreOfficeConvertsToTheSameValues) {
  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  TTempFolder folder;
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  Put(s, u"A1", TextCell(u"name"));
  Put(s, u"B1", TextCell(u"amount"));
  Put(s, u"C1", TextCell(u"double"));
  Put(s, u"A2", TextCell(u"comma, and \"quote\""));
  Put(s, u"B2", NumberCell(42));
  Put(s, u"C2", FormulaCell(u"=B2*2", TCellValue::FromNumber(84)));
  Put(s, u"A3", TextCell(u"caf\u00E9 \xD83D\xDE00"));
  Put(s, u"B3", NumberCell(-3.25));
  Put(s, u"C3", FormulaCell(u"=B3*2", TCellValue::FromNumber(-6.5)));
  // Text shaped like the format's own character escape: unless the writer escapes it, a reader
  // would decode it to "A".
  Put(s, u"A4", TextCell(u"_x0041_"));
  Put(s, u"B4", NumberCell(0.5));
  Put(s, u"C4", FormulaCell(u"=B4>0", TCellValue::FromBoolean(true)));
  const std::string file = folder / "values.xlsx";
  TXlsxWriter::SaveToFile(book, file);
  // Comma, double quote, UTF-8 (76): the CSV filter's own options.
  const std::string profile = "file://" + (folder / "lo-profile");
  // A profile inside the temporary folder keeps this run apart from any LibreOffice already open
  // under the user's own profile.
  const std::string command =
      std::string(HangGuard) + Soffice + " -env:UserInstallation=" + Quoted(profile) +
      " --headless --norestore --convert-to " + Quoted("csv:Text - txt - csv (StarCalc):44,34,76") + " --outdir " +
      Quoted(folder.Path().string()) + ' ' + Quoted(file) + " >" + Quoted(folder / "soffice.log") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(folder / "soffice.log");
  std::string csv = ReadText(folder / "values.csv");
  // Drops carriage returns so the comparison does not depend on the line ending style.
  std::erase(csv, '\r');
  // The field with a comma is quoted and its inner quotes doubled. The surrogate pair D83D DE00 is
  // U+1F600, hence the four bytes F0 9F 98 80.
  EXPECT_EQ(csv,
            "name,amount,double\n"
            "\"comma, and \"\"quote\"\"\",42,84\n"
            "caf\xC3\xA9 \xF0\x9F\x98\x80,-3.25,-6.5\n"
            "_x0041_,0.5,TRUE\n");
}

}  // namespace XlsxWriterOutsideTestFile
