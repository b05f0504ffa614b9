// A save writes what the file had and what was changed since, and no element or attribute for a
// default the file left out: page setup, margins, print options, header and footer, default sizes
// and sheet views, checked on crafted sheets and on every workbook of tests/data. Also what the
// other items of the same round keep as the sheets show it: chart caches refilled from the cells,
// relationship ids that stay unique past a thousand sheets, and every value of array blocks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Workbook.hpp"
#include "XlsxChartCacheFixtures.hpp"
#include "XlsxEditedFixtures.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxNoDefaultAddedTestFile {

using namespace Quadrivon;
using namespace XlsxTest;

void LoadParts(TWorkbook& ABook, const TParts& AParts) { TXlsxReader::LoadFromBytes(ABook, MakeZip(AParts)); }

std::string PartOf(const std::vector<uint8_t>& APackage, const std::string& AName) {
  TXlsxArchive archive(APackage);
  const std::vector<uint8_t> bytes = archive.ReadPart(AName);
  return {bytes.begin(), bytes.end()};
}

// The worksheet parts of a package in the workbook's order of sheets (chart sheets left out).
std::vector<std::string> WorksheetParts(const std::vector<uint8_t>& APackage) {
  TXlsxArchive archive(APackage);
  const auto text = [&](const std::string& AName) {
    const std::vector<uint8_t> bytes = archive.ReadPart(AName);
    return std::string(bytes.begin(), bytes.end());
  };
  std::map<std::string, std::string> targets;
  const TXmlDocument rels = LoadXmlDocument(text("xl/_rels/workbook.xml.rels"));
  for (TXmlNode rel : rels->document_element().children())
    if (XmlLocalNameIs(rel, "Relationship") && std::string(rel.attribute("Type").value()).ends_with("/worksheet")) {
      std::string target = rel.attribute("Target").value();
      target = target.starts_with('/') ? target.substr(1) : "xl/" + target;
      targets[rel.attribute("Id").value()] = target;
    }
  std::vector<std::string> out;
  const TXmlDocument book = LoadXmlDocument(text("xl/workbook.xml"));
  for (TXmlNode sheets : book->document_element().children())
    if (XmlLocalNameIs(sheets, "sheets"))
      for (TXmlNode sheet : sheets.children())
        for (TXmlAttribute a : sheet.attributes())
          if (XmlLocalName(a.name()) == "id" && targets.count(a.value())) out.push_back(text(targets[a.value()]));
  return out;
}

// What one sheet part says of itself: its child elements, and the attributes of the elements whose
// defaults readers take for granted.
struct TSheetOutline {
  std::set<std::string> Elements;
  std::map<std::string, std::set<std::string>> Attributes;
};

TSheetOutline OutlineOf(const std::string& APart) {
  TSheetOutline out;
  const TXmlDocument doc = LoadXmlDocument(APart);
  for (TXmlNode child : doc->document_element().children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string name(XmlLocalName(child.name()));
    out.Elements.insert(name);
    if (name == "pageSetup" || name == "pageMargins" || name == "printOptions" || name == "sheetFormatPr")
      for (TXmlAttribute a : child.attributes()) out.Attributes[name].insert(std::string(XmlLocalName(a.name())));
  }
  return out;
}

// What the saved outline has that the original lacked, as "element" and "element@attribute".
std::vector<std::string> Added(const TSheetOutline& AOriginal, const TSheetOutline& ASaved) {
  std::vector<std::string> added;
  for (const std::string& e : ASaved.Elements)
    if (!AOriginal.Elements.count(e)) added.push_back(e);
  for (const auto& [element, attributes] : ASaved.Attributes) {
    if (!AOriginal.Elements.count(element)) continue;
    const auto had = AOriginal.Attributes.find(element);
    for (const std::string& a : attributes)
      if (had == AOriginal.Attributes.end() || !had->second.count(a)) added.push_back(element + "@" + a);
  }
  return added;
}

