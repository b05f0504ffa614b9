// The fmxhost example (the FireMonkey spreadsheet control on a form) in a real GTK window under a
// private Xvfb display: edits typed through the X server commit through the control, the window's
// capture is taken, and the workbook saved on exit holds the fixture plus those edits.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"

#if defined(QDV_FMXHOST) && defined(QDV_DEMO)

namespace FmxHostOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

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
  const std::string id = FindWindowId("fmxhost", folder / "id.txt");
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(600);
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
  ASSERT_EQ(Xdo({"mousemove", "--window", id, std::to_string(40 + 64 + 32), std::to_string(28 + 22 + 20 + 10)}), 0);
  ASSERT_EQ(Xdo({"click", "1"}), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "z"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(300);

  kill(host, SIGTERM);
  ASSERT_EQ(WaitPumping(
                host, [] {}, 20000),
            0);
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

#endif

}  // namespace FmxHostOutsideTestFile
