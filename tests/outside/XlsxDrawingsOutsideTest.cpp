// Charts and pictures between our XLSX reader and writer and other programs: openpyxl writes one
// chart of every kind and a picture, which we read with the right kinds, titles, series
// references and anchors (also after LibreOffice has rewritten the file); our written file is
// read back by openpyxl with the same charts and pictures, and LibreOffice prints it to PDF with
// every chart title in the text.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "OutsideTools.hpp"
#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Strings.hpp"

namespace XlsxDrawingsOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

struct TExpectedChart {
  const char16_t* Title;
  TSheetChartType Type;
  const char* Anchor;  // top-left cell
  int Series;
};

// As xlsx_drawings.py writes them.
const TExpectedChart Expected[] = {
    {u"Column Chart", sctColumn, "F2", 2},      {u"Bar Chart", sctBar, "N2", 2},
    {u"Line Chart", sctLine, "V2", 2},          {u"Area Chart", sctArea, "AD2", 2},
    {u"Scatter Chart", sctScatter, "F18", 1},   {u"Pie Chart", sctPie, "N18", 1},
    {u"Doughnut Chart", sctDoughnut, "V18", 1}, {u"Radar Chart", sctRadar, "AD18", 2},
    {u"Bubble Chart", sctBubble, "F34", 1},     {u"Stock Chart", sctStock, "N34", 3},
    {u"Combo Chart", sctCombo, "V34", 2},
};

std::string CellOf(const TDrawingAnchor& A) { return Utf16ToUtf8(ColToLetters(A.FromCol)) + std::to_string(A.FromRow); }

// LibreOffice leaves out the quotes around a sheet name that needs none.
std::string Unquoted(std::u16string_view AFormula) {
  std::string f = Utf16ToUtf8(AFormula);
  if (!f.empty() && f.front() == '=') f.erase(0, 1);
  if (f.starts_with("Data!")) f = "'Data'" + f.substr(4);
  return f;
}

const TSheetDrawing* ChartTitled(const TWorksheet& ASheet, std::u16string_view ATitle) {
  for (int32_t i = 0; i < ASheet.Drawings().Count(); ++i)
    if (ASheet.Drawings().GetItem(i)->Kind == sdkChart && ASheet.Drawings().GetItem(i)->Title == ATitle)
      return ASheet.Drawings().GetItem(i);
  return nullptr;
}

// Our reader's view of the charts and the picture of the openpyxl workbook.
void ExpectOpenpyxlCharts(const TWorkbook& ABook, const std::string& APicture, bool AAnchorsExact) {
  const TWorksheet& sheet = *ABook.GetSheet(0);
  for (const TExpectedChart& e : Expected) {
    SCOPED_TRACE(Utf16ToUtf8(e.Title));
    const TSheetDrawing* chart = ChartTitled(sheet, e.Title);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->ChartType, e.Type);
    if (AAnchorsExact) {
      EXPECT_EQ(CellOf(chart->Anchor), e.Anchor);
    }
    ASSERT_EQ(static_cast<int>(chart->Series().size()), e.Series);
    const TSheetChartSeries& s = chart->Series()[0];
    if (e.Type == sctScatter || e.Type == sctBubble) {
      EXPECT_EQ(Unquoted(s.XValuesFormula), "'Data'!$B$2:$B$5");
      EXPECT_EQ(Unquoted(s.ValuesFormula), "'Data'!$C$2:$C$5");
      if (e.Type == sctBubble) {
        EXPECT_EQ(Unquoted(s.SizesFormula), "'Data'!$D$2:$D$5");
      }
    } else {
      EXPECT_EQ(Unquoted(s.CategoriesFormula), "'Data'!$A$2:$A$5");
      EXPECT_EQ(Unquoted(s.ValuesFormula), e.Type == sctStock ? "'Data'!$C$2:$C$5" : "'Data'!$B$2:$B$5");
    }
    if (e.Type == sctCombo) {
      ASSERT_EQ(chart->Subplots().size(), 2u);
      EXPECT_EQ(chart->Subplots()[0].ChartType, sctColumn);
      EXPECT_EQ(chart->Subplots()[1].ChartType, sctLine);
      EXPECT_EQ(Unquoted(chart->Series()[1].ValuesFormula), "'Data'!$C$2:$C$5");
    }
  }
  int pictures = 0;
  for (int32_t i = 0; i < sheet.Drawings().Count(); ++i) {
    const TSheetDrawing& d = *sheet.Drawings().GetItem(i);
    if (d.Kind != sdkPicture) continue;
    ++pictures;
    if (AAnchorsExact) {
      EXPECT_EQ(CellOf(d.Anchor), "B9");
    }
    if (!APicture.empty()) EXPECT_EQ(std::string(d.ImageBytes().begin(), d.ImageBytes().end()), APicture);
    else EXPECT_FALSE(d.ImageBytes().empty());
  }
  EXPECT_EQ(pictures, 1);
}

}  // namespace

