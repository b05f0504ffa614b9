/*
 * Checks the grid's canvas layer on three levels: colour and pixel-scale helpers, a canvas that
 * writes each drawing call into a text log, and a Cairo canvas that paints real pixels. The log
 * tests compare the complete text, while the Cairo tests read pixels back, often through the
 * bounding box of whatever is no longer white. Each test builds its own canvas, so they share no
 * drawing state. What they do share is a temporary directory per process, which the tests that
 * write images remove at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"
#include "Quadrivon.Grid.Renderer.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"

namespace GridCanvasTestFile {

using namespace Quadrivon;

namespace {

// Canvas colours keep red in the lowest byte and blue in the third, so 0x0000FF is red and
// 0xFF0000 is blue.
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Red = 0x0000FF;
constexpr uint32_t Blue = 0xFF0000;

// The model value has alpha on top and then red, green and blue. The conversion drops alpha and
// swaps red with blue: 0xFF112233 gives 0x332211.
TEST(GridRendererTest, ModelColoursBecomeCanvasColours) {
  EXPECT_EQ(ToCanvasColor(0xFF112233u), 0x332211u);
  EXPECT_EQ(ToCanvasColor(0x00FF0000u), 0x0000FFu);
}

// A recording canvas that also offers the device metrics interface, with a factor of 2 that is
// easy to tell from the unscaled result.
class TScaledCanvas : public TRecordingGridCanvas, public IGridDeviceMetrics {
 public:
  float DevicePx(float APixels) override { return APixels * 2; }
};

// A canvas without the metrics interface, and a null canvas, both give the value back unscaled, so
// callers need no check of their own.
TEST(GridRendererTest, DeviceMetricsAreOptional) {
  TRecordingGridCanvas plain;
  TScaledCanvas scaled;
  EXPECT_EQ(CanvasDevicePx(&plain, 3), 3);
  EXPECT_EQ(CanvasDevicePx(&scaled, 3), 6);
  EXPECT_EQ(CanvasDevicePx(nullptr, 3), 3);
}

TEST(RecordingCanvasTest, LogsEveryDrawingCallOnOneStableLine) {
  auto canvas = std::make_shared<TRecordingGridCanvas>();
  // Chosen for rounding: 10.004 must print as 10.00, and -0.001 as 0.00 without a minus sign, or
  // equal pictures could yield different logs.
  const std::array<float, 3> xs{0, 10.004f, -0.001f}, ys{1, 2, 3};
  // The log names the byte count and leaves out the content, so five arbitrary bytes are enough
  // here.
  const std::array<uint8_t, 5> bytes{1, 2, 3, 4, 5};
  canvas->FillRectAlpha(0, 0, 1.5f, 2.25f, 0x336699, 128);
  // The quote, carriage return and line feed in the text must come out escaped, otherwise one call
  // would spread over several log lines.
  canvas->DrawText(u"a\"b\r\nc", 0, 0, 10, 10, Red, u"Calibri", 11, true, false, 2, 1, true, 255, false, 200);
  canvas->DrawTextOutlined(u"T", 0, 0, 10, 10, Red, Blue, 1, u"Arial", 9, false, true, 0, 2, 5, White);
  canvas->DrawBitmap(bytes, 0, 0, 4, 4, 90, 255);
  canvas->DrawPolyline(xs, ys, Blue, 2, 100, ibmMultiply);
  canvas->StrokeRoundRect(0, 0, 10, 10, 3, 0, 1);
  // Colours are logged in red, green, blue order: canvas colour 0x336699 appears as #996633.
  EXPECT_EQ(canvas->Log(),
            "FillRectAlpha 0.00 0.00 1.50 2.25 #996633 a=128\n"
            "DrawText \"a\\\"b\\r\\nc\" 0.00 0.00 10.00 10.00 #FF0000 \"Calibri\" 11.00 b=1 i=0 h=2 v=1 wrap=1 rot=255 "
            "rtl=0 a=200\n"
            "DrawTextOutlined \"T\" 0.00 0.00 10.00 10.00 #FF0000 #0000FF w=1.00 \"Arial\" 9.00 b=0 i=1 h=0 v=2 "
            "pattern=5 #FFFFFF\n"
            "DrawBitmap bytes=5 0.00 0.00 4.00 4.00 rot=90 a=255\n"
            "DrawPolyline #0000FF w=2.00 a=100 multiply n=3 0.00 1.00 10.00 2.00 0.00 3.00\n"
            "StrokeRoundRect 0.00 0.00 10.00 10.00 3.00 #000000 w=1.00\n");
}

TEST(RecordingCanvasTest, ClipsNestAndShrink) {
  TRecordingGridCanvas canvas;
  TGridRect clip;
  // False means that no clip is set. An empty clip still returns true, so callers have to look at
  // the rectangle as well.
  EXPECT_FALSE(canvas.GetClipBounds(clip));
  canvas.PopClip();  // nothing pushed: nothing happens but the log line
  EXPECT_EQ(canvas.ClipDepth(), 0);
  canvas.PushClip(0, 0, 10, 10);
  canvas.PushClip(20, 20, 30, 30);  // disjoint: nothing drawable
  ASSERT_TRUE(canvas.GetClipBounds(clip));
  // Asks only that no positive area is left. Whether the empty intersection is stored as
  // zero-sized or inverted is left open.
  EXPECT_FALSE(clip.Right > clip.Left && clip.Bottom > clip.Top);
  canvas.PopClip();
  ASSERT_TRUE(canvas.GetClipBounds(clip));
  EXPECT_EQ(clip, TGridRect::Create(0, 0, 10, 10));
  canvas.PopClip();
  EXPECT_EQ(canvas.ClipDepth(), 0);
}

TEST(RecordingCanvasTest, SyntheticMetrics) {
  // At 144 dpi, 12 pt is 12 × 144 / 72 = 24 px. The made-up metrics follow from that: ascent 0.8
  // and descent 0.2 of the size, 12 px for each character, 10 percent more for bold, and a line
  // height of 1.2 × 24 = 28.8.
  TRecordingGridCanvas canvas(144);
  float ascent = 0, descent = 0;
  canvas.TextMetrics(u"Any", 12, false, ascent, descent);  // 24 px font
  EXPECT_FLOAT_EQ(ascent, 19.2f);
  EXPECT_FLOAT_EQ(descent, 4.8f);
  EXPECT_FLOAT_EQ(canvas.TextWidth(u"abcd", u"Any", 12, false), 48);
  EXPECT_FLOAT_EQ(canvas.TextWidth(u"abcd", u"Any", 12, true), 52.8f);
  EXPECT_FLOAT_EQ(canvas.TextHeight(u"Any", 12, false), 28.8f);
}

// ---- Cairo ----

std::string TempPath(const std::string& AName) {
  // The process id keeps test processes that run side by side out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("qdv-canvas-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / AName).string();
}

// A file that can't be opened gives an empty vector, because both iterators are then at the end.
// Callers check the size before they use the bytes.
std::vector<uint8_t> ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bounding box of the pixels that differ from white.
TGridRect InkBounds(const TCairoGridCanvas& ACanvas) {
  // These start values survive when no ink is found, so a Right of -1 means a blank canvas.
  float left = 1e9f, top = 1e9f, right = -1, bottom = -1;
  for (int32_t y = 0; y < ACanvas.Height(); ++y)
    for (int32_t x = 0; x < ACanvas.Width(); ++x)
      if (ACanvas.PixelColor(x, y) != White) {
        left = std::min<float>(left, x);
        top = std::min<float>(top, y);
        // The right and bottom edges are exclusive: ink up to pixel 9 gives 10, which matches the
        // rectangle passed to a fill.
        right = std::max<float>(right, x + 1);
        bottom = std::max<float>(bottom, y + 1);
      }
  return TGridRect::Create(left, top, right, bottom);
}

TEST(CairoCanvasTest, PaintsAndWritesAPng) {
  TCairoGridCanvas canvas(64, 48);
  ASSERT_TRUE(canvas.Valid());
  canvas.FillRect(0, 0, 32, 48, Red);
  // Alpha 128 over white leaves 255 × (1 - 128 / 255) = 127 of red and green, while blue stays at
  // 255.
  canvas.FillRectAlpha(32, 0, 64, 24, Blue, 128);
  // A line one pixel wide centred on 40.5 covers exactly pixel row 40. Centred on 40 it would
  // straddle two rows and blend into both.
  canvas.DrawLine(0, 40.5f, 64, 40.5f, 0x00FF00, 1);
  canvas.FillEllipse(40, 28, 60, 46, 0);
  EXPECT_EQ(canvas.PixelColor(5, 5), Red);
  EXPECT_EQ(canvas.PixelColor(50, 30) & 0xFFFFFF, 0u);  // inside the ellipse
  const uint32_t blended = canvas.PixelColor(48, 8);
  EXPECT_NEAR(static_cast<int>(blended & 0xFF), 127, 2);          // red from the white background
  EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), 255, 1);  // blue
  EXPECT_EQ(canvas.PixelColor(10, 40), 0x00FF00u);
  EXPECT_EQ(canvas.PixelAlpha(10, 40), 255);

  const std::string path = TempPath("smoke.png");
  ASSERT_TRUE(canvas.SavePng(path));
  const std::vector<uint8_t> png = ReadFile(path);
  // Must stop the test on failure, since the next statement reads eight bytes from the start.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));

  // The PNG read back through DrawBitmap, scaled to a quarter and fully opaque.
  TCairoGridCanvas copy(32, 24);
  copy.DrawBitmap(png, 0, 0, 32, 24, 0, 255);
  // Pixel (4, 4) of the half-size copy comes from around (8, 8) of the source, deep inside the red
  // area, so scaling can't mix in a neighbouring colour.
  EXPECT_EQ(copy.PixelColor(4, 4), Red);
  copy.DrawBitmap(std::vector<uint8_t>{1, 2, 3}, 0, 0, 32, 24, 0, 255);  // undecodable: nothing
  EXPECT_EQ(copy.PixelColor(4, 4), Red);
  // Removes the whole directory of this process, not just the one image. TempPath creates it again
  // when it is next asked for a name.
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(CairoCanvasTest, NestedDisjointClipsLeaveNothingDrawable) {
  TCairoGridCanvas canvas(40, 40);
  canvas.PushClip(0, 0, 10, 10);
  canvas.PushClip(20, 20, 30, 30);
  canvas.FillRect(0, 0, 40, 40, Red);
  canvas.PopClip();
  // The fill covered the full canvas, so any gap in the empty clip would have left ink and a Right
  // above -1.
  EXPECT_EQ(InkBounds(canvas).Right, -1);
  canvas.FillRect(0, 0, 40, 40, Red);  // the first clip is back in force
  canvas.PopClip();
  canvas.PopClip();  // one too many: ignored
  EXPECT_EQ(InkBounds(canvas), TGridRect::Create(0, 0, 10, 10));
}

TEST(CairoCanvasTest, StackedTextRunsDownAndRotation200IsFlat) {
  // Paints the same text on a fresh canvas each time, so that the ink box depends on the rotation
  // alone.
  const auto bounds = [](int32_t ARotation) {
    TCairoGridCanvas canvas(200, 200);
    canvas.DrawText(u"ABCD", 0, 0, 200, 200, 0, u"Calibri", 14, false, false, 1, 1, false, ARotation, false, 255);
    return InkBounds(canvas);
  };
  const TGridRect flat = bounds(0), stacked = bounds(255), turned = bounds(90), odd = bounds(200);
  // A factor of two tells a row of letters from a column without tying the test to exact glyph
  // sizes.
  EXPECT_GT(flat.Width(), 2 * flat.Height());
  EXPECT_GT(stacked.Height(), 2 * stacked.Width());
  EXPECT_GT(turned.Height(), 2 * turned.Width());
  EXPECT_EQ(odd, flat);
}

TEST(CairoCanvasTest, TextIsMeasuredWithThePlatformFonts) {
  TCairoGridCanvas canvas(10, 10, 96);
  // Carlito's digits advance 7 px at 11 pt with light hinting, as the office default expects.
  EXPECT_FLOAT_EQ(canvas.TextWidth(u"0", u"Calibri", 11, false), 7);
  // Digit advances simply add up: 3 × 7 = 21.
  EXPECT_FLOAT_EQ(canvas.TextWidth(u"000", u"Calibri", 11, false), 21);
  // The canvas and the platform's digit measure must agree, or the same digit would have two
  // widths.
  EXPECT_FLOAT_EQ(canvas.TextWidth(u"0", u"Calibri", 11, false),
                  static_cast<float>(Platform::MaxDigitWidthPx("Calibri", 11, false, 96)));
  float ascent = 0, descent = 0;
  canvas.TextMetrics(u"Calibri", 11, false, ascent, descent);
  EXPECT_GT(ascent, 0);
  EXPECT_GT(descent, 0);
  EXPECT_FLOAT_EQ(canvas.TextHeight(u"Calibri", 11, false), ascent + descent);
  const float cap = canvas.TextCapHeight(u"Calibri", 11, false);
  EXPECT_GT(cap, 0.5f * ascent);
  EXPECT_LT(cap, ascent);
  // Empty text and a NaN font size both measure as 0, so no NaN reaches the caller's layout sums.
  EXPECT_EQ(canvas.TextWidth(u"", u"Calibri", 11, false), 0);
  EXPECT_EQ(canvas.TextWidth(u"0", u"Calibri", std::nanf(""), false), 0);
}

TEST(CairoCanvasTest, BadInputDrawsNothing) {
  TCairoGridCanvas invalid(0, 10);
  EXPECT_FALSE(invalid.Valid());
  // Drawing on an invalid canvas has to be a harmless no-op. Saving reports the failure through
  // its return value.
  invalid.FillRect(0, 0, 5, 5, Red);
  EXPECT_FALSE(invalid.SavePng(TempPath("never.png")));

  TCairoGridCanvas canvas(20, 20);
  const float nan = std::nanf("");
  canvas.FillRect(nan, 0, 10, 10, Red);
  canvas.FillRect(10, 10, 5, 5, Red);  // inverted
  canvas.DrawLine(0, 0, INFINITY, 10, Red, 1);
  // The box runs from 10 back to 0 on both axes, so it has no area to put text in.
  canvas.DrawText(u"x", 10, 10, 0, 0, Red, u"Calibri", 11, false, false, 2, 2, true, 0, false, 255);
  const std::array<float, 2> xs{0, 1}, ys{0, 1};
  canvas.FillPolygon(xs, ys, Red);  // two points: no area
  // The NaN clip must still occupy a level, so that the PopClip below matches it, and it must
  // block the full-size red fill that comes between them.
  canvas.PushClip(nan, 0, 5, 5);
  canvas.FillRect(0, 0, 20, 20, Red);
  canvas.PopClip();
  // Nothing went into an error state: painting still works.
  canvas.FillRect(15, 15, 20, 20, Blue);
  // A Cairo context keeps its first error and ignores later drawing, so one bad value getting
  // through above would leave this pixel white.
  EXPECT_EQ(canvas.PixelColor(17, 17), Blue);
  EXPECT_EQ(canvas.PixelColor(2, 2), White);
}

TEST(CairoCanvasTest, MultiplyInkDarkensWhatIsThere) {
  TCairoGridCanvas canvas(20, 20);
  canvas.FillRect(0, 0, 20, 10, 0x00FFFF);  // yellow
  // The stroke is 4 wide around x = 10 and covers 8 to 12, so the sampled pixels are fully inked
  // and not softened at an edge.
  const std::array<float, 2> xs{10, 10}, ys{0, 20};
  canvas.DrawPolyline(xs, ys, 0xFFFF00, 4, 255, ibmMultiply);  // cyan highlighter
  EXPECT_EQ(canvas.PixelColor(10, 5), 0x00FF00u);              // yellow × cyan = green
  EXPECT_EQ(canvas.PixelColor(10, 15), 0xFFFF00u);             // white × cyan = cyan
}

// A value axis with a hatched box, painted by the chart primitives onto a real image.
TEST(CairoCanvasTest, ChartPrimitivesPaintOntoAnImage) {
  TQuadrivonUiTheme theme;
  const TChartPaintContext ctx(nullptr, 96, theme, TFormatSettings());
  TCairoGridCanvas canvas(240, 160);
  TGridRect plot = TGridRect::Create(10, 10, 230, 150);
  double low = 0, high = 97;
  // Changes its arguments: plot.Left moves right to make room for the labels, and the upper bound
  // of 97 is widened to 150.
  PaintValueAxis(ctx, &canvas, plot, low, high);
  TSheetChartFill fill = TSheetChartFill::Solid(Red);
  fill.Pattern = scfpCross;
  PaintFillPattern(&canvas, 100, 60, 140, 150, fill);
  EXPECT_GT(plot.Left, 10);
  EXPECT_LT(plot.Left, 90);
  EXPECT_EQ(high, 150);
  const TGridRect ink = InkBounds(canvas);
  EXPECT_LT(ink.Left, plot.Left - 5);  // labels left of the axis line
  // The cross hatch: red vertical lines every 2 pixels inside the box, nothing red outside it.
  const auto reddish = [&](int32_t AX, int32_t AY) {
    const uint32_t c = canvas.PixelColor(AX, AY);
    return (c & 0xFF) > 200 && ((c >> 8) & 0xFF) < 160 && ((c >> 16) & 0xFF) < 160;
  };
  int inside = 0, outside = 0;
  for (int32_t x = 0; x < canvas.Width(); ++x) {
    const bool inBox = x >= 100 && x < 140;
    // Pixel row 71 crosses the box, which is 40 pixels wide. A line every 2 pixels gives about 20
    // hits, so the limit of 10 below leaves room for softened ones.
    if (reddish(x, 71)) ++(inBox ? inside : outside);
  }
  EXPECT_GE(inside, 10);
  EXPECT_EQ(outside, 0);
  const std::string path = TempPath("axis.png");
  EXPECT_TRUE(canvas.SavePng(path));
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

}  // namespace

}  // namespace GridCanvasTestFile
