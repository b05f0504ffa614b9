// The fmxgrid example in a real GTK window under a private Xvfb display, driven through the X
// server with xdotool: a formula whose second operand is picked with a click on C3, a non-ASCII
// text typed through the input method, F2 and Enter, the wheel, a copy read back by xclip; the
// window's capture from the X server; the workbook saved on exit holds exactly those edits. And a
// styled fixture as the X server shows it, read back with xwd, against the same form painted on
// the headless window system.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"
#include "XwdImage.hpp"

#if defined(QDV_FMXGRID) && defined(QDV_DEMO)

namespace FmxGridGtkOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

// Fills, borders, a bold and a coloured text, a wrapped cell and grid lines.
void SaveStyledFixture(const std::string& APath) {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  sheet->SetName(u"Styled");
  for (int32_t row = 2; row <= 6; ++row)
    for (int32_t col = 2; col <= 5; ++col) {
      TCell cell;
      cell.Value = TCellValue::FromNumber(row * 10 + col);
      cell.HasFormatOverride = true;
      TCellFormat& f = cell.FormatOverride;
      if ((row + col) % 2 == 0) f.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(row % 3 ? 0xFFFFE699 : 0xFF9BC2E6));
      if (col == 2) f.Border.Left = {blsThin, TColorRef::FromARGB(0xFFC00000)};
      if (row == 2) f.Border.Top = {blsMedium, TColorRef::FromARGB(0xFF203864)};
      if (col == 5) f.Border.Right = {blsThick, TColorRef::FromARGB(0xFF00B050)};
      if (row == 6) f.Border.Bottom = {blsDouble, TColorRef::FromARGB(0xFF7030A0)};
      if (row == 4) {
        f.Font.Bold = true;
        f.Font.Color = TColorRef::FromARGB(0xFFC00000);
      }
      sheet->SetCell(TCellAddress::Create(col, row), cell);
    }
  TCell wrapped;
  wrapped.Value = TCellValue::FromText(u"A wrapped line of text in one cell");
  wrapped.HasFormatOverride = true;
  wrapped.FormatOverride.Alignment.WrapText = true;
  sheet->SetCell(TCellAddress::Create(7, 3), wrapped);
  sheet->SetCellText(TCellAddress::Create(1, 8), u"Plain text running over");
  TXlsxWriter::SaveToFile(book, APath);
}

}  // namespace FmxGridGtkOutsideTestFile