TEST(XlsxDrawingsOutside, OpenpyxlChartsAndPicturesReadAndWriteBack) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string source = folder / "openpyxl.xlsx", picture = folder / "picture.png";
  ASSERT_TRUE(RunScript(folder, "xlsx_drawings.py", {"write", source, picture}));
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromFile(book, source, {}, &messages);
  EXPECT_TRUE(messages.empty());
  ExpectOpenpyxlCharts(book, ReadText(picture), true);

  // Our file, read by openpyxl: the same charts with the same references, and the picture.
  const std::string ours = folder / "ours.xlsx";
  TXlsxWriter::SaveToFile(book, ours);
  const std::string json = folder / "ours.json";
  ASSERT_TRUE(RunScript(folder, "xlsx_drawings.py", {"read", ours, json}));
  const nlohmann::json seen = ReadJson(json)["Data"];
  ASSERT_EQ(seen["charts"].size(), std::size(Expected));
  std::map<std::string, nlohmann::json> byTitle;
  for (const auto& c : seen["charts"]) byTitle[c["title"].is_string() ? c["title"].get<std::string>() : ""] = c;
  for (const TExpectedChart& e : Expected) {
    const std::string title = Utf16ToUtf8(e.Title);
    SCOPED_TRACE(title);
    ASSERT_TRUE(byTitle.count(title));
    const nlohmann::json& c = byTitle[title];
    EXPECT_EQ(c["anchor"], e.Anchor);
    EXPECT_EQ(static_cast<int>(c["all_series"].size()), e.Series);
    const nlohmann::json& s = c["all_series"][0];
    if (e.Type == sctScatter || e.Type == sctBubble) {
      EXPECT_EQ(s["cat"], "'Data'!$B$2:$B$5");
      EXPECT_EQ(s["val"], "'Data'!$C$2:$C$5");
    } else {
      EXPECT_EQ(s["cat"], "'Data'!$A$2:$A$5");
    }
    if (e.Type == sctBubble) {
      EXPECT_EQ(s["size"], "'Data'!$D$2:$D$5");
    }
    if (e.Type == sctCombo) {
      EXPECT_EQ(c["plots"].size(), 2u);
    }
  }
  ASSERT_EQ(seen["images"].size(), 1u);
  EXPECT_EQ(seen["images"][0]["anchor"], "B9");
  EXPECT_EQ(seen["images"][0]["bytes"].get<std::size_t>(), ReadText(picture).size());

  // A chart made here (no kept part) is read by openpyxl too.
  auto made = std::make_unique<TSheetDrawing>();
  made->Kind = sdkChart;
  made->ChartType = sctColumn;
  made->Title = u"Made Here";
  TSheetChartSeries series;
  series.ValuesFormula = u"Data!$E$2:$E$5";
  series.CategoriesFormula = u"Data!$A$2:$A$5";
  series.Values = {12, 11, 17, 14};
  series.Categories = {u"Jan", u"Feb", u"Mar", u"Apr"};
  made->SetSeries({series});
  made->Anchor.FromCol = 2;
  made->Anchor.FromRow = 60;
  made->Anchor.ToCol = 8;
  made->Anchor.ToRow = 75;
  book.GetSheet(0)->Drawings().Add(std::move(made));
  TXlsxWriter::SaveToFile(book, ours);
  ASSERT_TRUE(RunScript(folder, "xlsx_drawings.py", {"read", ours, json}));
  bool found = false;
  const nlohmann::json again = ReadJson(json);
  for (const auto& c : again["Data"]["charts"])
    if (c["title"] == "Made Here") {
      found = true;
      EXPECT_EQ(c["anchor"], "B60");
      EXPECT_EQ(c["series"][0]["val"], "Data!$E$2:$E$5");
    }
  EXPECT_TRUE(found) << ReadText(json);
}

