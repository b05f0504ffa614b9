// The fmxhost example (the FireMonkey spreadsheet control on a form) in a real GTK window under a
// private Xvfb display: edits typed through the X server commit through the control, the window's
// capture is taken, and the workbook saved on exit holds the fixture plus those edits. And the
// window as the X server shows it against the same form painted headless at the same size.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"
#include "XwdImage.hpp"

#if defined(QDV_FMXHOST) && defined(QDV_DEMO)

namespace FmxHostOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

// A click at a point of the window.
int ClickAt(const std::string& AId, int AX, int AY) {
  const int moved = Xdo({"mousemove", "--window", AId, std::to_string(AX), std::to_string(AY)});
  return moved != 0 ? moved : Xdo({"click", "1"});
}

// The host's window, found, focused and given a moment to settle; empty when it did not show.
std::string FocusedHostWindow(const std::string& AIdFile) {
  const std::string id = FindWindowId("fmxhost", AIdFile);
  if (id.empty()) return id;
  Xdo({"windowfocus", "--sync", id});
  Pause(600);
  return id;
}

// Ends the host as the window system would, letting it save; its exit status.
int EndHost(pid_t AHost) {
  kill(AHost, SIGTERM);
  return WaitPumping(AHost, [] {}, 20000);
}

}  // namespace FmxHostOutsideTestFile

