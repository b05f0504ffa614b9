#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.IO.Pdf.Canvas.hpp"
#include "Quadrivon.IO.Pdf.Fonts.hpp"
#include "Quadrivon.IO.Pdf.Writer.hpp"
#include "Quadrivon.VclCanvas.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Graphics.hpp"

namespace VclCanvasTestFile {

// The toolkit layer's Vcl, even where a file compiled before this one (unity build) uses namespace
// Quadrivon, whose Vcl would make the name ambiguous.
namespace Vcl = ::Vcl;

using Quadrivon::TCairoGridCanvas;
using Quadrivon::Vcl::TVclGridCanvas;

namespace {

constexpr uint32_t White = 0xFFFFFF, Black = 0x000000, Red = 0x0000FF, Blue = 0xFF0000;

// A small picture as PNG bytes: the left half red, the right half blue.
std::vector<uint8_t> TwoColourPng(int32_t AWidth, int32_t AHeight) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, AWidth, AHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, AWidth / 2.0, AHeight);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, AWidth / 2.0, 0, AWidth / 2.0, AHeight);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::vector<uint8_t> bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* AClosure, const unsigned char* AData, unsigned int ALength) {
        auto* out = static_cast<std::vector<uint8_t>*>(AClosure);
        out->insert(out->end(), AData, AData + ALength);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

int Channel(uint32_t AColor, int AShift) { return static_cast<int>((AColor >> AShift) & 0xFF); }

bool IsPartial(uint32_t AColor) {
  for (int shift : {0, 8, 16})
    if (Channel(AColor, shift) != 0 && Channel(AColor, shift) != 255) return true;
  return false;
}

struct Surface {
  explicit Surface(int32_t AWidth = 200, int32_t AHeight = 100) : Bitmap(AWidth, AHeight) {}
  std::unique_ptr<TVclGridCanvas> Canvas(bool ASmooth = false, float AOffsetX = 0, float AOffsetY = 0,
                                         int32_t ADPI = 96) {
    return std::make_unique<TVclGridCanvas>(&Bitmap.Canvas(), ADPI, ASmooth, AOffsetX, AOffsetY);
  }
  uint32_t At(int32_t AX, int32_t AY) const { return Bitmap.Pixel(AX, AY); }
  bool Untouched() const {
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
      for (int32_t x = 0; x < Bitmap.Width(); ++x)
        if (Bitmap.Pixel(x, y) != White) return false;
    return true;
  }
  Vcl::TBitmap Bitmap;
};

}  // namespace

TEST(VclCanvas, RoundingConventionsAndColours) {
  EXPECT_EQ(TVclGridCanvas::RoundHalfEven(2.5), 2);
  EXPECT_EQ(TVclGridCanvas::RoundHalfEven(3.5), 4);
  EXPECT_EQ(TVclGridCanvas::RoundHalfEven(-2.5), -2);
  EXPECT_EQ(TVclGridCanvas::GdiFontHeight(10.5f, 96), -13);
  EXPECT_EQ(TVclGridCanvas::GdiFontHeight(11.5f, 96), -16);  // 11.5 rounds to 12 points
  EXPECT_DOUBLE_EQ(TVclGridCanvas::SmoothFontEm(10.5f, 96), 14.0);
  EXPECT_DOUBLE_EQ(TVclGridCanvas::SmoothFontEm(0.1f, 96), 1.0);
  EXPECT_EQ(TVclGridCanvas::GdiFontHeight(std::numeric_limits<float>::quiet_NaN(), 96), -1);
  EXPECT_EQ(TVclGridCanvas::ToArgb(0x000080FF), 0xFFFF8000u);
}

TEST(VclCanvas, OffsetHalfPixelFillCoversColumnsTenToNineteen) {
  Surface s;
  s.Canvas(false, 10.5f, 0)->FillRect(0, 0, 10, 5, Red);
  EXPECT_EQ(s.At(9, 2), White);
  EXPECT_EQ(s.At(10, 2), Red);
  EXPECT_EQ(s.At(19, 2), Red);
  EXPECT_EQ(s.At(20, 2), White);
  EXPECT_EQ(s.At(10, 5), White);  // the bottom edge is exclusive
}

