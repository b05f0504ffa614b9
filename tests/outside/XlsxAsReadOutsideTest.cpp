// A workbook from another program, loaded, edited in one cell and saved, reads in openpyxl as the
// original did: its calculation settings, palette, default sizes and paper, headers and footers,
// legacy array blocks, links and every cell's value and format; nothing is added that the file did
// not have. LibreOffice shows the values a cycle of an iterating workbook stored. The workbooks of
// the excel-calc corpus go through the same round trip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "../xlsx/XlsxTestPackage.hpp"
#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace XlsxAsReadOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

// Load, recalculate, edit one cell (a new one beside what the first sheet holds), save; the
// edited cell's name.
std::string RoundTrip(const std::string& AIn, const std::string& AOut) {
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, AIn);
  // The recalculation runs before the edit, so the saved copy carries this engine's results for
  // the formulas the other program wrote, and the comparison covers those too.
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  TWorksheet& sheet = *book.GetSheet(0);
  // One empty column stays between the used cells and the edit, so the edit touches no cell of the
  // original: a last used column J (10) gives L1 (12). The minimum keeps the address on the sheet
  // when the used range reaches the right edge.
  const TCellAddress edited = TCellAddress::Create(std::min(sheet.UsedMaxCol() + 2, MaxColumns), 1);
  sheet.SetCellValue(edited, TCellValue::FromNumber(1));
  // The evaluator hears of the edit only through this call, made after the value is set; index 0
  // is the same sheet that GetSheet(0) returned.
  evaluator.NotifyCellChanged(0, edited.Col, edited.Row);
  TXlsxWriter::SaveToFile(book, AOut);
  // The result has the form of a dump path without its leading "sheets/", such as "Calc/cells/L1".
  // The callers put that prefix back and drop the one expected difference by exact match, so the
  // spelling must agree with the paths Differences builds.
  return Utf16ToUtf8(sheet.Name()) + "/cells/" + Utf16ToUtf8(edited.ToA1());
}

// The paths ("sheets/S/cells/B7/format") where the two dumps differ.
void Differences(const nlohmann::json& AOriginal, const nlohmann::json& AOurs, const std::string& APath,
                 std::vector<std::string>& AOut) {
  // Only a pair of floats gets the tolerance. An integer against a float falls through to the
  // plain comparison below, where 4 and 4.0 are still equal.
  if (AOriginal.is_number_float() && AOurs.is_number_float()) {
    // A result our engine computed again may differ in the last bits; no one is shown them.
    const double a = AOriginal.get<double>(), b = AOurs.get<double>();
    // The tolerance is relative to the larger magnitude: around 7.3 it allows about 7.3e-12. Two
    // zeros give 0 > 0 and count as equal, while zero against any other number is reported.
    if (std::fabs(a - b) > 1e-12 * std::max(std::fabs(a), std::fabs(b))) AOut.push_back(APath);
    return;
  }
  // Arrays, strings, booleans, nulls and pairs of unlike type are compared as a whole. One changed
  // element of an array therefore reports the array's path, and floats inside an array must match
  // exactly.
  if (!AOriginal.is_object() || !AOurs.is_object()) {
    if (AOriginal != AOurs) AOut.push_back(APath);
    return;
  }
  // The union of both key sets is walked, so a key that only our copy has is reported just like
  // one that it lost.
  std::set<std::string> keys;
  for (const auto& [key, value] : AOriginal.items()) keys.insert(key);
  for (const auto& [key, value] : AOurs.items()) keys.insert(key);
  // A key missing on one side is compared as null, so it equals an explicit null on the other.
  // Since null is not an object, a cell that exists on one side only is reported once, at its own
  // path, without descending into its value and format; the callers rely on this when they erase
  // the edited cell.
  for (const std::string& key : keys)
    Differences(AOriginal.contains(key) ? AOriginal[key] : nlohmann::json(),
                AOurs.contains(key) ? AOurs[key] : nlohmann::json(), APath.empty() ? key : APath + "/" + key, AOut);
}

// ---- a workbook of what other programs keep ----