namespace FmxHostOutsideTestFile {

using namespace FmxHostOutsideTestFile;

TEST(FmxHostGtk, EditsThroughTheControlAreSavedOnExit) {
  if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "hostfixture.xlsx", saved = folder / "saved.qdv";
  const std::string shot = (std::filesystem::current_path() / "fmxhost-gtk.png").string();
  {
    TWorkbook book;
    TWorksheet* sheet = book.GetSheet(0);
    sheet->SetName(u"S1");
    sheet->SetCellValue(TCellAddress::Create(2, 1), TCellValue::FromNumber(4));
    book.AddSheet(u"S2");
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t host =
      SpawnProgram({QDV_FMXHOST, fixture, "--size", "800x500", "--save-on-exit", saved, "--screenshot", shot});
  ASSERT_GT(host, 0);
  const TProgramGuard end(host);
  const std::string id = FocusedHostWindow(folder / "id.txt");
  ASSERT_FALSE(id.empty());
  // A1 is active: a formula over B1, then a text in A2 and an edit the host sees through F2.
  ASSERT_EQ(Xdo({"type", "--delay", "40", "=B1*2"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "x"}), 0);
  ASSERT_EQ(Xdo({"key", "Return", "Up", "F2", "End"}), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "y"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(300);
  // The splitter (at 60 % of the bar less its 10 units) dragged left, then a click on the second
  // tab, which sits right of the first in the 20-unit bar at the bottom; there B2 gets a value.
  ASSERT_EQ(Xdo({"mousemove", "--window", id, "479", "490"}), 0);
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  ASSERT_EQ(Xdo({"mousemove", "--window", id, "400", "490"}), 0);
  ASSERT_EQ(Xdo({"mousemove", "--window", id, "300", "490"}), 0);
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  Pause(200);
  ASSERT_EQ(Xdo({"mousemove", "--window", id, "96", "490"}), 0);
  ASSERT_EQ(Xdo({"click", "1"}), 0);
  Pause(300);
  // B2: under the 24-unit menu bar, the 28-unit formula bar and the 22-unit column header.
  ASSERT_EQ(ClickAt(id, 40 + 64 + 32, 24 + 28 + 22 + 20 + 10), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "z"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(300);

  ASSERT_EQ(EndHost(host), 0);
  EXPECT_TRUE(std::filesystem::exists(shot));
  const std::string dumpFile = folder / "dump.txt";
  const std::set<std::string> lines = DumpedCells(QDV_DEMO, saved, dumpFile);
  const std::set<std::string> expected = {
      "S1\tA1\tnumber\t8\t=B1*2",
      "S1\tA2\ttext\txy\t",
      "S1\tB1\tnumber\t4\t",
      "S2\tB2\ttext\tz\t",
  };
  EXPECT_EQ(lines, expected) << ReadText(dumpFile);
}

// Ctrl+P (as File > Print...) opens the print dialog first: nothing reaches the printer (a PDF file
// here) until the dialog is answered, and Escape there prints nothing.
TEST(FmxHostGtk, CtrlPOpensThePrintDialogFirst) {
  if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "printfixture.xlsx", pdf = folder / "printed.pdf";
  {
    TWorkbook book;
    book.GetSheet(0)->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(4));
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t host = SpawnProgram({QDV_FMXHOST, fixture, "--size", "800x500", "--print-to", pdf});
  ASSERT_GT(host, 0);
  const TProgramGuard end(host);
  const std::string id = FocusedHostWindow(folder / "id.txt");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(Xdo({"key", "ctrl+p"}), 0);
  const std::string dialog = FindWindowId("^Print$", folder / "dialog.txt", 8000);
  ASSERT_FALSE(dialog.empty()) << "Ctrl+P opened no print dialog";
  Pause(500);
  EXPECT_FALSE(std::filesystem::exists(pdf)) << "printed before the dialog was answered";
  Xdo({"windowfocus", "--sync", dialog});
  ASSERT_EQ(Xdo({"key", "Escape"}), 0);
  Pause(800);
  EXPECT_FALSE(std::filesystem::exists(pdf)) << "printed although the dialog was cancelled";
  EXPECT_EQ(waitpid(host, nullptr, WNOHANG), 0) << "the host ended";
  ASSERT_EQ(EndHost(host), 0);
}

// The menu bar's Edit menu, as the X server shows it: each item's shortcut at the right of its
// row ("Ctrl+Z" by Undo), none by an item without one (Paste Formulas). The popup is captured by
// its own window: a capture of the root leaves out windows of another depth.
TEST(FmxHostGtk, TheEditMenuShowsItsShortcuts) {
  if (!HaveProgram("/usr/bin/xdotool") || !HaveProgram("/usr/bin/xwd"))
    GTEST_SKIP() << "xdotool or xwd (x11-apps) is not installed";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const pid_t host = SpawnProgram({QDV_FMXHOST, "--size", "800x500"});
  ASSERT_GT(host, 0);
  const TProgramGuard end(host);
  const std::string id = FocusedHostWindow(folder / "id.txt");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(ClickAt(id, 57, 12), 0);  // "Edit", second on the 24-unit bar
  Pause(800);
  // The popup: a visible window of its own just under the bar.
  ASSERT_EQ(RunQuiet({"xdotool", "search", "--onlyvisible", "--name", ""}, folder / "windows.txt"), 0);
  std::string popup;
  std::istringstream windows(ReadText(folder / "windows.txt"));
  for (std::string w; windows >> w && popup.empty();) {
    if (w == id || RunQuiet({"xdotool", "getwindowgeometry", w}, folder / "info.txt") != 0) continue;
    const std::string info = ReadText(folder / "info.txt");
    if (info.find(",24 (") != std::string::npos && info.find("x262") != std::string::npos) popup = w;
  }
  ASSERT_FALSE(popup.empty()) << "no menu opened under the bar";
  const std::string shot = folder / "menu.xwd";
  ASSERT_EQ(RunQuiet({"xwd", "-silent", "-id", popup, "-out", shot}), 0);
  TXwdImage menu;
  std::string why;
  ASSERT_TRUE(ReadXwd(shot, menu, why)) << why;
  // Rows of 20: Undo, Redo, a separator, Cut, Copy, Paste, Paste Values, Paste Formulas.
  const auto darkAtRight = [&](int32_t ARow) {
    int32_t dark = 0;
    for (int32_t x = menu.Width * 2 / 3; x < menu.Width - 4; ++x)
      for (int32_t y = ARow * 20 + 4; y < ARow * 20 + 17; ++y) {
        const uint32_t c = menu.At(x, y);
        dark += ((c >> 16) & 0xFF) < 110 && ((c >> 8) & 0xFF) < 110 && (c & 0xFF) < 110;
      }
    return dark;
  };
  EXPECT_GT(darkAtRight(0), 0) << "no shortcut by Undo";
  EXPECT_EQ(darkAtRight(7), 0) << "a shortcut by Paste Formulas";
  ASSERT_EQ(EndHost(host), 0);
}

// The mini bar over an edited cell: a click on its family list opens the list, the window's keys
// move in it and Enter picks, and the family picked applies to what is typed next in the same cell.
// (A list that stepped to its next entry on the click would leave the arrows to the editor, which
// would leave the cell.)
TEST(FmxHostGtk, TheMiniBarsFontListOpensAsAListAndAPickApplies) {
  if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "minibar.xlsx", saved = folder / "minibar.qdv";
  {
    TWorkbook book;
    book.GetSheet(0)->SetName(u"S1");
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t host = SpawnProgram({QDV_FMXHOST, fixture, "--size", "800x500", "--save-on-exit", saved});
  ASSERT_GT(host, 0);
  const TProgramGuard end(host);
  const std::string id = FocusedHostWindow(folder / "id.txt");
  ASSERT_FALSE(id.empty());
  // B6: right of the 40 of row headers and A's 64, below the 24 of the menu bar, the 28 of the
  // formula bar, the 22 of the column headers and five rows of 20.
  ASSERT_EQ(ClickAt(id, 136, 24 + 160), 0);
  Pause(300);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "ab"}), 0);
  Pause(400);
  // The bar (70 high) sits 4 above the editor; its family list lies at 6, 6 in it, 140 by 26.
  ASSERT_EQ(ClickAt(id, 180, 24 + 95), 0);
  Pause(400);
  ASSERT_EQ(Xdo({"key", "Down", "Down", "Return"}), 0);  // Calibri, Arial, Times New Roman
  Pause(300);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "cd"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(300);
  ASSERT_EQ(EndHost(host), 0);
  TWorkbook book;
  TQdvIO::LoadFromFile(book, saved);
  const TCell cell = book.GetSheet(0)->GetCell(TCellAddress::FromA1(u"B6"));
  EXPECT_EQ(Utf16ToUtf8(cell.Value.ToDisplayString()), "abcd");
  std::string runs;
  for (const TRichTextRun& run : cell.RichText) runs += Utf16ToUtf8(run.Text + u":" + run.Font.Name) + "|";
  EXPECT_NE(runs.find("cd:Times New Roman|"), std::string::npos) << runs;
  EXPECT_EQ(runs.find("ab:Times New Roman"), std::string::npos) << runs;
}

// The capture may hold the client area at an offset (a frame): MatchCapture finds it. Apart from
// antialiased glyph edges the pictures are the same.
TEST(FmxHostGtk, TheXServersCaptureMatchesTheHeadlessPainting) {
  if (!HaveProgram("/usr/bin/xdotool") || !HaveProgram("/usr/bin/xwd"))
    GTEST_SKIP() << "xdotool or xwd (x11-apps) is not installed";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "capturefixture.xlsx", headless = folder / "headless.png";
  {
    TWorkbook book;
    TWorksheet* sheet = book.GetSheet(0);
    sheet->SetName(u"Figures");
    for (int32_t row = 1; row <= 12; ++row) {
      sheet->SetCellValue(TCellAddress::Create(1, row), TCellValue::FromNumber(row * 1.5));
      TCell cell;
      cell.Value = TCellValue::FromText(u"row " + IntToText(row));
      cell.HasFormatOverride = true;
      if (row % 3 == 0) cell.FormatOverride.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFF9BC2E6));
      if (row == 2) cell.FormatOverride.Font.Bold = true;
      sheet->SetCell(TCellAddress::Create(2, row), cell);
    }
    book.AddSheet(u"Notes");
    TXlsxWriter::SaveToFile(book, fixture);
  }
  ASSERT_EQ(RunQuiet({QDV_FMXHOST, fixture, "--size", "640x400", "--headless-png", headless}, folder / "h.txt"), 0)
      << ReadText(folder / "h.txt");
  const TRgbPicture ours = ReadPng(headless);
  ASSERT_EQ(ours.Width, 640);
  ASSERT_EQ(ours.Height, 400);

