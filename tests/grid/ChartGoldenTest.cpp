// Whole charts of every type painted onto the recording canvas (compared with golden logs) and
// onto the Cairo canvas (compared with golden pictures, with a tolerance for anti-aliasing and
// font versions). Set QDV_UPDATE_CHART_GOLDENS=1 to write the goldens afresh, then look at them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "ChartSamples.hpp"
#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"

namespace ChartGoldenTestFile {

using namespace Quadrivon;

namespace {

// Paints the sample charts at a fixed size and compares them with stored goldens: the log of a
// recording canvas must match byte for byte, a Cairo picture within a tolerance. UpdateGoldens
// decides whether the stored copy is written first; the test then reads it back and compares in
// either case. A second fixture needs no goldens: it checks the axis labels of a combined chart
// and feeds poor data and extreme rectangles to the painter. Changing this size makes the stored
// logs and pictures invalid.
constexpr int32_t GoldenWidth = 240;
constexpr int32_t GoldenHeight = 160;

std::string GoldenPath(const std::string& AName, const char* AExtension) {
  return std::string(QDV_TEST_DATA_DIR) + "/charts/" + AName + AExtension;
}

// The variable must be exactly 1; unset or any other text leaves the goldens alone. The null check
// comes first because a std::string cannot be made from a null pointer.
bool UpdateGoldens() {
  const char* flag = std::getenv("QDV_UPDATE_CHART_GOLDENS");
  return flag && std::string(flag) == "1";
}

// A file that cannot be opened gives an empty string and no error. Binary mode keeps line ends and
// PNG bytes as they are on disk.
std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ChartGoldenTest : public ::testing::Test {
 protected:
  void Paint(IGridCanvas* ACanvas, const TSheetDrawing& ADrawing) const {
    const TChartPaintContext ctx(&ADrawing, 96, Theme, TFormatSettings());
    PaintChart(ctx, ACanvas, &ADrawing, TGridRect::Create(0, 0, GoldenWidth, GoldenHeight));
  }

  TQuadrivonUiTheme Theme;
};

TEST_F(ChartGoldenTest, PaintingOrderOfEveryChartType) {
  for (const ChartSamples::TSample& sample : ChartSamples::AllSamples()) {
    TRecordingGridCanvas canvas;
    Paint(&canvas, *sample.Drawing);
    const std::string path = GoldenPath(sample.Name, ".txt");
    // The temporary stream is flushed and closed at the end of this statement, so the read on the
    // next line sees the whole file.
    if (UpdateGoldens()) std::ofstream(path, std::ios::binary) << canvas.Log();
    EXPECT_EQ(canvas.Log(), ReadFile(path)) << sample.Name;
    EXPECT_EQ(canvas.ClipDepth(), 0) << sample.Name;
  }
}

// Share of pixels whose colour differs by more than a small amount in any channel.
double DifferingShare(const TCairoGridCanvas& AActual, const TCairoGridCanvas& AExpected) {
  int64_t differing = 0;
  // The size comes from the first canvas alone, so the second must be at least as large.
  for (int32_t y = 0; y < AActual.Height(); ++y)
    for (int32_t x = 0; x < AActual.Width(); ++x) {
      const uint32_t a = AActual.PixelColor(x, y), b = AExpected.PixelColor(x, y);
      // Shifts of 0, 8 and 16 reach the three colour bytes; the top byte is not compared. A
      // difference of 48 still passes, 49 counts, and the break counts a pixel once however many
      // channels are off.
      for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 48) {
          ++differing;
          break;
        }
    }
  return static_cast<double>(differing) / (static_cast<double>(AActual.Width()) * AActual.Height());
}

TEST_F(ChartGoldenTest, PicturesOfEveryChartTypeMatchTheReviewedOnes) {
  for (const ChartSamples::TSample& sample : ChartSamples::AllSamples()) {
    TCairoGridCanvas canvas(GoldenWidth, GoldenHeight);
    ASSERT_TRUE(canvas.Valid());
    Paint(&canvas, *sample.Drawing);
    const std::string path = GoldenPath(sample.Name, ".png");
    if (UpdateGoldens()) {
      ASSERT_TRUE(canvas.SavePng(path)) << path;
    }
    const std::string bytes = ReadFile(path);
    ASSERT_FALSE(bytes.empty()) << path;
    // Starts out magenta, so places the stored picture leaves unpainted count as different instead
    // of matching a blank background.
    TCairoGridCanvas expected(GoldenWidth, GoldenHeight, 96, 0xFF00FF);
    expected.DrawBitmap(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0, 0, GoldenWidth,
                        GoldenHeight, 0, 255);
    // Of 240 × 160 = 38400 pixels at most 383 may differ.
    EXPECT_LT(DifferingShare(canvas, expected), 0.01) << sample.Name;
  }
}

}  // namespace