std::string Joined(const std::vector<std::string>& AItems) {
  std::string out;
  for (const std::string& item : AItems) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// ---- page setup and the other defaults ----

// A sheet of one cell with ABefore before its cells and AAfter after them.
TParts PageSheet(const std::string& ABefore, const std::string& AAfter) {
  return Book({{"S", std::string(WorksheetOpen) + ABefore + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" +
                         "</sheetData>" + AAfter + "</worksheet>"}});
}

TEST(XlsxNoDefaultAdded, PageElementsComeBackAsTheFileHadThemOrAsChanged) {
  struct TCase {
    const char* Name;
    std::string Before, After;
    std::function<void(TWorksheet&)> Change;
    std::vector<std::string> Present;
    std::vector<std::string> Absent;
  };
  const std::vector<std::string> none = {"<pageSetup", "<pageMargins", "<printOptions", "<headerFooter",
                                         "<sheetFormatPr", "<sheetViews"};
  const std::string margins = "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
                              "footer=\"0.3\"/>";
  const TCase cases[] = {
      {"a sheet of no page elements, views or default sizes", "", "", nullptr, {}, none},
      {"a page setup that names only the paper", "", "<pageSetup paperSize=\"9\"/>", nullptr,
       {"<pageSetup paperSize=\"9\"/>"}, {"orientation", "<pageMargins"}},
      {"a page setup that names portrait", "", "<pageSetup orientation=\"portrait\"/>", nullptr,
       {"<pageSetup orientation=\"portrait\"/>"}, {}},
      {"a page setup of defaults only", "", "<pageSetup/>", nullptr, {"<pageSetup/>"}, {"orientation"}},
      {"a first page number the file does not use", "", "<pageSetup firstPageNumber=\"3\"/>", nullptr,
       {"<pageSetup/>"}, {"useFirstPageNumber"}},
      {"a first page number the file uses", "", "<pageSetup firstPageNumber=\"3\" useFirstPageNumber=\"1\"/>",
       nullptr, {"<pageSetup firstPageNumber=\"3\" useFirstPageNumber=\"1\"/>"}, {}},
      {"margins of the defaults", "", margins, nullptr, {margins}, {"<pageSetup"}},
      {"print options that turn nothing on", "", "<printOptions gridLines=\"0\"/>", nullptr, {"<printOptions/>"},
       {"gridLines"}},
      {"an empty header and footer", "", "<headerFooter/>", nullptr, {"<headerFooter>"}, {"<pageSetup"}},
      {"default sizes of the defaults", "<sheetFormatPr defaultRowHeight=\"15\"/>", "", nullptr,
       {"<sheetFormatPr defaultRowHeight=\"15\"/>"}, {}},
      {"a view of the defaults", "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>", "", nullptr,
       {"<sheetViews><sheetView workbookViewId=\"0\""}, {}},
      {"landscape set here", "", "", [](TWorksheet& S) { S.PageSetup().SetOrientation(poLandscape); },
       {"<pageSetup orientation=\"landscape\"/>"}, {"<pageMargins", "<headerFooter"}},
      {"portrait set here, as it was", "", "", [](TWorksheet& S) { S.PageSetup().SetOrientation(poPortrait); }, {},
       none},
      {"A4 set here", "", "", [](TWorksheet& S) { S.PageSetup().SetPaperSize(psA4); }, {"<pageSetup paperSize=\"9\"/>"},
       {"orientation"}},
      {"a margin set here", "", "", [](TWorksheet& S) { S.PageSetup().SetMarginLeft(1); },
       {"<pageMargins left=\"1\" right=\"0.7\""}, {"<pageSetup"}},
      {"gridlines printed", "", "", [](TWorksheet& S) { S.PageSetup().SetPrintGridlines(true); },
       {"<printOptions gridLines=\"1\"/>"}, {"<pageSetup"}},
      {"a footer set here", "", "", [](TWorksheet& S) { S.PageSetup().SetFooter({u"", u"&P", u""}); },
       {"<headerFooter><oddFooter>&amp;C&amp;P</oddFooter></headerFooter>"}, {"<pageSetup"}},
      {"a zoom set here", "", "", [](TWorksheet& S) { S.SetZoom(150); }, {"zoomScale=\"150\""}, {"<pageSetup"}},
      {"a default row height set here", "", "", [](TWorksheet& S) { S.Sizing().SetDefaultRowHeight(20); },
       {"<sheetFormatPr defaultRowHeight=\"20\"/>"}, {"<pageSetup"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    LoadParts(book, PageSheet(c.Before, c.After));
    if (c.Change) c.Change(*book.GetSheet(0));
    const std::vector<uint8_t> saved = SavedXlsx(book);
    const std::string sheet = PartOf(saved, "xl/worksheets/sheet1.xml");
    for (const std::string& piece : c.Present) EXPECT_NE(sheet.find(piece), std::string::npos) << piece << "\n" << sheet;
    for (const std::string& piece : c.Absent) EXPECT_EQ(sheet.find(piece), std::string::npos) << piece << "\n" << sheet;
    // Read again, the sheet prints and shows as before the save, and a second save writes the same.
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    const TPageSetup &was = book.GetSheet(0)->PageSetup(), &is = again.GetSheet(0)->PageSetup();
    EXPECT_EQ(is.Orientation(), was.Orientation());
    EXPECT_EQ(is.PaperCode(), was.PaperCode());
    EXPECT_EQ(is.MarginLeft(), was.MarginLeft());
    EXPECT_EQ(is.FirstPageNumber(), was.FirstPageNumber());
    EXPECT_EQ(is.Footer(), was.Footer());
    EXPECT_EQ(again.GetSheet(0)->Zoom(), book.GetSheet(0)->Zoom());
    const std::string second = PartOf(SavedXlsx(again), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(second.substr(second.find("<sheetData")), sheet.substr(sheet.find("<sheetData")));
    EXPECT_EQ(second.find("<sheetFormatPr") == std::string::npos, sheet.find("<sheetFormatPr") == std::string::npos);
    EXPECT_EQ(second.find("<sheetViews") == std::string::npos, sheet.find("<sheetViews") == std::string::npos);
  }
}

// A workbook made here names no paper, orientation or other default of the page.
TEST(XlsxNoDefaultAdded, ANewWorkbookNamesNoPageDefaults) {
  TWorkbook book;
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(1));
  const std::string sheet = PartOf(SavedXlsx(book), "xl/worksheets/sheet1.xml");
  for (const char* piece : {"<pageSetup", "<pageMargins", "<printOptions", "<headerFooter"})
    EXPECT_EQ(sheet.find(piece), std::string::npos) << piece << "\n" << sheet;
}

// Every workbook of tests/data, opened and saved unchanged: no sheet gains an element, nor an
// attribute of its page setup, margins, print options or default sizes, that the file lacked.
TEST(XlsxNoDefaultAdded, RealWorkbooksGainNoElementTheyLacked) {
  const std::filesystem::path data = std::filesystem::path(QdvTest::CorpusDir()).parent_path();
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
    if (entry.is_regular_file() && entry.path().extension() == ".xlsx") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 100u) << "no workbooks found under " << data;
  int passed = 0, sheets = 0;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, original);
    const std::vector<std::string> before = WorksheetParts(original), after = WorksheetParts(SavedXlsx(book));
    ASSERT_EQ(after.size(), before.size());
    bool same = true;
    for (std::size_t i = 0; i < before.size(); ++i, ++sheets) {
      const std::vector<std::string> added = Added(OutlineOf(before[i]), OutlineOf(after[i]));
      EXPECT_TRUE(added.empty()) << "sheet " << i + 1 << " gains " << Joined(added);
      same = same && added.empty();
    }
    passed += same ? 1 : 0;
  }
  std::printf("  %d of %zu workbooks (%d sheets) saved with no element or attribute they lacked\n", passed,
              files.size(), sheets);
  EXPECT_EQ(passed, static_cast<int>(files.size()));
}