namespace FmxGridGtkOutsideTestFile {

using namespace FmxGridGtkOutsideTestFile;

TEST(FmxGridGtk, EditingPickingAndTheInputMethodThroughTheXServer) {
  if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "gridfixture.xlsx", saved = folder / "saved.qdv";
  const std::string shot = (std::filesystem::current_path() / "fmxgrid-gtk.png").string();
  {
    TWorkbook book;
    TWorksheet* sheet = book.GetSheet(0);
    sheet->SetName(u"S1");
    for (int32_t row = 1; row <= 3; ++row)
      sheet->SetCellValue(TCellAddress::Create(2, row), TCellValue::FromNumber(row));
    sheet->SetCellValue(TCellAddress::Create(3, 3), TCellValue::FromNumber(10));
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t host =
      SpawnProgram({QDV_FMXGRID, fixture, "--size", "800x500", "--save-on-exit", saved, "--screenshot", shot});
  ASSERT_GT(host, 0);
  const TProgramGuard end(host);
  const std::string id = FindWindowId("fmxgrid", folder / "id.txt");
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(600);

  // A1 is active: "=B1+" then a click on C3 picks it. The grid sits under the 28-unit formula
  // bar, its column headers 22 high, rows 20 high, columns 64 wide after a row header of 24.
  ASSERT_EQ(Xdo({"type", "--delay", "40", "=B1+"}), 0);
  Pause(200);
  ASSERT_EQ(Xdo({"mousemove", "--window", id, std::to_string(24 + 64 * 2 + 32), std::to_string(28 + 22 + 40 + 10)}), 0);
  ASSERT_EQ(Xdo({"click", "1"}), 0);
  Pause(200);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(200);
  // A2: a non-ASCII text through the input method.
  ASSERT_EQ(Xdo({"type", "--delay", "150", "\xC3\xA9t\xC3\xA9"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  // A3: typed, then F2 (which selects the whole text) and End append to it.
  ASSERT_EQ(Xdo({"type", "--delay", "40", "7"}), 0);
  ASSERT_EQ(Xdo({"key", "Return", "Up", "F2", "End"}), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "0"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  // The wheel down and back up.
  ASSERT_EQ(Xdo({"mousemove", "--window", id, "300", "250"}), 0);
  ASSERT_EQ(Xdo({"click", "5"}), 0);
  ASSERT_EQ(Xdo({"click", "4"}), 0);
  Pause(300);

  // B1:B3 copied: other programs read the tab-separated text and the HTML table.
  if (HaveProgram("/usr/bin/xclip")) {
    ASSERT_EQ(Xdo({"mousemove", "--window", id, "120", "60"}), 0);
    ASSERT_EQ(Xdo({"click", "1"}), 0);
    ASSERT_EQ(Xdo({"mousemove", "--window", id, "120", "100"}), 0);
    ASSERT_EQ(Xdo({"keydown", "shift"}), 0);
    ASSERT_EQ(Xdo({"click", "1"}), 0);
    ASSERT_EQ(Xdo({"keyup", "shift"}), 0);
    ASSERT_EQ(Xdo({"key", "ctrl+c"}), 0);
    Pause(300);
    ASSERT_EQ(RunQuiet({"xclip", "-o", "-selection", "clipboard"}, folder / "text.txt"), 0);
    EXPECT_EQ(ReadText(folder / "text.txt"), "1\r\n2\r\n3");
    ASSERT_EQ(RunQuiet({"xclip", "-o", "-selection", "clipboard", "-t", "text/html"}, folder / "html.txt"), 0);
    EXPECT_NE(ReadText(folder / "html.txt").find("<table><tr><td style=\"font-family:"), std::string::npos);
  }

  kill(host, SIGTERM);
  ASSERT_EQ(WaitPumping(
                host, [] {}, 20000),
            0);
  EXPECT_TRUE(std::filesystem::exists(shot));
  const std::string dumpFile = folder / "dump.txt";
  const std::set<std::string> lines = DumpedCells(QDV_DEMO, saved, dumpFile);
  const std::set<std::string> expected = {
      "S1\tA1\tnumber\t11\t=B1+C3", "S1\tA2\ttext\t\xC3\xA9t\xC3\xA9\t",
      "S1\tA3\tnumber\t70\t",       "S1\tB1\tnumber\t1\t",
      "S1\tB2\tnumber\t2\t",        "S1\tB3\tnumber\t3\t",
      "S1\tC3\tnumber\t10\t",
  };
  EXPECT_EQ(lines, expected) << ReadText(dumpFile);
}

// The window as the X server shows it matches the headless painting of the same form pixel by
// pixel, but for a few antialiased glyph edges. The capture may hold the window at an offset
// (a frame around the client area): the offset with the fewest differences on a sample is taken.
TEST(FmxGridGtk, TheXServersCaptureMatchesTheHeadlessPainting) {
  if (!HaveProgram("/usr/bin/xdotool") || !HaveProgram("/usr/bin/xwd"))
    GTEST_SKIP() << "xdotool or xwd (x11-apps) is not installed";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "styledfixture.xlsx", headless = folder / "headless.png";
  SaveStyledFixture(fixture);
  ASSERT_EQ(RunQuiet({QDV_FMXGRID, fixture, "--size", "640x400", "--headless-png", headless}, folder / "h.txt"), 0)
      << ReadText(folder / "h.txt");
  const TRgbPicture ours = ReadPng(headless);
  ASSERT_EQ(ours.Width, 640);
  ASSERT_EQ(ours.Height, 400);

  const pid_t host = SpawnProgram({QDV_FMXGRID, fixture, "--size", "640x400"});
  ASSERT_GT(host, 0);
  const TProgramGuard end(host);
  const std::string id = FindWindowId("fmxgrid", folder / "id.txt");
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(800);
  const std::string shot = folder / "window.xwd";
  ASSERT_EQ(RunQuiet({"xwd", "-silent", "-id", id, "-out", shot}), 0);
  kill(host, SIGTERM);
  ASSERT_EQ(WaitPumping(
                host, [] {}, 20000),
            0);
  TXwdImage theirs;
  std::string why;
  ASSERT_TRUE(ReadXwd(shot, theirs, why)) << why;
  ASSERT_GE(theirs.Width, ours.Width);
  ASSERT_GE(theirs.Height, ours.Height);

  const TCaptureMatch match = MatchCapture(ours, theirs);
  const int64_t total = static_cast<int64_t>(ours.Width) * ours.Height;
  EXPECT_LT(match.Differing * 200, total)
      << match.Differing << " of " << total << " pixels differ, at offset " << match.Dx << "," << match.Dy;
  // The picture is not blank: fills of both colours and the borders' colours are there.
  int64_t yellow = 0, blue = 0, green = 0;
  for (uint32_t pixel : ours.Pixels) {
    yellow += pixel == 0xFFE699;
    blue += pixel == 0x9BC2E6;
    green += pixel == 0x00B050;
  }
  EXPECT_GT(yellow, 1000);
  EXPECT_GT(blue, 1000);
  EXPECT_GT(green, 20);
}

#endif

}  // namespace FmxGridGtkOutsideTestFile
