// The sheetview host in a real GTK window under a private Xvfb display, read back from the X
// server with xwd: Japanese, Arabic and emoji cells show their letters, not missing-glyph boxes,
// and a cell mixing scripts and emoji draws without harm; a Latin line is as wide on the screen as
// in the PNG export. Each text is compared with a row of
// as many characters that no font has (U+0378, drawn as the office font's box): a view that drew
// the text as boxes would show the two rows alike. The capture is kept as an artefact
// (sheetview-scripts.png in the test's working folder).

#include <gtest/gtest.h>

#include <cairo.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"
#include "XwdImage.hpp"

namespace SheetViewScriptsOutsideTestFile {

#if defined(QDV_SHEETVIEW)

using namespace OutsideTest;
using namespace Quadrivon;

namespace {

bool Dark(uint32_t AColor) {
  const uint32_t r = AColor >> 16 & 0xFF, g = AColor >> 8 & 0xFF, b = AColor & 0xFF;
  return r * 299 + g * 587 + b * 114 < 128 * 1000;
}

// The rows of the grid between its horizontal lines, in the columns [ALeft, ARight): a line is a
// row of pixels of one light, not white, colour across nearly all of them.
std::vector<std::pair<int32_t, int32_t>> GridRows(const TXwdImage& AImage, int32_t ALeft, int32_t ARight) {
  std::vector<int32_t> lines;
  for (int32_t y = 0; y < AImage.Height; ++y) {
    const uint32_t colour = AImage.At((ALeft + ARight) / 2, y);
    if (colour == 0xFFFFFF || Dark(colour)) continue;
    int32_t same = 0;
    for (int32_t x = ALeft; x < ARight; ++x) same += AImage.At(x, y) == colour;
    if (same * 10 >= (ARight - ALeft) * 9) lines.push_back(y);
  }
  std::vector<std::pair<int32_t, int32_t>> rows;
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i] - lines[i - 1] > 4) rows.emplace_back(lines[i - 1] + 1, lines[i]);
  return rows;
}

// The dark pixels of a grid row as a mask, from the row's top and its leftmost dark pixel (so
// that a right-aligned text compares with a left-aligned one); AWidth columns of it.
std::vector<bool> InkMask(const TXwdImage& AImage, std::pair<int32_t, int32_t> ARow, int32_t ALeft, int32_t ARight,
                          int32_t AWidth, int64_t& AInk) {
  int32_t first = ARight;
  for (int32_t y = ARow.first; y < ARow.second; ++y)
    for (int32_t x = ALeft; x < first; ++x)
      if (Dark(AImage.At(x, y))) first = x;
  std::vector<bool> mask;
  AInk = 0;
  for (int32_t y = ARow.first; y < ARow.second; ++y)
    for (int32_t x = first; x < first + AWidth; ++x) {
      const bool dark = x < ARight && Dark(AImage.At(x, y));
      mask.push_back(dark);
      AInk += dark;
    }
  return mask;
}

// The capture as a PNG file, to look at.
void SavePng(const TXwdImage& AImage, const std::string& APath) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, AImage.Width, AImage.Height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int32_t y = 0; y < AImage.Height && data; ++y)
    for (int32_t x = 0; x < AImage.Width; ++x) reinterpret_cast<uint32_t*>(data + y * stride)[x] = AImage.At(x, y);
  cairo_surface_mark_dirty(surface);
  cairo_surface_write_to_png(surface, APath.c_str());
  cairo_surface_destroy(surface);
}

}  // namespace

