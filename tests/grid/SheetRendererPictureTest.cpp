// A small sheet painted by the sheet renderer through the Cairo canvas and compared with a
// reviewed picture in tests/data/render, with a tolerance for anti-aliasing and font versions.
// Set QDV_UPDATE_GOLDENS=1 to write the picture afresh, then look at it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "SampleSheet.hpp"

namespace SheetRendererPictureTestFile {

using namespace Quadrivon;

namespace {

// The client area, both canvases and the divisor of the final ratio share this size, so pixels
// compare one to one.
constexpr int32_t PictureWidth = 480;
constexpr int32_t PictureHeight = 240;

// A file that cannot be opened gives an empty string rather than an error, so the caller has to
// check for emptiness.
std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SheetRendererPicture, SmallSheetMatchesTheReviewedPicture) {
  TWorkbook book;
  QdvTest::BuildSampleSheet(book);
  TGridController controller(&book);
  controller.SetClientSize(PictureWidth, PictureHeight);
  controller.SyncToActiveSheet();
  controller.SetSelectionRangeExpanded(TCellRange::Create(2, 3, 3, 4), 2, 3);
  TCairoGridCanvas canvas(PictureWidth, PictureHeight);
  ASSERT_TRUE(canvas.Valid());
  TGridRenderer::RenderSheet(&controller, &canvas, TGridRect::Create(0, 0, PictureWidth, PictureHeight));
  const std::string path = std::string(QDV_TEST_DATA_DIR) + "/render/sheet.png";
  const char* flag = std::getenv("QDV_UPDATE_GOLDENS");
  // Only the exact value "1" rewrites the picture. The test then carries on, so the picture just
  // saved is read back and compared too.
  if (flag && std::string(flag) == "1") {
    ASSERT_TRUE(canvas.SavePng(path));
  }
  const std::string bytes = ReadFile(path);
  ASSERT_FALSE(bytes.empty()) << path;
  TCairoGridCanvas expected(PictureWidth, PictureHeight, 96, 0xFF00FF);
  // Painting the stored picture onto a second canvas lets both sides be read through PixelColor.
  expected.DrawBitmap(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0, 0, PictureWidth,
                      PictureHeight, 0, 255);
  int64_t differing = 0;
  for (int32_t y = 0; y < PictureHeight; ++y)
    for (int32_t x = 0; x < PictureWidth; ++x) {
      const uint32_t a = canvas.PixelColor(x, y), b = expected.PixelColor(x, y);
      // Shifts 0, 8 and 16 compare the three low bytes; the top byte is ignored. Values 128 and 80
      // differ by 48 and pass, 128 and 79 count as different.
      for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 48) {
          // Leaving the channel loop here counts a pixel once, however many of its channels
          // differ.
          ++differing;
          break;
        }
    }
  // Of 115200 pixels, 1151 may differ; 1152 is exactly 0.01 and fails.
  EXPECT_LT(static_cast<double>(differing) / (PictureWidth * PictureHeight), 0.01);
}

}  // namespace

}  // namespace SheetRendererPictureTestFile
