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

using namespace Quadrivon;

namespace {

constexpr int32_t PictureWidth = 480;
constexpr int32_t PictureHeight = 240;

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(TWorksheet& ASheet, const char16_t* AA1, const TCellValue& AValue, const TCellFormat* AFormat = nullptr) {
  TCell cell;
  cell.Value = AValue;
  if (AFormat) {
    cell.FormatOverride = *AFormat;
    cell.HasFormatOverride = true;
  }
  ASheet.SetCell(TCellAddress::FromA1(AA1), cell);
}

// Frozen first row, a table with header, stripes and totals, borders, fills, wrapped and
// overflowing text, a red negative number and a multi-range selection.
void BuildSheet(TWorkbook& ABook) {
  TWorksheet& s = *ABook.GetSheet(0);
  s.SetFrozenRows(1);
  auto table = std::make_unique<TSheetTable>(u"Sales", TCellRange::Create(1, 1, 3, 6));
  table->SetHasHeaderRow(true);
  table->SetHasTotalsRow(true);
  s.Tables().Add(std::move(table));
  Put(s, u"A1", TCellValue::FromText(u"Region"));
  Put(s, u"B1", TCellValue::FromText(u"Units"));
  Put(s, u"C1", TCellValue::FromText(u"Amount"));
  const char16_t* regions[] = {u"North", u"South", u"East", u"West"};
  TCellFormat money;
  money.NumberFormat = u"#,##0.00;[Red]-#,##0.00";
  for (int32_t i = 0; i < 4; ++i) {
    const std::u16string row = IntToText(i + 2);
    Put(s, (u"A" + row).c_str(), TCellValue::FromText(regions[i]));
    Put(s, (u"B" + row).c_str(), TCellValue::FromNumber(10 * (i + 1)));
    Put(s, (u"C" + row).c_str(), TCellValue::FromNumber(i == 2 ? -321.5 : 1234.5 * (i + 1)), &money);
  }
  Put(s, u"A6", TCellValue::FromText(u"Total"));
  TCellFormat boxed;
  boxed.Border.Left = boxed.Border.Top = boxed.Border.Right = boxed.Border.Bottom = {blsMedium, TColorRef::FromARGB(0xFF203864u)};
  boxed.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFF2CCu));
  boxed.Alignment.Horizontal = haCenter;
  boxed.Alignment.Vertical = vaCenter;
  boxed.Font.Bold = true;
  Put(s, u"E2", TCellValue::FromText(u"Boxed"), &boxed);
  TCellFormat wrap;
  wrap.Alignment.WrapText = true;
  wrap.Alignment.Vertical = vaTop;
  s.MergeRange(TCellRange::Create(5, 4, 6, 6));
  Put(s, u"E4", TCellValue::FromText(u"Wrapped text inside a merged area of two by three cells"), &wrap);
  Put(s, u"A8", TCellValue::FromText(u"This note runs on across the empty cells to its right"));
}

TEST(SheetRendererPicture, SmallSheetMatchesTheReviewedPicture) {
  TWorkbook book;
  BuildSheet(book);
  TGridController controller(&book);
  controller.SetClientSize(PictureWidth, PictureHeight);
  controller.SyncToActiveSheet();
  controller.SetSelectionRangeExpanded(TCellRange::Create(2, 3, 3, 4), 2, 3);
  TCairoGridCanvas canvas(PictureWidth, PictureHeight);
  ASSERT_TRUE(canvas.Valid());
  TGridRenderer::RenderSheet(&controller, &canvas, TGridRect::Create(0, 0, PictureWidth, PictureHeight));
  const std::string path = std::string(QDV_TEST_DATA_DIR) + "/render/sheet.png";
  const char* flag = std::getenv("QDV_UPDATE_GOLDENS");
  if (flag && std::string(flag) == "1") {
    ASSERT_TRUE(canvas.SavePng(path));
  }
  const std::string bytes = ReadFile(path);
  ASSERT_FALSE(bytes.empty()) << path;
  TCairoGridCanvas expected(PictureWidth, PictureHeight, 96, 0xFF00FF);
  expected.DrawBitmap(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0, 0, PictureWidth,
                      PictureHeight, 0, 255);
  int64_t differing = 0;
  for (int32_t y = 0; y < PictureHeight; ++y)
    for (int32_t x = 0; x < PictureWidth; ++x) {
      const uint32_t a = canvas.PixelColor(x, y), b = expected.PixelColor(x, y);
      for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 48) {
          ++differing;
          break;
        }
    }
  EXPECT_LT(static_cast<double>(differing) / (PictureWidth * PictureHeight), 0.01);
}

}  // namespace