TEST(XlsxDrawingsOutside, LibreOfficeReadsOurChartsAndWritesOnesWeRead) {
  if (!HaveOpenpyxl() || !HaveProgram(Soffice) || !HaveProgram("/usr/bin/pdftotext"))
    GTEST_SKIP() << "openpyxl, LibreOffice or pdftotext is not installed";
  TTempFolder folder;
  const std::string source = folder / "openpyxl.xlsx", picture = folder / "picture.png";
  ASSERT_TRUE(RunScript(folder, "xlsx_drawings.py", {"write", source, picture}));
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, source);
  // Every chart counts as edited, so that each is written from our model, not from its kept part.
  TWorksheet& sheet = *book.GetSheet(0);
  for (int32_t i = 0; i < sheet.Drawings().Count(); ++i)
    if (sheet.Drawings().GetItem(i)->Kind == sdkChart) sheet.Drawings().GetItem(i)->ChartStyleId += 100;
  const std::string ours = folder / "ours.xlsx";
  TXlsxWriter::SaveToFile(book, ours);

  // Printed by LibreOffice: every chart title shows in the PDF's text.
  const std::string pdfDir = folder / "pdf";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ours, pdfDir, "pdf"));
  const std::string text = folder / "ours.txt";
  ASSERT_EQ(
      std::system(
          (std::string(HangGuard) + "/usr/bin/pdftotext " + Quoted(pdfDir + "/ours.pdf") + ' ' + Quoted(text)).c_str()),
      0);
  const std::string printed = ReadText(text);
  for (const TExpectedChart& e : Expected)
    EXPECT_NE(printed.find(Utf16ToUtf8(e.Title)), std::string::npos) << Utf16ToUtf8(e.Title);

  // Rewritten by LibreOffice, the charts read with their references and titles again.
  const std::string loDir = folder / "lo";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ours, loDir, "xlsx"));
  TWorkbook fromLo;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromFile(fromLo, loDir + "/ours.xlsx", {}, &messages);
  EXPECT_TRUE(messages.empty());
  ExpectOpenpyxlCharts(fromLo, {}, false);
}

// Writes a workbook with AScript, loads it, changes a value its chart plots and the chart's style
// number (so that the chart is written from our model, not kept as read: a change of data alone
// renews the caches of the part as read) and saves it as AOut.
bool SaveWithEditedChartData(const TTempFolder& AFolder, const std::string& AScript, const std::string& AOut) {
  const std::string source = AFolder / "source.xlsx";
  if (!RunScript(AFolder, AScript, {"write", source})) return false;
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, source);
  book.GetSheet(0)->SetCellValue(TCellAddress{2, 3}, TCellValue::FromNumber(30));
  RefreshSheetCharts(&book);
  for (int32_t i = 0; i < book.GetSheet(0)->Drawings().Count(); ++i)
    ++book.GetSheet(0)->Drawings().GetItem(i)->ChartStyleId;
  TXlsxWriter::SaveToFile(book, AOut);
  return true;
}

// A 3-D line chart with its legend and plot area placed by hand, loaded, its data edited (so that
// it is written from our model) and saved: openpyxl reads the same places and a 3-D line chart
// with its series axis back, and LibreOffice, rewriting the file, keeps it in 3-D.
TEST(XlsxDrawingsOutside, RewrittenChartKeepsItsPlacesAndThreeDLines) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string ours = folder / "ours.xlsx";
  ASSERT_TRUE(SaveWithEditedChartData(folder, "xlsx_chart_placed.py", ours));

  const std::string json = folder / "ours.json";
  ASSERT_TRUE(RunScript(folder, "xlsx_chart_placed.py", {"read", ours, json}));
  const nlohmann::json seen = ReadJson(json);
  ASSERT_EQ(seen["charts"].size(), 1u) << seen.dump(1);
  const nlohmann::json& chart = seen["charts"][0];
  EXPECT_EQ(chart["type"], "line3DChart") << seen.dump(1);
  EXPECT_TRUE(chart["series_axis"]);
  const nlohmann::json& legend = chart["legend"];
  ASSERT_TRUE(legend.is_object()) << seen.dump(1);
  EXPECT_EQ(legend["xMode"], "edge");
  EXPECT_EQ(legend["yMode"], "edge");
  EXPECT_DOUBLE_EQ(legend["x"].get<double>(), 0.7);
  EXPECT_DOUBLE_EQ(legend["y"].get<double>(), 0.1);
  EXPECT_DOUBLE_EQ(legend["w"].get<double>(), 0.25);
  EXPECT_DOUBLE_EQ(legend["h"].get<double>(), 0.3);
  ASSERT_TRUE(chart["plot"].is_object()) << seen.dump(1);
  EXPECT_EQ(chart["plot"]["layoutTarget"], "inner");
  EXPECT_DOUBLE_EQ(chart["plot"]["w"].get<double>(), 0.6);
  ASSERT_EQ(seen["parts"].size(), 1u);
  const auto values = seen["parts"].begin().value()["values"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(values.begin(), values.end(), "30"), values.end()) << "written from the model";

  if (!HaveProgram(Soffice)) return;
  const std::string loDir = folder / "lo";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ours, loDir, "xlsx"));
  const std::string loJson = folder / "lo.json";
  ASSERT_TRUE(RunScript(folder, "xlsx_chart_placed.py", {"read", loDir + "/ours.xlsx", loJson}));
  const nlohmann::json lo = ReadJson(loJson);
  ASSERT_EQ(lo["charts"].size(), 1u) << lo.dump(1);
  EXPECT_EQ(lo["charts"][0]["type"], "line3DChart") << lo.dump(1);
}