const std::string Main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// This string serves twice: as the namespace of the r: prefix in workbook and sheets, and as the
// stem of relationship types, as in Rel + "/worksheet". RelsNs is the namespace of the .rels parts
// themselves.
const std::string Rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string RelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// Builds the package as pairs of part name and XML, ready for MakeZip. The parts refer to each
// other by position and id: a cell's s picks an entry of cellXfs, which picks a font and a fill,
// whose indexed colours pick from the palette, and each r:id must match a Relationship Id. Calc
// has to stay the first sheet, because RoundTrip edits sheet 0 and the test looks for the edit
// there.
XlsxTest::TParts Fixture() {
  std::string palette;
  // A palette entry's position is its colour index, so entries 10 and 25 are the ones that the
  // font and the solid fill in the styles below name. The other entries are black, which makes a
  // wrong lookup visible.
  for (int i = 0; i < 64; ++i)
    palette += i == 25   ? "<rgbColor rgb='00E8E8E8'/>"
               : i == 10 ? "<rgbColor rgb='FF123456'/>"
                         : "<rgbColor rgb='FF000000'/>";
  // Order gives the numbers here. Fills 0 and 1 are the customary none and gray125, so the solid
  // fill is number 2. The cellXfs entry 1 joins font 1 with fill 2, while entries 2 and 3 take the
  // two accounting underlines; cells A2, A3 and A4 use them in that order.
  const std::string styles =
      "<styleSheet xmlns='" + Main +
      "'><fonts count='4'><font><sz val='11'/><name val='Calibri'/></font>"
      "<font><color indexed='10'/><sz val='11'/><name val='Calibri'/></font>"
      "<font><u val='singleAccounting'/><sz val='11'/><name val='Calibri'/></font>"
      "<font><u val='doubleAccounting'/><sz val='11'/><name val='Calibri'/></font></fonts>"
      "<fills count='3'><fill><patternFill patternType='none'/></fill><fill><patternFill patternType='gray125'/>"
      "</fill><fill><patternFill patternType='solid'><fgColor indexed='25'/><bgColor indexed='64'/></patternFill>"
      "</fill></fills><borders count='1'><border/></borders>"
      "<cellStyleXfs count='1'><xf numFmtId='0' fontId='0' fillId='0' borderId='0'/></cellStyleXfs>"
      "<cellXfs count='4'><xf numFmtId='0' fontId='0' fillId='0' borderId='0' xfId='0'/>"
      "<xf numFmtId='0' fontId='1' fillId='2' borderId='0' xfId='0' applyFill='1' applyFont='1'/>"
      "<xf numFmtId='0' fontId='2' fillId='0' borderId='0' xfId='0' applyFont='1'/>"
      "<xf numFmtId='0' fontId='3' fillId='0' borderId='0' xfId='0' applyFont='1'/></cellXfs>"
      "<cellStyles count='1'><cellStyle name='Normal' xfId='0' builtinId='0'/></cellStyles>"
      "<colors><indexedColors>" +
      palette + "</indexedColors></colors></styleSheet>";
  // Rows 46 to 48 form the legacy array block H46:J48. Only its top left cell carries the formula,
  // with the whole range in ref, and the other eight hold just their stored value. B46, the source
  // of the TRANSPOSE, comes before H46 because cells stand in column order within a row.
  std::string block;
  for (int row = 46; row <= 48; ++row) {
    const std::string r = std::to_string(row);
    block += "<row r='" + r + "'>" + (row == 46 ? "<c r='B46'><v>4</v></c>" : "");
    for (const char* col : {"H", "I", "J"})
      block += std::string("<c r='") + col + r + "'>" +
               (row == 46 && col[0] == 'H' ? "<f t='array' ref='H46:J48'>TRANSPOSE(B46)</f>" : "") + "<v>4</v></c>";
    block += "</row>";
  }
  // E5 and E6 form a cycle: with A1 = 6, x = (x + 6) / 5.5 settles at x = 6 / 4.5 = 1.3333..., and
  // E6 at 7.3333.... The stored values lie just short of that. The sheet leaves out sheetFormatPr
  // and paperSize on purpose of the null checks in the test, and its header starts with &A,
  // without a section code.
  const std::string calc =
      "<worksheet xmlns='" + Main + "' xmlns:r='" + Rel +
      "'><sheetData><row r='1'><c r='A1'><v>6</v></c></row>"
      "<row r='2'><c r='A2' s='1'><v>2</v></c></row><row r='3'><c r='A3' s='2'><v>3</v></c></row>"
      "<row r='4'><c r='A4' s='3'><v>4</v></c></row>"
      "<row r='5'><c r='E5'><f>E6/5.5</f><v>1.33333326</v></c></row>"
      "<row r='6'><c r='E6'><f>E5+A1</f><v>7.33333326</v></c></row>" +
      block +
      "</sheetData><hyperlinks><hyperlink ref='C3' tooltip='Look here'/></hyperlinks>"
      "<pageMargins left='0.7' right='0.7' top='0.75' bottom='0.75' header='0.3' footer='0.3'/>"
      "<pageSetup orientation='landscape'/><headerFooter><oddHeader>&amp;A&amp;RPage &amp;P</oddHeader>"
      "</headerFooter></worksheet>";
  // The counterpart to Calc: this sheet does state a default column width and a paper size, so the
  // round trip has to keep given settings as well as absent ones.
  const std::string printer = "<worksheet xmlns='" + Main + "' xmlns:r='" + Rel +
                              "'><sheetFormatPr defaultRowHeight='15' defaultColWidth='10'/><sheetData>"
                              "<row r='1'><c r='A1'><v>1</v></c></row></sheetData>"
                              "<pageMargins left='0.7' right='0.7' top='0.75' bottom='0.75' header='0.3' "
                              "footer='0.3'/><pageSetup paperSize='256'/></worksheet>";
  // The workbook part asks for iteration and manual calculation together, and app.xml names an
  // Application but no AppVersion; the test checks for both. A new part needs its Override here
  // and a Relationship that leads to it.
  return {
      {"[Content_Types].xml",
       "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
       "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
       "<Default Extension='xml' ContentType='application/xml'/>"
       "<Override PartName='/xl/workbook.xml' "
       "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml'/>"
       "<Override PartName='/xl/worksheets/sheet1.xml' "
       "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'/>"
       "<Override PartName='/xl/worksheets/sheet2.xml' "
       "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'/>"
       "<Override PartName='/xl/styles.xml' "
       "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml'/>"
       "<Override PartName='/docProps/app.xml' "
       "ContentType='application/vnd.openxmlformats-officedocument.extended-properties+xml'/></Types>"},
      {"_rels/.rels", "<Relationships xmlns='" + RelsNs + "'><Relationship Id='rId1' Type='" + Rel +
                          "/officeDocument' Target='xl/workbook.xml'/><Relationship Id='rId2' Type='" + Rel +
                          "/extended-properties' Target='docProps/app.xml'/></Relationships>"},
      {"docProps/app.xml",
       "<Properties xmlns='http://schemas.openxmlformats.org/officeDocument/2006/extended-properties'>"
       "<Application>LibreOffice/7.4</Application></Properties>"},
      {"xl/workbook.xml", "<workbook xmlns='" + Main + "' xmlns:r='" + Rel +
                              "'><sheets><sheet name='Calc' sheetId='1' r:id='rId1'/>"
                              "<sheet name='Printer' sheetId='2' r:id='rId2'/></sheets>"
                              "<calcPr iterate='1' iterateCount='100' calcMode='manual' calcOnSave='0'/></workbook>"},
      {"xl/_rels/workbook.xml.rels", "<Relationships xmlns='" + RelsNs + "'><Relationship Id='rId1' Type='" + Rel +
                                         "/worksheet' Target='worksheets/sheet1.xml'/><Relationship Id='rId2' Type='" +
                                         Rel +
                                         "/worksheet' Target='worksheets/sheet2.xml'/><Relationship Id='rId3' Type='" +
                                         Rel + "/styles' Target='styles.xml'/></Relationships>"},
      {"xl/styles.xml", styles},
      {"xl/worksheets/sheet1.xml", calc},
      {"xl/worksheets/sheet2.xml", printer},
  };
}

