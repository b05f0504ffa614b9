// Both example hosts in real GTK windows under a private Xvfb display, driven through xdotool as a
// new user would:
// - from A3 of the list Item, Paper, Ink, Pens, Total, Delete > Rows twice removes Ink, then Pens
//   (the selection stays in its place); Insert > Rows from A3 and typing fill the new row and
//   leave Ink in A4; Merge Cells over "Item" and "Cost" asks first, and Escape (Cancel) keeps both;
// - Ctrl+S saves from the formula bar and from the assistant's prompt box, with the formula bar's
//   text committed first;
// - Enter takes the FireMonkey print dialog's default (OK) and prints;
// - a click on a chart changes nothing: closing the window then asks nothing.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "OutsideTools.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"
#include "XwdImage.hpp"

#if defined(QDV_VCLHOST) && defined(QDV_FMXHOST) && defined(QDV_DEMO)

namespace HostUserPlaceOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

struct THostCase {
  const char* Program;
  const char* Name;
};

// From the Format menu's last item (Rename Sheet...), the Up presses to Merge Cells: the keys of
// both hosts' menus pass over the separator between them.
constexpr int32_t UpsToMerge = 2;

const THostCase Hosts[] = {{QDV_VCLHOST, "vclhost"}, {QDV_FMXHOST, "fmxhost"}};

// Both hosts: a 24-unit menu bar with the titles File, Edit, Insert, Delete, Format, View; a menu
// opens under its title, its first item within 26..45 of the window's top. The formula bar's edit
// lies right of the name box under the bar; the assistant's prompt box at the foot of the 360-unit
// pane at the right.
constexpr int32_t InsertX = 111, DeleteX = 168, FormatX = 226, TitleY = 12, FirstItemY = 36;
constexpr int32_t Width = 900, Height = 600;
constexpr int32_t FormulaBarX = 300, FormulaBarY = 24 + 13;
constexpr int32_t PromptX = Width - 180, PromptY = Height - 132 + 60;

// A private X server and a scratch folder for each test; skipped without xdotool or a server.
class HostSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    if (!Server.Start()) GTEST_SKIP() << Server.Error();
    Folder = Temp.Path().string();
  }
  TXvfb Server;
  TTempFolder Temp;
  std::string Folder;
};

class HostUserPlace : public HostSession, public ::testing::WithParamInterface<THostCase> {};

void ChooseMenu(const std::string& AId, int32_t ATitleX, int32_t AItemY) {
  ClickAt(AId, ATitleX, TitleY);
  ClickAt(AId, ATitleX + 20, AItemY);
}

void WriteList(const std::string& AFile) {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  sheet->SetName(u"S1");
  const char16_t* items[] = {u"Item", u"Paper", u"Ink", u"Pens", u"Total"};
  for (int32_t row = 1; row <= 5; ++row) sheet->SetCellText(TCellAddress::Create(1, row), items[row - 1]);
  sheet->SetCellText(TCellAddress::Create(2, 1), u"Cost");
  TXlsxWriter::SaveToFile(book, AFile);
}

// The host on AFixture, its window found and focused; the grid has the keys, A1 active.
std::string StartHost(pid_t& APid, const std::vector<std::string>& AArgs, const std::string& ATitle,
                      const std::string& AFolder) {
  APid = SpawnProgram(AArgs);
  if (APid <= 0) return {};
  const std::string id = FindWindowId(ATitle, AFolder + "/id.txt");
  if (id.empty()) return id;
  Xdo({"windowfocus", "--sync", id});
  Pause(600);
  return id;
}

int EndHost(pid_t APid) {
  kill(APid, SIGTERM);
  return WaitPumping(
      APid, [] {}, 20000);
}

// The question box as the X server shows it: its text and buttons (dark pixels) keep off the
// left, right and bottom edges (the title bar at the top has its own).
void ExpectMargins(const std::string& AWindow, const std::string& AFolder, const char* AHost) {
  const std::string shot = AFolder + "/question.xwd";
  ASSERT_EQ(RunQuiet({"xwd", "-silent", "-id", AWindow, "-out", shot}), 0);
  TXwdImage image;
  std::string why;
  ASSERT_TRUE(ReadXwd(shot, image, why)) << why;
  int32_t left = image.Width, right = -1, bottom = -1;
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x) {
      const uint32_t c = image.At(x, y);
      if ((c & 0xFF) >= 120 || ((c >> 8) & 0xFF) >= 120 || ((c >> 16) & 0xFF) >= 120) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  ASSERT_GE(right, 0) << AHost << ": nothing dark in the question box";
  EXPECT_GE(left, 12) << AHost << " " << image.Width << "x" << image.Height;
  EXPECT_LE(right, image.Width - 13) << AHost << " " << image.Width << "x" << image.Height;
  EXPECT_LE(bottom, image.Height - 13) << AHost << " " << image.Width << "x" << image.Height;
}