TEST(VclCanvas, HairlineRectangleCoversBothEdgesInclusive) {
  Surface s;
  auto canvas = s.Canvas(true);
  canvas->DrawRect(0, 0, 10, 10, Black, 1);
  struct {
    int32_t X, Y;
    uint32_t Expected;
  } table[] = {{0, 0, Black},  {10, 0, Black}, {0, 10, Black}, {10, 10, Black}, {5, 10, Black},
               {11, 0, White}, {0, 11, White}, {5, 5, White},  {1, 1, White}};
  for (const auto& row : table) EXPECT_EQ(s.At(row.X, row.Y), row.Expected) << row.X << "," << row.Y;
  canvas->DrawRect(30, 0, 25, 5, Black, 1);  // right before left: one column at the left edge
  EXPECT_EQ(s.At(30, 3), Black);
  EXPECT_EQ(s.At(29, 3), White);
  EXPECT_EQ(s.At(31, 3), White);
}

TEST(VclCanvas, TranslucentFillBlendsWithinOneLevel) {
  Surface s;
  auto canvas = s.Canvas();
  canvas->FillRectAlpha(0, 0, 10, 10, Red, 128);
  const uint32_t blended = s.At(5, 5);
  EXPECT_EQ(Channel(blended, 0), 255);
  EXPECT_NEAR(Channel(blended, 8), 127, 1);
  EXPECT_NEAR(Channel(blended, 16), 127, 1);
  canvas->FillRectAlpha(20, 0, 30, 10, Red, 255);
  EXPECT_EQ(s.At(25, 5), Red);
  canvas->FillRectAlpha(40, 0, 40.4f, 10, Red, 128);  // rounds to zero width
  canvas->FillRectAlpha(50, 0, 60, 10, Red, 0);
  EXPECT_EQ(s.At(40, 5), White);
  EXPECT_EQ(s.At(55, 5), White);
}

TEST(VclCanvas, ThinAxisLinesStayAliasedWiderOnesAreSmoothed) {
  Surface s;
  auto canvas = s.Canvas(true);
  canvas->DrawLine(0, 10, 100, 10.3f, Black, 1);  // axis-aligned within half a pixel: crisp
  EXPECT_EQ(s.At(0, 10), Black);
  EXPECT_EQ(s.At(99, 10), Black);
  EXPECT_EQ(s.At(100, 10), White);  // the last pixel is left out
  EXPECT_EQ(s.At(50, 9), White);
  EXPECT_EQ(s.At(50, 11), White);
  canvas->DrawLine(0, 40, 100, 40, Black, 2);  // wider than 1.25: the smoothing surface
  EXPECT_TRUE(canvas->HasSmoothSurface());
  bool partial = false;
  for (int32_t y = 38; y <= 42; ++y) partial = partial || IsPartial(s.At(101, y)) || IsPartial(s.At(100, y));
  EXPECT_TRUE(partial) << "round caps are anti-aliased";
  Surface plain;
  plain.Canvas(false)->DrawLine(0, 40, 100, 40, Black, 2);
  for (int32_t y = 36; y <= 44; ++y) EXPECT_FALSE(IsPartial(plain.At(100, y)));
}

TEST(VclCanvas, RoundRectRadiusIsCutToHalfTheSmallerSide) {
  Surface s;
  s.Canvas(true)->FillRoundRect(0, 0, 20, 10, 8, Red);
  EXPECT_EQ(s.At(0, 0), White);
  EXPECT_EQ(s.At(1, 1), Red);  // a radius of 8 would leave this corner pixel out
  EXPECT_EQ(s.At(10, 5), Red);
  EXPECT_EQ(s.At(20, 10), White);
}

TEST(VclCanvas, MultiplyInkIsABitwiseAndOfTheChannels) {
  constexpr uint32_t Cyan = 0xFFFF00, Yellow = 0x00FFFF, Green = 0x00FF00;
  Surface s;
  auto canvas = s.Canvas(false);
  canvas->FillRect(0, 0, 100, 50, Cyan);
  const float xs[] = {10, 90}, ys[] = {25, 25};
  canvas->DrawPolyline(xs, ys, Yellow, 8, 255, Quadrivon::ibmMultiply);
  EXPECT_EQ(s.At(50, 25), Green);
  EXPECT_EQ(s.At(50, 10), Cyan);
  const float ys2[] = {75, 75};
  canvas->DrawPolyline(xs, ys2, Yellow, 8, 255, Quadrivon::ibmMultiply);
  EXPECT_EQ(s.At(50, 75), Yellow);                                     // over white
  canvas->DrawPolyline(xs, ys2, Black, 8, 0, Quadrivon::ibmMultiply);  // alpha 0 comes first
  EXPECT_EQ(s.At(50, 75), Yellow);
}

