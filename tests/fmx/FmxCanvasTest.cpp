// The FMX grid canvas: the font rule, colours, pixel snapping at screen scales 1 and 1.5, the
// text placement arithmetic, balanced clip and state stacks, and one sheet painted through it and
// through the core's Cairo canvas agreeing on fills, borders and grid lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "FMX.Graphics.hpp"
#include "Quadrivon.FmxCanvas.hpp"
#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FmxCanvasTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Fmx;

// A bitmap of AWidth × AHeight logical units at AScale device pixels per unit, white.
struct TSurface {
  TSurface(int32_t AWidth, int32_t AHeight, float AScale)
      : Bitmap(static_cast<int32_t>(std::lround(AWidth * AScale)),
               static_cast<int32_t>(std::lround(AHeight * AScale))) {
    Bitmap.BitmapScale = AScale;
    Bitmap.Clear(0xFFFFFFFF);
    Canvas = &Bitmap.Canvas();
    Canvas->BeginScene();
  }
  ~TSurface() {
    if (Canvas->SceneCount() > 0) Canvas->EndScene();
  }
  uint32_t Pixel(int32_t AX, int32_t AY) {
    ::Fmx::TBitmapData data;
    Bitmap.Map(::Fmx::TMapAccess::Read, data);
    const uint32_t pixel = data.GetPixel(AX, AY);
    Bitmap.Unmap(data);
    return pixel;
  }
  // Device rows (or columns) holding any pixel that is not white.
  std::vector<int32_t> InkRows() {
    std::vector<int32_t> rows;
    ::Fmx::TBitmapData data;
    Bitmap.Map(::Fmx::TMapAccess::Read, data);
    for (int32_t y = 0; y < data.Height; ++y)
      for (int32_t x = 0; x < data.Width; ++x)
        if ((data.GetPixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
          rows.push_back(y);
          break;
        }
    Bitmap.Unmap(data);
    return rows;
  }
  // The device box around every pixel that is not white: left, top, right, bottom (exclusive);
  // all 0 on a white surface.
  std::array<int32_t, 4> InkBox() {
    std::array<int32_t, 4> box{INT32_MAX, INT32_MAX, 0, 0};
    ::Fmx::TBitmapData data;
    Bitmap.Map(::Fmx::TMapAccess::Read, data);
    for (int32_t y = 0; y < data.Height; ++y)
      for (int32_t x = 0; x < data.Width; ++x)
        if ((data.GetPixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
          box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
    Bitmap.Unmap(data);
    return box[2] == 0 ? std::array<int32_t, 4>{0, 0, 0, 0} : box;
  }
  ::Fmx::TBitmap Bitmap;
  ::Fmx::TCanvas* Canvas;
};

// A sheet whose C3 has a right and a bottom border and whose every neighbour is filled: the fills of
// D3 and C4, painted later than C3, must not cover the borders on their edges.
struct TBorderedAmongFills {
  static constexpr uint32_t FillArgb = 0xFFFFE699, RightArgb = 0xFF0000C0, BottomArgb = 0xFF00B050;
  TBorderedAmongFills() : Controller(&Book) {
    TWorksheet* sheet = Book.GetSheet(0);
    for (int32_t row = 2; row <= 4; ++row)
      for (int32_t col = 2; col <= 4; ++col) {
        TCell cell;
        cell.HasFormatOverride = true;
        if (col == 3 && row == 3) {
          cell.FormatOverride.Border.Right = {blsThin, TColorRef::FromARGB(RightArgb)};
          cell.FormatOverride.Border.Bottom = {blsMedium, TColorRef::FromARGB(BottomArgb)};
        } else {
          cell.FormatOverride.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(FillArgb));
        }
        sheet->SetCell(TCellAddress::Create(col, row), cell);
      }
    Controller.SetClientSize(300, 160);
    Controller.SyncToActiveSheet();
    Controller.SetSelectionRangeExpanded(TCellRange::Create(8, 9, 8, 9), 8, 9);
    Cell = Controller.GetRangeBounds(TCellRange::Create(3, 3, 3, 3));
  }
  // Whether a pixel within two of the edge through (AX, AY) across it (AAcross: x when true) has
  // exactly the colour AArgb; APixel answers 0xAARRGGBB.
  template <class F>
  static bool EdgeShows(F APixel, int32_t AX, int32_t AY, bool AAcrossX, uint32_t AArgb) {
    for (int32_t d = -2; d <= 2; ++d)
      if ((APixel(AAcrossX ? AX + d : AX, AAcrossX ? AY : AY + d) & 0xFFFFFF) == (AArgb & 0xFFFFFF)) return true;
    return false;
  }
  TWorkbook Book;
  TGridController Controller;
  TGridRect Cell;
};

int32_t Bands(const std::vector<int32_t>& ARows) {
  int32_t bands = 0;
  for (size_t i = 0; i < ARows.size(); ++i)
    if (i == 0 || ARows[i] != ARows[i - 1] + 1) ++bands;
  return bands;
}

}  // namespace FmxCanvasTestFile

namespace FmxCanvasTestFile {

using namespace FmxCanvasTestFile;

TEST(FmxCanvas, FontRuleColoursAndRotations) {
  EXPECT_EQ(ColorRefToAlpha(255, 128), 0x80FF0000u);
  EXPECT_EQ(ColorRefToAlpha(0x00123456, 255), 0xFF563412u);
  struct {
    float Pt, Scale, Boost, Size;
  } sizes[] = {
      {11, 1, 1, 14.6667f}, {0.5f, 1, 1, 1.3333f}, {11, 2, 0, 2.9333f}, {11, 1.5f, 1, 22.0f}, {10, 1, 1.5f, 20.0f}};
  for (const auto& c : sizes) EXPECT_NEAR(ExcelPtToFmxFontSize(c.Pt, c.Scale, c.Boost), c.Size, 0.0005f);
  struct {
    const char16_t* Name;
    const char16_t* Family;
    ::Fmx::TFontWeight Weight;
  } names[] = {
      {u"Segoe UI Semibold", u"Segoe UI", ::Fmx::TFontWeight::Semibold},
      {u"Arial Black", u"Arial", ::Fmx::TFontWeight::Black},
      {u"segoe ui light", u"segoe ui", ::Fmx::TFontWeight::Light},
      {u"Segoe UI Semi Light", u"Segoe UI", ::Fmx::TFontWeight::SemiLight},
      {u"Calibri Extra Light", u"Calibri", ::Fmx::TFontWeight::UltraLight},
      {u" Light", u"Light", ::Fmx::TFontWeight::Regular},
      {u"", u"Calibri", ::Fmx::TFontWeight::Regular},
      {u"  Cambria  ", u"Cambria", ::Fmx::TFontWeight::Regular},
  };
  for (const auto& c : names) {
    const TFmxFamilyWeight split = SplitFamilyWeight(c.Name);
    EXPECT_EQ(split.Family, c.Family);
    EXPECT_EQ(split.Weight, c.Weight);
  }
  ::Fmx::TFont font;
  ApplyFmxCellFont(&font, u"Calibri Light", 0.2f, true, true, ::Fmx::fsUnderline | ::Fmx::fsBold);
  EXPECT_EQ(font.Family, u"Calibri");
  EXPECT_EQ(font.Size, 1.0f);
  EXPECT_EQ(font.StyleExt.Weight, ::Fmx::TFontWeight::Bold);
  EXPECT_EQ(font.StyleExt.Slant, ::Fmx::TFontSlant::Italic);
  EXPECT_EQ(font.StyleExt.SimpleStyle, ::Fmx::fsUnderline);
  ApplyFmxCellFont(nullptr, u"x", 1, false, false);  // nothing
  // Rotations other than 0, 1 to 180 and 255 draw as 0.
  const int32_t rotations[][2] = {{0, 0}, {1, 1}, {180, 180}, {255, 255}, {181, 0}, {-45, 0}, {254, 0}, {256, 0}};
  for (const auto& r : rotations) EXPECT_EQ(FmxTextRotation(r[0]), r[1]) << r[0];
  float bw = 0, bh = 0;
  RotatedTextBounds(40, 10, 90, bw, bh);
  EXPECT_NEAR(bw, 10, 1e-4);
  EXPECT_NEAR(bh, 40, 1e-4);
  float bw2 = 0, bh2 = 0;
  RotatedTextBounds(40, 10, 45, bw, bh);
  RotatedTextBounds(40, 10, 135, bw2, bh2);
  EXPECT_NEAR(bw, bw2, 1e-4);
  EXPECT_NEAR(bh, bh2, 1e-4);
}

TEST(FmxCanvas, SnappingAndDevicePixelsAtScales) {
  EXPECT_NEAR(SnapDip(5.2f, 1.5f), 5.3333f, 1e-4);
  EXPECT_NEAR(SnapDip(0.5f, 1.0f), 0.0f, 1e-6);  // halves to even
  EXPECT_NEAR(SnapDip(1.5f, 1.0f), 2.0f, 1e-6);
  EXPECT_NEAR(DeviceThickness(1.25f, 1.5f), 1 / 1.5f, 1e-6);
  EXPECT_NEAR(DeviceThickness(2.0f, 1.5f), 2 / 1.5f, 1e-6);
  struct {
    float Scale, In, Out;
  } cases[] = {{2, 7, 3.5f}, {2, 0.1f, 0.5f}, {1, 0.1f, 1}, {1.5f, 3, 2}};
  for (const auto& c : cases) {
    TSurface surface(20, 20, c.Scale);
    TFmxGridCanvas canvas(surface.Canvas, 1, 0, 0, false);
    EXPECT_NEAR(canvas.DevicePx(c.In), c.Out, 1e-5) << c.Scale << " " << c.In;
  }
}

TEST(FmxCanvas, LinesAndRectanglesSnapToWholePhysicalPixels) {
  // At 1.5 a one-unit line at y 5.2 fills y 5.333 to 6.0: device row 8 only, x 15 to 75.
  TSurface surface(100, 40, 1.5f);
  {
    TFmxGridCanvas canvas(surface.Canvas, 1, 0, 0, false);
    canvas.DrawLine(10, 5.2f, 50, 5.2f, 0x0000FF, 1);
  }
  EXPECT_EQ(surface.Pixel(40, 8), 0xFFFF0000u);
  EXPECT_EQ(surface.Pixel(40, 7) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(surface.Pixel(40, 9) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(surface.Pixel(15, 8), 0xFFFF0000u);
  EXPECT_EQ(surface.Pixel(74, 8), 0xFFFF0000u);
  EXPECT_EQ(surface.Pixel(75, 8) & 0xFFFFFF, 0xFFFFFFu);
  // A strip thicker than long is widened to a square.
  TSurface thick(20, 20, 1);
  {
    TFmxGridCanvas canvas(thick.Canvas, 1, 0, 0, false);
    canvas.DrawLine(5, 5, 6, 5, 0x000000, 3);
  }
  EXPECT_EQ(thick.Pixel(7, 7) & 0xFFFFFF, 0u);
  EXPECT_EQ(thick.Pixel(8, 7) & 0xFFFFFF, 0xFFFFFFu);
  // DrawRect: width 1 puts the bottom edge at B..B+t, width 2 at B-t..B.
  for (const float width : {1.0f, 2.0f}) {
    TSurface box(30, 30, 1);
    {
      TFmxGridCanvas canvas(box.Canvas, 1, 0, 0, false);
      canvas.DrawRect(5, 5, 20, 20, 0x000000, width);
    }
    if (width == 1) {
      EXPECT_EQ(box.Pixel(10, 20) & 0xFFFFFF, 0u);
      EXPECT_EQ(box.Pixel(10, 19) & 0xFFFFFF, 0xFFFFFFu);
    } else {
      EXPECT_EQ(box.Pixel(10, 18) & 0xFFFFFF, 0u);
      EXPECT_EQ(box.Pixel(10, 19) & 0xFFFFFF, 0u);
      EXPECT_EQ(box.Pixel(10, 20) & 0xFFFFFF, 0xFFFFFFu);
    }
  }
}

TEST(FmxCanvas, TextWrapsStacksAndTreatsOddRotationsAsZero) {
  const TFmxMeasure chars = [](std::u16string_view S) { return static_cast<float>(S.size()); };
  struct {
    const char16_t* Text;
    float Width;
    std::vector<std::u16string> Lines;
  } wraps[] = {
      {u"a  b", 10, {u"a b"}},
      {u"abcdefgh", 3, {u"abc", u"def", u"gh"}},
      {u"one\r\n\r\ntwo", 10, {u"one", u"", u"two"}},
      {u"aa bb cc", 5, {u"aa bb", u"cc"}},
      {u"", 5, {u""}},
      {u"x", 0, {u"x"}},
  };
  for (const auto& c : wraps) EXPECT_EQ(WrapLines(c.Text, c.Width, chars), c.Lines) << c.Width;
  EXPECT_EQ(SplitHardLines(u"a\rb\nc\r\nd"), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));

  // Stacked: three letters make three bands of ink, one under the other.
  TSurface stacked(60, 120, 1);
  {
    TFmxGridCanvas canvas(stacked.Canvas, 1, 0, 0, false);
    canvas.DrawText(u"III", 0, 0, 60, 120, 0, u"Carlito", 11, false, false, 1, 0, false, 255, false, 255);
  }
  EXPECT_EQ(Bands(stacked.InkRows()), 3);
  // A rotation of 300 is not a rotation: it draws what 0 draws.
  const auto draw = [](int32_t ARotation) {
    auto surface = std::make_unique<TSurface>(120, 40, 1);
    TFmxGridCanvas canvas(surface->Canvas, 1, 0, 0, false);
    canvas.DrawText(u"Rotated", 0, 0, 120, 40, 0, u"Carlito", 11, false, false, 0, 0, false, ARotation, false, 255);
    return surface;
  };
  auto plain = draw(0), odd = draw(300), turned = draw(90);
  EXPECT_EQ(plain->InkRows(), odd->InkRows());
  EXPECT_NE(plain->InkRows(), turned->InkRows());
}

// At screen scales 1 and 1.5 the ink of turned and stacked text, aligned to the top left, lies
// within the box worked out from the canvas's own measured width and line height, and fills most
// of its long side. A fall of 90 degrees (rotation 180) stands as upright as a rise of 90.
TEST(FmxCanvas, RotatedAndStackedTextInkFitsTheMeasuredBounds) {
  for (float scale : {1.0f, 1.5f}) {
    struct {
      const char16_t* Text;
      int32_t Rotation;
    } cases[] = {{u"Rotated text", 90},  {u"Rotated text", 180}, {u"Rotated text", 45},
                 {u"Rotated text", 135}, {u"WIDE", 255},         {u"Tall", 1}};
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " rotation " << c.Rotation);
      TSurface surface(240, 240, scale);
      float width = 0, line = 0, charWidth = 0;
      size_t chars = 0;
      {
        TFmxGridCanvas canvas(surface.Canvas, 1, 0, 0, false);
        width = canvas.TextWidth(c.Text, u"Carlito", 11, false);
        line = canvas.TextHeight(u"Carlito", 11, false);
        for (const char16_t* p = c.Text; *p; ++p, ++chars)
          charWidth = std::max(charWidth, canvas.TextWidth(std::u16string_view(p, 1), u"Carlito", 11, false));
        canvas.DrawText(c.Text, 0, 0, 240, 240, 0, u"Carlito", 11, false, false, 0, 0, false, c.Rotation, false, 255);
      }
      float boxWidth = 0, boxHeight = 0;
      if (c.Rotation == 255) {
        boxWidth = charWidth;
        boxHeight = line * static_cast<float>(chars);
      } else {
        RotatedTextBounds(width, line, c.Rotation, boxWidth, boxHeight);
      }
      const std::array<int32_t, 4> ink = surface.InkBox();
      const float inkWidth = static_cast<float>(ink[2] - ink[0]) / scale;
      const float inkHeight = static_cast<float>(ink[3] - ink[1]) / scale;
      EXPECT_LE(inkWidth, boxWidth + 2) << inkWidth << " x " << inkHeight;
      EXPECT_LE(inkHeight, boxHeight + 2) << inkWidth << " x " << inkHeight;
      EXPECT_GE(std::max(inkWidth, inkHeight), 0.6f * std::max(boxWidth, boxHeight))
          << inkWidth << " x " << inkHeight << " in " << boxWidth << " x " << boxHeight;
      // Aligned to the top left corner: the ink starts there (within the line's leading and the
      // glyphs' side bearings) and stays inside the box.
      EXPECT_LE(ink[0] / scale, 0.5f * line);
      EXPECT_LE(ink[1] / scale, 0.5f * line);
      EXPECT_LE(ink[2] / scale, boxWidth + 2);
      EXPECT_LE(ink[3] / scale, boxHeight + 2);
    }
  }
}

TEST(FmxCanvas, ClipAndStateStacksStayBalanced) {
  TSurface surface(50, 50, 1);
  const int32_t depth = surface.Canvas->StateDepth();
  {
    TFmxGridCanvas canvas(surface.Canvas, 1, 0, 0, false);
    canvas.PopClip();  // nothing pushed: nothing happens
    EXPECT_EQ(surface.Canvas->StateDepth(), depth);
    canvas.PushClip(0, 0, 10, 10);
    canvas.PushClip(0, 0, 5, 5);
    canvas.PushClip(1, 1, 4, 4);
    EXPECT_EQ(canvas.ClipDepth(), 3);
    canvas.FillRect(0, 0, 50, 50, 0x000000);
  }
  // Destroyed with three clips pushed: the state before the first is back.
  EXPECT_EQ(surface.Canvas->StateDepth(), depth);
  EXPECT_EQ(surface.Pixel(2, 2) & 0xFFFFFF, 0u);
  EXPECT_EQ(surface.Pixel(6, 6) & 0xFFFFFF, 0xFFFFFFu);
  // A fault inside a painter that pushed a clip: the canvas object going restores the state.
  try {
    TFmxGridCanvas canvas(surface.Canvas, 1, 0, 0, false);
    canvas.PushClip(0, 0, 1, 1);
    throw std::runtime_error("painter fault");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(surface.Canvas->StateDepth(), depth);
  // Degenerate input draws nothing and raises nothing.
  TFmxGridCanvas canvas(surface.Canvas, 0, 0, 0, false);
  const float xs[] = {1, 2};
  canvas.FillPolygon(xs, xs, 0);
  canvas.DrawBitmap({}, 0, 0, 10, 10, 0, 255);
  const uint8_t junk[] = {1, 2, 3};
  canvas.DrawBitmap(junk, 0, 0, 10, 10, -90, 255);
  canvas.FillRoundRect(10, 10, 5, 5, 2, 0);
  canvas.DrawText(u"x", 0, 0, 0.5f, 0.5f, 0, u"Carlito", 11, false, false, 0, 0, false, 0, false, 255);
  EXPECT_EQ(surface.Canvas->StateDepth(), depth);
}

// Borders on a cell's right and lower edges show whole on this canvas, which snaps them onto one
// pixel row or column, though the neighbours beyond those edges are filled after the cell.
TEST(FmxCanvas, BordersShowOverTheFillsOfLaterNeighbours) {
  TBorderedAmongFills sheet;
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    TSurface surface(300, 160, scale);
    {
      TFmxGridCanvas fmx(surface.Canvas, 1, 0, 0, false);
      TGridRenderer::RenderSheet(&sheet.Controller, &fmx, TGridRect::Create(0, 0, 300, 160));
    }
    const auto at = [&](int32_t AX, int32_t AY) { return surface.Pixel(AX, AY); };
    const TGridRect& c = sheet.Cell;
    const auto dev = [scale](float AV) { return static_cast<int32_t>(std::lround(AV * scale)); };
    const int32_t midX = dev((c.Left + c.Right) / 2), midY = dev((c.Top + c.Bottom) / 2);
    EXPECT_TRUE(TBorderedAmongFills::EdgeShows(at, dev(c.Right), midY, true, TBorderedAmongFills::RightArgb));
    EXPECT_TRUE(TBorderedAmongFills::EdgeShows(at, midX, dev(c.Bottom), false, TBorderedAmongFills::BottomArgb));
    // The fills themselves are there, on both sides of each edge.
    EXPECT_EQ(at(dev(c.Right) + 8, midY) & 0xFFFFFF, TBorderedAmongFills::FillArgb & 0xFFFFFF);
    EXPECT_EQ(at(midX, dev(c.Bottom) + 8) & 0xFFFFFF, TBorderedAmongFills::FillArgb & 0xFFFFFF);
  }
}

TEST(FmxCanvas, SheetAgreesWithTheCairoCanvasOnFillsBordersAndGridLines) {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  // A filled block framed by borders, a bordered cell apart, and grid lines around them.
  for (int32_t row = 2; row <= 6; ++row)
    for (int32_t col = 2; col <= 4; ++col) {
      TCell cell;
      cell.HasFormatOverride = true;
      cell.FormatOverride.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(row % 2 ? 0xFFFFE699 : 0xFF9BC2E6));
      TCellBorderInfo& border = cell.FormatOverride.Border;
      if (col == 2) border.Left = {blsThin, TColorRef::FromARGB(0xFFC00000)};
      if (row == 2) border.Top = {blsThin, TColorRef::FromARGB(0xFF203864)};
      if (col == 4) border.Right = {blsMedium, TColorRef::FromARGB(0xFFC00000)};
      if (row == 6) border.Bottom = {blsMedium, TColorRef::FromARGB(0xFF203864)};
      sheet->SetCell(TCellAddress::Create(col, row), cell);
    }
  TCell framed;
  framed.HasFormatOverride = true;
  framed.FormatOverride.Border.Top = framed.FormatOverride.Border.Left = {blsThin, TColorRef::FromARGB(0xFF00B050)};
  sheet->SetCell(TCellAddress::Create(6, 4), framed);
  constexpr int32_t W = 420, H = 220;
  TGridController controller(&book);
  controller.SetClientSize(W, H);
  controller.SyncToActiveSheet();
  controller.SetSelectionRangeExpanded(TCellRange::Create(8, 9, 8, 9), 8, 9);  // away from the block
  TCairoGridCanvas cairo(W, H);
  TGridRenderer::RenderSheet(&controller, &cairo, TGridRect::Create(0, 0, W, H));
  TSurface surface(W, H, 1);
  {
    TFmxGridCanvas fmx(surface.Canvas, 1, 0, 0, false);
    TGridRenderer::RenderSheet(&controller, &fmx, TGridRect::Create(0, 0, W, H));
  }
  // Every pixel of the cells' area (headers and their captions left out) is compared. Inside fills
  // (a pixel whose neighbours in the Cairo picture all share its colour) both agree exactly. The
  // Cairo canvas draws a one-pixel line across the two pixels beside a whole coordinate, this canvas
  // snaps it onto one: a line pixel agrees when this canvas has the line's full colour at it or
  // next to it.
  const TGridRect body = controller.GetRangeBounds(TCellRange::Create(1, 1, 6, 8));
  const auto fmxAt = [&](int32_t AX, int32_t AY) {
    const uint32_t f = surface.Pixel(AX, AY);
    return ((f & 0xFF) << 16) | (f & 0xFF00) | ((f >> 16) & 0xFF);  // as 0x00BBGGRR
  };
  // AMix lies between the line colour ALine and the colour AUnder beside it, channel by channel.
  const auto blendOf = [](uint32_t AMix, uint32_t ALine, uint32_t AUnder) {
    if (ALine == AUnder) return false;
    for (int shift : {0, 8, 16}) {
      const int m = (AMix >> shift) & 0xFF, l = (ALine >> shift) & 0xFF, u = (AUnder >> shift) & 0xFF;
      if (m < std::min(l, u) - 3 || m > std::max(l, u) + 3) return false;
    }
    return true;
  };
  int32_t compared = 0, differing = 0, fills = 0;
  for (int32_t y = static_cast<int32_t>(body.Top) + 2; y < static_cast<int32_t>(body.Bottom) - 1; ++y)
    for (int32_t x = static_cast<int32_t>(body.Left) + 2; x < static_cast<int32_t>(body.Right) - 1; ++x) {
      const uint32_t a = cairo.PixelColor(x, y);
      bool uniform = true;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) uniform = uniform && cairo.PixelColor(x + dx, y + dy) == a;
      ++compared;
      bool ok = fmxAt(x, y) == a;
      if (uniform) {
        ++fills;
      } else if (!ok) {
        for (int32_t dy = -1; dy <= 1 && !ok; ++dy)
          for (int32_t dx = -1; dx <= 1 && !ok; ++dx)
            for (int32_t ey = -2; ey <= 2 && !ok; ++ey)
              for (int32_t ex = -2; ex <= 2 && !ok; ++ex) ok = blendOf(a, fmxAt(x + dx, y + dy), fmxAt(x + ex, y + ey));
      }
      if (!ok && ++differing <= 8)
        ADD_FAILURE() << x << "," << y << " cairo " << std::hex << a << " fmx " << fmxAt(x, y);
    }
  EXPECT_GT(fills, 10000);
  EXPECT_EQ(differing, 0);
}

}  // namespace FmxCanvasTestFile