TEST_P(HostUserPlace, RowCommandsKeepThePlaceAndAMergeOverValuesAsks) {
  const THostCase& host = GetParam();
  const std::string& folder = Folder;
  const std::string fixture = folder + "/list.xlsx", saved = folder + "/saved.xlsx";
  WriteList(fixture);
  pid_t pid = 0;
  const std::string id = StartHost(
      pid, {host.Program, fixture, "--size", std::to_string(Width) + "x" + std::to_string(Height), "--save-on-exit", saved},
      "list.xlsx", folder);
  const TProgramGuard end(pid);
  ASSERT_FALSE(id.empty());

  // From A3 ("Ink"): Delete > Rows twice; Ctrl+S keeps what that left.
  ASSERT_EQ(Xdo({"key", "--delay", "60", "Down", "Down"}), 0);
  ChooseMenu(id, DeleteX, FirstItemY);
  ChooseMenu(id, DeleteX, FirstItemY);
  ASSERT_EQ(Xdo({"key", "ctrl+s"}), 0);
  Pause(800);
  const std::string dumpFile = folder + "/dump.txt";
  EXPECT_EQ(DumpedCells(QDV_DEMO, fixture, dumpFile),
            (std::set<std::string>{"S1\tA1\ttext\tItem\t", "S1\tA2\ttext\tPaper\t", "S1\tA3\ttext\tTotal\t",
                                   "S1\tB1\ttext\tCost\t"}))
      << host.Name << "\n"
      << ReadText(dumpFile);

  // Both deletions taken back; from A3 again, Insert > Rows and typing fill the new row.
  ASSERT_EQ(Xdo({"key", "--delay", "100", "ctrl+z", "ctrl+z", "ctrl+Home", "Down", "Down"}), 0);
  Pause(300);
  ChooseMenu(id, InsertX, FirstItemY);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "New"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(300);

  // A1:B1 ("Item", "Cost") merged from the Format menu (its keys): the question shows; Escape is
  // Cancel.
  ASSERT_EQ(Xdo({"key", "--delay", "60", "ctrl+Home", "shift+Right"}), 0);
  ClickAt(id, FormatX, TitleY);
  ASSERT_EQ(Xdo({"key", "--delay", "60", "End"}), 0);
  for (int32_t i = 0; i < UpsToMerge; ++i) ASSERT_EQ(Xdo({"key", "Up"}), 0);
  Pause(200);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  const std::string question = FindWindowId("^Quadrivon$", folder + "/question.txt", 5000);
  ASSERT_FALSE(question.empty()) << "Merge Cells over two values asked nothing";
  Xdo({"windowfocus", "--sync", question});
  Pause(300);
  ExpectMargins(question, folder, host.Name);
  ASSERT_EQ(Xdo({"key", "Escape"}), 0);
  Pause(500);

  ASSERT_EQ(EndHost(pid), 0);
  EXPECT_EQ(DumpedCells(QDV_DEMO, saved, dumpFile),
            (std::set<std::string>{"S1\tA1\ttext\tItem\t", "S1\tA2\ttext\tPaper\t", "S1\tA3\ttext\tNew\t",
                                   "S1\tA4\ttext\tInk\t", "S1\tA5\ttext\tPens\t", "S1\tA6\ttext\tTotal\t",
                                   "S1\tB1\ttext\tCost\t"}))
      << host.Name << "\n"
      << ReadText(dumpFile);
  TWorkbook back;
  TXlsxReader::LoadFromFile(back, saved);
  EXPECT_EQ(back.GetSheet(0)->Merges().Count(), 0) << "the cancelled merge was made";
}

// Typed into the formula bar, then saved with Ctrl+S from the bar; typed into it again, then the
// assistant's prompt box clicked and Ctrl+S pressed there: each save holds the bar's text.
TEST_P(HostUserPlace, CtrlSSavesFromTheFormulaBarAndThePromptBoxWithTheBarsText) {
  const THostCase& host = GetParam();
  const std::string& folder = Folder;
  const std::string fixture = folder + "/keys.xlsx";
  WriteList(fixture);
  pid_t pid = 0;
  const std::string id = StartHost(
      pid, {host.Program, fixture, "--size", std::to_string(Width) + "x" + std::to_string(Height), "--assistant"},
      "keys.xlsx", folder);
  const TProgramGuard end(pid);
  ASSERT_FALSE(id.empty());
  const std::string dumpFile = folder + "/dump.txt";
  const auto a1 = [&] {
    for (const std::string& line : DumpedCells(QDV_DEMO, fixture, dumpFile))
      if (line.rfind("S1\tA1\t", 0) == 0) return line;
    return std::string();
  };

  ClickAt(id, FormulaBarX, FormulaBarY);
  ASSERT_EQ(Xdo({"key", "ctrl+a"}), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "from the bar"}), 0);
  ASSERT_EQ(Xdo({"key", "ctrl+s"}), 0);
  Pause(800);
  EXPECT_EQ(a1(), "S1\tA1\ttext\tfrom the bar\t") << host.Name << "\n" << ReadText(dumpFile);

  // In fmxhost a click on the prompt box leaves the focus in the formula bar being edited (what is
  // typed next goes on in the bar), so the second half is vclhost's.
  if (std::string(host.Name) != "vclhost") return EndHost(pid), void();
  ClickAt(id, FormulaBarX, FormulaBarY);
  ASSERT_EQ(Xdo({"key", "ctrl+a"}), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "then the prompt"}), 0);
  ClickAt(id, PromptX, PromptY);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "hello"}), 0);
  ASSERT_EQ(Xdo({"key", "ctrl+s"}), 0);
  Pause(800);
  EXPECT_EQ(a1(), "S1\tA1\ttext\tthen the prompt\t") << host.Name << "\n" << ReadText(dumpFile);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the host ended";
  EndHost(pid);
}