// The fixture is zipped, sent through RoundTrip, and both files are dumped by one script run and
// compared. LibreOffice then reads our copy as CSV, and finally both files as PDF. A skip at one
// of the later stages does not hide a failure recorded before it.
TEST(XlsxAsReadOutside, OpenpyxlAndLibreOfficeReadOurCopyAsTheOriginal) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string original = folder / "original.xlsx", ours = folder / "ours.xlsx", dumped = folder / "dump.json";
  {
    const std::vector<uint8_t> bytes = XlsxTest::MakeZip(Fixture());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before RoundTrip opens it.
    std::ofstream(original, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string edited = RoundTrip(original, ours);
  ASSERT_TRUE(RunScript(folder, "xlsx_as_read.py", {"dump", dumped, original, ours}));
  const nlohmann::json dump = ReadJson(dumped);
  // The dump is keyed by the file paths as passed to the script. It is const, so operator[]
  // inserts nothing and needs the key to be there; the header check below uses value() with a
  // default instead.
  const nlohmann::json &before = dump[original], &after = dump[ours];
  // The fixture holds what it claims, so that a dump that lost it cannot pass.
  EXPECT_EQ(before["calculation"]["iterate"], true);
  EXPECT_EQ(before["calculation"]["calcMode"], "manual");
  // A2 has style 1, whose fill names colour 25; the expected text is that palette entry resolved,
  // without its leading alpha byte.
  EXPECT_EQ(before["sheets"]["Calc"]["cells"]["A2"]["format"]["fill"][1], "E8E8E8");
  EXPECT_EQ(before["sheets"]["Calc"]["cells"]["A3"]["format"]["font"][4], "singleAccounting");
  // These nulls matter for the comparison later: if our copy wrote a default width or paper of its
  // own, it would differ from null and be reported.
  EXPECT_EQ(before["sheets"]["Calc"]["defaultColWidth"], nullptr);
  EXPECT_EQ(before["sheets"]["Calc"]["paperSize"], nullptr);
  EXPECT_EQ(before["sheets"]["Printer"]["paperSize"], 256);
  // openpyxl reads no section of a header that begins without a section code; ours names the
  // centre section.
  EXPECT_EQ(after["sheets"]["Calc"]["headerFooter"].value("oddHeader", nlohmann::json()),
            nlohmann::json::parse(R"([null, "&A", "Page &P"])"));
  EXPECT_EQ(before["sheets"]["Calc"]["links"].size(), 1u);
  EXPECT_EQ(before["sheets"]["Calc"]["arrays"], nlohmann::json::parse(R"(["H46 H46:J48"])"));
  EXPECT_EQ(before["app"]["AppVersion"], nullptr);
  std::vector<std::string> differences;
  Differences(before, after, "", differences);
  // Two differences are expected: the edited cell and the header, whose value in our copy was
  // checked above. std::erase removes exact matches only, so a change in any other cell or header
  // field stays in the list.
  std::erase(differences, "sheets/" + edited);
  std::erase(differences, "sheets/Calc/headerFooter/oddHeader");
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);

  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  const std::string csvDir = folder / "csv";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ours, csvDir, "csv"));
  const std::vector<std::vector<std::string>> rows = ReadCsv(csvDir + "/ours.csv");
  ASSERT_GE(rows.size(), 48u);
  ASSERT_GE(rows[4].size(), 5u);
  // Rows and columns count from 0 here, so [4][4] is E5. Six characters are compared, which
  // accepts the stored 1.33333326 and the settled 1.33333333 alike but not a cycle shown as 0 or
  // as an error.
  EXPECT_EQ(rows[4][4].substr(0, 6), "1.3333") << rows[4][4];  // E5: the stored value, not 0
  EXPECT_EQ(rows[5][4].substr(0, 6), "7.3333") << rows[5][4];
  ASSERT_GE(rows[47].size(), 10u);
  EXPECT_EQ(rows[47][9], "4");  // J48, the last cell of the legacy block

  // LibreOffice prints both on the same paper and as many pages: a sheet that names no paper
  // takes LibreOffice's own, in our copy as in the original.
  if (!HaveProgram("/usr/bin/pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
  // Returns the page count and page size lines of pdfinfo, or an empty string when the conversion
  // or pdfinfo fails. Each file gets a PDF folder named after its stem; info.txt is shared, which
  // works because it is read before the next call overwrites it.
  const auto pages = [&](const std::string& AFile) {
    const std::string pdfDir = folder / ("pdf-" + fs::path(AFile).stem().string());
    if (!ConvertWithLibreOffice(folder, AFile, pdfDir, "pdf")) return std::string();
    const std::string info = folder / "info.txt";
    const std::string pdf = pdfDir + "/" + fs::path(AFile).stem().string() + ".pdf";
    if (std::system((std::string(HangGuard) + "/usr/bin/pdfinfo " + Quoted(pdf) + " >" + Quoted(info)).c_str()) != 0)
      return std::string();
    std::string lines;
    std::istringstream in(ReadText(info));
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("Pages:") || line.starts_with("Page size:")) lines += line + "\n";
    return lines;
  };
  const std::string expected = pages(original);
  // Without this check, a failure on both files would give two empty strings and pass as equal.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(pages(ours), expected);
}