  const pid_t host = SpawnProgram({QDV_FMXHOST, fixture, "--size", "640x400"});
  ASSERT_GT(host, 0);
  const TProgramGuard end(host);
  const std::string id = FindWindowId("fmxhost", folder / "id.txt");
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(800);
  const std::string shot = folder / "window.xwd";
  ASSERT_EQ(RunQuiet({"xwd", "-silent", "-id", id, "-out", shot}), 0);
  ASSERT_EQ(EndHost(host), 0);
  TXwdImage theirs;
  std::string why;
  ASSERT_TRUE(ReadXwd(shot, theirs, why)) << why;
  ASSERT_GE(theirs.Width, ours.Width);
  ASSERT_GE(theirs.Height, ours.Height);
  const TCaptureMatch match = MatchCapture(ours, theirs);
  const int64_t total = static_cast<int64_t>(ours.Width) * ours.Height;
  EXPECT_LT(match.Differing * 200, total)
      << match.Differing << " of " << total << " pixels differ, at offset " << match.Dx << "," << match.Dy;
  // Not a blank picture: the filled cells are there.
  const auto blue = std::count(ours.Pixels.begin(), ours.Pixels.end(), 0x9BC2E6u);
  EXPECT_GT(blue, 1000);
}

#endif

}  // namespace FmxHostOutsideTestFile
