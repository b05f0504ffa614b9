// A chart series named by a cell keeps the cell through every file format: XLSX, ODS and the
// native file, and conversions between them. The name shown follows the cell.

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OdsTestPackage.hpp"
#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"

namespace ChartSeriesNameTestFile {

using namespace Quadrivon;

// Sheet "Data": names in row 1 (B1 "Sales", C1 "Cost"), numbers below; a column chart whose
// first series is named by B1 and whose second has a name of its own.
void BuildBook(TWorkbook& ABook) {
  TWorksheet& s = *ABook.GetSheet(0);
  s.SetName(u"Data");
  s.SetCellValue(TCellAddress::Create(2, 1), TCellValue::FromText(u"Sales"));
  s.SetCellValue(TCellAddress::Create(3, 1), TCellValue::FromText(u"Cost"));
  for (int32_t r = 2; r <= 4; ++r) {
    s.SetCellValue(TCellAddress::Create(1, r), TCellValue::FromText(u"Q" + std::u16string(1, char16_t(u'0' + r - 1))));
    s.SetCellValue(TCellAddress::Create(2, r), TCellValue::FromNumber(r * 10));
    s.SetCellValue(TCellAddress::Create(3, r), TCellValue::FromNumber(r * 3));
  }
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  chart->ChartType = sctColumn;
  chart->Anchor.Kind = dakTwoCell;
  chart->Anchor.FromCol = 5;
  chart->Anchor.FromRow = 1;
  chart->Anchor.ToCol = 10;
  chart->Anchor.ToRow = 12;
  TSheetChartSeries named;
  named.TitleFormula = u"Data!$B$1";
  named.ValuesFormula = u"Data!$B$2:$B$4";
  named.CategoriesFormula = u"Data!$A$2:$A$4";
  TSheetChartSeries literal;
  literal.Title = u"Own name";
  literal.ValuesFormula = u"Data!$C$2:$C$4";
  literal.CategoriesFormula = u"Data!$A$2:$A$4";
  chart->SetSeries({named, literal});
  s.Drawings().Add(std::move(chart));
  RefreshSheetCharts(&ABook);
}

std::vector<TSheetChartSeries> SeriesOf(const TWorkbook& ABook) {
  const TSheetDrawingList& drawings = ABook.GetSheet(0)->Drawings();
  if (drawings.Count() != 1) return {};
  return drawings.GetItem(0)->Series();
}

std::string SaveXlsx(TWorkbook& ABook) {
  std::ostringstream out(std::ios::binary);
  TXlsxWriter::SaveToStream(ABook, out);
  return out.str();
}
std::string SaveOds(TWorkbook& ABook) {
  std::ostringstream out(std::ios::binary);
  TOdsWriter::SaveToStream(ABook, out);
  return out.str();
}
std::string SaveNative(const TWorkbook& ABook) {
  std::ostringstream out(std::ios::binary);
  TQdvIO::SaveToStream(ABook, out);
  return out.str();
}
void LoadXlsx(TWorkbook& ABook, const std::string& ABytes) {
  std::istringstream in(ABytes, std::ios::binary);
  TXlsxReader::LoadFromStream(ABook, in);
}
void LoadOds(TWorkbook& ABook, const std::string& ABytes) {
  std::istringstream in(ABytes, std::ios::binary);
  TOdsReader::LoadFromStream(ABook, in);
}
void LoadNative(TWorkbook& ABook, const std::string& ABytes) {
  std::istringstream in(ABytes, std::ios::binary);
  TQdvIO::LoadFromStream(ABook, in);
}

// The first series still names B1 (with or without "$"), shows its text, and the second keeps
// its own name without a reference.
void ExpectNames(const TWorkbook& ABook, const std::u16string& AShown) {
  const std::vector<TSheetChartSeries> series = SeriesOf(ABook);
  ASSERT_EQ(series.size(), 2u);
  std::u16string ref = series[0].TitleFormula;
  std::erase(ref, u'$');
  EXPECT_EQ(ref, u"Data!B1");
  EXPECT_EQ(series[0].Title, AShown);
  EXPECT_TRUE(series[1].TitleFormula.empty());
  EXPECT_EQ(series[1].Title, u"Own name");
}

TEST(ChartSeriesName, NameFromCellIsReadFromTheCell) {
  TWorkbook book;
  BuildBook(book);
  ExpectNames(book, u"Sales");
  // The name follows the cell when the charts are read again.
  book.GetSheet(0)->SetCellValue(TCellAddress::Create(2, 1), TCellValue::FromText(u"Revenue"));
  RefreshSheetCharts(&book);
  ExpectNames(book, u"Revenue");
}

TEST(ChartSeriesName, WrittenAsReferenceWithCachedText) {
  TWorkbook book;
  BuildBook(book);
  const std::string chart = OdsTest::ZipPartOf(SaveXlsx(book), "xl/charts/chart1.xml");
  EXPECT_NE(chart.find("<c:tx><c:strRef><c:f>Data!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\">"
                       "<c:v>Sales</c:v></c:pt></c:strCache></c:strRef></c:tx>"),
            std::string::npos)
      << chart;
  EXPECT_NE(chart.find("<c:tx><c:v>Own name</c:v></c:tx>"), std::string::npos);
  const std::string object = OdsTest::ZipPartOf(SaveOds(book), "Object 1/content.xml");
  EXPECT_NE(object.find("chart:label-cell-address=\"Data.$B$1\""), std::string::npos) << object;
  EXPECT_NE(object.find("loext:label-string=\"&quot;Own name&quot;\""), std::string::npos);
}

// Every way through the formats: the reference survives and the name is the cell's text.
TEST(ChartSeriesName, SurvivesEveryConversion) {
  using TStep = std::function<void(TWorkbook&, TWorkbook&)>;
  const TStep viaXlsx = [](TWorkbook& A, TWorkbook& B) { LoadXlsx(B, SaveXlsx(A)); };
  const TStep viaOds = [](TWorkbook& A, TWorkbook& B) { LoadOds(B, SaveOds(A)); };
  const TStep viaNative = [](TWorkbook& A, TWorkbook& B) { LoadNative(B, SaveNative(A)); };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
  };
  const TCase cases[] = {{"xlsx", {viaXlsx}},
                         {"ods", {viaOds}},
                         {"native", {viaNative}},
                         {"xlsx-ods-xlsx", {viaXlsx, viaOds, viaXlsx}},
                         {"ods-xlsx-ods", {viaOds, viaXlsx, viaOds}},
                         {"native-ods-native", {viaNative, viaOds, viaNative}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto current = std::make_unique<TWorkbook>();
    BuildBook(*current);
    for (const TStep& step : c.Steps) {
      auto next = std::make_unique<TWorkbook>();
      step(*current, *next);
      current = std::move(next);
    }
    ExpectNames(*current, u"Sales");
  }
}

// An ODS file holds no cached name: the name is read from the cell as it stands when saved.
TEST(ChartSeriesName, OdsNameReadFromTheCell) {
  TWorkbook book;
  BuildBook(book);
  std::string xlsx = SaveXlsx(book);
  TWorkbook loaded;
  LoadXlsx(loaded, xlsx);
  ExpectNames(loaded, u"Sales");
  loaded.GetSheet(0)->SetCellValue(TCellAddress::Create(2, 1), TCellValue::FromText(u"Later"));
  TWorkbook viaOds;
  LoadOds(viaOds, SaveOds(loaded));
  ExpectNames(viaOds, u"Later");
}

}  // namespace ChartSeriesNameTestFile
