// The vclhost example in a real GTK window under a private Xvfb display, driven by xdotool as a
// user would: a SUM formula and a non-ASCII text typed, a typed cell undone with Ctrl+Z, the tab
// strip's splitter dragged, the second sheet's tab clicked, the session ended by SIGTERM; the
// workbook saved on exit holds exactly those edits and the second sheet active. And with the
// assistant pane shown: Tab from the pane's chat view reaches the grid, where an arrow key moves
// the active cell and typing edits it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"

#if defined(QDV_VCLHOST) && defined(QDV_DEMO)

namespace VclHostOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

TEST(VclHostGtk, EditsTabsAndTheSplitterThroughTheXServer) {
  if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "hostfixture.xlsx", saved = folder / "saved.xlsx";
  const std::string shot = (std::filesystem::current_path() / "vclhost-gtk.png").string();
  {
    TWorkbook book;
    TWorksheet* sheet = book.SheetCount() > 0 ? book.GetSheet(0) : book.AddSheet(u"S1");
    sheet->SetName(u"S1");
    for (int32_t row = 1; row <= 3; ++row)
      sheet->SetCellValue(TCellAddress::Create(2, row), TCellValue::FromNumber(row));
    book.AddSheet(u"S2")->SetCellText(TCellAddress::Create(1, 1), u"second");
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t host =
      SpawnProgram({QDV_VCLHOST, fixture, "--size", "900x600", "--save-on-exit", saved, "--screenshot", shot});
  ASSERT_GT(host, 0);
  const TProgramGuard end(host);
  const std::string id = FindWindowId("hostfixture", folder / "id.txt");
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(600);

  // A1 is active and the grid has the focus.
  ASSERT_EQ(Xdo({"type", "--delay", "20", "=SUM(B1:B3)"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(300);
  ASSERT_EQ(Xdo({"windowfocus", "--sync", id}), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "150", "\xC3\xA9t\xC3\xA9"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "20", "undone"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  ASSERT_EQ(Xdo({"key", "ctrl+z"}), 0);
  Pause(200);

  // The bottom bar: 29 px at the window's foot; the splitter right of the strip (60 % of what
  // the 10 px splitter leaves of 900 px), dragged 200 px to the left.
  const int32_t barY = 600 - 14;
  const int32_t splitterX = (900 - 10) * 60 / 100 + 5;
  ASSERT_EQ(Xdo({"mousemove", "--window", id, std::to_string(splitterX), std::to_string(barY)}), 0);
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  for (int32_t step = 1; step <= 10; ++step) {
    Xdo({"mousemove", "--window", id, std::to_string(splitterX - 20 * step), std::to_string(barY)});
    Pause(20);
  }
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  Pause(200);
  // The second tab: after the two arrow buttons (14 px each), 2 px of margin, the active first
  // tab (at least 54 px for "S1") and a 6 px gap.
  ASSERT_EQ(Xdo({"mousemove", "--window", id, std::to_string(28 + 2 + 54 + 6 + 20), std::to_string(barY)}), 0);
  ASSERT_EQ(Xdo({"click", "1"}), 0);
  Pause(300);

  kill(host, SIGTERM);
  ASSERT_EQ(WaitPumping(
                host, [] {}, 20000),
            0);
  EXPECT_TRUE(std::filesystem::exists(shot));

  const std::string dumpFile = folder / "dump.txt";
  const std::set<std::string> lines = DumpedCells(QDV_DEMO, saved, dumpFile);
  const std::set<std::string> expected = {
      "S1\tA1\tnumber\t6\t=SUM(B1:B3)",
      "S1\tA2\ttext\t\xC3\xA9t\xC3\xA9\t",
      "S1\tB1\tnumber\t1\t",
      "S1\tB2\tnumber\t2\t",
      "S1\tB3\tnumber\t3\t",
      "S2\tA1\ttext\tsecond\t",
  };
  EXPECT_EQ(lines, expected) << ReadText(dumpFile);
  TWorkbook back;
  TXlsxReader::LoadFromFile(back, saved);
  EXPECT_EQ(back.ActiveSheetIndex(), 1);
}

TEST(VclHostGtk, TabFromTheAssistantPaneReachesTheGridWhereAnArrowMovesTheCell) {
  if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  static TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "tabfixture.xlsx", saved = folder / "saved.xlsx";
  {
    TWorkbook book;
    TWorksheet* sheet = book.SheetCount() > 0 ? book.GetSheet(0) : book.AddSheet(u"S1");
    sheet->SetName(u"S1");
    sheet->SetCellText(TCellAddress::Create(3, 3), u"kept");
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t host = SpawnProgram({QDV_VCLHOST, fixture, "--size", "900x600", "--assistant", "--save-on-exit", saved});
  ASSERT_GT(host, 0);
  const TProgramGuard end(host);
  const std::string id = FindWindowId("tabfixture", folder / "id.txt");
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(600);

  // The chat view fills the pane at the right (360 px) above its composer: a click gives it the
  // focus, Tab passes it on to the spreadsheet control.
  ASSERT_EQ(Xdo({"mousemove", "--window", id, "720", "150"}), 0);
  ASSERT_EQ(Xdo({"click", "1"}), 0);
  Pause(200);
  ASSERT_EQ(Xdo({"key", "Tab"}), 0);
  Pause(200);
  ASSERT_EQ(Xdo({"key", "Down"}), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "20", "tabbed"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(300);

  kill(host, SIGTERM);
  ASSERT_EQ(WaitPumping(
                host, [] {}, 20000),
            0);
  const std::string dumpFile = folder / "dump.txt";
  const std::set<std::string> lines = DumpedCells(QDV_DEMO, saved, dumpFile);
  const std::set<std::string> expected = {"S1\tA2\ttext\ttabbed\t", "S1\tC3\ttext\tkept\t"};
  EXPECT_EQ(lines, expected) << ReadText(dumpFile);
}

#endif

}  // namespace VclHostOutsideTestFile
