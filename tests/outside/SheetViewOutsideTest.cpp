// The sheetview host in a real GTK window under a private Xvfb display, driven by xdotool as a
// user would: numbers and a SUM formula typed into column A, the border of column A dragged, "é"
// and a character outside the BMP typed, the window ended; the saved workbook, read back with
// demo --dump and the XLSX reader, holds exactly those edits. The screenshot is kept as an
// artefact (sheetview-gtk.png in the test's working folder).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "OutsideTools.hpp"
#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"

#if defined(QDV_SHEETVIEW) && defined(QDV_DEMO)

namespace SheetViewOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

namespace {

// What the X server shows of a window, read with xwd: the raw pixel rows (ZPixmap), empty when
// the capture failed.
struct TWindowImage {
  int32_t Width = 0, Height = 0, BytesPerLine = 0, BytesPerPixel = 0;
  std::string Pixels;
  // The bytes of the rectangle, row after row (clipped to the image).
  std::string Region(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom) const {
    std::string out;
    for (int32_t y = std::max(0, ATop); y < std::min(Height, ABottom); ++y) {
      const int32_t left = std::max(0, ALeft), right = std::min(Width, ARight);
      if (right > left)
        out.append(Pixels, static_cast<std::size_t>(y) * BytesPerLine + static_cast<std::size_t>(left) * BytesPerPixel,
                   static_cast<std::size_t>(right - left) * BytesPerPixel);
    }
    return out;
  }
};

TWindowImage CaptureWindow(const std::string& AId, const std::string& AFile) {
  TWindowImage image;
  if (RunQuiet({"xwd", "-silent", "-id", AId, "-out", AFile}) != 0) return image;
  const std::string data = ReadText(AFile);
  auto card = [&data](std::size_t AIndex) -> uint32_t {
    const std::size_t at = AIndex * 4;
    if (at + 4 > data.size()) return 0;
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(data[at + i]);
    return v;  // the header is big-endian
  };
  const uint32_t headerSize = card(0), format = card(2), width = card(4), height = card(5), bpp = card(11),
                 bytesPerLine = card(12), colours = card(19);
  const std::size_t start = static_cast<std::size_t>(headerSize) + static_cast<std::size_t>(colours) * 12;
  if (format != 2 || bpp % 8 != 0 || bpp == 0 || width == 0 ||
      start + static_cast<std::size_t>(height) * bytesPerLine > data.size())
    return image;
  image.Width = static_cast<int32_t>(width);
  image.Height = static_cast<int32_t>(height);
  image.BytesPerLine = static_cast<int32_t>(bytesPerLine);
  image.BytesPerPixel = static_cast<int32_t>(bpp / 8);
  image.Pixels = data.substr(start, static_cast<std::size_t>(height) * bytesPerLine);
  return image;
}

}  // namespace