// A chart without a title and without gridlines, loaded, its data edited (so that the chart is
// written from our model, not kept as read) and saved: openpyxl and LibreOffice read no title and
// no gridlines back, and the category axis keeps its red line.
TEST(XlsxDrawingsOutside, RewrittenChartGainsNoTitleAndNoGridlines) {
  if (!HaveOpenpyxl() || !HaveProgram(Soffice)) GTEST_SKIP() << "openpyxl or LibreOffice is not installed";
  TTempFolder folder;
  const std::string ours = folder / "ours.xlsx";
  ASSERT_TRUE(SaveWithEditedChartData(folder, "xlsx_chart_marks.py", ours));

  const std::string json = folder / "ours.json";
  ASSERT_TRUE(RunScript(folder, "xlsx_chart_marks.py", {"read", ours, json}));
  const nlohmann::json seen = ReadJson(json);
  ASSERT_EQ(seen["charts"].size(), 1u) << seen.dump(1);
  EXPECT_FALSE(seen["charts"][0]["title"]);
  EXPECT_FALSE(seen["charts"][0]["value_gridlines"]);
  EXPECT_FALSE(seen["charts"][0]["category_gridlines"]);
  EXPECT_EQ(seen["charts"][0]["category_line"], "FF0000");
  ASSERT_EQ(seen["parts"].size(), 1u);
  const nlohmann::json& part = seen["parts"].begin().value();
  const auto values = part["values"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(values.begin(), values.end(), "30"), values.end()) << "written from the model";
  EXPECT_FALSE(part["title"]);
  EXPECT_FALSE(part["gridlines"]);
  EXPECT_EQ(part["auto_title_deleted"], "1");

  // LibreOffice draws what it reads; its own export of the chart says so.
  const std::string loDir = folder / "lo";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ours, loDir, "xlsx"));
  const std::string loJson = folder / "lo.json";
  ASSERT_TRUE(RunScript(folder, "xlsx_chart_marks.py", {"read", loDir + "/ours.xlsx", loJson}));
  const nlohmann::json lo = ReadJson(loJson);
  ASSERT_EQ(lo["parts"].size(), 1u) << lo.dump(1);
  const nlohmann::json& loPart = lo["parts"].begin().value();
  EXPECT_FALSE(loPart["title"]) << lo.dump(1);
  EXPECT_FALSE(loPart["gridlines"]) << lo.dump(1);
  ASSERT_EQ(lo["charts"].size(), 1u);
  EXPECT_FALSE(lo["charts"][0]["title"]);
  EXPECT_FALSE(lo["charts"][0]["value_gridlines"]);
}