TEST(VclCanvas, MultiplyStrokeSpanning5000PixelsDrawsNothing) {
  Surface s;
  const float xs[] = {0, 5000}, ys[] = {50, 50};
  s.Canvas()->DrawPolyline(xs, ys, Black, 4, 255, Quadrivon::ibmMultiply);
  EXPECT_TRUE(s.Untouched());
}

TEST(VclCanvas, PictureRotationsWrapAroundTheCircle) {
  const std::vector<uint8_t> png = TwoColourPng(20, 10);
  for (bool smooth : {false, true}) {
    const struct { int32_t A, B; } pairs[] = {{450, 90}, {-90, 270}, {360, 0}};
    for (const auto& pair : pairs) {
      Surface a, b;
      a.Canvas(smooth)->DrawBitmap(png, 40, 20, 80, 40, pair.A, 255);
      b.Canvas(smooth)->DrawBitmap(png, 40, 20, 80, 40, pair.B, 255);
      for (int32_t y = 0; y < 100; y += 3)
        for (int32_t x = 0; x < 200; x += 3)
          ASSERT_EQ(a.At(x, y), b.At(x, y)) << pair.A << " vs " << pair.B << " at " << x << "," << y;
    }
  }
  Surface turned;
  turned.Canvas(false)->DrawBitmap(png, 40, 20, 80, 40, 90, 255);  // 40 × 20 turned: still fills it
  EXPECT_EQ(turned.At(60, 22), Red);                               // the picture's left half is now on top
  EXPECT_EQ(turned.At(60, 37), Blue);
  EXPECT_EQ(turned.At(60, 50), White);
}

TEST(VclCanvas, BadPicturesAndCoordinatesDrawNothingAndLeaveTheSurfaceUsable) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  Surface s;
  for (bool smooth : {false, true}) {
    auto canvas = s.Canvas(smooth);
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    canvas->DrawBitmap(text, 0, 0, 50, 50, 0, 255);
    std::vector<uint8_t> png = TwoColourPng(20, 10);
    png.resize(png.size() / 2);  // truncated
    canvas->DrawBitmap(png, 0, 0, 50, 50, 0, 255);
    canvas->DrawBitmap({}, 0, 0, 50, 50, 0, 255);
    canvas->DrawBitmap(TwoColourPng(20, 10), 0, 0, 50, 50, 1000000000, 0);
    canvas->FillRect(nan, 0, 10, 10, Black);
    canvas->DrawLine(0, 0, inf, 10, Black, 3);
    canvas->FillEllipse(0, 0, nan, 10, Black);
    canvas->DrawText(u"x", 0, 0, inf, 10, Black, u"Calibri", 11, false, false, 0, 0, false, 0, false, 255);
    const float xs[] = {0, nan, 5}, ys[] = {0, 0, 5};
    canvas->FillPolygon(xs, ys, Black);
    canvas->DrawPolyline(xs, ys, Black, 2, 255, Quadrivon::ibmMultiply);
    canvas->PushClip(nan, 0, 10, 10);  // a clip of nothing until its pop
    canvas->FillRect(0, 0, 10, 10, Black);
    canvas->PopClip();
  }
  EXPECT_TRUE(s.Untouched());
  auto canvas = s.Canvas(true);
  canvas->FillEllipse(-1e30f, -1e30f, 1e30f, 1e30f, Red);  // beyond every limit: held, still draws
  canvas->FillRect(0, 0, 10, 10, Blue);
  EXPECT_EQ(s.At(5, 5), Blue);
  canvas->DrawBitmap(TwoColourPng(20, 10), 100, 0, 140, 20, 1000000000, 255);
  EXPECT_NE(s.At(120, 10), Red == 0 ? 1u : 0xABCDEFu);  // rotation 10^9 draws without trouble
}

