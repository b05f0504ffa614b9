// Charts, shapes and ink painted by the core painters through TVclGridCanvas at 96 and 192 DPI,
// compared with reviewed pictures (tests/data/vcl) with a tolerance for anti-aliasing and font
// versions. Set QDV_UPDATE_VCL_GOLDENS=1 to write the pictures afresh, then look at them.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "../grid/ChartSamples.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.ShapePaint.hpp"
#include "Quadrivon.Ink.Paint.hpp"
#include "Quadrivon.VclCanvas.hpp"
#include "VclGolden.hpp"

namespace VclPaintGoldenTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TVclGridCanvas;

namespace {

// The picture's size in pixels at 96 DPI; at 192 DPI it is doubled to 480 by 320, so both pictures
// show the same area at different densities.
constexpr int32_t Width = 240, Height = 160;

// Only the exact value "1" turns writing on; an unset variable, "0" or "true" leaves the pictures
// alone.
bool UpdateGoldens() {
  const char* flag = std::getenv("QDV_UPDATE_VCL_GOLDENS");
  return flag && std::string(flag) == "1";
}

// Paints with APaint (given the canvas, the DPI and the area) into a bitmap of the DPI's size.
std::unique_ptr<::Vcl::TBitmap> Painted(int32_t ADpi,
                                        const std::function<void(IGridCanvas*, int32_t, const TGridRect&)>& APaint) {
  // Whole-number division: 96 gives 1 and 192 gives 2. A DPI of 144 would also give 1, so only
  // multiples of 96 get a bitmap that matches their density.
  const int32_t scale = ADpi / 96;
  auto bitmap = std::make_unique<::Vcl::TBitmap>(Width * scale, Height * scale);
  TVclGridCanvas canvas(&bitmap->Canvas(), ADpi, true, 0, 0);
  APaint(&canvas, ADpi, TGridRect::Create(0, 0, static_cast<float>(Width * scale), static_cast<float>(Height * scale)));
  // A painter must undo each clip it sets before it returns; a depth other than 0 means one was
  // left on the canvas.
  EXPECT_EQ(canvas.ClipDepth(), 0);
  return bitmap;
}

void ExpectGolden(const std::string& AName, int32_t ADpi,
                  const std::function<void(IGridCanvas*, int32_t, const TGridRect&)>& APaint) {
  const auto bitmap = Painted(ADpi, APaint);
  const std::string path = std::string(QDV_TEST_DATA_DIR) + "/vcl/" + AName + "-" + std::to_string(ADpi) + ".png";
  // The picture is saved before the comparison, which then reads back the file just written. If
  // saving fails, ASSERT leaves the function here.
  if (UpdateGoldens()) {
    ASSERT_TRUE(bitmap->SaveToPng(path));
  }
  // Looks at every second pixel both ways, 120 by 80 samples at 96 DPI, and counts those that are
  // not white. Without this, a blank painting would match a blank golden picture.
  int64_t ink = 0;
  for (int32_t y = 0; y < bitmap->Height(); y += 2) {
    for (int32_t x = 0; x < bitmap->Width(); x += 2) ink += bitmap->Pixel(x, y) != 0xFFFFFF;
  }
  EXPECT_GT(ink, 50) << AName << " painted nothing";
  // For a file it cannot read, cairo returns a surface in an error state, not null, so destroying
  // it below is valid either way.
  cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_LE(QdvTest::DifferingShare(*bitmap, golden), 0.01) << AName << " at " << ADpi << " DPI differs from " << path;
  cairo_surface_destroy(golden);
}

}  // namespace

TEST(VclPaintGolden, ChartsAt96And192Dpi) {
  const TQuadrivonUiTheme theme;
  for (const ChartSamples::TSample& sample : ChartSamples::AllSamples()) {
    const std::string name = sample.Name;
    if (name != "column" && name != "line" && name != "pie" && name != "scatter") continue;
    for (int32_t dpi : {96, 192})
      ExpectGolden("chart-" + name, dpi, [&](IGridCanvas* ACanvas, int32_t ADpi, const TGridRect& ARect) {
        const TChartPaintContext ctx(sample.Drawing.get(), ADpi, theme, TFormatSettings());
        PaintChart(ctx, ACanvas, sample.Drawing.get(), ARect);
      });
  }
}

TEST(VclPaintGolden, ShapesAt96And192Dpi) {
  for (const char16_t* geom : {u"roundRect", u"ellipse", u"rightArrow"}) {
    TSheetDrawing shape;
    shape.Kind = sdkShape;
    shape.PresetGeom = geom;
    shape.FillColor = 0x00A0FF;  // 0x00BBGGRR
    // In the same byte order this is blue 96, green 48 and red 0, a dark blue outline.
    shape.LineColor = 0x603000;
    // A point is 12700 EMU, so the line is 2 points wide.
    shape.LineWidthEmu = 2 * 12700;
    shape.Text = u"Shape text";
    shape.TextHAlign = 1;
    shape.TextVAlign = 1;
    // Narrows each UTF-16 unit to one char, which works because the geometry names are plain
    // ASCII.
    std::string name(geom, geom + std::char_traits<char16_t>::length(geom));
    for (int32_t dpi : {96, 192})
      ExpectGolden("shape-" + name, dpi, [&](IGridCanvas* ACanvas, int32_t ADpi, const TGridRect& ARect) {
        // The inset is 10 pixels at both densities and keeps the outline inside the bitmap: the
        // shape gets 220 by 140 pixels at 96 DPI and 460 by 300 at 192.
        PaintShapeDrawing(ACanvas, &shape,
                          TGridRect::Create(ARect.Left + 10, ARect.Top + 10, ARect.Right - 10, ARect.Bottom - 10),
                          ADpi);
      });
  }
}

TEST(VclPaintGolden, InkAt96And192Dpi) {
  TInkData pen;
  pen.Strokes.push_back({{{100, 100}, {900, 300}, {1800, 200}, {2600, 900}}});
  pen.Strokes.push_back({{{300, 1200}, {1400, 1500}, {2400, 1300}}});
  pen.Brush.Color = 0xC00000;
  pen.Brush.WidthCm = pen.Brush.HeightCm = 0.1;
  // Copied from the pen so that both have the same strokes; the marker is four times as wide and
  // shows on both sides of the pen line.
  TInkData marker = pen;
  marker.Brush.Highlighter = true;
  marker.Brush.Color = 0x00FFFF;
  marker.Brush.WidthCm = marker.Brush.HeightCm = 0.4;
  for (int32_t dpi : {96, 192})
    ExpectGolden("ink", dpi, [&](IGridCanvas* ACanvas, int32_t, const TGridRect& ARect) {
      ACanvas->FillRect(ARect.Left, ARect.Top, ARect.Right, (ARect.Top + ARect.Bottom) / 2, 0xFFFF00);  // cyan half
      // The pen goes first so that the marker lies over it, on the cyan half as well as on the
      // white one.
      PaintInkStrokes(ACanvas, pen, ARect, 255);
      PaintInkStrokes(ACanvas, marker, ARect, 255);
    });
}

}  // namespace VclPaintGoldenTestFile