// ---- chart caches ----

// The cache of the first series' source AElement ("c:val", "c:cat"): its point count and its
// points' values by index.
struct TCache {
  int Count = -1;
  std::map<int, std::string> Points;
};

TCache CacheOf(const std::string& AChart, const std::string& AElement) {
  TCache cache;
  const std::size_t start = AChart.find("<" + AElement + ">");
  const std::size_t end = AChart.find("</" + AElement + ">", start);
  if (start == std::string::npos || end == std::string::npos) return cache;
  const std::string part = AChart.substr(start, end - start);
  std::smatch m;
  if (std::regex_search(part, m, std::regex("<c:ptCount val=\"(\\d+)\"/>"))) cache.Count = std::stoi(m[1]);
  const std::regex point("<c:pt idx=\"(\\d+)\"><c:v>([^<]*)</c:v></c:pt>");
  for (auto it = std::sregex_iterator(part.begin(), part.end(), point); it != std::sregex_iterator(); ++it)
    cache.Points[std::stoi((*it)[1])] = (*it)[2];
  return cache;
}

// A chart whose cells changed is saved with its caches refilled from the cells: a point for each
// cell of the source's range, a value for each cell that shows one.
TEST(XlsxNoDefaultAdded, RefilledChartCachesHoldTheSeriesCells) {
  struct TCase {
    const char* Name;
    std::string Categories;
    std::function<void(TWorksheet&)> Edit;
    int Count;
    std::map<int, std::string> Values;  // those that differ from the row's number
    std::set<int> Missing;
  };
  const auto set = [](const char16_t* ACell, TCellValue AValue) {
    return [=](TWorksheet& S) { S.SetCellValue(TCellAddress::FromA1(ACell), AValue); };
  };
  const TCase cases[] = {
      {"one value edited", "Data!$A$2:$A$18", set(u"B2", TCellValue::FromNumber(100)), 17, {{0, "100"}}, {}},
      {"categories of one cell", "Data!$A$1", set(u"B2", TCellValue::FromNumber(100)), 17, {{0, "100"}}, {}},
      {"an emptied and a text cell", "Data!$A$2:$A$18",
       [](TWorksheet& S) {
         S.SetCellValue(TCellAddress::FromA1(u"B5"), TCellValue::Empty());
         S.SetCellValue(TCellAddress::FromA1(u"B6"), TCellValue::FromText(u"n/a"));
       },
       17, {}, {3, 4}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TParts parts = SeriesSheet(17);
    AddChart(parts, 1, ColumnChart("", c.Categories, "Data!$B$2:$B$18", 17));
    TWorkbook book;
    LoadParts(book, parts);
    c.Edit(*book.GetSheet(0));
    RefreshSheetCharts(&book);
    const std::string chart = PartOf(SavedXlsx(book), "xl/charts/chart1.xml");
    const TCache values = CacheOf(chart, "c:val");
    EXPECT_EQ(values.Count, c.Count) << chart;
    for (int i = 0; i < c.Count; ++i) {
      SCOPED_TRACE(i);
      if (c.Missing.count(i)) {
        EXPECT_EQ(values.Points.count(i), 0u);
        continue;
      }
      const auto changed = c.Values.find(i);
      EXPECT_EQ(values.Points.count(i) ? values.Points.at(i) : "(none)",
                changed != c.Values.end() ? changed->second : std::to_string(i + 1));
    }
    const TCache categories = CacheOf(chart, "c:cat");
    EXPECT_EQ(categories.Count, c.Categories == "Data!$A$1" ? 1 : 17) << chart;
  }
}

// A pivot chart's cache holds the pivot table's data cells: not its grand total, even where the
// series' range reaches it.
TEST(XlsxNoDefaultAdded, APivotChartsCacheLeavesOutTheGrandTotal) {
  TParts parts = PivotPackage();
  // The report's grand total row, as the program that wrote the file put it.
  for (auto& [name, content] : parts)
    if (name == "xl/worksheets/sheet2.xml")
      content.replace(content.find("</sheetData>"), 12,
                      "<row r=\"6\"><c r=\"B6\" t=\"inlineStr\"><is><t>Grand Total</t></is></c><c r=\"C6\"><v>12</v>"
                      "</c></row></sheetData>");
  AddChart(parts, 2,
           ColumnChart("<c:pivotSource><c:name>[Book.xlsx]Report!PivotTable1</c:name><c:fmtId val=\"0\"/>"
                       "</c:pivotSource>",
                       "Report!$B$4:$B$6", "Report!$C$4:$C$6", 2));
  TWorkbook book;
  LoadParts(book, parts);
  book.GetSheet(1)->SetCellValue(TCellAddress::FromA1(u"C5"), TCellValue::FromNumber(8));
  RefreshSheetCharts(&book);
  const std::string chart = PartOf(SavedXlsx(book), "xl/charts/chart1.xml");
  const TCache values = CacheOf(chart, "c:val"), categories = CacheOf(chart, "c:cat");
  EXPECT_EQ(values.Count, 2) << chart;
  EXPECT_EQ(values.Points, (std::map<int, std::string>{{0, "5"}, {1, "8"}})) << chart;
  EXPECT_EQ(categories.Count, 2) << chart;
  EXPECT_EQ(categories.Points, (std::map<int, std::string>{{0, "North"}, {1, "South"}})) << chart;
}

// With two values laid out on rows the grand total is two rows, and the cache holds neither.
TEST(XlsxNoDefaultAdded, APivotChartsCacheLeavesOutTheGrandTotalOfEachValue) {
  TParts parts = PivotPackage();
  for (auto& [name, content] : parts) {
    if (name == "xl/worksheets/sheet2.xml")
      content = std::string(WorksheetOpen) +
                "<sheetData><row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>Area</t></is></c><c r=\"C3\" "
                "t=\"inlineStr\"><is><t>Values</t></is></c></row>"
                "<row r=\"4\"><c r=\"B4\" t=\"inlineStr\"><is><t>North</t></is></c><c r=\"C4\"><v>5</v></c></row>"
                "<row r=\"5\"><c r=\"C5\"><v>1</v></c></row>"
                "<row r=\"6\"><c r=\"B6\" t=\"inlineStr\"><is><t>South</t></is></c><c r=\"C6\"><v>7</v></c></row>"
                "<row r=\"7\"><c r=\"C7\"><v>1</v></c></row>"
                "<row r=\"8\"><c r=\"B8\" t=\"inlineStr\"><is><t>Total Sum of Sales</t></is></c><c r=\"C8\"><v>12</v>"
                "</c></row><row r=\"9\"><c r=\"B9\" t=\"inlineStr\"><is><t>Total Count of Sales</t></is></c>"
                "<c r=\"C9\"><v>2</v></c></row></sheetData></worksheet>";
    if (name == "xl/pivotTables/pivotTable1.xml") {
      content.replace(content.find("B3:C6"), 5, "B3:C9");
      const std::string rowFields = "<rowFields count=\"1\"><field x=\"0\"/></rowFields>";
      content.replace(content.find(rowFields), rowFields.size(),
                      "<rowFields count=\"2\"><field x=\"0\"/><field x=\"-2\"/></rowFields>");
      content.replace(content.find("<dataFields count=\"1\">"), 22, "<dataFields count=\"2\">");
      content.insert(content.find("</dataFields>"),
                     "<dataField name=\"Count of Sales\" fld=\"1\" subtotal=\"count\" baseField=\"0\" baseItem=\"0\"/>");
    }
  }
  AddChart(parts, 2,
           ColumnChart("<c:pivotSource><c:name>[Book.xlsx]Report!PivotTable1</c:name><c:fmtId val=\"0\"/>"
                       "</c:pivotSource>",
                       "Report!$B$4:$B$9", "Report!$C$4:$C$9", 4));
  TWorkbook book;
  LoadParts(book, parts);
  ASSERT_EQ(book.GetSheet(1)->PivotTables().Count(), 1);
  ASSERT_EQ(book.GetSheet(1)->PivotTables().GetItem(0)->FieldsFor(pfrValue).size(), 2u);
  book.GetSheet(1)->SetCellValue(TCellAddress::FromA1(u"C6"), TCellValue::FromNumber(8));
  RefreshSheetCharts(&book);
  const std::string chart = PartOf(SavedXlsx(book), "xl/charts/chart1.xml");
  const TCache values = CacheOf(chart, "c:val");
  EXPECT_EQ(values.Count, 4) << chart;
  EXPECT_EQ(values.Points, (std::map<int, std::string>{{0, "5"}, {1, "1"}, {2, "8"}, {3, "1"}})) << chart;
}

// ---- relationship ids ----

// However many sheets, each relationship of the workbook has an id of its own, and every sheet
// comes back with its cells: numbers, shared texts and a dynamic array's results.
TEST(XlsxNoDefaultAdded, RelationshipIdsStayUniquePastAThousandSheets) {
  for (const int count : {999, 1200}) {
    SCOPED_TRACE(count);
    TWorkbook book;
    for (int i = 1; i < count; ++i) book.AddSheet(u"S" + Utf8ToUtf16(std::to_string(i + 1)));
    for (int i = 0; i < count; ++i) {
      TWorksheet& sheet = *book.GetSheet(i);
      sheet.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(i + 1));
      sheet.SetCellValue(TCellAddress::FromA1(u"B1"), TCellValue::FromText(u"t" + Utf8ToUtf16(std::to_string(i))));
    }
    book.GetSheet(count - 1)->SetCellValue(TCellAddress::FromA1(u"C1"), TCellValue::FromFormula(u"=SEQUENCE(2)"));
    TFormulaEvaluator(&book).RecalculateAll();
    const std::vector<uint8_t> saved = SavedXlsx(book);
    const std::string rels = PartOf(saved, "xl/_rels/workbook.xml.rels");
    std::set<std::string> ids;
    const std::regex id("Id=\"([^\"]*)\"");
    int relationships = 0;
    for (auto it = std::sregex_iterator(rels.begin(), rels.end(), id); it != std::sregex_iterator(); ++it, ++relationships)
      EXPECT_TRUE(ids.insert((*it)[1]).second) << (*it)[1];
    EXPECT_EQ(relationships, count + 4);  // the sheets, styles, shared strings, theme and metadata
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    ASSERT_EQ(again.SheetCount(), count);
    TFormulaEvaluator(&again).RecalculateAll();
    int cells = 0;
    for (int i = 0; i < count; ++i) {
      const TWorksheet& sheet = *again.GetSheet(i);
      cells += sheet.GetEffectiveValue(TCellAddress::FromA1(u"A1")).Number == i + 1 ? 1 : 0;
      cells += sheet.GetEffectiveValue(TCellAddress::FromA1(u"B1")).ToDisplayString() ==
                       u"t" + Utf8ToUtf16(std::to_string(i))
                   ? 1
                   : 0;
    }
    EXPECT_EQ(cells, 2 * count);
    EXPECT_EQ(again.GetSheet(count - 1)->GetEffectiveValue(TCellAddress::FromA1(u"C2")).Number, 2);
  }
}