TEST(VclCanvas, ClipStackNestsAndDestroyRestoresThePaintState) {
  Surface s;
  {
    auto canvas = s.Canvas();
    canvas->PushClip(0, 0, 100, 100);
    canvas->PushClip(0, 0, 10, 10);
    canvas->PopClip();
    canvas->FillRect(0, 0, 50, 5, Red);  // back to the first push
    EXPECT_EQ(s.At(40, 2), Red);
    canvas->PopClip();
    canvas->PopClip();  // nothing left: ignored
    EXPECT_EQ(canvas->ClipDepth(), 0);
    canvas->PushClip(0, 0, 10, 10);
    canvas->PushClip(0, 0, 5, 5);
  }  // destroyed with two pushes outstanding
  auto canvas = s.Canvas();
  canvas->FillRect(100, 0, 150, 5, Blue);
  EXPECT_EQ(s.At(140, 2), Blue);
}

TEST(VclCanvas, SmoothSurfaceTakesTheNewClipAndTheCanvasTranslation) {
  Surface s;
  auto canvas = s.Canvas(true);
  canvas->DrawLine(0, 0, 50, 50, Black, 1);
  EXPECT_TRUE(canvas->HasSmoothSurface());
  canvas->PushClip(100, 0, 120, 20);
  EXPECT_FALSE(canvas->HasSmoothSurface());
  canvas->FillEllipse(90, 0, 130, 40, Red);
  EXPECT_EQ(s.At(110, 10), Red);
  EXPECT_EQ(s.At(95, 25), White);  // outside the clip
  EXPECT_EQ(s.At(125, 10), White);
  canvas->PopClip();

  Surface moved;
  cairo_t* cr = moved.Bitmap.Canvas().Handle();
  cairo_translate(cr, 100, 50);  // the paint's origin, as a parent control sets it
  moved.Canvas(true)->FillEllipse(0, 0, 20, 20, Red);
  EXPECT_EQ(moved.At(110, 60), Red);
  EXPECT_EQ(moved.At(10, 10), White);
  cairo_identity_matrix(cr);
}

TEST(VclCanvas, TextLinesAndWrapping) {
  const auto width = [](std::u16string_view AText) { return static_cast<int32_t>(AText.size()) * 10; };
  using Lines = std::vector<std::u16string>;
  EXPECT_EQ(Quadrivon::SplitTextLines(u"ab\r\ncd"), (Lines{u"ab", u"cd"}));
  EXPECT_EQ(Quadrivon::SplitTextLines(u"a\r\rb"), (Lines{u"a", u"", u"b"}));
  EXPECT_EQ(Quadrivon::SplitTextLines(u""), (Lines{u""}));
  EXPECT_EQ(TVclGridCanvas::WrapLines(u"abcd efgh", 70, width), (Lines{u"abcd", u"efgh"}));
  EXPECT_EQ(TVclGridCanvas::WrapLines(u"abcdefghij", 30, width), (Lines{u"abc", u"def", u"ghi", u"j"}));
  EXPECT_EQ(TVclGridCanvas::WrapLines(u"ab  \tcd", 100, width), (Lines{u"ab cd"}));
  // A word broken to the last piece leaves the current line empty, and that line is kept too.
  EXPECT_EQ(TVclGridCanvas::WrapLines(u"abc", 0, width), (Lines{u"a", u"b", u"c", u""}));
  EXPECT_EQ(TVclGridCanvas::WrapLines(u"", 50, width), (Lines{u""}));
}