namespace {

using ChartSamples::Chart;
using ChartSamples::Series;

class ChartWholeTest : public ::testing::Test {
 protected:
  TQuadrivonUiTheme Theme;
};

TEST_F(ChartWholeTest, ComboChartPaintsTheAxisItComputedOnce) {
  for (const ChartSamples::TSample& sample : ChartSamples::AllSamples()) {
    if (std::string(sample.Name) != "combo") continue;
    TRecordingGridCanvas canvas;
    PaintChart(TChartPaintContext(sample.Drawing.get(), 96, Theme, TFormatSettings()), &canvas, sample.Drawing.get(),
               TGridRect::Create(0, 0, 400, 300));
    // A second axis drawn over the first would repeat the 60, and one scaled for other data could
    // show 80 or 100.
    EXPECT_EQ(ChartSamples::CountLines(canvas, "DrawTextBaseline \"60\""), 1u);  // data 12..48
    EXPECT_EQ(ChartSamples::CountLines(canvas, "DrawTextBaseline \"80\""), 0u);
    EXPECT_EQ(ChartSamples::CountLines(canvas, "DrawTextBaseline \"100\""), 0u);
  }
}

// Every chart type with data it cannot show well, in rectangles from nothing to 10^9 EMU and
// beyond: painted as well as possible, never raising, every clip popped, no coordinate that is
// not a number.
TEST_F(ChartWholeTest, BadInputIsPaintedAsWellAsPossible) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  // No series, one without values, more values than names beside a shorter series, zeros under
  // equal names, and numbers that are not finite or lie near the ends of the range.
  const std::vector<std::vector<TSheetChartSeries>> data{
      {},
      {Series(u"", {})},
      {Series(u"Long", {1, 2, 3, 4, 5}, {u"a", u"b"}), Series(u"Short", {4})},
      {Series(u"Zero", {0, 0, 0}), Series(u"Zero", {0, 0, 0})},
      {Series(u"Bad", {NaN, std::numeric_limits<double>::infinity(), -1e300, 1e-300})},
  };
  // An inch is 914400 EMU, so this is about 104987 pixels.
  const float huge = EmuToPixels(1000000000, 96);
  const TGridRect rects[] = {TGridRect{}, TGridRect::Create(0, 0, 3, 2), TGridRect::Create(10, 10, 250, 170),
                             TGridRect::Create(0, 0, huge, huge), TGridRect::Create(-1e9f, -1e9f, 1e9f, 1e9f)};
  for (int type = sctUnknown; type <= sctSurface; ++type)
    for (const auto& series : data)
      for (const TGridRect& rect : rects)
        for (int variant = 0; variant < 2; ++variant) {
          auto chart = Chart(static_cast<TSheetChartType>(type), series, u"Title");
          // Variant 1 turns on the 3-D view, stacking and the data table at once; variant 0 leaves
          // them off.
          chart->ChartIs3D = chart->Stacked = chart->ShowDataTable = variant == 1;
          chart->ViewRotX = chart->ViewRotY = 0;
          chart->LegendPos = variant == 1 ? clpRight : clpBottom;
          if (type == sctCombo) chart->SetSubplots({TSheetChartSubplot{sctColumn, false, false, series}});
          TRecordingGridCanvas canvas;
          const TChartPaintContext ctx(chart.get(), 96, Theme, TFormatSettings());
          ASSERT_NO_THROW(PaintChart(ctx, &canvas, chart.get(), rect)) << type;
          EXPECT_EQ(canvas.ClipDepth(), 0);
          const std::string log = canvas.Log();
          // The search is for bare letters, so no series or category name above may contain them:
          // one called finance would fail here.
          ASSERT_EQ(log.find("nan"), std::string::npos) << type << "\n" << log;
          ASSERT_EQ(log.find("inf"), std::string::npos) << type << "\n" << log;
          TChartLayout layout;
          ASSERT_NO_THROW(ComputeChartLayout(ctx, chart.get(), rect, nullptr, layout));
          // Painting without a canvas has to return without raising; there is no output to
          // compare.
          PaintChart(ctx, nullptr, chart.get(), rect);
        }
}

}  // namespace

}  // namespace ChartGoldenTestFile