TEST(SheetViewGtk, JapaneseArabicAndEmojiShowTheirLettersNotBoxes) {
  if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  if (!HaveProgram("/usr/bin/xwd")) GTEST_SKIP() << "xwd is not installed (x11-apps)";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "scripts.xlsx";
  // Each text followed by as many boxes as it has code points; a last row mixes everything.
  const std::u16string texts[] = {
      u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8",
      u"\u0628\u0627\u0644\u0639\u0627\u0644\u0645",
      u"\U0001F600\U0001F44D\U0001F389",
  };
  const std::u16string latin = u"The quick brown fox jumps 1,234,567.89";
  const std::u16string mixed =
      u"Total \u5408\u8A08 \u0645\u062C\u0645\u0648\u0639 \U0001F600\u200D\U0001F44D\U0001F3FD x";
  {
    TWorkbook book;
    TWorksheet* sheet = book.SheetCount() > 0 ? book.GetSheet(0) : book.AddSheet(u"Sheet1");
    sheet->Sizing().SetColWidthChars(1, 40);
    int32_t row = 3;
    for (const std::u16string& text : texts) {
      std::u16string boxes;
      for (char16_t unit : text)
        if (unit < 0xDC00 || unit > 0xDFFF) boxes += unit == u' ' ? u' ' : u'\u0378';
      sheet->SetCellValue(TCellAddress::Create(1, row++), TCellValue::FromText(text));
      sheet->SetCellValue(TCellAddress::Create(1, row++), TCellValue::FromText(boxes));
    }
    sheet->SetCellValue(TCellAddress::Create(1, row++), TCellValue::FromText(mixed));
    sheet->SetCellValue(TCellAddress::Create(1, row), TCellValue::FromText(latin));
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t view = SpawnProgram({QDV_SHEETVIEW, fixture});
  ASSERT_GT(view, 0);
  const TProgramGuard end(view);
  const std::string idFile = folder / "id.txt";
  const std::string id = FindWindowId("scripts", idFile);
  ASSERT_FALSE(id.empty());
  usleep(1500 * 1000);  // the first paint settles
  const std::string shot = folder / "window.xwd";
  ASSERT_EQ(RunQuiet({"xwd", "-silent", "-id", id, "-out", shot}), 0);
  TXwdImage image;
  std::string why;
  ASSERT_TRUE(ReadXwd(shot, image, why)) << why;
  ASSERT_GT(image.Width, 300);
  SavePng(image, (std::filesystem::current_path() / "sheetview-scripts.png").string());

  // Column A, inside its borders: right of the row header, 40 characters (285 px) wide.
  const int32_t left = static_cast<int32_t>(TGridViewport::SuggestedRowHeaderWidth(27)) + 3;
  const int32_t right = std::min(image.Width - 4, left + 278);
  const std::vector<std::pair<int32_t, int32_t>> rows = GridRows(image, left, right);
  std::vector<std::pair<int32_t, int32_t>> inked;
  for (const auto& row : rows) {
    int64_t ink = 0;
    InkMask(image, row, left, right, right - left, ink);
    if (ink > 0) inked.push_back(row);
  }
  // The seven text rows are the last inked ones (the column header and the active cell's frame
  // come before them).
  ASSERT_GE(inked.size(), 8u) << rows.size() << " grid rows found";
  const std::vector<std::pair<int32_t, int32_t>> textRows(inked.end() - 8, inked.end());
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& textRow = textRows[2 * i];
    const auto& boxRow = textRows[2 * i + 1];
    ASSERT_EQ(textRow.second - textRow.first, boxRow.second - boxRow.first);
    int64_t textInk = 0, boxInk = 0;
    const std::vector<bool> text = InkMask(image, textRow, left, right, right - left, textInk);
    const std::vector<bool> boxes = InkMask(image, boxRow, left, right, right - left, boxInk);
    int64_t differing = 0;
    for (size_t k = 0; k < text.size(); ++k) differing += text[k] != boxes[k];
    EXPECT_GT(textInk, 15);
    EXPECT_GT(boxInk, 20);
    EXPECT_GT(differing, std::max(textInk, boxInk) / 3) << "the text is drawn like the boxes";
  }
  int64_t mixedInk = 0;
  InkMask(image, textRows[6], left, right, right - left, mixedInk);
  EXPECT_GT(mixedInk, 60);
  // The Latin line is as wide on the screen as in the PNG export (the same light-hinted advances
  // at the same size): its ink spans what the core's canvas draws for it, to a pixel or two.
  const auto span = [](const std::function<bool(int32_t, int32_t)>& ADark, int32_t AWidth, int32_t ATop,
                       int32_t ABottom) {
    int32_t first = -1, last = -1;
    for (int32_t y = ATop; y < ABottom; ++y)
      for (int32_t x = 0; x < AWidth; ++x)
        if (ADark(x, y)) {
          first = first < 0 ? x : std::min(first, x);
          last = std::max(last, x);
        }
    return last - first;
  };
  const auto& latinRow = textRows[7];
  const int32_t onScreen = span([&](int32_t x, int32_t y) { return Dark(image.At(left + x, y)); }, right - left,
                                latinRow.first, latinRow.second);
  TCairoGridCanvas export_(400, 30);
  export_.DrawText(latin, 0, 0, 400, 30, 0, u"Calibri", 11, false, false, 0, 1, false, 0, false, 255);
  const int32_t exported = span([&](int32_t x, int32_t y) { return Dark(export_.PixelColor(x, y)); }, 400, 0, 30);
  EXPECT_GT(exported, 150);
  EXPECT_NEAR(onScreen, exported, 2);
  // Still alive after drawing the mixed cell.
  EXPECT_EQ(waitpid(view, nullptr, WNOHANG), 0);
}

#endif

}  // namespace SheetViewScriptsOutsideTestFile