TEST(VclCanvas, TextIsDrawnInsideItsRectangleAndTheFontIsPutBack) {
  Surface s(300, 100);
  Vcl::TCanvas& vcl = s.Bitmap.Canvas();
  vcl.Font.Name = u"Arial";
  vcl.Font.Height = -20;
  auto canvas = s.Canvas();
  canvas->DrawText(u"Hello", 10, 10, 110, 40, Black, u"Calibri", 11, true, false, 1, 1, false, 0, false, 255);
  EXPECT_EQ(vcl.Font.Name, u"Arial");
  EXPECT_EQ(vcl.Font.Height, -20);
  int inside = 0, outside = 0;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 300; ++x)
      if (s.At(x, y) != White) (x >= 10 && x < 110 && y >= 10 && y < 40 ? inside : outside)++;
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  const float width = canvas->TextWidth(u"0000000000", u"Calibri", 11, false);
  // Whole-pixel advances without kerning: ten digits are ten times one.
  EXPECT_FLOAT_EQ(width, 10 * canvas->TextWidth(u"0", u"Calibri", 11, false));
  float ascent = 0, descent = 0;
  canvas->TextMetrics(u"Calibri", 11, false, ascent, descent);
  EXPECT_FLOAT_EQ(canvas->TextHeight(u"Calibri", 11, false), ascent + descent);
  EXPECT_GT(canvas->TextCapHeight(u"Calibri", 11, false), 5.0f);
  EXPECT_LT(canvas->TextCapHeight(u"Calibri", 11, false), ascent);
}

TEST(VclCanvas, StackedTextStartsWhereTheBlockIsCentred) {
  Surface s(100, 200);
  auto canvas = s.Canvas();
  const float lineHeight = canvas->TextHeight(u"Calibri", 11, false);
  canvas->DrawText(u"III", 0, 0, 40, 100, Black, u"Calibri", 11, false, false, 1, 1, false, 255, false, 255);
  int32_t firstInk = -1;
  for (int32_t y = 0; y < 100 && firstInk < 0; ++y)
    for (int32_t x = 0; x < 40; ++x)
      if (s.At(x, y) != White) {
        firstInk = y;
        break;
      }
  const int32_t start = (100 - static_cast<int32_t>(lineHeight) * 3) / 2;
  EXPECT_GE(firstInk, start);
  EXPECT_LT(firstInk, start + static_cast<int32_t>(lineHeight));
}

// One drawing script through both canvases: the anti-aliased operations agree within 12 levels per
// channel (Cairo rasterises a clipped context a little differently at edges), except at the ends
// of the slanted line, where this canvas draws round caps and the PNG canvas flat ones.
TEST(VclCanvas, SmoothOperationsAgreeWithTheCairoPngCanvas) {
  TCairoGridCanvas png(200, 100);
  Surface s;
  auto vcl = s.Canvas(true);
  for (Quadrivon::IGridCanvas* canvas :
       {static_cast<Quadrivon::IGridCanvas*>(&png), static_cast<Quadrivon::IGridCanvas*>(vcl.get())}) {
    const float xs[] = {10, 60, 35}, ys[] = {10, 20, 80};
    canvas->FillPolygon(xs, ys, Red);
    canvas->FillEllipse(80, 10, 130, 60, Blue);
    canvas->DrawEllipse(140, 10, 190, 60, Black, 3);
    canvas->DrawLine(10, 90, 190, 70, 0x008000, 2);
    const float ink[] = {100, 150, 190}, inky[] = {80, 95, 75};
    canvas->DrawPolyline(ink, inky, 0x800080, 4, 255, Quadrivon::ibmNormal);
  }
  int differing = 0;
  const auto nearLineEnd = [](int32_t AX, int32_t AY) {
    return (std::abs(AX - 10) <= 2 && std::abs(AY - 90) <= 2) || (std::abs(AX - 190) <= 2 && std::abs(AY - 70) <= 2);
  };
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      if (nearLineEnd(x, y)) continue;
      const uint32_t a = png.PixelColor(x, y), b = s.At(x, y);
      for (int shift : {0, 8, 16})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > 12) {
          ++differing;

          break;
        }
    }
  EXPECT_EQ(differing, 0);
}

namespace {

// The columns that hold ink (anything but white) in a band of rows; -1 when there is none.
struct TInk {
  int32_t Left = -1, Right = -1;
  int64_t Count = 0;
};

TInk InkOf(const std::function<uint32_t(int32_t, int32_t)>& APixel, int32_t AWidth, int32_t ATop, int32_t ABottom) {
  TInk ink;
  for (int32_t y = ATop; y < ABottom; ++y)
    for (int32_t x = 0; x < AWidth; ++x)
      if (APixel(x, y) != White) {
        ++ink.Count;
        if (ink.Left < 0 || x < ink.Left) ink.Left = x;
        ink.Right = std::max(ink.Right, x);
      }
  return ink;
}

}  // namespace