TEST(XlsxDrawingsOutside, LibreOfficePivotTableAndShapeReadAndKept) {
  if (!HaveProgram(Python) || !HaveProgram(Soffice)) GTEST_SKIP() << "Python or LibreOffice is not installed";
  TTempFolder folder;
  const std::string fixture = folder / "fixture.fods";
  ASSERT_TRUE(RunScript(folder, "ods_pivot_fixture.py", {fixture}));
  const std::string outDir = folder / "lo";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, fixture, outDir, "xlsx"));
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromFile(book, outDir + "/fixture.xlsx", {}, &messages);
  EXPECT_TRUE(messages.empty());

  // The rectangle with its text.
  const TSheetDrawingList& drawings = book.GetSheet(0)->Drawings();
  ASSERT_GE(drawings.Count(), 1);
  const TSheetDrawing& box = *drawings.GetItem(0);
  EXPECT_EQ(box.Kind, sdkShape);
  EXPECT_EQ(box.Text, u"Boxed text");
  EXPECT_GE(box.Anchor.FromCol, 2);

  // The pivot table: its cache over the data, a row, a column and a value field.
  ASSERT_EQ(book.PivotCaches().Count(), 1);
  const TPivotCache& cache = *book.PivotCaches().GetItem(0);
  EXPECT_EQ(cache.SourceSheet(), u"Data");
  EXPECT_EQ(cache.SourceRange().ToA1(), u"A1:C4");
  EXPECT_EQ(cache.FieldNames(), (TTextArray{u"Region", u"Month", u"Sales"}));
  const TWorksheet* report = book.FindSheet(u"Report");
  ASSERT_NE(report, nullptr);
  ASSERT_EQ(report->PivotTables().Count(), 1);
  const TPivotTable& pivot = *report->PivotTables().GetItem(0);
  EXPECT_EQ(pivot.Name(), u"SalesPilot");
  EXPECT_EQ(pivot.CacheId(), cache.Id());
  ASSERT_EQ(pivot.FieldsFor(pfrRow).size(), 1u);
  EXPECT_EQ(pivot.FieldsFor(pfrRow)[0].CacheFieldIndex, 0);
  ASSERT_EQ(pivot.FieldsFor(pfrColumn).size(), 1u);
  EXPECT_EQ(pivot.FieldsFor(pfrColumn)[0].CacheFieldIndex, 1);
  ASSERT_EQ(pivot.FieldsFor(pfrValue).size(), 1u);
  EXPECT_EQ(pivot.FieldsFor(pfrValue)[0].CacheFieldIndex, 2);
  EXPECT_EQ(pivot.FieldsFor(pfrValue)[0].Agg, paSum);

  // Saved by us and read again: the same pivot definition and the same shape.
  const std::string ours = folder / "ours.xlsx";
  TXlsxWriter::SaveToFile(book, ours);
  TWorkbook again;
  TXlsxReader::LoadFromFile(again, ours);
  ASSERT_EQ(again.PivotCaches().Count(), 1);
  EXPECT_EQ(again.PivotCaches().GetItem(0)->FieldNames(), cache.FieldNames());
  const TPivotTable& kept = *again.FindSheet(u"Report")->PivotTables().GetItem(0);
  EXPECT_EQ(kept.Name(), pivot.Name());
  EXPECT_EQ(kept.Dest(), pivot.Dest());
  EXPECT_EQ(kept.Fields().size(), pivot.Fields().size());
  EXPECT_EQ(kept.LastBody().ToA1(), pivot.LastBody().ToA1());
  EXPECT_EQ(again.GetSheet(0)->Drawings().GetItem(0)->Text, u"Boxed text");
}