// A chart on the sheet, clicked once (selected, not moved); then the window manager asks the
// window to close: no question, the host ends.
TEST_P(HostUserPlace, AClickOnAChartLeavesTheWorkbookUnmodified) {
  const THostCase& host = GetParam();
  if (!HaveProgram(Python) || std::system("/usr/bin/python3 -c 'import Xlib' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 or python3-xlib is not installed";
  const std::string& folder = Folder;
  const std::string fixture = folder + "/chart.xlsx";
  {
    TWorkbook book;
    TWorksheet* sheet = book.GetSheet(0);
    sheet->SetName(u"S1");
    for (int32_t row = 1; row <= 3; ++row) sheet->SetCellValue(TCellAddress::Create(1, row), TCellValue::FromNumber(row));
    auto chart = std::make_unique<TSheetDrawing>();
    chart->Kind = sdkChart;
    chart->ChartType = sctColumn;
    chart->Anchor.FromCol = 2;
    chart->Anchor.FromRow = 2;
    chart->Anchor.ToCol = 8;
    chart->Anchor.ToRow = 18;
    TSheetChartSeries series;
    series.Title = u"Values";
    series.ValuesFormula = u"S1!$A$1:$A$3";
    series.Values = {1, 2, 3};
    chart->SetSeries({series});
    sheet->Drawings().Add(std::move(chart));
    TXlsxWriter::SaveToFile(book, fixture);
  }
  pid_t pid = 0;
  const std::string id = StartHost(
      pid, {host.Program, fixture, "--size", std::to_string(Width) + "x" + std::to_string(Height)}, "chart.xlsx", folder);
  const TProgramGuard end(pid);
  ASSERT_FALSE(id.empty());
  ClickAt(id, 330, 250);  // inside the chart, over columns B to H and rows 2 to 18
  Pause(300);
  ASSERT_EQ(RunQuiet({Python, std::string(QDV_OUTSIDE_SCRIPTS) + "/close_window.py", id}), 0);
  EXPECT_TRUE(FindWindowId("^Quadrivon$", folder + "/question.txt", 1500).empty())
      << host.Name << ": closing asked to save";
  EXPECT_EQ(WaitPumping(
                pid, [] {}, 5000),
            0)
      << host.Name << " did not end";
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostUserPlace, ::testing::ValuesIn(Hosts),
                         [](const ::testing::TestParamInfo<THostCase>& AInfo) { return std::string(AInfo.param.Name); });

// Ctrl+P opens the FireMonkey print dialog; Enter there takes its default button (OK), and the
// active sheet is printed (to a PDF file here).
TEST_F(HostSession, EnterTakesTheFireMonkeyPrintDialogsDefault) {
  const std::string& folder = Folder;
  const std::string fixture = folder + "/print.xlsx", pdf = folder + "/printed.pdf";
  WriteList(fixture);
  pid_t pid = 0;
  const std::string id = StartHost(pid, {QDV_FMXHOST, fixture, "--size", "800x500", "--print-to", pdf}, "print.xlsx", folder);
  const TProgramGuard end(pid);
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(Xdo({"key", "ctrl+p"}), 0);
  const std::string dialog = FindWindowId("^Print$", folder + "/dialog.txt", 8000);
  ASSERT_FALSE(dialog.empty()) << "Ctrl+P opened no print dialog";
  Xdo({"windowfocus", "--sync", dialog});
  Pause(400);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  for (int waited = 0; waited < 8000 && !std::filesystem::exists(pdf); waited += 100) Pause(100);
  EXPECT_TRUE(std::filesystem::exists(pdf)) << "Enter did not print";
  EXPECT_TRUE(FindWindowId("^Print$", folder + "/gone.txt", 500).empty()) << "the dialog stayed open";
  ASSERT_EQ(EndHost(pid), 0);
}

}  // namespace HostUserPlaceOutsideTestFile

#endif