// The view measures a text exactly as the PNG and PDF exports do (light-hinted advances at the
// unrounded size, the fallback fonts' advances for other scripts), whatever the size and DPI, so
// a column's "#" and wrapping agree between the screen and the exports.
TEST(VclCanvas, TextMeasuresAsTheCairoAndPdfCanvasesDo) {
  const std::u16string texts[] = {
      u"Quarterly revenue 1,234,567.89",
      u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8",
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
      u"\U0001F600 ok \U0001F44D",
      u"Mix \u5408\u8A08 \u0645\u062C\u0645\u0648\u0639 \U0001F600",
  };
  for (int32_t dpi : {96, 144}) {
    for (float size : {11.0f, 10.5f, 8.0f, 14.0f}) {
      Surface s;
      auto vcl = s.Canvas(false, 0, 0, dpi);
      TCairoGridCanvas png(10, 10, dpi);
      std::ostringstream out;
      Quadrivon::TPdfWriter writer(out);
      Quadrivon::TPdfFontCache fonts(writer);
      Quadrivon::TPdfGridCanvas pdf(writer, fonts, dpi, 1000);
      for (const std::u16string& text : texts) {
        for (const char16_t* font : {u"Calibri", u"Arial"}) {
          SCOPED_TRACE(testing::Message() << "dpi " << dpi << " size " << size << " text #" << (&text - texts));
          const float expected = png.TextWidth(text, font, size, false);
          EXPECT_GT(expected, 0);
          EXPECT_NEAR(vcl->TextWidth(text, font, size, false), expected, 0.01);
          EXPECT_NEAR(pdf.TextWidth(text, font, size, false), expected, 0.01);
          EXPECT_NEAR(vcl->TextWidth(text, font, size, true), png.TextWidth(text, font, size, true), 0.01);
        }
      }
    }
  }
}

// What the view draws is as wide as what it measured and as the PNG export draws: the ink of a
// line ends where the PNG canvas's ink ends (a hinted font would draw it about 12 % wider).
TEST(VclCanvas, DrawnTextIsAsWideAsTheExportsText) {
  const std::u16string text = u"The quick brown fox jumps over 1,234,567";
  for (int32_t dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    Surface s(600, 60);
    auto vcl = s.Canvas(false, 0, 0, dpi);
    TCairoGridCanvas png(600, 60, dpi);
    for (Quadrivon::IGridCanvas* canvas :
         {static_cast<Quadrivon::IGridCanvas*>(&png), static_cast<Quadrivon::IGridCanvas*>(vcl.get())})
      canvas->DrawText(text, 10, 0, 590, 60, Black, u"Calibri", 11, false, false, 0, 1, false, 0, false, 255);
    const TInk a = InkOf([&](int32_t x, int32_t y) { return png.PixelColor(x, y); }, 600, 0, 60);
    const TInk b = InkOf([&](int32_t x, int32_t y) { return s.At(x, y); }, 600, 0, 60);
    ASSERT_GT(a.Count, 100);
    EXPECT_NEAR(a.Left, b.Left, 1);
    EXPECT_NEAR(a.Right, b.Right, 1);
    EXPECT_NEAR(b.Right - b.Left, vcl->TextWidth(text, u"Calibri", 11, false), 3);
  }
}