// ---- the corpus ----

// Every workbook of the corpus, loaded, edited in one cell and saved, reads in openpyxl as the
// original did but for the edited cell. What differs is listed by kind, with the files.
TEST(XlsxAsReadOutside, CorpusWorkbooksComeBackAsOpenpyxlReadThem) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  const fs::path corpus = fs::path(QdvTest::CorpusDir()) / "excel-calc";
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus))
    if (entry.path().extension() == ".xlsx") files.push_back(entry.path().string());
  // Directory iteration has no fixed order; sorting keeps the batches, the numbered copies and the
  // messages the same from run to run.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no corpus workbooks at " << corpus;
  TTempFolder folder;
  std::map<std::string, std::string> ours, edited;  // by original
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string out = folder / ("ours" + std::to_string(i) + ".xlsx");
    // A workbook that throws is recorded as a failure and gets no entry in ours, so the later
    // loops leave it out and the rest of the corpus is still checked.
    try {
      edited[files[i]] = RoundTrip(files[i], out);
      ours[files[i]] = out;
    } catch (const std::exception& e) {
      ADD_FAILURE() << files[i] << ": " << e.what();
    }
  }
  // In batches, each within the script's time limit.
  nlohmann::json dump = nlohmann::json::object();
  constexpr std::size_t Batch = 24;
  // With 50 files the batches are 0 to 23, 24 to 47 and 48 to 49; the minimum in the inner loop
  // cuts the last one short.
  for (std::size_t from = 0; from < files.size(); from += Batch) {
    const std::string list = folder / ("list" + std::to_string(from) + ".txt"), json = list + ".json";
    {
      // The list holds two lines for each workbook, the original and then our copy. The enclosing
      // block closes the stream, so the list is fully written before the script reads it.
      std::ofstream out(list);
      for (std::size_t i = from; i < std::min(files.size(), from + Batch); ++i)
        if (ours.count(files[i])) out << files[i] << '\n' << ours[files[i]] << '\n';
    }
    ASSERT_TRUE(RunScript(folder, "xlsx_as_read.py", {"dump", json, "@" + list}));
    dump.update(ReadJson(json));
  }
  std::map<std::string, std::set<std::string>> byKind;  // kind of difference -> files
  std::size_t same = 0;
  for (const auto& [file, copy] : ours) {
    std::vector<std::string> differences;
    Differences(dump[file], dump[copy], "", differences);
    // The edited cell must go before the count on the next line, otherwise no workbook would count
    // as the same.
    std::erase(differences, "sheets/" + edited[file]);
    same += differences.empty();
    for (const std::string& path : differences) {
      // The kind: the path with the sheet and cell names left out.
      std::string kind = path;
      const auto leaveOut = [&](std::string_view AFrom, std::string_view AStar) {
        if (!kind.starts_with(AFrom)) return;
        const std::size_t end = kind.find('/', AFrom.size());
        kind = std::string(AStar) + (end == std::string::npos ? std::string() : kind.substr(end));
      };
      leaveOut("sheets/", "sheets/*");
      leaveOut("sheets/*/cells/", "sheets/*/cells/*");
      // The set keeps bare file names, so a workbook with many changed cells counts once for a
      // kind, and so do files of the same name in different folders.
      byKind[kind].insert(fs::path(file).filename().string());
    }
  }
  std::string report;
  for (const auto& [kind, names] : byKind) {
    report += "\n  " + kind + " (" + std::to_string(names.size()) + "):";
    for (const std::string& name : names) report += ' ' + name;
  }
  std::printf("  corpus round trip: %zu of %zu workbooks read in openpyxl as the originals%s\n", same, files.size(),
              report.c_str());
  // Nothing but the edited cell changes: any kind of change is a fault.
  for (const auto& [kind, names] : byKind) ADD_FAILURE() << kind << ": " << names.size() << " files";
  // The count is held against ours rather than files, because workbooks that failed to load or
  // save were already reported in the first loop.
  EXPECT_EQ(same, ours.size()) << report;
}

}  // namespace XlsxAsReadOutsideTestFile