// Nested groups as we write them: openpyxl opens the file, and LibreOffice reads the same tree of
// groups, a picture in the innermost, which its ODS shows us again; and the other way round.
TEST(XlsxDrawingsOutside, NestedGroupsOpenInOpenpyxlAndLibreOffice) {
  if (!HaveOpenpyxl() || !HaveProgram(Soffice)) GTEST_SKIP() << "openpyxl or LibreOffice is not installed";
  static const uint8_t Png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                                0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  struct TMember {
    TSheetDrawingKind Kind;
    const char16_t* Name;
    int X, Y;
    std::vector<std::pair<int32_t, const char16_t*>> Groups;
  };
  const TMember members[] = {
      {sdkShape, u"Top", 0, 0, {{1, u"Outer"}}},
      {sdkPicture, u"Logo", 0, 2, {{1, u"Outer"}, {2, u"Middle"}, {3, u"Inner"}}},
      {sdkShape, u"Side", 2, 2, {{1, u"Outer"}, {2, u"Middle"}}},
      {sdkShape, u"Foot", 0, 4, {{1, u"Outer"}}},
  };
  TWorkbook book;
  book.GetSheet(0)->SetName(u"Data");
  for (const TMember& m : members) {
    auto d = std::make_unique<TSheetDrawing>();
    d->Kind = m.Kind;
    d->Name = m.Name;
    if (m.Kind == sdkPicture) d->SetImage(TBytes(std::begin(Png), std::end(Png)), u"image/png");
    d->Anchor.Kind = dakOneCell;
    d->Anchor.FromCol = 2;
    d->Anchor.FromRow = 2;
    d->Anchor.FromColOffEmu = m.X * EmuPerInch / 2;
    d->Anchor.FromRowOffEmu = m.Y * EmuPerInch / 2;
    d->Anchor.ExtCxEmu = d->Anchor.ExtCyEmu = EmuPerInch / 2;
    for (const auto& [id, name] : m.Groups) {
      TDrawingGroup g;
      g.Id = id;
      g.Name = name;
      d->Groups.push_back(g);
    }
    book.GetSheet(0)->Drawings().Add(std::move(d));
  }
  TTempFolder folder;
  const std::string ours = folder / "ours.xlsx";
  TXlsxWriter::SaveToFile(book, ours);
  ASSERT_TRUE(RunScript(folder, "xlsx_drawings.py", {"read", ours, folder / "ours.json"}));
  EXPECT_TRUE(ReadJson(folder / "ours.json").contains("Data"));

  auto expectTree = [&](const TWorkbook& ABook) {
    const TSheetDrawingList& list = ABook.GetSheet(0)->Drawings();
    ASSERT_EQ(list.Count(), 4);
    std::map<std::u16string, const TSheetDrawing*> byName;
    for (int32_t i = 0; i < list.Count(); ++i) byName[list.GetItem(i)->Name] = list.GetItem(i);
    for (const TMember& m : members) {
      SCOPED_TRACE(Utf16ToUtf8(m.Name));
      ASSERT_TRUE(byName.count(m.Name));
      const TSheetDrawing& d = *byName[m.Name];
      EXPECT_EQ(d.Kind, m.Kind);
      ASSERT_EQ(d.Groups.size(), m.Groups.size());
      for (std::size_t k = 0; k < m.Groups.size(); ++k) EXPECT_EQ(d.Groups[k].Name, m.Groups[k].second) << k;
    }
    EXPECT_EQ(byName[u"Logo"]->Groups[1].Id, byName[u"Side"]->Groups[1].Id);
    EXPECT_EQ(byName[u"Top"]->GroupId(), byName[u"Foot"]->GroupId());
  };
  // Our XLSX as LibreOffice's ODS, and our ODS as LibreOffice's XLSX.
  const std::string loDir = folder / "lo";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ours, loDir, "ods"));
  TWorkbook fromLoOds;
  TOdsReader::LoadFromFile(fromLoOds, loDir + "/ours.ods");
  {
    SCOPED_TRACE("xlsx to LibreOffice's ods");
    expectTree(fromLoOds);
  }
  const std::string oursOds = folder / "groups.ods";
  TOdsWriter::SaveToFile(book, oursOds);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, oursOds, loDir, "xlsx"));
  TWorkbook fromLoXlsx;
  TXlsxReader::LoadFromFile(fromLoXlsx, loDir + "/groups.xlsx");
  {
    SCOPED_TRACE("ods to LibreOffice's xlsx");
    expectTree(fromLoXlsx);
  }

  // Two shapes in groups as deep as a drawing keeps, the first also in one more that goes
  // unwritten: both programs still open the file, and LibreOffice keeps every level.
  TWorkbook deep;
  for (int n = 0; n < 2; ++n) {
    auto d = std::make_unique<TSheetDrawing>();
    d->Kind = sdkShape;
    d->Name = n == 0 ? u"First" : u"Second";
    d->Anchor.Kind = dakOneCell;
    d->Anchor.FromColOffEmu = n * EmuPerInch;
    d->Anchor.ExtCxEmu = d->Anchor.ExtCyEmu = EmuPerInch / 2;
    for (int32_t level = 0; level < MaxDrawingGroupDepth + 1 - n; ++level) {
      TDrawingGroup g;
      g.Id = level + 1;
      g.Name = u"Level " + Utf8ToUtf16(std::to_string(level));
      d->Groups.push_back(g);
    }
    deep.GetSheet(0)->Drawings().Add(std::move(d));
  }
  const std::string deepFile = folder / "deep.xlsx";
  TXlsxWriter::SaveToFile(deep, deepFile);
  ASSERT_TRUE(RunScript(folder, "xlsx_drawings.py", {"read", deepFile, folder / "deep.json"}));
  ASSERT_TRUE(ConvertWithLibreOffice(folder, deepFile, loDir, "ods"));
  TWorkbook deepFromLo;
  TOdsReader::LoadFromFile(deepFromLo, loDir + "/deep.ods");
  const TSheetDrawingList& deepList = deepFromLo.GetSheet(0)->Drawings();
  ASSERT_EQ(deepList.Count(), 2);
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_EQ(deepList.GetItem(i)->Groups.size(), static_cast<std::size_t>(MaxDrawingGroupDepth)) << i;
}

}  // namespace XlsxDrawingsOutsideTestFile