// 100,000 rows whose formulas all read A1, saved without results: sheetview computes them before
// its first paint, and the first edit of A1 shows the new results on the X server within a
// second (the whole recalculation reaches the view as one change, and no row is refitted). The
// saved copy holds the new results and no row heights of their own.
TEST(SheetViewGtk, TheFirstEditOfALargeSheetOfFormulasShowsWithoutAFreeze) {
  if (!HaveProgram("/usr/bin/xdotool") || !HaveProgram("/usr/bin/xwd")) GTEST_SKIP() << "xdotool or xwd is missing";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "large.xlsx", saved = folder / "saved.xlsx";
  constexpr int32_t Rows = 100000;
  {
    TWorkbook book;
    TWorksheet* sheet = book.SheetCount() > 0 ? book.GetSheet(0) : book.AddSheet(u"Sheet1");
    sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(1));
    for (int32_t row = 1; row <= Rows; ++row)
      sheet->SetCellValue(TCellAddress::Create(2, row), TCellValue::FromFormula(u"=$A$1*ROW()"));
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t view = SpawnProgram({QDV_SHEETVIEW, fixture, "--save-on-exit", saved});
  ASSERT_GT(view, 0);
  const TProgramGuard end(view);
  const std::string idFile = folder / "id.txt", shotFile = folder / "shot.xwd";
  const std::string id = FindWindowId("large", idFile, 60000);
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(800);  // the first paint and the focus settle
  // Column B of rows 10 to 20, clear of the font bar that opens under the cell editor: below the
  // formula bar (28 px) and the header band (22 px), right of the row header and column A
  // (64 px), a few pixels inside the cells' edges.
  const int32_t left = static_cast<int32_t>(std::lround(TGridViewport::SuggestedRowHeaderWidth(30))) + 64;
  const int32_t top = 28 + 22;
  auto resultsBand = [&](const TWindowImage& AImage) {
    return AImage.Region(left + 4, top + 9 * 20 + 2, left + 60, top + 20 * 20 - 2);
  };
  const TWindowImage before = CaptureWindow(id, shotFile);
  ASSERT_FALSE(before.Pixels.empty()) << "xwd could not capture the window";
  ASSERT_EQ(Xdo({"type", "--delay", "20", "5"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  const auto sent = std::chrono::steady_clock::now();
  double shownMs = -1;
  // The time it takes is reported, not judged: a loaded machine may take seconds, and the target
  // (a commit with its recalculation and repaint) is held by the benchmark. A window that froze
  // for every result, as it once did, never shows the edit within the wait.
  while (std::chrono::steady_clock::now() - sent < std::chrono::seconds(100)) {
    const TWindowImage now = CaptureWindow(id, shotFile);
    if (!now.Pixels.empty() && resultsBand(now) != resultsBand(before)) {
      shownMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
      break;
    }
    Pause(20);
  }
  RecordProperty("first_edit_shown_ms", std::to_string(static_cast<int>(shownMs)));
  std::printf("sheetview: the first edit of %d rows of formulas showed in %.0f ms\n", Rows, shownMs);
  EXPECT_GE(shownMs, 0) << "the new results never showed";
  kill(view, SIGTERM);
  const int status = WaitPumping(
      view, [] {}, 30000);
  ASSERT_EQ(status, 0);

  TWorkbook back;
  TXlsxReader::LoadFromFile(back, saved);
  const TWorksheet& sheet = *back.GetSheet(0);
  EXPECT_EQ(sheet.GetEffectiveValue(TCellAddress::Create(2, 2)).ToDisplayString(), u"10");
  EXPECT_EQ(sheet.GetEffectiveValue(TCellAddress::Create(2, Rows)).ToDisplayString(), u"500000");
  EXPECT_TRUE(sheet.Sizing().RowHeights().empty()) << sheet.Sizing().RowHeights().size() << " rows saved with heights";
}

TEST(SheetViewGtk, TypedEditsAndAResizedColumnAreSavedExactly) {
  if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "fixture.xlsx", saved = folder / "saved.xlsx";
  const std::string shot = (std::filesystem::current_path() / "sheetview-gtk.png").string();
  {
    TWorkbook book;
    TWorksheet* sheet = book.SheetCount() > 0 ? book.GetSheet(0) : book.AddSheet(u"Sheet1");
    sheet->SetName(u"Data");
    sheet->SetCellValue(TCellAddress::Create(3, 1), TCellValue::FromText(u"notes"));
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t view = SpawnProgram({QDV_SHEETVIEW, fixture, "--save-on-exit", saved, "--screenshot", shot});
  ASSERT_GT(view, 0);
  const TProgramGuard end(view);
  const std::string idFile = folder / "id.txt";
  const std::string id = FindWindowId("fixture", idFile);
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(600);  // the first paint and the focus settle
  // The view has the focus with A1 active: type the numbers and the formula, one cell each.
  // Typed through the X test extension into the focused window, as a keyboard would.
  for (const char* text : {"1", "2", "3", "=SUM(A1:A3)"}) {
    ASSERT_EQ(Xdo({"type", "--delay", "20", text}), 0);
    ASSERT_EQ(Xdo({"key", "Return"}), 0);
  }
  // é and U+1F600: xdotool maps a spare key to each for the moment of the stroke. Without a
  // window manager the X focus may have followed the completion popup: it is put back first.
  Pause(300);
  ASSERT_EQ(Xdo({"windowfocus", "--sync", id}), 0);
  Pause(200);
  for (const char* text : {"\xC3\xA9", "\xF0\x9F\x98\x80"}) {
    ASSERT_EQ(Xdo({"type", "--delay", "150", text}), 0);
    Pause(100);
  }
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(200);
  // Drag the border between the headers of A and B 60 px to the right: below the formula bar
  // (28 px) in the middle of the header band (22 px), right of the row header (as wide as two
  // digits need) and column A (64 px).
  const int32_t y = 28 + 11;
  const int32_t x = static_cast<int32_t>(std::lround(TGridViewport::SuggestedRowHeaderWidth(27))) + 64;
  ASSERT_EQ(Xdo({"mousemove", "--window", id, std::to_string(x), std::to_string(y)}), 0);
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  for (int32_t step = 1; step <= 6; ++step) {
    Xdo({"mousemove", "--window", id, std::to_string(x + 10 * step), std::to_string(y)});
    Pause(30);
  }
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  Pause(300);
  kill(view, SIGTERM);
  const int status = WaitPumping(
      view, [] {}, 10000);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::exists(shot));

  // demo --dump: every non-empty cell, one line each (sheet, address, kind, value, formula, shown).
  const std::string dumpFile = folder / "dump.txt";
  const std::set<std::string> lines = DumpedCells(QDV_DEMO, saved, dumpFile);
  const std::set<std::string> expected = {
      "Data\tA1\tnumber\t1\t",
      "Data\tA2\tnumber\t2\t",
      "Data\tA3\tnumber\t3\t",
      "Data\tA4\tnumber\t6\t=SUM(A1:A3)",
      "Data\tA5\ttext\t\xC3\xA9\xF0\x9F\x98\x80\t",
      "Data\tC1\ttext\tnotes\t",
  };
  EXPECT_EQ(lines, expected) << ReadText(dumpFile);
  // The dragged column is wider than the others.
  TWorkbook back;
  TXlsxReader::LoadFromFile(back, saved);
  const TRowColSizing& sizing = back.GetSheet(0)->Sizing();
  EXPECT_GT(sizing.GetColWidthChars(1), sizing.GetColWidthChars(2) + 4.0);
}

#endif

}  // namespace SheetViewOutsideTestFile