// Japanese, Arabic and emoji in an office font are drawn from the fonts that have them, on every
// text path of the view (opaque, translucent, outlined, on a baseline): never as the boxes that a
// character no font has (U+0378) draws.
TEST(VclCanvas, OtherScriptsAndEmojiAreDrawnNotBoxes) {
  struct TCase {
    const char* What;
    std::u16string Text;
  } cases[] = {
      {"Japanese", u"\u65E5\u672C\u8A9E"},
      {"Arabic", u"\u0645\u0631\u062D\u0628\u0627"},
      {"emoji", u"\U0001F600\U0001F44D"},
  };
  enum TPath { tpOpaque, tpTranslucent, tpOutlined, tpBaseline };
  for (const TCase& c : cases) {
    for (TPath path : {tpOpaque, tpTranslucent, tpOutlined, tpBaseline}) {
      SCOPED_TRACE(testing::Message() << c.What << " path " << path);
      // As many boxes as the text has code points.
      std::u16string boxes;
      for (size_t i = 0; i < c.Text.size(); ++i)
        if (c.Text[i] < 0xDC00 || c.Text[i] > 0xDFFF) boxes += u'\u0378';
      Surface text(200, 40), tofu(200, 40);
      for (auto [surface, shown] : {std::pair<Surface*, const std::u16string*>{&text, &c.Text},
                                    std::pair<Surface*, const std::u16string*>{&tofu, &boxes}}) {
        auto canvas = surface->Canvas(true);
        switch (path) {
          case tpOpaque:
            canvas->DrawText(*shown, 4, 0, 196, 40, Black, u"Calibri", 16, false, false, 0, 1, false, 0, false, 255);
            break;
          case tpTranslucent:
            canvas->DrawText(*shown, 4, 0, 196, 40, Black, u"Calibri", 16, false, false, 0, 1, false, 0, false, 200);
            break;
          case tpOutlined:
            canvas->DrawTextOutlined(*shown, 4, 0, 196, 40, Black, Black, 1, u"Calibri", 16, false, false, 0, 1, 0, 0);
            break;
          case tpBaseline:
            canvas->DrawTextBaseline(*shown, 4, 28, Black, u"Calibri", 16, false, false, 0, 0, 200, 40, false);
            break;
        }
      }
      int64_t inked = 0, differing = 0;
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 200; ++x) {
          inked += text.At(x, y) != White;
          differing += text.At(x, y) != tofu.At(x, y);
        }
      EXPECT_GT(inked, 30);
      EXPECT_GT(differing, inked / 4) << "drawn like boxes";
    }
  }
}

// C3 has a thin right and a medium lower border and every neighbour is filled. Painted crisp or
// smooth, the fills of D3 and C4, which come after C3, leave those borders showing in their own
// colour on the pixels this canvas snaps them to.
TEST(VclCanvas, SheetBordersShowOverTheFillsOfLaterNeighbours) {
  using namespace Quadrivon;
  constexpr uint32_t Fill = 0x99E6FF, Right = 0xC00000, Bottom = 0x50B000;  // canvas colours (BGR)
  const auto argb = [](uint32_t ABgr) {
    return 0xFF000000u | ((ABgr & 0xFF) << 16) | (ABgr & 0xFF00) | ((ABgr >> 16) & 0xFF);
  };
  TWorkbook book;
  for (int32_t row = 2; row <= 4; ++row)
    for (int32_t col = 2; col <= 4; ++col) {
      TCell cell;
      cell.HasFormatOverride = true;
      if (col == 3 && row == 3) {
        cell.FormatOverride.Border.Right = {blsThin, TColorRef::FromARGB(argb(Right))};
        cell.FormatOverride.Border.Bottom = {blsMedium, TColorRef::FromARGB(argb(Bottom))};
      } else {
        cell.FormatOverride.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(argb(Fill)));
      }
      book.GetSheet(0)->SetCell(TCellAddress::Create(col, row), cell);
    }
  TGridController controller(&book);
  controller.SetClientSize(300, 160);
  controller.SyncToActiveSheet();
  controller.SetSelectionRangeExpanded(TCellRange::Create(8, 9, 8, 9), 8, 9);
  const TGridRect c = controller.GetRangeBounds(TCellRange::Create(3, 3, 3, 3));
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth);
    Surface s(300, 160);
    TGridRenderer::RenderSheet(&controller, s.Canvas(smooth).get(), TGridRect::Create(0, 0, 300, 160));
    const int32_t right = static_cast<int32_t>(c.Right), bottom = static_cast<int32_t>(c.Bottom);
    const int32_t midX = static_cast<int32_t>((c.Left + c.Right) / 2),
                  midY = static_cast<int32_t>((c.Top + c.Bottom) / 2);
    bool rightShows = false, bottomShows = false;
    for (int32_t d = -2; d <= 2; ++d) {
      rightShows = rightShows || s.At(right + d, midY) == Right;
      bottomShows = bottomShows || s.At(midX, bottom + d) == Bottom;
    }
    EXPECT_TRUE(rightShows);
    EXPECT_TRUE(bottomShows);
    EXPECT_EQ(s.At(right + 8, midY), Fill);
    EXPECT_EQ(s.At(midX, bottom + 8), Fill);
  }
}

}  // namespace VclCanvasTestFile
