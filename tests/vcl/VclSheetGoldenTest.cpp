// A whole sheet painted by the sheet renderer through TVclGridCanvas at 96 and 192 DPI, as the
// grid view paints it, compared with reviewed pictures (tests/data/vcl/sheet-*.png) with a
// tolerance for anti-aliasing and font versions. Set QDV_UPDATE_GOLDENS=1 (or
// QDV_UPDATE_VCL_GOLDENS=1) to write the pictures afresh, then look at them.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <string>

#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.VclCanvas.hpp"
#include "VclGolden.hpp"
#include "Quadrivon.Workbook.hpp"
#include "SampleSheet.hpp"

namespace VclSheetGoldenTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TVclGridCanvas;

namespace {

constexpr int32_t Width = 480, Height = 260;

bool UpdateGoldens() {
  for (const char* name : {"QDV_UPDATE_GOLDENS", "QDV_UPDATE_VCL_GOLDENS"})
    if (const char* flag = std::getenv(name); flag && std::string(flag) == "1") return true;
  return false;
}

// The renderer's sample sheet with rotated text, a hatched fill, rich text, a wide column and a
// tall row added.
void BuildSheet(TWorkbook& ABook) {
  QdvTest::BuildSampleSheet(ABook);
  TWorksheet& s = *ABook.GetSheet(0);
  TCellFormat rotated;
  rotated.Alignment.TextRotation = 45;
  rotated.Font.Italic = true;
  rotated.Font.Color = TColorRef::FromARGB(0xFF7030A0u);
  QdvTest::Put(s, u"G2", TCellValue::FromText(u"Slanted"), &rotated);
  TCellFormat hatched;
  hatched.Fill.PatternType = 8;  // dark grid
  hatched.Fill.ForegroundColor = TColorRef::FromARGB(0xFF5B9BD5u);
  hatched.Fill.BackgroundColor = TColorRef::FromARGB(0xFFFFFFFFu);
  QdvTest::Put(s, u"G5", TCellValue::FromText(u""), &hatched);
  TCell rich;
  rich.Value = TCellValue::FromText(u"Bold and red");
  TRichTextRun bold;
  bold.Text = u"Bold";
  bold.Font.Bold = true;
  TRichTextRun rest;
  rest.Text = u" and ";
  TRichTextRun red;
  red.Text = u"red";
  red.Font.Color = TColorRef::FromARGB(0xFFC00000u);
  rich.RichText = {bold, rest, red};
  s.SetCell(TCellAddress::FromA1(u"A10"), rich);
  s.Sizing().SetColWidthChars(1, 12);
  s.Sizing().SetRowHeightPt(10, 24);
}

// The sheet as the grid view paints it at ADpi: the viewport's DPI and header bands scaled, the
// renderer drawing through a crisp canvas over a bitmap of the scaled size.
std::unique_ptr<::Vcl::TBitmap> PaintSheet(TWorkbook& ABook, int32_t ADpi) {
  const int32_t scale = ADpi / 96;
  TGridController controller(&ABook);
  TGridViewport& viewport = controller.Viewport();
  viewport.FDPI = ADpi;
  viewport.FHeaderWidth = 40.0f * static_cast<float>(scale);
  viewport.FHeaderHeight = 22.0f * static_cast<float>(scale);
  controller.SetClientSize(static_cast<float>(Width * scale), static_cast<float>(Height * scale));
  controller.SyncToActiveSheet();
  controller.SetSelectionRangeExpanded(TCellRange::Create(2, 3, 3, 4), 2, 3);
  auto bitmap = std::make_unique<::Vcl::TBitmap>(Width * scale, Height * scale);
  TVclGridCanvas canvas(&bitmap->Canvas(), ADpi, false, 0, 0);
  TGridRenderer::RenderSheet(
      &controller, &canvas,
      TGridRect::Create(0, 0, static_cast<float>(Width * scale), static_cast<float>(Height * scale)));
  EXPECT_EQ(canvas.ClipDepth(), 0);
  return bitmap;
}

}  // namespace

TEST(VclSheetGolden, WholeSheetAt96And192Dpi) {
  TWorkbook book;
  BuildSheet(book);
  for (int32_t dpi : {96, 192}) {
    const auto bitmap = PaintSheet(book, dpi);
    const std::string path = std::string(QDV_TEST_DATA_DIR) + "/vcl/sheet-" + std::to_string(dpi) + ".png";
    if (UpdateGoldens()) {
      ASSERT_TRUE(bitmap->SaveToPng(path));
    }
    // The picture is more than a blank grid: the table header's fill and the red negative number.
    int64_t red = 0;
    for (int32_t y = 0; y < bitmap->Height(); ++y)
      for (int32_t x = 0; x < bitmap->Width(); ++x) {
        const uint32_t pixel = bitmap->Pixel(x, y);  // 0x00BBGGRR
        red += (pixel & 0xFF) > 0xC0 && ((pixel >> 8) & 0xFF) < 0x40 && ((pixel >> 16) & 0xFF) < 0x40;
      }
    EXPECT_GT(red, 10 * (dpi / 96)) << "no red text at " << dpi << " DPI";
    cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_LE(QdvTest::DifferingShare(*bitmap, golden), 0.01) << "the sheet at " << dpi << " DPI differs from " << path;
    cairo_surface_destroy(golden);
  }
}

// The two scales draw the same sheet: the 192 DPI picture reduced by two agrees with the 96 DPI
// one nearly everywhere (text and hairlines aside).
TEST(VclSheetGolden, DoubleScaleShowsTheSameSheet) {
  TWorkbook book;
  BuildSheet(book);
  const auto small = PaintSheet(book, 96);
  const auto large = PaintSheet(book, 192);
  int64_t differing = 0;
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const uint32_t a = small->Pixel(x, y), b = large->Pixel(2 * x + 1, 2 * y + 1);
      for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 64) {
          ++differing;
          break;
        }
    }
  EXPECT_LT(static_cast<double>(differing) / (Width * Height), 0.12);
}

}  // namespace VclSheetGoldenTestFile