// ---- values of array blocks ----

// Every result cell of the sheet's blocks is written with its value, however many: a spill of
// 100,000 rows over two columns and a spill of it.
TEST(XlsxNoDefaultAdded, EveryValueOfTheBlocksIsWritten) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  sheet.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromFormula(u"=SEQUENCE(100000,2)"));
  sheet.SetCellValue(TCellAddress::FromA1(u"D1"), TCellValue::FromFormula(u"=A1#*2"));
  TFormulaEvaluator(&book).RecalculateAll();
  ASSERT_EQ(sheet.GetEffectiveValue(TCellAddress::FromA1(u"E100000")).Number, 400000);
  const std::string part = PartOf(SavedXlsx(book), "xl/worksheets/sheet1.xml");
  // Result cells: no formula of their own, a value.
  std::size_t values = 0;
  for (std::size_t at = part.find("<c r=\""); at != std::string::npos; at = part.find("<c r=\"", at + 1)) {
    const std::size_t end = part.find("</c>", at);
    const std::string_view cell(part.data() + at, end - at);
    if (cell.find("<f") == std::string_view::npos && cell.find("<v>") != std::string_view::npos) ++values;
  }
  EXPECT_EQ(values, std::size_t(2) * (2 * 100000 - 1));
  const std::size_t last = part.find("<c r=\"E100000\"><v>");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(std::stod(part.substr(last + 18)), 400000);
}

// A block whose values no sheet part could hold is refused before it is written, saying so.
TEST(XlsxNoDefaultAdded, ABlockPastWhatAPartHoldsIsRefusedWithItsReason) {
  TWorkbook book;
  LoadParts(book, OneSheet("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:XFD1048576\">1+1</f><v>2</v></c></row>"));
  TFormulaEvaluator(&book).RecalculateAll();
  std::ostringstream out;
  try {
    TXlsxWriter::SaveToStream(book, out);
    FAIL() << "saved";
  } catch (const EXlsxWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("sheet \"Sheet1\") would hold the values of 17,179,869,182 cells of array "
                                         "blocks"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace XlsxNoDefaultAddedTestFile
