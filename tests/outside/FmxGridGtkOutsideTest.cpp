// The fmxgrid example in a real GTK window under a private Xvfb display, driven through the X
// server with xdotool: a formula whose second operand is picked with a click on C3, a non-ASCII
// text typed through the input method, F2 and Enter, the wheel, a copy read back by xclip; the
// window's capture from the X server; the workbook saved on exit holds exactly those edits.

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

#if defined(QDV_FMXGRID) && defined(QDV_DEMO)

namespace FmxGridGtkOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

}  // namespace FmxGridGtkOutsideTestFile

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

#endif
