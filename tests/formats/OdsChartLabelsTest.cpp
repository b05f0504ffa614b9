// A chart saved as ODS keeps its 3-D look and the data labels of its series (category names,
// percentages, values, series names, where they stand), read back by our reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OdsTestPackage.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using namespace OdsTest;

namespace OdsChartLabelsTestFile {

// Puts one chart per case into a new workbook, saves it as ODS and checks the result twice: first
// the text in the chart object's own part, then the chart our reader makes of the package. The
// label sets built here serve both as what goes in and as what must come back, so a case can ask
// for a result that differs from its input. The case's name is traced, so a failure tells which
// row of the table it belongs to.
TSheetChartDataLabels Labels(bool AValue, bool APercent, bool ACategory, bool ASeries,
                             TSheetChartDataLabelPos APosition = cdlpDefault) {
  TSheetChartDataLabels labels;
  labels.Assigned = true;
  labels.ShowVal = AValue;
  labels.ShowPercent = APercent;
  labels.ShowCatName = ACategory;
  labels.ShowSerName = ASeries;
  labels.Position = APosition;
  return labels;
}

struct TCase {
  const char* Name;
  TSheetChartType Type;
  bool Is3D;
  TSheetChartDataLabels PlotLabels;    // the chart's own, for every series
  TSheetChartDataLabels SeriesLabels;  // the series', when assigned
  // Searched for as one unbroken piece, so the order of the attributes and the spaces between them
  // count as well as their values.
  const char* ContentHas;              // in the chart object's content
  // Checked in the written XML and in the chart read back. It differs from Is3D in the scatter
  // case, where true goes in and false is expected.
  bool Back3D;
  // Looked for on the series even when the chart alone was labelled: the first case sets
  // PlotLabels only and expects them in the series' Labels.
  TSheetChartDataLabels BackLabels;
};

const TCase Cases[] = {
    {"a 3-D pie showing each slice's category and percentage",
     sctPie,
     true,
     Labels(false, true, true, false),
     {},
     "chart:data-label-number=\"percentage\" chart:data-label-text=\"true\"",
     true,
     Labels(false, true, true, false)},
    {"a 3-D column whose series shows its values and name outside",
     sctColumn,
     true,
     {},
     Labels(true, false, false, true, cdlpOutsideEnd),
     "chart:data-label-number=\"value\" loext:data-label-series=\"true\" chart:label-position=\"outside\"",
     true,
     Labels(true, false, false, true, cdlpOutsideEnd)},
    {"a flat pie with values and percentages in the middle",
     sctPie,
     false,
     {},
     Labels(true, true, false, false, cdlpCenter),
     "chart:data-label-number=\"value-and-percentage\" chart:label-position=\"center\"",
     false,
     Labels(true, true, false, false, cdlpCenter)},
    {"a scatter chart is flat, as the format draws it",
     sctScatter,
     true,
     {},
     {},
     "chart:class=\"chart:scatter\"",
     false,
     {}},
};

TEST(OdsChartLabels, ThreeDimensionsAndLabelsComeBack) {
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    TWorksheet& s = *book.GetSheet(0);
    s.SetName(u"Data");
    const char16_t* fruits[] = {u"Apple", u"Pear", u"Plum"};
    // Fills A1:A3 with the names and B1:B3 with 10, 20 and 30, the ranges the series' formulas
    // name below.
    for (int32_t r = 1; r <= 3; ++r) {
      s.StoreValueQuietly(TCellAddress::Create(1, r), TCellValue::FromText(fruits[r - 1]), 0);
      s.StoreValueQuietly(TCellAddress::Create(2, r), TCellValue::FromNumber(r * 10), 0);
    }
    auto chart = std::make_unique<TSheetDrawing>();
    chart->Kind = sdkChart;
    chart->ChartType = c.Type;
    chart->ChartIs3D = c.Is3D;
    chart->PlotLabels = c.PlotLabels;
    chart->Anchor.Kind = dakOneCell;
    chart->Anchor.FromCol = 4;
    chart->Anchor.FromRow = 2;
    chart->Anchor.ExtCxEmu = 4 * EmuPerInch;
    chart->Anchor.ExtCyEmu = 3 * EmuPerInch;
    TSheetChartSeries series;
    series.ValuesFormula = u"Data!$B$1:$B$3";
    series.CategoriesFormula = u"Data!$A$1:$A$3";
    series.Labels = c.SeriesLabels;
    series.ShowDataLabels = c.SeriesLabels.Assigned;
    chart->SetSeries({series});
    // The list takes the drawing over, so everything must be set before this line and chart must
    // not be used after it.
    s.Drawings().Add(std::move(chart));
    const std::string package = SaveOds(book);
    const std::string content = ZipPartOf(package, "Object 1/content.xml");
    EXPECT_NE(content.find(c.ContentHas), std::string::npos) << content;
    // Compares two booleans, so a flat chart that is written with the attribute fails just as a
    // 3-D one without it does.
    EXPECT_EQ(content.find("chart:three-dimensional=\"true\"") != std::string::npos, c.Back3D);
    TWorkbook back;
    LoadOds(back, package);
    // Must stop here on a wrong count, since item 0 is read next; an ASSERT leaves the whole test,
    // so later cases do not run either.
    ASSERT_EQ(back.GetSheet(0)->Drawings().Count(), 1);
    const TSheetDrawing& got = *back.GetSheet(0)->Drawings().GetItem(0);
    EXPECT_EQ(got.ChartType, c.Type);
    EXPECT_EQ(got.ChartIs3D, c.Back3D);
    ASSERT_EQ(got.Series().size(), 1u);
    const TSheetChartDataLabels& labels = got.Series()[0].Labels;
    EXPECT_EQ(labels.Assigned, c.BackLabels.Assigned);
    EXPECT_EQ(labels.ShowVal, c.BackLabels.ShowVal);
    EXPECT_EQ(labels.ShowPercent, c.BackLabels.ShowPercent);
    EXPECT_EQ(labels.ShowCatName, c.BackLabels.ShowCatName);
    EXPECT_EQ(labels.ShowSerName, c.BackLabels.ShowSerName);
    EXPECT_EQ(labels.Position, c.BackLabels.Position);
    EXPECT_EQ(got.Series()[0].ShowDataLabels, c.BackLabels.Assigned);
    // The test gave the series only a formula for its categories; these texts stood in the cells
    // alone.
    EXPECT_EQ(got.Series()[0].Categories, (std::vector<std::u16string>{u"Apple", u"Pear", u"Plum"}));
  }
}

}  // namespace OdsChartLabelsTestFile
